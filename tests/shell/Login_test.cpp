// Login modes: what each mode offers (one table over MainLoop::actionStates), logging in
// and out with the two passwords, the close that needs a login, the password change, and
// that no password ever reaches a message, a panel or a log.

#include "MainLoopRig.h"
#include "common/LogCapture.h"
#include "dialogs/PasswordStore.h"
#include "engine/ProgrammerOps.h"
#include "platform/Registry.h"
#include "platform/Secrets.h"

#include <QFile>

using shelltest::Key;
using shelltest::LoopRig;

namespace {

// The expected texts below are compared whole, so kInvalid must match the loop's message exactly,
// line break included.
const QString kSupervisor = QStringLiteral("Sup3rvisor!");
const QString kOperator = QStringLiteral("op-line-7");
const QString kInvalid = QStringLiteral("Invalid Password!!\nPlease try again.");

// The set-up's two defaults, as hashes in the store.
void writeDefaults()
{
    // Only hashes go into the store, one value per role under an empty section name. The tests
    // call this after building their LoopRig and before the first login, so that a login has
    // something to be compared with.
    RegIniFile key(PasswordStore::KeyPath);
    key.WriteString(QString(), PasswordStore::defaultName(PasswordStore::Role::Supervisor),
                    Secrets::hashPassword(kSupervisor));
    key.WriteString(QString(), PasswordStore::defaultName(PasswordStore::Role::Operator),
                    Secrets::hashPassword(kOperator));
}

// Answers the login dialog from a queue and counts how often it was opened.
struct LoginDialog
{
    // One entry answers one opening of the dialog; std::nullopt stands for Cancel, and so does a
    // queue that has run empty.
    QList<std::optional<QString>> answers;
    int opened = 0;

    // The callback keeps a pointer to this object, so the loop must not ask for a login after the
    // LoginDialog has gone out of scope. A test that expects no question checks that the opened
    // count has not moved.
    void bind(MainLoop &loop)
    {
        loop.askLoginPassword = [this]() -> std::optional<QString> {
            ++opened;
            return answers.isEmpty() ? std::nullopt : answers.takeFirst();
        };
    }
};

// The letters turn into the two arguments of Loginout() in the row loop: P gives (false, false), O
// gives (true, false) and S gives (true, true).
enum Mode { P, O, S };

// One combination of inputs and the flags it must give. The expected string has one character for
// each of eleven flags, in the order listed above it, and a row that is too short or too long
// fails as well.
struct ModeRow
{
    Mode mode;
    bool autoProgram, portOpen, supervisorProduction, supervisorShutdown, timerBusy;
    // startAuto, shutdown, clearErrors, abort, setup, exit, repository, upload, connectAll,
    // fileRows, portErrorOpensSetup
    const char *expected;
};

// Writes the flags as a row of 1s and 0s, so that a failed comparison shows which action differs
// by its position. The order here must stay the same as in ModeRow's comment: "00000100100" has
// its 1s at the sixth and ninth places, so it offers only exit and connectAll.
QString flagsOf(const ActionStates &a)
{
    QString out;
    for (bool b : {a.startAuto, a.shutdown, a.clearErrors, a.abort, a.setup, a.exit, a.repository, a.upload,
                   a.connectAll, a.fileRows, a.portErrorOpensSetup})
        out += b ? QLatin1Char('1') : QLatin1Char('0');
    return out;
}

} // namespace

