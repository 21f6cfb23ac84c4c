#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
#include "engine/PellState.h"

#include "common/SimulatedBus.h"
#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "platform/Clock.h"
#include "engine/ScriptFile.h"

#include <QFile>
#include <memory>

#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Answers the engine's record queries from plain fields and counts the calls. With the defaults
// nothing is aborted and the summary is empty, so a failure keeps its own error text.
struct FakeRecords : RecordOps
{
    using RecordOps::RecordOps;
    bool abortedRecord = false;
    int abortQueries = 0;
    QString summary;
    int failedOrSkipped = 0;
    int errorUpdates = 0;

    bool Aborted(int) override
    {
        ++abortQueries;
        return abortedRecord;
    }
    QString GetTestResultsSummary(int, int &count) override
    {
        count = failedOrSkipped;
        return summary;
    }
    void UpdateErrorMessage(int) override { ++errorUpdates; }
};

// Two channels on one engine. Test commands: "Label <x>" passes and records <x>,
// "Delay <n>" keeps its line for n further ticks, "ShowMessage <text>" fails with <text>.
class Runner : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // A failure reads the programmer's status: simulated programmers answer it.
        programmers.programmer(0);
        programmers.programmer(3);
        // The engine talks to these programmers from here on; the two channels' nodes equal their
        // channel numbers, 0 and 3.
        programmers.attach(engine.Coms);
        for (int ch : {0, 3}) {
            frames[ch].SetAddressNode(ch);
            // Tests that start mid-cycle have no open section, as a cycle's start leaves it.
            frames[ch].StartTestSection = -1;
            engine.ChannelFrames[ch] = &frames[ch];
        }
        engine.iNumBrix = 4;
        engine.services().records = &records;
        // The word comes from the upper-cased working line, so "Label a" is recorded as "A".
        engine.Commands().setHandler(4005, [this](CommandContext &ctx) {
            ran[ctx.channel] << ctx.word(2);
            return true;
        });
        // A waiting line is handed to its handler again on each tick, so the count has to live
        // outside it. For "Delay 2" the count goes from -1 to 2; the first tick leaves 1 and
        // waits, the second leaves 0 and waits, the third passes and puts -1 back for the next
        // Delay.
        engine.Commands().setHandler(4000, [this](CommandContext &ctx) {
            int &left = waitsLeft[ctx.channel];
            if (left < 0)
                left = ctx.word(2).toInt();
            if (left-- > 0) {
                ctx.wait = true;
                ctx.message = QStringLiteral("Now Waiting!");
            } else {
                left = -1;
            }
            return true;
        });
        // The text is cut from the line as written, so it keeps its case, unlike the words Label
        // records. "ShowMessage " with nothing after the blank fails with an empty message.
        engine.Commands().setHandler(4004, [](CommandContext &ctx) {
            ctx.message = ctx.line.section(QLatin1Char(' '), 1);
            return false;
        });
        engine.OnScriptFail = [this](int ch) { fails << ch; };
        engine.OnScriptMessage = [this](int ch, const QString &m) { messages << QString::number(ch) + m; };
    }

    void load(int ch, const QStringList &lines)
    {
        engine.ScriptLines[ch] = lines;
        engine.CurrentLine[ch] = 0;
    }

    FakeClock clock;
    Clock::ScopedSource clockScope{&clock};
    SimulatedBus programmers;
    TestEngine engine;
    FakeRecords records{engine};
    PellState frames[4];
    QStringList ran[4];
    // -1 means that no Delay is under way on the channel; 0 is a Delay whose next tick passes.
    int waitsLeft[4] = {-1, -1, -1, -1};
    QList<int> fails;
    QStringList messages;
};

} // namespace

TEST_F(Runner, AutoProgramRunsWholeScriptInOneTickPerChannel)
{
    engine.AutoProgram = true;
    // The comment, the label, the three-character line and the CRC line pass without reaching a
    // handler, yet each moves the current line on: six lines, two of them recorded.
    load(0, {"; comment", ":label", "Label a", "Lbl", "CRC 1", "Label b"});
    load(3, {"Label x", "Label y"});
    engine.ProcessScriptFile(0);
    EXPECT_EQ(ran[0], (QStringList{"A", "B"}));
    EXPECT_EQ(engine.CurrentLine[0], 6);
    EXPECT_TRUE(ran[3].isEmpty()) << "channels are independent";
    engine.ProcessScriptFile(3);
    EXPECT_EQ(ran[3], (QStringList{"X", "Y"}));
    EXPECT_EQ(messages, (QStringList{"0Restart Script", "3Restart Script"}));

    // An ended script runs nothing further until it is reloaded.
    engine.ProcessScriptFile(0);
    EXPECT_EQ(ran[0].size(), 2);
}

