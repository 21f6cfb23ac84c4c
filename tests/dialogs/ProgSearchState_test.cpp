// The programmer detection over simulated programmers: which nodes are probed, what the
// channel frames and the programmer count say afterwards, and the result texts.

#include "dialogs/ProgSearchState.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "common/SimulatedBus.h"
#include "common/TestEngine.h"
#include "engine/ScriptCodes.h"
#include "engine/ProgrammerOps.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Runs the node scan of ProgSearchState in the test's own thread, with a simulated bus in place of
// a serial line and no dialog. A test attaches programmers to the bus, calls StartSearch() and
// then compares three things: the outcome with its texts, the programmer count in the engine, and
// the channel frames that SetUp() hangs into the engine. The bus counts the status requests per
// address, which shows the nodes that were probed as well as those that were skipped. Frames have
// to be in place before StartSearch(), because the scan writes its findings into them.
class ProgSearchTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The engine holds plain pointers to the fixture's frames, so a test can read a result
        // straight from the array.
        for (std::size_t i = 0; i < frames.size(); ++i)
            engine.ChannelFrames[i] = &frames[i];
        bus.attach(engine.Coms);
        engine.Coms.setComNumber(3);
        engine.Coms.setTimeout(20);
        // Three attempts differ from the single one the scan spends on a node, so the tests can
        // see both the reduction and the restoring.
        engine.Coms.SetAttempts(3);
        engine.NoDialogs = true;
        // The cache belongs to no fixture object, so what an earlier test left there would
        // otherwise still be present in this one.
        ProgrammerOps::ClearCache();
    }

    // A programmer at a node, with its model letter.
    SimProgrammer &attach(int node, char letter = 'k')
    {
        // The serial number follows the node: the tests expect 100005 from node 5 and 100000 from
        // node 0. The returned reference lets a test alter the programmer further before the scan.
        SimProgrammer &p = bus.programmer(node);
        p.setModelLetter(letter);
        return p;
    }

    int statusRequests(int node) const
    {
        // The bus counts by address character, so the node number is translated first, for example
        // 10 to 'A'.
        return bus.count(ProgSearchState::addressChar(node).toLatin1(), WireCommand::SystemStatus);
    }

    FakeClock clock;
    // Declared after the clock it points to and before the engine: members are destroyed in
    // reverse order, so the fake time source outlasts the engine and the clock outlasts the
    // source.
    Clock::ScopedSource clockScope{&clock};
    ScriptedPrompts prompts;
    SimulatedBus bus;
    TestEngine engine;
    std::array<PellState, TBrixScript::MaxChannels> frames;
    // With false the result text lists the programmers; the choosing mode, true, is built
    // separately in the test for several programmers.
    ProgSearchState search{engine, false};
};

