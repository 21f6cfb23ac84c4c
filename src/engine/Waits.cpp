// Waits::ProcessWait: the WAIT command's conditions, one function per kind of wait.

#include "engine/Waits.h"

#include "engine/BrixScript.h"
#include "engine/FailurePath.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "engine/UnitLife.h"
#include "link/BrixInfo.h"
#include "link/ConnectionTypes.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/Clock.h"
#include "platform/UtilsVCL.h"
#include "engine/GlobalOptions.h"
#include "platform/CodePage.h"


// Waits::marks indexes its array by channel with no bounds check, so the array must have an entry
// for each channel of the engine. The header only forward-declares TBrixScript, which is why the
// two counts are compared here.
static_assert(Waits::Channels == TBrixScript::MaxChannels);

namespace {

const QString kBlank = QStringLiteral(" ");
const QString kSigRead = QStringLiteral(", %SIG_READ%");
const QString kTargetIoFailed = QStringLiteral("Failed to read target IO!");

constexpr int ErrorTargetSignature = 41;
constexpr int ErrorTargetFlashCrc = 59;
constexpr int StateWaiting = ProgrammerState::Waiting;
constexpr int StateNimbusMode = ProgrammerState::NimbusMode;
constexpr int StateWaitTargetRun = ProgrammerState::WaitTargetRun;
// States below this one are idle or target-sense states.
constexpr int StateFirstBusy = 7;
// A bit mask for the system flags, tested by connectBySensing; the flags come from the status read
// that ProcessWait makes before it runs the wait.
constexpr int TargetConnectedFlag = 0x40;
// Sent as the single payload byte of ReadA2DValue in readTargetSense.
constexpr quint8 TargetSenseInput = 2;
constexpr int TargetSenseReadings = 5;
constexpr qint64 TargetSensePauseMs = 100;

// The arguments of one ProcessWait call, bundled so that each wait function takes a single
// parameter. It holds references to the caller's message and wait flag, so it must not outlive
// that call. A wait function answers in two parts: false means the line failed, with message set
// for the failures found here, while true leaves it to wait whether the line is over or must run
// again at the next tick.
struct WaitCall
{
    TBrixScript &engine;
    int channel;
    const QString &parameter;
    const QString &line; // upper-cased
    QString &message;
    bool &wait;

