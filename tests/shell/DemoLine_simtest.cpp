// The demo station as a production line: the demo script, run by the engine's runners the
// way the main timer runs them, against simulated programmers in demo mode on four
// channels and a production database. Every unit gets its record; the units the demo
// line fails get FAIL with their error and diagnostics, and their channel goes on with
// the next unit.

#include "SimBus.h"
#include "SimDemo.h"
#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "common/SimBusPort.h"
#include "records/DModule.h"
#include "records/DbFixture.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ScriptFile.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"

#include <QFile>
#include <QFileInfo>
#include <QSqlError>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <array>
#include <atomic>

#include <gtest/gtest.h>

namespace {

// Runs the demo script for at least three units on each of four simulated programmers and checks
// the rows this leaves in an SQLite database. The fixture joins the simulated bus, the engine and
// the data module; tick() makes one pass of the engine and then moves simNow, the clock the
// simulator reads. SimDemo::outcome works out from the seed, channel and unit number whether a
// unit fails, so the rows can be judged after the run without watching it. The same test runs once
// with a script per channel and once in broadcast mode.
constexpr int Channels = 4;
constexpr int UnitsPerChannel = 3;
// A seed whose first units include failures on more than one channel (checked below).
constexpr std::uint32_t Seed = 7;
// Simulated milliseconds per tick. The simulator's delays are multiples of it: a unit goes in
// after 2 ticks, programs for 3 and is taken out after 2 more.
constexpr int TickMs = 100;

// Starts from the path of this source file as the compiler saw it, so the source tree must still
// be there when the test runs.
QString demoFile(const QString &name)
{
    return QFileInfo(QStringLiteral(__FILE__)).absolutePath() + QStringLiteral("/../../scripts/demo/") + name;
}

struct Record
{
    int id = 0;
    QString status, errorMessage;
    int systemError = 0;
};

class DemoLine : public ::testing::TestWithParam<bool>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        dm.SetConnectionString(scratch.connectionString());
        ASSERT_TRUE(dm.Open());
        ASSERT_TRUE(loadScript());

