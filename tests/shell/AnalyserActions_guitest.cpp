// The main window's analyser action offscreen: the printer settings it hands over, and the
// report viewer that belongs to the analyser and closes with it.

#include "common/ScopedConfigHome.h"
#include "common/TestEngine.h"
#include "dialogs/AnalyseDatabase.h"
#include "engine/RecordOps.h"
#include "records/DbFixture.h"
#include "shell/AnalyserActions.h"
#include "shell/Configuration.h"
#include "shell/ModalEdit.h"

#include <QApplication>
#include <QPointer>
#include <QPushButton>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Checks how the main window opens the database analyser: which printer settings analyserPrinter
// takes from the configuration, and how long the report viewer lives. The first test needs nothing
// but a Configuration; the second puts one unit into a scratch SQLite database, opens the analyser
// over it and presses its report button, then closes the analyser and expects the viewer to go
// with it.
TEST(AnalyserActions, PrinterSettingsAsTheyStandWhenOpened)
{
    struct Case
    {
        const char *printing;
        bool brother;
    };
    // Of these values only "2" selects the Brother printer. The port and the printer name must
    // come through in all three cases, also where the other printer is in use.
    for (const Case &c : {Case{"0", false}, Case{"1", false}, Case{"2", true}}) {
        Configuration config;
        ASSERT_TRUE(config.setValue(QStringLiteral("Global Options"), QStringLiteral("Printing"),
                                    QLatin1String(c.printing)));
        ASSERT_TRUE(config.setValue(QStringLiteral("Global Options"), QStringLiteral("Parallel Port"),
                                    QStringLiteral("tcp:labels:9100")));
        ASSERT_TRUE(config.setValue(QStringLiteral("Global Options"), QStringLiteral("Brother Printer"),
                                    QStringLiteral("QL-700")));
        const AnalyserPrinter printer = analyserPrinter(config);
        EXPECT_EQ(printer.useBrother, c.brother) << c.printing;
        EXPECT_EQ(printer.zebraPort, QStringLiteral("tcp:labels:9100"));
        EXPECT_EQ(printer.brotherPrinter, QStringLiteral("QL-700"));
    }
}

TEST(AnalyserActions, ReportViewerBelongsToTheAnalyser)
{
    ScopedConfigHome home;
    dbtest::ScratchDatabase db(dbtest::Engine::SQLite);
    ASSERT_TRUE(db.ok()) << db.error().toStdString();
    Tdm dm;
    dm.SetConnectionString(db.connectionString());
    ASSERT_TRUE(dm.Open());
    QSqlQuery q(dm.Database());
    // The Id given here comes back in the viewer's title, which has to end in _8.TXT.
    ASSERT_TRUE(q.exec(QStringLiteral("INSERT INTO ProgStatus (Id, Status, Script_Name) VALUES (8, 'PASS', 'Unit.VSF')")));
    TestEngine engine;
    engine.records().AttachDataModule(&dm);
    QTemporaryDir scripts;
    engine.ScriptPath = scripts.path();
    Configuration config;

    TfAnalyseDatabase *analyser = OpenDatabaseAnalyser(nullptr, engine, config);
    ASSERT_TRUE(analyser);
    QApplication::processEvents();
    analyser->btnReport->click();
    // A QPointer turns null when its object is destroyed, so the check at the end never touches a
    // deleted viewer.
    QPointer<TfModalEdit> viewer = analyser->findChild<TfModalEdit *>();
    ASSERT_TRUE(viewer);
    EXPECT_TRUE(viewer->isVisible());
    EXPECT_TRUE(viewer->windowTitle().endsWith(QLatin1String("_8.TXT"))) << viewer->windowTitle().toStdString();
    // A second report reuses the viewer.
    analyser->btnReport->click();
    EXPECT_EQ(analyser->findChildren<TfModalEdit *>().size(), 1);

    analyser->close();
    // No event loop runs in the test, so deletions that were only posted are carried out here by
    // hand; without this both pointers could still be set below.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_TRUE(fAnalyseDatabase.isNull());
    EXPECT_TRUE(viewer.isNull());
}

} // namespace
