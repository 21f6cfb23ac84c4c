// The incremental sources on the Repository table, the ProgRepository log and stations that
// share one table, on SQLite and PostgreSQL.

#include "common/LogCapture.h"
#include "common/ScriptedPrompts.h"
#include "engine/RecordRig.h"
#include "jobs/IncrementalCases.h"
#include "jobs/IncrementalSources.h"
#include "jobs/IncrementalStores.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"
#include "records/RecordStore.h"
#include "jobs/Jobs.h"
#include "common/TestEngine.h"
#include "engine/PellState.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QSet>
#include <QSqlQuery>
#include <QStandardPaths>
#include <QThread>

#include <array>
#include <optional>
#include <atomic>
#include <chrono>
#include <thread>
#include <tuple>

#include <csignal>

namespace {

using inctest::SourceSpec;
using inctest::Take;

class DatabaseSources : public recordtest::RecordRig
{
protected:
    void SetUp() override
    {
        RecordRig::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        engine.IncrementalFromRegistry = false;
        engine.OnIncRespUpdate = [this](int channel) { events.push_back(channel); };
    }

    IncrementalSources &sources() { return Jobs::of(engine).sources; }

    void insert(int number, const QVariant &description, const QVariant &current, const QVariant &increment,
                const QVariant &min, const QVariant &max, const QVariant &format, bool onSuccess = false)
    {
        sql(QStringLiteral("INSERT INTO Repository (IncNumber, Description, CurrentValue, Increment, Min, Max, Format, "
                           "IncrementOnSuccess) VALUES (?, ?, ?, ?, ?, ?, ?, ?)"),
            {number, description, current, increment, min, max, format, onSuccess});
    }
    void define(const SourceSpec &s)
    {
        insert(1, QStringLiteral("Serial"), QLatin1String(s.current), QLatin1String(s.increment), QLatin1String(s.min),
               QLatin1String(s.max), QLatin1String(s.format), s.onSuccess);
    }
    QString stored(int number = 1)
    {
        return sql(QStringLiteral("SELECT CurrentValue FROM Repository WHERE IncNumber = ?"), {number}).toString();
    }
    int logRows() { return sql(QStringLiteral("SELECT COUNT(*) FROM ProgRepository")).toInt(); }
    void setVersion(int version)
    {
        sql(QStringLiteral("DELETE FROM Version"));
        sql(QStringLiteral("INSERT INTO Version (VERSIONID, Update_date) VALUES (?, ?)"),
            {version, QDateTime::currentDateTime()});
        dm.ResetDatabaseVersion();
    }

    Take take(const QString &name = QStringLiteral("INC1"), bool update = true, bool atEnd = false, int channel = 0)
    {
        Take t;
        t.description = QStringLiteral("Serial number");
        t.ok = sources().GetIncrementalData(channel, update, atEnd, name, t.description, t.value, t.message);
        return t;
    }

    std::vector<int> events;
};

TEST_P(DatabaseSources, SequencesHandOutWithinTheLimits)
{
    for (const inctest::SequenceCase &c : inctest::sequences()) {
        SCOPED_TRACE(c.title);
        sql(QStringLiteral("DELETE FROM Repository"));
        frames[0].OnErrorNote.clear();
        inctest::runSequence(
            c, [this](const SourceSpec &s) { define(s); }, [this] { return take(); }, [this] { return stored(); },
            [this] { return frames[0].OnErrorNote; });
    }
}

TEST_P(DatabaseSources, RowsWithTheirOwnDefaults)
{
    // Empty format: decimal; no maximum; numbers trimmed first.
    insert(3, QStringLiteral("  Padded  "), QStringLiteral(" 0x64 "), QVariant(QMetaType::fromType<QString>()),
           QVariant(QMetaType::fromType<QString>()), QStringLiteral(" junk "), QVariant(QMetaType::fromType<QString>()));
    Take t = take(QStringLiteral("INC3"));
    ASSERT_TRUE(t.ok) << t.message.toStdString();
    EXPECT_EQ(t.value, QStringLiteral("100"));
    EXPECT_EQ(t.description, QStringLiteral("Padded"));
    EXPECT_EQ(stored(3), QStringLiteral("101"));
    EXPECT_EQ(events, std::vector<int>{0});

    // Names whose number is missing or not a number find no row.
    for (const char *name : {"INC", "INCX", "INC7"}) {
        t = take(QLatin1String(name));
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.message, QStringLiteral("Incremental Repository %1 not found in database for Serial number parameter.")
                                 .arg(QLatin1String(name)));
    }

    // A NULL current value is claimed like any other.
    insert(4, QStringLiteral("Fresh"), QVariant(QMetaType::fromType<QString>()), QStringLiteral("1"),
           QStringLiteral("0"), QStringLiteral("0"), QStringLiteral("%d"));
    t = take(QStringLiteral("INC4"));
    EXPECT_TRUE(t.ok) << t.message.toStdString();
    EXPECT_EQ(t.value, QStringLiteral("0"));
    EXPECT_EQ(stored(4), QStringLiteral("1"));
}

TEST_P(DatabaseSources, DateTimeSourcesStoreTheirText)
{
    insert(2, QStringLiteral("Date code"), QStringLiteral("x"), QStringLiteral("1"), QStringLiteral("0"),
           QStringLiteral("1"), QStringLiteral("FORMATDATETIME\"D\"yyyy"));
    const Take t = take(QStringLiteral("INC2"), false);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.value, QStringLiteral("D") + QString::number(QDate::currentDate().year()));
    EXPECT_EQ(stored(2), t.value);
    EXPECT_TRUE(events.empty());
}

TEST_P(DatabaseSources, ConsumedValuesAreLoggedForTheRecord)
{
    // The log keeps the low 32 bits as a signed integer: 2^32 + 2^31 + 5.
    insert(1, QStringLiteral("Serial"), QStringLiteral("6442450949"), QStringLiteral("1"), QStringLiteral("0"),
           QStringLiteral("0"), QStringLiteral("SN%Lu"));
    frames[0].SetId(42);
    ASSERT_TRUE(take().ok);
    ASSERT_EQ(logRows(), 1);
    QSqlQuery q(outside.Database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT ID, IncNumber, Description, CurrentValue, Format, GeneratedValue, "
                                      "Update_date FROM ProgRepository")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 42);
    EXPECT_EQ(q.value(1).toInt(), 1);
    EXPECT_EQ(q.value(2).toString(), QStringLiteral("Serial"));
    EXPECT_EQ(q.value(3).toLongLong(), -2147483643LL);
    EXPECT_EQ(q.value(4).toString(), QStringLiteral("SN%Lu"));
    EXPECT_EQ(q.value(5).toString(), QStringLiteral("SN6442450949"));
    EXPECT_FALSE(q.value(6).isNull());
    q.finish(); // SQLite writes on this connection only once no select is left open

    // Not logged: a read-only call, a channel without a record, a database before version 30.
    EXPECT_TRUE(take(QStringLiteral("INC1"), false).ok);
    frames[1].SetId(0);
    EXPECT_TRUE(take(QStringLiteral("INC1"), true, false, 1).ok);
    setVersion(29);
    EXPECT_TRUE(take().ok);
    EXPECT_EQ(logRows(), 1);
    EXPECT_EQ(stored(), QStringLiteral("6442450952"));

    // A registry source is logged into the same table.
    setVersion(30);
    Registry().DeleteKey(IncrementalRegistryKey);
    RegIniFile store(IncrementalRegistryKey);
    store.WriteString(QStringLiteral("INC6"), QStringLiteral("Current Value"), QStringLiteral("9"));
    engine.IncrementalFromRegistry = true;
    EXPECT_TRUE(take(QStringLiteral("INC6")).ok);
    EXPECT_EQ(sql(QStringLiteral("SELECT GeneratedValue FROM ProgRepository WHERE IncNumber = 6")).toString(),
              QStringLiteral("9"));
    Registry().DeleteKey(IncrementalRegistryKey);
}

