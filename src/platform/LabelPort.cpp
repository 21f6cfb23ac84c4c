/*
 * Sends the bytes of a label file to the port a setting names. copyFile picks the route from the
 * form of the name: a raw write to a device or path, the lp command, or a TCP socket. The routes
 * report failure as false plus a reason set through fail, and copyFile logs that reason before
 * handing it on. Nothing is kept between calls, and the caller is held until the route has
 * finished or given up.
 */
#include "platform/LabelPort.h"

#include "platform/CommandRunner.h"
#include "platform/ComPort.h"
#include "platform/FileWrite.h"

#include <QDeadlineTimer>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QTcpSocket>

#include <cerrno>
#include <cstring>

#include <fcntl.h>
#include <unistd.h>

Q_LOGGING_CATEGORY(lcLabelPort, "corvane.platform.labelport")

namespace {

// The result is false in every case, so a caller can set the reason and leave in one statement.
bool fail(QString *error, const QString &reason)
{
    if (error)
        *error = reason;
    return false;
}

bool readAll(const QString &file, QByteArray &bytes, QString *error)
{
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly))
        return fail(error, in.errorString());
    bytes = in.readAll();
    // QFile::readAll returns what it got even after a read error, so the error is checked
    // separately; otherwise a cut-off label could be printed.
    if (in.error() != QFileDevice::NoError)
        return fail(error, in.errorString());
    return true;
}

// A device is opened as it is; a path that does not exist may become a file only when the
// setting names the path itself. Neither the open nor the writes wait for a printer, a
// spooler's pipe or a device that takes nothing (FileWrite): a pipe nobody reads refuses the
// label at once, one whose reader stopped refuses it after the bound.
bool writeRaw(const QString &file, const QString &target, bool mayCreate, QString *error)
{
    QByteArray bytes;
    // The label is read before the target is opened, because O_TRUNC would already have emptied an
    // existing file when the read failed.
    if (!readAll(file, bytes, error))
        return false;
    const int flags = O_WRONLY | O_TRUNC | (mayCreate ? O_CREAT : 0) | FileWrite::openFlags();
    const int fd = ::open(QFile::encodeName(target).constData(), flags, 0666);
    if (fd < 0)
        return fail(error, target + QStringLiteral(": ") + QString::fromLocal8Bit(std::strerror(errno)));
    QString reason;
    const bool written = FileWrite::writeAll(fd, bytes.constData(), bytes.size(), target, &reason) == bytes.size();
    // errno is tested before close, which may change it.
    if (!written && errno == EAGAIN)
        return (void)::close(fd), fail(error, reason); // the stall's reason names the port
    // A close error counts only when all bytes were written; after a failed write the earlier
    // reason is kept.
    if (::close(fd) != 0 && written)
        reason = QString::fromLocal8Bit(std::strerror(errno));
    else if (written)
        return true;
    return fail(error, target + QStringLiteral(": ") + reason);
}

bool sendToQueue(const QString &file, const QString &queue, QString *error)
{
    if (queue.isEmpty())
        return fail(error, QStringLiteral("no CUPS queue named"));
    QString output;
    const int code = GetDosOutput(QStringLiteral("lp"),
                                  {QStringLiteral("-d"), queue, QStringLiteral("-o"), QStringLiteral("raw"), file},
                                  output, LabelPort::LpTimeoutMs, QString());
    // Zero means that lp accepted the job, not that the label has been printed.
    if (code == 0)
        return true;
    if (code == CommandRunner::NotStarted)
        return fail(error, QStringLiteral("lp could not be started"));
    return fail(error, QStringLiteral("lp ended with %1: %2").arg(code).arg(output));
}

// "[::1]:9100" gives host "::1" and port 9100, and "printer" gets the default port. A bare "::1"
// matches neither pattern, since its colons could not be told from the one before a port.
bool splitHostPort(const QString &address, QString &host, quint16 &port)
{
    static const QRegularExpression bracketed(QStringLiteral("^\\[([^\\]]+)\\](?::(\\d+))?$"));
    static const QRegularExpression plain(QStringLiteral("^([^:\\[\\]]+)(?::(\\d+))?$"));
    QRegularExpressionMatch m = bracketed.match(address);
    if (!m.hasMatch())
        m = plain.match(address);
    if (!m.hasMatch())
        return false;
    host = m.captured(1);
    port = LabelPort::DefaultTcpPort;
    if (m.hasCaptured(2)) {
        bool ok = false;
        const uint n = m.captured(2).toUInt(&ok);
        // Checked before the narrowing to quint16, which would turn 65537 into port 1.
        if (!ok || n == 0 || n > 65535)
            return false;
        port = quint16(n);
    }
    return true;
}

bool sendToSocket(const QString &file, const QString &address, QString *error)
{
    QString host;
    quint16 port = 0;
    if (!splitHostPort(address, host, port))
        return fail(error, QStringLiteral("not a host and port: ") + address);
    QByteArray bytes;
    if (!readAll(file, bytes, error))
        return false;
    QTcpSocket socket;
    socket.connectToHost(host, port);
    if (!socket.waitForConnected(LabelPort::ConnectTimeoutMs))
        return fail(error, socket.errorString());
    socket.write(bytes);
    // One deadline covers the whole label, so a printer that takes a few bytes at a time cannot
    // extend it.
    const QDeadlineTimer deadline(LabelPort::WriteTimeoutMs);
    while (socket.bytesToWrite() > 0) {
        // UnknownSocketError is also the value of a socket with no error set, as when the deadline
        // passes between two waits.
        if (deadline.hasExpired() || !socket.waitForBytesWritten(int(deadline.remainingTime())))
            return fail(error, socket.error() == QAbstractSocket::UnknownSocketError
                                   ? QStringLiteral("write timed out")
                                   : socket.errorString());
    }
    socket.disconnectFromHost();
    if (socket.state() != QAbstractSocket::UnconnectedState)
        socket.waitForDisconnected(LabelPort::ConnectTimeoutMs);
    return true;
}

} // namespace

namespace LabelPort {

bool copyFile(const QString &file, const QString &port, QString *error)
{
    static const QRegularExpression lpt(QStringLiteral("^LPT(\\d+)$"), QRegularExpression::CaseInsensitiveOption);
    const QString name = port.trimmed();
    QString reason;
    bool ok = false;
    if (const QRegularExpressionMatch m = lpt.match(name); m.hasMatch()) {
        // toInt gives 0 for a number too large for int, so that is refused just like LPT0.
        const int n = m.captured(1).toInt();
        ok = n > 0 ? writeRaw(file, PortNames::lptDevicePath(n), false, &reason)
                   : fail(&reason, QStringLiteral("no such port"));
    } else if (name.startsWith(QLatin1String("cups:"), Qt::CaseInsensitive)) {
        ok = sendToQueue(file, name.mid(5).trimmed(), &reason);
    } else if (name.startsWith(QLatin1String("tcp:"), Qt::CaseInsensitive)) {
        ok = sendToSocket(file, name.mid(4).trimmed(), &reason);
    } else if (QDir::isAbsolutePath(name)) {
        ok = writeRaw(file, name, true, &reason);
    } else {
        reason = QStringLiteral("not a printer port this system knows");
    }
    if (!ok) {
        qCWarning(lcLabelPort).noquote() << "label not sent to" << name << "-" << reason;
        return fail(error, reason);
    }
    return true;
}

} // namespace LabelPort
