/*
 * Exercises password hashing, the sealing of secrets under a key held in a file, and the file
 * modes that keep such files private, using real files in a temporary folder. Each test starts
 * with a key path whose file does not exist yet; the first seal creates the key, and later calls
 * read it from the same path. Tests of failure therefore seal first, then damage the value, the
 * key or its mode, and check what still opens. The key path and the process umask are shared
 * state, so a test that changes them puts them back.
 */
#include "platform/AtomicFile.h"
#include "platform/Secrets.h"
#include "platform/Paths.h"
#include "common/QtPrinters.h"

#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>
#include <ios>

namespace {

// Every test gets a key file of its own, so that order does not matter.
class SecretsTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(m_dir.isValid());
        // The keys folder does not exist yet, so creating the key file must create it too.
        Secrets::setKeyFilePath(m_dir.filePath(QStringLiteral("keys/secret.key")));
    }
    // Runs before m_dir is destroyed and its folder removed, so the path is not left pointing into
    // it.
    void TearDown() override { Secrets::setKeyFilePath(QString()); }

    QTemporaryDir m_dir;
};

} // namespace

TEST_F(SecretsTest, HashVerifiesOnlyTheRightPassword)
{
    const QString hash = Secrets::hashPassword(QStringLiteral("Sup3r visor"));
    ASSERT_FALSE(hash.isEmpty());
    EXPECT_TRUE(hash.startsWith(QLatin1String("$argon2id$"))) << hash.toStdString();
    EXPECT_FALSE(hash.contains(QLatin1String("Sup3r")));
    EXPECT_TRUE(Secrets::verifyPassword(hash, QStringLiteral("Sup3r visor")));
    EXPECT_FALSE(Secrets::verifyPassword(hash, QStringLiteral("sup3r visor")));
    EXPECT_FALSE(Secrets::verifyPassword(hash, QString()));
    // Two hashes of one password differ (salted) and both verify.
    const QString again = Secrets::hashPassword(QStringLiteral("Sup3r visor"));
    EXPECT_NE(hash, again);
    EXPECT_TRUE(Secrets::verifyPassword(again, QStringLiteral("Sup3r visor")));
}

TEST_F(SecretsTest, HashFormAndConstantTimeComparison)
{
    EXPECT_TRUE(Secrets::isPasswordHash(Secrets::hashPassword(QStringLiteral("x"))));
    // None of these starts with the full Argon2id marker: one is another Argon2 variant, one has a
    // space in front.
    for (const char *legacy : {"", "plain", "$argon2i$v=19$m=4096", " $argon2id$"})
        EXPECT_FALSE(Secrets::isPasswordHash(QLatin1String(legacy))) << legacy;
    struct Case
    {
        const char *a, *b;
        bool equal;
    };
    // Strings of unequal length, with either side the shorter, must answer false just like a
    // changed letter.
    const Case cases[] = {{"same", "same", true}, {"", "", true},           {"same", "Same", false},
                          {"same", "sam", false}, {"same", "same ", false}, {"", "x", false}};
    for (const Case &c : cases)
        EXPECT_EQ(Secrets::equalInConstantTime(QString::fromUtf8(c.a), QString::fromUtf8(c.b)), c.equal)
            << c.a << '|' << c.b;
}

TEST_F(SecretsTest, UnreadableHashStoreRefusesTheLogin)
{
    const QString hash = Secrets::hashPassword(QStringLiteral("x"));
    // The second store is the password itself in clear: it must not be accepted by plain
    // comparison. The others are empty, a hash cut in half, the marker in the wrong place and 400
    // letters.
    const QString stores[] = {QString(), QStringLiteral("x"), hash.left(hash.size() / 2),
                              QStringLiteral("garbage$argon2id$"), QString(400, QLatin1Char('a'))};
    for (const QString &stored : stores)
        EXPECT_FALSE(Secrets::verifyPassword(stored, QStringLiteral("x"))) << stored.toStdString();
}