// A source set back far below the values it gave (1200 passed units hold 5000 to 6199): a
// take passes over at most a thousand of them, keeps that progress and fails saying so; the
// next take goes on from there to the first value no record holds.
TEST_P(DatabaseSources, ASourceSetBackFarPassesOverUsedValuesAThousandAtATime)
{
    sql(QStringLiteral("WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < 1200) "
                       "INSERT INTO ProgStatus (Brix, Status, Barcode1) SELECT 'Before', 'PASS', "
                       "CAST(4999 + i AS VARCHAR(20)) FROM n"));
    sql(QStringLiteral("INSERT INTO ProgRepository (ID, IncNumber, CurrentValue, GeneratedValue) SELECT Id, 1, "
                       "CAST(Barcode1 AS INTEGER), Barcode1 FROM ProgStatus WHERE Brix = 'Before'"));
    define(SourceSpec{"5000", "1", "0", "0"});
    frames[0].SetId(900000);
    const Take first = take();
    EXPECT_FALSE(first.ok);
    EXPECT_EQ(first.message, QStringLiteral("No value was taken: the next 1000 values of INC1 are all on records already"));
    EXPECT_EQ(stored(), QStringLiteral("6000"));
    const Take second = take();
    EXPECT_TRUE(second.ok) << second.message.toStdString();
    EXPECT_EQ(second.value, QStringLiteral("6200"));
    EXPECT_EQ(stored(), QStringLiteral("6201"));
}

// Which logged value a take passes over: one whose row in the log has both the number and the
// text the take would hand out now (a text on no row is free whatever its number: a counter
// set back for a new week's code or a new prefix), or the text where the row keeps no number;
// where the text tells nothing (a format without the number) or the row has none (an earlier
// build's), the number decides. Record 70 passed with the row of the case; the source now
// stands at `current`, in week 51 of 2026.
TEST_P(DatabaseSources, ATakePassesOverAValueWhoseRowHasItsNumberAndItsText)
{
    struct Case
    {
        const char *title;
        const char *format;       // the source's format now
        const char *loggedFormat; // the row's
        const char *loggedText;   // nullptr: none
        std::optional<qint64> loggedNumber;
        std::uint64_t current;
        bool passedOver;
    };
    const std::uint64_t far = 5000 + (std::uint64_t(1) << 32); // the same low 32 bits as 5000
    const Case cases[] = {
        {"the same value", "%llu", "%llu", "5000", 5000, 5000, true},
        {"the next value, of a format that gives every value one text", "LOT-A", "LOT-A", "LOT-A", 5000, 5001, false},
        {"the same value of that format", "LOT-A", "LOT-A", "LOT-A", 5000, 5000, true},
        {"that format's text on a row without a number", "LOT-A", "LOT-A", "LOT-A", std::nullopt, 5000, false},
        {"the next value, of a week's lot code", "LOT-%YY%%WW%", "LOT-%YY%%WW%", "LOT-2651", 5000, 5001, false},
        {"the same value, in the same week", "SN%YY%%WW%-%05d", "SN%YY%%WW%-%05d", "SN2651-05000", 5000, 5000, true},
        {"the same value, last week", "SN%YY%%WW%-%05d", "SN%YY%%WW%-%05d", "SN2650-05000", 5000, 5000, false},
        {"the same value, under another prefix since", "SN-%llu", "%llu", "5000", 5000, 5000, false},
        {"the same text under another number", "%llu", "%llu", "5000", 4000, 5000, false},
        {"the same text, the row without a number", "%llu", "%llu", "5000", std::nullopt, 5000, true},
        {"the same number, the row without a text", "SN-%llu", "SN-%llu", nullptr, 5000, 5000, true},
        {"2^32 further on, of a format that shows it", "%012LX", "%012LX", "000000001388", 5000, far, false},
        {"2^32 further on, of a format that gives the same text", "%u", "%u", "5000", 5000, far, true},
    };
    sources().formats() = ValueFormats([] { return QDateTime(QDate(2026, 12, 17), QTime(10, 0)); }, [] { return 0; },
                                       DateTimeLocale::english());
    sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status) VALUES (70, 'Before', 'PASS')"));
    frames[0].SetId(900000);
    const QVariant noText(QMetaType::fromType<QString>());
    const QVariant noNumber(QMetaType::fromType<int>());
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        sql(QStringLiteral("DELETE FROM Repository"));
        sql(QStringLiteral("DELETE FROM ProgRepository"));
        sql(QStringLiteral("INSERT INTO ProgRepository (ID, IncNumber, CurrentValue, Format, GeneratedValue) "
                           "VALUES (70, 1, ?, ?, ?)"),
            {c.loggedNumber ? QVariant(*c.loggedNumber) : noNumber, QLatin1String(c.loggedFormat),
             c.loggedText ? QVariant(QLatin1String(c.loggedText)) : noText});
        const QByteArray current = QByteArray::number(quint64(c.current));
        define(SourceSpec{current.constData(), "1", "0", "0", c.format});
        const Take t = take();
        ASSERT_TRUE(t.ok) << t.message.toStdString();
        EXPECT_EQ(stored(), QString::number(quint64(c.current + (c.passedOver ? 2 : 1))));
    }
}

// A row without the text handed out (an earlier build's) decides by its number: the log says
// so once a run, naming the rule.
TEST_P(DatabaseSources, ARowWithoutItsTextIsNamedOnceARun)
{
    sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status) VALUES (70, 'Before', 'PASS'), "
                       "(71, 'Before', 'PASS')"));
    sql(QStringLiteral("INSERT INTO ProgRepository (ID, IncNumber, CurrentValue) VALUES (70, 1, 5000), (71, 1, 5002)"));
    define(SourceSpec{"5000", "1", "0", "0", "SN-%llu"});
    frames[0].SetId(900000);
    LogCapture log("corvane.identity", QtWarningMsg);
    const Take first = take();
    frames[0].SetId(900001);
    const Take second = take();
    EXPECT_EQ(first.value, QStringLiteral("SN-5001"));
    EXPECT_EQ(second.value, QStringLiteral("SN-5003"));
    EXPECT_EQ(log.text().count(QStringLiteral("keeps no text")), 1) << log.text().toStdString();
    EXPECT_TRUE(log.text().contains(QStringLiteral("value SN-5000 (5000) of INC1 is on record 70 by its number")))
        << log.text().toStdString();
}

