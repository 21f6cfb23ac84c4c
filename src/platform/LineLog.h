#pragma once
// A file that lines are appended to: the debug log, the commands log, a unit's command
// history, the link trace, the operation log. Each append opens, writes and closes the
// file, so another program can read it between lines. The name may lead through symbolic
// links, also to a file not made yet (the first line makes it where the links lead), to a
// named pipe (its reader gets the line; a pipe nobody reads refuses it at once) or to a
// device. A reader that takes nothing loses the line after a short look, and the lines after
// it without one until it takes a line again (FileWrite::writeLine: "the reader of <name>
// took nothing"), said as any refusal is: a log never holds the station for its reader.
//
// A log must never stop production, nor stop without a word: the first append the system
// refuses (a full disk, a folder gone) is said in the program's log with the file and the
// system's reason, once, and said again only after the file took a line in between (which
// is said too, with the count of the lines lost meanwhile). A reader that took nothing is one
// stall until it has taken every line for StallEndsAfterMs: one that pauses often (a log
// shipper reading now and then) loses lines at each pause and takes the next ones, and is
// named once for all of them, not at every refill. A refused append leaves the file as it
// was: no cut line, and no empty file where there was none.

#include <QByteArray>
#include <QList>
#include <QString>

#include <utility>

class LineLog
{
public:
    // How long a stalled reader takes every line (on the program's Clock) before its stall
    // has ended and is said to have.
    static constexpr int StallEndsAfterMs = 60000;

    // what: how the program's log names it ("commands log"). newFileMode: the mode of a file
    // the first append makes (0: the usual 0666 less the umask).
    explicit LineLog(QString what, unsigned newFileMode = 0) : m_what(std::move(what)), m_mode(newFileMode) {}

    // False when the system refused the bytes (reason in errorString).
    bool append(const QString &path, const QByteArray &bytes);
    QString errorString() const { return m_error; }

private:
    bool appendNow(const QString &path, const QByteArray &bytes);

    QString m_what;
    bool m_appending = false;
    QList<std::pair<QString, QByteArray>> m_queued;
    unsigned m_mode;
    bool m_refused = false;
    // The last refusal was a reader that took nothing, at this time.
    bool m_stalled = false;
    qint64 m_lastLostMs = 0;
    int m_lostLines = 0;
    QString m_error;
};
