// Serial numbers from the incremental sources, uniqueness checks and barcodes: the commands
// over the registry store, scripted operator answers and a record double.

#include "RegistrySources.h"

#include "common/ScopedConfigHome.h"
#include "common/ScriptedPrompts.h"
#include "common/TestEngine.h"
#include "engine/PellState.h"
#include "engine/PromptMemory.h"
#include "engine/RecordOps.h"
#include "jobs/IncrementalSources.h"
#include "jobs/Jobs.h"
#include "platform/Clock.h"

#include <QMap>
#include <QScopeGuard>

#include <array>

#include <gtest/gtest.h>

namespace {

// The second of the two frames, so a command that wrongly worked on channel 0 would show up. It
// must stay below the size of frames.
constexpr int Ch = 1;

// The record operations, kept in a map instead of a database; "Table.Field" values that
// another record holds make CheckIsUnique fail.
struct MapRecords : RecordOps
{
    using RecordOps::RecordOps;
    // Keys are case-sensitive and kept as the command spells them: GETSERIALNUMBER and
    // CHECKSERIALNUMBER use upper case ("PROGSTATUS.SERIALNUMBER"), PROMPTBARCODE uses
    // "ProgStatus.barcode". Expectations have to use the same spelling.
    QMap<QString, QString> fields;
    QMap<QString, QString> heldElsewhere;
    QStringList writes; // in order
    QString refusedField;

    // The attempt is logged before the refusal is decided, so writes also lists refused fields,
    // while fields holds accepted values only.
    bool DBData(bool, int, QString table, QString field, const QString &value, bool &, QString &message) override
    {
        writes << field;
        if (field == refusedField) {
            message = QStringLiteral("write refused");
            return false;
        }
        fields[table + QLatin1Char('.') + field] = value;
        return true;
    }
    bool CheckIsUnique(int, QString value, const QString &reference, QString &message) override
    {
        // An empty value stands for the one the record already has under this reference. With
        // "0011" in fields and in heldElsewhere the check fails; with "0011" in fields alone it
        // passes.
        if (value.isEmpty())
            value = fields.value(reference);
        if (heldElsewhere.value(reference) != value)
            return true;
        message = QStringLiteral("Value ") + value + QStringLiteral(" is not unique");
        return false;
    }
};

// Joins a real engine to a registry store in a temporary configuration home, the map of records
// and the scripted prompts. Tests define sources, queue operator answers and run lines, then look
// at the store, the record map and the channel's frame.
class SerialNumberCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        for (size_t i = 0; i < frames.size(); ++i)
            engine.ChannelFrames[i] = &frames[i];
        // The engine is given addresses of fixture members, so these have to stay in place for as
        // long as lines run.
        engine.services().records = &records;
        engine.services().prompts = &prompts;
        engine.IncrementalFromRegistry = true;
    }

    void defineSource(const QString &section, const char *current, bool onSuccess, const char *max = "0")
    {
        cmdtest::defineRegistrySource(section, current, onSuccess, max);
    }
    // This is the value the next take would get, not the last one given: after a take of 41 from a
    // source that advances at every take it reads 42.
    QString stored(const QString &section = QStringLiteral("INC1")) { return cmdtest::registrySourceValue(section); }

    // The wait flag is dropped, and a waiting line also returns true. Tests that care about
    // waiting call ProcessLine themselves.
    bool run(const QString &line, int channel = Ch)
    {
        bool wait = false;
        return engine.ProcessLine(channel, line, message, wait);
    }

    // The frame's parameter rows as "caption=value", joined by "|".
    QString shown(int channel = Ch) const
    {
        QStringList rows;
        const PellState &f = frames[size_t(channel)];
        // Rows 0 to 8 are left out; the parameters that commands add start at row 9.
        for (int r = 9; r < f.lvInfo.count(); ++r)
            rows << f.lvInfo.rows[r].caption + QLatin1Char('=') + f.lvInfo.rows[r].value(0);
        return rows.join(QLatin1Char('|'));
    }

    // Declaration order matters: home comes before the engine so that it is set up first and
    // removed last, and records needs the engine already constructed.
    ScopedConfigHome home;
    TestEngine engine;
    std::array<PellState, 2> frames;
    MapRecords records{engine};
    ScriptedPrompts prompts;
    // Starts with a known text, so a command that leaves the message alone can be told from one
    // that clears it.
    QString message = QStringLiteral("unchanged");
};

