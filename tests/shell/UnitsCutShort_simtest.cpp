// Units cut short by a kill (SIGKILL: a power cut, a reset, the out-of-memory killer) and what
// the next start of a station on the same store makes of their records. Real station
// programs over a simulated line, one channel per shape of script, each channel parked at
// the same moment of its unit when the station is killed:
//   - every record whose unit had not ended reads ABORTED with the reason that the station
//     stopped, whatever its script wrote before (an early PASS, a claimed closed row, a site's
//     own word, TESTING, WAITING);
//   - every record whose unit had ended stays as that end left it;
//   - every serial number the cut units held is free again, none is held by the dead run;
// and two stations: a claim of a serial number whose record a live unit of the other station
// holds waits at its line and never takes that record.

#include "common/ProcessRun.h"
#include "common/QtPrinters.h"
#include "common/StationHome.h"
#include "engine/ScriptFile.h"
#include "jobs/IncrementalStores.h"
#include "platform/IniFile.h"
#include "platform/Registry.h"
#include "records/DbFixture.h"
#include "records/RecordStore.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QProcess>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <functional>
#include <iostream>
#include <map>
#include <memory>
#include <tuple>

namespace {

using dbtest::Engine;

QString program(const QString &name)
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../") + name;
}

using testrun::waitFor;

