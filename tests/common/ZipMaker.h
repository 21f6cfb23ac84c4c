#pragma once
// Zip archives written in a test with libzip, stored (not deflated) so that a test can
// damage an entry's bytes where it finds them.

#include <QByteArray>
#include <QFile>
#include <QString>

#include <zip.h>

#include <vector>

namespace ziptest {

struct ZipEntry
{
    const char *name;
    QByteArray data; // a name ending in "/" is a folder
};

inline bool makeZip(const QString &path, const std::vector<ZipEntry> &entries, zip_uint16_t method = ZIP_EM_NONE,
             const char *password = nullptr)
{
    int code = 0;
    zip_t *archive = zip_open(QFile::encodeName(path).constData(), ZIP_CREATE | ZIP_TRUNCATE, &code);
    if (!archive)
        return false;
    for (const ZipEntry &e : entries) {
        zip_int64_t index;
        if (QByteArray(e.name).endsWith('/')) {
            index = zip_dir_add(archive, e.name, ZIP_FL_ENC_UTF_8);
        } else {
            zip_source_t *source = zip_source_buffer(archive, e.data.constData(), zip_uint64_t(e.data.size()), 0);
            index = zip_file_add(archive, e.name, source, ZIP_FL_ENC_UTF_8);
            if (index < 0) {
                zip_source_free(source);
            } else {
                zip_set_file_compression(archive, zip_uint64_t(index), ZIP_CM_STORE, 0);
                if (method != ZIP_EM_NONE)
                    zip_file_set_encryption(archive, zip_uint64_t(index), method, password);
            }
        }
        if (index < 0) {
            zip_discard(archive);
            return false;
        }
    }
    return zip_close(archive) == 0;
}

} // namespace ziptest