TEST_F(Runner, AutoProgramOffStopsBeforeTheNextCommandLine)
{
    load(0, {"Label 1", "; comment", "Label 2", "Label 3"});
    engine.ProcessScriptFile(0);
    EXPECT_EQ(ran[0], (QStringList{"1"}));
    EXPECT_EQ(engine.CurrentLine[0], 2) << "the comment runs in the same call";
    engine.ProcessScriptFile(0);
    EXPECT_EQ(ran[0], (QStringList{"1", "2", "3"})) << "the last line runs with the one before it";
    EXPECT_EQ(engine.CurrentLine[0], 4);
}

// Both channels wait at once with different counts, so a wait state shared between them would
// show. Channel 3 passes its Delay on the second tick and channel 0 on the third, and the rest of
// each script runs in that same tick.
TEST_F(Runner, WaitingLineKeepsItsPlaceOverSeveralTicks)
{
    engine.AutoProgram = true;
    engine.LogDebug = false;
    load(0, {"Label start", "Delay 2", "Label end"});
    load(3, {"Delay 1", "Label other"});

    engine.ProcessScriptFile(0);
    engine.ProcessScriptFile(3);
    EXPECT_EQ(engine.CurrentLine[0], 1);
    EXPECT_EQ(engine.CurrentLine[3], 0);
    EXPECT_EQ(ran[0], (QStringList{"START"}));

    engine.ProcessScriptFile(0);
    engine.ProcessScriptFile(3);
    EXPECT_EQ(engine.CurrentLine[0], 1);
    EXPECT_EQ(ran[3], (QStringList{"OTHER"}));

    engine.ProcessScriptFile(0);
    EXPECT_EQ(ran[0], (QStringList{"START", "END"}));
    EXPECT_EQ(engine.CurrentLine[0], 3);
    EXPECT_EQ(messages.count(QStringLiteral("3Restart Script")), 2)
        << "a wait on line 0 starts a new cycle on every tick until it passes";
}

TEST_F(Runner, NewCycleResetsTheUnitsValues)
{
    PellState &f = frames[0];
    // Each value is set to something other than what the cycle start leaves, so that a reset left
    // out shows. ConnectionType and the override error are the ones that must come through
    // unchanged.
    f.RevertAddressNode = 7;
    f.StartRetrySection = 4;
    f.StartTestSection = 2;
    f.BaseProject = QStringLiteral("p");
    f.ProgRetry = 3;
    f.FailDisconnected = true;
    f.ConnectionType = 8;
    f.SetManualConnect(true);
    f.SetCurrentMUXChannel(2);
    f.SetOverrideError(oeScriptError);
    f.SetDefaultPrintOptions(QStringLiteral("Label printed"));
    f.BarcodeOK = true;
    engine.DefaultAutoMUX = false;
    load(0, {"Label a"});
    engine.ProcessScriptFile(0);

    // The address to revert to is used up by the reset: node 7 becomes the frame's address and
    // RevertAddressNode goes back to -1, so the next cycle does not apply it again.
    EXPECT_EQ(f.GetAddressNode(), 7);
    EXPECT_EQ(f.GetAddressChar(), QLatin1Char('7'));
    EXPECT_EQ(f.RevertAddressNode, -1);
    EXPECT_EQ(f.StartRetrySection, -1);
    EXPECT_EQ(f.StartTestSection, -1);
    EXPECT_TRUE(f.BaseProject.isEmpty());
    EXPECT_EQ(f.ProgRetry, -1);
    EXPECT_FALSE(f.FailDisconnected);
    EXPECT_FALSE(f.GetManualConnect());
    EXPECT_EQ(f.ConnectionType, 8);
    EXPECT_EQ(f.GetCurrentMUXChannel(), -1);
    EXPECT_FALSE(f.AutoMUX);
    EXPECT_EQ(f.GetScriptTimeLabel(), QStringLiteral("00:00"));
    EXPECT_EQ(f.GetConnectionState(), csConnect);
    EXPECT_EQ(f.GetOverrideError(), oeScriptError) << "the reset leaves the override alone";
    EXPECT_FALSE(f.BarcodeOK) << "the last unit's barcode must not end this unit's barcode wait";

    // The callback runs the default print line as a script command, so "Label printed" ends in the
    // Label handler and records its second word.
    ASSERT_TRUE(f.OnPrint);
    f.OnPrint(nullptr, 0, 5);
    EXPECT_EQ(ran[0], (QStringList{"A", "PRINTED"})) << "printing runs the frame's default print line";
}