TEST_P(DatabaseSources, AnUnwrittenLogFailsTheCallAfterTheAdvance)
{
    define(SourceSpec{"5", "1", "0", "0"});
    frames[0].SetId(7);
    sql(QStringLiteral("DROP TABLE ProgRepository"));
    const Take t = take();
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.message, QStringLiteral("Error opening Repository Database."));
    EXPECT_EQ(stored(), QStringLiteral("6"));
}

TEST_P(DatabaseSources, ListReaderInNumberOrder)
{
    insert(2, QStringLiteral(" MAC "), QStringLiteral("0xFF"), QStringLiteral("1"), QStringLiteral("0"),
           QStringLiteral("255"), QStringLiteral("%02X"), true);
    insert(1, QStringLiteral("Serial"), QStringLiteral("1"), QVariant(QMetaType::fromType<QString>()),
           QStringLiteral("0"), QVariant(QMetaType::fromType<QString>()), QVariant(QMetaType::fromType<QString>()));
    // An advance rewrites a row; the list keeps the sources' order all the same.
    ASSERT_TRUE(take(QStringLiteral("INC1")).ok);

    RepositoryList list;
    ScriptedPrompts prompts;
    ASSERT_TRUE(ReadFromDatabase(dm, list, false, true, prompts));
    ASSERT_EQ(list.size(), 2);
    EXPECT_EQ(list[0].Caption, QStringLiteral("INC1"));
    EXPECT_EQ(list[0].Texts, (QStringList{"Serial", "2", "2", "1", "0", "0", "", "NO", "NO"}));
    EXPECT_EQ(list[1].Caption, QStringLiteral("INC2"));
    EXPECT_EQ(list[1].Texts, (QStringList{"MAC", "255", "FF", "1", "0", "255", "%02X", "YES", "NO"}));

    ASSERT_TRUE(ReadFromDatabase(dm, list, true, false, prompts));
    EXPECT_EQ(list[1].Texts, (QStringList{"MAC", "0x00FF", "FF", "NO"}));

    sql(QStringLiteral("DROP TABLE Repository"));
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Error connecting to the new Repository database"));
    EXPECT_FALSE(ReadFromDatabase(dm, list, false, true, prompts));
    EXPECT_TRUE(list.isEmpty());
    const Take t = take();
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.message, QStringLiteral("Error opening Repository Database."));
}

TEST_P(DatabaseSources, SaveReplacesTheRowsInOneUnit)
{
    insert(1, QStringLiteral("Old"), QStringLiteral("1"), QStringLiteral("1"), QStringLiteral("0"),
           QStringLiteral("0"), QStringLiteral("%d"));
    RepositoryList list = {
        {QStringLiteral("INC3"), {"Serial", "0x0010", "16", "1", "0", "100000", "%u", "NO", "NO"}},
        {QStringLiteral("INC9"), {"MAC", "18446744073709551615", "x", "18446744073709551615", "5", "0", "%08X", "YES",
                                  "NO"}},
    };
    ASSERT_TRUE(SaveToDatabase(dm, list));
    EXPECT_EQ(list[0].Caption, QStringLiteral("INC1"));
    EXPECT_EQ(list[1].Caption, QStringLiteral("INC2"));
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM Repository")).toInt(), 2);
    EXPECT_EQ(stored(1), QStringLiteral("0x0010"));
    EXPECT_TRUE(sql(QStringLiteral("SELECT IncrementOnSuccess FROM Repository WHERE IncNumber = 2")).toBool());

    RepositoryList back;
    ScriptedPrompts prompts;
    ASSERT_TRUE(ReadFromDatabase(dm, back, false, true, prompts));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].Texts, (QStringList{"Serial", "16", "16", "1", "0", "100000", "%u", "NO", "NO"}));
    EXPECT_EQ(back[1].Texts, (QStringList{"MAC", "18446744073709551615", "FFFFFFFF", "18446744073709551615", "5",
                                          "0", "%08X", "YES", "NO"}));

    // A save that fails on its second row keeps the rows that were there.
    if (GetParam() == dbtest::Engine::SQLite) {
        for (const char *what : {"INSERT", "UPDATE"})
            sql(QStringLiteral("CREATE TRIGGER refuse_boom_%1 BEFORE %1 ON Repository WHEN NEW.Description = 'BOOM' "
                               "BEGIN SELECT RAISE(ABORT, 'refused'); END")
                    .arg(QLatin1String(what)));
    } else {
        sql(QStringLiteral("CREATE FUNCTION refuse_boom() RETURNS trigger AS $$ BEGIN IF NEW.description = 'BOOM' "
                           "THEN RAISE EXCEPTION 'refused'; END IF; RETURN NEW; END $$ LANGUAGE plpgsql"));
        sql(QStringLiteral("CREATE TRIGGER refuse_boom BEFORE INSERT OR UPDATE ON repository FOR EACH ROW EXECUTE FUNCTION "
                           "refuse_boom()"));
    }
    RepositoryList failing = {
        {QStringLiteral("INC1"), {"Fine", "1", "1", "1", "0", "0", "%d", "NO", "NO"}},
        {QStringLiteral("INC2"), {"BOOM", "1", "1", "1", "0", "0", "%d", "NO", "NO"}},
    };
    EXPECT_FALSE(SaveToDatabase(dm, failing));
    ASSERT_TRUE(ReadFromDatabase(dm, back, false, false, prompts));
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].Texts.first(), QStringLiteral("Serial"));
    EXPECT_EQ(back[1].Texts.first(), QStringLiteral("MAC"));
    // The connection is usable afterwards.
    EXPECT_TRUE(take().ok);
}

TEST_P(DatabaseSources, OverlappingUnitsHoldValuesOfTheirOwn)
{
    // Another station on the same database: its record ids are this database's too, but a
    // unit of it is known by its station as well.
    TestEngine otherEngine;
    PellState otherFrame;
    otherEngine.ChannelFrames[0] = &otherFrame;
    otherEngine.IncrementalFromRegistry = false;
    otherEngine.records().AttachDataModule(&dm);
    Jobs::of(otherEngine).sources.setStation(QStringLiteral("other station"));
    inctest::runOverlappingUnits(
        {[this](const SourceSpec &spec) { define(spec); }, [this](int ch, int id) { frames[size_t(ch)].SetId(id); },
         [this](int ch, bool atEnd) { return take(QStringLiteral("INC1"), true, atEnd, ch); },
         [this](int ch) { engine.services().releaseReservations(ch); }, [this] { return stored(); },
         [this] { return sql(QStringLiteral("SELECT COUNT(*) FROM RepositoryReservation")).toInt(); },
         [&](int id, bool atEnd) {
             otherFrame.SetId(id);
             Take t;
             t.ok = Jobs::of(otherEngine).sources.GetIncrementalData(0, true, atEnd, QStringLiteral("INC1"),
                                                                     t.description, t.value, t.message);
             return t;
         },
         [&](int id) {
             otherFrame.SetId(id);
             otherEngine.services().releaseReservations(0);
         }});
    otherEngine.records().AttachDataModule(nullptr);
}

