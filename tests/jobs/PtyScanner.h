#pragma once
// A barcode scanner at the far end of a pseudo-terminal: it records what the station sends
// and answers each trigger ("<1>") with the pieces of its reply, each written a given time
// after the trigger. It runs in the test's thread, through the event loop that a read
// pumps while it waits; it can also send unasked, as a scanner in event mode does.

#include "Pty.h"

#include <QByteArray>
#include <QList>
#include <QSocketNotifier>
#include <QTimer>

#include <fcntl.h>
#include <unistd.h>

#include <memory>

class PtyScanner
{
public:
    struct Piece
    {
        int afterMs;
        QByteArray bytes;
    };

    bool open()
    {
        if (!m_pty.open())
            return false;
        // Held open so that the master reads "nothing yet" rather than an error while the
        // station has the port closed between reads.
        m_slave = ::open(m_pty.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
        m_notifier = std::make_unique<QSocketNotifier>(m_pty.masterFd(), QSocketNotifier::Read);
        QObject::connect(m_notifier.get(), &QSocketNotifier::activated, m_notifier.get(), [this] { readable(); });
        return true;
    }
    QString path() const { return m_pty.slavePath(); }
    int masterFd() const { return m_pty.masterFd(); }

    void send(const QByteArray &bytes) { (void)::write(m_pty.masterFd(), bytes.constData(), size_t(bytes.size())); }

    QList<Piece> reply;
    QByteArray received;
    int triggers = 0;

private:
    void readable()
    {
        char buffer[256];
        const ssize_t n = ::read(m_pty.masterFd(), buffer, sizeof buffer);
        if (n <= 0)
            return;
        received.append(buffer, int(n));
        while (received.indexOf("<1>", m_seen) >= 0) {
            m_seen = int(received.indexOf("<1>", m_seen)) + 3;
            ++triggers;
            for (const Piece &p : reply)
                QTimer::singleShot(p.afterMs, m_notifier.get(), [this, bytes = p.bytes] { send(bytes); });
        }
    }

    struct Slave
    {
        int fd = -1;
        Slave &operator=(int f) { fd = f; return *this; }
        ~Slave() { if (fd >= 0) ::close(fd); }
    };
    Pty m_pty;
    Slave m_slave;
    std::unique_ptr<QSocketNotifier> m_notifier;
    int m_seen = 0;
};
