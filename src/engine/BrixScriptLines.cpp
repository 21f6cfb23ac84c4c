// TBrixScript: line processing (abort poll, skips, keyword lookup, dispatch).

#include "engine/BrixScript.h"

#include "platform/Clock.h"
#include "platform/UtilsVCL.h"
#include "engine/Keywords.h"

namespace {

// The record's abort flag is polled at most this often per channel.
constexpr quint32 AbortPollMs = 5000;

bool isBroadcastableWait(const QString &parameter)
{
    return parameter == QLatin1String("STATE=WAITDISCONNECTION")
           || parameter == QLatin1String("STATE=CONNECTED") || parameter == QLatin1String("NEWRECORD");
}

} // namespace

bool TBrixScript::ParseCommand(const QString &command, const QString &parameter, int &code,
                               bool &CanBroadcast, bool &StatusCheck) const
{
    const KeywordRow *row = Keywords::find(command);
    if (!row)
        return false;
    code = row->code;
    switch (row->rule) {
    case BroadcastRule::None:
        break;
    case BroadcastRule::Broadcast:
        CanBroadcast = true;
        StatusCheck = false;
        break;
    case BroadcastRule::StatusCheck:
        CanBroadcast = false;
        StatusCheck = true;
        break;
    case BroadcastRule::BroadcastAndStatusCheck:
        CanBroadcast = true;
        StatusCheck = true;
        break;
    case BroadcastRule::WaitStates:
        if (isBroadcastableWait(parameter)) {
            CanBroadcast = true;
            StatusCheck = false;
        }
        break;
    }
    return true;
}

bool TBrixScript::ProcessLine(int channel, const QString &line, QString &message, bool &wait)
{
    PellState &f = frame(channel);

    const quint32 now = quint32(Clock::nowMs());
    if (quint32(now - f.LastTickCount) > AbortPollMs) {
        f.LastTickCount = now;
        if (f.GetId() > 0 && Records && Records->Aborted(channel)) {
            message = QStringLiteral("Operation Aborted!");
            return false;
        }
    }

    if (f.Aborted) {
        AbortChannel(channel);
        return true;
    }

    if (line.size() < 4 || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char(':')))
        return true;

    const QString work = line.toUpper();
    const QString keyword = gGetWord(work, 1, QStringLiteral(" ")).trimmed();
    const QString parameter = gGetWord(work, 2, QStringLiteral(" ")).trimmed();

    int code = 0;
    bool canBroadcast = false;
    bool statusCheck = false;
    if (!ParseCommand(keyword, parameter, code, canBroadcast, statusCheck)) {
        message = QStringLiteral("Unknown command-") + keyword;
        return false;
    }

    f.CurrentCommand = code < 3000 ? code + 3000 : code;
    return ProcessCommand(channel, code, f.GetAddressChar().toLatin1(), line, message, wait);
}