QByteArray readAll(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Where the units are when the station is killed.
enum class Moment {
    Take,        // the record just taken (created or claimed), and the serial number
    Programming, // the programmer at work
    BeforeEnd,   // every Status the script writes written, the serial number used
    LockedAtEnd, // the unit's end waiting for another session's lock on the database
    HandedBack,  // the unit handed back, waiting to be taken off
};

enum class Store { SQLite, PostgreSQL, Registry };

const char *momentName(Moment m)
{
    switch (m) {
    case Moment::Take: return "Take";
    case Moment::Programming: return "Programming";
    case Moment::BeforeEnd: return "BeforeEnd";
    case Moment::LockedAtEnd: return "LockedAtEnd";
    case Moment::HandedBack: return "HandedBack";
    }
    return "";
}

const char *storeName(Store s)
{
    switch (s) {
    case Store::SQLite: return "SQLite";
    case Store::PostgreSQL: return "PostgreSQL";
    case Store::Registry: return "RegistryStore";
    }
    return "";
}

// A channel's script: the line that takes its record, what it writes right after, and what it
// writes at its end; a claim finds the row the test put there first.
struct Shape
{
    const char *name;
    const char *take;  // %1: the channel's serial
    const char *early; // after the take (and the programmer's start)
    const char *late;  // before the hand-back
    const char *seed;  // Status of the row a claim finds (with Barcode1 = the serial); null: none
};

const Shape kShapes[] = {
    {"PASS early", "GetUniqueId", "SetDB @Status=PASS", "", nullptr},
    {"PASS at its place", "GetUniqueId", "", "SetDB @Status=PASS", nullptr},
    {"pessimistic FAIL", "GetUniqueId", "SetDB @Status=FAIL", "SetDB @Status=PASS", nullptr},
    {"a site's own word", "GetUniqueId", "SetDB @Status=QC_HOLD", "SetDB @Status=PASS", nullptr},
    {"TESTING", "GetUniqueId", "SetDB @Status=TESTING", "SetDB @Status=PASS", nullptr},
    {"the script's own FAIL", "GetUniqueId", "", "SetDB @Status=FAIL", nullptr},
    {"claim of a PASS", "Wait NewRecord @Barcode1=%1", "", "SetDB @Status=PASS", "PASS"},
    {"claim of a FAIL", "Wait NewRecord @Barcode1=%1", "", "SetDB @Status=PASS", "FAIL"},
    {"claim of an MES row", "Wait NewRecord @Barcode1=%1", "", "SetDB @Status=PASS", "NEW"},
    {"no record", "", "", "", nullptr},
};
constexpr int kChannels = int(std::size(kShapes));
constexpr const char *kPark = "PARKED";

QString serialOf(int channel)
{
    return QStringLiteral("SN-%1").arg(channel + 1);
}

QByteArray scriptFor(const Shape &shape, int channel, Moment moment)
{
    const bool record = *shape.take != '\0';
    // A park: the test sees the channel got there (a mark in a column no script here uses), and
    // the unit stays there until the kill. At the lock, the unit goes on into its end after
    // the test has locked the database.
    auto park = [&](Moment at) -> QString {
        if (at != moment && !(at == Moment::BeforeEnd && moment == Moment::LockedAtEnd))
            return {};
        const QString delay = moment == Moment::LockedAtEnd ? QStringLiteral("Delay 3000") : QStringLiteral("Delay 600000");
        return (record ? QStringLiteral("SetDB @Barcode3=%1\n").arg(QLatin1String(kPark)) : QString()) + delay
               + QLatin1Char('\n');
    };
    QString s = QStringLiteral(";VSFHeader|Cut short\n:start\nConnectionType None\nCanGoWaitDisconnect YES\nFlushDB #Status#WAITING\n");
    if (record) {
        s += QString::fromLatin1(shape.take).replace(QLatin1String("%1"), serialOf(channel)) + QLatin1Char('\n');
        s += QStringLiteral("GetSerialNumber INC1 @ProgStatus.Barcode2\n");
    }
    s += park(Moment::Take);
    s += QStringLiteral("ResetBrix\nLoadConfig 1\nWait State=CONNECTED\n");
    if (*shape.early)
        s += QLatin1String(shape.early) + QLatin1Char('\n');
    s += QStringLiteral("TargetAutoProg 1\n");
    s += park(Moment::Programming);
    s += QStringLiteral("Wait State=AUTO_PROG_FINISH\n");
    if (*shape.late)
        s += QLatin1String(shape.late) + QLatin1Char('\n');
    if (record)
        s += QStringLiteral("IncrementRepository #INC1\n");
    s += park(Moment::BeforeEnd);
    s += QStringLiteral("GoWaitDisconnect\n");
    s += park(Moment::HandedBack);
    s += QStringLiteral("Wait State=WAITDISCONNECTION\n");
    return s.toLatin1();
}

struct Row
{
    QString status, reason, brix, barcode3;
    bool operator==(const Row &o) const
    {
        return status == o.status && reason == o.reason && brix == o.brix && barcode3 == o.barcode3;
    }
};

std::ostream &operator<<(std::ostream &os, const Row &r)
{
    return os << r.status.toStdString() << " / \"" << r.reason.left(90).toStdString() << "\" on "
              << r.brix.toStdString();
}

// One station program with its own home, line and log.
class Station
{
public:
    ~Station() { kill(); }

    bool prepare(const QString &home, const QString &connection, const QString &namePrefix, int channels,
                 const std::function<QByteArray(int)> &script, bool registry, QString &error, bool broadcast = false)
    {
        m_home = home;
        StationHome::Layout layout;
        layout.home = home;
        layout.configuration = QStringLiteral("cut");
        layout.scriptFile = QStringLiteral("channel0.VSF");
        if (!ScriptFile::pack(script(0), layout.packedScript, error))
            return false;
        layout.channels = channels;
        layout.line.insertAfterMs = 100;
        layout.line.programMs = 300;
        layout.line.removeAfterMs = 600000; // a unit handed back stays on its fixture
        layout.line.failOneIn = 0;
        layout.channelName = [namePrefix](int c) { return namePrefix + QString::number(c + 1); };
        layout.connection = connection;
        if (!m_line.prepare(layout, error))
            return false;
        IniFile kfg(m_line.kfg());
        for (int c = 1; c < channels; ++c) {
            QByteArray packed;
            if (!ScriptFile::pack(script(c), packed, error))
                return false;
            const QString name = QStringLiteral("channel%1.VSF").arg(c);
            QFile vsf(home + QStringLiteral("/scripts/") + name);
            if (!vsf.open(QIODevice::WriteOnly) || vsf.write(packed) != packed.size()) {
                error = vsf.fileName() + QStringLiteral(" cannot be written");
                return false;
            }
            kfg.WriteString(QStringLiteral("Pell Module %1").arg(c), QStringLiteral("Script File"), name);
        }
        kfg.WriteString(QStringLiteral("General"), QStringLiteral("Incremental from Registry"),
                        registry ? QStringLiteral("1") : QStringLiteral("0"));
        kfg.WriteString(QStringLiteral("General"), QStringLiteral("Broadcast Mode"),
                        broadcast ? QStringLiteral("1") : QStringLiteral("0"));
        return true;
    }

    // Units run from the start, or (autoprogram false) the station only starts up.
    void start(bool autoprogram = true)
    {
        IniFile(m_line.kfg())
            .WriteString(QStringLiteral("General"), QStringLiteral("Autoprogram Startup"),
                         autoprogram ? QStringLiteral("1") : QStringLiteral("0"));
        m_process = std::make_unique<QProcess>();
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert(QStringLiteral("QT_QPA_PLATFORM"), QStringLiteral("offscreen"));
        env.insert(QStringLiteral("XDG_DATA_HOME"), m_home + QStringLiteral("/data"));
        env.insert(QStringLiteral("QT_LOGGING_RULES"),
                   QStringLiteral("qt.qpa.*=false\ncorvane.records.info=true\ncorvane.script.info=true"));
        m_process->setProcessEnvironment(env);
        m_process->setStandardOutputFile(QProcess::nullDevice());
        m_process->setStandardErrorFile(log(), QIODevice::Append);
        m_process->start(program(QStringLiteral("corvane")), {});
        m_process->waitForStarted(10000);
    }
    void kill()
    {
        if (!m_process)
            return;
        m_process->kill();
        m_process->waitForFinished(10000);
        m_process.reset();
    }
    // As an operator ends it.
    bool terminate()
    {
        if (!m_process)
            return true;
        m_process->terminate();
        const bool ended = m_process->waitForFinished(20000);
        kill();
        return ended;
    }
    QString log() const { return m_home + QStringLiteral("/station.log"); }
    QString logText() const { return QString::fromLocal8Bit(readAll(log())); }

private:
    QString m_home;
    StationHome m_line;
    std::unique_ptr<QProcess> m_process;
};

// The test's own look at the database, as another program has it.
class Look
{
public:
    explicit Look(const QString &connection) { m_dm.SetConnectionString(connection); }
    bool open(QString &error) { return m_dm.Open(&error); }
    QSqlDatabase db() { return m_dm.Database(); }

    bool exec(const QString &sql, const QVariantList &values = {}, QString *error = nullptr)
    {
        QSqlQuery q(db());
        bool ok = false;
        if (values.isEmpty()) {
            ok = q.exec(sql); // BEGIN and LOCK, which PostgreSQL does not prepare
        } else {
            q.prepare(sql);
            for (const QVariant &v : values)
                q.addBindValue(v);
            ok = q.exec();
        }
        if (ok)
            return true;
        if (error)
            *error = q.lastError().text();
        return false;
    }
    std::map<int, Row> rows()
    {
        std::map<int, Row> out;
        QSqlQuery q(db());
        q.exec(QStringLiteral("SELECT Id, Status, Error_Message, Brix, Barcode3 FROM ProgStatus"));
        while (q.next())
            out[q.value(0).toInt()] = {q.value(1).toString().trimmed(), q.value(2).toString(),
                                       q.value(3).toString().trimmed(), q.value(4).toString().trimmed()};
        return out;
    }
    // The record of a channel (by its name in the records), the newest.
    int recordOf(const QString &brix)
    {
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT MAX(Id) FROM ProgStatus WHERE Brix = ?"));
        q.addBindValue(brix);
        return q.exec() && q.next() ? q.value(0).toInt() : 0;
    }
    // The records of a serial.
    std::map<int, Row> rowsOf(const QString &barcode1)
    {
        std::map<int, Row> out;
        const std::map<int, Row> all = rows();
        QSqlQuery q(db());
        q.prepare(QStringLiteral("SELECT Id FROM ProgStatus WHERE Barcode1 = ?"));
        q.addBindValue(barcode1);
        if (q.exec())
            while (q.next())
                if (all.count(q.value(0).toInt()))
                    out[q.value(0).toInt()] = all.at(q.value(0).toInt());
        return out;
    }
    int scalar(const QString &sql)
    {
        QSqlQuery q(db());
        return q.exec(sql) && q.next() ? q.value(0).toInt() : -1;
    }

private:
    Tdm m_dm;
};

class UnitsCutShort : public ::testing::TestWithParam<std::tuple<Store, Moment>>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        if (store() == Store::PostgreSQL && !dbtest::postgresAvailable())
            GTEST_SKIP() << "no PostgreSQL test server (CORVANE_TEST_PG)";
        database = std::make_unique<dbtest::ScratchDatabase>(store() == Store::PostgreSQL ? Engine::PostgreSQL
                                                                                         : Engine::SQLite);
        ASSERT_TRUE(database->ok()) << database->error().toStdString();
        look = std::make_unique<Look>(database->connectionString());
        QString error;
        ASSERT_TRUE(look->open(error)) << error.toStdString();
        defineSource();
    }

    Store store() const { return std::get<0>(GetParam()); }
    Moment moment() const { return std::get<1>(GetParam()); }

    // INC1: serial numbers that advance when a unit passes.
    void defineSource()
    {
        if (store() == Store::Registry) {
            Registry().DeleteKey(IncrementalRegistryKey);
            RegIniFile reg(IncrementalRegistryKey);
            reg.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 1);
            for (const auto &[name, value] : std::vector<std::pair<const char *, QString>>{
                     {"Description", QStringLiteral("Serial")}, {"Current Value", QStringLiteral("1000")},
                     {"Increment", QStringLiteral("1")}, {"Min", QStringLiteral("0")}, {"Max", QStringLiteral("0")},
                     {"Format", QStringLiteral("%llu")}, {"Increment On Success", QStringLiteral("1")}})
                reg.WriteString(QStringLiteral("INC1"), QLatin1String(name), value);
            return;
        }
        QString error;
        ASSERT_TRUE(look->exec(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, "
                                              "Min, Max, Format, IncrementOnSuccess) VALUES (1, 'Serial', '1000', '1', "
                                              "'0', '0', '%llu', ?)"),
                               {true}, &error))
            << error.toStdString();
    }

    // Values of INC1 a unit holds (neither free nor used), as the store keeps them.
    QStringList heldValues()
    {
        QList<HeldValue> values;
        QString error;
        bool read = false;
        if (store() == Store::Registry) {
            RegIniFile reg(IncrementalRegistryKey);
            RegistrySourceStore s(reg);
            read = s.held({}, 0, values, error);
        } else {
            Tdm dm;
            dm.SetConnectionString(database->connectionString());
            RecordSql sql(dm);
            DatabaseSourceStore s(sql);
            read = dm.Open(&error) && s.held({}, 0, values, error);
        }
        QStringList held;
        if (!read)
            held << QStringLiteral("unreadable: ") + error;
        for (const HeldValue &v : std::as_const(values))
            if (v.Mark.Owner.Station != kUsedBeforeOwners)
                held << QStringLiteral("%1 held by %2/%3 for record %4")
                            .arg(v.Mark.Value)
                            .arg(v.Mark.Owner.Station, v.Mark.Owner.Run)
                            .arg(v.Mark.Owner.Id);
        return held;
    }

    QTemporaryDir home;
    std::unique_ptr<dbtest::ScratchDatabase> database;
    std::unique_ptr<Look> look;
};

