#include "platform/ZipExtractor.h"

#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <zip.h>

#include <memory>
#include <vector>

namespace {

struct ArchiveCloser
{
    void operator()(zip_t *archive) const { zip_discard(archive); }
};
struct EntryCloser
{
    void operator()(zip_file_t *file) const { zip_fclose(file); }
};
using Archive = std::unique_ptr<zip_t, ArchiveCloser>;
using Entry = std::unique_ptr<zip_file_t, EntryCloser>;

QString openError(int code)
{
    zip_error_t error;
    zip_error_init_with_code(&error, code);
    const QString text = QString::fromUtf8(zip_error_strerror(&error));
    zip_error_fini(&error);
    return text;
}

QString archiveError(zip_t *archive)
{
    return QString::fromUtf8(zip_strerror(archive));
}

// True when path, once every symbolic link in the part that exists is resolved, stays in root
// (itself canonical).
bool staysInside(const QString &root, const QString &path)
{
    QFileInfo probe(path);
    // The file itself may be a link the site made: it is written through like every save, so
    // only the folder the entry names matters.
    QString existing = probe.absolutePath();
    while (!QFileInfo::exists(existing)) {
        const QString parent = QFileInfo(existing).absolutePath();
        if (parent == existing)
            return false;
        existing = parent;
    }
    const QString resolved = QFileInfo(existing).canonicalFilePath();
    return resolved == root || resolved.startsWith(root + QLatin1Char('/'));
}

struct Planned
{
    zip_uint64_t index;
    QString name; // relative to the folder
    bool directory;
};

} // namespace

QString ZipExtractor::safeEntryName(const QString &entryName)
{
    QString name = entryName;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (name.isEmpty() || name.startsWith(QLatin1Char('/')))
        return {};
    if (name.size() >= 2 && name.at(1) == QLatin1Char(':'))
        return {};
    const QStringList parts = name.split(QLatin1Char('/'));
    for (const QString &part : parts)
        if (part == QLatin1String(".."))
            return {};
    return name;
}

bool ZipExtractor::extract(const QString &zipPath, const QString &folder, const QByteArray &password,
                           QString *error, QStringList *written)
{
    auto fail = [error](const QString &reason) {
        if (error)
            *error = reason;
        return false;
    };
    const QString root = QFileInfo(folder).canonicalFilePath();
    if (root.isEmpty() || !QFileInfo(root).isDir())
        return fail(QStringLiteral("The folder %1 does not exist").arg(folder));

    int code = 0;
    Archive archive(zip_open(QFile::encodeName(zipPath).constData(), ZIP_RDONLY | ZIP_CHECKCONS, &code));
    if (!archive)
        return fail(openError(code));
    if (!password.isEmpty() && zip_set_default_password(archive.get(), password.constData()) != 0)
        return fail(archiveError(archive.get()));

    // Every name is checked before anything is read.
    std::vector<Planned> plan;
    const zip_int64_t count = zip_get_num_entries(archive.get(), 0);
    for (zip_int64_t i = 0; i < count; ++i) {
        const char *raw = zip_get_name(archive.get(), zip_uint64_t(i), ZIP_FL_ENC_GUESS);
        if (!raw)
            return fail(archiveError(archive.get()));
        const QString original = QString::fromUtf8(raw);
        QString name = safeEntryName(original);
        const QString refused = QStringLiteral("The entry \"%1\" would be written outside %2").arg(original, folder);
        if (name.isEmpty())
            return fail(refused);
        const bool directory = name.endsWith(QLatin1Char('/'));
        name = QDir::cleanPath(name);
        if (name == QLatin1String("."))
            continue;
        if (!staysInside(root, root + QLatin1Char('/') + name + (directory ? QStringLiteral("/.") : QString())))
            return fail(refused);
        plan.push_back({zip_uint64_t(i), name, directory});
    }

    // Decrypting and checking every entry into a staging folder beside the targets: a wrong
    // password or a damaged entry stops here, with the folder untouched.
    QTemporaryDir staging(root + QStringLiteral("/.unzip-XXXXXX"));
    if (!staging.isValid())
        return fail(staging.errorString());
    std::vector<QString> staged(plan.size());
    for (size_t n = 0; n < plan.size(); ++n) {
        if (plan[n].directory)
            continue;
        Entry entry(zip_fopen_index(archive.get(), plan[n].index, 0));
        if (!entry)
            return fail(plan[n].name + QStringLiteral(": ") + archiveError(archive.get()));
        staged[n] = staging.filePath(QString::number(n));
        QFile out(staged[n]);
        if (!out.open(QIODevice::WriteOnly))
            return fail(out.errorString());
        char buffer[65536];
        for (;;) {
            const zip_int64_t got = zip_fread(entry.get(), buffer, sizeof buffer);
            if (got < 0)
                return fail(plan[n].name + QStringLiteral(": ")
                            + QString::fromUtf8(zip_file_strerror(entry.get())));
            if (got == 0)
                break;
            if (out.write(buffer, got) != got)
                return fail(out.errorString());
        }
        if (!out.flush())
            return fail(out.errorString());
        out.close();
        // The last read checks the CRC; a failed close is a damaged entry.
        if (zip_fclose(entry.release()) != 0)
            return fail(plan[n].name + QStringLiteral(": ") + archiveError(archive.get()));
    }

    // Every file then goes through the one way of saving, as every save does: through its
    // links, in place where it has other names, its mode kept. Each is opened first, so that a
    // script the folder may not take (read-only, a pipe nobody reads) refuses the archive
    // before any file changes; then each is written, and only then is each replaced.
    QDir target(root);
    std::vector<std::unique_ptr<AtomicFile>> files(plan.size());
    for (size_t n = 0; n < plan.size(); ++n) {
        const QString path = root + QLatin1Char('/') + plan[n].name;
        if (plan[n].directory) {
            if (!target.mkpath(plan[n].name))
                return fail(QStringLiteral("Cannot create the folder %1").arg(path));
            continue;
        }
        if (!target.mkpath(QFileInfo(plan[n].name).path()))
            return fail(QStringLiteral("Cannot create the folder for %1").arg(path));
        files[n] = std::make_unique<AtomicFile>(path);
        if (!files[n]->open())
            return fail(QStringLiteral("Cannot write %1: %2").arg(path, files[n]->errorString()));
    }
    for (size_t n = 0; n < plan.size(); ++n) {
        if (!files[n])
            continue;
        const QString path = root + QLatin1Char('/') + plan[n].name;
        QFile in(staged[n]);
        if (!in.open(QIODevice::ReadOnly))
            return fail(QStringLiteral("Cannot read the unpacked %1: %2").arg(plan[n].name, in.errorString()));
        char buffer[65536];
        for (qint64 got; (got = in.read(buffer, sizeof buffer)) != 0;) {
            if (got < 0)
                return fail(QStringLiteral("Cannot read the unpacked %1: %2").arg(plan[n].name, in.errorString()));
            if (!files[n]->write(buffer, got))
                return fail(QStringLiteral("Cannot write %1: %2").arg(path, files[n]->errorString()));
        }
    }
    for (size_t n = 0; n < plan.size(); ++n) {
        if (!files[n])
            continue;
        if (!files[n]->commit())
            return fail(QStringLiteral("Cannot write %1: %2").arg(root + QLatin1Char('/') + plan[n].name,
                                                                  files[n]->errorString()));
        if (written)
            written->append(plan[n].name);
    }
    return true;
}