TEST_F(SerialNumberCommands, GetSerialNumberShowsTheValueAndWritesTheReference)
{
    // The source advances at every take: the first line gets 41 and leaves 42, the second gets 42
    // and leaves 43, whether or not a reference is given.
    defineSource(QStringLiteral("INC1"), "41", false);
    ASSERT_TRUE(run(QStringLiteral("GETSERIALNUMBER INC1 @ProgStatus.SerialNumber")));
    EXPECT_EQ(records.fields.value(QStringLiteral("PROGSTATUS.SERIALNUMBER")), QStringLiteral("41"));
    EXPECT_TRUE(shown(Ch).contains(QStringLiteral("Serial=41"))) << shown(Ch).toStdString();
    EXPECT_EQ(stored(), QStringLiteral("42"));

    // Without a reference nothing is written; the value is still taken.
    records.writes.clear();
    ASSERT_TRUE(run(QStringLiteral("GETSERIALNUMBER INC1")));
    EXPECT_TRUE(records.writes.isEmpty());
    EXPECT_EQ(stored(), QStringLiteral("43"));

    // A record that refuses the value fails the line with its text.
    records.refusedField = QStringLiteral("SERIALNUMBER");
    EXPECT_FALSE(run(QStringLiteral("GETSERIALNUMBER INC1 @ProgStatus.SerialNumber")));
    EXPECT_EQ(message, QStringLiteral("write refused"));
}

TEST_F(SerialNumberCommands, SourceThatAdvancesOnSuccessMovesOnlyAtIncrementRepository)
{
    defineSource(QStringLiteral("INC1"), "7", true);
    defineSource(QStringLiteral("INC2"), "100", true);
    // Two takes with no increment between them both give 7, because the channel is handed the
    // value it already holds.
    for (int unit = 0; unit < 2; ++unit) {
        ASSERT_TRUE(run(QStringLiteral("GETSERIALNUMBER INC1 @ProgStatus.SerialNumber")));
        EXPECT_EQ(records.fields.value(QStringLiteral("PROGSTATUS.SERIALNUMBER")), QStringLiteral("7"));
    }
    // INC2 was never taken here, yet naming it moves it from 100 to 101. The space after the comma
    // does not become part of the source's name.
    ASSERT_TRUE(run(QStringLiteral("INCREMENTREPOSITORY #INC1, INC2")));
    EXPECT_EQ(message, QStringLiteral("Successfully Updated Repository"));
    EXPECT_EQ(stored(), QStringLiteral("8"));
    EXPECT_EQ(stored(QStringLiteral("INC2")), QStringLiteral("101"));
    ASSERT_TRUE(run(QStringLiteral("GETSERIALNUMBER INC1 @ProgStatus.SerialNumber")));
    EXPECT_EQ(records.fields.value(QStringLiteral("PROGSTATUS.SERIALNUMBER")), QStringLiteral("8"));
}

TEST_F(SerialNumberCommands, IncrementRepositoryPassesAtTheLimitAndFailsOnAMissingSource)
{
    // 101 is already past the maximum of 100. A take would fail there, but the increment passes,
    // so a unit that used the last number can still finish its script.
    defineSource(QStringLiteral("INC1"), "101", true, "100");
    EXPECT_TRUE(run(QStringLiteral("INCREMENTREPOSITORY #INC1")));
    EXPECT_EQ(message, QStringLiteral("Successfully Updated Repository"));

    // A source that cannot be read would leave the next unit the same value.
    EXPECT_FALSE(run(QStringLiteral("INCREMENTREPOSITORY #INC1,INC9")));
    EXPECT_TRUE(message.contains(QStringLiteral("INC9"))) << message.toStdString();
}

