#include "Pty.h"

#include <fcntl.h>
#include <pty.h>
#include <signal.h>
#include <termios.h>
#include <unistd.h>

#include <QDateTime>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <cerrno>
#include <cstring>
#include <vector>

namespace {

// The lock folders a serial port's lock file (`LCK..pts_3`) may be in.
const QStringList &lockFolders()
{
    static const QStringList folders = {
        QStringLiteral("/var/lock"), QStringLiteral("/run/lock"), QStringLiteral("/etc/locks"),
        QStringLiteral("/var/spool/locks"), QStringLiteral("/var/spool/uucp"),
        QStringLiteral("/tmp"), QStringLiteral("/var/tmp")};
    return folders;
}

// A station killed outright leaves its port's lock behind. Once the station is reaped, the
// port opens over the lock as over any stale one; until then its process still counts as
// running and the next terminal with that number could not be opened.
bool lockedBySomeone(const QString &slavePath)
{
    QString name = slavePath;
    if (name.startsWith(QLatin1String("/dev/")))
        name.remove(0, 5);
    name.replace(QLatin1Char('/'), QLatin1Char('_'));
    for (const QString &folder : lockFolders())
        if (Pty::lockHolds(folder + QStringLiteral("/LCK..") + name))
            return true;
    return false;
}

// However many terminals stale locks name, the search for a free one ends.
constexpr std::size_t MostTerminalsPassedOver = 64;

}  // namespace

bool Pty::lockHolds(const QString &lockPath)
{
    QFile file(lockPath);
    if (!file.exists())
        return false;
    bool numbered = false;
    qint64 pid = 0;
    if (file.open(QIODevice::ReadOnly))
        pid = file.readLine(32).trimmed().toLongLong(&numbered);
    if (numbered && pid > 0)
        return ::kill(static_cast<pid_t>(pid), 0) == 0 || errno == EPERM;
    // No process in it: held while it is fresh, as the port's own lock takes it.
    const QDateTime changed = QFileInfo(file).lastModified();
    return !changed.isValid() || qAbs(changed.msecsTo(QDateTime::currentDateTime())) < StaleLockMs;
}

Pty::~Pty()
{
    close();
}

bool Pty::open(QString *error)
{
    close();
    int master = -1;
    int slave = -1;
    char name[256] = {};
    // A terminal whose number a dead station's lock still names is held open while the next
    // one is taken, so that the number is not handed out again meanwhile.
    std::vector<int> skipped;
    for (;;) {
        if (::openpty(&master, &slave, name, nullptr, nullptr) != 0) {
            if (error)
                *error = QStringLiteral("openpty failed: %1").arg(QString::fromLocal8Bit(std::strerror(errno)));
            for (int fd : skipped)
                ::close(fd);
            return false;
        }
        if (skipped.size() >= 2 * MostTerminalsPassedOver || !lockedBySomeone(QString::fromLocal8Bit(name)))
            break;
        skipped.push_back(master);
        skipped.push_back(slave);
    }
    for (int fd : skipped)
        ::close(fd);
    termios tio{};
    if (::tcgetattr(slave, &tio) == 0) {
        ::cfmakeraw(&tio);
        ::tcsetattr(slave, TCSANOW, &tio);
    }
    // The slave is closed so that the program opens it by path like any serial device;
    // the settings stay with the terminal.
    ::close(slave);
    ::fcntl(master, F_SETFL, ::fcntl(master, F_GETFL) | O_NONBLOCK);
    ::fcntl(master, F_SETFD, FD_CLOEXEC);
    m_master = master;
    m_slavePath = QString::fromLocal8Bit(name);
    return true;
}

void Pty::close()
{
    if (m_master >= 0)
        ::close(m_master);
    m_master = -1;
}

std::int32_t Pty::speedToBaud(unsigned speed)
{
    struct Rate { speed_t speed; std::int32_t baud; };
    static const Rate rates[] = {
        {B1200, 1200}, {B2400, 2400}, {B4800, 4800}, {B9600, 9600}, {B19200, 19200},
        {B38400, 38400}, {B57600, 57600}, {B115200, 115200}, {B230400, 230400},
        {B460800, 460800}, {B921600, 921600},
    };
    for (const Rate &rate : rates)
        if (rate.speed == speed)
            return rate.baud;
    return 0;
}

std::int32_t Pty::baud() const
{
    if (m_master < 0)
        return 0;
    termios tio{};
    if (::tcgetattr(m_master, &tio) != 0)
        return 0;
    return speedToBaud(::cfgetospeed(&tio));
}
