#pragma once
// Throw-away production databases for the database tests: a SQLite file made from
// db/sqlite.sql, and a PostgreSQL database made from db/postgresql.sql inside the private
// server that test.sh starts (CORVANE_TEST_PG). Each PostgreSQL database gets a unique
// name and is dropped again.

#include "records/DModule.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QSqlDatabase>
#include <QSqlError>
#include <QSqlQuery>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <QUuid>

#include <functional>
#include <memory>
#include <ostream>

#include <gtest/gtest.h>

namespace dbtest {

enum class Engine { SQLite, PostgreSQL };

inline const char *engineName(Engine e)
{
    return e == Engine::SQLite ? "SQLite" : "PostgreSQL";
}

// Test listings name the engine instead of dumping its bytes.
inline void PrintTo(Engine e, std::ostream *os)
{
    *os << engineName(e);
}

inline QString schemaFile(Engine e)
{
    const QString root = QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../db/");
    return QDir::cleanPath(root + (e == Engine::SQLite ? QStringLiteral("sqlite.sql")
                                                       : QStringLiteral("postgresql.sql")));
}

// The statements of an SQL file: comment lines dropped, split at a ";" that ends a line.
inline QStringList sqlStatements(const QString &file)
{
    QFile f(file);
    if (!f.open(QIODevice::ReadOnly))
        return {};
    QStringList statements;
    QString current;
    for (const QString &line : QString::fromUtf8(f.readAll()).split(QLatin1Char('\n'))) {
        if (line.trimmed().startsWith(QLatin1String("--")))
            continue;
        current += line + QLatin1Char('\n');
        if (line.trimmed().endsWith(QLatin1Char(';'))) {
            statements << current.trimmed();
            current.clear();
        }
    }
    return statements;
}

// The schema's statements.
inline QStringList schemaStatements(Engine e)
{
    return sqlStatements(schemaFile(e));
}

// The tables a schema file makes, in its order, each with its columns in their order, as
// the file spells them. The one list of tables and columns the tests check against.
struct SchemaTable
{
    QString name;
    QStringList columns;
};

inline QList<SchemaTable> schemaTables(Engine e)
{
    static const QRegularExpression create(QStringLiteral("^\\s*CREATE\\s+TABLE\\s+(\\w+)\\s*\\((.*)\\)\\s*;\\s*$"),
                                           QRegularExpression::CaseInsensitiveOption
                                               | QRegularExpression::DotMatchesEverythingOption);
    static const QStringList constraints{QStringLiteral("PRIMARY"), QStringLiteral("UNIQUE"),
                                         QStringLiteral("CONSTRAINT"), QStringLiteral("FOREIGN"),
                                         QStringLiteral("CHECK")};
    QList<SchemaTable> tables;
    for (const QString &statement : schemaStatements(e)) {
        const QRegularExpressionMatch m = create.match(statement);
        if (!m.hasMatch())
            continue;
        SchemaTable table{m.captured(1), {}};
        for (const QString &line : m.captured(2).split(QLatin1Char('\n'))) {
            const QString word = line.trimmed().section(QLatin1Char(' '), 0, 0).remove(QLatin1Char(','));
            if (!word.isEmpty() && !constraints.contains(word, Qt::CaseInsensitive))
                table.columns << word;
        }
        tables << table;
    }
    return tables;
}

inline bool runSchema(QSqlDatabase db, Engine e, QString *error)
{
    const QStringList statements = schemaStatements(e);
    if (statements.isEmpty()) {
        *error = QStringLiteral("schema file missing: ") + schemaFile(e);
        return false;
    }
    QSqlQuery q(db);
    for (const QString &s : statements) {
        if (!q.exec(s)) {
            *error = s.left(60) + QStringLiteral(": ") + q.lastError().text();
            return false;
        }
    }
    return true;
}

// Runs fn on a raw connection that is removed again afterwards.
template <typename Fn>
bool withConnection(const QString &driver, const std::function<void(QSqlDatabase &)> &setup, Fn fn)
{
    const QString name = QStringLiteral("dbtest.") + QUuid::createUuid().toString(QUuid::Id128);
    bool ok = false;
    {
        QSqlDatabase db = QSqlDatabase::addDatabase(driver, name);
        setup(db);
        if (db.open())
            ok = fn(db);
        else
            ADD_FAILURE() << db.lastError().text().toStdString();
        db.close();
    }
    QSqlDatabase::removeDatabase(name);
    return ok;
}

inline bool postgresAvailable()
{
    return !qEnvironmentVariableIsEmpty("CORVANE_TEST_PG");
}

// One database of either engine, made from the schema (or left empty).
class ScratchDatabase
{
public:
    ScratchDatabase(Engine engine, bool withSchema = true) : m_engine(engine)
    {
        if (engine == Engine::SQLite)
            makeSqlite(withSchema);
        else
            makePostgres(withSchema);
    }
    ~ScratchDatabase()
    {
        if (m_engine == Engine::PostgreSQL && !m_pgName.isEmpty()) {
            adminExec(QStringLiteral("DROP DATABASE IF EXISTS %1 WITH (FORCE)").arg(m_pgName));
        }
    }
    ScratchDatabase(const ScratchDatabase &) = delete;
    ScratchDatabase &operator=(const ScratchDatabase &) = delete;

    bool ok() const { return m_ok; }
    QString error() const { return m_error; }
    QString connectionString() const { return m_connectionString; }
    QString sqliteFile() const { return m_file; }

