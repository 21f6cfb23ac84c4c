// Choosing a channel's projects: base and programming project, the configuration override
// that reloading lines use, the once-per-run base project check, the programmer's project
// list, and the residency check where no upload can help.

#include "CommandsFixture.h"
#include "commands/RecoveryLines.h"
#include "common/ScriptedPrompts.h"
#include "engine/ProgrammerOps.h"
#include "platform/KWMessageDlg.h"
#include "formats/CollectionBuilder.h"
#include "jobs/ProjectList.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

namespace {

// SetUp writes a single project file and a collection of two projects into a temporary folder that
// serves as the script path. Tests run selection and check lines against these files and compare
// the message, the frame's project fields and its error note. The programmer's project list comes
// from the fixture's preview and previewOk fields, so the store can be given any content or made
// to fail. Many tests go through a table of cases and reset the frame's fields before each,
// because the commands leave values there that affect the next line.
class ProjectSelection : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        engine.ScriptPath = dir.path();
        ProjectBuilder unit;
        unit.projectName = "UNIT";
        // The names on disk are in mixed case while the script lines are not, so the tests also
        // cover finding a file whatever its case.
        ASSERT_TRUE(unit.writeTo(path(QStringLiteral("Unit.prj"))));
        CollectionBuilder set;
        for (const char *name : {"ALPHA", "BETA"}) {
            ProjectBuilder b;
            b.projectName = name;
            set.projects.push_back(b);
        }
        // The file is closed, and its data written out, when this object goes out of scope at the
        // end of SetUp.
        QFile out(path(QStringLiteral("Set.Bpc")));
        ASSERT_TRUE(out.open(QIODevice::WriteOnly));
        out.write(set.bytes());
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }

    // The names go into the text twice and exactly as given, so callers pass them in the case and
    // with the commas they expect to see.
    static QString missingText(const QString &names)
    {
        return QStringLiteral("Failed to find Project(s) '") + names
               + QStringLiteral("' in Programmer FLASH Memory.\nThis Programming Project cannot be found in the "
                                "Programmer FLASH Memory Store.\nPlease upload the project(s) called '")
               + names + QStringLiteral("' to the programmer and then try running the script again.");
    }

    QTemporaryDir dir;
    ScriptedPrompts prompts;
};

} // namespace

