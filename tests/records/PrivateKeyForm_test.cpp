// The stored form of private keys: equal keys give equal texts, the form opens only with
// its site key, and restoring never makes a site key.

#include "records/PrivateKeyForm.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Exercises protect, restore and memoryDigest on a fixed 64-digit hex key. Each protect test works
// in its own temporary folder, which starts without a site key, so the first protect call for a
// path has to make one there and later calls reuse it.
const QString kKey = QStringLiteral("0102030405060708090A0B0C0D0E0F101112131415161718191A1B1C1D1E1F20");

TEST(PrivateKeyForm, SameKeySameTextAndRoundTrip)
{
    QTemporaryDir dir;
    const QString site = dir.filePath(QStringLiteral("site.key"));
    const auto a = PrivateKeyForm::protect(kKey, site);
    const auto b = PrivateKeyForm::protect(kKey, site);
    // Only the first byte differs, 01 turned to FF, under the same site key.
    const auto other = PrivateKeyForm::protect(QString(kKey).replace(0, 2, QStringLiteral("FF")), site);
    ASSERT_TRUE(a && b && other);
    EXPECT_TRUE(a->startsWith(QLatin1String("S2P1:")));
    EXPECT_FALSE(a->contains(kKey));
    EXPECT_EQ(*a, *b);
    EXPECT_NE(*a, *other);
    EXPECT_EQ(PrivateKeyForm::restore(*a, site).value_or(QString()), kKey);
}

TEST(PrivateKeyForm, RefusesWhatItCannotOpen)
{
    QTemporaryDir dir;
    const QString site = dir.filePath(QStringLiteral("site.key"));
    const QString stored = PrivateKeyForm::protect(kKey, site).value_or(QString());
    ASSERT_FALSE(stored.isEmpty());

    QString altered = stored;
    // Index 10 lies past the five-character "S2P1:" prefix, so the body changes and not the
    // marker; swapping A and B guarantees a different character.
    altered[10] = altered[10] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');
    const QString missing = dir.filePath(QStringLiteral("none.key"));
    const QString otherSite = dir.filePath(QStringLiteral("other.key"));
    // Makes a second site key, so that the refusal below comes from a wrong key and not from an
    // absent file.
    ASSERT_TRUE(PrivateKeyForm::protect(kKey, otherSite));
    for (const auto &[text, keyFile] : {std::pair{altered, site}, std::pair{stored, missing},
                                        std::pair{stored, otherSite}, std::pair{kKey, site},
                                        std::pair{QStringLiteral("S2P1:!!"), site}})
        EXPECT_FALSE(PrivateKeyForm::restore(text, keyFile)) << text.toStdString();
    EXPECT_FALSE(QFileInfo::exists(missing)) << "restoring makes no site key";
    // No folder can be created under /proc, so the site key cannot be written and protect must
    // return nothing.
    EXPECT_FALSE(PrivateKeyForm::protect(kKey, QStringLiteral("/proc/no-such-folder/site.key")));
}

TEST(PrivateKeyForm, MemoryDigestTellsKeysApart)
{
    const unsigned char a[4] = {1, 2, 3, 4};
    const unsigned char b[4] = {1, 2, 3, 5};
    EXPECT_EQ(PrivateKeyForm::memoryDigest(a, 4), PrivateKeyForm::memoryDigest(a, 4));
    EXPECT_NE(PrivateKeyForm::memoryDigest(a, 4), PrivateKeyForm::memoryDigest(b, 4));
    // 01020304 is the input's own bytes in hex.
    EXPECT_FALSE(PrivateKeyForm::memoryDigest(a, 4).contains(QStringLiteral("01020304")));
}

} // namespace