TEST_P(UnitsCutShort, TheNextStartEndsEveryUnitTheKillCutShortAndNoOther)
{
    // The rows the claims find: a first run's verdict, and a row an MES put there for the unit.
    for (int c = 0; c < kChannels; ++c) {
        if (!kShapes[c].seed)
            continue;
        ASSERT_TRUE(look->exec(QStringLiteral("INSERT INTO ProgStatus (Status, Barcode1, Brix, Update_date) "
                                                  "VALUES (?, ?, ?, CURRENT_TIMESTAMP)"),
                                   {QLatin1String(kShapes[c].seed), serialOf(c),
                                    QLatin1String(kShapes[c].seed) == QLatin1String("NEW") ? QString()
                                                                                              : QStringLiteral("first run")}));
    }

    Station station;
    QString error;
    ASSERT_TRUE(station.prepare(home.filePath(QStringLiteral("station")), database->connectionString(),
                                QStringLiteral("Bay "), kChannels,
                                [this](int c) { return scriptFor(kShapes[c], c, moment()); },
                                store() == Store::Registry, error))
        << error.toStdString();
    station.start();

    // Every channel with a record at its park.
    const auto parked = [&] {
        int n = 0;
        for (const auto &[id, row] : look->rows())
            n += row.barcode3 == QLatin1String(kPark);
        return n;
    };
    const int withRecord = kChannels - 1;
    ASSERT_TRUE(waitFor([&] { return parked() == withRecord; }, 60000))
        << parked() << " of " << withRecord << " parked\n"
        << station.logText().right(3000).toStdString();

    // At the lock: another session holds the database's write lock while the units go into
    // their ends (within the stations' lock bound), and the station is killed there.
    std::unique_ptr<Look> locker;
    if (moment() == Moment::LockedAtEnd) {
        locker = std::make_unique<Look>(database->connectionString());
        ASSERT_TRUE(locker->open(error)) << error.toStdString();
        ASSERT_TRUE(locker->exec(store() == Store::PostgreSQL ? QStringLiteral("BEGIN") : QStringLiteral("BEGIN EXCLUSIVE"),
                                 {}, &error))
            << error.toStdString();
        if (store() == Store::PostgreSQL) {
            ASSERT_TRUE(locker->exec(QStringLiteral("LOCK TABLE ProgStatus IN ACCESS EXCLUSIVE MODE"), {}, &error))
                << error.toStdString();
        }
        QThread::msleep(5000);
    }
    station.kill();
    if (locker)
        locker->exec(QStringLiteral("ROLLBACK"));
    const std::map<int, Row> atKill = look->rows();
    const QString firstLog = station.logText();

    // The next start of a station on the store (its units not started: nothing of its own
    // comes between).
    station.start(false);
    const int sweepsBefore = firstLog.count(QLatin1String("units of stopped runs"));
    EXPECT_TRUE(waitFor([&] { return station.logText().count(QLatin1String("units of stopped runs")) > sweepsBefore; },
                        60000))
        << "the station's start did not look for units of stopped runs";
    EXPECT_TRUE(station.terminate());

    // Which units had ended before the kill: their ends are in the station's log.
    const auto ended = [&](int id) {
        return firstLog.contains(QStringLiteral("unit ended PASS on record %1\n").arg(id))
               || firstLog.contains(QStringLiteral("unit ended FAIL on record %1\n").arg(id));
    };
    const std::map<int, Row> after = look->rows();
    int cut = 0, whole = 0;
    for (int c = 0; c < kChannels; ++c) {
        if (!*kShapes[c].take)
            continue;
        SCOPED_TRACE(kShapes[c].name);
        const int id = look->recordOf(QStringLiteral("Bay %1").arg(c + 1));
        ASSERT_GT(id, 0) << "no record of the channel";
        const Row &now = after.at(id);
        if (moment() == Moment::HandedBack || ended(id)) {
            ++whole;
            EXPECT_EQ(now, atKill.at(id)) << "the record of a unit that had ended was written again";
        } else {
            ++cut;
            EXPECT_EQ(now.status, QStringLiteral("ABORTED")) << "was " << atKill.at(id);
            EXPECT_TRUE(now.reason.contains(QLatin1String("station stopped before the unit ended"))) << now;
        }
    }
    if (moment() != Moment::HandedBack) {
        EXPECT_GT(cut, 0) << "no unit was cut short at this moment";
    }
    // Nothing is held by a unit that no longer runs.
    EXPECT_EQ(heldValues(), QStringList());
    EXPECT_EQ(look->scalar(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'WAITING'")), 0);
    EXPECT_EQ(cut + whole, withRecord);
    if (HasFailure())
        std::cerr << "The stations' log ends:\n" << station.logText().right(4000).toStdString() << std::endl;
}

// A unit script: its record taken by the line given, marked and parked for good after the lines
// given.
QByteArray parkedScript(const QString &take, const QString &then)
{
    return (QStringLiteral(";VSFHeader|Parked\n:start\nConnectionType None\nCanGoWaitDisconnect YES\n") + take
            + QLatin1Char('\n') + then + QStringLiteral("Delay 600000\nGoWaitDisconnect\nWait State=WAITDISCONNECTION\n"))
        .toLatin1();
}

class UnitsCutShortStations : public ::testing::TestWithParam<Engine>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        if (GetParam() == Engine::PostgreSQL && !dbtest::postgresAvailable())
            GTEST_SKIP() << "no PostgreSQL test server (CORVANE_TEST_PG)";
        database = std::make_unique<dbtest::ScratchDatabase>(GetParam());
        ASSERT_TRUE(database->ok()) << database->error().toStdString();
        look = std::make_unique<Look>(database->connectionString());
        QString error;
        ASSERT_TRUE(look->open(error)) << error.toStdString();
    }
    void seed(const QString &status, const QString &barcode, const QString &brix)
    {
        ASSERT_TRUE(look->exec(QStringLiteral("INSERT INTO ProgStatus (Status, Barcode1, Brix, Update_date) VALUES (?, ?, "
                                              "?, CURRENT_TIMESTAMP)"),
                               {status, barcode, brix}));
    }
    int marked(const QString &mark)
    {
        int n = 0;
        for (const auto &[id, row] : look->rows())
            n += row.barcode3 == mark;
        return n;
    }

    QTemporaryDir home;
    std::unique_ptr<dbtest::ScratchDatabase> database;
    std::unique_ptr<Look> look;
};

