/*
 * Builds the administrator page from a table of check boxes, each bound to one section and key of
 * the configuration, plus a group for automatic reports. The binding helpers of SetupTab carry the
 * values, so the page adds code only where a box needs more than that. The splash box also writes
 * a registry switch, and the logging box is enabled or disabled in refreshed.
 */
#include "dialogs/SetupAdminTab.h"

#include "dialogs/SetupHost.h"
#include "platform/Registry.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QVBoxLayout>

namespace {

// One row of the table. The name becomes the widget's object name, the caption is what the user
// sees, and section and key say where the value is kept.
struct AdminBox
{
    const char *name;
    const char *caption;
    const char *section;
    const char *key;
};

// Row order is screen order and also the order of checkBoxes(). A caption can change freely, but a
// changed section or key would no longer find the value already stored under the old one. The rows
// named chSplash and chLogging must stay, because the constructor and refreshed use their pointers
// without a null check.
const AdminBox kBoxes[] = {
    {"chSplash", "Show Splash Screen", "Startup", "Splash Screen"},
    {"chTray", "Show as Tray Icon and hide when Minimized", "General", "Tray"},
    {"chShowDebugOnStatusBar", "Show programmer debug information on Corvane task bar", "General",
     "Debug On Status Bar"},
    {"chIgnoreComPortErrors", "Ignore COM Port failures", "General", "IgnoreComportErrors"},
    {"chShowWelcomeScreen", "Show Welcome Screen", "General", "ShowWelcomeScreen"},
    {"chIgnoreFlashTest", "Ignore Flash Test commands", "General", "IgnoreFlashTest"},
    {"chStartMinimized", "Start Application Minimized", "General", "Start Minimized"},
    {"chSupervisorShutdown", "Only Allow Supervisor Shutdown", "General", "Supervisor Shutdown"},
    {"chConfirmShutdown", "Confirm shutdown", "General", "Confirm Shutdown"},
    {"chBatchCounting", "Batch Counting", "General", "Batch Counting"},
    {"chClearProgErrors", "Clear all Programming Errors", "General", "Clear Prog Errors"},
    {"chLogging", "Operation Logging", "General", "Logging"},
    {"chSupervisorProduction", "Only Allow Supervisor Production", "General", "Supervisor Production"},
    {"chAutoprogram", "Autoprogram at Startup", "General", "Autoprogram Startup"},
    {"chClearAtStartup", "Clear all Errors at Startup", "General", "Clear at Startup"},
    {"chShowAbort", "Show Abort Button", "General", "Show Abort Button"},
};

} // namespace

SetupAdminTab::SetupAdminTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsAdmin"), parent)
{
    auto *grid = new QGridLayout;
    // Rounds up so that an odd count still fits in two columns: 16 boxes give 17 / 2 = 8 rows, and
    // 17 boxes would give 9.
    const int rows = int(std::size(kBoxes) + 1) / 2;
    int i = 0;
    for (const AdminBox &b : kBoxes) {
        auto *box = new QCheckBox(QString::fromLatin1(b.caption), this);
        box->setObjectName(QString::fromLatin1(b.name));
        bindCheck(box, QString::fromLatin1(b.section), QString::fromLatin1(b.key));
        // Picks out the two boxes that later code needs by name; the others are reached through
        // m_boxes.
        if (qstrcmp(b.name, "chSplash") == 0)
            chSplash = box;
        else if (qstrcmp(b.name, "chLogging") == 0)
            chLogging = box;
        // Fills the first column from top to bottom, then the second. With 8 rows, index 3 goes to
        // row 3 of column 0 and index 11 to row 3 of column 1.
        grid->addWidget(box, i % rows, i / rows);
        m_boxes.push_back(box);
        ++i;
    }
    // The splash window is shown before any configuration is read, so it keeps its own
    // switch in the registry; the box drives both.
    connect(chSplash, &QCheckBox::toggled, this, [](bool on) {
        // Runs in addition to the binding made by bindCheck, so one toggle reaches both stores.
        RegIniFile(QStringLiteral("Software\\Vantora\\Tools"))
            .WriteBool(QStringLiteral("Startup"), QStringLiteral("Splash Screen"), on);
    });

    auto *report = new QGroupBox(QStringLiteral("Automatically Generate Report"), this);
    chGenerateReportPass = new QCheckBox(QStringLiteral("On Script Pass"), report);
    chGenerateReportPass->setObjectName(QStringLiteral("chGenerateReportPass"));
    bindCheck(chGenerateReportPass, QStringLiteral("Report"), QStringLiteral("On Script Pass"));
    chGenerateReportFail = new QCheckBox(QStringLiteral("On Script Failure"), report);
    chGenerateReportFail->setObjectName(QStringLiteral("chGenerateReportFail"));
    // The key is "On Script Fail" although the caption says "On Script Failure"; the two must not
    // be made equal by changing the key, or a stored value would be missed.
    bindCheck(chGenerateReportFail, QStringLiteral("Report"), QStringLiteral("On Script Fail"));
    // Reports go to the script folder; the directory row is kept hidden and does nothing.
    auto *labReportDirectory = new QLabel(QStringLiteral("Report Directory"), report);
    auto *edReportDirectory = new QLineEdit(report);
    edReportDirectory->setObjectName(QStringLiteral("edReportDirectory"));
    auto *btnBrowseReportDirectory = new QPushButton(QStringLiteral("&Browse..."), report);
    btnBrowseReportDirectory->setObjectName(QStringLiteral("btnBrowseReportDirectory"));
    // The casts give the braced list one element type; three different pointer types would not
    // compile here.
    for (QWidget *w : {static_cast<QWidget *>(labReportDirectory), static_cast<QWidget *>(edReportDirectory),
                       static_cast<QWidget *>(btnBrowseReportDirectory)})
        w->setVisible(false);
    auto *reportLayout = new QGridLayout(report);
    reportLayout->addWidget(chGenerateReportPass, 0, 0);
    reportLayout->addWidget(chGenerateReportFail, 0, 1);
    reportLayout->addWidget(labReportDirectory, 1, 0);
    reportLayout->addWidget(edReportDirectory, 1, 1);
    reportLayout->addWidget(btnBrowseReportDirectory, 1, 2);

    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addWidget(report);
    layout->addStretch();
}

void SetupAdminTab::refreshed()
{
    // Changes only whether the box can be used, not its tick. The folder is looked up on every
    // call, so one created later is noticed at the next refresh.
    chLogging->setEnabled(host().logFolderExists());
}
