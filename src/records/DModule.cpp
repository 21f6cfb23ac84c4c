#include "records/DModule.h"

#include "platform/Paths.h"

#include <QAtomicInt>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QSqlError>
#include <QSqlQuery>
#include <QStringDecoder>
#include <QSysInfo>

Q_LOGGING_CATEGORY(lcRecords, "corvane.records")

namespace {

const QLatin1String kSqliteProvider("SQLite");
const QLatin1String kPostgresProvider("PostgreSQL");

// A value of libpq's connection string, quoted as its rules say (the driver passes connect
// options on as they are, each ";" a space).
QString conninfoValue(QString value)
{
    value.replace(QLatin1Char('\\'), QLatin1String("\\\\")).replace(QLatin1Char('\''), QLatin1String("\\'"));
    value.replace(QLatin1Char(';'), QLatin1Char(','));
    return QLatin1Char('\'') + value + QLatin1Char('\'');
}

struct ProviderRow
{
    QLatin1String name;
    const char *driver;
    const char *description;
};

const ProviderRow kProviders[] = {
    {kSqliteProvider, "QSQLITE", "SQLite database file"},
    {kPostgresProvider, "QPSQL", "PostgreSQL database server"},
};

// A data link file holds one connection string, after an optional "[oledb]" header and
// comment lines; Windows writes it in UTF-16.
bool readDataLinkFile(const QString &name, QString &connectionString)
{
    QFile f(Paths::findFile(Paths::userDataFolder(), name.trimmed()));
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.read(64 * 1024);
    QString text;
    if (bytes.startsWith("\xff\xfe") || bytes.startsWith("\xfe\xff")) {
        auto decoder = QStringDecoder(QStringDecoder::Utf16); // takes the byte order from the mark
        text = decoder.decode(bytes);
    } else {
        text = QString::fromLatin1(bytes);
    }
    for (const QString &raw : text.split(QLatin1Char('\n'))) {
        const QString line = raw.trimmed();
        if (line.isEmpty() || line.startsWith(QLatin1Char('[')) || line.startsWith(QLatin1Char(';')))
            continue;
        connectionString = line;
        return true;
    }
    connectionString.clear();
    return true;
}

QString replacePart(const QString &s, const QString &key, const QString &newValue)
{
    QString out = s;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = out.indexOf(key, from, Qt::CaseInsensitive);
        if (at < 0)
            return out;
        const qsizetype start = at + key.size();
        qsizetype end = out.indexOf(QLatin1Char(';'), start);
        if (end < 0)
            end = out.size();
        out.replace(start, end - start, newValue);
        from = start + newValue.size();
    }
}

QAtomicInt g_connectionCounter;

} // namespace

QString ExtractProperty(const QString &connectionString, const QString &key)
{
    const qsizetype at = connectionString.indexOf(key, 0, Qt::CaseInsensitive);
    if (at < 0)
        return {};
    // The value runs to the next ";" however far away: a sealed password is longer than
    // the 255 characters an older reader looked at, and the parts after it are no value of it.
    const qsizetype start = at + key.size();
    const qsizetype semicolon = connectionString.indexOf(QLatin1Char(';'), start);
    return semicolon < 0 ? connectionString.mid(start) : connectionString.mid(start, semicolon - start);
}

QString IgnoreVersion(const QString &providerName)
{
    if (providerName.size() > 3 && providerName.at(providerName.size() - 2) == QLatin1Char('.'))
        return providerName.left(providerName.size() - 2);
    return providerName;
}

void GetCustomProviderNames(QStringList &list)
{
    list.clear();
    for (const ProviderRow &row : kProviders)
        if (QSqlDatabase::isDriverAvailable(QLatin1String(row.driver)))
            list << row.name + QLatin1Char('=') + QLatin1String(row.description);
}