        SimDemo::Settings settings;
        settings.seed = Seed;
        settings.insertAfterMs = 2 * TickMs;
        settings.programMs = 3 * TickMs;
        settings.removeAfterMs = 2 * TickMs;
        // Simulated time stands still between ticks, however long the real work takes. The clock
        // is atomic, so it may be read on another thread than the one that ticks.
        demo = std::make_unique<SimDemo>(settings, [this] { return simNow.load(); });
        for (int i = 0; i < Channels; ++i)
            bus.addProgrammer(i);
        demo->attach(bus);
        ASSERT_TRUE(startBusFor(bus, engine, 80, 2));
        engine.AutoProgram = true;
        engine.DoBroadcastIfPossible = GetParam();
        engine.iNumBrix = Channels;
        for (int i = 0; i < Channels; ++i) {
            frames[i].SetAddressNode(i);
            frames[i].SetMachineName(QStringLiteral("Bay %1").arg(i + 1));
            frames[i].SetScriptName(QStringLiteral("demo.VSF"));
            // The engine gets the address of the array element, so the frames have to stay in
            // place while it runs.
            engine.ChannelFrames[i] = &frames[i];
        }
        engine.records().AttachDataModule(&dm);
        engine.OnScriptFail = [this](int ch) { ++failEvents[ch]; };
    }

    // Undoes SetUp in reverse: the bus stops first, and only then is the database closed.
    void TearDown() override
    {
        stopBusFor(bus, engine);
        dm.Close();
    }

    // Packs the plain script into a .VSF file and loads that back, so the run uses a script that
    // has been through the stored form. An unreadable file or an empty result gives false, which
    // ends SetUp.
    bool loadScript()
    {
        QFile plain(demoFile(QStringLiteral("demo.txt")));
        if (!plain.open(QIODevice::ReadOnly))
            return false;
        QByteArray stored;
        QString message;
        EXPECT_TRUE(ScriptFile::pack(plain.readAll(), stored, message)) << message.toStdString();
        const QString vsf = dir.filePath(QStringLiteral("demo.VSF"));
        QFile out(vsf);
        if (!out.open(QIODevice::WriteOnly))
            return false;
        out.write(stored);
        // Closing flushes the buffered bytes; the loader opens the file by name and could
        // otherwise find it incomplete.
        out.close();
        EXPECT_TRUE(ScriptFile::loadChannelScript(vsf, script, message)) << message.toStdString();
        return !script.isEmpty();
    }

    static bool ended(const TBrixScript &e, int channel)
    {
        return e.ScriptLines[channel].isEmpty() || e.CurrentLine[channel] >= e.ScriptLines[channel].size();
    }

    // One tick of the main timer: the per-channel branch polls each programmer, reloads an
    // ended script and runs it; the broadcast branch runs channel 0's script for all and
    // reloads it for all when it has ended.
    void tick()
    {
        // Here the script runs before the check for its end, so a reloaded script starts on the
        // next tick. Channel 0 alone decides when all channels start again.
        if (engine.DoBroadcastIfPossible) {
            engine.ProcessBroadcastScriptFile();
            if (ended(engine, 0)) {
                for (int ch = 0; ch < Channels; ++ch) {
                    engine.CurrentLine[ch] = 0;
                    // The frame outlives the unit, so the id and the override error of the last
                    // unit are cleared before the next one starts.
                    frames[ch].SetId(-1);
                    frames[ch].SetOverrideError(oeNone);
                    engine.ScriptLines[ch] = script;
                }
            }
        } else {
            for (int ch = 0; ch < Channels; ++ch) {
                // A channel whose poll fails sits out this tick with its script line unchanged;
                // the others go on, and the clock still moves.
                if (!engine.programmer().GetSystemStatus(ch, 1, false))
                    continue;
                if (ended(engine, ch)) {
                    engine.CurrentLine[ch] = 0;
                    frames[ch].SetId(-1);
                    engine.ScriptLines[ch] = script;
                    frames[ch].SetOverrideError(oeNone);
                }
                engine.ProcessScriptFile(ch);
            }
        }
        // Moved only after the whole pass, so all channels work at the same simulated time within
        // a tick.
        simNow += TickMs;
    }

    // Sorting by Id puts the rows in the order they were created, so the position in the list is
    // the unit number: rows.at(1) is the second unit of the channel.
    QList<Record> records(int channel)
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT Id, Status, System_Error, Error_Message FROM ProgStatus WHERE Brix = ? "
                                 "ORDER BY Id"));
        q.addBindValue(engine.records().GetSQLMachineName(channel));
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        QList<Record> rows;
        // Record holds the message before the error code while the query selects them the other
        // way round, hence column 3 before column 2.
        while (q.next())
            rows << Record{q.value(0).toInt(), q.value(1).toString(), q.value(3).toString(), q.value(2).toInt()};
        return rows;
    }

    // Units that have reached their end (passed or failed).
    int finishedUnits(int channel)
    {
        // Each comparison adds 0 or 1, and a row with another status does not count: PASS, FAIL
        // and one still under way give 2.
        int n = 0;
        for (const Record &r : records(channel))
            n += r.status == QLatin1String("PASS") || r.status == QLatin1String("FAIL");
        return n;
    }

    // Ticks until every channel has enough finished units, for at most 400 ticks, or 40 seconds of
    // simulated time. Running out of ticks records a failure but does not stop the caller, which
    // therefore checks the number of rows itself.
    void runUntilUnits(int units)
    {
        for (int t = 0; t < 400; ++t) {
            bool done = true;
            for (int ch = 0; ch < Channels && done; ++ch)
                done = finishedUnits(ch) >= units;
            if (done)
                return;
            tick();
        }
        // Gathers the script line, programmer state and rows of each channel, to show which one
        // got stuck and where.
        std::string seen;
        for (int ch = 0; ch < Channels; ++ch) {
            const SimProgrammer p = bus.programmer(ch);
            seen += "\nchannel " + std::to_string(ch) + " at " + engine.CurrentLineText[ch].toStdString()
                    + " (programmer state " + std::to_string(p.systemState) + ", error "
                    + std::to_string(p.systemError) + (p.targetConnected ? ", unit in" : ", no unit") + "):";
            for (const Record &r : records(ch))
                seen += " " + r.status.toStdString() + "(" + r.errorMessage.left(60).toStdString() + ")";
        }
        ADD_FAILURE() << "the line did not finish " << units << " units per channel" << seen;
    }

    // SQL cannot bind table or column names, so these are put into the text and must come from
    // literals in the tests; the id is bound. No row gives an invalid QVariant, while a row
    // holding NULL gives a valid one that is null.
    QVariant diagnosticsValue(const char *table, const char *column, int id)
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT %1 FROM %2 WHERE Id = ?").arg(QLatin1String(column), QLatin1String(table)));
        q.addBindValue(id);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString();
        return q.next() ? q.value(0) : QVariant();
    }

    QTemporaryDir dir;
    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    Tdm dm;
    QStringList script;
    // Declared before demo, whose clock callback reads it, so that it is destroyed after demo.
    std::atomic<std::int64_t> simNow{0};
    std::unique_ptr<SimDemo> demo;
    SimBus bus;
    TestEngine engine;
    std::array<PellState, Channels> frames;
    std::array<int, Channels> failEvents{};
};

} // namespace