    PellState &frame() const { return engine.frame(channel); }
    // Fields count from 1 and include the command itself: in "WAIT BARCODE 3" field 3 is the
    // attempt count.
    QString field(int n) const { return gGetWord(line, n, kBlank); }
    bool letGo() const { return field(3).trimmed() == QLatin1String("LETGO"); }
    bool readStatus() const
    {
        return engine.programmer().GetSystemStatus(channel, engine.Link()->Attempts(), false);
    }
    // Returns false so that a caller can fail the line with "return w.targetIoFailed()". The code
    // is stored in the frame because message carries text alone.
    bool targetIoFailed() const
    {
        frame().CurrentCommand = Waits::TargetIoFailedCommand;
        message = kTargetIoFailed;
        return false;
    }
};

// Milliseconds until a deadline kept as the low 32 bits of the monotonic clock; the signed
// distance survives a wrap of those bits.
qint32 msUntil(const TBrixScript &engine, quint32 deadline)
{
    // Both operands are cut to 32 bits before the subtraction. With a deadline of 0x00000010 and a
    // clock at 0xFFFFFFF0 the difference is 0x20, so 32 ms are left although the deadline is the
    // smaller number. Distances must stay below 2^31 ms, about 24 days, or the sign turns over.
    return qint32(deadline - quint32(engine.clock().nowMs()));
}

// Quotes inside the text are doubled before the outer pair is added, so O'NEIL becomes 'O''NEIL'.
// The text is taken by value because it is changed in place.
QString quoted(QString text)
{
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

// A strict decimal number, as the waits read their counts.
int decimal(const QString &text, int defaultValue)
{
    bool ok = false;
    const int v = text.toInt(&ok, 10);
    return ok ? v : defaultValue;
}

// --- the programmer reports a system error ---------------------------------------------

enum class ErrorOutcome { Handled, PassOn };

// Runs before the wait function when the status shows an error, and decides by the parameter
// whether that error settles the line. Handled means result and message are final; PassOn lets
// ProcessWait go on to the wait function as if no error had been seen.
ErrorOutcome onProgrammerError(WaitCall &w, bool &result)
{
    PellState &f = w.frame();
    const int error = f.GetSystemErrorStatus();
    const QString &p = w.parameter;
    if (p == QLatin1String("STATE=IGNORE_ERROR")) {
        w.wait = false;
        // The error is what this wait was hoping for, so it is cleared by a reset. The status is
        // then read again because the frame still holds the values from before the reset. The
        // outcome of that second read is ignored: the line has passed either way.
        w.engine.programmer().ResetBrix(w.channel);
        w.readStatus();
        result = true;
        return ErrorOutcome::Handled;
    }
    // Both spellings build the same failure message and end the wait. They part at the result,
    // where the IGNORE_ERROR form lets the script carry on with the message still set.
    if (p == QLatin1String("STATE=AUTO_PROG_FINISH") || p == QLatin1String("STATE=AUTO_PROG_FINISH_IGNORE_ERROR")) {
        const QString project = f.GetAutoProgramProject();
        w.message = project.isEmpty() ? QStringLiteral("AUTOPROGRAM project FAIL -")
                                      : QStringLiteral("AUTOPROGRAM project: ") + quoted(project)
                                            + QStringLiteral(" - Result: FAIL -");
        // A flash checksum error gets its own explanation naming the project; other errors use the
        // frame's text, with the signature placeholder added for error 41.
        if (error == ErrorTargetFlashCrc) {
            w.message
                += QStringLiteral("\nTarget device - CRC32 Checksum Error during standalone programming project: ")
                   + project + QStringLiteral("\nDevice FLASH area is either blank or contains corrupt data.");
        } else {
            w.message += f.GetCurrentErrorMessage();
            if (error == ErrorTargetSignature)
                w.message += kSigRead;
        }
        w.wait = false;
        result = p == QLatin1String("STATE=AUTO_PROG_FINISH_IGNORE_ERROR");
        return ErrorOutcome::Handled;
    }
    if (p == QLatin1String("STATE=NIMBUS_MODE")) {
        // CurrentLine is the zero-based index of the running line, so current - 1 is the line
        // before it. The check on current > 0 keeps a wait on the first line from reading index
        // -1. The error is handled here just when that previous line was a GOAUTOINIT command;
        // otherwise it is passed on.
        const int current = w.engine.CurrentLine[w.channel];
        const QStringList &lines = w.engine.ScriptLines[w.channel];
        if (current > 0 && current <= lines.size()
            && CodePage::upperWindows1252(lines.at(current - 1)).contains(QLatin1String("GOAUTOINIT"))) {
            const QString previous = lines.at(current - 1);
            // The project is the third part of the previous line when split at '#', or the second
            // when there is no third. The text comes from the script as written, not from the
            // upper-cased copy used for the search, so the name keeps its case.
            QString project = gGetWord(previous, 3, QStringLiteral("#"));
            if (project.isEmpty())
                project = gGetWord(previous, 2, QStringLiteral("#"));
            w.message = QStringLiteral("RAM BASE project: ") + quoted(project) + QStringLiteral(" - Result: FAIL -")
                        + f.GetCurrentErrorMessage() + kSigRead;
            result = false;
            return ErrorOutcome::Handled;
        }
        return ErrorOutcome::PassOn;
    }
    if (p == QLatin1String("STATE=WAITDISCONNECTION")) {
        // An error during the disconnection wait fails the line before waitDisconnection runs, so
        // none of that function's work is done on this call, neither the pass report nor the
        // disconnect delay.
        w.message = f.GetCurrentErrorMessage();
        if (error == ErrorTargetSignature)
            w.message += kSigRead;
        w.wait = false;
        result = false;
        return ErrorOutcome::Handled;
    }
    // Parameters not named above, STATE=CONNECTED and DELAY among them, are not ended by a
    // reported error.
    return ErrorOutcome::PassOn;
}

// --- programmer states ---------------------------------------------------------------

bool waitForState(WaitCall &w, int state)
{
    // The status compared is the one ProcessWait has just fetched, so each tick sees a fresh
    // value. A state that has not come yet is not a failure, hence the constant true.
    w.wait = w.frame().GetSystemStatus() != state;
    return true;
}

bool waitWaiting(WaitCall &w) { return waitForState(w, StateWaiting); }
bool waitNimbusMode(WaitCall &w) { return waitForState(w, StateNimbusMode); }
bool waitTargetRun(WaitCall &w) { return waitForState(w, StateWaitTargetRun); }

// The success path of this wait lies in onProgrammerError. Getting here means that no error is
// reported, so a programmer that has reached a finished state has passed where a failure was
// expected, and the line fails.
bool waitIgnoreError(WaitCall &w)
{
    const int state = w.frame().GetSystemStatus();
    if (state == StateNimbusMode || state == StateWaiting) {
        w.message = QStringLiteral("Expected command to FAIL, but has PASSED!");
        w.wait = false;
        return false;
    }
    // Still below the first busy state: the command may yet fail, so the line is kept for another
    // tick.
    if (state < StateFirstBusy) {
        w.wait = true;
        return true;
    }
    w.wait = false;
    w.message = QStringLiteral("Unknown STATE Expected command to FAIL, but has PASSED!");
    return false;
}

// Serves both AUTO_PROG_FINISH forms, since they differ just in how onProgrammerError answers an
// error. Either finished state ends the wait.
bool waitAutoProgFinish(WaitCall &w)
{
    PellState &f = w.frame();
    const int state = f.GetSystemStatus();
    if (state == StateNimbusMode || state == StateWaiting) {
        w.wait = false;
        // Counted on the call that ends the wait, so ticks that are still waiting add nothing to
        // the project's passes.
        f.AddAutoProgramPass(f.GetAutoProgramProject());
    } else {
        w.wait = true;
    }
    return true;
}

// --- connection ------------------------------------------------------------------------

bool otherMuxChannel(WaitCall &w)
{
    // True when the channel is multiplexed and its current position is not the first one;
    // connectByPushButton then skips the button.
    PellState &f = w.frame();
    return w.engine.failure().IsMUXChannel(w.channel) && f.GetFirstMUXChannel() != f.GetCurrentMUXChannel();
}

// csAbort is the state of a connected unit here: waitConnectionState also treats a wait for
// csAbort as the wait for a connection.
void connectedNow(PellState &f)
{
    f.SetConnectionState(csAbort);
    f.SetOverrideError(oeNone);
    f.SetCaptions();
}

// After a switch's debounce: a switch closed before the script asked for the unit refuses
// it; one still settling keeps the wait; otherwise the unit is connected.
bool switchClosed(WaitCall &w, bool debouncing, const QString &alreadyClosed, const QString &note)
{
    PellState &f = w.frame();
    // The flag is set by the connect functions on a tick that finds the switch not yet closed. If
    // the first look already finds it closed, no such tick has happened and the unit is refused,
    // so a fixture left shut from the previous unit cannot start a new run by itself.
    if (!f.JigSwitchHasBeenOpen) {
        w.message = alreadyClosed;
        f.CanGoWaitDisconnect = false;
        f.OnErrorNote = note;
        return false;
    }
    // The debounce call has set wait to false because the switch is in the wanted position. It
    // must be raised again while the contact settles, or the runner would move on early.
    if (debouncing) {
        f.SetConnectionState(csConnect);
        w.wait = true;
    } else {
        connectedNow(f);
    }
    return true;
}

// Looks for the closed position. While the switch is open the tick records that fact and waits;
// once it closes, switchClosed decides between refusal, settling and connection.
bool connectByJigSwitch(WaitCall &w)
{
    PellState &f = w.frame();
    bool debouncing = false;
    if (!w.engine.waits().DebounceJIGSwitch(w.channel, true, w.wait, debouncing))
        return w.targetIoFailed();
    if (w.wait) {
        f.JigSwitchHasBeenOpen = true;
        f.SetConnectionState(csConnect);
        f.SetCurrentStatusCaption(QStringLiteral("Waiting for programmer Lid Switch to close"));
        return true;
    }
    return switchClosed(
        w, debouncing,
        QStringLiteral("Fixture lid switch is already closed\nPlease open the fixture lid, insert the DUT and "
                       "then close the fixture lid again to start the programming sequence."),
        QStringLiteral("Fixture lid is already closed, please open and try again\nThe DUT has not been "
                       "programmed but is still OK to be re-programmed."));
}

bool connectByPushButton(WaitCall &w)
{
    PellState &f = w.frame();
    // Returns before wait is touched, so the value the caller passed in decides whether
    // waitConnected goes on waiting or reports the unit connected.
    if (otherMuxChannel(w))
        return true;
    const bool letGo = w.letGo();
    bool debouncing = false;
    if (!w.engine.waits().DebouncePushButtonSwitch(w.channel, true, w.wait, debouncing))
        return w.targetIoFailed();
    if (w.wait) {
        // Not yet in the wanted position counts as having been open, which is what switchClosed
        // needs to accept the button later. It is set for the LETGO stage as well as for the
        // press.
        f.JigSwitchHasBeenOpen = true;
        // With LETGO the line is waiting for the button to come back up, so the caption changes
        // and the connection state is left as it was.
        if (letGo) {
            f.SetCurrentStatusCaption(QStringLiteral("Waiting for programmer push-button Jig Switch to be released"));
        } else {
            f.SetConnectionState(csConnect);
            f.SetCurrentStatusCaption(QStringLiteral("Waiting for programmer push-button Jig Switch to be pressed"));
        }
        return true;
    }
    return switchClosed(w, debouncing,
                        QStringLiteral("Push Button Switch is already closed\nPlease start the programming sequence "
                                       "again without the switch pressed."),
                        QStringLiteral("Push Button Switch is already closed, try again!"));
}

bool connectBySensing(WaitCall &w)
{
    PellState &f = w.frame();
    // Without a switch the programmer itself tells whether a target is attached, through one flag
    // bit. The connection state follows it on each tick: csConnect while waiting, csAbort once the
    // flag is set.
    w.wait = (f.GetSystemFlags() & TargetConnectedFlag) == 0;
    f.SetConnectionState(w.wait ? csConnect : csAbort);
    // The voltage is measured on the tick that finds the target, and is skipped for manual
    // connection or when the reading is turned off.
    if (!w.wait && !f.GetManualConnect() && f.ReadTargetSenseVoltage) {
        w.engine.clock().sleepMs(TargetSensePauseMs);
        f.SetOverrideError(oeNone);
        // The average of the readings that came back; a missing reply is not a 0 V reading.
        float sum = 0;
        int good = 0;
        for (int i = 0; i < TargetSenseReadings; ++i) {
            float volts = 0;
            if (w.engine.waits().readTargetSense(w.channel, volts)) {
                sum += volts;
                ++good;
            }
        }
        // Dividing by the replies received keeps lost ones from pulling the average down: three
        // replies of 3.2, 3.3 and 3.4 V give 3.3 V, where dividing by five would give 1.98 V. With
        // no reply at all the division would be by zero, so -1 is stored instead. The connection
        // still succeeds.
        if (good > 0) {
            f.TargetSenseOn = sum / float(good);
        } else {
            f.TargetSenseOn = -1.0f; // not measured
            qCWarning(lcScript) << "channel" << w.channel << "no target-sense reading at connection";
        }
    }
    return true;
}

// Picks the way of connecting from the channel's connection type; types other than the two
// switches rely on the target flag.
bool waitConnected(WaitCall &w)
{
    PellState &f = w.frame();
    bool ok = true;
    switch (f.ConnectionType) {
    case ctJigSwitch: ok = connectByJigSwitch(w); break;
    case ctMomentary: ok = connectByPushButton(w); break;
    default: ok = connectBySensing(w); break;
    }
    // The unit's record follows the wait: awaiting on each tick that still waits, connected when
    // it ends. A failed line reports neither.
    if (ok && w.wait) {
        w.engine.units().awaiting(w.channel);
        w.engine.records().GetNextID(w.channel);
    } else if (ok) {
        w.engine.units().connected(w.channel);
    }
    return ok;
}

// --- disconnection ---------------------------------------------------------------------

// The pass report of a switch disconnection, made once for the unit however many ticks
// the wait takes.
bool passReport(WaitCall &w)
{
    PellState &f = w.frame();
    // Set on each tick, before the checks that may skip the report, so the override shows even
    // when no report is wanted.
    f.SetOverrideError(oeWaitDisconnect);
    if (!w.engine.GenerateReportOnPass)
        return true;
    Waits::Marks &marks = w.engine.waits().marks(w.channel);
    const int line = w.engine.CurrentLine[w.channel];
    // The mark matches on unit and line together, so a new unit, or another disconnection line for
    // the same unit, gets its own report.
    if (marks.reported && marks.reportId == f.GetId() && marks.reportLine == line)
        return true;
    QString fileName;
    if (!w.engine.records().GenerateReport(w.channel, f.GetId(), fileName, w.message))
        return false;
    // Marked after the report succeeded; a failed report leaves no mark, so running the line again
    // tries once more.
    marks.reported = true;
    marks.reportId = f.GetId();
    marks.reportLine = line;
    return true;
}

bool disconnectByJigSwitch(WaitCall &w)
{
    PellState &f = w.frame();
    // A unit flagged FailDisconnected gets no pass report. A report that cannot be made fails the
    // line before the switch is looked at.
    if (!f.FailDisconnected && !passReport(w))
        return false;
    bool debouncing = false;
    // The false argument asks for the open position, the reverse of connectByJigSwitch. There is
    // no test of JigSwitchHasBeenOpen here: a lid that is already open simply ends the wait after
    // its debounce.
    if (!w.engine.waits().DebounceJIGSwitch(w.channel, false, w.wait, debouncing))
        return w.targetIoFailed();
    if (w.wait) {
        f.SetConnectionState(csDisconnect);
        f.SetCurrentStatusCaption(QStringLiteral("Waiting for programmer Lid Switch to open"));
    } else if (debouncing) {
        f.SetConnectionState(csDisconnect);
        w.wait = true;
    } else {
        f.SetCaptions();
    }
    return true;
}

// Follows the same order as disconnectByJigSwitch. LETGO alters the caption alone; the connection
// state is csDisconnect in both stages.
bool disconnectByPushButton(WaitCall &w)
{
    PellState &f = w.frame();
    if (!f.FailDisconnected && !passReport(w))
        return false;
    const bool letGo = w.letGo();
    bool debouncing = false;
    if (!w.engine.waits().DebouncePushButtonSwitch(w.channel, false, w.wait, debouncing))
        return w.targetIoFailed();
    if (w.wait) {
        f.SetConnectionState(csDisconnect);
        f.SetCurrentStatusCaption(letGo
                                      ? QStringLiteral("Waiting for programmer push-button Jig Switch to be released")
                                      : QStringLiteral("Waiting for programmer push-button Jig Switch to be pressed"));
    } else if (debouncing) {
        f.SetConnectionState(csDisconnect);
        w.wait = true;
    } else {
        f.SetCaptions();
    }
    return true;
}

// False when the wait ends here, with result true and the line's message.
bool disconnectBySensing(WaitCall &w)
{
    PellState &f = w.frame();
    // The programmer's return to its waiting state is the sign that the target is gone. The
    // voltage steps below run after that, and just when the reading is enabled and the connection
    // is not manual.
    w.wait = f.GetSystemStatus() != StateWaiting;
    if (w.wait || f.GetManualConnect() || !f.ReadTargetSenseVoltage)
        return true;
    // The nested commands get a wait flag of their own, so whatever they write to it cannot
    // restart the wait that has just ended.
    bool ownWait = false;
    if (!w.engine.ProcessLine(w.channel, QStringLiteral("TargetSense"), w.message, ownWait))
        return false;
    w.engine.clock().sleepMs(TargetSensePauseMs);
    float volts = 0;
    // A missing reply leaves the stored voltage and the record as they were, and the reset below
    // still follows.
    if (w.engine.waits().readTargetSense(w.channel, volts)) {
        f.TargetSenseOff = volts;
        w.engine.records().RecordTargetSenseOff(w.channel, volts);
    }
    ownWait = false;
    return w.engine.ProcessLine(w.channel, QStringLiteral("ResetBrix"), w.message, ownWait);
}

bool waitDisconnection(WaitCall &w)
{
    PellState &f = w.frame();
    // The script hands its unit back: it has ended, with what its row shows.
    w.engine.units().endByScript(w.channel);
    // Lets pending events be handled before the connection state is tested below.
    Clock::pumpEvents();
    bool ok = true;
    if (f.ConnectionType == ctJigSwitch) {
        ok = disconnectByJigSwitch(w);
    } else if (f.ConnectionType == ctMomentary) {
        ok = disconnectByPushButton(w);
    } else if (f.GetManualConnect()) {
        // Manual units wait for csDisconnecting, a state this function does not set itself. Until
        // it appears, each tick asks for csDisconnect and keeps the connect button enabled.
        w.wait = f.GetConnectionState() != csDisconnecting;
        if (w.wait) {
            f.SetConnectionState(csDisconnect);
            f.btnConnect.enabled = true;
        }
    } else if (f.CanGoWaitDisconnect) {
        // A nested command that failed has ended the line with its own message; returning here
        // also skips the disconnect delay.
        if (!disconnectBySensing(w))
            return true;
    } else {
        w.wait = false;
    }
    // Forgetting the report when the wait ends or fails lets the same line report again on its
    // next run, even for the same unit number. While still waiting the mark stays, or each tick
    // would write another report.
    if (!ok || !w.wait)
        w.engine.waits().marks(w.channel).reported = false;
    if (!ok)
        return false;
    if (!w.wait) {
        const int delay = w.engine.ReadGlobalInteger(GlobalOptions::ConnectionSection,
                                                     GlobalOptions::DisconnectDelayKey, 0);
        if (delay > 0) {
            QStringList &lines = w.engine.ScriptLines[w.channel];
            // The delay is done by turning the running line into a DELAY command. A setting of 500
            // leaves "DELAY 500" in place of the wait, and raising wait makes the runner execute
            // that line next instead of moving on. The caption set here is the one waitDelay
            // recognises for its countdown.
            const int at = w.engine.CurrentLine[w.channel];
            if (at >= 0 && at < lines.size())
                lines[at] = QStringLiteral("DELAY ") + QString::number(delay);
            f.SetCurrentStatusCaption(QStringLiteral("Disconnect Delay..."));
            w.wait = true;
        }
    }
    return true;
}

// --- the other waits ---------------------------------------------------------------------

bool waitConnectionState(WaitCall &w)
{
    // A field that is missing or not a number gives -1, which stands for no state at all.
    const int wanted = decimal(w.field(3).trimmed(), -1);
    // Only a real connection state can match: a number such as 256 does not stand for 0.
    const int state = w.frame().GetConnectionState();
    w.wait = wanted < csNone || wanted > csDisconnecting || wanted != state;
    // Waiting for the operator to start the unit (Connect) or to take it off.
    UnitLives &units = w.engine.units();
    // A wait for csAbort is a wait for a unit to be connected, so the unit is awaited or connected
    // by the outcome. Both disconnect states end the unit on each call, whether or not the state
    // has been reached.
    if (wanted == csAbort)
        w.wait ? units.awaiting(w.channel) : units.connected(w.channel);
    else if (wanted == csDisconnect || wanted == csDisconnecting)
        units.endByScript(w.channel);
    if (w.wait)
        w.engine.records().GetNextID(w.channel);
    return true;
}

bool waitNewRecord(WaitCall &w)
{
    // The condition follows an '@' and is split at '=': "WAIT NEWRECORD @STATUS=READY" gives the
    // column STATUS and the value READY. Both arrive in upper case because the line does.
    const QString spec = gGetWord(w.line, 2, QStringLiteral("@")).trimmed();
    const QString value = gGetWord(spec, 2, QStringLiteral("=")).trimmed();
    const QString column = gGetWord(spec, 1, QStringLiteral("=")).trimmed();
    w.wait = w.engine.records().WaitNewRecord(w.channel, column, value);
    if (w.wait) {
        w.engine.units().awaiting(w.channel);
        w.engine.records().GetNextID(w.channel);
    } else {
        w.engine.units().connected(w.channel);
    }
    return true;
}

// Ends when the frame's BarcodeOK is set. Until then each call asks the scanner service again, if
// one is installed, and keeps the line.
bool waitBarcode(WaitCall &w)
{
    TBrixScript &e = w.engine;
    // A triggered scanner counts its attempts in the line; one that sends by itself is
    // waited for without a limit.
    int attempt = -1;
    if (e.SendScannerCommand) {
        // The count is read from the line and written back one higher, so it lasts between ticks
        // without a variable. With BarcodeScanRetries at 2, the calls read 0, 1 and 2 and go on;
        // the fourth reads 3 and fails. A line written without a number starts at 0.
        attempt = decimal(w.field(3).trimmed(), 0);
        QStringList &lines = e.ScriptLines[w.channel];
        const int at = e.CurrentLine[w.channel];
        if (at >= 0 && at < lines.size())
            lines[at] = QStringLiteral("Wait Barcode ") + QString::number(attempt + 1);
    }
    if (e.BarcodeScanRetries < attempt) {
        w.message = QStringLiteral("Failed to get Barcode");
        w.wait = false;
        return false;
    }
    if (w.frame().BarcodeOK) {
        w.wait = false;
        return true;
    }
    if (e.services().getBarcode)
        e.services().getBarcode(w.channel);
    w.wait = true;
    return true;
}

bool waitDelay(WaitCall &w)
{
    PellState &f = w.frame();
    // This function does not set the deadline; it compares the channel's WaitUntilTick with the
    // clock on each tick.
    const qint32 remaining = msUntil(w.engine, w.engine.WaitUntilTick[w.channel]);
    w.wait = remaining > 0;
    // The remaining time is shown just for the delay that follows a disconnection, recognised by
    // its caption. Other delays keep the caption they have.
    if (!w.wait)
        f.SetCaptions();
    else if (f.GetCurrentStatusCaption().contains(QLatin1String("Disconnect Delay")))
        f.SetCurrentStatusCaption(QStringLiteral("Disconnect Delay in ") + QString::number(remaining)
                                  + QStringLiteral("ms"));
    return true;
}

bool waitMiso(WaitCall &w)
{
    TBrixScript &e = w.engine;
    Waits::Marks &marks = e.waits().marks(w.channel);
    const QString maskField = w.field(3);
    const int mask = decimal(maskField, 1);
    const bool high = w.field(4).trimmed() == QLatin1String("HIGH");
    const int timeout = decimal(w.field(5), 0);
    const int at = e.CurrentLine[w.channel];
    if (timeout > 0) {
        // A time-out in the line arms the deadline and is then removed from the text, so that the
        // next tick does not start it afresh. "WAIT MISO 4 HIGH 500" sets the deadline 500 ms
        // ahead and becomes "Wait MISO 4 HIGH".
        e.WaitUntilTick[w.channel] = quint32(e.clock().nowMs() + timeout);
        const QString rewritten = QStringLiteral("Wait MISO ") + maskField + kBlank + w.field(4);
        if (at >= 0 && at < e.ScriptLines[w.channel].size())
            e.ScriptLines[w.channel][at] = rewritten;
        // Index and text are both kept, because a line index alone would also match after that
        // line had been replaced by another command.
        marks.misoLine = at;
        marks.misoText = rewritten;
    }
    // A deadline counts only for the line that armed it: a MISO wait written without a
    // time-out waits without one, whatever an earlier DELAY or MISO line left behind.
    const bool armed = marks.misoLine == at && at >= 0 && at < e.ScriptLines[w.channel].size()
                       && e.ScriptLines[w.channel].at(at) == marks.misoText;
    if (!e.waits().readTargetIo(w.channel)) {
        marks.misoLine = -1;
        return w.targetIoFailed();
    }
    // High: any of the masked bits set; low: none of them.
    const bool isHigh = (e.DataBlock[w.channel][1] & mask) != 0;
    // The level is tested before the deadline, so a level that is right on the tick where time
    // runs out still passes. With mask 4 and HIGH, a port byte of 0x06 ends the wait; with LOW it
    // goes on.
    w.wait = isHigh != high;
    if (w.wait && armed && msUntil(e, e.WaitUntilTick[w.channel]) <= 0) {
        w.wait = false;
        marks.misoLine = -1;
        w.frame().CurrentCommand = Waits::TargetIoFailedCommand;
        w.message = QStringLiteral("MIS0 Timeout waiting!");
        return false;
    }
    // Disarms the deadline once the level has come; while waiting, the mark must stay for the next
    // tick to honour it.
    if (!w.wait)
        marks.misoLine = -1;
    return true;
}

// One row of the wait table. With readsStatus false the programmer is not asked, so a link failure
// or a reported error cannot end that wait.
struct WaitKind
{
    const char *parameter;
    bool readsStatus;
    bool (*run)(WaitCall &);
};

// The names are matched whole and with their case, so the parameter must arrive in upper case. A
// new kind of wait needs a row here and a function that leaves the wait flag set to its outcome.
const WaitKind kWaits[] = {
    {"STATE=WAITING", true, waitWaiting},
    {"STATE=NIMBUS_MODE", true, waitNimbusMode},
    {"STATE=WAIT_TARGET_RUN", true, waitTargetRun},
    {"STATE=IGNORE_ERROR", true, waitIgnoreError},
    {"STATE=AUTO_PROG_FINISH", true, waitAutoProgFinish},
    {"STATE=AUTO_PROG_FINISH_IGNORE_ERROR", true, waitAutoProgFinish},
    {"STATE=CONNECTED", true, waitConnected},
    {"STATE=WAITDISCONNECTION", true, waitDisconnection},
    {"CONNECTIONSTATE", false, waitConnectionState},
    {"NEWRECORD", false, waitNewRecord},
    {"BARCODE", true, waitBarcode},
    {"DELAY", true, waitDelay},
    {"MISO", true, waitMiso},
};

// Null for an unknown name; ProcessWait turns that into the error for an invalid parameter.
const WaitKind *findWait(const QString &parameter)
{
    for (const WaitKind &k : kWaits)
        if (parameter == QLatin1String(k.parameter))
            return &k;
    return nullptr;
}

} // namespace

// Fails without touching volts, so a caller's earlier value survives a missing link or reply.
bool Waits::readTargetSense(int channel, float &volts)
{
    ProgrammerLink *link = m_engine.Link();
    if (!link)
        return false;
    PellState &f = m_engine.frame(channel);
    QByteArray reply;
    quint8 error = 0;
    // Two bytes are asked for and the size is checked again afterwards, since both are indexed
    // below.
    if (!link->WaitForData(WireCommand::ReadA2DValue, f.GetAddressChar().toLatin1(),
                           QByteArray(1, char(TargetSenseInput)), reply, 2, error)
        || reply.size() < 2)
        return false;
    // High byte first. A reply of 01 4A is 330, which gives 3.30 V at 10 mV a step, or about 3.22
    // V for the Brix7 family at 9.766 mV a step.
    const int raw = quint8(reply.at(0)) * 256 + quint8(reply.at(1));
    volts = float(raw * 0.001 * (IsBrix7Family(f.ProgrammerType) ? 9.766 : 10.0));
    return true;
}

bool Waits::ProcessWait(int channel, const QString &parameter, const QString &line, QString &message,
                              bool &wait)
{
    message.clear();
    // The initialisers follow the order in which WaitCall declares its members.
    WaitCall w{m_engine, channel, parameter, line, message, wait};
    const WaitKind *kind = findWait(parameter);
    // An unknown parameter reads the status as well, so a dead link or a failed status read is
    // reported ahead of the bad parameter.
    const bool readsStatus = !kind || kind->readsStatus;
    if (readsStatus) {
        if (!w.readStatus()) {
            // A failed status read returns false with wait raised, unlike the failures above that
            // lower it.
            wait = true;
            message = QStringLiteral("Failed to get SYSTEM_STATUS");
            return false;
        }
        if (m_engine.frame(channel).GetSystemErrorStatus() != 0) {
            bool result = false;
            if (onProgrammerError(w, result) == ErrorOutcome::Handled)
                return result;
        }
    }
    if (!kind) {
        message = QStringLiteral("Invalid Wait paarmeter - ") + parameter;
        return false;
    }
    return kind->run(w);
}
