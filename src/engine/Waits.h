#pragma once
// The WAIT command's conditions (Waits.cpp) and the fixture switch on the programmer's
// target I/O port (Switches.cpp).
//
// A wait never blocks: each call checks once, and a wait that is not over sets the wait
// flag so that the runner keeps the line for the next tick. What must last from one tick
// to the next lives in the running line itself (debounce stamps, "LETGO", the follow-on
// DELAY line), in the channel's WaitUntilTick, or in the marks below.

#include <QString>
#include <QtGlobal>

#include <array>

class TBrixScript;

class Waits
{
public:
    // TARGET_IO_READ replies three bytes; byte 1 carries the MISO level, byte 2 bit 5 the
    // switch input.
    static constexpr int TargetIoReplyLength = 3;
    static constexpr quint8 SwitchMask = 0x20;
    // The code a failed target I/O read leaves as the channel's current command.
    static constexpr int TargetIoFailedCommand = 4035;
    // One set of marks per channel (TBrixScript::MaxChannels, checked in Waits.cpp).
    static constexpr int Channels = 32;

    explicit Waits(TBrixScript &engine) : m_engine(engine) {}
    Waits(const Waits &) = delete;
    Waits &operator=(const Waits &) = delete;

    bool ProcessWait(int channel, const QString &parameter, const QString &line, QString &message, bool &wait);

    bool DebounceJIGSwitch(int channel, bool close, bool &wait, bool &debouncing);
    bool DebouncePushButtonSwitch(int channel, bool press, bool &wait, bool &debouncing);
    bool ScanJIGSwitch(int channel, int debounce, bool &debouncing, bool &set, QString &text);

    // One TARGET_IO_READ into the start of the channel's DataBlock; false without a reply.
    bool readTargetIo(int channel);
    // One target-sense reading in volts; false when the programmer did not answer.
    bool readTargetSense(int channel, float &volts);

    // What a wait keeps beyond its line, per channel: the unit and line whose pass report
    // the disconnection wait has made (made once per unit), and the line whose MISO
    // deadline is armed.
    struct Marks
    {
        bool reported = false;
        int reportId = 0;
        int reportLine = -1;
        int misoLine = -1;
        QString misoText;
    };
    Marks &marks(int channel) { return m_marks[std::size_t(channel)]; }

    // The running line of a channel, and its first two fields followed by suffix written back.
    QString runningLine(int channel) const;
    void rewriteRunningLine(int channel, const QString &suffix);

private:
    bool stillDebouncing(int channel, int debounceMs, qint64 &leftMs);
    int jigDebounce() const;
    bool switchBit(int channel) const;

    TBrixScript &m_engine;
    std::array<Marks, Channels> m_marks{};
};