TEST(DemoLineSeed, FailsAboutOneUnitInSixAndTheSameUnitsForTheSameSeed)
{
    int failed = 0;
    for (int unit = 0; unit < 600; ++unit) {
        // Spreads 600 numbers over 4 channels with 150 units each: 5 becomes channel 1, unit 1. A
        // null pointer means the unit passes.
        const SimDemo::Failure *f = SimDemo::outcome(Seed, unit % 4, unit / 4, 6);
        EXPECT_EQ(f, SimDemo::outcome(Seed, unit % 4, unit / 4, 6));
        failed += f != nullptr;
    }
    // One in six of 600 is 100, and the limits leave 40 on either side. The seed is fixed, so the
    // count does not vary between runs.
    EXPECT_GT(failed, 60);
    EXPECT_LT(failed, 140);
    EXPECT_EQ(SimDemo::outcome(Seed, 0, 0, 0), nullptr) << "no failures asked for";
    // Compares only pass against fail and stops at the first unit where the two seeds disagree.
    bool differs = false;
    for (int unit = 0; unit < 60 && !differs; ++unit)
        differs = (SimDemo::outcome(Seed, 0, unit, 6) == nullptr) != (SimDemo::outcome(Seed + 1, 0, unit, 6) == nullptr);
    EXPECT_TRUE(differs) << "another seed fails other units";
}

TEST_P(DemoLine, EveryUnitGetsItsRecordAndDiagnosticsAndFailedUnitsTheirError)
{
    // The 6 has to agree with the failure rate the simulator runs at, or the rows would be held
    // against the wrong outcomes.
    int expectedFailures = 0;
    for (int ch = 0; ch < Channels; ++ch)
        for (int unit = 0; unit < UnitsPerChannel; ++unit)
            expectedFailures += SimDemo::outcome(Seed, ch, unit, 6) != nullptr;
    ASSERT_GE(expectedFailures, 2) << "the seed must fail some of the first units";

    runUntilUnits(UnitsPerChannel);

    for (int ch = 0; ch < Channels; ++ch) {
        SCOPED_TRACE(ch);
        const QList<Record> rows = records(ch);
        // There may be more rows than units asked for, since a fast channel goes on to further
        // units while a slow one catches up. Only the first three are compared.
        ASSERT_GE(rows.size(), UnitsPerChannel);
        for (int unit = 0; unit < UnitsPerChannel; ++unit) {
            SCOPED_TRACE(unit);
            const Record &r = rows.at(unit);
            // Every unit, passed or failed, keeps the programmer's times with the date they
            // were logged: the analyser's "Update Date".
            EXPECT_TRUE(diagnosticsValue("ProgInfo", "Update_date", r.id).isValid()) << r.status.toStdString();
            EXPECT_FALSE(diagnosticsValue("ProgInfo", "Update_date", r.id).isNull()) << r.status.toStdString();
            const SimDemo::Failure *failure = SimDemo::outcome(Seed, ch, unit, 6);
            if (!failure) {
                EXPECT_EQ(r.status, QStringLiteral("PASS"));
                continue;
            }
            EXPECT_EQ(r.status, QStringLiteral("FAIL"));
            EXPECT_EQ(r.systemError, failure->systemError);
            // Two forms of the message are accepted: for a code of 12, "System Error 12" anywhere
            // in it or "Error 12 - " at its start.
            EXPECT_TRUE(r.errorMessage.contains(QStringLiteral("System Error %1").arg(failure->systemError))
                        || r.errorMessage.startsWith(QStringLiteral("Error %1 - ").arg(failure->systemError)))
                << r.errorMessage.toStdString();
            // The programmer's diagnostics, decoded and raw, stay with the unit.
            EXPECT_FALSE(diagnosticsValue("ProgInfo", "Diagnostic_Info", r.id).toString().isEmpty());
            EXPECT_FALSE(diagnosticsValue("ProgInfo", "Read_Diagnostics", r.id).toString().isEmpty());
        }
    }
    int failEventCount = 0;
    for (int n : failEvents)
        failEventCount += n;
    // Not an exact match, because units after the third may have failed as well before the run
    // stopped.
    EXPECT_GE(failEventCount, expectedFailures);
}

// The parameter becomes DoBroadcastIfPossible in SetUp; the names replace the plain 0 and 1 in the
// test output.
INSTANTIATE_TEST_SUITE_P(Modes, DemoLine, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &info) {
                             return info.param ? std::string("Broadcast") : std::string("PerChannel");
                         });
