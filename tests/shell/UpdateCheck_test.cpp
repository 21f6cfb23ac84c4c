// The update check over a fake download: which builds are compared, what the operator is
// told, which page opens, and that the shared Vantora.ini is never written while the
// per-user copy is gone after every check.

#include "shell/UpdateCheck.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "dialogs/FakeProgramFiles.h"
#include "platform/InetFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <optional>

namespace {

// Hands out the given file, or fails; remembers the address asked for.
class FakeDownloader : public InetDownloader
{
public:
    // The address is noted before the reply is looked at, so failed attempts are counted too. With
    // a reply set, success means that the file opened and took all the bytes; an empty reply
    // therefore succeeds with an empty file. The target's folder must already exist, since QFile
    // does not create it.
    bool GetInetFile(const QString &url, const QString &file, QString *error) override
    {
        asked << url;
        if (!reply) {
            if (error)
                *error = QStringLiteral("unreachable");
            return false;
        }
        QFile f(file);
        return f.open(QIODevice::WriteOnly) && f.write(*reply) == reply->size();
    }

    // Unset, as it is at the start, makes the download fail.
    std::optional<QByteArray> reply;
    QStringList asked;
};

// The installed file, at version 5. Its Corvane page differs from the one in remote(), so the page
// that opens shows which of the two files was used.
const QByteArray kLocal = "[History]\r\nVersion=5\r\nUpdateLocation=https://updates.example/Vantora.ini\r\n"
                          "[VATools]\r\nLatestVersion=7\r\nUpdateLocation=https://example/vatools\r\n"
                          "[Corvane]\r\nLatestVersion=52\r\nUpdateLocation=https://example/corvane-old\r\n"
                          "[Ferrier]\r\nLatestVersion=0\r\n";

// Builds a downloaded file. The version is weighed against the installed 5: with 6 its builds
// count, with 4 they are ignored. It has no Ferrier section and no update address under History.
QByteArray remote(int version, int corvaneLatest)
{
    return "[History]\r\nVersion=" + QByteArray::number(version)
           + "\r\n[VATools]\r\nLatestVersion=7\r\nUpdateLocation=https://example/vatools\r\n"
             "[Corvane]\r\nLatestVersion="
           + QByteArray::number(corvaneLatest) + "\r\nUpdateLocation=https://example/corvane\r\n";
}

// Expected texts are put together from an opening (kNoUpdate, kNewer or kUnreachable), this
// header, rows that bring their own leading line break, and kVisit at the end when a page is
// offered.
const QString kTableHeader = QStringLiteral("\t\tInstalled Build\tLatest Build");
const QString kNoUpdate = QStringLiteral("No update is available, you are currently running the latest version of "
                                         "Vantora software.\n\nThe version of the individual Vantora component "
                                         "applications are detailed below:\n\n");
const QString kNewer = QStringLiteral("A newer version of the Vantora software is now available.\nThe version of the "
                                      "individual Vantora component applications are detailed below:\n\n");
const QString kVisit = QStringLiteral(" \n\nWould you like to visit the Vantora Website to download the latest "
                                      "installation?");
const QString kUnreachable = QStringLiteral("Error connecting to the Vantora Website to check for updates.\n\nThe "
                                            "version of the individual Vantora component applications are detailed "
                                            "below:\n\n");

// Keeps a whole installation in a temporary folder: the shared file at its root, tools beneath it.
// Tests set the downloader's reply, queue an answer to the prompt and call run(), then look at the
// prompt's text and the pages opened.
class UpdateCheckTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        const QString root = dir.path();
        check.folders = {root + QStringLiteral("/program"), root, QString(), QString()};
        // Kept under the temporary folder so that the check's writing and deleting stay out of the
        // real user profile.
        check.userCopy = root + QStringLiteral("/user/Vantora/Vantora.ini");
        // Pages are collected in a list instead of being opened.
        check.openPage = [this](const QUrl &url) { opened << url; };
        write(QStringLiteral("Vantora.ini"), kLocal);
        tool(QStringLiteral("program/Corvane"), "3.10.0.52");
        tool(QStringLiteral("program/VATools"), "1.2.0.7");
        tool(QStringLiteral("Ferrier/Ferrier"), "2.0.0.9");
    }

    void write(const QString &name, const QByteArray &bytes) { writeTestFile(dir.path(), name, bytes); }
    void tool(const QString &name, const char *version) { writeProgramFile(dir.path(), name, version); }
    // A file that is missing or cannot be opened reads as empty.
    QByteArray installedIni() const
    {
        QFile f(dir.filePath(QStringLiteral("Vantora.ini")));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
    // Runs the check; the shared file is untouched and the per-user copy gone afterwards.
    void run(const QString &databaseVersion = {})
    {
        const QByteArray before = installedIni();
        // The result is false for each outcome tried here, even when a newer build is found and
        // its page opened, so the outcome has to be read from the prompt and the opened pages.
        EXPECT_FALSE(check.CheckforUpdates(databaseVersion));
        EXPECT_EQ(installedIni(), before);
        EXPECT_FALSE(QFileInfo::exists(check.userCopy));
    }
    QString onlyMessage() const
    {
        // EXPECT_EQ lets the function go on after a wrong count, hence the test for an empty list
        // before first().
        EXPECT_EQ(prompts.asked().size(), 1);
        return prompts.asked().isEmpty() ? QString() : prompts.asked().first().text;
    }

    QTemporaryDir dir;
    FakeDownloader downloader;
    // Built from downloader, and members are initialised in the order they are declared, so it
    // must stay below it.
    UpdateCheck check{downloader};
    ScriptedPrompts prompts;
    QList<QUrl> opened;
};

