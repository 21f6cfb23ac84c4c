// Production-control-file mode: the script selection with the operator's answers, the
// tick that runs the script a production control file names, and the frame's production
// control file row.

#include "MainLoopRig.h"
#include "engine/PromptMemory.h"
#include "jobs/ProductionControlScript.h"

#include <QDir>

using shelltest::LoopRig;

namespace {

using OP = OperatorPrompts;

// Checks how a production control file, a text of comma-separated entries, leads to the script a
// channel runs. The fixture writes such files and packed scripts under the rig's home folder and
// queues the operator's answer before the call that asks for it. The tests enter at three levels:
// the selection function itself, a tick of the main loop, and a click on the frame's row. What a
// choice did is then read from the global projects list, the prompt memory and the frame.
const QString kCaption = QStringLiteral("Select Production Control File");
const QByteArray kQR = "QRCODE,9001%CHECKSUM%003%DSK%0220000000000100002002590642%UUID16FORMAT%%UUID16%\r\n"
                       "UUID16FORMAT,01\r\n";
// The fixture's scripts hold RESETERRORS as their single command, so counting this command on the
// line counts the script runs.
constexpr int kResetErrors = 3;

class ControlFileMode : public ::testing::Test
{
protected:
    // Channels 1 to 3 are disabled, which leaves channel 0 as the one that can ask or run; the
    // counts in the tests rely on that.
    ControlFileMode()
        : r({{"General", "Prompt PCF Mode", "1"},
             {"Pell Module 1", "Enabled", "Disabled"},
             {"Pell Module 2", "Enabled", "Disabled"},
             {"Pell Module 3", "Enabled", "Disabled"}})
    {
    }

    void SetUp() override
    {
        // Without this mode the selection would not be part of a tick, so the fixture stops early
        // if the setting did not reach the script.
        ASSERT_TRUE(r.script().UseProductionControlFile);
        write(QStringLiteral("product/label.txt"), "^XA^XZ");
        writeScript(QStringLiteral("product/Unit.VSF"), ";VSFHeader|u\r\nRESETERRORS\r\n");
        // Deep is written with a capital letter on purpose: one test names it in lower case and
        // expects the spelling on disk back.
        writeScript(QStringLiteral("product/sub/Deep.VSF"), ";VSFHeader|d\r\nRESETERRORS\r\n");
    }

    QString path(const QString &relative) const { return r.rig.home() + QLatin1Char('/') + relative; }

    // Creates the folders on the way and replaces an existing file, so a loop may write the same
    // control file again for each case. Returns the full path, which the tests compare with what
    // the station kept.
    QString write(const QString &relative, const QByteArray &bytes) const
    {
        const QString file = path(relative);
        QDir().mkpath(QFileInfo(file).path());
        QFile f(file);
        EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
        f.write(bytes);
        return file;
    }

    // ASSERT_TRUE can be used only in a function returning void, so this helper gives no path
    // back. A failed pack leaves just this helper; the calling test goes on.
    void writeScript(const QString &relative, const QByteArray &plain) const
    {
        QByteArray stored;
        QString message;
        ASSERT_TRUE(ScriptFile::pack(plain, stored, message)) << message.toStdString();
        write(relative, stored);
    }

    // A production control file of the product folder naming the script.
    QString controlFile(const QByteArray &scriptName, const QString &name = QStringLiteral("product/Unit.csv")) const
    {
        return write(name, "SCRIPTNAME," + scriptName + "\r\nLABELCONTROL,label.txt\r\n" + kQR);
    }

    // Each call makes a new PromptMemory, so the value has to come from the store that its
    // instances share. The default key is the one the script selection uses; the frame's row
    // remembers under the script's name instead.
    static QString remembered(const QString &script = QLatin1String(ScriptSelectionMemoryName))
    {
        return PromptMemory().printTemplate(script, QStringLiteral("GLOBAL_PRINT_PASS"));
    }

    bool select(QString &script) { return GetScriptFleFromProductionControlFile(r.script(), 0, script); }

    // Counts over everything asked since the rig was made, leaving out other kinds of prompt; each
    // match adds one.
    int controlFileQuestions() const
    {
        int n = 0;
        for (const ScriptedPrompts::Question &q : r.prompts.asked())
            n += q.kind == ScriptedPrompts::Kind::ProductionControlFile;
        return n;
    }

