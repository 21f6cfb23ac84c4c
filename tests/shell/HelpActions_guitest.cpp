// The main window's Help menu: About opens the about box for Corvane, listing the
// station's own database.

#include "StationRig.h"
#include "common/QtPrinters.h"
#include "dialogs/About.h"
#include "dialogs/PromptTestSupport.h"
#include "records/DbFixture.h"
#include "shell/Main.h"

#include <QAction>
#include <QLabel>
#include <QMenuBar>
#include <QPushButton>
#include <QTreeWidget>

using shelltest::StationRig;

TEST(HelpActions, AboutListsTheStationsDatabase)
{
    FakeClock clock;
    Clock::ScopedSource useClock{&clock};
    StationRig rig;
    dbtest::ScratchDatabase db{dbtest::Engine::SQLite};
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    ASSERT_TRUE(rig.mapPortToPty());
    rig.writeConfiguration({{"General", "No of Pell", "1"}, {"DB", "Connection", db.connectionString()}});
    Tdm dm;
    TfPell window(dm, {});
    window.show();
    window.timerStartupTimer();
    window.station().timerMain.stop();

    QMenu *help = window.menuBar()->findChild<QMenu *>(QStringLiteral("mnuHelp"));
    ASSERT_NE(help, nullptr);
    EXPECT_EQ(help->title(), QStringLiteral("&Help"));
    auto *about = window.findChild<QAction *>(QStringLiteral("actAbout"));
    ASSERT_NE(about, nullptr);
    EXPECT_TRUE(help->actions().contains(about));
    EXPECT_EQ(about->text(), QStringLiteral("&About..."));

    QStringList database;
    whenModal<TfAbout>([&](TfAbout &form) {
        EXPECT_TRUE(form.imCorvane->isVisible());
        for (int i = 0; i < form.lvProducts->topLevelItemCount(); ++i) {
            const QTreeWidgetItem *item = form.lvProducts->topLevelItem(i);
            if (item->text(0) == QLatin1String("Interface Database"))
                database = QStringList{item->text(1), item->text(2)};
        }
        form.btnOK->click();
    });
    about->trigger();
    EXPECT_EQ(database, (QStringList{QStringLiteral("Version 30 (Record Count=0)"), db.sqliteFile()}));
}
