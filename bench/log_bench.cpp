// What one line of a log costs.
//
//   build/bench/log_bench [lines] [folder]
//
// Appends lines of 80 bytes through LineLog to a file in folder (default: a scratch folder
// under /tmp), as the commands log takes every engine line, and prints the median and 95th
// percentile of one append. Count the system calls a line makes with
// `strace -c -e trace=%file,%desc build/bench/log_bench 10000` (the calls of the start-up
// are the same in every build: compare the counts that grow with the lines).

#include "platform/LineLog.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int lines = args.size() > 1 ? std::max(20, args[1].toInt()) : 10000;
    QTemporaryDir scratch;
    const QString folder = args.size() > 2 ? args[2] : scratch.path();
    QDir().mkpath(folder);
    const QString path = folder + QStringLiteral("/Cmd_bench.txt");
    QFile::remove(path);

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
    std::printf("%d lines into %s: median %.1f us, 95th %.1f us a line; the file holds %lld bytes\n", lines,
                qPrintable(path), us[us.size() / 2], us[us.size() * 95 / 100],
                static_cast<long long>(QFile(path).size()));
    QFile::remove(path);
    return 0;
}
