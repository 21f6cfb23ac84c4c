// Programming-mode entry against the simulated programmer on a pseudo-terminal: the
// target's signature read in the entry's reply, a refusing target's recovery lines run by
// the runner, and the programmer's side of power, I/O, flash test and address pointer.

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"

#include "SimBus.h"

#include "CommandsSimFixture.h"
#include "common/QtPrinters.h"
#include "common/SimBusPort.h"
#include "common/TestEngine.h"
#include "formats/ProjectBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs script lines through a real engine and link against a simulated programmer, then checks
// both ends: the frame and message on the engine's side, and the programmer's recorded state on
// the other. SetUp starts the bus and puts the frame in channel 0, where the tests send their
// lines; TearDown stops it. Some tests call single lines and move the current line by hand, while
// the recovery test lets the runner walk a whole script. The project files that LoadConfig reads
// are written to a temporary script folder.
constexpr int Node = 3;
// Handed to the link as its attempt count; the entry tests compare against it afterwards, because
// entry works with a count of its own and has to put this one back.
constexpr int Attempts = 3;

class NimbusModeSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        engine.ScriptPath = dir.path();
        engine.UseAutoInit = false;
        bus.addProgrammer(Node);
        ASSERT_TRUE(startBusFor(bus, engine, 80, Attempts));
        frame.SetAddressNode(Node);
        engine.ChannelFrames[0] = &frame;
        program([](SimProgrammer &p) { p.systemState = 1; });
        writeProject(QStringLiteral("nimbus.prj"), 1);
    }

    void TearDown() override { stopBusFor(bus, engine); }

    // A project of the given device family in the script folder.
    void writeProject(const QString &name, int family)
    {
        // The configuration block is 186 zero bytes with the device family at byte 52, so the
        // family is the one setting in which these projects differ.
        ProjectBuilder project;
        project.configBase = QByteArray(186, '\0');
        project.configBase[52] = char(family);
        ASSERT_TRUE(project.writeTo(QDir(dir.path()).filePath(name)));
    }

    bool run(const QString &line)
    {
        // ProcessLine takes wait by reference, so it is cleared for each line. The message is not
        // cleared and may still hold an earlier line's text.
        wait = false;
        return engine.ProcessLine(0, line, message, wait);
    }

    // A failed ASSERT_TRUE in this helper ends only the helper, not the test that called it.
    void program(const std::function<void(SimProgrammer &)> &f) { ASSERT_TRUE(bus.edit(Node, f)); }
    // Returned by value, so each call is a snapshot; call it again after a command to see what
    // changed.
    SimProgrammer programmer() const { return bus.programmer(Node); }

    bool runScript(const QStringList &lines, int limit = 60) { return runScriptTicks(engine, lines, limit); }

    // Members are destroyed in reverse order: the engine goes before the bus, and the folder with
    // the projects goes last.
    QTemporaryDir dir;
    SimBus bus;
    TestEngine engine;
    PellState frame;
    QString message;
    bool wait = false;
};

} // namespace

