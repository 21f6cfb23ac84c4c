#include "shell/StationApplication.h"

#include "shell/Startup.h"

#include <stdexcept>

bool StationApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        if (onException)
            onException(e);
        else
            qCCritical(lcShell).noquote() << "unhandled:" << e.what();
    } catch (...) {
        const std::runtime_error unknown("Unknown exception");
        if (onException)
            onException(unknown);
        else
            qCCritical(lcShell) << "unhandled: unknown exception";
    }
    return false;
}

StationApplication *StationApplication::instance()
{
    return dynamic_cast<StationApplication *>(QCoreApplication::instance());
}
