#pragma once
// What the commands of the unit cycle share: number and field reading the way scripts
// write them, and the few operations several commands make around the engine's jobs.

#include <QByteArray>
#include <QString>

class TBrixScript;
struct CommandContext;

namespace CommandText {

// A script integer: optional sign, then decimal digits, "$" and hexadecimal digits, or
// "0x" and hexadecimal digits. False for anything else, the empty text included.
bool toInt(const QString &text, int &value);
int toIntDef(const QString &text, int defaultValue);
// The same over 64 bits; hexadecimal may spell all 64.
bool toInt64(const QString &text, qint64 &value);

// Field n (from 1) of text between separators, trimmed.
QString field(const QString &text, int n, QChar separator);

// A number as texts and records show it, with the station's decimal separator
// (GetDecimalSeparator, the system locale's): fixed with the given decimals, or, for
// decimals below 0, the general form with at most 15 significant digits.
QString localFloat(double value, int decimals = -1);

} // namespace CommandText

namespace CommandOps {

// Reads the programmer's firmware version into the frame's VersionNumber.
bool getFirmwareVersion(TBrixScript &engine, int channel);
// Fills the channel's project list from the programmer (count tries); false while no
// reader of the list is attached.
bool getPreviewRetry(TBrixScript &engine, int channel, int count);

// The script folder's file for a name from a script (tried relative to the script folder,
// as given, and as a bare name in the script folder); empty when none exists.
QString GetFileName(const TBrixScript &engine, const QString &name);

// This run's answer to a prompt key ("key=answer" in GlobalProjectsList); keys are taken as
// written and match exactly, case and blanks included. Empty when the key has none.
QString promptAnswer(const TBrixScript &engine, const QString &key);
// Where a file that a script line names is written: the file GetFileName finds, else the
// name in the script folder. A relative name never leaves the script folder (empty when it
// would); an absolute name is the script's own choice of place.
QString outputFileName(const TBrixScript &engine, const QString &name);
// Writes bytes to the file a script line names (outputFileName), in place of any file of
// that name; false with "Failed to create file " and the name in the message when it cannot,
// followed by a line with the system's reason when the write itself failed.
bool writeOutputFile(CommandContext &ctx, const QString &name, const QByteArray &bytes);
// Runs a line of another command with a message and wait of its own; only its result counts.
bool runSubLine(CommandContext &ctx, const QString &line);
// The page of a project held in the programmer, from the channel's project list: the
// listed start page plus one, low 16 bits; 0 when the project is not listed.
quint16 pageOfProject(const TBrixScript &engine, int channel, const QString &name);
// Puts text in place of the line being run, so that a command that keeps its line
// (wait) runs the new text at the next tick.
void replaceCurrentLine(CommandContext &ctx, const QString &text);
// After a take of an incremental source that ended false: where it waits for the registry
// store's lock (IncrementalSources::waitingForStore), the line is kept for the next tick
// (wait), the frame shows why, and the result is true.
bool waitForRepository(CommandContext &ctx, const QString &message);

} // namespace CommandOps