// Two stations draw from one shared source at the same time, each on its own connection:
// no value may reach two units.
TEST_P(DatabaseSources, StationsSharingASourceNeverGetTheSameValue)
{
    // Each station runs units one after the other. On a source that advances on success a
    // unit takes its value and then passes (INCREMENTREPOSITORY), or, every fifth unit,
    // fails and gives it back; the values of passed units must all differ and leave no gap.
    constexpr int Draws = 200;
    for (const bool onSuccess : {false, true}) {
        SCOPED_TRACE(onSuccess ? "advance on success" : "advance on take");
        sql(QStringLiteral("DELETE FROM Repository"));
        insert(1, QStringLiteral("Serial"), QStringLiteral("1000"), QStringLiteral("1"), QStringLiteral("0"),
               QStringLiteral("0"), QStringLiteral("%d"), onSuccess);
        const QString connection = scratch->connectionString();
        std::array<QStringList, 2> values;
        std::array<QStringList, 2> failures;
        auto station = [&](int s) {
            Tdm stationDm;
            stationDm.SetConnectionString(connection);
            if (!stationDm.Open()) {
                failures[size_t(s)] << QStringLiteral("no connection");
                return;
            }
            TestEngine stationEngine;
            PellState frame;
            stationEngine.ChannelFrames[0] = &frame;
            stationEngine.IncrementalFromRegistry = false;
            stationEngine.records().AttachDataModule(&stationDm);
            IncrementalSources &sources = Jobs::of(stationEngine).sources;
            for (int i = 0; i < Draws; ++i) {
                frame.SetId(1 + s * Draws + i);
                QString description, value, message, end;
                // A take that meets the other station's take waits for the channel's next tick.
                const auto takeAgain = [&](bool atEnd, QString &got) {
                    bool ok = false;
                    for (int tick = 0; tick < 1000; ++tick) {
                        ok = sources.GetIncrementalData(0, true, atEnd, QStringLiteral("INC1"), description, got, message);
                        if (ok || !sources.waitingForStore(0))
                            break;
                        std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    }
                    return ok;
                };
                if (!takeAgain(false, value)) {
                    failures[size_t(s)] << message;
                    continue;
                }
                if (onSuccess && i % 5 == 4) {
                    sources.releaseReservations(0);
                    continue;
                }
                if (onSuccess && !takeAgain(true, end))
                    failures[size_t(s)] << message;
                values[size_t(s)] << value;
            }
            stationDm.Close();
        };
        std::thread first(station, 0);
        std::thread second(station, 1);
        first.join();
        second.join();

        EXPECT_TRUE(failures[0].isEmpty()) << failures[0].join(QLatin1Char('|')).toStdString();
        EXPECT_TRUE(failures[1].isEmpty()) << failures[1].join(QLatin1Char('|')).toStdString();
        QSet<std::uint64_t> passed;
        for (const QStringList &station : values)
            for (const QString &v : station) {
                EXPECT_FALSE(passed.contains(v.toULongLong())) << v.toStdString() << " passed twice";
                passed.insert(v.toULongLong());
            }
        EXPECT_EQ(passed.size(), onSuccess ? 2 * Draws * 4 / 5 : 2 * Draws);
        // Values given back after the last draw wait for the next units.
        const std::uint64_t next = inctest::fillGaps(passed, 1000, [&](int i) {
            frames[0].SetId(100000 + i);
            Take t = take();
            if (onSuccess) {
                const Take end = take(QStringLiteral("INC1"), true, true);
                t.ok = t.ok && end.ok;
            }
            return t;
        });
        EXPECT_EQ(stored(), QString::number(next));
        EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM RepositoryReservation")).toInt(), 0);
    }
}

TEST_P(DatabaseSources, MarksFollowTheirSourceWhenTheDialogRemovesOne)
{
    inctest::runMarksFollowTheirSource(
        {[this](int number, const char *current) {
             insert(number, QStringLiteral("Serial"), QLatin1String(current), QStringLiteral("1"), QStringLiteral("0"),
                    QStringLiteral("0"), QStringLiteral("%llu"), true);
         },
         [this](int ch, int id) { frames[size_t(ch)].SetId(id); },
         [this](int ch, const QString &name, bool atEnd) { return take(name, true, atEnd, ch); },
         [this](int ch) { engine.services().releaseReservations(ch); },
         [this] {
             RepositoryList rows;
             return ChangeDatabase(dm, false, inctest::removeInc1, rows) == ChangeResult::Saved;
         },
         [this](int number) { return stored(number); },
         [this](int number) {
             return sql(QStringLiteral("SELECT COUNT(*) FROM RepositoryReservation WHERE IncNumber = ?"), {number})
                 .toInt();
         }});
}