// A take that finds the registry store locked by another process keeps its line for the
// channel's next tick and shows why, with the waiting picture and the values the unit holds,
// a minute at most; then it fails saying so, in the words of its step. Once the lock is free
// the line takes its value.
TEST_F(SerialNumberCommands, ATakeThatFindsTheStoreLockedWaitsAtItsLine)
{
    FakeClock clock;
    engine.services().clock = &clock;
    // The clock is a local that dies before the engine does, so the engine's pointer to it has to
    // be reset on every way out, including a failed ASSERT. Being declared after the clock, the
    // guard runs before the clock is destroyed.
    const auto realClock = qScopeGuard([this] { engine.services().clock = nullptr; });
    defineSource(QStringLiteral("INC1"), "41", false);
    defineSource(QStringLiteral("INC2"), "7", true);
    frames[Ch].SetId(5);
    // The unit holds INC2's value before the store is locked.
    ASSERT_TRUE(run(QStringLiteral("GETSERIALNUMBER INC2"))) << message.toStdString();
    const QString waiting = QStringLiteral("waiting for the Incremental Repository, locked by another station");
    struct Case
    {
        const char *line;
        QString waitText, failText;
    };
    const Case cases[] = {
        {"GETSERIALNUMBER INC1 @ProgStatus.SerialNumber", waiting + QStringLiteral(": to take INC1; this unit holds INC2 = 7"),
         QStringLiteral("The Incremental Repository is locked by another station; no value was taken.")},
        {"INCREMENTREPOSITORY #INC2", waiting + QStringLiteral(": to keep INC2 = 7 as used"),
         QStringLiteral("The Incremental Repository stayed locked by another station; INC2 = 7, which this unit holds, "
                        "could not be kept as used.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // This second lock object plays the other station. It blocks takes and increments but not
        // reads: stored() is called below while it is held.
        RegistryStoreLock other;
        QString error;
        ASSERT_TRUE(other.lock(error)) << error.toStdString();
        // The first pass starts the wait at time 0 and the second tries again at StoreWaitMs - 1,
        // the last moment that still waits. The single millisecond added after the loop reaches
        // the limit, and the line fails. The second case gets a full wait of its own, so a failed
        // line does not leave its start time behind.
        for (const qint64 after : {qint64(0), IncrementalSources::StoreWaitMs - 1}) {
            clock.advance(after);
            // Waiting is reported as true together with the wait flag; only both together tell it
            // from a line that has finished.
            bool wait = false;
            EXPECT_TRUE(engine.ProcessLine(Ch, QLatin1String(c.line), message, wait));
            EXPECT_TRUE(wait);
            EXPECT_EQ(message, c.waitText);
            EXPECT_EQ(frames[Ch].GetCurrentStatusCaption(), c.waitText);
            EXPECT_EQ(frames[Ch].GetOverrideError(), oeDBWait);
            EXPECT_EQ(frames[Ch].GetProgramState(), psDBWait) << "not the waiting picture";
        }
        clock.advance(1);
        EXPECT_FALSE(run(QLatin1String(c.line)));
        EXPECT_EQ(message, c.failText);
        EXPECT_EQ(frames[Ch].GetOverrideError(), oeNone);
        // INC2's 7 stays the unit's: the store's next value is 8.
        EXPECT_EQ(stored(), QStringLiteral("41"));
        EXPECT_EQ(stored(QStringLiteral("INC2")), QStringLiteral("8"));
        other.unlock();
    }
    // Locks the store once more so that the waiting picture is really up before the lock goes;
    // otherwise the later check for oeNone would prove nothing. The clock does not move here, so
    // the wait cannot run out.
    bool wait = false;
    {
        RegistryStoreLock other;
        QString error;
        ASSERT_TRUE(other.lock(error)) << error.toStdString();
        EXPECT_TRUE(engine.ProcessLine(Ch, QStringLiteral("GETSERIALNUMBER INC1 @ProgStatus.SerialNumber"), message, wait));
        EXPECT_EQ(frames[Ch].GetOverrideError(), oeDBWait);
    }
    // The lock let go, the same line takes its value and the picture goes.
    wait = false;
    EXPECT_TRUE(engine.ProcessLine(Ch, QStringLiteral("GETSERIALNUMBER INC1 @ProgStatus.SerialNumber"), message, wait));
    EXPECT_FALSE(wait);
    EXPECT_EQ(frames[Ch].GetOverrideError(), oeNone);
    EXPECT_EQ(stored(), QStringLiteral("42"));
    // The failed increment did not cost the unit its 7. Keeping it as used now leaves the store at
    // 8, where the take had put it, and does not move it on to 9.
    EXPECT_TRUE(run(QStringLiteral("INCREMENTREPOSITORY #INC2")));
    EXPECT_EQ(stored(QStringLiteral("INC2")), QStringLiteral("8"));
}

TEST_F(SerialNumberCommands, GetSerialNumberAtTheLimitFailsWithTheBatchText)
{
    // 101 lies above the maximum of 100, so no value is handed out and the record is not touched,
    // although the line names a reference.
    defineSource(QStringLiteral("INC1"), "101", false, "100");
    EXPECT_FALSE(run(QStringLiteral("GETSERIALNUMBER INC1 @ProgStatus.SerialNumber")));
    EXPECT_TRUE(message.endsWith(QStringLiteral(". This batch is now complete!"))) << message.toStdString();
    EXPECT_TRUE(records.writes.isEmpty());
}

TEST_F(SerialNumberCommands, CheckSerialNumberReadsTheChannelsOwnValue)
{
    // The line carries no value, only a reference, so the record's own "0011" is what gets
    // compared. It passes while no other record holds it and fails once one does. Without a
    // reference there is nothing to compare, and the line passes even though the duplicate is
    // still there.
    records.fields[QStringLiteral("PROGSTATUS.MAC")] = QStringLiteral("0011");
    EXPECT_TRUE(run(QStringLiteral("CHECKSERIALNUMBER @ProgStatus.MAC")));
    records.heldElsewhere[QStringLiteral("PROGSTATUS.MAC")] = QStringLiteral("0011");
    EXPECT_FALSE(run(QStringLiteral("CHECKSERIALNUMBER @ProgStatus.MAC")));
    EXPECT_EQ(message, QStringLiteral("Value 0011 is not unique"));
    EXPECT_TRUE(run(QStringLiteral("CHECKSERIALNUMBER")));
}

TEST_F(SerialNumberCommands, DuplicateProgrammerSerialAsksOnlyWithPrompt)
{
    // The number comes from the frame rather than from a record field, and is compared as text
    // under "ProgInfo.Serial".
    frames[Ch].SerialNo = 1234;
    records.heldElsewhere[QStringLiteral("ProgInfo.Serial")] = QStringLiteral("1234");
    const QString question = QStringLiteral(
        "Warning - Value 1234 is not unique\n\nDo you want to ignore this duplicate and re-test this DUT?");
    struct Case
    {
        const char *line;
        int answer; // 0: not asked
        bool passes;
    };
    for (const Case &c : {Case{"CHECKSERIALNUMBERISUNIQUE", 0, false}, Case{"CHECKSERIALNUMBERISUNIQUE prompt", OperatorPrompts::ResultYes, true},
                          Case{"CHECKSERIALNUMBERISUNIQUE PROMPT", OperatorPrompts::ResultNo, false}}) {
        SCOPED_TRACE(c.line);
        // An answer is queued only where the question is expected. That none is left over
        // afterwards shows that the question was asked, with exactly this text.
        if (c.answer)
            prompts.answerMessage(c.answer, question);
        EXPECT_EQ(run(QLatin1String(c.line)), c.passes);
        if (!c.passes) {
            EXPECT_EQ(message, QStringLiteral("Value 1234 is not unique"));
        }
        EXPECT_EQ(prompts.unanswered(), 0);
    }
    // With the duplicate gone, PROMPT has nothing to ask about, so no answer is queued for this
    // run.
    records.heldElsewhere.clear();
    EXPECT_TRUE(run(QStringLiteral("CHECKSERIALNUMBERISUNIQUE PROMPT")));
}

TEST_F(SerialNumberCommands, PromptForRepositoryAsksOnceForAllChannels)
{
    defineSource(QStringLiteral("INC3"), "500", false);
    // Has to be set before the first line runs, since the number of channels decides whether the
    // row shows a value.
    engine.iNumBrix = 2;
    prompts.answerRepository(QStringLiteral("INC3"), QStringLiteral("Board"));
    ASSERT_TRUE(run(QStringLiteral("PROMPTFORREPOSITORY #Board"), 0)) << message.toStdString();
    // The choice is kept twice: in the engine's list, under the prompt's own name, for the other
    // channels, and in PromptMemory as the source last chosen for "Board".
    EXPECT_TRUE(engine.GlobalProjectsList.contains(QStringLiteral("PROMPT_FOR_REPOSITORY_Board=INC3")));
    // With two channels the row names the source's description and shows no value.
    EXPECT_TRUE(shown(0).startsWith(QStringLiteral("Serial=|"))) << shown(0).toStdString();
    EXPECT_EQ(PromptMemory().incSource(QStringLiteral("Board")), QStringLiteral("INC3"));

    // The second channel takes the choice without a prompt and shows the value.
    ASSERT_TRUE(run(QStringLiteral("PROMPTFORREPOSITORY #Board"), 1));
    EXPECT_TRUE(shown(1).contains(QStringLiteral("Serial=500"))) << shown(1).toStdString();
    EXPECT_EQ(prompts.asked().size(), 1);
    // Choosing and showing a source takes nothing from it: the value is still 500, although this
    // source advances at every take.
    EXPECT_EQ(stored(QStringLiteral("INC3")), QStringLiteral("500"));
}

TEST_F(SerialNumberCommands, PromptForRepositoryCancelled)
{
    defineSource(QStringLiteral("INC3"), "500", false);
    // No source in the answer means the operator cancelled. The line fails, and no choice is left
    // in the list for another channel to pick up.
    prompts.answerRepository(std::nullopt);
    EXPECT_FALSE(run(QStringLiteral("PROMPTFORREPOSITORY #Board")));
    EXPECT_EQ(message, QStringLiteral("ERROR - No Incremental Repository Chosen"));
    EXPECT_TRUE(engine.GlobalProjectsList.isEmpty());
}

TEST_F(SerialNumberCommands, PromptBarcodeStoresTheEntryAndTheFormattedBarcode)
{
    // A quote in the entry is data: it reaches the record as typed.
    prompts.answerBarcode({QStringLiteral("x' OR '1'='1")});
    // Without format or part arguments the entry is stored unchanged in both fields, orig_barcode
    // first.
    ASSERT_TRUE(run(QStringLiteral("PROMPTBARCODE #Board#Scan the board")));
    EXPECT_EQ(records.writes, (QStringList{QStringLiteral("orig_barcode"), QStringLiteral("barcode")}));
    EXPECT_EQ(records.fields.value(QStringLiteral("ProgStatus.barcode")), QStringLiteral("x' OR '1'='1"));
    EXPECT_NE(frames[Ch].GetOverrideError(), oeBarcode);
}

TEST_F(SerialNumberCommands, PromptBarcodeKeepsAPartAndChecksIt)
{
    // Characters 3 to 6 are kept, formatted, and must not be held by another record.
    records.heldElsewhere[QStringLiteral("ProgStatus.Barcode")] = QStringLiteral("SN-1234");
    prompts.answerBarcode({QStringLiteral("AB1234ZZ")});
    // From "AB1234ZZ" the arguments 3 and 4 keep four characters starting at the third, counted
    // from 1: "1234". The format SN-%s makes it "SN-1234", and CHECK looks for that text, not for
    // the raw entry. The check comes before the writes, so a duplicate leaves the record as it
    // was.
    EXPECT_FALSE(run(QStringLiteral("PROMPTBARCODE #Board#Scan#INTEGER#8#3#4#-1#-1#SN-%s#CHECK")));
    EXPECT_EQ(message, QStringLiteral("Value SN-1234 is not unique"));
    EXPECT_TRUE(records.writes.isEmpty());
    EXPECT_EQ(frames[Ch].GetOverrideError(), oeBarcode);

    records.heldElsewhere.clear();
    prompts.answerBarcode({QStringLiteral("AB5678ZZ")});
    // "AB5678ZZ" becomes "SN-5678" in barcode, while orig_barcode keeps the full entry. With
    // DISPLAY_SCANNED the row also shows the entry as scanned, not the formatted text.
    ASSERT_TRUE(run(QStringLiteral("PROMPTBARCODE #Board#Scan#INTEGER#8#3#4#-1#-1#SN-%s#CHECK#-1#DISPLAY_SCANNED")));
    EXPECT_EQ(records.fields.value(QStringLiteral("ProgStatus.orig_barcode")), QStringLiteral("AB5678ZZ"));
    EXPECT_EQ(records.fields.value(QStringLiteral("ProgStatus.barcode")), QStringLiteral("SN-5678"));
    EXPECT_TRUE(shown(Ch).contains(QStringLiteral("Board=AB5678ZZ"))) << shown(Ch).toStdString();
}

TEST_F(SerialNumberCommands, PromptBarcodeCancelledOrAborted)
{
    // Cancel and abort both fail the line but report differently: a cancel sets an error text, an
    // abort leaves the message alone and calls OnScriptFail with the channel.
    prompts.answerBarcode({}, OperatorPrompts::ResultCancel);
    EXPECT_FALSE(run(QStringLiteral("PROMPTBARCODE #Board#Scan")));
    EXPECT_EQ(message, QStringLiteral("Error Barcode was entered"));

    QList<int> failed;
    // Installed after the cancel, so the list shows the abort's call alone.
    engine.OnScriptFail = [&failed](int channel) { failed << channel; };
    message = QStringLiteral("unchanged");
    prompts.answerBarcode({}, OperatorPrompts::ResultAbort);
    EXPECT_FALSE(run(QStringLiteral("PROMPTBARCODE #Board#Scan")));
    EXPECT_EQ(message, QStringLiteral("unchanged"));
    EXPECT_EQ(failed, QList<int>{Ch});
    EXPECT_TRUE(records.writes.isEmpty());

    // A refused barcode write fails with the record's text.
    records.refusedField = QStringLiteral("barcode");
    prompts.answerBarcode({QStringLiteral("ABC")});
    EXPECT_FALSE(run(QStringLiteral("PROMPTBARCODE #Board#Scan")));
    EXPECT_EQ(message, QStringLiteral("write refused"));
}

TEST_F(SerialNumberCommands, ScanBarcodePassesWhetherOrNotOneWasRead)
{
    int reads = 0;
    for (bool read : {true, false}) {
        // The reader's result differs between the two passes but the line passes both times; the
        // counter shows that the reader was called each time rather than skipped.
        Jobs::of(engine).barcode.Read = [&reads, read](int channel) {
            EXPECT_EQ(channel, Ch);
            ++reads;
            return read;
        };
        EXPECT_TRUE(run(QStringLiteral("SCANBARCODE")));
    }
    EXPECT_EQ(reads, 2);
}

} // namespace