TEST_F(NimbusModeSim, EntryReadsTheTargetsSignature)
{
    ASSERT_TRUE(run(QStringLiteral("LoadConfig #nimbus.prj"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("GoNimbusMode"))) << message.toStdString();
    EXPECT_EQ(programmer().systemState, SimState::NimbusMode);
    ASSERT_TRUE(run(QStringLiteral("NMBPreProgramingMode"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("NMBISPINIT"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("Set Programming Mode OK and Read Signature"));
    // Family 1 takes seven signature bytes, high byte first: 1E 95 0F and four zeros give
    // 0x1E950F00000000.
    EXPECT_EQ(frame.Signature, 0x1E950F00000000LL);
    EXPECT_TRUE(frame.BeenInNMBMode);

    // Cleared so that the next check can pass only if NMBSignatureRead fetches the signature
    // itself.
    frame.Signature = 0;
    ASSERT_TRUE(run(QStringLiteral("NMBSignatureRead"))) << message.toStdString();
    EXPECT_EQ(frame.Signature, 0x1E950F00000000LL);
    EXPECT_EQ(engine.Coms.Attempts(), Attempts);
}

TEST_F(NimbusModeSim, JtagTargetGivesSignatureAndId)
{
    // Family 9 is decoded as JTAG: three signature bytes followed by a four-byte ID, instead of
    // the seven-byte signature.
    writeProject(QStringLiteral("arm.prj"), 9);
    program([](SimProgrammer &p) {
        p.targetSignature = 0x123456;
        p.targetJtagId = 0x4BA00477;
    });
    ASSERT_TRUE(run(QStringLiteral("LoadConfig #arm.prj"))) << message.toStdString();
    frame.ReadSignature = true;
    frame.ReadJTAGID = true;
    ASSERT_TRUE(run(QStringLiteral("NMBISPINIT"))) << message.toStdString();
    EXPECT_EQ(frame.Signature, 0x123456);
    EXPECT_EQ(frame.JTAGReadID, 0x4BA00477u);
}

TEST_F(NimbusModeSim, RefusingTargetGetsRecoveryLinesThenFails)
{
    frame.BaseProject = QStringLiteral("nimbus.prj");
    program([](SimProgrammer &p) {
        // Far more refusals than the three requests made, so entry cannot succeed.
        p.ispRefusals = 100;
        p.ispDebugBytes = QByteArray::fromHex("1234");
    });
    engine.ScriptLines[0] = {QStringLiteral("NMBISPINIT")};
    engine.CurrentLine[0] = 0;
    ASSERT_TRUE(run(QStringLiteral("NMBISPINIT"))) << message.toStdString();
    // A reference to the engine's own list, so the later checks see the lines inserted by the next
    // attempt.
    const QStringList &lines = engine.ScriptLines[0];
    // The one original line plus nine recovery lines; the retry sits at 8 and its wait at 9.
    ASSERT_EQ(lines.size(), 10);
    EXPECT_EQ(lines.at(1), QLatin1String("LoadConfig #nimbus.prj"));
    EXPECT_EQ(lines.at(8), QLatin1String("NMBISPInit 1"));
    EXPECT_EQ(lines.at(9), QLatin1String("Wait State=NIMBUS_MODE"));
    EXPECT_EQ(programmer().resets + programmer().forcedResets, 1);

    // Insertion happens after the current line, so the index must point at the line being run.
    // From 8, the new block fills 9 to 17 and its retry lands at 16.
    engine.CurrentLine[0] = 8;
    ASSERT_TRUE(run(QStringLiteral("NMBISPInit 1")));
    EXPECT_EQ(lines.at(16), QLatin1String("NMBISPInit 2"));

    const int inserted = int(lines.size());
    engine.CurrentLine[0] = 16;
    // The number counts the attempts already made, so 2 marks the third and last one: it fails and
    // inserts nothing.
    EXPECT_FALSE(run(QStringLiteral("NMBISPInit 2")));
    EXPECT_EQ(message, QLatin1String("Failed to Enter Programming Mode, tried 3 times!\n\nDebug Info - 0x12, 0x34"));
    EXPECT_EQ(int(lines.size()), inserted);
    EXPECT_EQ(programmer().ispRequests, 3);
    EXPECT_EQ(engine.Coms.Attempts(), Attempts);
}

TEST_F(NimbusModeSim, RunnerRecoversARefusingTargetThroughTheInsertedLines)
{
    frame.BaseProject = QStringLiteral("nimbus.prj");
    program([](SimProgrammer &p) { p.ispRefusals = 1; });
    const QStringList script = {QStringLiteral(";start"),
                                QStringLiteral("LoadConfig #nimbus.prj"),
                                QStringLiteral("GoNimbusMode"),
                                QStringLiteral("Wait State=NIMBUS_MODE"),
                                QStringLiteral("NMBPreProgramingMode"),
                                QStringLiteral("NMBISPINIT"),
                                QStringLiteral("Wait State=NIMBUS_MODE")};
    ASSERT_TRUE(runScript(script)) << "stuck at " << engine.CurrentLineText[0].toStdString();
    EXPECT_EQ(engine.ScriptLines[0].size(), script.size() + 9);
    // One refused request from the script's own line and one accepted from the inserted retry.
    EXPECT_EQ(programmer().ispRequests, 2);
    EXPECT_TRUE(programmer().targetPowered) << "the recovery powers the target";
    EXPECT_TRUE(frame.BeenInNMBMode);
    EXPECT_EQ(frame.Signature, 0x1E950F00000000LL);
    EXPECT_EQ(engine.Coms.Attempts(), Attempts);
}

TEST_F(NimbusModeSim, ProgrammerSideOfPowerIoFlashTestAndAddress)
{
    ASSERT_TRUE(run(QStringLiteral("TargetOn"))) << message.toStdString();
    EXPECT_TRUE(programmer().targetPowered);
    ASSERT_TRUE(run(QStringLiteral("TargetSense"))) << message.toStdString();
    EXPECT_TRUE(programmer().targetSenseMode);
    ASSERT_TRUE(run(QStringLiteral("TargetIOWrite $1234"))) << message.toStdString();
    EXPECT_EQ(programmer().targetIoWritten, 0x1234);
    // 513 is above 255, so the page arrives intact only if both of its bytes are sent in the right
    // order.
    ASSERT_TRUE(run(QStringLiteral("FlashTest 513"))) << message.toStdString();
    EXPECT_EQ(programmer().flashTestPage, 513);
    EXPECT_EQ(engine.Coms.Timeout(), 80) << "the flash test's longer time-out is undone";

    ASSERT_TRUE(run(QStringLiteral("NMBSetAddress $1A2B"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("NMBReadAddress"))) << message.toStdString();
    // The address comes back high byte first: $1A2B gives 0x1A, then 0x2B.
    EXPECT_EQ(engine.DataBlock[0][0], 0x1A);
    EXPECT_EQ(engine.DataBlock[0][1], 0x2B);
}
