// Waits: the fixture switch on the programmer's target I/O port, debounced.
//
// Between two calls the only state is the running script line: its third field holds the
// tick at which the switch was first seen in its wanted state, or "LETGO" once a
// push-button press has settled. The runner reads the script afresh for every unit, so
// neither outlives the unit.

#include "engine/Waits.h"

#include "engine/BrixScript.h"
#include "engine/FailurePath.h"
#include "engine/GlobalOptions.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/Clock.h"
#include "platform/UtilsVCL.h"

namespace {

const QString kBlank = QStringLiteral(" ");
const QString kLetGo = QStringLiteral("LETGO");

QString progress(const char *text, qint64 leftMs)
{
    return QLatin1String(text) + QString::number(leftMs) + QStringLiteral("ms");
}

} // namespace

// The settle test: true while the switch is in its wanted state but has not stayed there
// for more than debounceMs. The first-seen tick is the low 32 bits of the monotonic clock
// and is compared by signed distance, so a wrap of those bits does not upset it.
bool Waits::stillDebouncing(int channel, int debounceMs, qint64 &leftMs)
{
    if (debounceMs <= 0)
        return false;
    Clock::pumpEvents();
    const QString field = gGetWord(runningLine(channel), 3, kBlank).trimmed();
    const qint32 stamp = qint32(qint64(gStrToFloat(field, 0)));
    const quint32 now = quint32(m_engine.clock().nowMs());
    if (stamp != 0) {
        const qint32 elapsed = qint32(now - quint32(stamp));
        if (elapsed > debounceMs)
            return false;
        leftMs = debounceMs - elapsed;
        return true;
    }
    // 0 means "no stamp", so a tick whose low bits are 0 is written one earlier.
    const qint32 written = qint32(now) == 0 ? -1 : qint32(now);
    rewriteRunningLine(channel, kBlank + QString::number(written));
    leftMs = debounceMs;
    return true;
}

int Waits::jigDebounce() const
{
    return m_engine.ReadGlobalInteger(GlobalOptions::ConnectionSection, GlobalOptions::JigDebounceKey,
                                      GlobalOptions::JigDebounceDefault);
}

bool Waits::switchBit(int channel) const
{
    return (m_engine.DataBlock[channel][2] & SwitchMask) != 0;
}

bool Waits::readTargetIo(int channel)
{
    ProgrammerLink *link = m_engine.Link();
    if (!link)
        return false;
    QByteArray reply;
    quint8 error = 0;
    const char address = m_engine.frame(channel).GetAddressChar().toLatin1();
    if (!link->WaitForData(WireCommand::TargetIoRead, address, QByteArray(), reply, TargetIoReplyLength, error)
        || reply.size() < TargetIoReplyLength)
        return false;
    for (int i = 0; i < TargetIoReplyLength; ++i)
        m_engine.DataBlock[channel][i] = quint8(reply.at(i));
    return true;
}

QString Waits::runningLine(int channel) const
{
    const QStringList &lines = m_engine.ScriptLines[channel];
    const int at = m_engine.CurrentLine[channel];
    return at >= 0 && at < lines.size() ? lines.at(at) : QString();
}

void Waits::rewriteRunningLine(int channel, const QString &suffix)
{
    QStringList &lines = m_engine.ScriptLines[channel];
    const int at = m_engine.CurrentLine[channel];
    if (at < 0 || at >= lines.size())
        return;
    const QString line = lines.at(at);
    lines[at] = gGetWord(line, 1, kBlank) + kBlank + gGetWord(line, 2, kBlank) + suffix;
}


bool Waits::DebounceJIGSwitch(int channel, bool close, bool &wait, bool &debouncing)
{
    PellState &f = m_engine.frame(channel);
    if (close)
        f.SetOverrideError(oeTargetSense);
    if (!readTargetIo(channel))
        return false;
    const bool closed = switchBit(channel);
    wait = close ? !closed : closed;
    // Only the first enabled multiplexer channel of a unit debounces; the others follow it.
    const bool otherMuxChannel =
        m_engine.failure().IsMUXChannel(channel) && f.GetFirstMUXChannel() != f.GetCurrentMUXChannel();
    const int debounceMs = otherMuxChannel ? 0 : jigDebounce();
    debouncing = false;
    if (!wait) {
        qint64 left = 0;
        debouncing = stillDebouncing(channel, debounceMs, left);
        if (debouncing)
            f.SetCurrentStatusCaption(progress(close ? "Waiting for lid switch to close (debouncing) - "
                                                     : "Waiting for lid switch to open (debouncing) - ",
                                               left));
    } else if (debounceMs > 0) {
        // A bounce back out of the wanted state starts the debounce afresh.
        rewriteRunningLine(channel, QString());
    }
    return true;
}

bool Waits::DebouncePushButtonSwitch(int channel, bool press, bool &wait, bool &debouncing)
{
    PellState &f = m_engine.frame(channel);
    if (press)
        f.SetOverrideError(oeTargetSense);
    if (!readTargetIo(channel))
        return false;
    const bool pressed = switchBit(channel);
    const int debounceMs = jigDebounce();
    debouncing = false;
    if (gGetWord(runningLine(channel), 3, kBlank).trimmed() == kLetGo) {
        // The press is over; its release is not debounced.
        wait = pressed;
        return true;
    }
    wait = !pressed;
    if (!wait) {
        qint64 left = 0;
        debouncing = stillDebouncing(channel, debounceMs, left);
        if (debouncing) {
            f.SetCurrentStatusCaption(progress("Waiting the push button debounce period - ", left));
        } else {
            rewriteRunningLine(channel, kBlank + kLetGo);
            f.SetCurrentStatusCaption(QStringLiteral("Waiting the push button to be released"));
            wait = true;
        }
    } else if (debounceMs > 0) {
        rewriteRunningLine(channel, QString());
    }
    return true;
}

bool Waits::ScanJIGSwitch(int channel, int debounce, bool &debouncing, bool &set, QString &text)
{
    if (!readTargetIo(channel))
        return false;
    set = switchBit(channel);
    qint64 left = 0;
    debouncing = stillDebouncing(channel, debounce, left);
    if (debouncing)
        text = progress(set ? "Waiting for lid switch to open (debouncing) - "
                            : "Waiting for lid switch to close (debouncing) - ",
                        left);
    return true;
}
