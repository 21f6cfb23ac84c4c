/*
 * Checks how a script line or a bare command code reaches its handler, and what comes back as
 * result, message, wait flag and current command. Most tests run lines on channel 2 against a fake
 * link, which hands out prepared answers and notes the requests, so both the exchange and its
 * absence can be checked. Handlers must be installed and the link and channel state connected
 * before a line runs. The last test leaves the fake link out and follows a broadcast through the
 * engine's own serial connection to the bytes written.
 */
#include "commands/CommandHandlers.h"
#include "engine/BrixScript.h"
#include "engine/ScriptCodes.h"
#include "engine/PellState.h"

#include "FakeLink.h"
#include "common/QtPrinters.h"
#include "common/ScriptedSerial.h"

#include <gtest/gtest.h>

namespace {

class Dispatch : public ::testing::Test
{
protected:
    // The engine receives plain pointers to the link and the state, both members of the fixture.
    // Channel 2 rather than 0 also shows that the channel number is honoured, for instance in the
    // choice of data block.
    void SetUp() override
    {
        installCommands(engine);
        engine.services().link = &link;
        state.SetAddressNode(12);
        engine.ChannelFrames[2] = &state;
    }

    // Clears the wait flag but leaves the message alone, so a test can tell a command that sets no
    // text from one that does.
    bool run(const QString &line)
    {
        wait = false;
        return engine.ProcessLine(2, line, message, wait);
    }

    TBrixScript engine;
    PellState state;
    FakeLink link;
    FakeLink *m_link = &link;
    QString message = QStringLiteral("before");
    bool wait = false;
};

} // namespace

TEST_F(Dispatch, AcknowledgeCommandsFollowTheProgrammerPattern)
{
    // The lines vary in case, and one has extra words, because only the keyword decides which
    // command runs and neither may change the outcome.
    struct Case {
        const char *line;
        int code;
        const char *success;
        const char *failure;
    } cases[] = {
        {"ClearCommsErrors", 2, "Cleared all Brix/ Tarn ISP Comms Errors Successfully.", "Failed to clear Errors!"},
        {"RESETERRORS extra words", 3, "Reset All Errors Successfully.", "Failed to Reset all Errors!"},
        {"TargetErase", 16, "Initialised Target Erase OK.", "Failed to start Target Erasing!"},
        {"targetlock", 20, "Writing Target Locks.", "Failed to lock target!"},
        {"TimeReset", 27, "Reset Time OK", "Failed to Reset time!"},
    };
    for (const Case &c : cases) {
        m_link->requests.clear();
        // One accepted and one refused answer are queued, so running the same line twice covers
        // both texts.
        m_link->answers = {FakeLink::Answer{true, 0, {}}, FakeLink::Answer{false, 25, {}}};

        EXPECT_TRUE(run(QLatin1String(c.line))) << c.line;
        EXPECT_EQ(message, QLatin1String(c.success));
        // A programmer command is recorded as its request code plus 3000: TargetErase sends 16 and
        // leaves 3016.
        EXPECT_EQ(state.CurrentCommand, c.code + 3000);

        EXPECT_FALSE(run(QLatin1String(c.line))) << c.line;
        EXPECT_EQ(message, QLatin1String(c.failure));

        // Fatal on purpose: with fewer requests the loop below would check less, or nothing, and
        // still pass.
        ASSERT_EQ(m_link->requests.size(), 2);
        for (const FakeLink::Request &r : m_link->requests) {
            EXPECT_EQ(r.code, c.code);
            EXPECT_EQ(r.address, 'C') << "node 12 is addressed as C";
            EXPECT_TRUE(r.data.isEmpty());
            EXPECT_FALSE(r.wantsData);
        }
        EXPECT_FALSE(wait);
    }
}

TEST_F(Dispatch, BroadcastAddressReachesTheLink)
{
    // The address is passed in directly here, so it must win over the state's node 12, which would
    // give C.
    EXPECT_TRUE(engine.ProcessCommand(2, 3, ';', QStringLiteral("ResetErrors"), message, wait));
    ASSERT_EQ(m_link->requests.size(), 1);
    EXPECT_EQ(m_link->requests.first().address, ';');
}

