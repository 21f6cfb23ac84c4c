#pragma once
// Running an outside program for a script: the program and its arguments reach the process
// as a list, never through a shell, so that no argument can add a command of its own. The
// program reads an empty standard input, its output and errors are collected together (up
// to a cap), the event loop is served while it runs, and a program still running at the
// time-out, or when its caller no longer wants it (the operator aborted the unit), is stopped
// with everything it started.

#include <QString>
#include <QStringList>

#include <functional>

namespace CommandRunner {

// The exit code reported for a program stopped at its time-out.
constexpr int StillActive = 259;
// The exit code reported for a program that could not be started.
constexpr int NotStarted = -1;
// The exit code reported for a program stopped because its caller no longer wanted it.
constexpr int Stopped = -2;
// Output beyond this many bytes is read and dropped.
constexpr qsizetype OutputCap = 1024 * 1024;
// How often the event loop is served while the program runs (ms).
constexpr int PollIntervalMs = 100;

inline const QString TimedOutText = QStringLiteral("Error custom console timed out");

} // namespace CommandRunner

// Runs program with arguments in folder (the caller's current folder when empty) and waits
// at most timeoutMs (a negative value waits one poll). The collected text is appended to
// output, which is then trimmed of blanks and control characters; at the time-out it is
// replaced by TimedOutText. stopWanted, looked at after each poll's events, stops a program
// still running as the time-out does (output left alone). Returns the exit code,
// StillActive after a time-out, Stopped when stopWanted said so, NotStarted (output left
// alone) when the program cannot be started, and 128 plus the signal number for a program
// ended by a signal.
int GetDosOutput(const QString &program, const QStringList &arguments, QString &output, qint64 timeoutMs,
                 const QString &folder, const std::function<bool()> &stopWanted = {});
