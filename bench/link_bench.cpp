// Status round trips against the simulator over a pseudo-terminal: exchanges per second and
// host CPU time per exchange, with the line at full speed and paced to 38400 baud.
//
// The raw figures (hand-made frames through plain reads and writes) are the floor that the
// pty and the simulator set; the link figures are what the program's own link adds.
//
//   build/link_bench [exchanges]

#include "SimBus.h"

#include "link/BrixComs.h"

#include <QCoreApplication>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>

namespace {

double cpuSeconds(int who)
{
    rusage usage{};
    ::getrusage(who, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec)
           + double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

// Runs count exchanges and prints their rate and the CPU time of the calling thread (the
// program's side) and of the whole process (the simulator's thread included).
void report(const char *name, int count, const std::function<bool()> &exchange)
{
    const double threadStart = cpuSeconds(RUSAGE_THREAD);
    const double processStart = cpuSeconds(RUSAGE_SELF);
    const auto start = std::chrono::steady_clock::now();
    int failed = 0;
    for (int i = 0; i < count; ++i)
        if (!exchange())
            ++failed;
    const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    const double thread = cpuSeconds(RUSAGE_THREAD) - threadStart;
    const double process = cpuSeconds(RUSAGE_SELF) - processStart;
    std::printf("%-34s %8.0f exchanges/s  %7.1f us CPU/exchange (caller)  %7.1f us (with simulator)  %d failed\n",
                name, count / wall, thread / count * 1e6, process / count * 1e6, failed);
}

int openRaw(const QString &path)
{
    const int fd = ::open(path.toLocal8Bit().constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return -1;
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::cfsetispeed(&tio, B38400);
    ::cfsetospeed(&tio, B38400);
    ::tcsetattr(fd, TCSANOW, &tio);
    return fd;
}

// SYSTEM_STATUS to node 0 and its 4-byte reply (11 bytes with the escapes of zero bytes).
bool rawStatus(int fd)
{
    static const char request[] = {0x04, 0x04, '0', '0', 0x21, 0x02, 0x03, 'D', 'A'};
    if (::write(fd, request, sizeof request) != ssize_t(sizeof request))
        return false;
    int got = 0;
    char buffer[64];
    // Node 0 reports 0,0,0,0: 30 02 (05 00)x4 03 + 2 checksum characters.
    while (got < 13) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, 1000) <= 0)
            return false;
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            return false;
        got += int(n);
    }
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int count = argc > 1 ? std::atoi(argv[1]) : 2000;

    for (int pace : {0, 38400}) {
        SimBus bus;
        bus.addProgrammer(0);
        bus.setPaceBaud(pace);
        QString error;
        if (!bus.start(&error)) {
            std::fprintf(stderr, "link_bench: %s\n", qPrintable(error));
            return 1;
        }
        const int fd = openRaw(bus.slavePath());
        if (fd < 0)
            return 1;
        const int n = pace ? count / 10 : count;
        report(pace ? "raw status, paced 38400" : "raw status, unpaced", n, [fd] { return rawStatus(fd); });
        ::close(fd);
        {
            TBrixComs coms;
            coms.setDevicePath(bus.slavePath());
            coms.setBaud(38400);
            coms.setTimeout(1000);
            coms.SetAttempts(3);
            coms.setOpen(true);
            report(pace ? "TBrixComs status, paced 38400" : "TBrixComs status, unpaced", n, [&coms] {
                quint8 reply[1024];
                quint8 error = 0;
                return coms.WaitForData(1, '0', nullptr, 0, reply, 4, error);
            });
            coms.setOpen(false);
        }
        bus.stop();
    }
    return 0;
}
