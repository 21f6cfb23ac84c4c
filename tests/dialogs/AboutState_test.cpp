// The about box's rules: the picture for a name, the product rows from the tools found on
// disk and the crypto library, and the contact text's links.

#include "dialogs/AboutState.h"

#include "common/QtPrinters.h"
#include "dialogs/FakeProgramFiles.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// The match is exact: a lower-case first letter, a trailing space, another product's name and an
// empty name each fall back to Picture::Name.
TEST(AboutPicture, OnlyTheTwoExactNamesHaveAPicture)
{
    using AboutState::Picture;
    const struct
    {
        const char *name;
        Picture picture;
    } cases[] = {
        {"Corvane", Picture::Corvane},
        {"Vantora Development Suite", Picture::VATools},
        {"corvane", Picture::Name},
        {"Corvane ", Picture::Name},
        {"Ferrier", Picture::Name},
        {"", Picture::Name},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AboutState::pictureFor(QString::fromLatin1(c.name)), c.picture) << c.name;
}

class AboutProducts : public ::testing::Test
{
protected:
    // A fatal failure here keeps the test body from running, so no test works with paths in a
    // folder that was never created.
    void SetUp() override { ASSERT_TRUE(dir.isValid()); }

    QString tool(const QString &folder, const QString &name, const char *version = nullptr)
    {
        return writeProgramFile(dir.filePath(folder), name, version);
    }

    // googletest builds a new fixture for each test, so each starts with an empty folder, which is
    // removed with the fixture.
    QTemporaryDir dir;
};

// The sources are filled in a different order from the expected rows, so the row order has to come
// from GetInstalledProducts.
TEST_F(AboutProducts, EveryToolFoundGivesItsRowInOrder)
{
    AboutSources s;
    s.ferrier = tool(QStringLiteral("Ferrier"), QStringLiteral("Ferrier"), "3.10.0.52\n");
    s.corvane = tool(QStringLiteral("Corvane"), QStringLiteral("Corvane"), "3.10.2.52 beta");
    s.vatools = tool(QStringLiteral("VATools"), QStringLiteral("VATools"), "1.2.0.7");
    s.consoleQDK = tool(QStringLiteral("VATools"), QStringLiteral("ConsoleQDK"));
    s.sieve = tool(QStringLiteral("DB"), QStringLiteral("sieve"), "2.0.0.1");
    s.cryptoLibrary = tool(QStringLiteral("lib"), QStringLiteral("libsodium.so.23"));
    s.cryptoVersion = QStringLiteral("Version 1.0.18");
    s.libraryCount = 12;

    // Program rows give the folder that holds the file, as an absolute path; the crypto row gives
    // the library file itself, and the device library row has no location.
    const QString root = QFileInfo(dir.path()).absoluteFilePath();
    const QList<AboutRow> expected = {
        {QStringLiteral("VATools"), QStringLiteral("Version 1.2 (Build 7)"), root + QStringLiteral("/VATools")},
        {QString(), QStringLiteral("Device libraries loaded=12"), QString()},
        {QStringLiteral("Corvane"), QStringLiteral("Version 3.10 (beta Build 2.52)"), root + QStringLiteral("/Corvane")},
        {QStringLiteral("Sigma S2 crypto DLL"), QStringLiteral("Version 1.0.18"), s.cryptoLibrary},
        {QStringLiteral("Ferrier"), QStringLiteral("Version 3.10 (Build 52)"), root + QStringLiteral("/Ferrier")},
        {QStringLiteral("Console QDK"), QStringLiteral("Unable to determine version"), root + QStringLiteral("/VATools")},
        {QStringLiteral("Sieve QDK"), QStringLiteral("Version 2.0 (Build 1)"), root + QStringLiteral("/DB")},
    };
    const QList<AboutRow> rows = AboutState::GetInstalledProducts(s);
    // Stops the test on a different count, since the loop below indexes expected by the position
    // in rows.
    ASSERT_EQ(rows.size(), expected.size());
    for (int i = 0; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].name, expected[i].name) << i;
        EXPECT_EQ(rows[i].version, expected[i].version) << i;
        EXPECT_EQ(rows[i].location, expected[i].location) << i;
    }
}

