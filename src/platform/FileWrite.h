#pragma once
// Writing to a name that need not be a regular file: a named pipe, a device, a terminal.
// Opening never waits (a pipe nobody reads is refused at once with "No such device or
// address", a terminal does not wait for its line), and a reader that goes away makes the
// write fail ("Broken pipe") instead of ending the program.
//
// Nothing outside holds the station: a reader slower than the writer is waited for with the
// program's events handled meanwhile (the window is drawn, the other timers run, a signal to
// end is taken), but only while it takes bytes. One that takes nothing for StallBoundMs ends
// the write with "the reader of <name> took nothing for N s"; the bound counts from the last
// byte the reader took. A name whose reader stalled so gets only one short look at later
// writes until it takes a byte again, which unmarks it at once: a reader that stopped costs
// its writers one bound, not one at every line, and one that came back takes whole writes
// again, however large. Once the station is told to end
// (requestEnd), no write waits at all. A regular file never waits, so it costs nothing here.
//
// The wait handles events: whatever a timer or a user action runs may run in the middle of
// the write's caller, as in a programmer's reply wait.

#include <QString>
#include <QtGlobal>

namespace FileWrite {

// How long a reader may take nothing before a write gives up, the same for every writer.
inline constexpr int StallBoundMs = 5000;

// The flags open() takes beside the access mode: no waiting, no controlling terminal, not
// inherited by programs the station starts. Ignores SIGPIPE from then on (once a process, as
// QProcess does; the programs it starts get the default back).
int openFlags();

// Writes all bytes, or as many as the file takes: the count written. When it is short, error
// (if given) says why: the system's reason, or the stall's ("the reader of <name> took
// nothing for N s", name as the caller names the file). An interrupted write is retried.
qint64 writeAll(int fd, const char *data, qint64 size, const QString &name, QString *error);

// The reason a write gives up on a reader that took nothing for ms.
QString stallReason(const QString &name, qint64 ms);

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