    LoopRig r;
};

TEST_F(ControlFileMode, CancelChangesNothing)
{
    const QString last = controlFile("Unit.txt", QStringLiteral("product/Last.csv"));
    // Remembered in advance for two checks: the prompt must offer this file first, and cancelling
    // must leave it as the remembered one.
    PromptMemory().setPrintTemplate(QLatin1String(ScriptSelectionMemoryName), QStringLiteral("GLOBAL_PRINT_PASS"), last);
    r.script().SetAutoProgram(true);
    r.script().GlobalProjectsList = {QStringLiteral("PROMPT_FOR_REPOSITORY_SN=INC1")};
    r.prompts.answerProductionControlFile(std::nullopt, kCaption);
    // A marker value: it shows that a cancelled selection does not even clear the caller's string.
    QString script = QStringLiteral("kept");
    EXPECT_FALSE(select(script));
    EXPECT_EQ(script, QStringLiteral("kept"));
    EXPECT_EQ(r.script().GlobalProjectsList, QStringList{QStringLiteral("PROMPT_FOR_REPOSITORY_SN=INC1")});
    EXPECT_EQ(remembered(), last);
    EXPECT_EQ(r.frame(0).GetProductionControlFile(), QString());
    EXPECT_TRUE(r.script().AutoProgram);

    const OP::ProductionControlFileRequest &asked = r.prompts.asked().last().productionControlFile;
    EXPECT_EQ(asked.initialFile, last) << "the last file is offered first";
    EXPECT_EQ(asked.scriptName, QString());
    ASSERT_TRUE(asked.chooser.has_value());
    EXPECT_EQ(asked.chooser->filter, QStringLiteral("Production Control Files (*.CSV)|*.CSV"));
}

TEST_F(ControlFileMode, ScriptNameResolvesInTheFilesFolderAsVsf)
{
    struct Case
    {
        const char *entry;
        const char *expected;
    };
    // The extension in the entry does not count: Unit.TXT gives Unit.VSF, and sub/Deep without one
    // gives Deep.VSF. For sub\deep.txt the backslash is taken as a folder separator and the name
    // is matched to Deep.VSF regardless of case.
    const Case cases[] = {
        {"Unit.TXT", "product/Unit.VSF"},
        {"sub\\deep.txt", "product/sub/Deep.VSF"},
        {"sub/Deep", "product/sub/Deep.VSF"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.entry);
        const QString file = controlFile(c.entry);
        // Starts with an old choice in front of an unrelated entry. Afterwards the old choice is
        // gone, X=1 is still there and the new one stands at the end, so the list never holds two.
        r.script().GlobalProjectsList = {QStringLiteral("GLOBAL_PRINT_PASS=/old.csv"), QStringLiteral("X=1")};
        r.prompts.answerProductionControlFile(file, kCaption);
        QString script;
        ASSERT_TRUE(select(script));
        EXPECT_EQ(script, path(QLatin1String(c.expected)));
        EXPECT_EQ(r.script().GlobalProjectsList,
                  (QStringList{QStringLiteral("X=1"), QStringLiteral("GLOBAL_PRINT_PASS=") + file}));
        EXPECT_EQ(remembered(), file);
        EXPECT_EQ(r.frame(0).GetProductionControlFile(), file);
    }
}

TEST_F(ControlFileMode, NoUsableScriptFailsTheChannelAndStopsAutoProgramming)
{
    // Files the window lets through although they name no script that is there: a plain
    // text file (only production control files are checked) and a file that is not there.
    const QString plain = write(QStringLiteral("product/notes.txt"), "SCRIPTNAME,gone.txt\r\n");
    struct Case
    {
        QString file;
        QString message;
    };
    // The first file has an entry, but gone.txt becomes gone.VSF, which does not exist in the
    // product folder. The second file cannot be read, so it yields no entry at all and gets the
    // other message.
    const Case cases[] = {
        {plain, QStringLiteral("Production Control File Script File not found - ") + path(QStringLiteral("product/gone.VSF"))},
        {path(QStringLiteral("product/none.csv")),
         QStringLiteral("Production Control File doesn't contain entry for Script File.")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file.toStdString());
        // Each case ends with auto programming off and a script error on the frame, so both are
        // put back before the next one; otherwise the checks below could pass on leftovers.
        r.script().SetAutoProgram(true);
        r.frame(0).SetOverrideError(oeNone);
        r.prompts.answerProductionControlFile(c.file, kCaption);
        QString script;
        EXPECT_FALSE(select(script));
        EXPECT_EQ(script, QString());
        EXPECT_EQ(r.frame(0).GetOverrideError(), oeScriptError);
        EXPECT_EQ(r.frame(0).GetCurrentErrorMessage(), c.message);
        EXPECT_FALSE(r.script().AutoProgram);
        EXPECT_EQ(remembered(), c.file) << "the choice is kept for next time";
    }
}

TEST_F(ControlFileMode, TickAsksOnceAndRunsTheNamedScript)
{
    const QString file = controlFile("Unit.txt");
    r.loop->actStartAutoExecute(true);
    r.prompts.answerProductionControlFile(file, kCaption);
    r.loop->timerMainTimer();
    EXPECT_EQ(r.count(kResetErrors), 1);
    // The chosen path is split: the bare file name goes to the frame and the channel's
    // configuration, the folder becomes the script path.
    EXPECT_EQ(r.frame(0).GetScriptName(), QStringLiteral("Unit.VSF"));
    EXPECT_EQ(r.script().ScriptPath, path(QStringLiteral("product")));
    EXPECT_EQ(r.station->config().channel(0).scriptFile, QStringLiteral("Unit.VSF"));
    EXPECT_FALSE(r.station->ShutdownRequested);

    // No further answer is queued for these two ticks. One run from the first tick and two from
    // these make three, with the question still asked once.
    r.loop->timerMainTimer();
    r.loop->timerMainTimer();
    EXPECT_EQ(r.count(kResetErrors), 3) << "later cycles reuse the choice";
    EXPECT_EQ(controlFileQuestions(), 1);
}

TEST_F(ControlFileMode, TickWithoutUsableScriptShutsDown)
{
    r.loop->actStartAutoExecute(true);
    r.prompts.answerProductionControlFile(path(QStringLiteral("product/none.csv")), kCaption);
    r.loop->timerMainTimer();
    EXPECT_EQ(r.count(kResetErrors), 0);
    // No lines were loaded for the channel, which goes with the zero commands counted on the line.
    EXPECT_TRUE(r.script().ScriptLines[0].isEmpty());
    EXPECT_FALSE(r.script().AutoProgram);
    EXPECT_FALSE(r.station->ShutdownRequested) << "the end of the tick carried out the shutdown";
    r.loop->timerMainTimer();
    EXPECT_EQ(controlFileQuestions(), 1) << "auto programming is off: nothing is asked";
}

TEST_F(ControlFileMode, FrameRowLetsOnlyASupervisorPickTheFile)
{
    const QString old = controlFile("Unit.txt", QStringLiteral("product/Old.csv"));
    const QString chosen = controlFile("Unit.txt", QStringLiteral("product/New.csv"));
    PellState &f = r.frame(0);
    // The script's base name, t, is what the prompt shows and the key under which the new choice
    // is remembered below.
    f.SetScriptName(QStringLiteral("t.VSF"));
    f.SetProductionControlFile(old);
    r.script().GlobalProjectsList = {QStringLiteral("GLOBAL_PRINT_PASS=") + old};
    // The row's handler is bound by the station and not by this test; calling an empty one would
    // throw.
    ASSERT_TRUE(f.OnProductionControlFileClick);

    // Nobody may while logged out or as an operator, nor for a channel being aborted.
    for (LoginMode mode : {LoginMode::Production, LoginMode::Operator}) {
        r.loop->loginMode = mode;
        f.OnProductionControlFileClick(nullptr, 0);
    }
    r.loop->loginMode = LoginMode::Supervisor;
    // The login is now sufficient, so the channel's state alone has to refuse this click.
    f.SetConnectionState(csAbort);
    f.OnProductionControlFileClick(nullptr, 0);
    // Covers all three clicks above, two by login mode and one by channel state.
    EXPECT_EQ(controlFileQuestions(), 0);
    EXPECT_EQ(f.GetProductionControlFile(), old);

    f.SetConnectionState(csNone);
    r.prompts.answerProductionControlFile(chosen, QStringLiteral("Select the Production Control File"));
    f.OnProductionControlFileClick(nullptr, 0);
    const OP::ProductionControlFileRequest &asked = r.prompts.asked().last().productionControlFile;
    EXPECT_EQ(asked.scriptName, QStringLiteral("t"));
    EXPECT_EQ(asked.initialFile, old);
    ASSERT_TRUE(asked.chooser.has_value());
    // The file chooser opens in the folder of the file the frame already has.
    EXPECT_EQ(asked.chooser->folder, path(QStringLiteral("product")));
    EXPECT_EQ(asked.chooser->defaultExtension, QStringLiteral("CSV"));
    EXPECT_EQ(r.script().GlobalProjectsList, QStringList{QStringLiteral("GLOBAL_PRINT_PASS=") + chosen});
    EXPECT_EQ(remembered(QStringLiteral("t")), chosen);
    EXPECT_EQ(f.GetProductionControlFile(), chosen);

    // Cancelled: the file stays.
    r.prompts.answerProductionControlFile(std::nullopt);
    // A cancelled prompt must not clear the row, although a new file was taken just before.
    f.OnProductionControlFileClick(nullptr, 0);
    EXPECT_EQ(f.GetProductionControlFile(), chosen);
}

} // namespace