TEST_F(UpdateCheckTest, SameBuildsMeanNoUpdate)
{
    downloader.reply = remote(6, 52);
    prompts.answerMessage(OperatorPrompts::ResultOk);
    run(QStringLiteral("30"));
    // The address comes from the History section of the installed file.
    EXPECT_EQ(downloader.asked, QStringList{QStringLiteral("https://updates.example/Vantora.ini")});
    // Ferrier's latest build 0 gives it no row.
    EXPECT_EQ(onlyMessage(), kNoUpdate + kTableHeader + QStringLiteral("\nVATools\t\t7\t\t7\nCorvane\t\t52\t\t52"
                                                                       "\nInterface DB\t30"));
    EXPECT_EQ(prompts.asked().first().type, OperatorPrompts::MessageType::Information);
    EXPECT_TRUE(opened.isEmpty());
}

TEST_F(UpdateCheckTest, ANewerBuildOffersTheToolsPage)
{
    // The same offer is answered both ways: Corvane is installed at 52 with 53 on offer, and a
    // page opens only after Yes.
    const struct
    {
        int answer;
        QList<QUrl> opened;
    } cases[] = {
        {OperatorPrompts::ResultYes, {QUrl(QStringLiteral("https://example/corvane"))}},
        {OperatorPrompts::ResultNo, {}},
    };
    for (const auto &c : cases) {
        // Both cases share one fixture, so without this the page opened after Yes would still be
        // listed in the No case.
        opened.clear();
        downloader.reply = remote(6, 53);
        prompts.answerMessage(c.answer, kNewer + kTableHeader + QStringLiteral("\nVATools\t\t7\t\t7\nCorvane\t\t52\t\t53")
                                            + kVisit);
        run();
        EXPECT_EQ(opened, c.opened);
    }
}

TEST_F(UpdateCheckTest, AnOlderDownloadIsIgnored)
{
    // Version 4 is below the installed 5, so the 99 must not reach the table: Corvane's latest
    // build stays at the installed file's 52.
    downloader.reply = remote(4, 99);
    prompts.answerMessage(OperatorPrompts::ResultOk);
    run();
    EXPECT_EQ(onlyMessage(), kNoUpdate + kTableHeader + QStringLiteral("\nVATools\t\t7\t\t7\nCorvane\t\t52\t\t52"));
}

