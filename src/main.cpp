// Corvane: production-line station for in-system device programmers.

#include "shell/Main.h"

#include <QApplication>

#include <sched.h>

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

} // namespace

int main(int argc, char **argv)
{
    pinToFirstProcessor();
    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantora"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    QCoreApplication::setApplicationVersion(QStringLiteral(CORVANE_VERSION));
    QApplication::setApplicationDisplayName(QStringLiteral("Vantora Corvane"));

    TfPell window;
    window.show();
    return app.exec();
}
