// The programmer's external flash test and diagnostics check, and a programmer brought into
// Nimbus mode by the inserted lines before the target's JTAG id is checked, against the
// simulated programmer.

#include "CommandsSimFixture.h"

#include "formats/ConfigImage.h"
#include "formats/ProjectBuilder.h"

namespace {

class TargetChecksSim : public CommandsSimTest
{
protected:
    // A project of the given device family in the script folder, whose loading asks the
    // programming-mode entry for the target's JTAG id.
    void writeProject(const QString &name, int family)
    {
        ConfigImage config;
        config.setByte(ConfigImage::MicroType, quint8(family));
        config.setFlag(ConfigImage::ExtraUint2, ConfigImage::READ_DEVICE_ID, true);
        ProjectBuilder project;
        project.configBase = config.bytes();
        ASSERT_TRUE(project.writeTo(QDir(dir.path()).filePath(name)));
    }
};

} // namespace

TEST_F(TargetChecksSim, ExternalFlashTestWritesThePattern)
{
    ASSERT_TRUE(run(QStringLiteral("TESTEXTFLASH 300"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("Written Test External Flash Data OK"));
    EXPECT_EQ(programmer().extFlashPattern, QByteArray(256, char(0x2C)));

    program([](SimProgrammer &p) { p.extFlashFitted = false; });
    EXPECT_FALSE(run(QStringLiteral("TESTEXTFLASH 1")));
    EXPECT_EQ(message, QLatin1String("Failed to Test Ext Flash!"));
}

TEST_F(TargetChecksSim, DiagnosticsByteCheckedAfterTheRead)
{
    struct Case {
        quint8 byte3;
        bool result;
        const char *message;
    } cases[] = {
        {0x10, true, "Successfully read diagnostics.\n"},
        {0x3C, false, "Diagnostics Check Fail, expected 0x10 at byte 3, but found 0x3C"},
    };
    for (const Case &c : cases) {
        program([&](SimProgrammer &p) {
            p.diagnostics = QByteArray(51, '\0');
            p.diagnostics[3] = char(c.byte3);
        });
        EXPECT_EQ(run(QStringLiteral("READDIAGNOSTICS CHECK 3 16")), c.result);
        EXPECT_EQ(message, QLatin1String(c.message));
        EXPECT_EQ(block(51), programmer().diagnostics);
    }
    EXPECT_FALSE(run(QStringLiteral("READDIAGNOSTICS CHECK 56 0")));
    EXPECT_EQ(message, QLatin1String("Invalid Check Byte passed"));
}

TEST_F(TargetChecksSim, NimbusModeRecoveredThenJtagIdChecked)
{
    writeProject(QStringLiteral("arm.prj"), 9);
    frame.BaseProject = QStringLiteral("arm.prj");
    program([](SimProgrammer &p) { p.targetJtagId = 0x4BA00477; });
    const QStringList script = {QStringLiteral(";start"), QStringLiteral("LoadConfig #arm.prj"),
                                QStringLiteral("PUTINNMBMODE"), QStringLiteral("CHECKJTAGID 0x0BA00477"),
                                QStringLiteral("PUTINNMBMODE")};
    ASSERT_TRUE(runScriptTicks(engine, script)) << "stuck at " << engine.CurrentLineText[0].toStdString() << ": "
                                   << frame.GetCurrentErrorMessage().toStdString();
    // The first check inserted the nine lines; the second found the programmer in Nimbus mode.
    ASSERT_EQ(engine.ScriptLines[0].size(), script.size() + 9);
    EXPECT_EQ(engine.ScriptLines[0].at(3), QLatin1String("LoadConfig #arm.prj"));
    EXPECT_EQ(programmer().systemState, 33);
    EXPECT_EQ(frame.JTAGReadID, 0x4BA00477u);
    EXPECT_EQ(programmer().ispRequests, 1);
}
