// What the guarded file replacement costs a save, and what it stops.
//
//   build/bench/save_bench [saves] [folder]
//
// Time per save of a 4 KiB configuration and of a 1 KiB closings file into folder (default:
// a scratch folder under /tmp): QSaveFile, as every save was made before, and AtomicFile as
// now (each write checked, the file synced and its size checked, then renamed, the folder
// synced), and a 64 KiB image deleted first and written in place, as a READ into a file did.
// Then, when this may mount one (root), a real full file system: a 64 KiB tmpfs is
// filled up and a file on it is saved over with each kind; what is left of it is printed.

#include "platform/AtomicFile.h"

#include "../tests/common/FullDisk.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QSaveFile>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace {

bool saveUnguarded(const QString &path, const QByteArray &bytes)
{
    QSaveFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size() && f.commit();
}

// How a READ into a file and the record report saved before: the old file deleted, the new
// one written in its place, nothing synced.
bool saveInPlace(const QString &path, const QByteArray &bytes)
{
    QFile::remove(path);
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

bool saveGuarded(const QString &path, const QByteArray &bytes)
{
    return AtomicFile::replace(path, bytes);
}

template <class Save>
void measure(const char *label, const QString &path, const QByteArray &bytes, int saves, Save save)
{
    std::vector<double> ms;
    ms.reserve(size_t(saves));
    for (int i = 0; i < saves; ++i) {
        const auto start = std::chrono::steady_clock::now();
        if (!save(path, bytes)) {
            std::printf("%-34s save failed\n", label);
            return;
        }
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    std::sort(ms.begin(), ms.end());
    std::printf("%-34s median %7.3f ms  95th %7.3f ms\n", label, ms[ms.size() / 2], ms[ms.size() * 95 / 100]);
}

template <class Save>
void onFullDisk(const char *label, Save save)
{
    FullDisk disk;
    if (!disk.mounted()) {
        std::printf("%-34s no tmpfs may be mounted here (not root)\n", label);
        return;
    }
    const QString path = disk.path() + QStringLiteral("/line.KFG");
    const QByteArray kept(600, 'k');
    QFile f(path);
    if (!f.open(QIODevice::WriteOnly) || f.write(kept) != kept.size())
        return;
    f.close();
    disk.fill();
    const QByteArray fresh(600, 'n');
    const bool said = save(path, fresh);
    QFile after(path);
    const QByteArray left = after.open(QIODevice::ReadOnly) ? after.readAll() : QByteArray();
    std::printf("%-34s save says %-7s the file: %lld bytes, %s\n", label, said ? "saved," : "failed,",
                static_cast<long long>(left.size()),
                left == kept ? "as it was" : left == fresh ? "the new content, whole" : "LOST");
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    const QStringList args = app.arguments();
    const int saves = args.size() > 1 ? std::max(20, args[1].toInt()) : 200;
    QTemporaryDir scratch;
    const QString folder = args.size() > 2 ? args[2] : scratch.path();
    QDir().mkpath(folder);

    std::printf("%d saves each into %s\n", saves, qPrintable(folder));
    const QByteArray config(4096, 'c');
    const QByteArray closings(1024, 'j');
    measure("4 KiB .KFG, QSaveFile (before)", folder + QStringLiteral("/a.KFG"), config, saves, saveUnguarded);
    measure("4 KiB .KFG, AtomicFile (now)", folder + QStringLiteral("/b.KFG"), config, saves, saveGuarded);
    measure("1 KiB closings, QSaveFile (before)", folder + QStringLiteral("/a.json"), closings, saves, saveUnguarded);
    measure("1 KiB closings, AtomicFile (now)", folder + QStringLiteral("/b.json"), closings, saves, saveGuarded);
    const QByteArray image(65536, 'i');
    measure("64 KiB image, deleted first (before)", folder + QStringLiteral("/a.bin"), image, saves, saveInPlace);
    measure("64 KiB image, AtomicFile (now)", folder + QStringLiteral("/b.bin"), image, saves, saveGuarded);
    for (const char *name : {"a.KFG", "b.KFG", "a.json", "b.json", "a.bin", "b.bin"})
        QFile::remove(folder + QLatin1Char('/') + QLatin1String(name));

    std::printf("\na full 64 KiB tmpfs, 600 bytes saved over a 600-byte file:\n");
    onFullDisk("QSaveFile (before)", saveUnguarded);
    onFullDisk("deleted first (before)", saveInPlace);
    onFullDisk("AtomicFile (now)", saveGuarded);
    return 0;
}
