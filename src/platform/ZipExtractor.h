#pragma once
// Unpacks a zip archive into a folder, all or nothing: every entry is checked, decrypted and
// staged, and every file it replaces opened, before the first file in the folder changes;
// each file is then saved as every save is (AtomicFile: through links, in place where it has
// other names, its mode kept, a read-only file refused). Entries that would land outside the
// folder (an absolute path, a drive letter, a ".." part, or a path through a symbolic link to
// a folder that leaves it) refuse the whole archive.

#include <QByteArray>
#include <QString>
#include <QStringList>

class ZipExtractor
{
public:
    // folder must exist. The password stays in memory (libzip's default password for the
    // archive); an empty one opens only unencrypted entries. False with the reason in error;
    // written receives the files written, relative to folder.
    static bool extract(const QString &zipPath, const QString &folder, const QByteArray &password, QString *error,
                        QStringList *written = nullptr);

    // The name an entry is written under ("\" read as "/"), or empty when the entry may not
    // be written (absolute, a drive letter, or a ".." part).
    static QString safeEntryName(const QString &entryName);
};
