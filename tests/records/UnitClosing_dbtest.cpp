// Kept closings whose table the database does not have are set aside in a file of their own,
// and none is ever dropped on the way there: not over a damaged set-aside file, not when the
// set-aside cannot be written. Both engines.

#include "records/UnitClosing.h"

#include "common/QtPrinters.h"
#include "platform/AtomicFile.h"
#include "records/DbFixture.h"

#include <QDir>
#include <QSqlError>
#include <QSqlQuery>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QTemporaryDir>

#include <functional>
#include <optional>

namespace {

using dbtest::Engine;

class KeptClosings : public dbtest::ScratchConnectionTest
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QString keptFile() const { return path(QStringLiteral("PendingClosings.json")); }
    QString asideFile() const { return path(QStringLiteral("PendingClosings.unplaced.json")); }

    // A closing for a main table that has been renamed since: it cannot be placed.
    static UnitClosing forRenamedTable(const QString &reason)
    {
        UnitClosing c;
        c.table = QStringLiteral("OldProgStatus");
        c.id = 7;
        c.machine = QStringLiteral("Brix1");
        c.status = QStringLiteral("FAIL");
        c.errorMessage = reason;
        return c;
    }

    // The error messages of the closings a file holds, in order; nothing when it is absent.
    static std::optional<QStringList> reasonsIn(const QString &file)
    {
        QFile f(file);
        if (!f.open(QIODevice::ReadOnly))
            return std::nullopt;
        QStringList reasons;
        for (const QJsonValue &v : QJsonDocument::fromJson(f.readAll()).array())
            reasons << v.toObject().value(QStringLiteral("errorMessage")).toString();
        return reasons;
    }

    QTemporaryDir dir;
};

TEST_P(KeptClosings, ADamagedSetAsideFileIsMovedAsideAndTheNewClosingIsSetAsideAfresh)
{
    const QByteArray damaged = "[{\"database\": \"x\", \"table\": \"Prog";
    QFile old(asideFile());
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    old.write(damaged);
    old.close();

    PendingClosings pending([this] { return keptFile(); });
    pending.add(forRenamedTable(QStringLiteral("renamed")), dm.ConnectionString());
    EXPECT_TRUE(pending.closeAll(dm));

    const QStringList moved =
        QDir(dir.path()).entryList({QStringLiteral("PendingClosings.unplaced.json.damaged-*")}, QDir::Files);
    ASSERT_EQ(moved.size(), 1) << "the damaged closings are kept for whoever mends them";
    QFile kept(path(moved.first()));
    ASSERT_TRUE(kept.open(QIODevice::ReadOnly));
    EXPECT_EQ(kept.readAll(), damaged);
    EXPECT_EQ(reasonsIn(asideFile()), QStringList{QStringLiteral("renamed")});
    EXPECT_FALSE(QFile::exists(keptFile()));
}

// Whatever keeps the set-aside from being written, the closing stays kept where it was, and
// is set aside once the set-aside can be written.
TEST_P(KeptClosings, ASetAsideThatCannotBeWrittenLeavesTheClosingWhereItWas)
{
    struct Obstacle
    {
        const char *name;
        std::function<void()> put, remove;
    };
    std::optional<AtomicFile::ScopedRoom> noRoom;
    const Obstacle obstacles[] = {
        {"a folder in the set-aside file's place", [this] { QDir().mkpath(asideFile()); },
         [this] { QDir(asideFile()).removeRecursively(); }},
        {"a disk with no room", [&noRoom] { noRoom.emplace(0); }, [&noRoom] { noRoom.reset(); }},
    };
    for (const Obstacle &o : obstacles) {
        SCOPED_TRACE(o.name);
        QFile::remove(keptFile());
        QFile::remove(asideFile());
        PendingClosings pending([this] { return keptFile(); });
        pending.add(forRenamedTable(QStringLiteral("renamed")), dm.ConnectionString());

        o.put();
        EXPECT_FALSE(pending.closeAll(dm));
        o.remove();
        EXPECT_EQ(reasonsIn(keptFile()), QStringList{QStringLiteral("renamed")});
        EXPECT_FALSE(pending.isEmpty());

        EXPECT_TRUE(pending.closeAll(dm));
        EXPECT_EQ(reasonsIn(asideFile()), QStringList{QStringLiteral("renamed")});
        EXPECT_FALSE(QFile::exists(keptFile()));
    }
}

// A closing kept for later (the database refused it when the unit ended) is written only over
// the row as its unit left it, or over a sweep's AUTO_ABORTED: a row a later unit has closed
// since (a rework that claimed it and passed) keeps that unit's verdict. A closing kept by an
// earlier build, which knew no Status, goes only over an open row.
TEST_P(KeptClosings, AKeptClosingGoesOnlyOverTheRowAsItsUnitLeftIt)
{
    struct Case
    {
        const char *left; // the Status the unit left; nullptr: not known
        const char *now;
        bool written;
    } cases[] = {
        {"PASS", "PASS", true},       // the script wrote PASS, then a line failed
        {"WAITING", "AUTO_ABORTED", true},
        {"WAITING", "PASS", false},   // another unit took the row and passed
        {"PASS", "FAIL", false},
        {nullptr, "WAITING", true},
        {nullptr, "PASS", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.left ? c.left : "unknown") + " -> " + c.now);
        QSqlQuery insert(dm.Database());
        ASSERT_TRUE(insert.prepare(QStringLiteral("INSERT INTO ProgStatus (Brix, Status, Error_Message) VALUES (?, ?, ?)")));
        insert.addBindValue(QStringLiteral("Brix1"));
        insert.addBindValue(QLatin1String(c.now));
        insert.addBindValue(QStringLiteral("as it stands"));
        ASSERT_TRUE(insert.exec()) << insert.lastError().text().toStdString();
        UnitClosing closing;
        closing.table = QStringLiteral("ProgStatus");
        closing.id = insert.lastInsertId().toInt();
        closing.machine = QStringLiteral("Brix1");
        closing.status = QStringLiteral("FAIL");
        closing.errorMessage = QStringLiteral("File 'x' - not found");
        closing.statusKnown = c.left != nullptr;
        closing.statusBefore = c.left ? QLatin1String(c.left) : QLatin1String("");
        // Kept across a restart: what the next start reads from the file decides.
        {
            PendingClosings kept([this] { return keptFile(); });
            kept.add(closing, dm.ConnectionString());
        }
        PendingClosings next([this] { return keptFile(); });
        EXPECT_TRUE(next.closeAll(dm));
        QSqlQuery row(dm.Database());
        ASSERT_TRUE(row.exec(QStringLiteral("SELECT Status, Error_Message FROM ProgStatus WHERE Id = %1").arg(closing.id)));
        ASSERT_TRUE(row.next());
        EXPECT_EQ(row.value(0).toString(), c.written ? QStringLiteral("FAIL") : QLatin1String(c.now));
        EXPECT_EQ(row.value(1).toString(), c.written ? closing.errorMessage : QStringLiteral("as it stands"));
        EXPECT_TRUE(next.isEmpty()) << "a closing that no longer applies is not kept either";
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, KeptClosings, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
