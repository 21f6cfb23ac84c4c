// The programmer's project store over the simulator: a script checks that its projects are
// held, and when they are not the operator may refuse (auto programming stops) or have the
// collection uploaded, after which the store is read again.

#include "CommandsSimFixture.h"
#include "common/ScriptedPrompts.h"
#include "platform/KWMessageDlg.h"
#include "formats/LoadedProject.h"

#include <QDir>
#include <QFile>

namespace {

class ProjectStoreCheck : public CommandsSimTest
{
protected:
    void SetUp() override
    {
        CommandsSimTest::SetUp();
        program([](SimProgrammer &p) { ASSERT_TRUE(p.loadStoreUpload(uploadOfProjects({"APP1"}))); });
        QFile collection(QDir(dir.path()).filePath(QStringLiteral("Coll.bpc")));
        ASSERT_TRUE(collection.open(QIODevice::WriteOnly));
        // The content does not matter, because the bound upload tool only notes the path, but the
        // file has to exist for an upload to go ahead.
        collection.write("a collection the upload tool reads");
        collection.close();
        ASSERT_TRUE(run(QStringLiteral("SetBaseProject #coll.bpc #APP1")));
        // Switched on so that a refusal can be seen to switch it off.
        engine.AutoProgram = true;
        engine.OnShutdownNetwork = [this] { ++shutdowns; };
    }

    // The upload tool: the store then holds what the collection holds.
    void bindUpload(const QByteArray &upload)
    {
        // The upload is captured by value, because the engine calls this later, when the caller's
        // argument may be gone.
        engine.OnRunFerrier = [this, upload](const QString &collection) {
            uploads << collection;
            program([&upload](SimProgrammer &p) { ASSERT_TRUE(p.loadStoreUpload(upload)); });
        };
    }

    QStringList preview() const
    {
        const QStringList *list = engine.ProjectPreview[0].get();
        // The pointer is null until a list has been read, which gives an empty result here.
        return list ? *list : QStringList();
    }

    const QString missing = QStringLiteral(
        "Failed to find Project(s) 'APP1,APP2' in Programmer FLASH Memory.\nThis Programming Project cannot be "
        "found in the Programmer FLASH Memory Store.\nPlease upload the project(s) called 'APP1,APP2' to the "
        "programmer and then try running the script again.");

    ScriptedPrompts prompts;
    QStringList uploads;
    int shutdowns = 0;
};

} // namespace

TEST_F(ProjectStoreCheck, HeldProjectsPassWithoutAQuestion)
{
    // Bound although nothing should be uploaded, so that an unwanted upload would be noticed.
    bindUpload(uploadOfProjects({"APP1", "APP2"}));
    ASSERT_TRUE(run(QStringLiteral("GetProjectListFromProgrammer"))) << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("Got project list OK"));
    EXPECT_EQ(preview(), QStringList{QStringLiteral("APP1=1")});

    message.clear();
    EXPECT_TRUE(run(QStringLiteral("CheckProjectInProgrammer app1"))) << message.toStdString();
    EXPECT_EQ(message, QString());
    EXPECT_TRUE(prompts.asked().isEmpty());
    EXPECT_TRUE(uploads.isEmpty());
    EXPECT_TRUE(engine.AutoProgram);
}

TEST_F(ProjectStoreCheck, RefusingTheUploadStopsAutoProgramming)
{
    bindUpload(uploadOfProjects({"APP1", "APP2"}));
    // The prompt text has a line for the absent project: its name padded to 32 characters, a tab
    // and FAIL.
    prompts.answerMessage(mrNo, QStringLiteral("APP2").leftJustified(32) + QStringLiteral("\tFAIL\n"));
    EXPECT_FALSE(run(QStringLiteral("CheckProjectInProgrammer APP1,APP2")));
    EXPECT_EQ(message, missing);
    EXPECT_EQ(frame.OnErrorNote, QStringLiteral("Project(s) 'APP1,APP2' not found in Programmer"));
    EXPECT_FALSE(engine.AutoProgram);
    EXPECT_EQ(shutdowns, 1);
    EXPECT_TRUE(uploads.isEmpty());
}

TEST_F(ProjectStoreCheck, AnAcceptedUploadIsReadBackFromTheProgrammer)
{
    struct Case
    {
        const char *name;
        QByteArray upload;
        bool held;
    };
    const Case cases[] = {{"upload holds both", uploadOfProjects({"APP1", "APP2"}), true},
                          {"upload still lacks APP2", uploadOfProjects({"APP1", "APP3"}), false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // The previous case's upload changed the store, so it goes back to APP1 alone and APP2 is
        // missing again.
        program([](SimProgrammer &p) { ASSERT_TRUE(p.loadStoreUpload(uploadOfProjects({"APP1"}))); });
        frame.labVersion.hint.clear();
        uploads.clear();
        message.clear();
        bindUpload(c.upload);
        prompts.answerMessage(mrYes, QStringLiteral("Would you like to upload now?"));
        EXPECT_EQ(run(QStringLiteral("CheckProjectInProgrammer APP1,APP2")), c.held);
        EXPECT_EQ(uploads, QStringList{QDir(dir.path()).filePath(QStringLiteral("Coll.bpc"))});
        EXPECT_EQ(message, c.held ? QString() : missing);
        // The store held one project before the upload and holds two after it in both cases, so a
        // list of one would be the stale one.
        EXPECT_EQ(preview().size(), 2) << "the list is the one read after the upload";
        // Unlike a refusal, a check that fails after an accepted upload leaves auto programming
        // on.
        EXPECT_TRUE(engine.AutoProgram);
        EXPECT_EQ(shutdowns, 0);
    }
}