bool GetDatabaseInfo(const QString &connectionString, TDBInfo &info)
{
    info = TDBInfo();
    QString s = connectionString;
    if (s.startsWith(QLatin1String("FILE NAME="))) {
        if (!readDataLinkFile(s.mid(10, 260), s))
            return false;
    }
    info.ProviderName = ExtractProperty(s, QStringLiteral("PROVIDER="));
    info.UserName = ExtractProperty(s, QStringLiteral("USER ID="));
    info.DataSource = ExtractProperty(s, QStringLiteral("DATA SOURCE="));
    info.Password = ExtractProperty(s, QStringLiteral("PASSWORD="));
    info.Catalogue = ExtractProperty(s, QStringLiteral("INITIAL CATALOG="));
    info.SSPI = ExtractProperty(s, QStringLiteral("INTEGRATED SECURITY=")) == QLatin1String("SSPI");

    QStringList providers;
    GetCustomProviderNames(providers);
    auto lookup = [&providers](const QString &name) -> QString {
        for (const QString &line : providers) {
            const qsizetype eq = line.indexOf(QLatin1Char('='));
            if (line.left(eq).compare(name, Qt::CaseInsensitive) == 0)
                return line.mid(eq + 1);
        }
        return {};
    };
    info.ProviderDescription = lookup(info.ProviderName);
    if (info.ProviderDescription.isEmpty() && !info.ProviderName.isEmpty())
        info.ProviderDescription = lookup(IgnoreVersion(IgnoreVersion(info.ProviderName)));
    return true;
}

QString ReplaceConnectionPassword(const QString &connectionString, const QString &newValue)
{
    return replacePart(connectionString, QStringLiteral("PASSWORD="), newValue);
}

QString MaskConnectionPassword(const QString &connectionString)
{
    if (ExtractProperty(connectionString, QStringLiteral("PASSWORD=")).isEmpty())
        return connectionString;
    return ReplaceConnectionPassword(connectionString, QStringLiteral("****"));
}

QString RemoveConnectionPassword(const QString &connectionString)
{
    const QString key = QStringLiteral("PASSWORD=");
    QString out = connectionString;
    qsizetype from = 0;
    for (;;) {
        const qsizetype at = out.indexOf(key, from, Qt::CaseInsensitive);
        if (at < 0)
            return out;
        const qsizetype itemStart = out.lastIndexOf(QLatin1Char(';'), at) + 1;
        // "Password=" inside another item's value is no key of its own.
        if (out.mid(itemStart, at - itemStart).contains(QLatin1Char('='))) {
            from = at + key.size();
            continue;
        }
        qsizetype end = at + key.size();
        while (end < out.size() && out.at(end).isSpace())
            ++end;
        // A quoted value may hold ";": it runs to its closing quote.
        if (end < out.size() && (out.at(end) == QLatin1Char('"') || out.at(end) == QLatin1Char('\''))) {
            const qsizetype close = out.indexOf(out.at(end), end + 1);
            end = close < 0 ? out.size() : close + 1;
        }
        const qsizetype semicolon = out.indexOf(QLatin1Char(';'), end);
        end = semicolon < 0 ? out.size() : semicolon + 1;
        out.remove(itemStart, end - itemStart);
        from = itemStart;
    }
}

Tdm::Tdm(QObject *parent)
    : QObject(parent),
      m_connectionName(QStringLiteral("corvane.dm.%1").arg(g_connectionCounter.fetchAndAddRelaxed(1)))
{
}

Tdm::~Tdm()
{
    Close();
    if (QSqlDatabase::contains(m_connectionName))
        QSqlDatabase::removeDatabase(m_connectionName);
}

QString Tdm::DefaultDatabaseFile()
{
    return Paths::userDataFolder() + QStringLiteral("/ac_corvane.sqlite");
}

QString Tdm::DefaultConnectionString()
{
    return QStringLiteral("Provider=SQLite;Data Source=%1;").arg(DefaultDatabaseFile());
}

Tdm::Provider Tdm::ProviderOf(const QString &connectionString)
{
    TDBInfo info;
    if (!GetDatabaseInfo(connectionString, info))
        return Provider::None;
    const QString name = IgnoreVersion(IgnoreVersion(info.ProviderName.trimmed()));
    if (name.isEmpty())
        return Provider::None;
    if (name.compare(kSqliteProvider, Qt::CaseInsensitive) == 0)
        return Provider::SQLite;
    if (name.compare(kPostgresProvider, Qt::CaseInsensitive) == 0)
        return Provider::PostgreSQL;
    return Provider::Unsupported;
}

void Tdm::SetConnectionString(const QString &connectionString)
{
    Close();
    m_connectionString = connectionString;
}

QSqlDatabase Tdm::Database() const
{
    return QSqlDatabase::database(m_connectionName, false);
}

