// Test main for every test program: Qt only when tests actually run, on the offscreen
// platform, with the user's folders moved to a private temporary folder so that no test
// reads or writes a real station's settings.

#include "platform/ComPort.h"
#include "platform/Secrets.h"

#include <QApplication>
#include <QMap>
#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

int main(int argc, char **argv)
{
    bool listing = false;
    for (int i = 1; i < argc; ++i)
        if (std::strncmp(argv[i], "--gtest_list_tests", 18) == 0)
            listing = true;

    ::testing::InitGoogleTest(&argc, argv);
    if (listing)
        return RUN_ALL_TESTS();

    QTemporaryDir home;
    if (!home.isValid())
        return 2;
    const QByteArray root = home.path().toLocal8Bit();
    for (const char *dir : {"runtime", "data", "config", "cache"})
        QDir(home.path()).mkpath(QString::fromLatin1(dir));
    QFile::setPermissions(home.path() + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    qputenv("XDG_RUNTIME_DIR", root + "/runtime");
    qputenv("XDG_DATA_HOME", root + "/data");
    qputenv("XDG_CONFIG_HOME", root + "/config");
    qputenv("XDG_CACHE_HOME", root + "/cache");
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM"))
        qputenv("QT_QPA_PLATFORM", "offscreen");
    // Keep the fonts warning-free and deterministic.
    qputenv("QT_LOGGING_RULES", "qt.qpa.*=false");

    // No test ever reaches a real serial device or printer port: every COM and LPT name
    // that a test does not route to the simulator or a double leads nowhere.
    QMap<QString, QString> ports;
    for (int n = 1; n <= 64; ++n) {
        ports.insert(QStringLiteral("COM%1").arg(n), home.path() + QStringLiteral("/no-device/COM%1").arg(n));
        ports.insert(QStringLiteral("LPT%1").arg(n), home.path() + QStringLiteral("/no-device/LPT%1").arg(n));
    }
    PortNames::setMap(ports);
    // Logins are tested for their rules, not for the cost of their hashes.
    Secrets::useCheapHashesForTests();

    QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantora"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
    return RUN_ALL_TESTS();
}