TEST_F(ProgSearchTest, NothingAttachedProbesEveryNodeOnceAndFindsNone)
{
    // Leftovers of an earlier detection are planted in two frames. The scan has to enable frame 4
    // again and replace the version in frame 7 with "NK".
    frames[4].SetFrameEnabled(false);
    frames[7].SetVersionNumber(QStringLiteral("Version 5.33k"));
    QStringList progress;
    search.onProgress = [&](const QString &text) { progress << text; };
    EXPECT_EQ(search.StartSearch(), ProgSearchState::Outcome::NoneFound);
    EXPECT_EQ(engine.iNumBrix, 0);
    EXPECT_EQ(search.found(), 0);
    // The link is set to three attempts, so a count of 1 shows that a silent node is not asked
    // again.
    for (int node = 0; node < TBrixScript::MaxChannels; ++node)
        EXPECT_EQ(statusRequests(node), 1) << "node " << node << ": one status request, one attempt";
    EXPECT_EQ(engine.Coms.Attempts(), 3) << "the link's attempts are put back";
    ASSERT_EQ(progress.size(), 32);
    EXPECT_EQ(progress[0], "Now searching for programmer node 0 at address '0'\n"
                           "using port COM3 at baud rate 38400, with 1 Stop Bits.");
    // Addresses run through the digits and then the capitals: node 10 is 'A' and node 31 is 'A' +
    // 21, which is 'V'.
    EXPECT_TRUE(progress[10].startsWith("Now searching for programmer node 10 at address 'A'")) << progress[10].toStdString();
    EXPECT_TRUE(progress[31].startsWith("Now searching for programmer node 31 at address 'V'")) << progress[31].toStdString();
    // Frames of silent nodes tell nothing is known.
    for (int k : {0, 4, 7, 31}) {
        EXPECT_TRUE(frames[k].GetFrameEnabled()) << k;
        EXPECT_EQ(frames[k].GetVersionNumber(), "NK") << k;
        EXPECT_EQ(frames[k].ProgTypeDesc, "NK") << k;
        EXPECT_EQ(frames[k].SerialNo, -1) << k;
        // A frame without a programmer carries its own index as node address. Only the version,
        // type and serial number tell that it is empty.
        EXPECT_EQ(frames[k].GetAddressNode(), k) << k;
    }

    const QString advice = QStringLiteral("\n- Change the number of Stop Bits to 1, some COM Ports do not support 2 Stop Bits");
    EXPECT_EQ(search.failureText(), "Operation:\tGet Programmer Information\nResult:\t\tFAIL\n"
                                    "\nNo Vantora programmers were detected using:\n"
                                    "Com Port:\tCOM3\nBaud Rate:\t38400\nStop Bits:\t1\n\n"
                                    "- Check that you have selected the correct PC COM port\n"
                                    "- Check that the RS232 cable used has all 9 connectors wired pin-to-pin\n"
                                    "- Check that the programmer is powered up");
    // The text is built from the link's present settings, so changing the stop bits after the scan
    // is enough; no second search is run. The extra advice appears with 2 stop bits and is absent
    // with 1.
    engine.Coms.setStopBits(2);
    EXPECT_TRUE(search.failureText().endsWith(QStringLiteral("\nStop Bits:\t2\n\n- Check that you have selected the correct PC COM port\n"
                                                             "- Check that the RS232 cable used has all 9 connectors "
                                                             "wired pin-to-pin\n- Check that the programmer is powered up")
                                              + advice));
}

TEST_F(ProgSearchTest, OneProgrammerGoesToTheFirstFrame)
{
    attach(5);
    EXPECT_EQ(search.StartSearch(), ProgSearchState::Outcome::One);
    EXPECT_EQ(engine.iNumBrix, 1);
    // This is an index into the frames, not a node: the programmer at node 5 was the first one
    // found and so sits in frame 0.
    EXPECT_EQ(search.selectedProgrammer(), 0);
    EXPECT_EQ(frames[0].GetAddressNode(), 5);
    EXPECT_EQ(frames[0].ProgrammerType, ptWren);
    EXPECT_EQ(frames[0].ProgTypeDesc, "Wren Series I/II");
    EXPECT_EQ(frames[0].GetVersionNumber(), "Version 5.33k");
    EXPECT_EQ(frames[0].SerialNo, 100005);
    EXPECT_EQ(frames[1].GetVersionNumber(), "NK");
    EXPECT_EQ(statusRequests(31), 1) << "an RS-485 programmer lets the scan go on";
    // The version loses its model letter here: the frame holds "Version 5.33k" while the text
    // shows 5.33.
    EXPECT_EQ(search.singleText(), "Operation:\tDetect attached programmer(s)\nResult:\t\tPASS\n"
                                   "\nThe following programmer has been detected:\n\n"
                                   "Com Port:\t\tCOM3\nBaud Rate:\t\t38400\nStop Bits:\t\t1\n"
                                   "Address: \t\t5\nProgramer Type:    \tWren Series I/II\n"
                                   "Firmware Version: \t5.33\nSerial number:\t\t100005");
}

