// The operator's answers to the collection, project and file prompts reach the later lines
// of the script on a simulated programmer: auto programming starts the prompted projects at
// the pages the programmer's store holds them on, and the writes take the prompted data file
// and NVR parameter file. A
// project the store lacks fails at its prompt, before any later line can start it.

#include "CommandsSimFixture.h"
#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "formats/CollectionBuilder.h"
#include "formats/LoadedProject.h"

#include <QDir>
#include <QFile>

namespace {

class PromptedProjects : public CommandsSimTest
{
protected:
    void SetUp() override
    {
        CommandsSimTest::SetUp();
        // The store holds ALPHA and BETA; the collection the operator chooses from has GAMMA too.
        program([](SimProgrammer &p) { ASSERT_TRUE(p.loadStoreUpload(uploadOfProjects({"ALPHA", "BETA"}))); });
        CollectionBuilder set;
        for (const char *name : {"ALPHA", "BETA", "GAMMA"}) {
            ProjectBuilder b;
            b.projectName = name;
            set.projects.push_back(b);
        }
        write(QStringLiteral("Set.BPC"), set.bytes());
        frame.SetScriptName(path(QStringLiteral("Unit.VSF")));
        engine.AutoProgram = true;
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString write(const QString &name, const QByteArray &bytes) const { return writeTestFile(dir.path(), name, bytes); }

    // The store page the programmer's own project list gives a project.
    int storePage(const QString &project) const
    {
        const QStringList *list = engine.ProjectPreview[0].get();
        for (const QString &entry : list ? *list : QStringList())
            if (entry.section(QLatin1Char('='), 0, 0) == project)
                return entry.section(QLatin1Char('='), 1).toInt();
        return 0;
    }

    // The start request for the project at a store page: the page + 1, high byte first (as a
    // script's "TargetAutoProg 2" starts the project at page 1).
    static QByteArray startData(int page)
    {
        ++page;
        QByteArray bytes(2, '\0');
        bytes[0] = char(page >> 8);
        bytes[1] = char(page & 0xFF);
        return bytes;
    }

    ScriptedPrompts prompts;
};

} // namespace

TEST_F(PromptedProjects, AnswersReachTheLinesThatStartTheProjectsAndWriteTheFile)
{
    const QString image = write(QStringLiteral("image.bin"), "IMG1");
    prompts.answerCollection(OperatorPrompts::CollectionAnswer{path(QStringLiteral("Set.BPC")), QStringLiteral("BETA")});
    prompts.answerProject(QStringLiteral("ALPHA_2"));
    prompts.answerFile(image);

    ASSERT_TRUE(run(QStringLiteral("PROMPTFORCOLLECTION |Main|Set"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("PROMPTFORPROJECT |Board|Main board"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("PROMPTFORFILE #Main image"))) << message.toStdString();
    EXPECT_EQ(prompts.unanswered(), 0);
    EXPECT_EQ(engine.ProjectCollection, path(QStringLiteral("Set.BPC")));
    // The residency checks read the programmer's store.
    ASSERT_GT(storePage(QStringLiteral("BETA")), 0);
    ASSERT_GT(storePage(QStringLiteral("ALPHA")), 0);
    ASSERT_NE(storePage(QStringLiteral("ALPHA")), storePage(QStringLiteral("BETA")));

    struct Case
    {
        const char *line;
        const char *project;
    } cases[] = {{"TargetAutoProg $PROMPT_PROJECT|Main", "BETA"}, {"TargetAutoProg $PROMPT_PROJECT|Board", "ALPHA"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        program([](SimProgrammer &p) { p.autoProgCommand = 0; });
        ASSERT_TRUE(run(QLatin1String(c.line))) << message.toStdString();
        EXPECT_EQ(frame.GetAutoProgramProject(), QLatin1String(c.project));
        EXPECT_EQ(programmer().autoProgCommand, SimCommand::TargetAutoProg);
        EXPECT_EQ(programmer().autoProgData, startData(storePage(QLatin1String(c.project))));
    }

    // The prompted file, without a second question.
    program([](SimProgrammer &p) { p.systemState = SimState::NimbusMode; });
    ASSERT_TRUE(runScriptTicks(engine, {QString(), QStringLiteral("NMBFLASHWRITE 0 -1 PROMPT_FILE #Main image#")}))
        << frame.GetCurrentErrorMessage().toStdString();
    EXPECT_EQ(programmer().targetFlash.read(0, 4), QByteArray("IMG1"));

    // The prompted NVR parameter file: its parameters become writes to the target's EEPROM.
    const QString nef = write(QStringLiteral("Unit.NEF"), "[NVR]\r\nCount=1\r\n[NVR Param 0]\r\nImport=1\r\n"
                                                          "Name=Region\r\nType=BYTE\r\nLocation=0x20\r\nValue=2\r\n");
    prompts.answerNvrFile(nef);
    ASSERT_TRUE(runScriptTicks(engine, {QString(), QStringLiteral("PROMPTFORNVRFILE #Unit.NEF#"),
                                        QStringLiteral("NMBEEPROMWRITE 0 0 PROMPT_NVR_FILE #Unit.NEF#")}))
        << frame.GetCurrentErrorMessage().toStdString();
    EXPECT_EQ(frame.GetPromptNVRFileName(), nef);
    EXPECT_EQ(programmer().targetEeprom.read(0x20, 1), QByteArray(1, '\x02'));
    EXPECT_EQ(prompts.asked().size(), 4) << "each answer asked for once";
}

TEST_F(PromptedProjects, AProjectTheStoreLacksFailsAtItsPromptAndStartsNothing)
{
    prompts.answerProject(QStringLiteral("GAMMA_1"));
    engine.ProjectCollection = path(QStringLiteral("Set.BPC"));
    EXPECT_FALSE(run(QStringLiteral("PROMPTFORPROJECT |Board|Main board")));
    EXPECT_EQ(message, QStringLiteral("Failed to find Project 'GAMMA' in Programmer FLASH Memory.\n"
                                      "This Programming Project cannot be found in the Programmer FLASH Memory "
                                      "Store.\nPlease upload the project called 'GAMMA' to the programmer and then "
                                      "try running the script again."));
    EXPECT_GT(storePage(QStringLiteral("BETA")), 0) << "the store was read";
    EXPECT_EQ(storePage(QStringLiteral("GAMMA")), 0);

    EXPECT_FALSE(run(QStringLiteral("TargetAutoProg $PROMPT_PROJECT|Board")));
    EXPECT_EQ(programmer().autoProgCommand, 0) << "nothing started";
}