    // Runs one statement on a connection of its own (as another station would).
    bool exec(const QString &sql)
    {
        Tdm other;
        other.SetConnectionString(m_connectionString);
        if (!other.Open(&m_error))
            return false;
        QSqlQuery q(other.Database());
        if (!q.exec(sql)) {
            m_error = q.lastError().text();
            return false;
        }
        return true;
    }

private:
    void makeSqlite(bool withSchema)
    {
        if (!m_dir.isValid()) {
            m_error = QStringLiteral("no temporary folder");
            return;
        }
        m_file = m_dir.filePath(QStringLiteral("ac_corvane.sqlite"));
        m_connectionString = QStringLiteral("Provider=SQLite;Data Source=%1;").arg(m_file);
        m_ok = withConnection(
            QStringLiteral("QSQLITE"), [this](QSqlDatabase &db) { db.setDatabaseName(m_file); },
            [&](QSqlDatabase &db) {
                if (!withSchema) {
                    QSqlQuery q(db);
                    return q.exec(QStringLiteral("CREATE TABLE Placeholder (x INTEGER)"));
                }
                return runSchema(db, Engine::SQLite, &m_error);
            });
    }

    static QString adminConnectionString()
    {
        return qEnvironmentVariable("CORVANE_TEST_PG");
    }

    bool adminExec(const QString &sql)
    {
        Tdm admin;
        admin.SetConnectionString(adminConnectionString());
        if (!admin.Open(&m_error))
            return false;
        QSqlQuery q(admin.Database());
        if (!q.exec(sql)) {
            m_error = q.lastError().text();
            return false;
        }
        return true;
    }

    void makePostgres(bool withSchema)
    {
        const QString base = adminConnectionString();
        if (base.isEmpty()) {
            m_error = QStringLiteral("CORVANE_TEST_PG is not set");
            return;
        }
        m_pgName = QStringLiteral("corvane_test_%1_%2")
                       .arg(QCoreApplication::applicationPid())
                       .arg(QRandomGenerator::global()->generate());
        if (!adminExec(QStringLiteral("CREATE DATABASE %1").arg(m_pgName))) {
            m_pgName.clear();
            return;
        }
        QString cs = base;
        const QString catalogue = ExtractProperty(cs, QStringLiteral("INITIAL CATALOG="));
        cs.replace(QStringLiteral("Initial Catalog=") + catalogue, QStringLiteral("Initial Catalog=") + m_pgName);
        m_connectionString = cs;
        if (!withSchema) {
            m_ok = true;
            return;
        }
        Tdm dm;
        dm.SetConnectionString(cs);
        m_ok = dm.Open(&m_error) && runSchema(dm.Database(), Engine::PostgreSQL, &m_error);
    }

    Engine m_engine;
    QTemporaryDir m_dir;
    QString m_file;
    QString m_pgName;
    QString m_connectionString;
    QString m_error;
    bool m_ok = false;
};

// What a script run printed and how it ended.
struct ScriptRun
{
    int exitCode = -1;
    QString output;
    QString errors;
};

// Runs a file of db/ on the database as a site's instructions say: the sqlite3 shell reading
// it from its input, psql with -f.
inline ScriptRun runScript(Engine e, const ScratchDatabase &db, const QString &script)
{
    QProcess p;
    if (e == Engine::SQLite) {
        p.setStandardInputFile(script);
        p.start(QStringLiteral("sqlite3"), {db.sqliteFile()});
    } else {
        p.start(QStringLiteral("psql"),
                {QStringLiteral("-X"), QStringLiteral("-h"), qEnvironmentVariable("CORVANE_TEST_PG_SOCKET"),
                 QStringLiteral("-p"), qEnvironmentVariable("CORVANE_TEST_PG_PORT"), QStringLiteral("-U"),
                 QStringLiteral("postgres"), QStringLiteral("-d"),
                 ExtractProperty(db.connectionString(), QStringLiteral("INITIAL CATALOG=")), QStringLiteral("-f"), script});
    }
    ScriptRun run;
    if (!p.waitForFinished(120000)) {
        run.errors = p.errorString();
        return run;
    }
    run.exitCode = p.exitStatus() == QProcess::NormalExit ? p.exitCode() : -1;
    run.output = QString::fromUtf8(p.readAllStandardOutput());
    run.errors = QString::fromUtf8(p.readAllStandardError());
    return run;
}

// Skips the current test when the engine is not at hand.
#define DBTEST_REQUIRE_ENGINE(engine)                                                      \
    do {                                                                                   \
        if ((engine) == ::dbtest::Engine::PostgreSQL && !::dbtest::postgresAvailable())    \
            GTEST_SKIP() << "CORVANE_TEST_PG is not set; no PostgreSQL server for tests";  \
    } while (0)

// A test on a database of its engine, made from the schema, with a data module open on it.
class ScratchConnectionTest : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam());
        db = std::make_unique<ScratchDatabase>(GetParam());
        ASSERT_TRUE(db->ok()) << db->error().toStdString();
        dm.SetConnectionString(db->connectionString());
        QString error;
        ASSERT_TRUE(dm.Open(&error)) << error.toStdString();
    }

    std::unique_ptr<ScratchDatabase> db;
    Tdm dm;
};

struct EngineName
{
    std::string operator()(const ::testing::TestParamInfo<Engine> &info) const
    {
        return engineName(info.param);
    }
};

} // namespace dbtest
