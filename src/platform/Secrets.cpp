/*
 * Seals short texts with a secret key kept in a private file, and hashes and checks passwords,
 * both through libsodium. protect() and unprotect() load the key from disk on each call and wipe
 * it when they return; only protect() may create a missing key file. loadKeyFile() decides between
 * reading and creating, and an existing file is never overwritten. The key path and the hashing
 * cost are plain globals without a lock, so set them before other threads call in.
 */
#include "platform/Secrets.h"

#include "platform/Paths.h"

#include <QByteArray>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>

#include <sodium.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdlib>

Q_LOGGING_CATEGORY(lcSecrets, "corvane.secrets")

namespace Secrets {

namespace {

QString g_keyFilePath;

// sodium_init() returns 1 when the library was already started, hence the test for >= 0. The
// result is kept, so a failed start is not tried again.
bool ensureSodium()
{
    static const bool ok = sodium_init() >= 0;
    return ok;
}

using Key = std::array<unsigned char, crypto_secretbox_KEYBYTES>;

// Wipes the key when it goes out of scope.
struct KeyGuard
{
    Key key{};
    // sodium_memzero() is not optimised away, as a memset() on an object about to die could be.
    ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};

// Always returns false, so a caller can log, set the reason and leave in one statement. The text
// goes to the log and must not contain key material.
bool refuse(QString *reason, const QString &text)
{
    qCWarning(lcSecrets).noquote() << text;
    if (reason)
        *reason = text;
    return false;
}


bool readKey(const QString &path, Key &key, QString *reason)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return refuse(reason, QStringLiteral("The key file %1 cannot be read: %2").arg(path, f.errorString()));
    struct stat st {};
    // A key that others could read may have been copied: sealing more with it would only
    // widen the loss. The operator decides whether to narrow the file or make a new key.
    if (::fstat(f.handle(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return refuse(reason, QStringLiteral("The key file %1 can be read or changed by other users, so it is not "
                                             "used.\nMake it private with: chmod 600 %1")
                                  .arg(path));
    // Asks for one byte more than a key holds, so a file that is too long shows: 33 bytes read are
    // not 32.
    const QByteArray bytes = f.read(qint64(key.size()) + 1);
    if (bytes.size() != qsizetype(key.size())) {
        // Never replace a key file of the wrong size: every value sealed with it would
        // be lost. Refuse instead and let the operator look.
        return refuse(reason, QStringLiteral("The key file %1 is damaged: it must hold %2 bytes.")
                                  .arg(path)
                                  .arg(key.size()));
    }
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return true;
}

// Makes the key file so that no reader ever sees it half written and two processes
// starting together agree on one key: write a private temporary file, then link it into
// place, which fails when another process got there first.
bool createKey(const QString &path, Key &key, QString *reason)
{
    if (!makePrivateFolder(QFileInfo(path).absolutePath()))
        return refuse(reason, QStringLiteral("The folder of the key file %1 cannot be made.").arg(path));
    // The temporary file lies next to the target because link() works only within one file system.
    // mkstemp() writes the real name into tmpl, which the later calls use.
    QByteArray tmpl = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = mkstemp(tmpl.data()); // mode 0600
    if (fd < 0)
        return refuse(reason, QStringLiteral("The key file %1 cannot be made.").arg(path));
    fchmod(fd, S_IRUSR | S_IWUSR);
    randombytes_buf(key.data(), key.size());
    // The data is flushed to disk before the file gets its final name. A short write counts as a
    // failure.
    bool ok = ::write(fd, key.data(), key.size()) == ssize_t(key.size()) && fsync(fd) == 0;
    ::close(fd);
    const QByteArray target = QFile::encodeName(path);
    if (ok && ::link(tmpl.constData(), target.constData()) != 0) {
        ok = false;
        // Another process made the file first. Its key is read over the one generated here, so
        // both go on with the same key.
        if (errno == EEXIST)
            ok = readKey(path, key, reason);
        else
            refuse(reason, QStringLiteral("The key file %1 cannot be made.").arg(path));
    }
    ::unlink(tmpl.constData());
    return ok;
}

bool loadOrCreateKey(Key &key, bool create)
{
    return loadKeyFile(keyFilePath(), key, create, nullptr);
}

} // namespace

// loadKeyFile() spells the size as 32 while Key uses the library's constant; the two must be the
// same type for the calls between them to compile.
static_assert(crypto_secretbox_KEYBYTES == 32);

// Creates missing parents first, from the top down, each open to the owner only. Folders that
// already exist keep their mode.
bool makePrivateFolder(const QString &folder)
{
    const QString clean = QDir::cleanPath(QDir(folder).absolutePath());
    if (QFileInfo(clean).isDir())
        return true;
    const QString parent = QFileInfo(clean).absolutePath();
    // At the root the parent equals the folder itself, which ends the recursion.
    if (parent != clean && !makePrivateFolder(parent))
        return false;
    // EEXIST is accepted because another process may have made the folder since the check above.
    return ::mkdir(QFile::encodeName(clean).constData(), S_IRWXU) == 0 || errno == EEXIST;
}

bool loadKeyFile(const QString &path, std::array<unsigned char, 32> &key, bool create, QString *reason)
{
    if (!ensureSodium())
        return refuse(reason, QStringLiteral("The cryptographic library cannot be started."));
    if (QFileInfo::exists(path))
        return readKey(path, key, reason);
    if (!create)
        return refuse(reason, QStringLiteral("The key file %1 does not exist.").arg(path));
    return createKey(path, key, reason);
}

// Makes sure the file exists, empty and private if it is new, so that whoever writes it later does
// not create it with a wider mode. With narrowExisting, an existing regular file also loses the
// access of group and others.
bool preparePrivateFile(const QString &path, bool narrowExisting)
{
    const QFileInfo info(path);
    const QByteArray name = QFile::encodeName(info.absoluteFilePath());
    const QByteArray folder = QFile::encodeName(info.absolutePath());
    if (!makePrivateFolder(info.absolutePath()))
        return false;
    struct stat st {};
    // Only a folder owned by the current user is narrowed, for example from 0755 to 0700.
    if (narrowExisting && ::stat(folder.constData(), &st) == 0 && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0
        && st.st_uid == ::geteuid())
        ::chmod(folder.constData(), st.st_mode & S_IRWXU);
    if (::stat(name.constData(), &st) != 0) {
        // O_EXCL makes this fail if the file has appeared since the stat() call; that case then
        // counts as success below.
        const int fd = ::open(name.constData(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, S_IRUSR | S_IWUSR);
        if (fd >= 0)
            return ::close(fd) == 0;
        return errno == EEXIST;
    }
    // A device or pipe in the file's place is not the station's to narrow: other programs use it.
    if (narrowExisting && S_ISREG(st.st_mode) && (st.st_mode & (S_IRWXG | S_IRWXO)) != 0)
        return ::chmod(name.constData(), st.st_mode & (S_IRUSR | S_IWUSR)) == 0;
    return true;
}

QString keyFilePath()
{
    if (!g_keyFilePath.isEmpty())
        return g_keyFilePath;
    return Paths::userDataFolder() + QStringLiteral("/secret.key");
}

// Applies from the next load of the key, and an empty path brings back the default. Values sealed
// under another key file do not open after a switch.
void setKeyFilePath(const QString &path)
{
    g_keyFilePath = path;
}

namespace {
// The cost of new hashes only. Each hash string records the limits it was made with, so
// verifyPassword() does not need these values.
unsigned long long g_hashOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
size_t g_hashMemory = crypto_pwhash_MEMLIMIT_INTERACTIVE;
} // namespace

void useCheapHashesForTests()
{
    g_hashOps = crypto_pwhash_OPSLIMIT_MIN;
    g_hashMemory = crypto_pwhash_MEMLIMIT_MIN;
}

// Returns an empty string on failure, so check for that before storing the result. Hashing the
// same password twice gives different strings, because each gets a random salt; compare with
// verifyPassword(), not with ==.
QString hashPassword(const QString &password)
{
    if (!ensureSodium())
        return {};
    QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()),
                                     g_hashOps, g_hashMemory);
    // Wipes the UTF-8 copy made here, on success and failure alike; the caller's QString is not
    // touched.
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    if (rc != 0) {
        qCWarning(lcSecrets) << "password hashing failed";
        return {};
    }
    return QString::fromLatin1(out);
}

bool verifyPassword(const QString &stored, const QString &password)
{
    if (!ensureSodium() || stored.isEmpty())
        return false;
    const QByteArray hash = stored.toLatin1();
    // A hash made by the library fits into crypto_pwhash_STRBYTES together with its terminating
    // null, so anything this long is not one.
    if (hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    QByteArray utf8 = password.toUtf8();
    const bool ok =
        crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    return ok;
}

// Looks at the prefix only; the rest of the string may still be malformed.
bool isPasswordHash(const QString &value)
{
    return value.startsWith(QLatin1String("$argon2id$"));
}

bool equalInConstantTime(const QString &a, const QString &b)
{
    // Without the library even equal texts compare as different.
    if (!ensureSodium())
        return false;
    // Digests of equal length, so the comparison does not stop at the first difference
    // or at the shorter text.
    std::array<unsigned char, crypto_generichash_BYTES> da{}, db{};
    QByteArray ua = a.toUtf8(), ub = b.toUtf8();
    crypto_generichash(da.data(), da.size(), reinterpret_cast<const unsigned char *>(ua.constData()),
                       quint64(ua.size()), nullptr, 0);
    crypto_generichash(db.data(), db.size(), reinterpret_cast<const unsigned char *>(ub.constData()),
                       quint64(ub.size()), nullptr, 0);
    sodium_memzero(ua.data(), size_t(ua.size()));
    sodium_memzero(ub.data(), size_t(ub.size()));
    return sodium_memcmp(da.data(), db.data(), da.size()) == 0;
}

bool isProtected(const QString &value)
{
    return value.startsWith(QLatin1String(kProtectedMarker));
}

// The result is the marker followed by base64 of nonce, authentication tag and ciphertext. Ten
// bytes of text make 24 + 16 + 10 = 50 bytes, or 68 base64 characters.
std::optional<QString> protect(const QString &plain)
{
    KeyGuard guard;
    if (!loadOrCreateKey(guard.key, true))
        return std::nullopt;
    QByteArray message = plain.toUtf8();
    QByteArray box(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(),
                   Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // A nonce must not be used twice with one key, so each call draws a new one. Sealing the same
    // text twice therefore gives different results.
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(message.constData()),
                          quint64(message.size()), nonce, guard.key.data());
    sodium_memzero(message.data(), size_t(message.size()));
    return QLatin1String(kProtectedMarker) + QString::fromLatin1(box.toBase64());
}

// Gives no value when the marker is missing, the base64 is invalid, the data is too short, the key
// cannot be loaded or the authentication fails.
std::optional<QString> unprotect(const QString &sealed)
{
    if (!isProtected(sealed))
        return std::nullopt;
    // sizeof counts the terminating null as well, hence the minus one; this relies on
    // kProtectedMarker being a char array.
    const auto decoded = QByteArray::fromBase64Encoding(
        sealed.mid(int(sizeof(kProtectedMarker)) - 1).toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &box = *decoded;
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // Exactly the overhead is valid: it is a sealed empty text.
    if (box.size() < overhead)
        return std::nullopt;
    KeyGuard guard;
    // Without a key file nothing sealed can be opened; making one here would not help.
    if (!loadOrCreateKey(guard.key, false))
        return std::nullopt;
    QByteArray message(box.size() - overhead, Qt::Uninitialized);
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
    // Fails when the tag does not match, so a changed byte or another key gives an error and not
    // garbled text.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(message.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   quint64(box.size() - crypto_secretbox_NONCEBYTES), nonce,
                                   guard.key.data())
        != 0) {
        qCInfo(lcSecrets) << "a protected value could not be opened (other key or altered)";
        return std::nullopt;
    }
    QString plain = QString::fromUtf8(message);
    sodium_memzero(message.data(), size_t(message.size()));
    return plain;
}

// Unmarked values pass through unchanged, so plain and sealed settings can be mixed. A sealed
// value that cannot be opened becomes an empty string; use unprotect() to tell that apart from a
// sealed empty text.
QString reveal(const QString &stored)
{
    if (!isProtected(stored))
        return stored;
    return unprotect(stored).value_or(QString());
}

} // namespace Secrets
