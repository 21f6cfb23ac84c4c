#pragma once
// Tdm, the data module: the one connection to the production database that every
// record operation uses, the connection-string parts, and the cached schema version.
//
// Connection strings keep their ADO form "Key=Value;...". Two providers exist here:
//   Provider=SQLite      Data Source=<file>  (relative names are taken in the data folder)
//   Provider=PostgreSQL  Data Source=<host>[:<port>] (a folder is the unix-socket folder),
//                        Initial Catalog=<database>, User ID=<user>, Password=<password>
// Jet and the other Windows providers are refused with a clear message.

#include <QObject>
#include <QSqlDatabase>
#include <QSqlError>
#include <QString>
#include <QStringList>

// The parts of a connection string.
struct TDBInfo
{
    QString ProviderName;
    QString ProviderDescription;
    QString DataSource;
    QString Catalogue;
    QString UserName;
    QString Password;
    bool SSPI = false;
};

// The value of one part; key is the part's name in upper case followed by "=". The
// value keeps its case and ends before the next ";" (or runs to the end).
QString ExtractProperty(const QString &connectionString, const QString &key);
// The provider name without a one-character version suffix ("X.4.0" -> "X.4").
QString IgnoreVersion(const QString &providerName);
// Fills info from the string, or from the data link file that "FILE NAME=" names.
// False when such a file cannot be read (info then holds what could be had: nothing).
bool GetDatabaseInfo(const QString &connectionString, TDBInfo &info);
// "name=description" for each provider this system can open.
void GetCustomProviderNames(QStringList &list);

// The string with the value of every Password part replaced by newValue. Used to seal
// and unseal the password inside a stored string, and (with "****") for every place
// the string is shown or logged.
QString ReplaceConnectionPassword(const QString &connectionString, const QString &newValue);
QString MaskConnectionPassword(const QString &connectionString);
// The string without its password items, key and value, whatever the value holds (plain,
// sealed, quoted or empty): for texts that name the database where nothing may hint at
// the password.
QString RemoveConnectionPassword(const QString &connectionString);

class Tdm : public QObject
{
    Q_OBJECT

public:
    enum class Provider { None, SQLite, PostgreSQL, Unsupported };

    explicit Tdm(QObject *parent = nullptr);
    ~Tdm() override;

    // ac_corvane.sqlite in the per-user data folder, and the string that names it.
    static QString DefaultDatabaseFile();
    static QString DefaultConnectionString();
    static Provider ProviderOf(const QString &connectionString);

    // Setting a new string closes the connection; the next Open uses it.
    void SetConnectionString(const QString &connectionString);
    QString ConnectionString() const { return m_connectionString; }

    // Opens the connection (closing it first when open). A database that does not exist
    // is an error; nothing is ever created. error receives the reason on failure.
    bool Open(QString *error = nullptr);
    void Close();
    bool Connected() const;
    // Opens the connection when it is closed; for users that run a statement. A connection
    // whose session the server ended is closed by the driver and opened anew here, unless a
    // KeepSession holds it: the rest of a transaction must not run in a new session.
    bool EnsureOpen(QString *error = nullptr);

    // Told of every failed statement: true when the server ended the session (a PostgreSQL
    // connection the driver then closed), which is logged and named by SessionEnded() until
    // the next open.
    bool NoteFailure(const QSqlError &error);
    // "the database ended this station's session: <the server's reason>; the station connects
    // again", or empty.
    QString SessionEnded() const { return m_sessionEnded; }
    // While one lives, a connection that was lost is not opened anew.
    class KeepSession
    {
    public:
        explicit KeepSession(Tdm &dm) : m_dm(dm) { ++m_dm.m_kept; }
        ~KeepSession() { --m_dm.m_kept; }
        KeepSession(const KeepSession &) = delete;
        KeepSession &operator=(const KeepSession &) = delete;

    private:
        Tdm &m_dm;
    };

    QSqlDatabase Database() const;
    QString ConnectionName() const { return m_connectionName; }
    // Counts successful opens: what was learnt about one connection's catalogue is kept
    // while this number stays the same.
    int OpenCount() const { return m_openCount; }

    // How long a statement waits for a lock another connection holds before it fails: the
    // busy time-out of SQLite, the lock_timeout of the station's PostgreSQL sessions. A
    // take of the incremental sources tries the lock for a much shorter time of its own.
    static constexpr int LockWaitMs = 10000;
    // PostgreSQL: a session of the station that stays idle inside a transaction this long is
    // ended by the server, which lets its locks go: a station frozen or lost in the middle of
    // a take (a few milliseconds of work) holds the other stations up no longer. The
    // connection's keep-alives find a peer that is gone.
    static constexpr int IdleInTransactionMs = 30000;
    static constexpr int KeepAliveIdleS = 10;
    static constexpr int KeepAliveIntervalS = 5;
    static constexpr int KeepAliveCount = 3;

    // The name the station's PostgreSQL sessions carry where the site gives them none
    // (PGAPPNAME): "Corvane on <machine>, process <pid>", so that whoever looks at the server's
    // sessions (psql, another station naming who holds a lock) tells a station's from another
    // program's.
    static QString StationSessionName();
    static bool IsStationSessionName(const QString &applicationName);

    // The schema version: the highest VERSIONID of Version, read once and kept; 0 for
    // an empty table; -1 when it cannot be read (read again on the next call).
    int GetDatabaseVersion();
    // -1 until read; every configuration load resets it.
    int DatabaseVersion() const { return m_databaseVersion; }
    void ResetDatabaseVersion() { m_databaseVersion = -1; }
    // VALIDATEDBVERSION stores what it read.
    void SetDatabaseVersion(int version) { m_databaseVersion = version; }
    // "\nDatabase Version " and the version, or empty while it is unknown.
    QString GetDatabaseVersonString() const;

private:
    bool openSqlite(QSqlDatabase &db, const TDBInfo &info, QString &error);
    bool openPostgres(QSqlDatabase &db, const TDBInfo &info, QString &error);

    QString m_connectionName;
    QString m_connectionString;
    int m_databaseVersion = -1;
    int m_openCount = 0;
    int m_kept = 0;
    QString m_sessionEnded;
};
