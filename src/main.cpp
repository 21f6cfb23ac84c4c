// Corvane: production-line station for in-system device programmers.

#include "dialogs/QtOperatorPrompts.h"
#include "records/DModule.h"
#include "shell/Main.h"
#include "shell/Splash.h"
#include "shell/StationApplication.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <sched.h>
#include <sys/prctl.h>

namespace {

// The station program runs on the first processor only, as the link expects; the tests,
// benchmarks and the simulator do not pin themselves.
void pinToFirstProcessor()
{
    cpu_set_t set;
    CPU_ZERO(&set);
    CPU_SET(0, &set);
    sched_setaffinity(0, sizeof(set), &set);
}

// The reply wait rests until a reply is due, timed to a fraction of a byte; the kernel's
// default slack (50 us) would add itself to every exchange at wire speed.
void tightenTimerSlack()
{
    prctl(PR_SET_TIMERSLACK, 1000UL, 0UL, 0UL, 0UL);
}

// For the demo and its checks: a picture of the screen a few seconds after start-up.
void scheduleScreenshot(QWidget *window)
{
    const QString file = qEnvironmentVariable("CORVANE_SCREENSHOT");
    if (file.isEmpty())
        return;
    const int delay = qEnvironmentVariableIntValue("CORVANE_SCREENSHOT_DELAY_MS");
    QTimer::singleShot(delay > 0 ? delay : 2000, window, [window, file] {
        window->grab().save(file);
    });
}

} // namespace

int main(int argc, char **argv)
{
    pinToFirstProcessor();
    tightenTimerSlack();
    StationApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantora"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantora Corvane"));

    QtOperatorPrompts dialogs;
    OperatorPrompts::setInstance(&dialogs);
    try {
        Tdm dm;
        TfPell window(dm, QCoreApplication::arguments().mid(1));
        app.catchTerminationSignals();
        TfSplash splash;
        window.setSplash(&splash);
        splash.FormCreate();
        if (window.terminated())
            return 1;
        // Told to end while it started.
        if (window.mainLoop().closed())
            return 0;
        window.show();
        scheduleScreenshot(&window);
        return app.exec();
    } catch (const std::exception &e) {
        qCritical("Corvane: %s", e.what());
        return 0;
    }
}
