#pragma once
// Z-Wave S2 key pairs: a fresh Curve25519 (X25519, RFC 7748) key pair per unit from the
// system's random generator, the DSK that the unit's label and QR code carry (the first 16
// bytes of the public key as eight big-endian words), their texts, and the check that a
// stored public key belongs to a stored private key.
//
// Private keys leave these functions only to their caller: every buffer that held one is
// wiped, and nothing here logs, traces or shows a key.

#include <QString>

#include <cstddef>
#include <cstdint>
#include <functional>

inline constexpr int ZWaveKeyBytes = 32;
inline constexpr int ZWaveDskWords = 8;

// A new key pair with its DSK words and the crypto library's version text ("libsodium "
// and its version). False when the library cannot start or no random bytes can be had;
// the DSK words and the version are then left as they were.
bool GenerateSigmaKeys(std::uint8_t PrivateKey[ZWaveKeyBytes], std::uint8_t PublicKey[ZWaveKeyBytes],
                       std::uint16_t DskWords[ZWaveDskWords], QString &LibraryVersion);
// A random private key, used unchanged, and its X25519 public key.
bool GenerateKeys(std::uint8_t PrivateKey[ZWaveKeyBytes], std::uint8_t PublicKey[ZWaveKeyBytes]);
// 32 random bytes into Buffer; on failure Buffer is left untouched.
bool GenerateBCryptKeys(std::uint8_t Buffer[ZWaveKeyBytes]);

// Two upper-case hexadecimal digits per byte, no separators.
QString PrintKey(const std::uint8_t *Bytes, int Count);
// Each word as five decimal digits, joined by "-".
QString PrintDsk(const std::uint16_t *Words, int Count);
// The DSK text of a public key given as hexadecimal text (an optional "0x" first; at most
// 32 bytes read). Raises EConvertError for a pair that is not hexadecimal.
QString GetDskFromPublicKey(const QString &PublicKeyText);
// True when the public key of the private key text, as key text, equals PublicKeyText
// exactly (letter case included). False when the library cannot start or the private key
// text is not hexadecimal.
bool ValidateKeys(const QString &PrivateKeyText, const QString &PublicKeyText);

namespace ZWaveKeys {

// The crypto library's version text, as GenerateSigmaKeys reports it.
QString libraryVersion();

// Where the random bytes of a private key come from; the default is libsodium's
// randombytes_buf. A source returns false when it has no bytes to give.
using RandomSource = std::function<bool(std::uint8_t *buffer, std::size_t size)>;

// Puts another random source in place for the lifetime of the object (tests).
class ScopedRandomSource
{
public:
    explicit ScopedRandomSource(RandomSource source);
    ~ScopedRandomSource();
    ScopedRandomSource(const ScopedRandomSource &) = delete;
    ScopedRandomSource &operator=(const ScopedRandomSource &) = delete;

private:
    RandomSource m_previous;
};

} // namespace ZWaveKeys
