// Replacing a file: the new content whole, or the old file untouched and the reason told;
// on a real full tmpfs (when the test may mount one) and with the disk's room limited in
// the replacement itself.

#include "common/FullDisk.h"
#include "common/QtPrinters.h"
#include "common/TestFiles.h"
#include "platform/AtomicFile.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <csignal>

#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<unreadable>");
}

unsigned modeOf(const QString &path)
{
    struct stat st {};
    return ::stat(QFile::encodeName(path).constData(), &st) == 0 ? st.st_mode & 07777 : 07777u;
}

// Only the file itself: no temporary file is left beside it.
QStringList entriesOf(const QString &folder)
{
    return QDir(folder).entryList(QDir::Files | QDir::Hidden | QDir::NoDotAndDotDot);
}

const QByteArray kOld = "[General]\r\nNo of Pell=4\r\n";
const QByteArray kNew(600, 'n');

TEST(AtomicFile, ReplacesWholeKeepingModeAndLink)
{
    QTemporaryDir dir;
    const QString path = writeTestFile(dir.path(), QStringLiteral("line.KFG"), kOld);
    ASSERT_EQ(::chmod(QFile::encodeName(path).constData(), 0640), 0);
    ASSERT_TRUE(QFile::link(path, dir.filePath(QStringLiteral("link.KFG"))));

    ASSERT_TRUE(AtomicFile::replace(dir.filePath(QStringLiteral("link.KFG")), kNew));
    EXPECT_EQ(bytesOf(path), kNew);
    EXPECT_EQ(modeOf(path), 0640u);
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("link.KFG"))).isSymLink());

    // A new file, and one written in pieces.
    AtomicFile file(dir.filePath(QStringLiteral("new.bin")));
    ASSERT_TRUE(file.open());
    ASSERT_TRUE(file.write("ab", 2));
    ASSERT_TRUE(file.write(QByteArray("cd")));
    ASSERT_TRUE(file.commit());
    EXPECT_EQ(bytesOf(dir.filePath(QStringLiteral("new.bin"))), QByteArray("abcd"));
    EXPECT_EQ(entriesOf(dir.path()), (QStringList{QStringLiteral("line.KFG"), QStringLiteral("link.KFG"),
                                                  QStringLiteral("new.bin")}));
}

TEST(AtomicFile, FailureKeepsTheOldFileAndSaysWhy)
{
    QTemporaryDir dir;
    const QString path = writeTestFile(dir.path(), QStringLiteral("line.KFG"), kOld);
    struct Case
    {
        const char *name;
        qint64 room;
    };
    for (const Case &c : {Case{"full", 0}, Case{"room for a part", 100}}) {
        SCOPED_TRACE(c.name);
        AtomicFile::ScopedRoom room(c.room);
        QString error;
        EXPECT_FALSE(AtomicFile::replace(path, kNew, &error));
        EXPECT_EQ(error, QStringLiteral("No space left on device"));
        EXPECT_EQ(bytesOf(path), kOld);
        EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("line.KFG")});
    }
    // A write after a failed one fails too, and an uncommitted file changes nothing.
    {
        AtomicFile file(path);
        ASSERT_TRUE(file.open());
        {
            AtomicFile::ScopedRoom room(0);
            EXPECT_FALSE(file.write(kNew));
        }
        EXPECT_FALSE(file.write(kNew));
        EXPECT_FALSE(file.commit());
    }
    {
        AtomicFile file(path);
        ASSERT_TRUE(file.open());
        ASSERT_TRUE(file.write(kNew));
    }
    EXPECT_EQ(bytesOf(path), kOld);
    // No folder, and a folder where the file should be.
    QString error;
    EXPECT_FALSE(AtomicFile::replace(dir.filePath(QStringLiteral("none/x.KFG")), kNew, &error));
    EXPECT_EQ(error, QStringLiteral("No such file or directory"));
    QDir().mkpath(dir.filePath(QStringLiteral("line.KF~")));
    EXPECT_FALSE(AtomicFile::replace(dir.filePath(QStringLiteral("line.KF~")), kNew, &error));
    EXPECT_FALSE(error.isEmpty());
    EXPECT_EQ(entriesOf(dir.path()), QStringList{QStringLiteral("line.KFG")});
    // Links that lead to each other lead nowhere.
    ASSERT_TRUE(QFile::link(QStringLiteral("b.ini"), dir.filePath(QStringLiteral("a.ini"))));
    ASSERT_TRUE(QFile::link(QStringLiteral("a.ini"), dir.filePath(QStringLiteral("b.ini"))));
    EXPECT_FALSE(AtomicFile::replace(dir.filePath(QStringLiteral("a.ini")), kNew, &error));
    EXPECT_EQ(error, QStringLiteral("Too many levels of symbolic links"));
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::AllEntries | QDir::Hidden | QDir::System | QDir::NoDotAndDotDot),
              (QStringList{QStringLiteral("a.ini"), QStringLiteral("b.ini"), QStringLiteral("line.KFG"),
                           QStringLiteral("line.KF~")}));
    EXPECT_TRUE(QFileInfo(dir.filePath(QStringLiteral("a.ini"))).isSymLink());
}

TEST(AtomicFile, RealFullDiskKeepsTheOldFile)
{
    FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs may be mounted here (not root)";
    const QString path = writeTestFile(disk.path(), QStringLiteral("line.KFG"), kOld);
    ASSERT_TRUE(disk.fill());
    QString error;
    EXPECT_FALSE(AtomicFile::replace(path, kNew, &error));
    EXPECT_EQ(error, QStringLiteral("No space left on device"));
    EXPECT_EQ(bytesOf(path), kOld);
    EXPECT_EQ(entriesOf(disk.path()), (QStringList{QStringLiteral(".filler"), QStringLiteral("line.KFG")}));
    disk.makeRoom();
    EXPECT_TRUE(AtomicFile::replace(path, kNew, &error)) << error.toStdString();
    EXPECT_EQ(bytesOf(path), kNew);
}

// A start cleaning up after killed saves, over and over, while saves go on in the same folder
// (another station process, or this one): the cleaner never takes a temporary file that a
// save is still writing, also in the moment between its making and its lock, so that every
// save ends.
TEST(AtomicFile, SavesUnderWayOutlastAStartCleaningTheirFolder)
{
    FullDisk disk; // a file system without disk writes, so that thousands of saves are quick
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs may be mounted here (not root)";
    const QString path = writeTestFile(disk.path(), QStringLiteral("line.KFG"), kOld);
    const pid_t cleaner = ::fork();
    ASSERT_GE(cleaner, 0);
    if (cleaner == 0) {
        for (;;)
            AtomicFile::removeLeftovers(disk.path());
    }
    int failed = 0;
    QString error;
    for (int i = 0; i < 3000; ++i)
        if (!AtomicFile::replace(path, kOld, &error))
            ++failed;
    ::kill(cleaner, SIGKILL);
    ::waitpid(cleaner, nullptr, 0);
    EXPECT_EQ(failed, 0) << "the last: " << error.toStdString();
    EXPECT_EQ(bytesOf(path), kOld);
}

} // namespace
