#pragma once
// Writing to a name that need not be a regular file: a named pipe, a device, a terminal.
// Opening never waits (a pipe nobody reads is refused at once with "No such device or
// address", a terminal does not wait for its line), writing waits for a reader slower than
// the writer, and a reader that goes away makes the write fail ("Broken pipe") instead of
// ending the program.

#include <QtGlobal>

namespace FileWrite {

// The flags open() takes beside the access mode: no waiting, no controlling terminal, not
// inherited by programs the station starts. Ignores SIGPIPE from then on (once a process, as
// QProcess does; the programs it starts get the default back).
int openFlags();

// Writes all bytes, or as many as the file takes: the count written, with errno set when it
// is short (ENOSPC for a write that took nothing). An interrupted write is retried; a file
// opened without waiting whose reader is behind is waited for.
qint64 writeAll(int fd, const char *data, qint64 size);

} // namespace FileWrite
