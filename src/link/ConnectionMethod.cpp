/*
 * Builds a script's connection line from the code's setting word and adds the status part for the
 * three remote-application codes only; otherwise flush has no effect.
 */
#include "link/ConnectionMethod.h"

#include "link/ConnectionTypes.h"

bool methodWaitsForStatus(int code)
{
    return code == ctRemoteApp || code == ctRemoteAppAuto || code == ctRemoteAppDebug;
}

QString methodLine(int code, const QString &waitStatus, bool flush)
{
    QString line = QStringLiteral("ConnectionType ") + ConnectionTypeToString(code);
    if (methodWaitsForStatus(code)) {
        line += QStringLiteral(" #") + waitStatus;
        if (flush)
            line += QStringLiteral("#Flush");
    }
    return line;
}