TEST_F(ProgSearchTest, SeveralProgrammersInNodeOrder)
{
    // Attached in the order 3, 0, so that the expected order 0, 3 can come from the scan alone.
    attach(3);
    SimProgrammer &mux = attach(0, 'N');
    // The record is a copy; the changes reach the programmer through setIdentityRecord().
    QByteArray record = mux.identityRecord();
    record[0] = 'm';
    record[23] = 1; // four channels
    mux.setIdentityRecord(record);
    EXPECT_EQ(search.StartSearch(), ProgSearchState::Outcome::Several);
    EXPECT_EQ(engine.iNumBrix, 2);
    EXPECT_EQ(frames[0].GetAddressNode(), 0);
    EXPECT_EQ(frames[1].GetAddressNode(), 3);
    EXPECT_EQ(frames[0].GetMUXCount(), 4);
    EXPECT_EQ(search.severalText(), "Operation:\tDetect attached programmer(s)\nResult:\t\tPASS\n"
                                    "Com Port:\tCOM3\nBaud Rate:\t38400\nStop Bits:\t1\n"
                                    "\n2 programmers have been detected:\n\n"
                                    "Addr\tType\t\t\tFirmware\tSerial No\n"
                                    "0\tWren-MUX4\t5.33\t\t100000\n"
                                    "3\tWren Series I/II\t5.33\t\t100003\n");

    // A second search on the same engine and frames, this time in choosing mode: the text ends
    // with the request to select, and the rows come from choices() instead.
    ProgSearchState choosing(engine, true);
    EXPECT_EQ(choosing.StartSearch(), ProgSearchState::Outcome::Several);
    EXPECT_TRUE(choosing.severalText().endsWith("\n2 programmers have been detected, please select one to communicate with:"));
    const QList<ProgSearchState::Choice> rows = choosing.choices();
    ASSERT_EQ(rows.size(), 2);
    // Row 1 stands for frame 1, whose programmer is at node 3. The address is kept beside the
    // row's text, not in it.
    EXPECT_EQ(rows[1].node, 3);
    EXPECT_EQ(rows[1].text, "Wren Series I/II\t5.33\t\t100003\n");

    // A single multiplexer shows its channel count on a line of its own.
    bus.programmer(3).faults.set(SimFault::Silent);
    // The fixture's search is used again with node 3 silent. Its outcome drops from Several to
    // One, so nothing found by the earlier scan may be counted.
    EXPECT_EQ(search.StartSearch(), ProgSearchState::Outcome::One);
    EXPECT_TRUE(search.singleText().contains("Programer Type:    \tWren-MUX\nMUX Channels:\t\t4\nFirmware Version: \t5.33\n"))
        << search.singleText().toStdString();
}

TEST_F(ProgSearchTest, ModelWithoutRs485EndsTheScan)
{
    attach(0, 'B'); // Harrow100A
    attach(2);
    EXPECT_EQ(search.StartSearch(), ProgSearchState::Outcome::One);
    EXPECT_EQ(engine.iNumBrix, 1);
    EXPECT_EQ(frames[0].ProgrammerType, ptHarrow100A);
    EXPECT_EQ(statusRequests(1), 0);
    EXPECT_EQ(statusRequests(2), 0) << "nothing behind it is probed";
}

TEST_F(ProgSearchTest, StopTakesEffectBeforeTheNextNode)
{
    attach(1);
    attach(6);
    // The stop is requested from inside StartSearch(), in the report for node 4. Node 1 has been
    // found by then and stays counted, while node 6 is not reached.
    search.onProgress = [&](const QString &text) {
        if (text.contains(QLatin1String("node 4 ")))
            search.stop();
    };
    EXPECT_EQ(search.StartSearch(), ProgSearchState::Outcome::Aborted);
    EXPECT_EQ(statusRequests(4), 1) << "the current node finishes";
    EXPECT_EQ(statusRequests(5), 0);
    EXPECT_EQ(engine.iNumBrix, 1);
    EXPECT_EQ(search.selectedProgrammer(), 0);
    // The attempts must be restored on the aborted path too, not just after a full scan.
    EXPECT_EQ(engine.Coms.Attempts(), 3);
}

TEST_F(ProgSearchTest, OldFirmwareIsToldAndUnreadSerialGivesNoResult)
{
    SimProgrammer &p = attach(0, 'N');
    ASSERT_TRUE(p.setFirmware(QStringLiteral("1.20")));
    // The second identity read, after the scan, fails.
    const CommandHandler readTopFlash = engine.Commands().find(ScriptCode::READTOPFLASH)->handler;
    int reads = 0;
    engine.Commands().setHandler(ScriptCode::READTOPFLASH, [&](CommandContext &ctx) {
        // Reads 1 and 2 go through and read 3 fails, which leaves the scan itself intact and
        // breaks just the read that follows it.
        return ++reads == 3 ? false : readTopFlash(ctx);
    });
    // The answer has to be ready before the search, since the warning about firmware 1.20 is
    // raised while StartSearch() runs.
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Latest firmware version:"));
    EXPECT_EQ(search.StartSearch(), ProgSearchState::Outcome::OneUnread);
    EXPECT_EQ(reads, 3) << "machine name, serial number, and the read after the scan";
    EXPECT_EQ(engine.iNumBrix, 1);
    EXPECT_EQ(prompts.asked().at(0).type, OperatorPrompts::MessageType::Warning);
}

} // namespace