// A take that waits for its source's row while the repository dialog saves (the save holds
// the rows from its read to its end; the take waits at its line) gets the row as the save left it: the save updates the
// row it changed, where deleting and inserting it left the take without a row.
TEST_P(DatabaseSources, ATakeWaitingOnADialogSaveGetsTheSavedRow)
{
    if (GetParam() != dbtest::Engine::PostgreSQL)
        GTEST_SKIP() << "SQLite lets the take in only after the save: it reads the saved row in any case";
    insert(1, QStringLiteral("Serial"), QStringLiteral("700"), QStringLiteral("1"), QStringLiteral("0"),
           QStringLiteral("0"), QStringLiteral("%llu"), true);
    const QString connection = scratch->connectionString();
    Take taken;
    std::atomic<bool> takeWaited{false};
    std::thread station;
    RepositoryList rows;
    const ChangeResult saved = ChangeDatabase(
        dm, false,
        [&](RepositoryList &list) {
            station = std::thread([&] {
                Tdm stationDm;
                stationDm.SetConnectionString(connection);
                if (!stationDm.Open())
                    return;
                TestEngine stationEngine;
                PellState frame;
                frame.SetId(31);
                stationEngine.ChannelFrames[0] = &frame;
                stationEngine.IncrementalFromRegistry = false;
                stationEngine.records().AttachDataModule(&stationDm);
                // The channel's step again at each tick while it waits for the row.
                IncrementalSources &sources = Jobs::of(stationEngine).sources;
                for (int tick = 0; tick < 2000; ++tick) {
                    taken.ok = sources.GetIncrementalData(0, true, false, QStringLiteral("INC1"), taken.description,
                                                          taken.value, taken.message);
                    if (taken.ok || !sources.waitingForStore(0))
                        break;
                    takeWaited = true;
                    std::this_thread::sleep_for(std::chrono::milliseconds(5));
                }
                stationDm.Close();
            });
            // Until the take has found the row held.
            for (int i = 0; i < 1000 && !takeWaited; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
            EXPECT_TRUE(takeWaited) << "the take never waited for the row";
            list[0].Texts[int(RepositoryText::Description)] = QStringLiteral("Serial number");
            return true;
        },
        rows);
    station.join();
    EXPECT_EQ(saved, ChangeResult::Saved);
    EXPECT_TRUE(taken.ok) << taken.message.toStdString();
    EXPECT_EQ(taken.value, QStringLiteral("700"));
    EXPECT_EQ(taken.description, QStringLiteral("Serial number"));
    EXPECT_EQ(stored(), QStringLiteral("701"));
}

// Another station stopped inside a take (a frozen process, a debugger) holds its source's
// row (PostgreSQL) or the database's write lock (SQLite): a take here tries it briefly, waits
// at its line and goes on once the lock is let go, also where the server ended the other
// station's session; the station's sessions bound their lock waits and idle transactions.
TEST_P(DatabaseSources, ATakeMeetingAStoppedStationsTakeWaitsAtItsLine)
{
    const bool postgres = GetParam() == dbtest::Engine::PostgreSQL;
    insert(1, QStringLiteral("Serial"), QStringLiteral("500"), QStringLiteral("1"), QStringLiteral("0"),
           QStringLiteral("0"), QStringLiteral("%llu"), true);
    frames[0].SetId(11);
    const QString connection = scratch->connectionString();
    // The other station, inside a take of INC1.
    struct Holder
    {
        Tdm dm;
        std::unique_ptr<RecordSql> sql;
        std::unique_ptr<DatabaseSourceStore> store;
        qint64 pid = 0;
    };
    const auto hold = [&](Holder &h) {
        h.dm.SetConnectionString(connection);
        ASSERT_TRUE(h.dm.Open());
        h.sql = std::make_unique<RecordSql>(h.dm);
        if (postgres) {
            QList<QSqlRecord> rows;
            QString error;
            ASSERT_TRUE(h.sql->select(QStringLiteral("SELECT pg_backend_pid()"), {}, rows, error));
            h.pid = rows.first().value(0).toLongLong();
        }
        h.store = std::make_unique<DatabaseSourceStore>(*h.sql);
        QString error;
        ASSERT_TRUE(h.store->begin(error)) << error.toStdString();
        IncrementalSource source;
        ASSERT_EQ(h.store->read(QStringLiteral("INC1"), source, error), SourceStore::Read::Found);
    };
    {
        Holder other;
        hold(other);
        ASSERT_FALSE(HasFatalFailure());
        for (int look = 0; look < 3; ++look) {
            SCOPED_TRACE(look);
            QElapsedTimer took;
            took.start();
            const Take waiting = take();
            EXPECT_LT(took.elapsed(), 2000) << "the take waited for the lock";
            EXPECT_FALSE(waiting.ok);
            EXPECT_TRUE(sources().waitingForStore(0));
            EXPECT_EQ(waiting.message, IncrementalSources::kStoreWaiting
                                           + QStringLiteral(": to take INC1; this unit holds no value yet"));
        }
        QString error;
        other.store->end(false, error);
    }
    Take taken = take();
    EXPECT_TRUE(taken.ok) << taken.message.toStdString();
    EXPECT_EQ(taken.value, QStringLiteral("500"));
    EXPECT_FALSE(sources().waitingForStore(0));

    if (!postgres)
        return;
    // The server ends the other station's session inside its take (a lost PC's session that
    // its idle limit ended, an administrator): the waiting unit goes on.
    frames[0].SetId(12);
    Holder lost;
    hold(lost);
    ASSERT_FALSE(HasFatalFailure());
    EXPECT_FALSE(take().ok);
    EXPECT_TRUE(sources().waitingForStore(0));
    EXPECT_TRUE(sql(QStringLiteral("SELECT pg_terminate_backend(%1)").arg(lost.pid)).toBool());
    for (int tick = 0; tick < 100 && !(taken = take()).ok; ++tick)
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_TRUE(taken.ok) << taken.message.toStdString();
    EXPECT_EQ(taken.value, QStringLiteral("501"));

    // The bounds the station's sessions carry, so that a station frozen or lost inside a
    // take lets go without anyone's help.
    QSqlQuery show(dm.Database());
    for (const auto &[setting, value] : {std::pair{"lock_timeout", "10s"},
                                        std::pair{"idle_in_transaction_session_timeout", "30s"}}) {
        ASSERT_TRUE(show.exec(QStringLiteral("SHOW %1").arg(QLatin1String(setting))) && show.next()) << setting;
        EXPECT_EQ(show.value(0).toString(), QLatin1String(value)) << setting;
    }
}

// A database made before holds named their station is brought to the present form by its
// upgrade script (stations stopped). A used value the current value has passed goes; one it
// has not passed stays marked and is passed over. The next station to start settles the
// holds by their records, which are this database's: a failed unit's value goes back, a
// passed unit's counts as used, a WAITING record's is left to the status sweep.
TEST_P(DatabaseSources, AnUpgradedDatabaseKeepsEveryValueThatWasOut)
{
    const bool sqlite = GetParam() == dbtest::Engine::SQLite;
    define(SourceSpec{"105", "1", "0", "0", "%llu", true});
    sql(QStringLiteral("DROP TABLE RepositoryReservation"));
    sql(sqlite ? QStringLiteral("CREATE TABLE RepositoryReservation (IncNumber INTEGER NOT NULL, Value VARCHAR(20) NOT "
                                "NULL, ID INTEGER NOT NULL, Used BOOLEAN NOT NULL DEFAULT 0, PRIMARY KEY (IncNumber, "
                                "Value))")
               : QStringLiteral("create table repositoryreservation (incnumber integer not null, value varchar(20) not "
                                "null, id integer not null, used boolean not null default false, primary key "
                                "(incnumber, value))"));
    sql(sqlite ? QStringLiteral("CREATE INDEX RepositoryReservation_Id ON RepositoryReservation (ID)")
               : QStringLiteral("create index repositoryreservation_id on repositoryreservation (id)"));
    // 100 was used and passed over; 106 was used while 103 and 104 were held; 102's record is
    // still open.
    for (const auto &[value, id, used] : std::vector<std::tuple<const char *, int, bool>>{
             {"100", 7, true}, {"106", 8, true}, {"103", 9, false}, {"104", 10, false}, {"102", 11, false}})
        sql(QStringLiteral("INSERT INTO RepositoryReservation (IncNumber, Value, ID, Used) VALUES (1, ?, ?, ?)"),
            {QLatin1String(value), id, used});
    for (const auto &[id, status] : std::vector<std::pair<int, const char *>>{{9, "FAIL"}, {10, "PASS"}, {11, "WAITING"}})
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status) VALUES (?, 'Brix1', ?)"),
            {id, QLatin1String(status)});

    const QString script = QFileInfo(dbtest::schemaFile(GetParam())).absolutePath()
                           + (sqlite ? QStringLiteral("/upgrade/reservation-owner-sqlite.sql")
                                     : QStringLiteral("/upgrade/reservation-owner-postgresql.sql"));
    const dbtest::ScriptRun run = dbtest::runScript(GetParam(), *scratch, script);
    ASSERT_EQ(run.exitCode, 0) << run.errors.toStdString();
    // All or nothing: on the database it brought up it changes nothing.
    const dbtest::ScriptRun again = dbtest::runScript(GetParam(), *scratch, script);
    EXPECT_NE(again.exitCode, 0);
    EXPECT_TRUE(again.errors.contains(QLatin1String("used"), Qt::CaseInsensitive)) << again.errors.toStdString();
    const auto marks = [this] {
        QStringList rows;
        QSqlQuery q(outside.Database());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT Value, Station, ID FROM RepositoryReservation ORDER BY Value")));
        while (q.next())
            rows << QStringLiteral("%1 '%2' %3").arg(q.value(0).toString(), q.value(1).toString(),
                                                    q.value(2).isNull() ? QStringLiteral("-") : q.value(2).toString());
        return rows;
    };
    EXPECT_EQ(marks(), (QStringList{"102 '' 11", "103 '' 9", "104 '' 10", "106 '(used)' 8"}));

    sources().releaseStationHolds();
    EXPECT_EQ(marks(), (QStringList{"102 '' 11", "103 '(given back)' -", "106 '(used)' 8"}));
    // The units after the upgrade: the value given back, then the current value, passing over
    // what was used.
    std::vector<std::string> got;
    for (int id : {20, 21, 22}) {
        frames[0].SetId(id);
        const Take t = take();
        EXPECT_TRUE(t.ok) << t.message.toStdString();
        got.push_back(t.value.toStdString());
        EXPECT_TRUE(take(QStringLiteral("INC1"), true, true).ok);
    }
    EXPECT_EQ(got, (std::vector<std::string>{"103", "105", "107"}));
    EXPECT_EQ(marks(), QStringList{"102 '' 11"}); // 106 passed over: its mark goes
    // The open record's sweep gives its value back at its station's next start.
    sql(QStringLiteral("UPDATE ProgStatus SET Status = 'AUTO_ABORTED' WHERE Id = 11"));
    frames[0].SetId(-1);
    sources().releaseStationHolds();
    frames[0].SetId(23);
    EXPECT_EQ(take().value, QStringLiteral("102"));
}