TEST_F(Runner, FailureTextsAndEndOfCycle)
{
    struct Case {
        const char *name;
        int systemError;
        bool appendLine;
        QStringList script;
        QString expected;
    } cases[] = {
        {"command error", 0, false, {"Label a", "ShowMessage Boom"}, "Boom\nError executing Command 4004\n"},
        {"system error wins", 12, false, {"ShowMessage Boom"}, "Boom\nSystem Error 12"},
        {"line reference", 0, true, {"Label a", "Label b", "Label c", "ShowMessage Boom"},
         "Boom\nError executing Command 4004\n\nFailed at script line:4\nShowMessage Boom"},
        {"wait line shows the line before", 0, true, {"Label a", "ShowMessage Wait State=x"},
         "Wait State=x\nError executing Command 4004\n\nFailed at script line:2\nLabel a\nShowMessage Wait State=x"},
        {"fail text already in the message", 0, true, {"ShowMessage Error executing Command 4004\n"},
         "Error executing Command 4004\n"},
    };
    engine.AutoProgram = true;
    std::unique_ptr<PellState> fresh;
    for (const Case &c : cases) {
        fails.clear();
        // A new frame for each case, so no error text or override is left from the last one. The
        // old frame is destroyed here while the engine still points to it: run nothing on the
        // engine before the next line.
        fresh = std::make_unique<PellState>();
        engine.ChannelFrames[0] = fresh.get();
        PellState &frame0 = *fresh;
        frame0.SetAddressNode(0);
        frame0.SetSystemErrorStatus(c.systemError);
        // The failure reads the status from the programmer, so the simulated one has to report the
        // same error as the frame.
        programmers.programmer(0).systemError = std::uint8_t(c.systemError);
        engine.AppendScriptLineError = c.appendLine;
        load(0, c.script);
        engine.ProcessScriptFile(0);

        QString expected = c.expected;
        // The version number closes the line reference. It changes with the build, so it is added
        // here instead of in the table, and only where a reference is expected.
        if (c.appendLine && expected.contains(QStringLiteral("Failed at")))
            expected += engine.GetExeVersionNumber();
        EXPECT_EQ(frame0.GetCurrentErrorMessage(), expected) << c.name;
        EXPECT_EQ(frame0.GetOverrideError(), oeScriptError) << c.name;
        EXPECT_EQ(fails, QList<int>{0}) << c.name;
        EXPECT_TRUE(engine.ScriptLines[0].isEmpty()) << c.name << ": the cycle ends and the script is read again";
    }
}

TEST_F(Runner, TestSummaryReplacesTheFailText)
{
    // A summary that is not empty, with one test failed or skipped, pushes out both "Boom" and the
    // command error.
    records.summary = QStringLiteral("Test Summary:  Passed:1, Failed:1, Skipped:0\n");
    records.failedOrSkipped = 1;
    engine.AutoProgram = true;
    load(0, {"ShowMessage Boom"});
    engine.ProcessScriptFile(0);
    EXPECT_EQ(frames[0].GetCurrentErrorMessage(), QStringLiteral("Programming FAILED\n") + records.summary);
}

TEST_F(Runner, FailureInsideTheErrorHandlerStepsOver)
{
    engine.AutoProgram = true;
    PellState &f = frames[0];
    load(0, {"Label a", "ShowMessage Second", "ShowMessage ", "Label after"});
    engine.CurrentLine[0] = 1;
    f.FailDisconnected = true;
    f.SetCurrentErrorMessage(QStringLiteral("First\nError executing Command 4004\n"));
    // The note holds a backslash and an n as two characters; they become a real line break in the
    // message and in the frame's notes.
    f.OnErrorHandlerErrorNote = QStringLiteral("Handler\\nfailed");
    engine.ProcessScriptFile(0);

    EXPECT_EQ(ran[0], (QStringList{"AFTER"}));
    // The first failure puts the note before "Error executing" and adds a line break and "Second";
    // the second has no text and adds just its line break. Both lines are stepped over, so "Label
    // after" still runs.
    EXPECT_EQ(f.GetCurrentErrorMessage(),
              QStringLiteral("First\nHandler\nfailedError executing Command 4004\n\nSecond\n"))
        << "the note goes in front of the error text; an empty message still adds a line break";
    EXPECT_TRUE(f.GetDisplayNotes().startsWith(QStringLiteral("Handler")) && f.GetDisplayNotes().endsWith(QStringLiteral("failed")))
        << "the frame shows the handler note";
    EXPECT_EQ(f.OnErrorNote, f.OnErrorHandlerErrorNote);
    EXPECT_EQ(records.errorUpdates, 1);
    EXPECT_EQ(fails, (QList<int>{0, 0}));
}