TEST_F(ProjectSelection, BaseAndProgrammingProjectsNameTheCollectionAsFound)
{
    // "before" marks a field the line must leave alone. A file that is found gives its full path
    // as spelt on disk, while one that is not found keeps the name from the line in upper case,
    // and the command still succeeds. The remembered collection is the line's own name, not the
    // path.
    struct Case
    {
        const char *prompted;
        const char *line;
        QString base, collection, programming;
    };
    const QString set = path(QStringLiteral("Set.Bpc"));
    const Case cases[] = {
        {"", "SetBaseProject #set.bpc #alpha", set + " #ALPHA", "SET.BPC", "before"},
        {"", "SetBaseProject #missing.bpc#", "MISSING.BPC", "MISSING.BPC", "before"},
        {"", "SetBaseProject #unit.prj", path("Unit.prj"), "UNIT.PRJ", "before"},
        // A prompted collection takes the place of the line's, which is then not remembered.
        {"/lib/Chosen.bpc", "SetBaseProject #set.bpc #beta", "/lib/Chosen.bpc #BETA", "before", "before"},
        {"", "SetProgProject #set.bpc #beta", "before", "before", set + " #BETA"},
        {"/lib/Chosen.bpc", "SetProgProject #set.bpc", "before", "before", "/lib/Chosen.bpc"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Set for each case, the empty value included, so that a prompted collection from one row
        // does not carry over to the next.
        engine.ProjectCollection = QString::fromLatin1(c.prompted);
        state.BaseProject = state.BaseCollection = state.ProgrammingProject = QStringLiteral("before");
        message.clear();
        EXPECT_TRUE(run(QString::fromLatin1(c.line)));
        EXPECT_EQ(message, QString());
        EXPECT_EQ(state.BaseProject, c.base);
        EXPECT_EQ(state.BaseCollection, c.collection);
        EXPECT_EQ(state.ProgrammingProject, c.programming);
    }
}

TEST_F(ProjectSelection, AConfigurationOverrideReplacesTheReloadLineUntilCleared)
{
    ASSERT_TRUE(run(QStringLiteral("SetBaseProject #set.bpc #alpha")));
    // Spaces around the text are dropped and the rest is put in upper case, but the inner spacing
    // and # signs stay as written.
    ASSERT_TRUE(run(QStringLiteral("SetConfigOverride   #coll.bpc #app#PsuVoltage=5  ")));
    EXPECT_EQ(state.ConfigOverride, QStringLiteral("#COLL.BPC #APP#PSUVOLTAGE=5"));
    // The override applies to both reload keywords, so only the keyword may differ between the two
    // passes.
    for (const bool autoInit : {false, true}) {
        SCOPED_TRACE(autoInit);
        engine.UseAutoInit = autoInit;
        const QString keyword = autoInit ? QStringLiteral("GoAutoInit") : QStringLiteral("LoadConfig");
        const QStringList recovery = RecoveryLines::programmingMode(engine, Ch, QStringLiteral("NMBISPInit"));
        // Stops the test here, since taking the first entry of an empty list is not allowed.
        ASSERT_FALSE(recovery.isEmpty());
        EXPECT_EQ(recovery.first(), keyword + QStringLiteral(" #COLL.BPC #APP#PSUVOLTAGE=5"));
    }

    engine.UseAutoInit = false;
    // Without a parameter the override is emptied, and the reload line is built again from the
    // base project chosen at the start of the test.
    ASSERT_TRUE(run(QStringLiteral("SetConfigOverride")));
    EXPECT_EQ(state.ConfigOverride, QString());
    EXPECT_EQ(engine.programmer().GetLoadConfigCommand(Ch),
              QStringLiteral("LoadConfig #") + path(QStringLiteral("Set.Bpc")) + QStringLiteral(" #ALPHA"));
}

TEST_F(ProjectSelection, ValidateChecksTheBaseProjectFileAndName)
{
    // The name is compared only when the line gives one, and without regard to case. A prompted
    // collection that cannot be found is passed over and the line's own file is checked, so
    // gone.bpc ends in the error for MISSING.PRJ. A collection without the project is the one
    // failure here that also leaves a note.
    struct Case
    {
        const char *prompted;
        const char *line;
        bool ok;
        QString message, note;
    };
    const Case cases[] = {
        {"", "Validate", false, "No Project to check was passed", ""},
        {"", "Validate #missing.prj", false, "Failed to find base project - MISSING.PRJ", ""},
        {"", "Validate #unit.prj", true, "", ""},
        {"", "Validate #unit.prj #unit", true, "", ""},
        {"", "Validate #unit.prj #other", false, "Invalid project Id, expected OTHER, but found UNIT", ""},
        {"", "Validate #set.bpc #beta", true, "", ""},
        {"", "Validate #set.bpc #gamma", false, "Failed to find project in collection",
         "Project GAMMA not found in Collection"},
        // An existing prompted collection is checked in place of the line's file.
        {"set.bpc", "Validate #missing.prj #alpha", true, "", ""},
        {"gone.bpc", "Validate #missing.prj #alpha", false, "Failed to find base project - MISSING.PRJ", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        engine.ProjectCollection = QString::fromLatin1(c.prompted);
        // A passed check is remembered and lets later lines through unchecked, so without this
        // reset the failing rows that follow a passing one would succeed.
        state.BaseProjectValidated = false;
        state.OnErrorNote.clear();
        message.clear();
        EXPECT_EQ(run(QString::fromLatin1(c.line)), c.ok);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(state.OnErrorNote, c.note);
        EXPECT_EQ(state.BaseProjectValidated, c.ok);
    }
}

TEST_F(ProjectSelection, ValidateChecksOncePerProductionRun)
{
    ASSERT_TRUE(run(QStringLiteral("Validate #unit.prj #unit")));
    EXPECT_TRUE(run(QStringLiteral("Validate #missing.prj"))) << "already checked in this run";

    engine.iNumBrix = Ch + 1;
    // Starting auto programming forgets the earlier pass, so the line that was let through above
    // is now checked and fails.
    engine.SetAutoProgram(true);
    EXPECT_FALSE(run(QStringLiteral("Validate #missing.prj")));
    EXPECT_EQ(message, QStringLiteral("Failed to find base project - MISSING.PRJ"));
}

TEST_F(ProjectSelection, TheProjectListReadReportsItsOutcome)
{
    preview = {QStringLiteral("ALPHA=1")};
    EXPECT_TRUE(run(QStringLiteral("GetProjectListFromProgrammer")));
    EXPECT_EQ(message, QStringLiteral("Got project list OK"));

    // From here the programmer's list cannot be read, although preview still holds ALPHA.
    previewOk = false;
    EXPECT_FALSE(run(QStringLiteral("GetProjectListFromProgrammer")));
    EXPECT_EQ(message, ProjectList::kFetchFailed);
    // The failure is kept in the frame's hint as well as in message, which is why the hint is
    // emptied before the next check.
    EXPECT_EQ(state.labVersion.hint, ProjectList::kFetchFailed);

    // The residency check reads a list only when none has been read.
    state.labVersion.hint.clear();
    // ALPHA was in the list read first, but the failed read has left none to use, so the check
    // reads again and reports that failure.
    EXPECT_FALSE(run(QStringLiteral("CheckProjectInProgrammer ALPHA")));
    EXPECT_EQ(message, ProjectList::kFetchFailed);
    EXPECT_EQ(state.labVersion.hint, ProjectList::kFetchFailed);
}

TEST_F(ProjectSelection, WithoutAnUploadToolMissingProjectsFailWithoutAQuestion)
{
    preview = {QStringLiteral("ALPHA=1"), QStringLiteral("BETA=9")};
    // Stands in for the records: MAIN.F1 holds beta, MAIN.BAD fails with its own error, and other
    // fields such as MAIN.F2 hold GAMMA.
    records.writeData = [](QString &value, const QString &field, QString &error) {
        if (field == QLatin1String("MAIN.BAD")) {
            error = QStringLiteral("no such field");
            return false;
        }
        value = field == QLatin1String("MAIN.F1") ? QStringLiteral("beta") : QStringLiteral("GAMMA");
        return true;
    };
    // Names match whatever their case, so beta is found as BETA. With references each value is
    // followed by a comma and an empty reference adds nothing, so F1, nothing, F2 becomes
    // "beta,GAMMA,", and the last comma is not taken for a missing project. In the row with four
    // references the last would give GAMMA and fail the check if it counted. A field that cannot
    // be read fails with the record's error and no note.
    struct Case
    {
        const char *line;
        bool ok;
        QString message, note;
    };
    const Case cases[] = {
        {"CheckProjectInProgrammer alpha,beta", true, "", ""},
        {"CheckProjectInProgrammer ALPHA,GAMMA", false, missingText("ALPHA,GAMMA"),
         "Project(s) 'ALPHA,GAMMA' not found in Programmer"},
        {"CheckProjectInProgrammer @Main.F1", true, "", ""},
        {"CheckProjectInProgrammer @MAIN.F1,,MAIN.F2", false, missingText("beta,GAMMA,"),
         "Project(s) 'beta,GAMMA,' not found in Programmer"},
        // Only the first three references count.
        {"CheckProjectInProgrammer @MAIN.F1,MAIN.F1,MAIN.F1,MAIN.F2", true, "", ""},
        {"CheckProjectInProgrammer @MAIN.BAD", false, "no such field", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // The hint and the note are left by a failing row and would otherwise be seen in the next
        // one.
        state.labVersion.hint.clear();
        state.OnErrorNote.clear();
        message.clear();
        EXPECT_EQ(run(QString::fromLatin1(c.line)), c.ok);
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(state.OnErrorNote, c.note);
    }
    // With no upload tool bound the operator has nothing to decide, so even the failing rows ask
    // no question.
    EXPECT_TRUE(prompts.asked().isEmpty());
}

TEST_F(ProjectSelection, AnUploadWithoutACollectionFileFailsAndForgetsThePrompt)
{
    preview = {QStringLiteral("ALPHA=1")};
    int uploads = 0;
    // Binding an upload tool is what makes the check ask the operator; the counter shows whether
    // the tool was started.
    engine.OnRunFerrier = [&uploads](const QString &) { ++uploads; };
    struct Case
    {
        const char *prompted;
        QString message, note;
    };
    // Neither the prompted collection nor the base collection exists: the text names the
    // prompted one when there is one.
    const Case cases[] = {
        {"/lib/Gone.bpc", "Failed to find Project Collection '/lib/Gone.bpc'",
         "Project Collection'/lib/Gone.bpc' not found."},
        {"", "Failed to find Project Collection 'GONE.BPC'", "Project Collection'GONE.BPC' not found."},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.prompted);
        state.BaseCollection = QStringLiteral("GONE.BPC");
        // Set again in each pass, because the command empties it when the collection is not found.
        engine.ProjectCollection = QString::fromLatin1(c.prompted);
        state.labVersion.hint.clear();
        // The operator agrees to the upload, so the failure comes from the collection file and not
        // from a refusal.
        prompts.answerMessage(mrYes, QStringLiteral("BETA"));
        EXPECT_FALSE(run(QStringLiteral("CheckProjectInProgrammer ALPHA,BETA")));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(state.OnErrorNote, c.note);
        // The prompted name is dropped after the failure, so a later line does not run into the
        // same absent file.
        EXPECT_EQ(engine.ProjectCollection, QString());
    }
    // The collection file is looked for before the tool is started, so agreeing twice still gives
    // no upload.
    EXPECT_EQ(uploads, 0);
}
