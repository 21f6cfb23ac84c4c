#pragma once
// The rules of the connection-string dialog TConnEditForm ("ADO Connection Properties")
// and of its builder, without widgets.
//
// The string has two sources: a data link file ("FILE NAME=" and the file's path) or the
// string itself. A password inside the string is never shown: the field holds "****" in
// its place and the real value comes back on OK while the field still shows the mask.

#include <QString>
#include <QStringList>

class ConnEditState
{
public:
    enum class Source { DataLinkFile, ConnectionString };

    // Where data link files (*.udl) are looked for and where a bare file name lives: the
    // data folder, where the data module resolves "FILE NAME=" too.
    static QString defaultDataLinkFolder();
    // The data link files of the folder, by name.
    static QStringList dataLinkFiles(const QString &folder = defaultDataLinkFolder());

    explicit ConnEditState(const QString &connectionString = {});

    Source source() const { return m_source; }
    void setSource(Source source) { m_source = source; }

    // The data link choice as shown: without its folder when it lies in the default one.
    QString dataLinkFile() const { return m_dataLinkFile; }
    void setDataLinkFile(const QString &file) { m_dataLinkFile = file; }
    // A file picked with "Browse...": shown as dataLinkFile() would show it.
    void browsedDataLinkFile(const QString &path);

    // The connection-string field: the string with its password masked.
    QString connectionText() const { return m_connectionText; }
    void setConnectionText(const QString &text) { m_connectionText = text; }
    // A string the builder made: kept, and shown masked.
    void setBuiltString(const QString &connectionString);
    // What the builder starts from: the field with the real password.
    QString unmaskedConnectionString() const;

    // What OK returns.
    QString result() const;

private:
    Source m_source = Source::ConnectionString;
    QString m_dataLinkFile;
    QString m_connectionText;
    QString m_password; // the real value behind the mask
};

// The parts the builder edits, and the string they make. Only the two providers of this
// system are offered.
struct ConnectionParts
{
    enum class Provider { SQLite, PostgreSQL };
    Provider provider = Provider::SQLite;
    QString file; // SQLite
    QString host; // PostgreSQL: a name, an address or the server's socket folder
    int port = 0; // 0: the server's default
    QString database;
    QString user;
    QString password;

    static ConnectionParts fromString(const QString &connectionString);
    QString toString() const;
    // Empty when the parts make a usable string; else why not. A ";" would end a part
    // early, so no part may hold one.
    QString problem() const;
};
