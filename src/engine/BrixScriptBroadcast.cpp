// TBrixScript: the broadcast runner. Channel 0's script drives every channel one line at a
// time; a line that every programmer may obey is sent once to the broadcast address, any
// other line to each channel in turn. A channel that fails leaves the run and the others
// go on; when none is left, all of them run the default error handler together.

#include "engine/BrixScript.h"

#include "link/ProtocolConstants.h"
#include "engine/FailurePath.h"
#include "engine/Keywords.h"
#include "engine/ScriptCodes.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "engine/UnitLife.h"
#include "platform/Clock.h"
#include "platform/UtilsVCL.h"

namespace {

constexpr int RebootedError = 10;
constexpr int LastFramingError = 24;

const QString kHandlerStart = QStringLiteral(";Start of Default Error Handler");

int channelCount(const TBrixScript &engine)
{
    return qBound(0, engine.iNumBrix, TBrixScript::MaxChannels);
}

bool skippedLine(const QString &line)
{
    return line.size() < 4 || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char(':'));
}

} // namespace

bool TBrixScript::ProcessBroadcastScriptFile()
{
    const int count = channelCount(*this);
    if (count == 0)
        return true;
    for (int i = 0; i < count; ++i)
        if (!ChannelFrames[i])
            return true;

    PellState &master = frame(0);
    if (master.ClearScript) {
        master.ClearScript = false;
        ScriptLines[0].clear();
    }

    auto scan = [this](int channel) {
        if (OnChannelScan)
            OnChannelScan(channel);
    };
    auto anyLeft = [&] {
        for (int i = 0; i < count; ++i)
            if (!frame(i).GetBroadcastDisabled())
                return true;
        return false;
    };

    bool lineWait = false;
    bool channelWait = false;
    QString message;
    bool clean = true;

    while (CurrentLine[0] < ScriptLines[0].size() && !lineWait) {
        Clock::pumpEvents();
        if (CurrentLine[0] == 0) {
            for (int i = 0; i < count; ++i) {
                if (i != 0)
                    ScriptLines[i] = ScriptLines[0];
                newCycle(i, CycleMode::Broadcast);
            }
            if (LogDebug)
                LogDebugInfo(QStringLiteral("\n") + QString(51, QLatin1Char('-'))
                             + QStringLiteral("\nNew script cycle\n")
                             + QDateTime::currentDateTime().toString(Qt::TextDate));
        }

        const QString line = ScriptLines[0].at(CurrentLine[0]);
        // Known before the line runs: without a database the failure path empties the lines.
        const bool inHandler = ScriptLines[0].value(0) == kHandlerStart;
        for (int i = 0; i < count; ++i) {
            CurrentLineText[i] = line;
            TriggerScriptEvent(i);
            if (recordAborted(i)) {
                // Stopping here would hold every channel at this line, and the abort would
                // be lost once the poll's interval has passed: the unit leaves the run.
                clean = false;
                DisableBroadcastChannel(i, QStringLiteral("Operation Aborted!"));
            }
            if (frame(i).Aborted && !failure().DropEndedAbort(i)) {
                failure().AbortChannel(i);
                // The aborted unit has been sent to wait for its removal; it takes no part
                // in the rest of the cycle.
                frame(i).SetBroadcastDisabled(true);
                return clean;
            }
        }

        bool passed = true;
        if (!skippedLine(line)) {
            const ScriptLine parsed(line);
            bool canBroadcast = false;
            bool statusCheck = false;
            if (parsed.row)
                Keywords::broadcastFlags(*parsed.row, parsed.parameter, canBroadcast, statusCheck);
            if (!parsed.row) {
                // Keeping the line would stall the whole station at it without a word.
                clean = false;
                message = QStringLiteral("Unknown command-") + parsed.keyword;
                for (int i = 0; i < count; ++i)
                    DisableBroadcastChannel(i, message);
            } else {
                const int code = parsed.row->code;
                const int current = code < 3000 ? code + 3000 : code;
                for (int i = 0; i < count; ++i)
                    frame(i).CurrentCommand = current;

                if (DoBroadcastIfPossible && canBroadcast) {
                    scan(-1);
                    if (dispatch(0, parsed, Protocol::BroadcastAddress, line, message, lineWait)) {
                        if (parsed.row->code == ScriptCode::WAIT) {
                            // The wait looked at channel 0's programmer; every other frame
                            // follows its own, as the per-channel poll keeps them, or it would
                            // show the state of the line before (a passed unit as stopped). A
                            // channel out of the run keeps its failure; only its state is read.
                            // The units in the run follow channel 0's: the wait spoke for them.
                            for (int i = 1; i < count; ++i) {
                                scan(i);
                                programmer().GetSystemStatus(i, 1, false);
                                if (!frame(i).GetBroadcastDisabled())
                                    units().follow(i, 0);
                            }
                        } else if (statusCheck) {
                            for (int i = 0; i < count; ++i) {
                                PellState &f = frame(i);
                                if (f.GetBroadcastDisabled())
                                    continue;
                                scan(i);
                                if (!programmer().GetSystemStatus(i, 1, false) || f.GetCommsErrorStatus() != 0
                                    || f.GetSystemErrorStatus() != 0)
                                    DisableBroadcastChannel(i, message);
                            }
                        }
                    } else {
                        for (int i = 0; i < count; ++i)
                            DisableBroadcastChannel(i, message);
                    }
                } else {
                    for (int i = 0; i < count; ++i) {
                        PellState &f = frame(i);
                        if (f.GetBroadcastDisabled())
                            continue;
                        scan(i);
                        const char address = f.GetAddressChar().toLatin1();
                        if (dispatch(i, parsed, address, line, message, channelWait)
                            && f.GetCommsErrorStatus() <= 0 && f.GetSystemErrorStatus() <= 0) {
                            if (channelWait)
                                lineWait = true;
                            continue;
                        }
                        if (!programmer().GetSystemStatus(i, 1, false)) {
                            DisableBroadcastChannel(i, message);
                            continue;
                        }
                        const bool again = dispatch(i, parsed, address, line, message, channelWait);
                        if (f.FailDisconnected)
                            continue;
                        if (!again || f.GetCommsErrorStatus() > 0 || f.GetSystemErrorStatus() > 0)
                            DisableBroadcastChannel(i, message);
                    }
                }
            }
            passed = anyLeft();
        }

        if (passed) {
            if (LogDebug)
                LogDebugInfo(QStringLiteral("PASS -     ") + CurrentLineText[0]);
            if (!lineWait)
                ++CurrentLine[0];
            Clock::pumpEvents();
            for (int i = 0; i < count; ++i) {
                CurrentLine[i] = CurrentLine[0];
                UpdateTimer(i);
            }
        }

        if (!anyLeft()) {
            if (inHandler) {
                // A handler line that failed for every channel is passed over, as the step
                // runner does: installing the handler again would run it for ever.
                if (!passed && CurrentLine[0] < ScriptLines[0].size())
                    ++CurrentLine[0];
            } else {
                failure().AddDefaultErrorHandler(0);
            }
            for (int i = 0; i < count; ++i) {
                if (i != 0)
                    ScriptLines[i] = ScriptLines[0];
                CurrentLine[i] = CurrentLine[0];
                frame(i).SetBroadcastDisabled(false);
            }
            channelWait = false;
        }

        if (CloseRequested)
            break;
    }
    // The script ran out of lines: each unit still under way ends with what its row shows.
    if (!ScriptLines[0].isEmpty() && CurrentLine[0] >= ScriptLines[0].size())
        for (int i = 0; i < count; ++i)
            units().endByScript(i);
    return clean;
}

