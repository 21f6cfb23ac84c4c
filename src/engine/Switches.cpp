// TBrixScript: the debounced lid switch and push-button.

#include "engine/Switches.h"

#include "link/ProtocolConstants.h"
#include "platform/Clock.h"
#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/GlobalOptions.h"
#include "platform/UtilsVCL.h"

namespace {

const QString kBlank = QStringLiteral(" ");
const QString kLetGo = QStringLiteral("LETGO");

// The settle test: true while the switch is in its wanted state but has not stayed there
// for more than debounceMs. The first-seen tick is the low 32 bits of the monotonic clock
// and is compared by signed distance, so a wrap of those bits does not upset it.
bool stillDebouncing(TBrixScript &engine, int channel, int debounceMs, qint64 &leftMs)
{
    if (debounceMs <= 0)
        return false;
    Clock::pumpEvents();
    const QString field = gGetWord(Switches::runningLine(engine, channel), 3, kBlank).trimmed();
    const qint32 stamp = qint32(qint64(gStrToFloat(field, 0)));
    const quint32 now = quint32(Clock::nowMs());
    if (stamp != 0) {
        const qint32 elapsed = qint32(now - quint32(stamp));
        if (elapsed > debounceMs)
            return false;
        leftMs = debounceMs - elapsed;
        return true;
    }
    // 0 means "no stamp", so a tick whose low bits are 0 is written one earlier.
    const qint32 written = qint32(now) == 0 ? -1 : qint32(now);
    Switches::rewriteRunningLine(engine, channel, kBlank + QString::number(written));
    leftMs = debounceMs;
    return true;
}

QString progress(const char *text, qint64 leftMs)
{
    return QLatin1String(text) + QString::number(leftMs) + QStringLiteral("ms");
}

int jigDebounce(const TBrixScript &engine)
{
    return engine.ReadGlobalInteger(GlobalOptions::ConnectionSection, GlobalOptions::JigDebounceKey,
                                    GlobalOptions::JigDebounceDefault);
}

bool switchBit(const TBrixScript &engine, int channel)
{
    return (engine.DataBlock[channel][2] & Switches::SwitchMask) != 0;
}

} // namespace

namespace Switches {

bool readTargetIo(TBrixScript &engine, int channel)
{
    ProgrammerLink *link = engine.Link();
    if (!link)
        return false;
    QByteArray reply;
    quint8 error = 0;
    const char address = engine.frame(channel).GetAddressChar().toLatin1();
    if (!link->WaitForData(WireCommand::TargetIoRead, address, QByteArray(), reply, TargetIoReplyLength, error)
        || reply.size() < TargetIoReplyLength)
        return false;
    for (int i = 0; i < TargetIoReplyLength; ++i)
        engine.DataBlock[channel][i] = quint8(reply.at(i));
    return true;
}

QString runningLine(const TBrixScript &engine, int channel)
{
    const QStringList &lines = engine.ScriptLines[channel];
    const int at = engine.CurrentLine[channel];
    return at >= 0 && at < lines.size() ? lines.at(at) : QString();
}

void rewriteRunningLine(TBrixScript &engine, int channel, const QString &suffix)
{
    QStringList &lines = engine.ScriptLines[channel];
    const int at = engine.CurrentLine[channel];
    if (at < 0 || at >= lines.size())
        return;
    const QString line = lines.at(at);
    lines[at] = gGetWord(line, 1, kBlank) + kBlank + gGetWord(line, 2, kBlank) + suffix;
}

} // namespace Switches

bool TBrixScript::DebounceJIGSwitch(int channel, bool close, bool &wait, bool &debouncing)
{
    PellState &f = frame(channel);
    if (close)
        f.SetOverrideError(oeTargetSense);
    if (!Switches::readTargetIo(*this, channel))
        return false;
    const bool closed = switchBit(*this, channel);
    wait = close ? !closed : closed;
    // Only the first enabled multiplexer channel of a unit debounces; the others follow it.
    const bool otherMuxChannel =
        CommandOps::isMUXChannel(*this, channel) && f.GetFirstMUXChannel() != f.GetCurrentMUXChannel();
    const int debounceMs = otherMuxChannel ? 0 : jigDebounce(*this);
    debouncing = false;
    if (!wait) {
        qint64 left = 0;
        debouncing = stillDebouncing(*this, channel, debounceMs, left);
        if (debouncing)
            f.SetCurrentStatusCaption(progress(close ? "Waiting for lid switch to close (debouncing) - "
                                                     : "Waiting for lid switch to open (debouncing) - ",
                                               left));
    } else if (debounceMs > 0) {
        // A bounce back out of the wanted state starts the debounce afresh.
        Switches::rewriteRunningLine(*this, channel, QString());
    }
    return true;
}

bool TBrixScript::DebouncePushButtonSwitch(int channel, bool press, bool &wait, bool &debouncing)
{
    PellState &f = frame(channel);
    if (press)
        f.SetOverrideError(oeTargetSense);
    if (!Switches::readTargetIo(*this, channel))
        return false;
    const bool pressed = switchBit(*this, channel);
    const int debounceMs = jigDebounce(*this);
    debouncing = false;
    if (gGetWord(Switches::runningLine(*this, channel), 3, kBlank).trimmed() == kLetGo) {
        // The press is over; its release is not debounced.
        wait = pressed;
        return true;
    }
    wait = !pressed;
    if (!wait) {
        qint64 left = 0;
        debouncing = stillDebouncing(*this, channel, debounceMs, left);
        if (debouncing) {
            f.SetCurrentStatusCaption(progress("Waiting the push button debounce period - ", left));
        } else {
            Switches::rewriteRunningLine(*this, channel, kBlank + kLetGo);
            f.SetCurrentStatusCaption(QStringLiteral("Waiting the push button to be released"));
            wait = true;
        }
    } else if (debounceMs > 0) {
        Switches::rewriteRunningLine(*this, channel, QString());
    }
    return true;
}

bool TBrixScript::ScanJIGSwitch(int channel, int debounce, bool &debouncing, bool &set, QString &text)
{
    if (!Switches::readTargetIo(*this, channel))
        return false;
    set = switchBit(*this, channel);
    qint64 left = 0;
    debouncing = stillDebouncing(*this, channel, debounce, left);
    if (debouncing)
        text = progress(set ? "Waiting for lid switch to open (debouncing) - "
                            : "Waiting for lid switch to close (debouncing) - ",
                        left);
    return true;
}
