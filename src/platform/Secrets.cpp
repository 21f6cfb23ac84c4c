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
    ~KeyGuard() { sodium_memzero(key.data(), key.size()); }
};

bool readKey(const QString &path, Key &key)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray bytes = f.read(qint64(key.size()) + 1);
    if (bytes.size() != qsizetype(key.size())) {
        // Never replace a key file of the wrong size: every value sealed with it would
        // be lost. Refuse instead and let the operator look.
        qCWarning(lcSecrets) << "key file has the wrong size:" << path;
        return false;
    }
    std::copy(bytes.begin(), bytes.end(), key.begin());
    return true;
}

// Makes the key file so that no reader ever sees it half written and two processes
// starting together agree on one key: write a private temporary file, then link it into
// place, which fails when another process got there first.
bool createKey(const QString &path, Key &key)
{
    QDir().mkpath(QFileInfo(path).absolutePath());
    QByteArray tmpl = QFile::encodeName(path + QStringLiteral(".XXXXXX"));
    const int fd = mkstemp(tmpl.data()); // mode 0600
    if (fd < 0)
        return false;
    fchmod(fd, S_IRUSR | S_IWUSR);
    randombytes_buf(key.data(), key.size());
    bool ok = ::write(fd, key.data(), key.size()) == ssize_t(key.size()) && fsync(fd) == 0;
    ::close(fd);
    const QByteArray target = QFile::encodeName(path);
    if (ok && ::link(tmpl.constData(), target.constData()) != 0) {
        ok = false;
        if (errno == EEXIST)
            ok = readKey(path, key);
    }
    ::unlink(tmpl.constData());
    return ok;
}

bool loadOrCreateKey(Key &key, bool create)
{
    return loadKeyFile(keyFilePath(), key, create);
}

} // namespace

static_assert(crypto_secretbox_KEYBYTES == 32);

bool loadKeyFile(const QString &path, std::array<unsigned char, 32> &key, bool create)
{
    if (!ensureSodium())
        return false;
    if (QFileInfo::exists(path))
        return readKey(path, key);
    if (!create)
        return false;
    if (!createKey(path, key)) {
        qCWarning(lcSecrets) << "cannot create the key file" << path;
        return false;
    }
    return true;
}

QString keyFilePath()
{
    if (!g_keyFilePath.isEmpty())
        return g_keyFilePath;
    return Paths::userDataFolder() + QStringLiteral("/secret.key");
}

void setKeyFilePath(const QString &path)
{
    g_keyFilePath = path;
}

namespace {
unsigned long long g_hashOps = crypto_pwhash_OPSLIMIT_INTERACTIVE;
size_t g_hashMemory = crypto_pwhash_MEMLIMIT_INTERACTIVE;
} // namespace

void useCheapHashesForTests()
{
    g_hashOps = crypto_pwhash_OPSLIMIT_MIN;
    g_hashMemory = crypto_pwhash_MEMLIMIT_MIN;
}

QString hashPassword(const QString &password)
{
    if (!ensureSodium())
        return {};
    QByteArray utf8 = password.toUtf8();
    char out[crypto_pwhash_STRBYTES];
    const int rc = crypto_pwhash_str(out, utf8.constData(), quint64(utf8.size()),
                                     g_hashOps, g_hashMemory);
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
    if (hash.size() >= crypto_pwhash_STRBYTES)
        return false;
    QByteArray utf8 = password.toUtf8();
    const bool ok =
        crypto_pwhash_str_verify(hash.constData(), utf8.constData(), quint64(utf8.size())) == 0;
    sodium_memzero(utf8.data(), size_t(utf8.size()));
    return ok;
}

bool isPasswordHash(const QString &value)
{
    return value.startsWith(QLatin1String("$argon2id$"));
}

bool equalInConstantTime(const QString &a, const QString &b)
{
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

std::optional<QString> protect(const QString &plain)
{
    KeyGuard guard;
    if (!loadOrCreateKey(guard.key, true))
        return std::nullopt;
    QByteArray message = plain.toUtf8();
    QByteArray box(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(),
                   Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    randombytes_buf(nonce, crypto_secretbox_NONCEBYTES);
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES,
                          reinterpret_cast<const unsigned char *>(message.constData()),
                          quint64(message.size()), nonce, guard.key.data());
    sodium_memzero(message.data(), size_t(message.size()));
    return QLatin1String(kProtectedMarker) + QString::fromLatin1(box.toBase64());
}

std::optional<QString> unprotect(const QString &sealed)
{
    if (!isProtected(sealed))
        return std::nullopt;
    const auto decoded = QByteArray::fromBase64Encoding(
        sealed.mid(int(sizeof(kProtectedMarker)) - 1).toLatin1(),
        QByteArray::AbortOnBase64DecodingErrors);
    if (!decoded)
        return std::nullopt;
    const QByteArray &box = *decoded;
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    if (box.size() < overhead)
        return std::nullopt;
    KeyGuard guard;
    // Without a key file nothing sealed can be opened; making one here would not help.
    if (!loadOrCreateKey(guard.key, false))
        return std::nullopt;
    QByteArray message(box.size() - overhead, Qt::Uninitialized);
    const auto *nonce = reinterpret_cast<const unsigned char *>(box.constData());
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

QString reveal(const QString &stored)
{
    if (!isProtected(stored))
        return stored;
    return unprotect(stored).value_or(QString());
}

} // namespace Secrets