void TBrixScript::DisableBroadcastChannel(int channel, const QString &message)
{
    PellState &f = frame(channel);
    // The failure as it stood: the recovery below reads the status and runs a line of its own.
    const int commsError = f.GetCommsErrorStatus();
    const int systemError = f.GetSystemErrorStatus();
    const int command = f.CurrentCommand;

    if (systemError == RebootedError) {
        programmer().ResetBrix(channel);
    } else if (commsError >= 1 && commsError <= LastFramingError) {
        QString resetMessage;
        bool wait = false;
        if (ProcessLine(channel, QStringLiteral("RESETERRORS"), resetMessage, wait))
            programmer().GetSystemStatus(channel, 1, false);
        f.CurrentCommand = command;
    }
    // A recovered programmer still did not carry out the line: the unit leaves the run, or
    // it could pass with a step that never succeeded.
    if (f.GetBroadcastDisabled())
        return;

    f.SetBroadcastDisabled(true);
    TriggerScriptFailEvent(channel);
    f.SetOverrideError(oeScriptError);
    QString text;
    // A status never read (-1) is no error of its own.
    if (commsError > 0)
        text = Coms.GetCommsError(quint8(commsError));
    else if (systemError > 0)
        text = QStringLiteral("Error ") + QString::number(systemError) + QStringLiteral(" - ") + message;
    else
        text = QStringLiteral("Error ") + QString::number(command) + QStringLiteral(" - ") + message;
    if (LogDebug) {
        LogDebugInfo(QStringLiteral("FAIL -     ") + CurrentLineText[channel]);
        LogDebugInfo(QStringLiteral("FAIL -       Error Message: - ") + message);
    }
    if (AppendScriptLineError)
        text += QStringLiteral("\nFailed at script line:") + QString::number(CurrentLine[channel] + 1)
                + QLatin1Char('\n') + CurrentLineText[channel];
    f.SetCurrentErrorMessage(text);
    failure().FailDisconnect(channel, false);
}