bool Tdm::Connected() const
{
    return QSqlDatabase::contains(m_connectionName) && Database().isOpen();
}

void Tdm::Close()
{
    if (!QSqlDatabase::contains(m_connectionName))
        return;
    {
        QSqlDatabase db = Database();
        db.close();
    }
    // Drop the connection object so that the next Open may use another driver.
    QSqlDatabase::removeDatabase(m_connectionName);
}

bool Tdm::EnsureOpen(QString *error)
{
    if (Connected())
        return true;
    // Closed by the driver, not by Close(): found broken outside any statement that reported
    // it (a prepared statement's clean-up).
    NoteFailure(Database().lastError());
    if (m_kept > 0) {
        if (error)
            *error = m_sessionEnded.isEmpty() ? QStringLiteral("the connection was closed") : m_sessionEnded;
        return false;
    }
    return Open(error);
}

bool Tdm::NoteFailure(const QSqlError &error)
{
    // The PostgreSQL driver closes a connection it found broken: the server ended the
    // session (its idle-in-transaction time-out, an administrator, a restart) or the
    // network lost it. SQLite's connections never close so.
    if (!QSqlDatabase::contains(m_connectionName) || Connected() || ProviderOf(m_connectionString) != Provider::PostgreSQL)
        return false;
    if (!m_sessionEnded.isEmpty())
        return true;
    QString reason = error.databaseText().trimmed();
    if (reason.isEmpty())
        reason = error.text().trimmed();
    reason = reason.section(QLatin1Char('\n'), 0, 0).simplified();
    if (reason.isEmpty())
        reason = QStringLiteral("the connection to the server was lost");
    m_sessionEnded = QStringLiteral("the database ended this station's session: %1; the station connects again").arg(reason);
    qCWarning(lcRecords).noquote() << m_sessionEnded;
    return true;
}

bool Tdm::Open(QString *error)
{
    Close();
    m_sessionEnded.clear();
    QString reason;
    TDBInfo info;
    bool ok = false;
    if (!GetDatabaseInfo(m_connectionString, info)) {
        reason = QStringLiteral("The data link file of the connection string cannot be read.");
    } else {
        const Provider provider = ProviderOf(m_connectionString);
        if (provider == Provider::None) {
            reason = QStringLiteral("The connection string names no database provider.");
        } else if (provider == Provider::Unsupported) {
            reason = QStringLiteral("The database provider '%1' is not supported on this system. "
                                    "Use Provider=SQLite or Provider=PostgreSQL.")
                         .arg(info.ProviderName);
        } else {
            const char *driver = provider == Provider::SQLite ? "QSQLITE" : "QPSQL";
            if (!QSqlDatabase::isDriverAvailable(QLatin1String(driver))) {
                reason = QStringLiteral("The %1 database driver is not installed.")
                             .arg(QLatin1String(driver));
            } else {
                QSqlDatabase db = QSqlDatabase::addDatabase(QLatin1String(driver), m_connectionName);
                ok = provider == Provider::SQLite ? openSqlite(db, info, reason)
                                                  : openPostgres(db, info, reason);
                if (!ok)
                    db.close();
            }
        }
    }
    if (!ok) {
        qCWarning(lcRecords).noquote() << "cannot open" << MaskConnectionPassword(m_connectionString)
                                       << "-" << reason;
        Close();
        if (error)
            *error = reason;
        return false;
    }
    ++m_openCount;
    qCInfo(lcRecords).noquote() << "opened" << MaskConnectionPassword(m_connectionString);
    return true;
}

bool Tdm::openSqlite(QSqlDatabase &db, const TDBInfo &info, QString &error)
{
    const QString source = info.DataSource.trimmed();
    if (source.isEmpty()) {
        error = QStringLiteral("The connection string names no database file (Data Source).");
        return false;
    }
    const QString path = Paths::findFile(Paths::userDataFolder(), source);
    // QSQLITE would quietly create an empty database here: a missing file is an error.
    if (!QFileInfo(path).isFile()) {
        error = QStringLiteral("The database file '%1' does not exist.").arg(path);
        return false;
    }
    db.setDatabaseName(path);
    db.setConnectOptions(QStringLiteral("QSQLITE_BUSY_TIMEOUT=%1").arg(LockWaitMs));
    if (!db.open()) {
        error = db.lastError().text();
        return false;
    }
    // Several stations and outside programs share the file: WAL lets readers go on while
    // a record is written, and FULL makes a committed record survive a power cut.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("PRAGMA journal_mode=WAL")) || !q.next()) {
        error = q.lastError().text().trimmed();
        if (error.isEmpty())
            error = QStringLiteral("'%1' is not a database.").arg(path);
        return false;
    }
    if (q.value(0).toString().compare(QLatin1String("wal"), Qt::CaseInsensitive) != 0)
        qCWarning(lcRecords) << "database file" << path << "stays in journal mode" << q.value(0).toString();
    if (!q.exec(QStringLiteral("PRAGMA synchronous=FULL"))) {
        error = q.lastError().text();
        return false;
    }
    return true;
}