INSTANTIATE_TEST_SUITE_P(Engines, DatabaseSources,
                         ::testing::Values(dbtest::Engine::SQLite, dbtest::Engine::PostgreSQL), dbtest::EngineName());

// Two station processes of one user share the registry store, each with its own SQLite
// database, whose record ids both start at 1: four channels each, one unit in six failing.
// A unit of one station and a unit of the other with the same record id hold values of
// their own, and a failing unit gives back only its own: no value is on two passed records,
// and none is skipped for good.
TEST(RegistryStoreOfTwoStations, UnitsWithTheSameRecordIdKeepTheirOwnValues)
{
    constexpr int Units = 150;
    Registry().DeleteKey(IncrementalRegistryKey);
    RegIniFile store(IncrementalRegistryKey);
    for (const auto &[name, value] : std::vector<std::pair<const char *, const char *>>{
             {"Description", "Serial"}, {"Current Value", "1000"}, {"Increment", "1"}, {"Max", "0"},
             {"Format", "%llu"}, {"Increment On Success", "1"}})
        store.WriteString(QStringLiteral("INC1"), QLatin1String(name), QLatin1String(value));

    std::array<std::unique_ptr<dbtest::ScratchDatabase>, 2> databases;
    std::array<QProcess, 2> stations;
    for (size_t s = 0; s < stations.size(); ++s) {
        databases[s] = std::make_unique<dbtest::ScratchDatabase>(dbtest::Engine::SQLite);
        ASSERT_TRUE(databases[s]->ok()) << databases[s]->error().toStdString();
        stations[s].start(QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-test-draw"),
                          {QStringLiteral("INC1"), QString::number(Units), QStringLiteral("--database"),
                           databases[s]->connectionString(), QStringLiteral("--channels"), QStringLiteral("4"),
                           QStringLiteral("--fail-every"), QStringLiteral("6"), QStringLiteral("--work"),
                           QStringLiteral("2")});
    }
    QSet<std::uint64_t> passed;
    for (size_t s = 0; s < stations.size(); ++s) {
        QProcess &p = stations[s];
        ASSERT_TRUE(p.waitForFinished(300000));
        const QString out = QString::fromLatin1(p.readAllStandardOutput());
        EXPECT_EQ(p.exitCode(), 0) << out.right(500).toStdString();
        // The values on the station's passed records.
        Tdm dm;
        dm.SetConnectionString(databases[s]->connectionString());
        ASSERT_TRUE(dm.Open());
        QSqlQuery q(dm.Database());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT Barcode1 FROM ProgStatus WHERE Status = 'PASS'")));
        int records = 0;
        while (q.next()) {
            ++records;
            const std::uint64_t v = q.value(0).toULongLong();
            EXPECT_FALSE(passed.contains(v)) << v << " is on two passed records";
            passed.insert(v);
        }
        EXPECT_EQ(records, Units - Units / 6);
    }
    // The test's own units fill what no unit passed with, then take the next value.
    TestEngine engine;
    PellState frame;
    engine.ChannelFrames[0] = &frame;
    engine.IncrementalFromRegistry = true;
    IncrementalSources &sources = Jobs::of(engine).sources;
    inctest::fillGaps(passed, 1000, [&](int i) {
        frame.SetId(100000 + i);
        Take t;
        QString end;
        t.ok = sources.GetIncrementalData(0, true, false, QStringLiteral("INC1"), t.description, t.value, t.message)
               && sources.GetIncrementalData(0, true, true, QStringLiteral("INC1"), t.description, end, t.message);
        return t;
    });
    store.refresh();
    EXPECT_TRUE(store.ReadSection(QStringLiteral("INC1\\Held")).isEmpty());
    EXPECT_TRUE(store.ReadSection(QStringLiteral("INC1\\Free")).isEmpty());
    Registry().DeleteKey(IncrementalRegistryKey);
}

} // namespace

namespace {

struct RunSetting
{
    dbtest::Engine engine;
    bool registry; // the sources' store
};

std::string runSettingName(const ::testing::TestParamInfo<RunSetting> &info)
{
    return std::string(dbtest::engineName(info.param.engine)) + (info.param.registry ? "Registry" : "Database");
}

// Station processes of the same machine on one database (so of one station identity), whose
// channels have the same names: the values of a live station's units stay theirs, whatever
// the other's start-up or status sweep finds, and come back once that station is killed.
class StationRuns : public ::testing::TestWithParam<RunSetting>
{
protected:
    void SetUp() override
    {
        DBTEST_REQUIRE_ENGINE(GetParam().engine);
        scratch = std::make_unique<dbtest::ScratchDatabase>(GetParam().engine);
        ASSERT_TRUE(scratch->ok()) << scratch->error().toStdString();
        Registry().DeleteKey(IncrementalRegistryKey);
        QProcess define;
        define.start(program(), arguments({QStringLiteral("INC1"), QStringLiteral("0"), QStringLiteral("--define"),
                                           QStringLiteral("1")}));
        ASSERT_TRUE(define.waitForFinished(30000));
        ASSERT_EQ(define.exitCode(), 0) << define.readAll().toStdString();
    }
    void TearDown() override { Registry().DeleteKey(IncrementalRegistryKey); }

