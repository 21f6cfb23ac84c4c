/*
 * Builds the isolated process state that fuzz targets run in, turns input bytes into text and
 * reports failed checks. Control enters through LLVMFuzzerInitialize or a direct call to
 * initialise, and the temporary folder held by home() marks that setup is done. Setup must go in
 * order: folder, environment variables, port map, then the QApplication, which reads its
 * environment while it is constructed.
 */
#include "FuzzSupport.h"

#include "platform/ComPort.h"

#include <QApplication>
#include <QDir>
#include <QFileInfo>
#include <QMap>
#include <QTemporaryDir>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

std::unique_ptr<QTemporaryDir> &home()
{
    // Destroyed at normal exit, which removes the folder; std::abort skips static destructors, so
    // a run ended by fail leaves it on disk.
    static std::unique_ptr<QTemporaryDir> dir;
    return dir;
}

} // namespace

namespace Fuzz {

void initialise()
{
    if (home())
        return;
    // Targets write files for every input, and every save is synced to disk: in memory,
    // where the system offers it, that costs next to nothing.
    const QString shared = QStringLiteral("/dev/shm");
    home() = QFileInfo(shared).isDir() && QFileInfo(shared).isWritable()
                 ? std::make_unique<QTemporaryDir>(shared + QStringLiteral("/corvane-fuzz-XXXXXX"))
                 : std::make_unique<QTemporaryDir>();
    const QString root = home()->path();
    for (const char *dir : {"runtime", "data", "config", "cache", "scratch"})
        QDir(root).mkpath(QString::fromLatin1(dir));
    // The XDG rules want the runtime folder accessible to its owner alone.
    QFile::setPermissions(root + QStringLiteral("/runtime"),
                          QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner);
    // Nothing a fuzzed input says may touch the user's settings or a real device.
    qputenv("XDG_RUNTIME_DIR", (root + QStringLiteral("/runtime")).toLocal8Bit());
    qputenv("XDG_DATA_HOME", (root + QStringLiteral("/data")).toLocal8Bit());
    qputenv("XDG_CONFIG_HOME", (root + QStringLiteral("/config")).toLocal8Bit());
    qputenv("XDG_CACHE_HOME", (root + QStringLiteral("/cache")).toLocal8Bit());
    qputenv("QT_QPA_PLATFORM", "offscreen");
    qputenv("QT_LOGGING_RULES", "*.debug=false;*.info=false;*.warning=false;qt.qpa.*=false");
    QMap<QString, QString> ports;
    for (int n = 1; n <= 64; ++n) {
        // COM3 becomes <root>/no-device/COM3; no-device is not among the folders created above, so
        // the path leads nowhere.
        ports.insert(QStringLiteral("COM%1").arg(n), root + QStringLiteral("/no-device/COM%1").arg(n));
        ports.insert(QStringLiteral("LPT%1").arg(n), root + QStringLiteral("/no-device/LPT%1").arg(n));
    }
    PortNames::setMap(ports);

    // QApplication keeps references to argc and argv, so they must live as long as it does.
    static int argc = 1;
    static char name[] = "corvane-fuzz";
    static char *argv[] = {name, nullptr};
    // Constructed after the static in home(), hence destroyed before it: the folder outlasts the
    // application.
    static QApplication app(argc, argv);
    QCoreApplication::setOrganizationName(QStringLiteral("Vantora"));
    QCoreApplication::setApplicationName(QStringLiteral("Corvane"));
}

QString scratchFolder()
{
    initialise();
    return home()->path() + QStringLiteral("/scratch");
}

QString fromAlphabet(const QByteArray &bytes, QLatin1String alphabet)
{
    QString out;
    out.reserve(bytes.size());
    // The cast keeps bytes from 0x80 up from giving a negative index: 0xFF with a 7-character
    // alphabet gives 255 % 7 = 3, the fourth character. The alphabet must not be empty.
    for (char c : bytes)
        out += alphabet.at(quint8(c) % alphabet.size());
    return out;
}

QString fromPieces(const QByteArray &bytes, std::initializer_list<QLatin1String> pieces)
{
    QString out;
    // The list needs at least one piece, or the modulo divides by zero.
    for (char c : bytes)
        out += *(pieces.begin() + quint8(c) % pieces.size());
    return out;
}

void fail(const char *condition, const char *file, int line, const QByteArray &detail)
{
    // %s stops at the first zero byte, so detail prints only up to there.
    std::fprintf(stderr, "\n%s:%d: oracle failed: %s\n%s\n", file, line, condition, detail.constData());
    std::fflush(stderr);
    std::abort();
}

} // namespace Fuzz

// libFuzzer calls this once before the first input; the replay programs call it too.
extern "C" int LLVMFuzzerInitialize(int *, char ***)
{
    Fuzz::initialise();
    return 0;
}
