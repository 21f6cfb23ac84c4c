// What one write of the registry store costs: the serial number's advance, a hold and its
// release each write the user's hive, which is replaced whole by one synced write (a write
// the disk refuses then leaves nothing behind). Prints the median and 95th percentile of one
// write, on a hive of about the size a station keeps (its settings and a source with a few
// marks).
//
// With --linked the store is a symbolic link to a file in another folder (a store shared
// with another station, say): after the writes it prints the names beside the link and
// beside the real file, and whether the real file holds the last value written.
//
//   build/bench/registry_bench [writes, default 500] [--linked]
//   strace -c -f build/bench/registry_bench 100     (the set-up makes 70 writes of its own)

#include "platform/Registry.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    int writes = 500;
    bool linked = false;
    for (int i = 1; i < argc; ++i) {
        const QString arg = QString::fromLocal8Bit(argv[i]);
        if (arg == QLatin1String("--linked"))
            linked = true;
        else
            writes = std::max(10, arg.toInt());
    }
    QTemporaryDir home;
    QTemporaryDir shared;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
    const QString folder = home.path() + QStringLiteral("/Vantora");
    const QString real = shared.path() + QStringLiteral("/registry.ini");
    if (linked) {
        QDir().mkpath(folder);
        QFile(real).open(QIODevice::WriteOnly);
        QFile::link(real, folder + QStringLiteral("/registry.ini"));
    }
    {
        RegIniFile settings(QStringLiteral("Software\\Vantora\\Corvane"));
        for (int i = 0; i < 60; ++i)
            settings.WriteString(QStringLiteral("Settings"), QStringLiteral("Value %1").arg(i),
                                 QStringLiteral("a setting of some length %1").arg(i));
    }
    RegIniFile store(QStringLiteral("Software\\Vantora\\Incremental"));
    for (int i = 0; i < 8; ++i)
        store.WriteString(QStringLiteral("INC1\\Held"), QString::number(1000 + i), QStringLiteral("%1@station").arg(i));
    std::vector<double> us;
    us.reserve(std::size_t(writes));
    int failed = 0;
    for (int i = 0; i < writes; ++i) {
        QElapsedTimer t;
        t.start();
        if (!store.WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QString::number(1008 + i)))
            ++failed;
        us.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    std::printf("registry write: median %.0f us, 95th percentile %.0f us (%d writes, %d failed)\n", us[us.size() / 2],
                us[us.size() * 95 / 100], writes, failed);
    if (linked) {
        const auto names = [](const QString &path) {
            return QDir(path).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot)
                .join(QLatin1Char(' '));
        };
        QFile file(real);
        file.open(QIODevice::ReadOnly);
        const bool current = file.readAll().contains(QStringLiteral("Current%20Value=%1").arg(1008 + writes - 1).toLatin1());
        std::printf("beside the link: %s\nbeside the real file: %s\nreal file holds the last value: %s\n",
                    qPrintable(names(folder)), qPrintable(names(shared.path())), current ? "yes" : "no");
    }
    return 0;
}
