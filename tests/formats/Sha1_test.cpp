/*
 * Checks SHA-1 digests, in lower-case hexadecimal, through both ways in: the one-call sha1 and the
 * SHA1 object fed piece by piece or from a device. An object can be used again after final, which
 * the stream test relies on. Text is hashed as Windows-1252 bytes, so the last test fixes that
 * conversion together with the digest.
 */
#include "common/QtPrinters.h"
#include "formats/Sha1.h"
#include "platform/CodePage.h"

#include <QBuffer>

#include <gtest/gtest.h>

namespace {

TEST(Sha1, GivesThePublishedDigests)
{
    // Padding adds at least one byte and an eight-byte length to fill blocks of 64. So 55 bytes
    // just fit one block (55 + 1 + 8 = 64), 56 and 63 spill into a second, and 64 is followed by a
    // block of padding alone.
    const std::pair<QByteArray, const char *> vectors[] = {
        {QByteArray(), "da39a3ee5e6b4b0d3255bfef95601890afd80709"},
        {"abc", "a9993e364706816aba3e25717850c26c9cd0d89d"},
        // 56 bytes: the length no longer fits the first block.
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq", "84983e441c3bd26ebaae4aa1f95129e5e54670f1"},
        {QByteArray(55, 'a'), "c1c8bbdc22796e28c0e15163d20899b65621d65a"},
        {QByteArray(56, 'a'), "c2db330f6083854c99d4b5bfb6e8f29f201be699"},
        {QByteArray(63, 'a'), "03f09f5b158a7a8cdad920bddc29b81c18a551f5"},
        {QByteArray(64, 'a'), "0098ba824b5c16427bd7a1122a5a442a25ec644d"},
    };
    for (const auto &[message, digest] : vectors)
        EXPECT_EQ(sha1(message), QString::fromLatin1(digest)) << message.size() << " bytes";
}

TEST(Sha1, FinalResetsForTheNextMessage)
{
    SHA1 digest;
    digest.update(QByteArray("ab"));
    digest.update(QByteArray("c"));
    EXPECT_EQ(digest.final(), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
    // Nothing was added since the last call, so this must be the digest of the empty message; any
    // leftover of "abc" would change it.
    EXPECT_EQ(digest.final(), QStringLiteral("da39a3ee5e6b4b0d3255bfef95601890afd80709"));
}

TEST(Sha1, ReadsAStreamFromItsPositionToItsEnd)
{
    QByteArray million(1000000, 'a');
    QBuffer buffer(&million);
    ASSERT_TRUE(buffer.open(QIODevice::ReadOnly));
    SHA1 digest;
    digest.update(buffer);
    EXPECT_EQ(digest.final(), QStringLiteral("34aa973cd4c4daa4f61eeb2bdbad27316534016f"));

    QByteArray text("xxabc");
    QBuffer tail(&text);
    ASSERT_TRUE(tail.open(QIODevice::ReadOnly));
    // Skips the two x, so the digest is that of "abc" only if reading starts at the current
    // position and the object was reset by final above.
    tail.seek(2);
    digest.update(tail);
    EXPECT_EQ(digest.final(), QStringLiteral("a9993e364706816aba3e25717850c26c9cd0d89d"));
}

TEST(Sha1, CallersHashTheTextInWindows1252)
{
    EXPECT_EQ(CodePage::encodeWindows1252(QString::fromUtf8("Vantora €")), QByteArray("Vantora \x80"));
    EXPECT_EQ(sha1(CodePage::encodeWindows1252(QString::fromUtf8("Vantora €"))),
              QStringLiteral("c26cd453ad47198b99202eb97b4251e53b64aef1"));
    // The euro sign above takes the single byte 80. Here U+0081, to which the code page gives no
    // character, passes through as byte 81.
    EXPECT_EQ(CodePage::encodeWindows1252(QString::fromUtf8("é–Ÿ\u0081")), QByteArray("\xE9\x96\x9F\x81"));
    // Characters the code page lacks, a character beyond 16 bits among them, become one "?".
    EXPECT_EQ(CodePage::encodeWindows1252(QString::fromUtf8("Ā\u0080😀x")), QByteArray("???x"));
}

} // namespace