    static QString program() { return QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-test-draw"); }
    QStringList arguments(QStringList args) const
    {
        args << QStringLiteral("--database") << scratch->connectionString();
        if (!GetParam().registry)
            args << QStringLiteral("--database-store");
        return args;
    }
    // A station whose four units each take a value and then wait, killed later; its values.
    QStringList startHolding(QProcess &p, const QStringList &extra)
    {
        p.start(program(), arguments(QStringList{QStringLiteral("INC1"), QStringLiteral("4"), QStringLiteral("--channels"),
                                                 QStringLiteral("4"), QStringLiteral("--hold")}
                                     + extra));
        QString out;
        while (!out.contains(QLatin1Char('\n')) && p.waitForReadyRead(30000))
            out += QString::fromLatin1(p.readAllStandardOutput());
        EXPECT_TRUE(out.startsWith(QLatin1String("held "))) << out.toStdString()
                                                            << p.readAllStandardError().toStdString();
        return out.trimmed().mid(5).split(QLatin1Char(' '), Qt::SkipEmptyParts);
    }
    // A station that starts, sweeps before each unit and ends 8 units, all passing: the values
    // it passed, and what it logged.
    QStringList runPassing(QString *log = nullptr, int timeoutMs = 60000)
    {
        QProcess p;
        p.start(program(), arguments({QStringLiteral("INC1"), QStringLiteral("8"), QStringLiteral("--channels"),
                                      QStringLiteral("4"), QStringLiteral("--fail-every"), QStringLiteral("0"),
                                      QStringLiteral("--sweep")}));
        EXPECT_TRUE(p.waitForFinished(timeoutMs)) << "the station did not end within " << timeoutMs << " ms";
        const QString out = QString::fromLatin1(p.readAllStandardOutput());
        if (log)
            *log = QString::fromLocal8Bit(p.readAllStandardError());
        EXPECT_EQ(p.exitCode(), 0) << out.toStdString();
        QStringList values = out.split(QLatin1Char('\n'), Qt::SkipEmptyParts);
        values.sort();
        return values;
    }
    QStringList statuses(const QStringList &values)
    {
        Tdm dm;
        dm.SetConnectionString(scratch->connectionString());
        EXPECT_TRUE(dm.Open());
        QStringList out;
        QSqlQuery q(dm.Database());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT Barcode1, Status FROM ProgStatus ORDER BY Id")));
        while (q.next())
            if (values.contains(q.value(0).toString()))
                out << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString().trimmed();
        return out;
    }
    // The values on more than one passed record.
    QStringList passedTwice()
    {
        Tdm dm;
        dm.SetConnectionString(scratch->connectionString());
        EXPECT_TRUE(dm.Open());
        QStringList out;
        QSqlQuery q(dm.Database());
        EXPECT_TRUE(q.exec(QStringLiteral("SELECT Barcode1 FROM ProgStatus WHERE Status = 'PASS' GROUP BY Barcode1 "
                                          "HAVING COUNT(*) > 1")));
        while (q.next())
            out << q.value(0).toString();
        return out;
    }
    // The file beside the store where the build before this one kept the runs' marks: beside
    // a SQLite database, or beside the registry store's real file.
    QString marksFile() const
    {
        if (GetParam().registry)
            return AtomicFile::finalPath(Registry::fileName(Registry::Hive::CurrentUser)) + QStringLiteral(".runs");
        return GetParam().engine == dbtest::Engine::SQLite ? scratch->sqliteFile() + QStringLiteral("-runs")
                                                           : QString();
    }
    static QStringList common(const QStringList &a, const QStringList &b)
    {
        QStringList both;
        for (const QString &v : a)
            if (b.contains(v))
                both << v;
        return both;
    }

    std::unique_ptr<dbtest::ScratchDatabase> scratch;
};

TEST_P(StationRuns, ALiveStationsValuesAndRecordsStayItsOwn)
{
    struct Case
    {
        const char *title;
        QStringList holderOptions;
        const char *heldStatus; // what the live station's records read while its units run
    };
    const Case cases[] = {
        {"records waiting, found by the status sweep", {}, "WAITING"},
        {"status written during the unit, found by the start-up settling", {"--status", "READ"}, "READ"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        QProcess holder;
        const QStringList held = startHolding(holder, c.holderOptions);
        ASSERT_EQ(held.size(), 4);

        QString log;
        const QStringList passed = runPassing(&log);
        EXPECT_EQ(common(passed, held), QStringList()) << "values of the live station's units handed out again";
        QStringList expected;
        for (const QString &v : held)
            expected << v + QLatin1Char('=') + QLatin1String(c.heldStatus);
        EXPECT_EQ(statuses(held), expected) << "the live station's records were closed";
        EXPECT_TRUE(log.contains(QStringLiteral("also used by another station running on this database")))
            << log.toStdString();

        // Killed: its units can no longer end, and their values come back in the next run.
        holder.kill();
        holder.waitForFinished(10000);
        const QStringList after = runPassing();
        QStringList back = common(after, held);
        back.sort();
        QStringList sortedHeld = held;
        sortedHeld.sort();
        EXPECT_EQ(back, sortedHeld) << after.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(common(after, passed), QStringList()) << "a value on two passed records";
    }
}

// A station's unit holds a value while the station's connection to the database is opened
// anew (a wait for a new record does so at every look), or lost and then opened anew; a
// station that shares its channel names sweeps and passes units meanwhile. Over a new
// connection the unit keeps its value and its record. Once the server dropped the run's
// session, the other station takes the run for gone and its unit may get the value: this unit
// then ends without it.
TEST_P(StationRuns, AUnitOverANewConnectionKeepsItsValueOrEndsWithoutIt)
{
    struct Case
    {
        const char *title;
        bool sessionLost;
    };
    for (const Case &c : {Case{"connection opened anew", false}, Case{"session lost, connection opened anew", true}}) {
        // Kernel locks go only with their process.
        if (c.sessionLost && (GetParam().engine != dbtest::Engine::PostgreSQL || GetParam().registry))
            continue;
        SCOPED_TRACE(c.title);
        TestEngine engine;
        PellState frame;
        Tdm dm;
        dm.SetConnectionString(scratch->connectionString());
        ASSERT_TRUE(dm.Open());
        engine.NoDialogs = true;
        engine.iNumBrix = 1;
        frame.SetMachineName(QStringLiteral("Bay 1"));
        engine.ChannelFrames[0] = &frame;
        engine.IncrementalFromRegistry = GetParam().registry;
        engine.records().AttachDataModule(&dm);
        QString message;
        const auto run = [&](const char *line) {
            bool wait = false;
            message.clear();
            return engine.ProcessLine(0, QLatin1String(line), message, wait);
        };
        ASSERT_TRUE(run("GETUNIQUEID")) << message.toStdString();
        ASSERT_TRUE(run("GETSERIALNUMBER INC1 @ProgStatus.Barcode1")) << message.toStdString();
        QSqlQuery q(dm.Database());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT Barcode1 FROM ProgStatus WHERE Id = %1").arg(frame.GetId())) && q.next());
        const QString value = q.value(0).toString();
        q.finish();

        if (c.sessionLost) {
            Tdm server;
            server.SetConnectionString(scratch->connectionString());
            ASSERT_TRUE(server.Open());
            QSqlQuery drop(server.Database());
            const QString others = QStringLiteral(
                "FROM pg_stat_activity WHERE datname = current_database() AND pid <> pg_backend_pid()");
            ASSERT_TRUE(drop.exec(QStringLiteral("SELECT pg_terminate_backend(pid) ") + others));
            for (int i = 0; i < 100; ++i) {
                ASSERT_TRUE(drop.exec(QStringLiteral("SELECT COUNT(*) ") + others) && drop.next());
                if (drop.value(0).toInt() == 0)
                    break;
                QThread::msleep(50);
            }
        }
        ASSERT_TRUE(dm.Open());
        const QStringList passed = runPassing();
        const bool ended = run("INCREMENTREPOSITORY #INC1");
        if (c.sessionLost) {
            ASSERT_TRUE(passed.contains(value)) << "the other station did not take the value back";
            EXPECT_FALSE(ended) << value.toStdString() << " ended with a unit of each station";
            EXPECT_EQ(message, QStringLiteral("The value of INC1 that this unit held was given back by another "
                                              "station that took this station for stopped"));
        } else {
            EXPECT_FALSE(passed.contains(value)) << value.toStdString() << " handed out again";
            EXPECT_TRUE(ended) << message.toStdString();
            EXPECT_EQ(statuses({value}), QStringList{value + QStringLiteral("=WAITING")});
        }
    }
}

// The marks file beside the store removed or replaced while a station's units hold values
// (a clean-up of an empty file, a restore of the folder), the units writing their status:
// the next station that starts hands none of those values out, and the live station's units
// end as they would have. No value is on two passed records.
TEST_P(StationRuns, AMarksFileRemovedOrReplacedLeavesALiveStationsValuesItsOwn)
{
    if (marksFile().isEmpty())
        GTEST_SKIP() << "the runs' marks of this store lie in no file";
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        QProcess holder;
        const QStringList held =
            startHolding(holder, {QStringLiteral("--status"), QStringLiteral("READ"), QStringLiteral("--fail-every"),
                                  QStringLiteral("0")});
        ASSERT_EQ(held.size(), 4);
        QFile::remove(marksFile());
        if (replaced) {
            QFile file(marksFile());
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }

        const QStringList passed = runPassing();
        EXPECT_EQ(common(passed, held), QStringList()) << "values of the live station's units handed out again";
        holder.write("\n");
        holder.closeWriteChannel();
        ASSERT_TRUE(holder.waitForFinished(60000));
        EXPECT_EQ(holder.exitCode(), 0) << holder.readAllStandardOutput().toStdString();
        EXPECT_EQ(passedTwice(), QStringList());
    }
}

// A station stopped inside a status sweep or a record's opening (SIGSTOP, a paused machine)
// holds that guard until it goes on: another station's units open their records and sweep
// past it, waiting one bound at most.
TEST_P(StationRuns, AStationStoppedInASweepOrAnOpeningHoldsNoOtherStationUp)
{
    for (const char *where : {"sweep", "opening"}) {
        SCOPED_TRACE(where);
        QProcess frozen;
        frozen.start(program(), arguments({QStringLiteral("INC1"), QStringLiteral("0"), QStringLiteral("--freeze"),
                                           QLatin1String(where)}));
        QString out;
        while (!out.contains(QLatin1Char('\n')) && frozen.waitForReadyRead(30000))
            out += QString::fromLatin1(frozen.readAllStandardOutput());
        ASSERT_EQ(out, QStringLiteral("frozen\n")) << frozen.readAllStandardError().toStdString();

        EXPECT_EQ(runPassing(nullptr, 30000).size(), 8);
        ::kill(pid_t(frozen.processId()), SIGCONT);
        EXPECT_TRUE(frozen.waitForFinished(10000));
    }
}

INSTANTIATE_TEST_SUITE_P(Stores, StationRuns,
                         ::testing::Values(RunSetting{dbtest::Engine::SQLite, false},
                                           RunSetting{dbtest::Engine::SQLite, true},
                                           RunSetting{dbtest::Engine::PostgreSQL, false}),
                         runSettingName);


// A station killed at each of its registry writes in turn (strace stops it at its n-th file
// replacement) while its units take values and fail or pass, then started again: no value is
// lost (each one below the current value passed, is held or is free) and none passes twice.
// A value given back must move the current value before its hold goes.
TEST(RegistryStoreKilledAtEachWrite, LosesNoValueAndHandsNoneOutTwice)
{
    const QString strace = QStandardPaths::findExecutable(QStringLiteral("strace"));
    if (strace.isEmpty())
        GTEST_SKIP() << "strace is not installed";
    const QString draw = QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-test-draw");
    const QString inject = QStringLiteral("rename,renameat,renameat2");
    bool finished = false;
    for (int n = 1; !finished; ++n) {
        ASSERT_LT(n, 200) << "the station never ran to its end";
        SCOPED_TRACE(n);
        dbtest::ScratchDatabase database(dbtest::Engine::SQLite);
        ASSERT_TRUE(database.ok()) << database.error().toStdString();
        Registry().DeleteKey(IncrementalRegistryKey);
        const QStringList store{QStringLiteral("--database"), database.connectionString()};
        QProcess p;
        p.start(draw, QStringList{QStringLiteral("INC1"), QStringLiteral("0"), QStringLiteral("--define"),
                                  QStringLiteral("1")});
        ASSERT_TRUE(p.waitForFinished(30000) && p.exitCode() == 0);

        p.start(strace, QStringList{QStringLiteral("-f"), QStringLiteral("-qq"), QStringLiteral("-o"),
                                    QStringLiteral("/dev/null"), QStringLiteral("-e"), QStringLiteral("trace=") + inject,
                                    QStringLiteral("-e"),
                                    QStringLiteral("inject=%1:error=EIO:signal=SIGKILL:when=%2").arg(inject).arg(n), draw,
                                    QStringLiteral("INC1"), QStringLiteral("4"), QStringLiteral("--fail-every"),
                                    QStringLiteral("2")}
                            + store);
        ASSERT_TRUE(p.waitForFinished(30000));
        // strace ends as its station ended: killed, or at its end when n is past its last write.
        finished = p.exitStatus() == QProcess::NormalExit;
        if (n == 1 && finished && p.exitCode() != 0)
            GTEST_SKIP() << "strace cannot trace here: " << p.readAllStandardError().toStdString();
        ASSERT_TRUE(!finished || p.exitCode() == 0) << p.readAllStandardOutput().toStdString();

        p.start(draw, QStringList{QStringLiteral("INC1"), QStringLiteral("2"), QStringLiteral("--fail-every"),
                                  QStringLiteral("0")}
                          + store);
        ASSERT_TRUE(p.waitForFinished(30000) && p.exitCode() == 0) << p.readAllStandardOutput().toStdString();

        Tdm dm;
        dm.SetConnectionString(database.connectionString());
        ASSERT_TRUE(dm.Open());
        QSqlQuery q(dm.Database());
        ASSERT_TRUE(q.exec(QStringLiteral("SELECT Barcode1 FROM ProgStatus WHERE Status = 'PASS'")));
        QStringList passed;
        while (q.next())
            passed << q.value(0).toString();
        RegIniFile registry(IncrementalRegistryKey);
        registry.refresh();
        QStringList accounted = passed + registry.ReadSection(QStringLiteral("INC1\\Held"))
                                + registry.ReadSection(QStringLiteral("INC1\\Free"));
        const int current = registry.ReadString(QStringLiteral("INC1"), SourceKeys::CurrentValue, QString()).toInt();
        QStringList lost;
        for (int v = 1000; v < current; ++v)
            if (!accounted.contains(QString::number(v)))
                lost << QString::number(v);
        EXPECT_EQ(lost, QStringList());
        EXPECT_EQ(passed.size(), QSet<QString>(passed.cbegin(), passed.cend()).size()) << passed.join(' ').toStdString();
    }
    Registry().DeleteKey(IncrementalRegistryKey);
}

} // namespace