TEST_F(Dispatch, ReadTopFlashStoresTheIdentityRecord)
{
    // Each byte differs, 0xA0 to 0xBF, so a shifted or swapped byte in the copy would show.
    QByteArray record(32, '\0');
    for (int i = 0; i < 32; ++i)
        record[i] = char(0xA0 + i);
    // The block is filled with 0x55 first. The comparison below takes 33 bytes, one more than the
    // record, to prove that the copy stops after 32.
    engine.DataBlock[2].fill(0x55);
    m_link->answers = {FakeLink::Answer{true, 0, record}, FakeLink::Answer{false, 25, {}}};

    ASSERT_TRUE(run(QStringLiteral("ReadTopFlash")));
    EXPECT_EQ(message, QStringLiteral("Read back 32 bytes OK"));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(engine.DataBlock[2].data()), 33), record + char(0x55));
    // This command expects data back, whereas the acknowledge commands ask for none.
    EXPECT_TRUE(m_link->requests.first().wantsData);
    EXPECT_EQ(m_link->requests.first().code, 49);
    EXPECT_EQ(state.CurrentCommand, 3049);

    EXPECT_FALSE(run(QStringLiteral("ReadTopFlash")));
    EXPECT_EQ(message, QStringLiteral("Failed to read Top 32 Flash Bytes"));
}

TEST_F(Dispatch, UnsupportedCommandsFailWithTheirTextAndSendNothing)
{
    struct Case {
        const char *line;
        const char *text;
    } cases[] = {
        {"PageWrite 1 2", "This Command is not supported in Terminal Emulation.\nPlease Run BrixManager to change "
                          "device Flash!"},
        {"PAGEREAD", "This Command is not supported in Terminal Emulation.\nPlease Run BrixManager to change device "
                     "Flash!"},
        {"EepromWrite", "This Command is not supported."},
        {"EepromRead", "This Command is not supported."},
        {"ReadA2DValue", "Read A2D Value not supported"},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(run(QLatin1String(c.line))) << c.line;
        EXPECT_EQ(message, QLatin1String(c.text));
    }
    // Checked once after the loop, which is enough because the requests are not cleared between
    // the lines.
    EXPECT_TRUE(m_link->requests.isEmpty());
}

TEST_F(Dispatch, CodesWithoutCommandPassUntouched)
{
    // A code without a command counts as success, so a script goes on past it. Message and wait
    // flag are set afresh for each code to show that neither is touched.
    for (int code : {50, 61, 72, 74, 80, 4006, 4019, 4035, 4051, 4052, 4071, 4102, 85, 3000, 9999}) {
        message = QStringLiteral("kept");
        wait = false;
        EXPECT_TRUE(engine.ProcessCommand(2, code, 'C', QStringLiteral("anything"), message, wait)) << code;
        EXPECT_EQ(message, QStringLiteral("kept"));
        EXPECT_FALSE(wait);
    }
    EXPECT_TRUE(m_link->requests.isEmpty());
}

TEST_F(Dispatch, CheckLineIsAHostCommandWithoutEffect)
{
    EXPECT_TRUE(run(QStringLiteral("CRC 123")));
    EXPECT_EQ(message, QStringLiteral("before"));
    // The code is recorded as 4012 even though nothing is sent: the current command also follows
    // commands that stay on the host.
    EXPECT_EQ(state.CurrentCommand, 4012);
    EXPECT_TRUE(m_link->requests.isEmpty());
}

TEST_F(Dispatch, CommandNotBuiltYetFailsClearly)
{
    // Whichever commands are still unbuilt, the dispatch of one is the same.
    for (int code : {ScriptCode::CHECKJTAGID, ScriptCode::DISPLAYSIGNATURE, ScriptCode::CHECKSIGNATURE})
        ASSERT_TRUE(engine.Commands().setHandler(code, NotYet));
    for (const char *line : {"CheckJtagId x", "DisplaySignature 1", "CheckSignature x"}) {
        EXPECT_FALSE(run(QLatin1String(line))) << line;
        // The expected text starts with the line's first word in upper case, so "CheckJtagId x"
        // gives "CHECKJTAGID not supported yet".
        const QString keyword = QString::fromLatin1(line).section(QLatin1Char(' '), 0, 0).toUpper();
        EXPECT_EQ(message, keyword + QStringLiteral(" not supported yet"));
    }
    EXPECT_TRUE(m_link->requests.isEmpty());
}