TEST(LoginModes, EachModeOffersItsActions)
{
    LoopRig r;
    // Set once for the whole table, so no row covers a station without its database.
    r.station->DatabaseOk = true;
    //                          auto   port   SupProd SupShut busy   SA SD CE AB SU EX RP UP CA FR PE
    const ModeRow rows[] = {
        {P, false, true, false, false, false, "10110100000"},
        {P, false, true, true, true, false, "00000000000"},
        {P, true, true, true, false, false, "00000100100"},
        {P, true, true, false, false, false, "01110100100"},
        {O, false, true, true, true, false, "10111100000"},
        {O, true, true, true, true, false, "01110100100"},
        {O, false, false, false, false, false, "10001100000"},
        {S, false, true, true, true, false, "10111111011"},
        {S, false, false, false, false, false, "10001110011"},
        {S, true, true, false, false, false, "01110100111"},
        {S, false, true, false, false, true, "10111110011"},
    };
    // The rows share one rig, so each row sets all of its inputs, including those that are false;
    // otherwise a value from the row before would carry over. A new input to the table has to be
    // set here for the same reason.
    for (const ModeRow &row : rows) {
        r.loop->Loginout(row.mode != P, row.mode == S);
        r.script().SetAutoProgram(row.autoProgram);
        r.script().programmer().PortOpen = row.portOpen;
        r.station->config().setFlag(QStringLiteral("General"), QStringLiteral("Supervisor Production"),
                                    row.supervisorProduction);
        r.station->config().setFlag(QStringLiteral("General"), QStringLiteral("Supervisor Shutdown"),
                                    row.supervisorShutdown);
        r.station->TimerBusy = row.timerBusy;
        const ActionStates a = r.loop->actionStates();
        EXPECT_EQ(flagsOf(a), QLatin1String(row.expected))
            << "mode " << row.mode << " auto " << row.autoProgram << " port " << row.portOpen << " prod "
            << row.supervisorProduction << " shut " << row.supervisorShutdown << " busy " << row.timerBusy;
        // These two are kept out of the string because they do not vary with the other inputs: the
        // password change is offered in every row, and the caption follows the mode alone.
        EXPECT_TRUE(a.changePassword);
        EXPECT_EQ(a.loginCaption, row.mode == P ? QStringLiteral("&Login") : QStringLiteral("&Logout"));
    }
    // The last row leaves TimerBusy set, so it is cleared before the rig is taken down.
    r.station->TimerBusy = false;
}

TEST(LoginModes, PasswordsChooseTheModeAndLoginTogglesIt)
{
    LoopRig r;
    writeDefaults();
    LoginDialog dialog;
    dialog.bind(*r.loop);
    EXPECT_EQ(r.loop->panels[2], QStringLiteral("Production Mode"));

    dialog.answers = {kOperator};
    r.loop->actLoginExecute();
    EXPECT_TRUE(r.loop->IsOperator());
    EXPECT_EQ(r.loop->panels[2], QStringLiteral("Operator Mode"));

    // A click while logged in logs out without a question; the next one asks again.
    r.loop->actLoginExecute();
    // The count is still 1 after two clicks, which shows that the second one logged out without
    // opening the dialog.
    EXPECT_EQ(dialog.opened, 1);
    EXPECT_EQ(r.loop->loginMode, LoginMode::Production);
    EXPECT_EQ(r.loop->panels[2], QStringLiteral("Production Mode"));

    dialog.answers = {kSupervisor};
    r.loop->actLoginExecute();
    EXPECT_EQ(dialog.opened, 2);
    EXPECT_TRUE(r.loop->IsSupervisor());
    EXPECT_EQ(r.loop->panels[2], QStringLiteral("Supervisor Mode"));
    // Logs the supervisor out again, so that the failed attempts below start from production mode.
    r.loop->actLoginExecute();

    // A wrong password and a cancelled dialog leave production mode as it was.
    dialog.answers = {QStringLiteral("guess"), std::nullopt};
    // Two attempts follow but only one answer is scripted, since only the wrong password should
    // bring up a message. The cancelled dialog comes second, so the last question asked must still
    // be the one about the wrong password.
    r.prompts.answerMessage(mrOk, kInvalid);
    r.loop->actLoginExecute();
    r.loop->actLoginExecute();
    EXPECT_EQ(r.loop->loginMode, LoginMode::Production);
    ASSERT_FALSE(r.prompts.asked().isEmpty());
    EXPECT_EQ(r.prompts.asked().last().text, kInvalid);
    EXPECT_EQ(r.prompts.asked().last().type, OperatorPrompts::MessageType::Error);
}