TEST_F(SecretsTest, ProtectRoundTripsAndNeverHoldsTheClearText)
{
    for (const QString &plain : {QStringLiteral("pa;ss=word"), QString(), QStringLiteral("Grüße €")}) {
        const auto sealed = Secrets::protect(plain);
        ASSERT_TRUE(sealed.has_value());
        EXPECT_TRUE(Secrets::isProtected(*sealed));
        // An empty string is contained in every string, so the check would fail for it.
        if (!plain.isEmpty()) {
            EXPECT_FALSE(sealed->contains(plain));
        }
        EXPECT_FALSE(sealed->contains(QLatin1Char(';')));
        // The fallback text tells a value that did not open from one that opened as empty.
        EXPECT_EQ(Secrets::unprotect(*sealed).value_or(QStringLiteral("<none>")), plain);
        EXPECT_EQ(Secrets::reveal(*sealed), plain);
    }
    // Nonces are fresh: the same secret never gives the same text twice.
    EXPECT_NE(*Secrets::protect(QStringLiteral("a")), *Secrets::protect(QStringLiteral("a")));
}

TEST_F(SecretsTest, KeyFileIsCreatedPrivateAndKept)
{
    const QString path = Secrets::keyFilePath();
    // Setting the path creates nothing; the key is made on the first seal.
    EXPECT_FALSE(QFileInfo::exists(path));
    const auto sealed = Secrets::protect(QStringLiteral("s"));
    ASSERT_TRUE(sealed);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(path).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(st.st_size, 32);
    // A second seal uses the same key: the first value still opens.
    ASSERT_TRUE(Secrets::protect(QStringLiteral("t")));
    EXPECT_EQ(Secrets::reveal(*sealed), QStringLiteral("s"));
}

TEST_F(SecretsTest, ValuesThatCannotBeOpenedCountAsMissing)
{
    const QString sealed = *Secrets::protect(QStringLiteral("secret"));
    const QString marker = QString::fromLatin1(Secrets::kProtectedMarker);

    QString flipped = sealed;
    // A character well inside the base64 text: the last one before the padding may carry
    // only padding bits, and changing those would not change the sealed bytes.
    const int inside = int(marker.size()) + 12;
    // Picks a letter other than the one there, so the value does change.
    flipped[inside] = flipped[inside] == QLatin1Char('A') ? QLatin1Char('B') : QLatin1Char('A');

    // The last one is valid base64 but decodes to just three bytes, too short to open.
    const QString bad[] = {flipped, sealed.left(sealed.size() - 8), marker,
                           marker + QStringLiteral("!!not base64!!"), marker + QStringLiteral("AAAA")};
    for (const QString &value : bad) {
        EXPECT_FALSE(Secrets::unprotect(value).has_value()) << value.toStdString();
        EXPECT_EQ(Secrets::reveal(value), QString()) << value.toStdString();
    }

    // Sealed by another user (another key): missing, not an error that leaks anything.
    QTemporaryDir other;
    Secrets::setKeyFilePath(other.filePath(QStringLiteral("secret.key")));
    const QString foreign = *Secrets::protect(QStringLiteral("secret"));
    // Back to the first key: the foreign value must fail while the own one opens, so the failure
    // comes from the key and not from switching files.
    Secrets::setKeyFilePath(m_dir.filePath(QStringLiteral("keys/secret.key")));
    EXPECT_FALSE(Secrets::unprotect(foreign).has_value());
    EXPECT_EQ(Secrets::unprotect(sealed).value_or(QString()), QStringLiteral("secret"));
}

TEST_F(SecretsTest, PlainLegacyValueIsTakenAsItStands)
{
    EXPECT_FALSE(Secrets::isProtected(QStringLiteral("old password")));
    // Without the marker, unprotect() gives nothing while reveal() hands the text back unchanged;
    // a marked value that fails to open gives an empty string instead.
    EXPECT_FALSE(Secrets::unprotect(QStringLiteral("old password")).has_value());
    EXPECT_EQ(Secrets::reveal(QStringLiteral("old password")), QStringLiteral("old password"));
}