TEST_F(Runner, CloseRequestEndsTheCallAfterTheLine)
{
    engine.AutoProgram = true;
    // Takes the place of the fixture's Label handler. With AutoProgram on, "Label b" would run in
    // the same call if the close request did not stop it.
    engine.Commands().setHandler(4005, [this](CommandContext &ctx) {
        ran[ctx.channel] << ctx.word(2);
        engine.CloseRequested = true;
        return true;
    });
    load(0, {"Label a", "Label b"});
    engine.ProcessScriptFile(0);
    EXPECT_EQ(ran[0], (QStringList{"A"}));
}

TEST_F(Runner, ClearScriptAndEmptyScript)
{
    engine.AutoProgram = true;
    load(0, {});
    engine.ProcessScriptFile(0);
    EXPECT_TRUE(messages.isEmpty()) << "an empty script starts no cycle";

    load(0, {"Label a"});
    // The flag is good for one call: it empties the script before any line runs and then clears
    // itself.
    frames[0].ClearScript = true;
    engine.ProcessScriptFile(0);
    EXPECT_FALSE(frames[0].ClearScript);
    EXPECT_TRUE(engine.ScriptLines[0].isEmpty());
    EXPECT_TRUE(ran[0].isEmpty());
}

TEST_F(Runner, DebugLogRecordsCycleAndLines)
{
    QTemporaryDir dir;
    engine.DebugFile = dir.filePath(QStringLiteral("debug.txt"));
    engine.LogDebug = true;
    engine.AutoProgram = true;
    // The placeholder shows that the log takes the line and the error message as written, with
    // nothing filled in.
    load(0, {"Label a", "ShowMessage Boom %SERIAL%"});
    engine.ProcessScriptFile(0);
    QFile f(engine.DebugFile);
    ASSERT_TRUE(f.open(QIODevice::ReadOnly));
    const QByteArray log = f.readAll();
    EXPECT_TRUE(log.startsWith("\r\n" + QByteArray(51, '-') + "\r\nNew script cycle\r\n"));
    EXPECT_TRUE(log.contains("PASS -     Label a\r\n"));
    EXPECT_TRUE(log.contains("FAIL -     ShowMessage Boom %SERIAL%\r\n"));
    EXPECT_TRUE(log.contains("FAIL -       Error Message: - Boom %SERIAL%\r\n"));
}

TEST_F(Runner, InsertScriptAddsTheFileAfterTheCurrentLine)
{
    QTemporaryDir dir;
    engine.ScriptPath = dir.path();
    QFile file(dir.filePath(QStringLiteral("Sub.VSF")));
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    QByteArray stored;
    QString message;
    // Packing adds the check line the engine looks for; the source text has none of its own.
    ASSERT_TRUE(ScriptFile::pack(";VSFHeader\nLabel inner\n", stored, message));
    file.write(stored);
    file.close();

    load(0, {"Label a", "InsertScript sub", "Label b"});
    engine.CurrentLine[0] = 1;
    frames[0].SetTitle(QStringLiteral("Main"));
    frames[0].SetInsertScriptName(QStringLiteral("outer"));
    // The name is given in another case and with another extension, and still finds Sub.VSF.
    ASSERT_TRUE(engine.InsertScript(0, QStringLiteral("sub.txt"), message)) << message.toStdString();
    // The check value is taken over the text with CR LF line ends, although the text packed above
    // had only LF.
    const QString check = QStringLiteral("CRC ")
                          + QString::number(ScriptFile::checkValue(QStringLiteral(";VSFHeader\r\nLabel inner\r\n")));
    // The first two lines, up to the InsertScript line itself, stay. After the inserted lines come
    // two that put the outer script's name and title back, and only then does "Label b" follow.
    EXPECT_EQ(engine.ScriptLines[0].mid(2), (QStringList{";VSFHeader", "Label inner", check,
                                                         "SetInsertScriptName #outer", "ScriptTitle Main", "Label b"}));

    EXPECT_FALSE(engine.InsertScript(0, QStringLiteral("missing"), message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("File not found - ")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("missing.VSF.")));

    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    // Scrambled by hand with a check value that does not match, so the file opens but is refused.
    // Unlike a good insert, this empties the channel's whole script.
    file.write(ScriptFile::scramble(";VSFHeader\r\nCRC 1\r\n"));
    file.close();
    EXPECT_FALSE(engine.InsertScript(0, QStringLiteral("Sub"), message));
    EXPECT_EQ(message, QStringLiteral("Invalid Script - ") + dir.filePath(QStringLiteral("Sub.VSF")) + '.');
    EXPECT_TRUE(engine.ScriptLines[0].isEmpty());
}
