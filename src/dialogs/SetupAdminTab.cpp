#include "dialogs/SetupAdminTab.h"

#include <QCheckBox>
#include <QGridLayout>
#include <QVBoxLayout>

namespace {

struct AdminBox
{
    const char *name;
    const char *caption;
    const char *section;
    const char *key;
};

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
    const int rows = int(std::size(kBoxes) + 1) / 2;
    int i = 0;
    for (const AdminBox &b : kBoxes) {
        auto *box = new QCheckBox(QString::fromLatin1(b.caption), this);
        box->setObjectName(QString::fromLatin1(b.name));
        bindCheck(box, QString::fromLatin1(b.section), QString::fromLatin1(b.key));
        grid->addWidget(box, i % rows, i / rows);
        m_boxes.push_back(box);
        ++i;
    }
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
}