TEST_F(AboutProducts, MissingFilesGiveNoRows)
{
    const QString corvane = tool(QStringLiteral("Corvane"), QStringLiteral("Corvane"), "3.10.0.52");
    const QString crypto = tool(QStringLiteral("lib"), QStringLiteral("libsodium.so.23"));
    const QString gone = dir.filePath(QStringLiteral("nowhere/Ferrier"));
    // Names are enough to tell which rows exist. The device library row has an empty name, so an
    // unwanted one would still show as an extra empty string in the list.
    const auto names = [](const QList<AboutRow> &rows) {
        QStringList n;
        for (const AboutRow &r : rows)
            n << r.name;
        return n;
    };

    AboutSources noCrypto;
    noCrypto.corvane = corvane;
    noCrypto.cryptoLibrary = dir.filePath(QStringLiteral("lib/libsodium.so.99"));
    noCrypto.vatools = gone;
    noCrypto.libraryCount = 3; // no VATools row, so no library row either
    EXPECT_EQ(names(AboutState::GetInstalledProducts(noCrypto)), QStringList{QStringLiteral("Corvane")});

    // The crypto library is listed only under the program's own row.
    AboutSources noProgram;
    noProgram.corvane = gone;
    noProgram.cryptoLibrary = crypto;
    noProgram.ferrier = gone;
    noProgram.sieve = dir.path(); // a folder is not a program file
    EXPECT_TRUE(AboutState::GetInstalledProducts(noProgram).isEmpty());

    // With libraryCount left at its default, the VATools row stands alone, without a device
    // library row below it.
    AboutSources noLibraries;
    noLibraries.vatools = tool(QStringLiteral("VATools"), QStringLiteral("VATools"));
    EXPECT_EQ(names(AboutState::GetInstalledProducts(noLibraries)), QStringList{QStringLiteral("VATools")});
}

// Nothing is faked here: the path and version come from the libsodium this test process runs with,
// so the test needs a 1.x library that exists as a file on disk.
TEST(AboutSystem, TheCryptoRowNamesTheLoadedLibsodium)
{
    const AboutSources s = AboutSources::fromSystem(nullptr, 0);
    EXPECT_TRUE(QFileInfo(s.cryptoLibrary).isFile()) << s.cryptoLibrary.toStdString();
    EXPECT_TRUE(QFileInfo(s.cryptoLibrary).fileName().startsWith(QLatin1String("libsodium")));
    EXPECT_TRUE(s.cryptoVersion.startsWith(QLatin1String("Version 1.")));
}

TEST(AboutContact, WebAddressesBecomeLinksAndTheRestIsEscaped)
{
    const struct
    {
        const char *text;
        const char *html;
    } cases[] = {
        {"Visit https://example.com/support.", "Visit <a href=\"https://example.com/support\">https://example.com/support</a>."},
        {"See www.example.com, or call", "See <a href=\"https://www.example.com\">www.example.com</a>, or call"},
        {"plain http://example.com stays text", "plain http://example.com stays text"},
        {"http://www.example.com too", "http://www.example.com too"},
        {"a <b>&amp;\nnext", "a &lt;b&gt;&amp;amp;<br>next"},
        {"(https://x.example/a?b=1&c=2)", "(<a href=\"https://x.example/a?b=1&amp;c=2\">https://x.example/a?b=1&amp;c=2</a>)"},
        {"https://x.example/\"onclick=", "<a href=\"https://x.example/\">https://x.example/</a>&quot;onclick="},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AboutState::contactHtml(QString::fromLatin1(c.text)), QString::fromLatin1(c.html)) << c.text;
}

TEST(AboutContact, OnlyHttpsPagesAreOpened)
{
    const struct
    {
        const char *url;
        bool open;
    } cases[] = {
        {"https://example.com/", true},  {"HTTPS://example.com/", true}, {"http://example.com/", false},
        {"file:///etc/passwd", false},   {"javascript:alert(1)", false}, {"https:///nohost", false},
        {"ftp://example.com/", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(AboutState::mayOpen(QUrl(QString::fromLatin1(c.url))), c.open) << c.url;
}

} // namespace
