/*
 * Makes X25519 key pairs with libsodium and converts keys to and from their texts.
 * GenerateSigmaKeys runs GenerateKeys, which draws the private key through GenerateBCryptKeys and
 * derives the public key; the DSK words are then cut from the public key. The functions share two
 * pieces of state: the result of starting the library, and the random source that
 * ScopedRandomSource swaps. That swap is not synchronised, so it must not overlap key generation
 * on another thread.
 */
#include "formats/ZWaveKeys.h"

#include "platform/UtilsVCL.h"

#include <sodium.h>

#include <array>
#include <cstring>

// The curve function takes bare pointers without lengths, so the buffers must have exactly the
// library's sizes.
static_assert(crypto_scalarmult_curve25519_BYTES == ZWaveKeyBytes);
static_assert(crypto_scalarmult_curve25519_SCALARBYTES == ZWaveKeyBytes);

namespace {

using KeyBuffer = std::array<std::uint8_t, ZWaveKeyBytes>;

// Wipes a key buffer on every way out of the function that holds it.
struct WipedKey
{
    KeyBuffer bytes{};
    // sodium_memzero is used because a compiler may drop a plain memset on memory that is about to
    // go away.
    ~WipedKey() { sodium_memzero(bytes.data(), bytes.size()); }
};

bool sodiumReady()
{
    // The library is started once, on the first call, and the outcome is kept: after a failure
    // every later call reports false too.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

ZWaveKeys::RandomSource &randomSource()
{
    static ZWaveKeys::RandomSource source;
    return source;
}

bool randomBytes(std::uint8_t *buffer, std::size_t size)
{
    // An empty source means the default. randombytes_buf has no failure result, hence the plain
    // true.
    if (const ZWaveKeys::RandomSource &source = randomSource())
        return source(buffer, size);
    randombytes_buf(buffer, size);
    return true;
}

// The public key of a private key; the private key is used as it stands (the library
// clamps a copy of it).
void publicKeyOf(const std::uint8_t *privateKey, std::uint8_t *publicKey)
{
    crypto_scalarmult_curve25519_base(publicKey, privateKey);
}

// Bytes 12 34 become 0x1234, or 4660. Only the first 16 bytes of the key are read.
void dskWords(const std::uint8_t *publicKey, std::uint16_t *words)
{
    for (int i = 0; i < ZWaveDskWords; ++i)
        words[i] = std::uint16_t(publicKey[2 * i] << 8 | publicKey[2 * i + 1]);
}

} // namespace

bool GenerateBCryptKeys(std::uint8_t Buffer[ZWaveKeyBytes])
{
    if (!sodiumReady())
        return false;
    // The bytes are drawn into a local buffer first, so a source that fails halfway cannot leave a
    // partial key in the caller's Buffer.
    WipedKey local;
    if (!randomBytes(local.bytes.data(), local.bytes.size()))
        return false;
    std::memcpy(Buffer, local.bytes.data(), local.bytes.size());
    return true;
}

bool GenerateKeys(std::uint8_t PrivateKey[ZWaveKeyBytes], std::uint8_t PublicKey[ZWaveKeyBytes])
{
    if (!sodiumReady())
        return false;
    if (!GenerateBCryptKeys(PrivateKey))
        return false;
    publicKeyOf(PrivateKey, PublicKey);
    return true;
}

bool GenerateSigmaKeys(std::uint8_t PrivateKey[ZWaveKeyBytes], std::uint8_t PublicKey[ZWaveKeyBytes],
                       std::uint16_t DskWords[ZWaveDskWords], QString &LibraryVersion)
{
    // Clearing first means a failure leaves zeros in both buffers, not a key from an earlier unit.
    std::memset(PrivateKey, 0, ZWaveKeyBytes);
    std::memset(PublicKey, 0, ZWaveKeyBytes);
    if (!GenerateKeys(PrivateKey, PublicKey))
        return false;
    dskWords(PublicKey, DskWords);
    LibraryVersion = ZWaveKeys::libraryVersion();
    return true;
}

QString PrintKey(const std::uint8_t *Bytes, int Count)
{
    // Straight into the text: no byte copy of a private key is left behind.
    static const char digits[] = "0123456789ABCDEF";
    QString text;
    // Reserving the full length keeps the text from being reallocated as it grows, which would
    // leave pieces of a private key in freed memory.
    text.reserve(2 * qMax(Count, 0));
    for (int i = 0; i < Count; ++i) {
        text += QLatin1Char(digits[Bytes[i] >> 4]);
        text += QLatin1Char(digits[Bytes[i] & 0x0F]);
    }
    return text;
}

QString PrintDsk(const std::uint16_t *Words, int Count)
{
    QStringList groups;
    for (int i = 0; i < Count; ++i)
        groups << QStringLiteral("%1").arg(Words[i], 5, 10, QLatin1Char('0'));
    return groups.join(QLatin1Char('-'));
}

QString GetDskFromPublicKey(const QString &PublicKeyText)
{
    KeyBuffer key{};
    // The buffer starts zeroed, so a byte the conversion does not write counts as 0. A conversion
    // error goes on to the caller here, unlike in ValidateKeys.
    StringToBuffer(PublicKeyText, key, true);
    std::array<std::uint16_t, ZWaveDskWords> words{};
    dskWords(key.data(), words.data());
    return PrintDsk(words.data(), ZWaveDskWords);
}

bool ValidateKeys(const QString &PrivateKeyText, const QString &PublicKeyText)
{
    if (!sodiumReady())
        return false;
    WipedKey privateKey;
    KeyBuffer publicKey{};
    try {
        StringToBuffer(PrivateKeyText, privateKey.bytes, true);
    } catch (const EConvertError &) {
        // The error names the offending digits; they are part of a private key.
        return false;
    }
    publicKeyOf(privateKey.bytes.data(), publicKey.data());
    // The stored public key is never parsed, only compared as text, so it has to be 64 upper-case
    // digits without "0x".
    return PrintKey(publicKey.data(), ZWaveKeyBytes) == PublicKeyText;
}

namespace ZWaveKeys {

QString libraryVersion()
{
    return QStringLiteral("libsodium ") + QString::fromLatin1(sodium_version_string());
}

// Nested objects must end in reverse order of creation, since each puts back the source it found.
// An empty source selects the default for the object's lifetime.
ScopedRandomSource::ScopedRandomSource(RandomSource source) : m_previous(std::move(randomSource()))
{
    randomSource() = std::move(source);
}

ScopedRandomSource::~ScopedRandomSource()
{
    randomSource() = std::move(m_previous);
}

} // namespace ZWaveKeys