TEST(LoginModes, SupervisorProductionKeepsStartAutoOffAfterLogout)
{
    LoopRig r({{"General", "Supervisor Production", "1"}});
    writeDefaults();
    r.station->DatabaseOk = true;
    LoginDialog dialog;
    dialog.bind(*r.loop);
    // Production mode is set explicitly, so the first check does not rest on the mode the loop
    // starts in.
    r.loop->Loginout(false, false);
    EXPECT_FALSE(r.loop->actionStates().startAuto);
    dialog.answers = {kOperator};
    r.loop->actLoginExecute();
    EXPECT_TRUE(r.loop->actionStates().startAuto);
    // This click logs out, so it needs no entry in the queue, which is empty by now.
    r.loop->actLoginExecute();
    EXPECT_FALSE(r.loop->actionStates().startAuto);
}

TEST(LoginModes, QuittingWithSupervisorShutdownOpensTheLogin)
{
    // With Confirm Shutdown at 0, the request to log in is the only message the test has to script
    // for a close.
    LoopRig r({{"General", "Supervisor Shutdown", "1"}, {"General", "Confirm Shutdown", "0"}});
    writeDefaults();
    LoginDialog dialog;
    dialog.bind(*r.loop);

    r.prompts.answerMessage(mrOk, QStringLiteral("Please Login to quit Application!"));
    dialog.answers = {std::nullopt};
    // The login was cancelled, so the close is refused and nothing has been asked of the script
    // yet.
    EXPECT_FALSE(r.loop->FormCloseQuery());
    EXPECT_EQ(dialog.opened, 1);
    EXPECT_FALSE(r.script().CloseRequested);

    r.prompts.answerMessage(mrOk, QStringLiteral("Please Login to quit Application!"));
    dialog.answers = {kOperator};
    EXPECT_FALSE(r.loop->FormCloseQuery());
    EXPECT_TRUE(r.loop->IsOperator());
    EXPECT_FALSE(r.script().CloseRequested) << "the login only opens the way; the next close goes";

    // Now that an operator is logged in, the close goes through without another message. It is
    // judged by its effects, CloseRequested and terminated, and not by the return value.
    r.loop->FormCloseQuery();
    EXPECT_TRUE(r.script().CloseRequested);
    EXPECT_TRUE(r.terminated);
}

TEST(LoginModes, AStoreThatCannotBeReadRefusesTheLogin)
{
    LoopRig r;
    writeDefaults();
    const QString file = Registry::fileName(Registry::Hive::CurrentUser);
    // A directory takes the place of the store's file, so opening it as a file fails whatever
    // rights the test runs with. The removal is asserted because writeDefaults() must have created
    // the file first.
    ASSERT_TRUE(QFile::remove(file));
    ASSERT_TRUE(QDir().mkpath(file));
    LoginDialog dialog;
    dialog.bind(*r.loop);
    // The password is the right one, so a refusal can only come from the unreadable store.
    dialog.answers = {kSupervisor};
    r.prompts.answerMessage(mrOk, QStringLiteral("The password store cannot be read"));
    r.loop->actLoginExecute();
    EXPECT_EQ(r.loop->loginMode, LoginMode::Production);
    // Removes the directory so that it does not stay where the store's file belongs.
    QDir(file).removeRecursively();
}

