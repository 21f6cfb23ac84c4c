/*
 * Splits a connection string into editable pieces and joins them again. ConnEditState sorts it at
 * construction into a data link file or a masked text with the password kept aside, and result()
 * writes out whichever source is selected. ConnectionParts breaks a plain string into provider
 * fields and rebuilds it. toString() checks nothing, so problem() should come back empty first.
 */
#include "dialogs/ConnEditState.h"

#include "platform/Paths.h"
#include "records/DModule.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QLatin1String kFileName("FILE NAME=");
const QLatin1String kMask("****");

} // namespace

QString ConnEditState::defaultDataLinkFolder()
{
    return Paths::userDataFolder();
}

QStringList ConnEditState::dataLinkFiles(const QString &folder)
{
    // Each entry is tested against both patterns in one listing, so a file that matches both still
    // appears once.
    return QDir(folder).entryList({QStringLiteral("*.udl"), QStringLiteral("*.UDL")}, QDir::Files,
                                  QDir::Name | QDir::IgnoreCase);
}

ConnEditState::ConnEditState(const QString &connectionString)
{
    // The prefix must match exactly, case included; other text, the empty string too, is taken as
    // a plain connection string.
    if (connectionString.startsWith(kFileName)) {
        m_source = Source::DataLinkFile;
        browsedDataLinkFile(connectionString.mid(kFileName.size()));
    } else {
        m_source = Source::ConnectionString;
        setBuiltString(connectionString);
    }
}

void ConnEditState::browsedDataLinkFile(const QString &path)
{
    const QFileInfo info(path);
    // Both folders are made absolute and cleaned before comparing. With "/data" as the default,
    // "/data/x/../a.udl" is cut to "a.udl", while "/data/sub/a.udl" keeps its path. result() puts
    // the default folder back.
    const bool inDefault = !path.isEmpty() && QDir::cleanPath(info.absolutePath())
                                                  == QDir::cleanPath(QDir(defaultDataLinkFolder()).absolutePath());
    m_dataLinkFile = inDefault ? info.fileName() : path;
}

void ConnEditState::setBuiltString(const QString &connectionString)
{
    // Must read the argument, not m_connectionText, which holds only the mask after the next step.
    m_password = ExtractProperty(connectionString, QStringLiteral("PASSWORD="));
    m_connectionText = MaskConnectionPassword(connectionString);
}

QString ConnEditState::unmaskedConnectionString() const
{
    // The kept password returns only while the text still carries exactly "****". A password typed
    // over the mask is returned as it stands.
    if (!m_password.isEmpty() && ExtractProperty(m_connectionText, QStringLiteral("PASSWORD=")) == kMask)
        return ReplaceConnectionPassword(m_connectionText, m_password);
    return m_connectionText;
}

QString ConnEditState::result() const
{
    if (m_source == Source::ConnectionString)
        return unmaskedConnectionString();
    const QString file = m_dataLinkFile.trimmed();
    if (file.isEmpty())
        return {};
    // Either slash marks a path, which is kept as typed. With "/data" as the default, "a.udl"
    // becomes "FILE NAME=/data/a.udl" and "sub/a.udl" becomes "FILE NAME=sub/a.udl".
    const bool hasFolder = file.contains(QLatin1Char('/')) || file.contains(QLatin1Char('\\'));
    return kFileName + (hasFolder ? file : QDir(defaultDataLinkFolder()).filePath(file));
}

ConnectionParts ConnectionParts::fromString(const QString &connectionString)
{
    TDBInfo info;
    GetDatabaseInfo(connectionString, info);
    ConnectionParts parts;
    if (IgnoreVersion(IgnoreVersion(info.ProviderName.trimmed())).compare(QLatin1String("PostgreSQL"),
                                                                          Qt::CaseInsensitive)
        == 0) {
        parts.provider = Provider::PostgreSQL;
        QString host = info.DataSource.trimmed();
        // Text after the last colon is a port only if all of it reads as a number: "db:5433" gives
        // host "db" and port 5433, while "db:x" stays whole as the host with port 0.
        const qsizetype colon = host.lastIndexOf(QLatin1Char(':'));
        bool isPort = false;
        const int port = colon > 0 ? host.mid(colon + 1).toInt(&isPort) : 0;
        if (isPort) {
            parts.port = port;
            host.truncate(colon);
        }
        parts.host = host;
        parts.database = info.Catalogue.trimmed();
        parts.user = info.UserName.trimmed();
        // Not trimmed, unlike the other parts, because blanks may belong to a password; toString()
        // keeps them too.
        parts.password = info.Password;
    } else {
        parts.file = info.DataSource.trimmed();
    }
    return parts;
}

QString ConnectionParts::toString() const
{
    if (provider == Provider::SQLite)
        return QStringLiteral("Provider=SQLite;Data Source=%1;").arg(file.trimmed());
    QString s = QStringLiteral("Provider=PostgreSQL;Data Source=") + host.trimmed();
    // With host "db", port 5433 writes "Data Source=db:5433;" and port 0 writes "Data Source=db;".
    if (port > 0)
        s += QLatin1Char(':') + QString::number(port);
    s += QLatin1Char(';');
    if (!database.trimmed().isEmpty())
        s += QStringLiteral("Initial Catalog=%1;").arg(database.trimmed());
    if (!user.trimmed().isEmpty())
        s += QStringLiteral("User ID=%1;").arg(user.trimmed());
    if (!password.isEmpty())
        s += QStringLiteral("Password=%1;").arg(password);
    return s;
}

QString ConnectionParts::problem() const
{
    // Looks at the fields of both providers, so a ";" left in the host is reported for SQLite as
    // well.
    for (const QString &part : {file, host, database, user, password})
        if (part.contains(QLatin1Char(';')))
            return QStringLiteral("A part of the connection may not hold \";\".");
    if (provider == Provider::SQLite && file.trimmed().isEmpty())
        return QStringLiteral("Name the database file.");
    if (provider == Provider::PostgreSQL && host.trimmed().isEmpty())
        return QStringLiteral("Name the database server.");
    if (provider == Provider::PostgreSQL && database.trimmed().isEmpty())
        return QStringLiteral("Name the database.");
    return {};
}
