#pragma once
// The fixture switch on the programmer's target I/O port, as the waits and the
// SCANJIGSWITCH command read it (TBrixScript::DebounceJIGSwitch, DebouncePushButtonSwitch,
// ScanJIGSwitch in engine/Switches.cpp).
//
// Between two calls the only state is the running script line: its third field holds the
// tick at which the switch was first seen in its wanted state, or "LETGO" once a
// push-button press has settled. The runner reads the script afresh for every unit, so
// neither outlives the unit.

#include <QString>
#include <QtGlobal>

class TBrixScript;

namespace Switches {

// TARGET_IO_READ (WireCommand::TargetIoRead): no data, three reply bytes; byte 1 carries the MISO level, byte 2 bit 5
// the switch input.
constexpr int TargetIoReplyLength = 3;
constexpr quint8 SwitchMask = 0x20;
// The code a failed target I/O read leaves as the channel's current command.
constexpr int TargetIoFailedCommand = 4035;

// One TARGET_IO_READ into the start of the channel's DataBlock; false without a reply.
bool readTargetIo(TBrixScript &engine, int channel);

// The running line of a channel, and its first two fields followed by suffix written back.
QString runningLine(const TBrixScript &engine, int channel);
void rewriteRunningLine(TBrixScript &engine, int channel, const QString &suffix);

} // namespace Switches