// Broadcast mode: channel 0 claims the MES row, the others get rows of their own; the kill
// cuts every channel's unit short, and each record is ended.
TEST_P(UnitsCutShortStations, EveryBroadcastChannelsRecordIsEndedAfterAKill)
{
    seed(QStringLiteral("NEW"), QStringLiteral("SN-B"), QString());
    Station station;
    QString error;
    ASSERT_TRUE(station.prepare(home.filePath(QStringLiteral("station")), database->connectionString(),
                                QStringLiteral("Bay "), 4,
                                [](int) {
                                    return parkedScript(QStringLiteral("Wait NewRecord @Barcode1=SN-B"),
                                                        QStringLiteral("SetDB @Status=PASS\nSetDB @Barcode3=PARKED\n"));
                                },
                                false, error, true))
        << error.toStdString();
    station.start();
    ASSERT_TRUE(waitFor([&] { return look->rowsOf(QStringLiteral("SN-B")).size() == 4 && marked(QStringLiteral("PARKED")) > 0; },
                        60000))
        << station.logText().right(3000).toStdString();
    QThread::msleep(1000);
    station.kill();
    const QString firstLog = station.logText();
    station.start(false);
    EXPECT_TRUE(waitFor(
        [&] {
            return station.logText().count(QLatin1String("units of stopped runs"))
                   > firstLog.count(QLatin1String("units of stopped runs"));
        },
        60000))
        << "the station's start did not look for units of stopped runs";
    EXPECT_TRUE(station.terminate());
    const std::map<int, Row> rows = look->rowsOf(QStringLiteral("SN-B"));
    ASSERT_EQ(rows.size(), 4u);
    for (const auto &[id, row] : rows) {
        EXPECT_EQ(row.status, QStringLiteral("ABORTED")) << "record " << id << ": " << row;
        EXPECT_TRUE(row.reason.contains(QLatin1String("station stopped before the unit ended"))) << row;
    }
}

