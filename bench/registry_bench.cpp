// What one write of the registry store costs: the serial number's advance, a hold and its
// release each write the user's hive, which is made whole on a copy of the file that takes
// the file's place (a write the disk refuses then leaves nothing behind). Prints the median
// and 95th percentile of one write, on a hive of about the size a station keeps (its settings
// and a source with a few marks).
//
//   build/bench/registry_bench [writes, default 500]

#include "platform/Registry.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QTemporaryDir>

#include <algorithm>
#include <cstdio>
#include <vector>

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const int writes = argc > 1 ? std::max(10, QString::fromLocal8Bit(argv[1]).toInt()) : 500;
    QTemporaryDir home;
    qputenv("XDG_CONFIG_HOME", home.path().toLocal8Bit());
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
    for (int i = 0; i < writes; ++i) {
        QElapsedTimer t;
        t.start();
        store.WriteString(QStringLiteral("INC1"), QStringLiteral("Current Value"), QString::number(1008 + i));
        us.push_back(double(t.nsecsElapsed()) / 1000.0);
    }
    std::sort(us.begin(), us.end());
    std::printf("registry write: median %.0f us, 95th percentile %.0f us (%d writes)\n", us[us.size() / 2],
                us[us.size() * 95 / 100], writes);
    return 0;
}
