#pragma once
// The script lines that bring a channel's target back into programming mode: reload the
// channel's project, put the programmer into Nimbus mode, power the target, set the
// pre-programming mode and enter programming mode again, each step waited for. A failed
// programming-mode entry (NMBISPINIT) inserts them with its next attempt; a signature check
// that wants a fresh signature inserts them with a line of its own.

#include <QString>
#include <QStringList>

class TBrixScript;

namespace RecoveryLines {

// The nine lines, spelled as scripts spell them: the channel's load line
// (ProgrammerOps::GetLoadConfigCommand), "GoNimbusMode", "TargetOn", "Wait State=NIMBUS_MODE",
// "TimeReset", "NMBPreProgramingMode", "Wait State=NIMBUS_MODE", entryLine (an "NMBISPInit"
// line) and "Wait State=NIMBUS_MODE".
QStringList programmingMode(const TBrixScript &engine, int channel, const QString &entryLine);

// The lines that bring the programmer back into Nimbus mode with the target's signature
// read afresh: where the channel can use auto-initialisation (ProgrammerOps::CanUseAutoInit)
// the load line, "Wait State=NIMBUS_MODE" and "ReadDiagnostics"; otherwise the nine lines
// of programmingMode with a plain "NMBISPInit".
QStringList nimbusMode(const TBrixScript &engine, int channel);

// Puts lines into the channel's script directly after the line being run (at the end when
// that is past the script's end); the runner runs them next. They last until the script is
// read again for the next unit.
void insertAfterCurrentLine(TBrixScript &engine, int channel, const QStringList &lines);

} // namespace RecoveryLines
