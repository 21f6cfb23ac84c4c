// The operator's once-per-run choices: a collection and project, a project of the
// collection, a data file and the NVR parameter file, with their remembered answers, the
// production control file's entries, and the check that the project is in the programmer.

#include "CommandsFixture.h"
#include "common/ScopedConfigHome.h"
#include "common/ScriptedPrompts.h"
#include "common/TestFiles.h"
#include "engine/PromptMemory.h"
#include "platform/KWMessageDlg.h"
#include "formats/CollectionBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// Runs the prompt lines on two channels of one engine, with ScriptedPrompts giving the operator's
// answers in place of dialogs. An answer lands in engine.GlobalProjectsList as key=value, or in
// ProjectCollection or a channel's NVR file name, and later lines look there before asking again.
// PromptMemory also keeps answers per script and only offers them as the starting choice, so
// clearing the engine's fields stands for a new run. Tests queue answers before running a line.
// The temporary folder serves as script folder and holds Set.BPC with ALPHA and BETA, and preview
// is the project list the programmer reports.
class PromptCommands : public CommandsTest
{
protected:
    static constexpr int Other = 4;

    void SetUp() override
    {
        CommandsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        engine.ScriptPath = dir.path();
        // Channel index Other is 4, so a count of 5 brings it in range.
        engine.iNumBrix = 5;
        engine.ChannelFrames[Other] = &other;
        // Both channels name the same script, so an answer remembered for one is filed under the
        // same script base as for the other.
        state.SetScriptName(path(QStringLiteral("Unit.VSF")));
        other.SetScriptName(path(QStringLiteral("Unit.VSF")));
        CollectionBuilder set;
        for (const char *name : {"ALPHA", "BETA"}) {
            ProjectBuilder b;
            b.projectName = name;
            set.projects.push_back(b);
        }
        write(QStringLiteral("Set.BPC"), set.bytes());
        // Both projects count as present in the programmer; a test that needs a missing project
        // replaces this list.
        preview = {QStringLiteral("ALPHA=1"), QStringLiteral("BETA=9")};
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    QString write(const QString &name, const QByteArray &bytes) const { return writeTestFile(dir.path(), name, bytes); }
    // Gives the key under which PromptMemory files this script's answers, so a test can look one
    // up directly.
    QString script() const { return PromptMemory::scriptBase(state.GetScriptName()); }

    // Clears wait first because it is shared with run(), and a value left by an earlier line would
    // otherwise be read as this line's result. The message is shared as well, so check it before
    // the next call.
    bool runOn(int channel, const QString &line)
    {
        wait = false;
        return engine.ProcessLine(channel, line, message, wait);
    }

    ScopedConfigHome home;
    QTemporaryDir dir;
    PellState other;
};

const QByteArray kNef = "[NVR]\r\nCount=1\r\n[NVR Param 0]\r\nImport=1\r\nName=Region\r\nValue=1\r\n";

} // namespace

// The first half answers the question and lets the second channel reuse it; the second half clears
// the engine's fields and checks that the old answers come back as suggestions, not as a decision.
TEST_F(PromptCommands, OneCollectionQuestionServesEveryChannelAndIsRememberedPerScript)
{
    const QString set = path(QStringLiteral("Set.BPC"));
    {
        ScriptedPrompts prompts;
        prompts.answerCollection(OperatorPrompts::CollectionAnswer{set, QStringLiteral("BETA")});
        // The parts after the bars are the key Main, the label for the collection and the label
        // for the project. Only the key goes into the stored entry.
        ASSERT_TRUE(run(QStringLiteral("PROMPTFORCOLLECTION |Main|Board set|Board"))) << message.toStdString();
        const auto &asked = prompts.asked().first().collection;
        EXPECT_EQ(asked.caption, QStringLiteral("Select a Project Collection and Project Name"));
        EXPECT_EQ(asked.collectionLabel, QStringLiteral("Board set"));
        EXPECT_EQ(asked.projectLabel, QStringLiteral("Board"));
        EXPECT_EQ(asked.chooser.title, QStringLiteral("Select the Board set"));
        // Nothing has been remembered for this script yet, so the dialog opens without a
        // suggestion.
        EXPECT_EQ(asked.collection, QString());
        // The second channel finds the collection chosen.
        EXPECT_TRUE(runOn(Other, QStringLiteral("PROMPTFORCOLLECTION |Main|Board set|Board")));
    }
    EXPECT_EQ(engine.ProjectCollection, set);
    // One entry after two channels ran shows that the second neither asked nor added its own.
    EXPECT_EQ(engine.GlobalProjectsList, QStringList{QStringLiteral("Main=BETA")});

    // The next run offers the answers again; an empty caption takes the default.
    engine.ProjectCollection.clear();
    // Both fields must be emptied, since an answer still held by the engine would suppress the
    // question this part needs.
    engine.GlobalProjectsList.clear();
    ScriptedPrompts prompts;
    // An empty optional stands for the operator cancelling.
    prompts.answerCollection(std::nullopt);
    EXPECT_FALSE(run(QStringLiteral("PROMPTFORCOLLECTION |Main")));
    EXPECT_EQ(message, QStringLiteral("Error no Project Collection and Project Name was chosen."));
    const auto &asked = prompts.asked().first().collection;
    EXPECT_EQ(asked.collection, set);
    EXPECT_EQ(asked.project, QStringLiteral("BETA"));
    EXPECT_EQ(asked.collectionLabel, QStringLiteral("Open an Vantora Project Collection"));
}