QString Tdm::StationSessionName()
{
    // The server keeps 63 bytes of it and shows other characters than printable ASCII as '?'.
    return QStringLiteral("Corvane on %1, process %2")
        .arg(QSysInfo::machineHostName())
        .arg(QCoreApplication::applicationPid())
        .left(63);
}

bool Tdm::IsStationSessionName(const QString &applicationName)
{
    return applicationName.startsWith(QLatin1String("Corvane on "));
}

bool Tdm::openPostgres(QSqlDatabase &db, const TDBInfo &info, QString &error)
{
    QString host = info.DataSource.trimmed();
    const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
    if (colon > 0) {
        bool isPort = false;
        const int port = host.mid(colon + 1).toInt(&isPort);
        if (isPort) {
            db.setPort(port);
            host.truncate(colon);
        }
    }
    // A host that is a folder is the server's unix-socket folder (libpq's rule).
    db.setHostName(host);
    db.setDatabaseName(info.Catalogue.trimmed());
    db.setUserName(info.UserName.trimmed());
    db.setPassword(info.Password);
    // libpq's keep-alives: a server that is gone ends a statement's wait for its answer. The
    // session's name is libpq's fallback, which a name the site gives (PGAPPNAME) overrides;
    // the sessions cloned from this connection (the run's own) carry it too.
    db.setConnectOptions(QStringLiteral("connect_timeout=10;keepalives=1;keepalives_idle=%1;keepalives_interval=%2;"
                                        "keepalives_count=%3;fallback_application_name=%4")
                             .arg(KeepAliveIdleS)
                             .arg(KeepAliveIntervalS)
                             .arg(KeepAliveCount)
                             .arg(conninfoValue(StationSessionName())));
    if (!db.open()) {
        error = db.lastError().text().trimmed();
        return false;
    }
    // The session's own bounds, set after the open (a connection pooler may refuse them as
    // start-up options): no lock waited for longer than SQLite waits, no transaction left
    // idle for longer than IdleInTransactionMs, and the server's keep-alives on its end, so
    // that a station that froze or was lost lets its locks go.
    QSqlQuery q(db);
    if (!q.exec(QStringLiteral("SELECT set_config('lock_timeout', '%1', false), "
                               "set_config('idle_in_transaction_session_timeout', '%2', false), "
                               "set_config('tcp_keepalives_idle', '%3', false), "
                               "set_config('tcp_keepalives_interval', '%4', false), "
                               "set_config('tcp_keepalives_count', '%5', false)")
                    .arg(LockWaitMs)
                    .arg(IdleInTransactionMs)
                    .arg(KeepAliveIdleS)
                    .arg(KeepAliveIntervalS)
                    .arg(KeepAliveCount)))
        qCWarning(lcRecords).noquote() << "the session's lock and idle time-outs are not set:"
                                       << q.lastError().text().trimmed();
    return true;
}

int Tdm::GetDatabaseVersion()
{
    if (m_databaseVersion != -1)
        return m_databaseVersion;
    if (!EnsureOpen())
        return -1;
    QSqlQuery q(Database());
    if (!q.exec(QStringLiteral("SELECT MAX(VERSIONID) AS VersionId FROM Version")) || !q.next()) {
        qCWarning(lcRecords) << "database version unreadable:" << q.lastError().text();
        return -1;
    }
    m_databaseVersion = q.value(0).isNull() ? 0 : q.value(0).toInt();
    return m_databaseVersion;
}

QString Tdm::GetDatabaseVersonString() const
{
    if (m_databaseVersion < 0)
        return {};
    return QStringLiteral("\nDatabase Version %1").arg(m_databaseVersion);
}
