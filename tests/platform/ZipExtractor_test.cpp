// Zip archives made here with libzip, unpacked into a scratch folder: every kind of entry
// the station's archives use comes out, and every refused or unreadable archive leaves the
// folder exactly as it was.

#include "platform/ZipExtractor.h"

#include "common/QtPrinters.h"
#include "common/ZipMaker.h"

#include <QDir>
#include <QDirIterator>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <map>

#include <sys/stat.h>

namespace {

using ziptest::makeZip;

// The marker keeps a file that cannot be opened distinct from an empty one, in direct checks and
// in snapshots alike.
QByteArray read(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

void write(const QString &path, const QByteArray &data)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

// Every file under folder with its contents.
std::map<QString, QByteArray> snapshot(const QString &folder)
{
    // The map sorts by relative path, so two snapshots compare equal whatever order the folder is
    // listed in. Hidden files count too, but folders do not: an empty one left behind has to be
    // looked for separately.
    std::map<QString, QByteArray> files;
    QDirIterator it(folder, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        files[QDir(folder).relativeFilePath(path)] = read(path);
    }
    return files;
}

// Each test gets a fresh tree: scripts is the target and already holds line.bsf, outside is a
// sibling that must never be touched, and pack.zip lies beside both, so making the archive does
// not alter a snapshot.
class ZipExtractorTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(home.isValid());
        QDir(home.path()).mkpath(QStringLiteral("scripts"));
        QDir(home.path()).mkpath(QStringLiteral("outside"));
        write(scripts() + QStringLiteral("/line.bsf"), "old script");
    }
    QString scripts() const { return home.filePath(QStringLiteral("scripts")); }
    QString outside() const { return home.filePath(QStringLiteral("outside")); }
    QString zip() const { return home.filePath(QStringLiteral("pack.zip")); }

    // What the two folders hold, to show that a refused archive changed nothing.
    std::pair<std::map<QString, QByteArray>, std::map<QString, QByteArray>> both() const
    {
        // The outside folder is walked on its own because the iterator does not follow links to
        // folders; a file written through such a link would not show up under scripts.
        return {snapshot(scripts()), snapshot(outside())};
    }

    QTemporaryDir home;
};

