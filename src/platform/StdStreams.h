#pragma once
// The program's own standard output and error (the program's log, the console lines): their
// reader is whatever started the station (a terminal, a supervising tool, a log shipper), and
// nothing it does may hold the station. A write waits for room at most a moment (20 ms, and
// not at all once a line was lost): what a reader that takes nothing cannot take is dropped,
// a line at a time, and the count of the lines lost is said once, in front of the first line
// that goes through again.
//
// A pipe or a terminal is written through a non-blocking description of its own (the one the
// station inherited stays as it is, for the other processes that share it), a socket with
// a send that does not wait; a regular file is written as it is, since it never waits.

#include <QByteArray>

namespace StdStreams {

// Writes one line's bytes (with its line end) to fd 1 or 2, or drops them. Thread-safe.
void writeLine(int fd, const QByteArray &line);

// Takes the program's log (Qt's messages, in the form Qt's own handler gives them) to
// writeLine(2, ...). Once, before the first message.
void installMessageHandler();

// The lines of fd 1 or 2 dropped since the last one that went through.
int droppedLines(int fd);

// For tests: the descriptions opened for fd 1 and 2 are closed, so that the next line looks
// at what the fd is then.
void forget();

} // namespace StdStreams
