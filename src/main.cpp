// Corvane: production-line station for in-system device programmers.

#include "dialogs/QtOperatorPrompts.h"
#include "records/DModule.h"
#include "shell/CommandLine.h"
#include "shell/Main.h"
#include "shell/Splash.h"
#include "shell/StationApplication.h"
#include "platform/StdStreams.h"

#include <QApplication>
#include <QScreen>
#include <QTimer>

#include <sched.h>
#include <sys/prctl.h>

#include <cstdio>
#include <string_view>

namespace {

const char kUsage[] =
    "Usage: corvane [FILE.KFG] [/READPROJECTSTO=FILE] [/GETPROJECTSFROM=DB|FILE] [/DONTPRINT]\n"
    "       corvane --help\n"
    "\n"
    "The production station. With FILE.KFG it starts on that configuration, whose folder\n"
    "becomes its data path; without one, on the configuration Corvane.INI names.\n"
    "  /READPROJECTSTO=FILE      read each programmer's project list and save it to FILE\n"
    "  /GETPROJECTSFROM=DB|FILE  take the project lists from the projects table or from FILE\n"
    "  /DONTPRINT                print no labels\n"
    "Qt's own options (-platform, -style, -geometry, ...) are taken as Qt takes them.\n";

// Qt's own options, which its application object takes off the command line; those marked
// take the next argument as their value unless written NAME=VALUE.
struct QtOption
{
    const char *name;
    bool takesValue;
};
constexpr QtOption kQtOptions[] = {
    {"platform", true},  {"platformpluginpath", true}, {"platformtheme", true}, {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true}, {"qwindowtitle", true}, {"session", true},
    {"display", true},   {"geometry", true},  {"style", true},       {"stylesheet", true},
    {"title", true},     {"name", true},      {"qmljsdebugger", false}, {"reverse", false},
    {"widgetcount", false}, {"nograb", false}, {"dograb", false},    {"sync", false},
};

enum class CommandLineCheck { Run, Help, Refused };

// Looked at before anything is opened or written (Qt's application object included, which
// needs a display): --help, options the station does not know, and a first argument that
// names a file which is no configuration or a .KFG that cannot be read. The station's own switches begin with "/", its
// configuration file is any other argument; "-elevated" is what a restart with raised rights
// passes, and is otherwise ignored.
CommandLineCheck checkCommandLine(int argc, char **argv)
{
    // The arguments as the station gets them, Qt's own options taken off.
    QStringList station;
    for (int i = 1; i < argc; ++i) {
        const std::string_view arg(argv[i]);
        if (arg == "--help" || arg == "-h" || arg == "-help")
            return CommandLineCheck::Help;
        if (arg.size() < 2 || arg[0] != '-' || arg == "-elevated") {
            station << QString::fromLocal8Bit(argv[i]);
            continue;
        }
        std::string_view name = arg.substr(arg[1] == '-' ? 2 : 1);
        const bool hasValue = name.find('=') != std::string_view::npos;
        name = name.substr(0, name.find('='));
        const QtOption *qt = nullptr;
        for (const QtOption &o : kQtOptions)
            if (name == o.name)
                qt = &o;
        if (!qt) {
            std::fprintf(stderr, "corvane: unknown option '%s'\n\n%s", argv[i], kUsage);
            return CommandLineCheck::Refused;
        }
        if (qt->takesValue && !hasValue)
            ++i;
    }
    if (const QString refused = CommandLine::refusedConfiguration(station); !refused.isEmpty()) {
        std::fprintf(stderr, "corvane: %s\n\n%s", refused.toLocal8Bit().constData(), kUsage);
        return CommandLineCheck::Refused;
    }
    return CommandLineCheck::Run;
}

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
    switch (checkCommandLine(argc, argv)) {
    case CommandLineCheck::Help:
        std::fputs(kUsage, stdout);
        return 0;
    case CommandLineCheck::Refused:
        return 2;
    case CommandLineCheck::Run:
        break;
    }
    pinToFirstProcessor();
    tightenTimerSlack();
    // The program's log never waits for the reader of its standard error.
    StdStreams::installMessageHandler();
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