TEST_F(UpdateCheckTest, AFailedDownloadShowsTheInstalledTable)
{
    // With no download the latest builds come from the installed file, so the table still has its
    // rows, under an error text.
    downloader.reply.reset();
    prompts.answerMessage(OperatorPrompts::ResultOk);
    run(QStringLiteral("30"));
    EXPECT_EQ(onlyMessage(), kUnreachable + kTableHeader + QStringLiteral("\nVATools\t\t7\t\t7\nCorvane\t\t52\t\t52"
                                                                          "\nInterface DB\t30"));
    EXPECT_EQ(prompts.asked().first().type, OperatorPrompts::MessageType::Error);
}

TEST_F(UpdateCheckTest, MissingToolsAreLeftOutAndNeverOutOfDate)
{
    // Two tools are made unusable, VATools by removing its program and Corvane by an unreadable
    // version. The download offers 8 and 60 for them, yet neither gets a row nor counts as out of
    // date, which leaves Console QDK at 1 against 1 and so no update.
    QFile::remove(dir.filePath(QStringLiteral("program/VATools")));
    write(QStringLiteral("program/Corvane.version"), "garbage"); // no version: build 0
    tool(QStringLiteral("program/ConsoleQDK"), "1.0.0.1");
    downloader.reply = "[History]\r\nVersion=9\r\n[VATools]\r\nLatestVersion=8\r\n[Corvane]\r\nLatestVersion=60\r\n"
                       "[ConsoleQDK]\r\nLatestVersion=1\r\n";
    prompts.answerMessage(OperatorPrompts::ResultOk);
    run();
    EXPECT_EQ(onlyMessage(), kNoUpdate + kTableHeader + QStringLiteral("\nConsole QDK\t1\t\t1"));
}

TEST_F(UpdateCheckTest, OnlyHttpsPagesOpenAndTheLastOutOfDateToolsPageWins)
{
    // Gives a second out-of-date tool: Corvane goes from 52 to 53 and ConsoleQDK from 1 to 2, so
    // two pages compete.
    tool(QStringLiteral("program/ConsoleQDK"), "1.0.0.1");
    const struct
    {
        const char *consolePage;
        // Null means that no page may open. In those cases Corvane's https page is not used as a
        // substitute, although Corvane is out of date too: the refused address has already taken
        // its place.
        const char *expected;
    } cases[] = {
        {"UpdateLocation=https://example/console\r\n", "https://example/console"},
        {"UpdateLocation=http://example/console\r\n", nullptr},
        {"UpdateLocation=file:///etc/passwd\r\n", nullptr},
        {"", "https://example/corvane"}, // no page of its own: Corvane's stays
    };
    for (const auto &c : cases) {
        opened.clear();
        // The page line is appended straight after the ConsoleQDK section, so it belongs to that
        // section.
        downloader.reply = remote(6, 53) + "[ConsoleQDK]\r\nLatestVersion=2\r\n" + c.consolePage;
        prompts.answerMessage(OperatorPrompts::ResultYes);
        run();
        const QList<QUrl> expected =
            c.expected ? QList<QUrl>{QUrl(QString::fromLatin1(c.expected))} : QList<QUrl>{};
        EXPECT_EQ(opened, expected) << c.consolePage;
    }
}

TEST_F(UpdateCheckTest, WithoutAnUpdateLocationOrFileThereIsNoDownload)
{
    write(QStringLiteral("Vantora.ini"), "[History]\r\nVersion=5\r\n");
    // A leftover per-user copy is put in place so that run() shows it removed even when nothing is
    // downloaded.
    write(QStringLiteral("user/Vantora/Vantora.ini"), "stale");
    prompts.answerMessage(OperatorPrompts::ResultOk,
                          QStringLiteral("Action:\tCheck for updates\nResult:\tFail\n\nThe Vantora.ini file does not "
                                         "contain a valid location to search for updates."));
    run();
    EXPECT_EQ(prompts.asked().first().type, OperatorPrompts::MessageType::Error);

    QFile::remove(dir.filePath(QStringLiteral("Vantora.ini")));
    // Called directly, with no further answer queued. The prompt count stays at the 1 from the
    // first half, so a missing shared file ends the check without a message; the empty list of
    // addresses covers both halves.
    EXPECT_FALSE(check.CheckforUpdates(QString()));
    EXPECT_TRUE(downloader.asked.isEmpty());
    EXPECT_EQ(prompts.asked().size(), 1);
}

} // namespace