TEST_F(ZipExtractorTest, PlainAndEncryptedEntriesReplaceTheScripts)
{
    struct Row
    {
        const char *label;
        zip_uint16_t method;
        const char *password;
    };
    // The rows share one folder, so the second and third unpack over the files of the row before.
    // The label inside line.bsf changes with each row, which shows that the file was really
    // replaced and not left over.
    const Row rows[] = {{"plain", ZIP_EM_NONE, nullptr},
                        {"traditional", ZIP_EM_TRAD_PKWARE, "pa55"},
                        {"AES-256", ZIP_EM_AES_256, "pa55"}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        // "data/" is an entry for a folder, and "data\image.hex" uses a backslash, which must be
        // taken as a separator and not as part of a file name.
        ASSERT_TRUE(makeZip(zip(),
                            {{"line.bsf", QByteArray("new script ") + row.label},
                             {"data/", {}},
                             {"data\\image.hex", ":00000001FF"}},
                            row.method, row.password));
        QString error;
        QStringList written;
        ASSERT_TRUE(ZipExtractor::extract(zip(), scripts(), row.password ? QByteArray(row.password) : QByteArray(),
                                          &error, &written))
            << error.toStdString();
        EXPECT_EQ(read(scripts() + QStringLiteral("/line.bsf")), QByteArray("new script ") + row.label);
        EXPECT_EQ(read(scripts() + QStringLiteral("/data/image.hex")), QByteArray(":00000001FF"));
        // The list holds files only, in archive order and with forward slashes; the folder entry
        // is not in it.
        EXPECT_EQ(written, (QStringList{QStringLiteral("line.bsf"), QStringLiteral("data/image.hex")}));
        // No staging folder is left behind.
        EXPECT_EQ(QDir(scripts()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
                  (QStringList{QStringLiteral("data"), QStringLiteral("line.bsf")}));
    }
}

// The first entry is harmless; the refusal of a later one must still leave it unwritten.
TEST_F(ZipExtractorTest, AnEntryLeavingTheFolderRefusesTheWholeArchive)
{
    // The link makes "escape/x" look harmless as text, with no ".." and no leading slash, although
    // it ends up in outside. Checking the name alone would let it through.
    ASSERT_TRUE(QFile::link(outside(), scripts() + QStringLiteral("/escape")));
    // The drive forms count as leaving the folder on this system too. "sub/../../x" goes down one
    // level and up two, so it ends beside scripts.
    const char *names[] = {"../x", "/x", "..\\x", "C:\\x", "c:x", "sub/../../x", "escape/x"};
    for (const char *name : names) {
        SCOPED_TRACE(name);
        ASSERT_TRUE(makeZip(zip(), {{"first.bsf", "first"}, {name, "evil"}}));
        const auto before = both();
        QString error;
        EXPECT_FALSE(ZipExtractor::extract(zip(), scripts(), {}, &error));
        EXPECT_TRUE(error.contains(QLatin1String("outside"))) << error.toStdString();
        EXPECT_EQ(both(), before);
        // The names that climb with ".." would land at home/x, which neither snapshot covers.
        EXPECT_FALSE(QFile::exists(home.filePath(QStringLiteral("x"))));
    }
}

TEST_F(ZipExtractorTest, ALinkThatStaysInsideIsFollowed)
{
    QDir(scripts()).mkpath(QStringLiteral("real"));
    // The counterpart of the escape link: what counts is where a link leads, so one whose target
    // lies under scripts must not be refused.
    ASSERT_TRUE(QFile::link(scripts() + QStringLiteral("/real"), scripts() + QStringLiteral("/alias")));
    ASSERT_TRUE(makeZip(zip(), {{"alias/x.bsf", "x"}}));
    QString error;
    ASSERT_TRUE(ZipExtractor::extract(zip(), scripts(), {}, &error)) << error.toStdString();
    EXPECT_EQ(read(scripts() + QStringLiteral("/real/x.bsf")), QByteArray("x"));
}

TEST_F(ZipExtractorTest, AWrongPasswordOrADamagedEntryWritesNothing)
{
    struct Row
    {
        const char *label;
        zip_uint16_t method;
        QByteArray given;
        bool damage;
    };
    // The archives are made with "pa55", and given is what the extractor gets. The damaged row is
    // not encrypted, so that its content can be found in the archive.
    const Row rows[] = {{"AES, wrong password", ZIP_EM_AES_256, "wrong", false},
                        {"AES, no password", ZIP_EM_AES_256, {}, false},
                        {"traditional, wrong password", ZIP_EM_TRAD_PKWARE, "wrong", false},
                        {"damaged data", ZIP_EM_NONE, {}, true}};
    for (const Row &row : rows) {
        SCOPED_TRACE(row.label);
        ASSERT_TRUE(makeZip(zip(), {{"first.bsf", "first"}, {"second.bsf", "0123456789abcdef"}}, row.method, "pa55"));
        if (row.damage) {
            QByteArray bytes = read(zip());
            // The search works only if the entry is stored uncompressed; the assertion after it
            // stops the test if makeZip ever packs the data.
            const qsizetype at = bytes.indexOf("0123456789abcdef");
            ASSERT_GE(at, 0);
            // Turns the 3 into an X without changing a length, so the archive still opens and only
            // the entry's CRC-32 no longer fits. The damage is in the second entry, so the intact
            // first one must be held back as well.
            bytes[at + 3] = 'X';
            write(zip(), bytes);
        }
        const auto before = both();
        QString error;
        EXPECT_FALSE(ZipExtractor::extract(zip(), scripts(), row.given, &error));
        EXPECT_FALSE(error.isEmpty());
        EXPECT_EQ(both(), before);
    }
}

// A script the folder may not take (read-only) refuses the whole archive with the system's
// reason, before any other script changes.
TEST_F(ZipExtractorTest, AScriptThatMayNotBeWrittenRefusesTheWholeArchive)
{
    ASSERT_TRUE(makeZip(zip(), {{"first.bsf", "first"}, {"line.bsf", "new script"}}));
    // Mode 0444 takes write permission from the owner too. Root is not bound by it, so the
    // expected refusal needs the tests to run as an ordinary user.
    ASSERT_EQ(::chmod(QFile::encodeName(scripts() + QStringLiteral("/line.bsf")).constData(), 0444), 0);
    const auto before = both();
    QString error;
    EXPECT_FALSE(ZipExtractor::extract(zip(), scripts(), {}, &error));
    EXPECT_TRUE(error.contains(QLatin1String("Permission denied"))) << error.toStdString();
    EXPECT_EQ(both(), before);
    // Snapshots list files only; this listing would also show an empty staging folder.
    EXPECT_EQ(QDir(scripts()).entryList(QDir::AllEntries | QDir::Hidden | QDir::NoDotAndDotDot),
              QStringList{QStringLiteral("line.bsf")});
}

TEST_F(ZipExtractorTest, NotAnArchiveIsAnError)
{
    write(zip(), "this is not a zip file at all");
    QString error;
    EXPECT_FALSE(ZipExtractor::extract(zip(), scripts(), {}, &error));
    EXPECT_FALSE(error.isEmpty());
    // error still holds the text of the call before, so only the result is checked for the missing
    // file.
    EXPECT_FALSE(ZipExtractor::extract(home.filePath(QStringLiteral("none.zip")), scripts(), {}, &error));
    EXPECT_EQ(read(scripts() + QStringLiteral("/line.bsf")), QByteArray("old script"));
}

} // namespace