TEST_F(SecretsTest, KeyFileFolderIsMadePrivateAndAnOpenKeyFileIsRefused)
{
    const QString path = Secrets::keyFilePath();
    const QByteArray name = QFile::encodeName(path);
    // Under umask 022 a folder made with default rights would be 0755, so 0700 shows that the
    // rights are narrowed explicitly.
    const mode_t savedMask = ::umask(022);
    const auto sealed = Secrets::protect(QStringLiteral("s"));
    ::umask(savedMask);
    ASSERT_TRUE(sealed);
    struct stat st {};
    ASSERT_EQ(stat(QFile::encodeName(QFileInfo(path).absolutePath()).constData(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0700u);

    // Each mode gives group or others at least one bit: read for both, read or write for the
    // group, read for others.
    for (const mode_t open : {0644, 0640, 0620, 0604}) {
        ASSERT_EQ(::chmod(name.constData(), open), 0);
        std::array<unsigned char, 32> key{};
        QString reason;
        EXPECT_FALSE(Secrets::loadKeyFile(path, key, true, &reason)) << std::oct << open;
        EXPECT_TRUE(reason.contains(QStringLiteral("chmod 600 ") + path)) << reason.toStdString();
        // The value was sealed with this same key a moment ago; it is refused because the mode is
        // checked again on use.
        EXPECT_FALSE(Secrets::unprotect(*sealed).has_value()) << std::oct << open;
        EXPECT_FALSE(Secrets::protect(QStringLiteral("t")).has_value()) << std::oct << open;
    }
    // Mended as the message says, the same key serves again.
    ASSERT_EQ(::chmod(name.constData(), 0600), 0);
    EXPECT_EQ(Secrets::reveal(*sealed), QStringLiteral("s"));
}

TEST_F(SecretsTest, FilesForSecretsAreMadePrivate)
{
    const QString file = m_dir.filePath(QStringLiteral("a/b/store.ini"));
    const auto mode = [](const QString &path) {
        struct stat st {};
        // A failed stat gives 07777, which no check here expects, so a missing file fails the
        // comparison.
        return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    };
    const mode_t savedMask = ::umask(022);
    ASSERT_TRUE(Secrets::preparePrivateFile(file, false));
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(m_dir.filePath(QStringLiteral("a"))), 0700u);
    EXPECT_EQ(mode(m_dir.filePath(QStringLiteral("a/b"))), 0700u);
    // A replacing save keeps the mode of the file it replaces.
    ASSERT_TRUE(AtomicFile::replace(file, "x=1\n"));
    EXPECT_EQ(mode(file), 0600u);
    // An existing open file is left alone unless asked, then narrowed with its folder.
    ASSERT_EQ(::chmod(QFile::encodeName(file).constData(), 0644), 0);
    ASSERT_EQ(::chmod(QFile::encodeName(m_dir.filePath(QStringLiteral("a/b"))).constData(), 0755), 0);
    ASSERT_TRUE(Secrets::preparePrivateFile(file, false));
    EXPECT_EQ(mode(file), 0644u);
    ASSERT_TRUE(Secrets::preparePrivateFile(file, true));
    ::umask(savedMask);
    EXPECT_EQ(mode(file), 0600u);
    EXPECT_EQ(mode(m_dir.filePath(QStringLiteral("a/b"))), 0700u);
    EXPECT_EQ(QFileInfo(file).size(), 4) << "the content stays";

    // The per-user data folder, where the key files live, is made private too.
    const QByteArray savedData = qgetenv("XDG_DATA_HOME");
    qputenv("XDG_DATA_HOME", m_dir.filePath(QStringLiteral("data")).toLocal8Bit());
    const mode_t mask = ::umask(022);
    const QString data = Paths::userDataFolder();
    ::umask(mask);
    qputenv("XDG_DATA_HOME", savedData);
    EXPECT_EQ(mode(data), 0700u);
    // The parent was missing too and is made private with it.
    EXPECT_EQ(mode(m_dir.filePath(QStringLiteral("data"))), 0700u);
}

TEST_F(SecretsTest, DamagedKeyFileIsRefusedNotReplaced)
{
    const QString sealed = *Secrets::protect(QStringLiteral("secret"));
    QFile key(Secrets::keyFilePath());
    // Truncating in place keeps the 0600 mode, so the refusal comes from the length, 5 bytes where
    // the key has 32.
    ASSERT_TRUE(key.open(QIODevice::WriteOnly | QIODevice::Truncate));
    key.write("short");
    key.close();
    EXPECT_FALSE(Secrets::unprotect(sealed).has_value());
    // No new key is made here, as it would leave values sealed under the old one impossible to
    // open.
    EXPECT_FALSE(Secrets::protect(QStringLiteral("new")).has_value());
    EXPECT_EQ(QFileInfo(key.fileName()).size(), 5);
}
