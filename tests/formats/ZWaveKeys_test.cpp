// Z-Wave S2 key pairs: X25519 against the RFC 7748 test vector through a fixed random
// source, the DSK and key texts, and the pair check.

#include "formats/ZWaveKeys.h"
#include "platform/UtilsVCL.h"

#include <QByteArray>

#include <array>
#include <cstring>

#include <gtest/gtest.h>

namespace {

// RFC 7748, section 6.1: Alice's private key and public key.
const QString kPrivate = QStringLiteral("77076D0A7318A57D3C16C17251B26645DF4C2F87EBC0992AB177FBA51DB92C2A");
// Upper case without a prefix, exactly as PrintKey writes it; ValidateKeys compares against this
// form.
const QString kPublic = QStringLiteral("8520F0098930A754748B7DDCB43EF75A0DBF3A0D26381AF4EBA4A98EAA9B4E6A");
// The first 16 bytes of the public key, read as eight words with the high byte first and written
// in decimal: 85 20 is 0x8520, or 34080.
const QString kDsk = QStringLiteral("34080-61449-35120-42836-29835-32220-46142-63322");

QByteArray bytesOf(const QString &hex)
{
    return QByteArray::fromHex(hex.toLatin1());
}

// A random source that hands out the given bytes.
ZWaveKeys::RandomSource fixedSource(const QByteArray &bytes)
{
    // The bytes are captured by value, so the source can outlive the argument. Each call starts
    // again at the first byte, so repeated requests get the same bytes.
    return [bytes](std::uint8_t *buffer, std::size_t size) {
        // Asking for more than there is counts as failure and leaves the buffer untouched, where
        // memcpy would read past the end.
        if (std::size_t(bytes.size()) < size)
            return false;
        std::memcpy(buffer, bytes.constData(), size);
        return true;
    };
}

ZWaveKeys::RandomSource failingSource()
{
    return [](std::uint8_t *, std::size_t) { return false; };
}

TEST(ZWaveKeys, GeneratesTheX25519PublicKeyOfTheRandomPrivateKey)
{
    // Must no longer apply once this test ends: with fixed bytes, the test that expects two
    // different pairs would fail.
    ZWaveKeys::ScopedRandomSource source(fixedSource(bytesOf(kPrivate)));
    std::array<std::uint8_t, 32> privateKey{};
    std::array<std::uint8_t, 32> publicKey{};
    // X25519 clamps the private key for its calculation. Had that been stored, the first byte 77
    // would print as 70 and the last, 2A, as 6A.
    ASSERT_TRUE(GenerateKeys(privateKey.data(), publicKey.data()));
    // The private key is used as drawn, not clamped in place.
    EXPECT_EQ(PrintKey(privateKey.data(), 32), kPrivate);
    EXPECT_EQ(PrintKey(publicKey.data(), 32), kPublic);
}

TEST(ZWaveKeys, SigmaKeysCarryTheDskWordsAndTheLibraryVersion)
{
    ZWaveKeys::ScopedRandomSource source(fixedSource(bytesOf(kPrivate)));
    std::array<std::uint8_t, 32> privateKey{};
    std::array<std::uint8_t, 32> publicKey{};
    std::array<std::uint16_t, 8> dsk{};
    QString version;
    ASSERT_TRUE(GenerateSigmaKeys(privateKey.data(), publicKey.data(), dsk.data(), version));
    EXPECT_EQ(PrintKey(publicKey.data(), 32), kPublic);
    // The word holds the number itself, high byte first in the key, so the check does not depend
    // on the machine's byte order.
    EXPECT_EQ(dsk[0], 0x8520);
    EXPECT_EQ(PrintDsk(dsk.data(), 8), kDsk);
    EXPECT_TRUE(version.startsWith(QLatin1String("libsodium "))) << version.toStdString();
    // sizeof counts the closing zero, so this is 11 - 1 = 10, the length of the prefix; a longer
    // text proves that something follows it.
    EXPECT_GT(version.size(), int(sizeof("libsodium ")) - 1);
}

TEST(ZWaveKeys, WithoutRandomBytesNothingIsGeneratedAndTheOutputsStay)
{
    ZWaveKeys::ScopedRandomSource source(failingSource());
    std::array<std::uint8_t, 32> buffer;
    // A recognisable filling, so that zeroing the buffer on failure would show as well as writing
    // to it. The words and the version text below are preset for the same reason.
    buffer.fill(0xA5);
    EXPECT_FALSE(GenerateBCryptKeys(buffer.data()));
    EXPECT_EQ(buffer[0], 0xA5);
    EXPECT_EQ(buffer[31], 0xA5);

    std::array<std::uint8_t, 32> privateKey{};
    std::array<std::uint8_t, 32> publicKey{};
    EXPECT_FALSE(GenerateKeys(privateKey.data(), publicKey.data()));

    std::array<std::uint16_t, 8> dsk;
    dsk.fill(7);
    QString version = QStringLiteral("as before");
    EXPECT_FALSE(GenerateSigmaKeys(privateKey.data(), publicKey.data(), dsk.data(), version));
    EXPECT_EQ(dsk[0], 7);
    EXPECT_EQ(dsk[7], 7);
    EXPECT_EQ(version, QLatin1String("as before"));
}

TEST(ZWaveKeys, TheSystemGeneratorGivesFreshPairsThatValidate)
{
    std::array<std::uint8_t, 32> private1{}, public1{}, private2{}, public2{};
    ASSERT_TRUE(GenerateKeys(private1.data(), public1.data()));
    ASSERT_TRUE(GenerateKeys(private2.data(), public2.data()));
    // Two random draws of 32 bytes coincide so rarely that a match means the generator repeats
    // itself.
    EXPECT_NE(private1, private2);
    EXPECT_NE(public1, public2);
    EXPECT_TRUE(ValidateKeys(PrintKey(private1.data(), 32), PrintKey(public1.data(), 32)));
    // Both keys are well formed but come from different pairs, so only recomputing the public key
    // can tell.
    EXPECT_FALSE(ValidateKeys(PrintKey(private1.data(), 32), PrintKey(public2.data(), 32)));
}

TEST(ZWaveKeys, KeyAndDskTexts)
{
    std::array<std::uint8_t, 32> key{};
    // Starts 0A, 12, 1A and wraps at the end: 31 * 8 + 10 = 258 is stored as 02. The first byte
    // shows that a leading zero is kept.
    for (int i = 0; i < 32; ++i)
        key[std::size_t(i)] = std::uint8_t(i * 8 + 0x0A);
    const QString text = PrintKey(key.data(), 32);
    EXPECT_EQ(text.size(), 64);
    EXPECT_EQ(text.left(6), QLatin1String("0A121A"));
    EXPECT_EQ(text, text.toUpper());
    EXPECT_TRUE(PrintKey(key.data(), 0).isEmpty());

    // Covers every digit count from one to five and both ends of the 16-bit range. Eight groups of
    // five and seven hyphens make the 47 characters.
    const std::array<std::uint16_t, 8> words{0, 1, 65535, 10, 100, 1000, 10000, 54321};
    const QString dsk = PrintDsk(words.data(), 8);
    EXPECT_EQ(dsk, QLatin1String("00000-00001-65535-00010-00100-01000-10000-54321"));
    EXPECT_EQ(dsk.size(), 47);
}

TEST(ZWaveKeys, DskFromPublicKeyText)
{
    // Sixty zeros after a four-digit word make 64 digits, a full key of 32 bytes.
    const QString tail(60, QLatin1Char('0'));
    struct Case
    {
        QString key;
        QString firstGroup;
    };
    const Case cases[] = {
        {QStringLiteral("0001") + tail, QStringLiteral("00001")},
        {QStringLiteral("FFFF") + tail, QStringLiteral("65535")},
        {QStringLiteral("0xFFFF") + tail, QStringLiteral("65535")},
        {QStringLiteral("ffff"), QStringLiteral("65535")}, // short keys fill with zeros
    };
    for (const Case &c : cases) {
        const QString dsk = GetDskFromPublicKey(c.key);
        EXPECT_EQ(dsk.left(5), c.firstGroup) << c.key.toStdString();
        EXPECT_EQ(dsk.size(), 47) << c.key.toStdString();
    }
    EXPECT_EQ(GetDskFromPublicKey(kPublic), kDsk);
    EXPECT_EQ(GetDskFromPublicKey(QStringLiteral("0x") + kPublic), kDsk);
    // An empty key is filled up like any short one, so it gives all zeros and no error.
    EXPECT_EQ(GetDskFromPublicKey(QString()), QLatin1String("00000-00000-00000-00000-00000-00000-00000-00000"));
    // Bytes past the 32nd are not read.
    EXPECT_EQ(GetDskFromPublicKey(kPublic + QStringLiteral("ZZ")), kDsk);
    // The G lies in the second byte, which is read, so it throws; the ZZ above comes after the
    // last byte read and does not.
    EXPECT_THROW(GetDskFromPublicKey(QStringLiteral("85G0") + tail), EConvertError);
}

TEST(ZWaveKeys, ValidateComparesTheComputedKeyTextExactly)
{
    // The two texts are treated differently. The private key is parsed, so a prefix or lower case
    // does not matter; the public key is compared as text with the computed one, so either makes
    // it invalid.
    struct Case
    {
        const char *what;
        QString privateKey;
        QString publicKey;
        bool valid;
    };
    const Case cases[] = {
        {"the pair", kPrivate, kPublic, true},
        {"a private key with 0x", QStringLiteral("0x") + kPrivate, kPublic, true},
        {"a lower-case private key", kPrivate.toLower(), kPublic, true},
        {"a lower-case public key", kPrivate, kPublic.toLower(), false},
        {"a public key with 0x", kPrivate, QStringLiteral("0x") + kPublic, false},
        {"another public key", kPrivate, QString(kPublic).replace(0, 1, QLatin1Char('9')), false},
        {"a private key that is not hexadecimal", QStringLiteral("7707GD") + kPrivate.mid(6), kPublic, false},
        {"no public key", kPrivate, QString(), false},
    };
    // A private key that cannot be parsed must give false here, not an exception as in
    // GetDskFromPublicKey; one that escaped would fail the test.
    for (const Case &c : cases)
        EXPECT_EQ(ValidateKeys(c.privateKey, c.publicKey), c.valid) << c.what;
}

} // namespace
