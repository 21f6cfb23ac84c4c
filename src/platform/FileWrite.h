#pragma once
// Writing to a name that need not be a regular file: a named pipe, a device, a terminal.
// Opening never waits (a pipe nobody reads is refused at once with "No such device or
// address", a terminal does not wait for its line), and a reader that goes away makes the
// write fail ("Broken pipe") instead of ending the program.
//
// Nothing outside holds the station. What a reader that is behind costs depends on what is
// written:
// - A whole file (writeAll: a save, an image read back, a label) is waited for with the
//   program's events handled meanwhile (the window is drawn, the other timers run, a signal to
//   end is taken), but only while the reader takes bytes. One that takes nothing for
//   StallBoundMs ends the write with "the reader of <name> took nothing for N s"; the bound
//   counts from the last byte the reader took. The name is then marked: a later whole file
//   gets one short look (LookMs, no events handled) at most once a second for that name (on
//   the program's Clock), and none in between, until the reader takes a byte again, which unmarks it at once: a reader
//   that stopped costs its writers one bound, and one that came back takes whole files again,
//   however large.
// - A line of a log (writeLine) waits only while the reader takes bytes and at most LookMs
//   since the last one, and not at all once the name is marked: a reader that took nothing
//   costs one look, then its lines are dropped ("the reader of <name> took nothing") until
//   it takes one again.
// Once the station is told to end (requestEnd), no write waits at all. A regular file never
// waits, so it costs nothing here.
//
// A wait at a name not marked handles events: whatever a timer or a user action runs may run
// in the middle of the write's caller, as in a programmer's reply wait.

#include <QString>
#include <QtGlobal>

namespace FileWrite {

// How long a reader may take nothing before a whole file's write gives up, the same for
// every writer.
inline constexpr int StallBoundMs = 5000;
// How long a line waits for a reader that takes nothing, and the look a whole file gets at a
// marked name.
inline constexpr int LookMs = 20;
// The least time between two looks at one marked name.
inline constexpr int LookEveryMs = 1000;

// The flags open() takes beside the access mode: no waiting, no controlling terminal, not
// inherited by programs the station starts. Ignores SIGPIPE from then on (once a process, as
// QProcess does; the programs it starts get the default back).
int openFlags();

// Writes all bytes of a whole file, or as many as the file takes: the count written. When it
// is short, error (if given) says why: the system's reason, or the stall's ("the reader of
// <name> took nothing for N s", name as the caller names the file). An interrupted write is
// retried.
qint64 writeAll(int fd, const char *data, qint64 size, const QString &name, QString *error);

// The same for one line of a log: a reader that takes nothing loses it ("the reader of <name>
// took nothing") after one look, and at once while the name is marked.
qint64 writeLine(int fd, const char *data, qint64 size, const QString &name, QString *error);

// The reason a whole file's write gives up on a reader that took nothing for ms.
QString stallReason(const QString &name, qint64 ms);
// The reason a line is dropped.
QString stallReason(const QString &name);

// How many times so far a write waited for room in its file (a poll of up to LookMs): what a
// reader that is behind has cost the writers, counted for tests and benchmarks.
int waitsForRoom();

// The station is ending: from now on no write waits for a reader. Safe in a signal handler.
void requestEnd() noexcept;
bool endRequested();
// How many writes requestEnd has cut short so far: a step whose write it cut ended because
// the station was told to end, not through a fault of its own.
int cutShortByEnd();

// For tests: another stall bound while one lives, and the stalled names forgotten.
class ScopedStallBound
{
public:
    explicit ScopedStallBound(int ms);
    ~ScopedStallBound();
    ScopedStallBound(const ScopedStallBound &) = delete;
    ScopedStallBound &operator=(const ScopedStallBound &) = delete;

private:
    int m_previous;
};

// For tests: takes back requestEnd.
void clearEndRequest();

} // namespace FileWrite
