/*
 * Turns a private key's text into a marked, encrypted text for the database and back, and makes
 * digests for comparing keys in memory. Protecting and restoring both load the site key, derive
 * the same two sub-keys from it and wipe these when done; the nonce travels in front of the box,
 * so restoring needs only the stored text and the key file. The digests use a separate random key
 * and have no link to the stored form.
 */
#include "records/PrivateKeyForm.h"

#include "platform/Secrets.h"

#include <QByteArray>
#include <QLoggingCategory>

#include <sodium.h>

#include <array>

Q_LOGGING_CATEGORY(lcKeyForm, "corvane.records.keyform")

namespace PrivateKeyForm {

namespace {

using Key = std::array<unsigned char, 32>;

// The context and the two ids below enter the derivation: changing any of them leaves every value
// already stored impossible to open. The context must fill crypto_kdf_CONTEXTBYTES exactly.
constexpr char kContext[crypto_kdf_CONTEXTBYTES + 1] = "CorvS2pk";
constexpr std::uint64_t kBoxKeyId = 1;
constexpr std::uint64_t kNonceKeyId = 2;

// The destructor wipes both keys on every way out of the callers, early returns included.
struct SubKeys
{
    Key box{};
    Key nonce{};
    ~SubKeys()
    {
        sodium_memzero(box.data(), box.size());
        sodium_memzero(nonce.data(), nonce.size());
    }
};

// With create false a missing key file is an error. The site key itself is wiped here whether or
// not loading worked.
bool subKeys(const QString &siteKeyFile, bool create, SubKeys &keys, QString *reason)
{
    Key site{};
    const bool ok = Secrets::loadKeyFile(siteKeyFile, site, create, reason);
    if (ok) {
        crypto_kdf_derive_from_key(keys.box.data(), keys.box.size(), kBoxKeyId, kContext, site.data());
        crypto_kdf_derive_from_key(keys.nonce.data(), keys.nonce.size(), kNonceKeyId, kContext, site.data());
    } else {
        qCWarning(lcKeyForm) << "no site key in" << siteKeyFile;
    }
    sodium_memzero(site.data(), site.size());
    return ok;
}

const unsigned char *bytesOf(const QByteArray &a)
{
    return reinterpret_cast<const unsigned char *>(a.constData());
}

} // namespace

bool isProtected(const QString &stored)
{
    return stored.startsWith(QLatin1String(kMarker));
}

std::optional<QString> protect(const QString &plain, const QString &siteKeyFile, QString *reason)
{
    SubKeys keys;
    if (!subKeys(siteKeyFile, true, keys, reason))
        return std::nullopt;
    QByteArray message = plain.toUtf8();
    // Layout: nonce (24 bytes), authentication tag (16), then ciphertext as long as the text. A
    // 64-character ASCII key gives 104 bytes, 140 characters of base64 and 145 with the marker.
    QByteArray box(qsizetype(crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES) + message.size(),
                   Qt::Uninitialized);
    auto *nonce = reinterpret_cast<unsigned char *>(box.data());
    // Must come before the encryption, which reads the nonce from the buffer. Since it depends on
    // the text, two different texts do not share a nonce under the same box key.
    crypto_generichash(nonce, crypto_secretbox_NONCEBYTES, bytesOf(message), quint64(message.size()),
                       keys.nonce.data(), keys.nonce.size());
    crypto_secretbox_easy(nonce + crypto_secretbox_NONCEBYTES, bytesOf(message), quint64(message.size()), nonce,
                          keys.box.data());
    sodium_memzero(message.data(), size_t(message.size()));
    return QLatin1String(kMarker) + QString::fromLatin1(box.toBase64());
}

std::optional<QString> restore(const QString &stored, const QString &siteKeyFile, QString *reason)
{
    const auto fail = [reason](const QString &text) {
        if (reason)
            *reason = text;
        return std::nullopt;
    };
    if (!isProtected(stored))
        return fail(QStringLiteral("the stored value is not a protected key"));
    // sizeof counts the closing zero, so 6 - 1 skips the marker's five characters. Decoding stops
    // at any foreign character instead of passing over it.
    const auto decoded = QByteArray::fromBase64Encoding(stored.mid(int(sizeof(kMarker)) - 1).toLatin1(),
                                                        QByteArray::AbortOnBase64DecodingErrors);
    const qsizetype overhead = crypto_secretbox_NONCEBYTES + crypto_secretbox_MACBYTES;
    // A size equal to the overhead is accepted: it is the form of an empty text.
    if (!decoded || (*decoded).size() < overhead)
        return fail(QStringLiteral("the stored value is damaged"));
    SubKeys keys;
    // A newly made key could not open a value stored earlier, so none is created.
    if (!subKeys(siteKeyFile, false, keys, reason))
        return std::nullopt;
    const QByteArray &box = *decoded;
    QByteArray message(box.size() - overhead, Qt::Uninitialized);
    const auto *nonce = bytesOf(box);
    // The tag is checked before any text is released; a wrong key and changed bytes fail alike,
    // hence the message naming both.
    if (crypto_secretbox_open_easy(reinterpret_cast<unsigned char *>(message.data()),
                                   nonce + crypto_secretbox_NONCEBYTES,
                                   quint64(box.size() - crypto_secretbox_NONCEBYTES), nonce, keys.box.data())
        != 0) {
        qCWarning(lcKeyForm) << "a stored private key could not be opened (other site key or altered)";
        return fail(QStringLiteral("the site key is another station's, or the stored value was altered"));
    }
    QString plain = QString::fromUtf8(message);
    sodium_memzero(message.data(), size_t(message.size()));
    return plain;
}

QString memoryDigest(const unsigned char *key, int count)
{
    // Made once, on the first call. Digests therefore match only within one run of the program and
    // are of no use once stored.
    static const Key processKey = [] {
        Key k{};
        if (sodium_init() >= 0)
            randombytes_buf(k.data(), k.size());
        return k;
    }();
    std::array<unsigned char, 32> digest{};
    crypto_generichash(digest.data(), digest.size(), key, quint64(count), processKey.data(), processKey.size());
    return QString::fromLatin1(QByteArray(reinterpret_cast<const char *>(digest.data()), digest.size()).toHex());
}

} // namespace PrivateKeyForm