TEST(LoginModes, ThePasswordChangeReplacesTheMatchingRolesPassword)
{
    LoopRig r;
    writeDefaults();
    LoginDialog dialog;
    dialog.bind(*r.loop);
    // Each pair is the current password and the new one. No role is named: the role whose password
    // matches the first half is the one that changes, so the second pair matches none and is
    // refused.
    QList<std::pair<QString, QString>> changes = {{kOperator, QStringLiteral("op-2")},
                                                  {QStringLiteral("nope"), QStringLiteral("x")}};
    r.loop->askPasswordChange = [&changes]() -> std::optional<std::pair<QString, QString>> {
        if (changes.isEmpty())
            return std::nullopt;
        return changes.takeFirst();
    };
    r.loop->actChangePasswordExecute();
    r.prompts.answerMessage(mrOk, kInvalid);
    r.loop->actChangePasswordExecute();
    r.loop->actChangePasswordExecute(); // cancelled: nothing

    // Three answers serve four clicks: the old operator password is refused, the new one logs in,
    // the third click logs out without taking an answer, and the last logs in the supervisor.
    dialog.answers = {kOperator, QStringLiteral("op-2"), kSupervisor};
    r.prompts.answerMessage(mrOk, kInvalid);
    r.loop->actLoginExecute();
    EXPECT_EQ(r.loop->loginMode, LoginMode::Production) << "the old operator password is gone";
    r.loop->actLoginExecute();
    EXPECT_TRUE(r.loop->IsOperator());
    r.loop->actLoginExecute();
    r.loop->actLoginExecute();
    EXPECT_TRUE(r.loop->IsSupervisor()) << "the supervisor's password is untouched";
}

TEST(LoginModes, NoPasswordIsShownOrLogged)
{
    // Declared outside the inner block, so that the capture also covers what is logged while the
    // rig is taken down.
    LogCapture log;
    {
        LoopRig r;
        r.station->CommandsLogFile = r.rig.home() + QStringLiteral("/Cmd_%s.txt");
        writeDefaults();
        LoginDialog dialog;
        dialog.bind(*r.loop);
        // The wrong guess contains the supervisor's password, so the search below would also find
        // a rejected entry that was echoed somewhere.
        dialog.answers = {kSupervisor, QStringLiteral("wrong-Sup3rvisor!"), kOperator};
        r.loop->actLoginExecute();
        r.loop->actLoginExecute();
        r.prompts.answerMessage(mrOk, kInvalid);
        r.loop->actLoginExecute();
        r.loop->actLoginExecute();
        r.loop->askPasswordChange = [] {
            return std::optional(std::make_pair(kOperator, QStringLiteral("n3w-op")));
        };
        r.loop->actChangePasswordExecute();
        // Starts the station and runs one pass of the main loop, so that the search also covers
        // texts written while it works.
        r.loop->actStartAutoExecute(true);
        r.loop->timerMainTimer();

        QStringList shown;
        for (const ScriptedPrompts::Question &q : r.prompts.asked())
            shown << q.text;
        shown << QStringList(r.loop->panels.begin(), r.loop->panels.end()) << r.station->StatusText;
        QFile commands(CommandsLog::logPath(r.station->CommandsLogFile, QDate::currentDate()));
        // The commands log is searched if it can be opened, while the store below must open,
        // because it certainly holds the hashes of the passwords.
        if (commands.open(QIODevice::ReadOnly))
            shown << QString::fromLatin1(commands.readAll());
        QFile store(Registry::fileName(Registry::Hive::CurrentUser));
        ASSERT_TRUE(store.open(QIODevice::ReadOnly));
        shown << QString::fromLatin1(store.readAll());
        for (const QString &secret : {kSupervisor, kOperator, QStringLiteral("n3w-op")})
            for (const QString &text : shown)
                EXPECT_FALSE(text.contains(secret)) << secret.toStdString() << " in: " << text.toStdString();
    }
    const QStringList lines = log.lines();
    // An empty capture would let the loops below pass without checking a single line.
    EXPECT_FALSE(lines.isEmpty());
    for (const QString &secret : {kSupervisor, kOperator, QStringLiteral("n3w-op")})
        for (const QString &line : lines)
            EXPECT_FALSE(line.contains(secret)) << secret.toStdString() << " in: " << line.toStdString();
}