// The control file answers the prompt only when its collection exists and it has a project for the
// line's key; otherwise the operator is asked. In the first case Set.txt becomes Set.BPC in the
// folder of control.csv.
TEST_F(PromptCommands, TheProductionControlFileNamesTheCollectionWhenItExists)
{
    engine.UseProductionControlFile = true;
    struct Case
    {
        const char *title;
        QByteArray entries;
        bool asked;
    };
    const Case cases[] = {
        // The extension is forced and the name is taken in the control file's folder.
        {"Listed", "PROJECTCOLLECTION,Set.txt\r\nPROJECTNAME,Main,ALPHA\r\n", false},
        {"MissingCollection", "PROJECTCOLLECTION,Gone.BPC\r\nPROJECTNAME,Main,ALPHA\r\n", true},
        {"NoProjectForTheKey", "PROJECTCOLLECTION,Set.BPC\r\nPROJECTNAME,Other,ALPHA\r\n", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        // Each case must start unanswered, or the previous case's collection and project would be
        // reused.
        engine.ProjectCollection.clear();
        engine.GlobalProjectsList.clear();
        state.SetProductionControlFile(write(QStringLiteral("control.csv"), c.entries));
        ScriptedPrompts prompts;
        // The operator picks BETA while the control file names ALPHA, so the stored project tells
        // which source was used. The MissingCollection case has an entry for Main too, yet ends
        // with BETA, because the file's project is not taken without its collection.
        if (c.asked)
            prompts.answerCollection(OperatorPrompts::CollectionAnswer{path(QStringLiteral("Set.BPC")), QStringLiteral("BETA")});
        ASSERT_TRUE(run(QStringLiteral("PROMPTFORCOLLECTION |Main|Set"))) << message.toStdString();
        EXPECT_EQ(engine.ProjectCollection, path(QStringLiteral("Set.BPC")));
        EXPECT_EQ(engine.GlobalProjectsList.join(QLatin1Char(';')),
                  c.asked ? QStringLiteral("Main=BETA") : QStringLiteral("Main=ALPHA"));
    }
}

// The line succeeds but sets wait, so it is to be run again, and nothing is asked or stored
// meanwhile.
TEST_F(PromptCommands, ASilentProgrammerHoldsTheCollectionPromptOnTheLine)
{
    statusOk = false;
    ScriptedPrompts none;
    EXPECT_TRUE(run(QStringLiteral("PROMPTFORCOLLECTION |Main|Set")));
    EXPECT_TRUE(wait);
    EXPECT_EQ(engine.ProjectCollection, QString());
}

TEST_F(PromptCommands, RefusingTheUploadFailsAndForgetsTheCollection)
{
    // BETA is in the collection but no longer in the programmer's list, which leads to the upload
    // question.
    preview = {QStringLiteral("ALPHA=1")};
    int uploads = 0;
    engine.OnRunFerrier = [&uploads](const QString &) { ++uploads; };
    ScriptedPrompts prompts;
    prompts.answerCollection(OperatorPrompts::CollectionAnswer{path(QStringLiteral("Set.BPC")), QStringLiteral("BETA")});
    // Answers No to the offered upload; the counter must then stay at zero.
    prompts.answerMessage(mrNo);
    bool stopped = false;
    engine.OnShutdownNetwork = [&stopped] { stopped = true; };
    EXPECT_FALSE(run(QStringLiteral("PROMPTFORCOLLECTION |Main|Set")));
    EXPECT_EQ(message, QStringLiteral("Failed to find Project 'BETA' in Programmer FLASH Memory.\n"
                                      "This Programming Project cannot be found in the Programmer FLASH Memory Store.\n"
                                      "Please upload the project called 'BETA' to the programmer and then try "
                                      "running the script again."));
    EXPECT_EQ(state.OnErrorNote, QStringLiteral("Project 'BETA' not found in Programmer"));
    // The collection is dropped while the Main=BETA entry stays, so the two fields deliberately
    // differ after this failure.
    EXPECT_EQ(engine.ProjectCollection, QString());
    EXPECT_EQ(uploads, 0);
    // Only the line fails: the station goes on and the operator's answer stays.
    EXPECT_FALSE(stopped);
    EXPECT_EQ(engine.GlobalProjectsList, QStringList{QStringLiteral("Main=BETA")});
}

// The id is cut at its first underscore: BETA_x_y gives BETA, where a cut at the last one would
// give BETA_x. An id without an underscore is stored whole.
TEST_F(PromptCommands, TheProjectPromptStoresTheProjectOfTheChosenId)
{
    // Set directly, so the project prompt is tested without running the collection prompt first.
    engine.ProjectCollection = path(QStringLiteral("Set.BPC"));
    struct Case
    {
        const char *id;
        const char *stored;
    };
    for (const Case &c : {Case{"ALPHA_2", "ALPHA"}, Case{"BETA", "BETA"}, Case{"BETA_x_y", "BETA"}}) {
        SCOPED_TRACE(c.id);
        // All three cases use the key Board, which would count as answered after the first.
        engine.GlobalProjectsList.clear();
        ScriptedPrompts prompts;
        prompts.answerProject(QString::fromLatin1(c.id));
        ASSERT_TRUE(run(QStringLiteral("PROMPTFORPROJECT |Board|Main board"))) << message.toStdString();
        EXPECT_EQ(prompts.asked().first().project.caption, QStringLiteral("Select the Main board"));
        EXPECT_EQ(prompts.asked().first().project.collection, engine.ProjectCollection);
        EXPECT_EQ(engine.GlobalProjectsList, QStringList{QStringLiteral("Board=") + QLatin1String(c.stored)});
    }
    // Answered: not asked again. Cancelled under another key: fails.
    ScriptedPrompts prompts;
    // The last loop pass left Board=BETA in the list, so this succeeds with no answer queued.
    EXPECT_TRUE(run(QStringLiteral("PROMPTFORPROJECT |Board|Main board")));
    EXPECT_EQ(message, QStringLiteral("Project already selected"));
    prompts.answerProject(std::nullopt);
    // Keys are case-sensitive: board is not Board, so the question is put again.
    EXPECT_FALSE(run(QStringLiteral("PROMPTFORPROJECT |board|Main board")));
    EXPECT_EQ(message, QStringLiteral("No project selected to auto-program"));
}

TEST_F(PromptCommands, AFileKeyIsTakenAsWrittenAndItsAnswerRemembered)
{
    const QString hex = write(QStringLiteral("Data.HEX"), ":00000001FF\r\n");
    {
        ScriptedPrompts prompts;
        prompts.answerFile(hex, QStringLiteral("Select a File to Program"));
        ASSERT_TRUE(run(QStringLiteral("PROMPTFORFILE #Image#")));
        const auto &asked = prompts.asked().first().dataFile;
        EXPECT_EQ(asked.description, QStringLiteral("Image"));
        EXPECT_EQ(asked.browse.title, QStringLiteral("Select File"));
        // With no remembered file, browsing starts in the script folder.
        EXPECT_EQ(asked.browse.folder, engine.ScriptPath);
        // Answered: the same key is not asked again, the key with trailing blanks is.
        EXPECT_TRUE(run(QStringLiteral("PROMPTFORFILE #Image#")));
        prompts.answerFile(std::nullopt);
        EXPECT_FALSE(run(QStringLiteral("PROMPTFORFILE #Image  #")));
        EXPECT_EQ(message, QStringLiteral("Error no file was chosen."));
    }
    // The cancelled key with trailing blanks leaves no entry behind.
    EXPECT_EQ(engine.GlobalProjectsList, QStringList{QStringLiteral("Image=") + hex});
    // A fresh PromptMemory finds the file, so the answer doesn't depend on the object that stored
    // it.
    EXPECT_EQ(PromptMemory().project(script(), QStringLiteral("Image")), hex);
    // Drops the live answer but not the remembered one, so the next question opens with the same
    // file.
    engine.GlobalProjectsList.clear();
    ScriptedPrompts prompts;
    prompts.answerFile(hex);
    ASSERT_TRUE(run(QStringLiteral("PROMPTFORFILE #Image#")));
    EXPECT_EQ(prompts.asked().first().dataFile.file, hex);
}

// Only the asking channel gets the file name in a normal run; with DoBroadcastIfPossible set, the
// answer is copied to the other frame as well.
TEST_F(PromptCommands, TheNvrFileGoesToEveryFrameInABroadcastRun)
{
    const QString nef = write(QStringLiteral("Unit.NEF"), kNef);
    for (bool broadcast : {false, true}) {
        SCOPED_TRACE(broadcast);
        engine.DoBroadcastIfPossible = broadcast;
        // Both names are cleared so that the second pass asks again and any name found on the
        // other frame comes from this pass.
        state.SetPromptNVRFileName(QString());
        other.SetPromptNVRFileName(QString());
        ScriptedPrompts prompts;
        prompts.answerNvrFile(nef, QStringLiteral("Select the NVR Export File"));
        ASSERT_TRUE(run(QStringLiteral("PROMPTFORNVRFILE #Unit.NEF#"))) << message.toStdString();
        // The name in the line is looked up in the script folder and offered as the initial
        // choice.
        EXPECT_EQ(prompts.asked().first().nvrFile.initialFile, nef);
        EXPECT_EQ(state.GetPromptNVRFileName(), nef);
        EXPECT_EQ(other.GetPromptNVRFileName(), broadcast ? nef : QString());
    }
    // The other channel only checks the file, which has gone.
    ASSERT_TRUE(QFile::remove(nef));
    ScriptedPrompts none;
    // The broadcast pass left the name on this channel, so no question is asked and the missing
    // file is what fails the line.
    EXPECT_FALSE(runOn(Other, QStringLiteral("PROMPTFORNVRFILE #Unit.NEF#")));
    EXPECT_EQ(message, QStringLiteral("The 'NVR Parameter File' - Unit.NEF specified in the script file cannot be "
                                      "located.\nPlease copy the missing *.NEF file into the 'scripts folder'"));
}

TEST_F(PromptCommands, TheNvrFileComesFromTheControlFileOrIsRefused)
{
    engine.UseProductionControlFile = true;
    write(QStringLiteral("Board.NEF"), kNef);
    // Board.txt is read as Board.NEF beside the control file, the same forced extension as for
    // collections.
    state.SetProductionControlFile(write(QStringLiteral("control.csv"), "NVRFILENAME,Board.txt\r\n"));
    {
        ScriptedPrompts none;
        ASSERT_TRUE(run(QStringLiteral("PROMPTFORNVRFILE #Unit.NEF#"))) << message.toStdString();
        EXPECT_EQ(state.GetPromptNVRFileName(), path(QStringLiteral("Board.NEF")));
    }
    // With the stored name and the control file both gone, only the operator can supply the file,
    // even though UseProductionControlFile is still on.
    state.SetPromptNVRFileName(QString());
    state.SetProductionControlFile(QString());
    ScriptedPrompts prompts;
    prompts.answerNvrFile(std::nullopt);
    EXPECT_FALSE(run(QStringLiteral("PROMPTFORNVRFILE #Unit.NEF#")));
    EXPECT_EQ(message, QStringLiteral("Error - An NVR parameter file has not been selected."));
}
