// The signature check against a simulated target that reads a wrong signature for its first
// programming-mode entries: the runner runs the inserted recovery lines until the check
// passes, or fails once the link's attempts are used up; and the project that the signature
// the programmer read starts.

#include "engine/ProgrammerOps.h"

#include "CommandsSimFixture.h"
#include "formats/ProjectBuilder.h"
#include "jobs/Jobs.h"

namespace {

constexpr std::uint64_t TargetSignature = 0x1E950F;
// A non-JTAG target's seven signature bytes: the three it sends, then four zero bytes.
constexpr qint64 ReadSignature = qint64(TargetSignature) << 32;

class SignatureCheckSim : public CommandsSimTest
{
protected:
    void SetUp() override
    {
        CommandsSimTest::SetUp();
        ProjectBuilder project;
        project.configBase = QByteArray(186, '\0');
        project.configBase[52] = char(1);
        ASSERT_TRUE(project.writeTo(QDir(dir.path()).filePath(QStringLiteral("app.prj"))));
        frame.BaseProject = QStringLiteral("app.prj");
        program([](SimProgrammer &p) {
            p.targetSignature = TargetSignature;
            p.misreadSignature = 0x1E9602;
        });
    }

    // The main timer's ticks on the channel until its script has ended or failed; false when
    // it does neither within the limit.
    bool runScript(const QStringList &lines, int limit = 120)
    {
        engine.ScriptLines[0] = lines;
        engine.CurrentLine[0] = 1; // past the cycle's start, which would clear the base project
        for (int tick = 0; tick < limit; ++tick) {
            if (engine.CurrentLine[0] >= engine.ScriptLines[0].size() || failed())
                return true;
            engine.programmer().GetSystemStatus(0, 1, false);
            engine.ProcessScriptFile(0);
        }
        return false;
    }

    bool failed() const { return !frame.GetCurrentErrorMessage().isEmpty(); }

    QStringList script() const
    {
        return {QStringLiteral(";start"),
                QStringLiteral("LoadConfig #app.prj"),
                QStringLiteral("GoNimbusMode"),
                QStringLiteral("Wait State=NIMBUS_MODE"),
                QStringLiteral("NMBPreProgramingMode"),
                QStringLiteral("NMBISPINIT"),
                QStringLiteral("Wait State=NIMBUS_MODE"),
                QStringLiteral("CheckSignature 0x1E950F00000000"),
                QStringLiteral("Label done")};
    }
};

TEST_F(SignatureCheckSim, TargetThatReadsRightAfterTwoRecoveriesPasses)
{
    program([](SimProgrammer &p) { p.signatureMisreads = 2; });
    ASSERT_TRUE(runScript(script())) << "stuck at " << engine.CurrentLineText[0].toStdString();
    EXPECT_FALSE(failed()) << frame.GetCurrentErrorMessage().toStdString();
    EXPECT_EQ(frame.Signature, ReadSignature);
    EXPECT_EQ(programmer().ispRequests, 3);
    EXPECT_EQ(programmer().resets, 2);
    EXPECT_EQ(engine.ScriptLines[0].filter(QStringLiteral("CHECKSIGNATURE")).size(), 2);
    EXPECT_EQ(engine.Coms.Attempts(), Attempts);
}

TEST_F(SignatureCheckSim, TargetThatNeverReadsRightFailsAfterTheAttempts)
{
    program([](SimProgrammer &p) { p.signatureMisreads = 100; });
    ASSERT_TRUE(runScript(script())) << "stuck at " << engine.CurrentLineText[0].toStdString();
    ASSERT_TRUE(failed());
    EXPECT_TRUE(frame.GetCurrentErrorMessage().contains(
        QLatin1String("Signature Failure: read back 0x1E960200000000, Expected: 0x1E950F00000000")))
        << frame.GetCurrentErrorMessage().toStdString();
    // Attempts + 1 recoveries, each entering programming mode once more.
    EXPECT_EQ(programmer().resets, Attempts + 1);
    EXPECT_EQ(programmer().ispRequests, Attempts + 2);
    EXPECT_EQ(engine.Coms.Attempts(), Attempts);
}

} // namespace

TEST_F(SignatureCheckSim, ProjectIsStartedByTheSignatureRead)
{
    Jobs::of(engine).projects.Fetch = [this](int channel, int) {
        engine.ProjectPreview[channel] =
            std::make_unique<QStringList>(QStringList{QStringLiteral("Radio=3"), QStringLiteral("Base=0")});
        return true;
    };
    struct Case {
        std::uint64_t target;
        const char *line;
        int wire;
        QByteArray page;
    } cases[] = {
        {0x1E950F, "TargetAutoProgBySig 0X1E960F00000000=BASE,0X1E950F00000000=RADIO", 21, QByteArray("\x00\x04", 2)},
        {0x1E960F, "GoImmediateProgBySig 0X1E960F00000000=BASE,0X1E950F00000000=RADIO", 59, QByteArray("\x00\x01", 2)},
    };
    ASSERT_TRUE(run(QStringLiteral("LoadConfig #app.prj"))) << message.toStdString();
    for (const Case &c : cases) {
        program([&c](SimProgrammer &p) {
            p.systemState = 1;
            p.targetSignature = c.target;
        });
        ASSERT_TRUE(run(QStringLiteral("NMBISPINIT"))) << message.toStdString();
        ASSERT_TRUE(run(QLatin1String(c.line))) << c.line << ": " << message.toStdString();
        EXPECT_EQ(programmer().autoProgCommand, c.wire) << c.line;
        EXPECT_EQ(programmer().autoProgData, c.page) << c.line;
    }

    program([](SimProgrammer &p) { p.targetSignature = 0x1E970F; });
    ASSERT_TRUE(run(QStringLiteral("NMBISPINIT"))) << message.toStdString();
    EXPECT_FALSE(run(QStringLiteral("TargetAutoProgBySig 0X1E960F00000000=BASE,0X1E950F00000000=RADIO")));
    EXPECT_EQ(message, QLatin1String("Invalid Signature read for project"));
}
