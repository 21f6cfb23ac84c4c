// The main window's Help menu: About opens the about box for Corvane, listing the
// station's own database; the update check stops the main loop and closes the port; the
// download page is offered only when an https page is configured.

#include "StationRig.h"
#include "common/QtPrinters.h"
#include "dialogs/About.h"
#include "common/ScriptedPrompts.h"
#include "dialogs/PromptTestSupport.h"
#include "engine/BrixScript.h"
#include "platform/InetFile.h"
#include "records/DbFixture.h"
#include "shell/Main.h"
#include "shell/UpdateCheck.h"

#include <QAction>
#include <QFile>
#include <QTemporaryDir>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>

#include <memory>

using shelltest::StationRig;

namespace {

// Drives two Help menu actions on a real main window over a scratch SQLite database and a
// pseudo-terminal port. SetUp checks the database and the port, then each test opens its own
// window through openWindow and triggers or calls the action. The window is a local of the test
// and borrows dm, so it is gone before the fixture's members are.
class HelpActions : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(db.ok()) << db.error().toStdString();
        ASSERT_TRUE(rig.mapPortToPty());
    }

    // A started one-channel station on the test's database with the download page given.
    std::unique_ptr<TfPell> openWindow(const QString &downloadPage = {})
    {
        // Written before the window is built, so that the start below finds these rows.
        rig.writeConfiguration({{"General", "No of Pell", "1"},
                                {"DB", "Connection", db.connectionString()},
                                {"General", "Download Page", downloadPage}});
        auto window = std::make_unique<TfPell>(dm, QStringList{});
        window->show();
        window->timerStartupTimer();
        return window;
    }

    FakeClock clock;
    // Holds the address of clock, so it must stay declared after it: members are destroyed in
    // reverse order.
    Clock::ScopedSource useClock{&clock};
    StationRig rig;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    Tdm dm;
};

// Fails every fetch without touching the output string, so the update check gets nothing from the
// network.
class NoDownload : public InetDownloader
{
public:
    bool GetInetFile(const QString &, const QString &, QString *) override { return false; }
};

} // namespace

TEST_F(HelpActions, AboutListsTheStationsDatabase)
{
    const std::unique_ptr<TfPell> w = openWindow();
    TfPell &window = *w;
    // The about box runs its own event loop, in which a running main timer would go on ticking.
    window.station().timerMain.stop();

    QMenu *help = window.menuBar()->findChild<QMenu *>(QStringLiteral("mnuHelp"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->title(), QStringLiteral("&Help"));
    auto *about = window.findChild<QAction *>(QStringLiteral("actAbout"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(help->actions().contains(about));
    EXPECT_EQ(about->text(), QStringLiteral("&About..."));

    QStringList database;
    // Registered before the trigger, which does not return until the box is closed; the handler's
    // click on OK closes it.
    whenModal<TfAbout>([&](TfAbout &form) {
        EXPECT_TRUE(form.imCorvane->isVisible());
        for (int i = 0; i < form.lvProducts->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = form.lvProducts->topLevelItem(i);
            // Without a matching row the list stays empty and the comparison after the trigger
            // fails.
            if (item->text(0) == QLatin1String("Interface Database"))
                database = QStringList{item->text(1), item->text(2)};
        }
        form.btnOK->click();
    });
    about->trigger();
    EXPECT_EQ(database, (QStringList{QStringLiteral("Version 30 (Record Count=0)"), db.sqliteFile()}));
}

TEST_F(HelpActions, TheUpdateCheckLeavesTheLoopToStopAndThePortClosed)
{
    QTemporaryDir tools;
    ASSERT_TRUE(tools.isValid());
    {
        QFile ini(tools.filePath(QStringLiteral("Vantora.ini")));
        ASSERT_TRUE(ini.open(QIODevice::WriteOnly));
        ini.write("[History]\r\nUpdateLocation=https://updates.example/Vantora.ini\r\n");
    }
    // Only the first, empty page goes on to the update check; the other two test just whether the
    // download action is enabled.
    for (const char *page : {"", "http://downloads.example/", "https://downloads.example/products/downloads.asp"}) {
        const std::unique_ptr<TfPell> w = openWindow(QString::fromLatin1(page));
        TfPell &window = *w;
        auto *download = window.findChild<QAction *>(QStringLiteral("actDownload"));
        ASSERT_NE(download, nullptr);
        EXPECT_EQ(download->isEnabled(), QByteArray(page).startsWith("https")) << page;
        if (*page)
            continue;

        Station &st = window.station();
        // Asserted open first, so that the closed port after the check is a change the check made.
        ASSERT_TRUE(st.Script().Coms.Open());
        NoDownload downloader;
        UpdateCheck check(downloader);
        // The ini written above lies in the second folder; the first is never created here.
        check.folders = {tools.path() + QStringLiteral("/program"), tools.path(), QString(), QString()};
        check.userCopy = tools.filePath(QStringLiteral("user/Vantora.ini"));
        ScriptedPrompts prompts;
        // Queued before the check runs, since the message has to be answered while it is running.
        prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("\nInterface DB\t30"));
        actCheckForUpdatesExecute(window.mainLoop(), check);
        EXPECT_FALSE(st.Script().Coms.Open());
        // The check only clears the flag: both timers are still active when it returns, and
        // stopping is left to the loop.
        EXPECT_FALSE(st.MainTimerAllowed);
        EXPECT_TRUE(st.timerMain.isActive());
        EXPECT_TRUE(window.mainLoop().timerFlash.isActive());
        // The loop does not run again here, so the test stops the timer itself before the window
        // goes.
        st.timerMain.stop();
    }
}
