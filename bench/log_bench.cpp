// What one line of a log costs.
//
//   build/bench/log_bench [lines] [folder] [--pipe] [--program-log]
//
// Appends lines of 80 bytes through LineLog to a file in folder (default: a scratch folder
// under /tmp), as the commands log takes every engine line, and prints the median and 95th
// percentile of one append. With --pipe the log is a named pipe there, read by a live reader
// (a thread of the bench that takes what comes, as a site's tool would). Count the system calls a line makes with
// `strace -c -e trace=%file,%desc build/bench/log_bench 10000` (the calls of the start-up
// are the same in every build: compare the counts that grow with the lines).
// With --program-log the lines are the program's own log instead (qInfo on standard error,
// put on the file or pipe): first through Qt's own message handler (a write that waits for
// the reader, as before), then through StdStreams' (a write that never waits).

#include "platform/LineLog.h"
#include "platform/StdStreams.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int lines = args.size() > 1 ? std::max(20, args[1].toInt()) : 10000;
    QTemporaryDir scratch;
    const bool pipe = args.contains(QStringLiteral("--pipe"));
    const QString folder = args.size() > 2 && !args[2].startsWith(QLatin1String("--")) ? args[2] : scratch.path();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/Cmd_bench.txt");
    QFile::remove(path);
    std::atomic<bool> done{false};
    std::atomic<long long> taken{0};
    std::thread reader;
    if (pipe) {
        if (::mkfifo(QFile::encodeName(path).constData(), 0600) != 0) {
            std::printf("no named pipe at %s\n", qPrintable(path));
            return 1;
        }
        const int fd = ::open(QFile::encodeName(path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
        reader = std::thread([fd, &done, &taken] {
            char buffer[65536];
            for (;;) {
                const bool last = done;
                pollfd p{fd, POLLIN, 0};
                ::poll(&p, 1, 5);
                ssize_t n;
                while ((n = ::read(fd, buffer, sizeof buffer)) > 0)
                    taken += n;
                if (last)
                    break;
            }
            ::close(fd);
        });
    }

    if (args.contains(QStringLiteral("--program-log"))) {
        // Standard error on the file or pipe, for the two handlers in turn.
        const int saved = ::dup(2);
        const int target = ::open(QFile::encodeName(path).constData(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0600);
        if (saved < 0 || target < 0) {
            std::printf("cannot open %s\n", qPrintable(path));
            return 1;
        }
        ::dup2(target, 2);
        ::close(target);
        const QLoggingCategory category("corvane.bench");
        double median[2] = {0, 0}, p95[2] = {0, 0};
        for (const bool own : {false, true}) {
            if (own)
                StdStreams::installMessageHandler();
            std::vector<double> each;
            each.reserve(size_t(lines));
            for (int i = 0; i < lines; ++i) {
                const auto start = std::chrono::steady_clock::now();
                qCInfo(category) << "record" << i << "PASS on channel 3, serial number 1000123, 2.41 s";
                each.push_back(
                    std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
            }
            std::sort(each.begin(), each.end());
            median[own] = each[each.size() / 2];
            p95[own] = each[each.size() * 95 / 100];
        }
        qInstallMessageHandler(nullptr);
        const int lost = StdStreams::droppedLines(2);
        StdStreams::forget();
        ::dup2(saved, 2);
        ::close(saved);
        if (pipe) {
            done = true;
            reader.join();
        }
        std::printf("%d lines of the program's log into %s%s, median / 95th a line: Qt's handler %.1f / %.1f us, "
                    "StdStreams %.1f / %.1f us; lines lost %d\n",
                    lines, qPrintable(path), pipe ? " (a named pipe)" : "", median[0], p95[0], median[1], p95[1],
                    lost);
        QFile::remove(path);
        return 0;
    }

    LineLog log(QStringLiteral("commands log"));
    const QByteArray line = QByteArray("**13/12/2026\t14:05:06:007 - (0) Script PROGRESS -").leftJustified(78, 'x') + "\r\n";
    std::vector<double> us;
    us.reserve(size_t(lines));
    for (int i = 0; i < lines; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!log.append(path, line)) {
            std::printf("append failed: %s\n", qPrintable(log.errorString()));
            return 1;
        }
        us.push_back(std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(us.begin(), us.end());
    if (pipe) {
        done = true;
        reader.join();
    }
    std::printf("%d lines into %s%s: median %.1f us, 95th %.1f us a line; %s %lld bytes\n", lines, qPrintable(path),
                pipe ? " (a named pipe)" : "", us[us.size() / 2], us[us.size() * 95 / 100],
                pipe ? "its reader took" : "the file holds",
                pipe ? taken.load() : static_cast<long long>(QFile(path).size()));
    QFile::remove(path);
    return 0;
}