TEST_F(Dispatch, RecordCommandsAreBuiltAndKeepTheirRulesWithoutADatabase)
{
    struct Case { const char *line; bool ok; } cases[] = {
        {"SetDB @Status=PASS", false}, // nothing to update
        {"GetUniqueId", false},
        {"LogToDB", true},             // logging never fails a unit
        {"LogAutoDiagnostics", true},
    };
    // The results differ by command, but none may end in the placeholder text, which would mean
    // that no real handler is installed.
    for (const Case &c : cases) {
        message = QStringLiteral("before");
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_FALSE(message.endsWith(QLatin1String("not supported yet"))) << c.line;
    }
}

TEST_F(Dispatch, RegisteredHandlerSeesBothLinesAndTheCallsProtocol)
{
    // The pointer only proves that the handler ran. Everything else is copied out inside the call,
    // because the context belongs to that call.
    CommandContext *seen = nullptr;
    QString line, work, word2;
    ASSERT_TRUE(engine.Commands().setHandler(4005, [&](CommandContext &ctx) {
        seen = &ctx;
        line = ctx.line;
        work = ctx.work;
        word2 = ctx.word(2);
        ctx.wait = true;
        ctx.message = QStringLiteral("set");
        return true;
    }));
    // Code 4006 is also in the list of codes that pass untouched, so a handler placed there would
    // never be reached by keyword.
    EXPECT_FALSE(engine.Commands().setHandler(4006, [](CommandContext &) { return true; }))
        << "a code without keyword takes no handler";

    EXPECT_TRUE(run(QStringLiteral("Label  Hello World")));
    EXPECT_NE(seen, nullptr);
    // The handler gets the line as written and an upper-case copy: keywords can be compared in the
    // copy, but text to show or store has to come from the original.
    EXPECT_EQ(line, QStringLiteral("Label  Hello World"));
    EXPECT_EQ(work, QStringLiteral("LABEL  HELLO WORLD"));
    // Words are counted from 1 and split at each single blank, so "Label  Hello" has an empty
    // second word and Hello is the third.
    EXPECT_EQ(word2, QString()) << "two blanks make an empty word";
    EXPECT_TRUE(wait);
    EXPECT_EQ(message, QStringLiteral("set"));
}

TEST_F(Dispatch, TimeoutAdviceOnlyForTimeOut)
{
    link.timeout = 750;
    bool w = false;
    // The context is built by hand because the advice depends only on the error code and the
    // link's timeout: 25 yields the text with 750 ms, 14 yields nothing.
    CommandContext ctx{engine, 2, 12, 'C', QString(), QString(), message, w};
    EXPECT_EQ(CommandPattern::timeoutAdvice(ctx, 25),
              QStringLiteral("\nCommunications Timeout Error, Timeout is set to be 750ms.\nTry increasing the "
                             "Communications Timeout"));
    EXPECT_EQ(CommandPattern::timeoutAdvice(ctx, 14), QString());
}

TEST(DispatchOverComs, EngineOwnsTheLinkAndBroadcastsThroughIt)
{
    // No link service is set here, so the commands have to use the engine's own connection.
    TBrixScript engine;
    installCommands(engine);
    EXPECT_EQ(engine.Coms.ComNumber(), 1);
    EXPECT_EQ(engine.Coms.Baud(), 38400);
    EXPECT_EQ(engine.Coms.Timeout(), 1000);
    EXPECT_EQ(engine.Coms.Attempts(), 3);

    auto serial = std::make_unique<ScriptedSerial>();
    // The plain pointer is taken before the move, since the connection owns the serial object from
    // then on. It may be used only while the engine keeps that backend.
    ScriptedSerial *wire = serial.get();
    engine.Coms.setBackend(std::move(serial));
    QString message;
    bool wait = false;
    EXPECT_TRUE(engine.ProcessCommand(0, 3, ';', QStringLiteral("ResetErrors"), message, wait));
    EXPECT_EQ(message, QStringLiteral("Reset All Errors Successfully."));
    // The connection is set to three attempts, yet one write is expected: no single unit answers a
    // broadcast, so there is no reply to wait for or to retry on.
    ASSERT_EQ(wire->written.size(), 1) << "a broadcast is sent once and not answered";
    EXPECT_TRUE(wire->written.first().contains(';'));
}