// Two stations on one database: a retest station claims a serial whose record a unit of the
// other station holds. With no other row of the serial it waits, naming the holder, until that
// unit has ended; beside a row a first run closed, it takes that row.
TEST_P(UnitsCutShortStations, AClaimNeverTakesTheRecordOfAnotherStationsLiveUnit)
{
    for (const bool besideAClosedRow : {false, true}) {
        SCOPED_TRACE(besideAClosedRow ? "beside a closed row" : "alone");
        const QString serial = besideAClosedRow ? QStringLiteral("SN-Y") : QStringLiteral("SN-X");
        if (besideAClosedRow)
            seed(QStringLiteral("FAIL"), serial, QStringLiteral("first run"));
        const auto rowsNow = [&] { return look->rowsOf(serial); };
        Station a, b;
        QString error;
        const QString root = home.filePath(besideAClosedRow ? QStringLiteral("y") : QStringLiteral("x"));
        ASSERT_TRUE(a.prepare(root + QStringLiteral("/a"), database->connectionString(), QStringLiteral("A Bay "), 1,
                              [&](int) {
                                  return parkedScript(QStringLiteral("GetUniqueId"),
                                                      QStringLiteral("SetDB @Barcode1=%1\nSetDB @Status=PASS\nSetDB "
                                                                     "@Barcode3=PARKED\n")
                                                          .arg(serial));
                              },
                              false, error))
            << error.toStdString();
        ASSERT_TRUE(b.prepare(root + QStringLiteral("/b"), database->connectionString(), QStringLiteral("B Bay "), 1,
                              [&](int) {
                                  return parkedScript(QStringLiteral("Wait NewRecord @Barcode1=%1").arg(serial),
                                                      QStringLiteral("SetDB @Barcode3=CLAIMED\nSetDB @Status=FAIL\n"));
                              },
                              false, error))
            << error.toStdString();
        a.start();
        ASSERT_TRUE(waitFor([&] { return marked(QStringLiteral("PARKED")) == 1; }, 60000))
            << a.logText().right(3000).toStdString();
        const int live = look->recordOf(QStringLiteral("A Bay 1"));
        const Row held = look->rows().at(live);
        b.start();
        if (besideAClosedRow) {
            ASSERT_TRUE(waitFor([&] { return marked(QStringLiteral("CLAIMED")) == 1; }, 60000))
                << b.logText().right(3000).toStdString();
            EXPECT_EQ(look->rows().at(live), held) << "the live unit's record was claimed";
            EXPECT_EQ(look->recordOf(QStringLiteral("B Bay 1")), rowsNow().begin()->first)
                << "the claim did not take the closed row";
        } else {
            ASSERT_TRUE(waitFor([&] { return b.logText().contains(QLatin1String("held by the unit under way on A Bay 1 at another station")); },
                                60000))
                << b.logText().right(3000).toStdString();
            QThread::msleep(1500);
            EXPECT_EQ(look->rows().at(live), held) << "the live unit's record was claimed";
            EXPECT_EQ(marked(QStringLiteral("CLAIMED")), 0);
            // Once that unit has ended (its station closed), the retest takes the record.
            EXPECT_TRUE(a.terminate());
            EXPECT_TRUE(waitFor([&] { return marked(QStringLiteral("CLAIMED")) == 1; }, 60000))
                << b.logText().right(3000).toStdString();
            EXPECT_EQ(look->recordOf(QStringLiteral("B Bay 1")), live);
        }
        a.kill();
        b.kill();
        look->exec(QStringLiteral("UPDATE ProgStatus SET Barcode3 = 'DONE' WHERE Barcode3 IN ('PARKED', 'CLAIMED')"));
    }
}

INSTANTIATE_TEST_SUITE_P(Engines, UnitsCutShortStations, ::testing::Values(Engine::SQLite, Engine::PostgreSQL),
                         dbtest::EngineName());

INSTANTIATE_TEST_SUITE_P(
    Moments, UnitsCutShort,
    ::testing::Combine(::testing::Values(Store::SQLite, Store::PostgreSQL, Store::Registry),
                       ::testing::Values(Moment::Take, Moment::Programming, Moment::BeforeEnd, Moment::LockedAtEnd,
                                         Moment::HandedBack)),
    [](const ::testing::TestParamInfo<std::tuple<Store, Moment>> &info) {
        return std::string(storeName(std::get<0>(info.param))) + "_" + momentName(std::get<1>(info.param));
    });

} // namespace
