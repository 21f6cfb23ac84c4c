// Appended log files on a disk that refuses them: the refusal is said once with its reason,
// the file keeps no part of a refused line, and the log says when it is written again and how
// many lines were lost. A pipe's reader that pauses often is one stall, named once.

#include "platform/LineLog.h"

#include "common/FullDisk.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "common/SpecialFiles.h"
#include "platform/Clock.h"
#include "platform/FileWrite.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

#include <gtest/gtest.h>

namespace {

QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
}

// A file system refuses appends in its own way; each refusal is undone by giving room back.
struct Refusal
{
    const char *name;
    QString folder;
    std::function<void()> refuse, allow;
    QString reason;
    bool keepsFile; // the refusal leaves the file there
};

void expectSaidOnceAndNothingCut(const Refusal &r)
{
    SCOPED_TRACE(r.name);
    LogCapture log("corvane.logs");
    LineLog commands(QStringLiteral("commands log"));
    const QString kept = r.folder + QStringLiteral("/Cmd.txt");
    const QString fresh = r.folder + QStringLiteral("/Fresh.txt");
    ASSERT_TRUE(commands.append(kept, "first\r\n"));

    // A line longer than a page: on a full disk a part of it would fit.
    const QByteArray refused = QByteArray(8192, 'x') + "\r\n";
    r.refuse();
    EXPECT_FALSE(commands.append(kept, refused));
    EXPECT_FALSE(commands.append(fresh, "lost\r\n"));
    EXPECT_FALSE(commands.append(kept, refused));
    EXPECT_EQ(commands.errorString(), r.reason);
    const QByteArray before = r.keepsFile ? QByteArray("first\r\n") : QByteArray();
    EXPECT_EQ(bytesOf(kept), r.keepsFile ? before : QByteArray("<missing>")) << "no part of a refused line";
    EXPECT_FALSE(QFile::exists(fresh)) << "no empty file";
    ASSERT_EQ(log.lines().size(), 1) << log.text().toStdString();
    EXPECT_EQ(log.lines().first(), QStringLiteral("the commands log cannot be written: ") + kept + QStringLiteral(": ")
                                       + r.reason + QStringLiteral(" - its lines are lost until it can"));

    r.allow();
    EXPECT_TRUE(commands.append(kept, "third\r\n"));
    EXPECT_EQ(bytesOf(kept), before + "third\r\n");
    ASSERT_EQ(log.lines().size(), 2);
    EXPECT_EQ(log.lines().last(), QStringLiteral("the commands log is written again: ") + kept
                                      + QStringLiteral(" - 3 lines were lost"));

    // Refused again after that: said again.
    r.refuse();
    EXPECT_FALSE(commands.append(kept, refused));
    EXPECT_EQ(log.lines().size(), 3);
    r.allow();
}

TEST(LineLog, ARefusedAppendIsSaidOnceAndLeavesTheFileAsItWas)
{
    QTemporaryDir dir;
    const QString gone = dir.filePath(QStringLiteral("logs"));
    ASSERT_TRUE(QDir().mkpath(gone));
    expectSaidOnceAndNothingCut({"a folder that went away", gone, [&] { QDir(gone).removeRecursively(); },
                                 [&] { QDir().mkpath(gone); }, QStringLiteral("No such file or directory"), false});

    FullDisk disk;
    if (!disk.mounted())
        GTEST_SKIP() << "no tmpfs may be mounted here (not root)";
    expectSaidOnceAndNothingCut({"a disk with no byte left", disk.path(), [&] { EXPECT_TRUE(disk.fill()); },
                                 [&] { disk.makeRoom(); }, QStringLiteral("No space left on device"), true});
}

// A log shipper that reads now and then: each time it pauses the pipe fills, a line meets no
// room and is lost, and the next line after it took everything goes through. The program's
// log names that once, not at every refill, and says how many lines were lost once the reader
// has taken every line for a while; a pause after that is a new stall.
TEST(LineLog, AReaderThatPausesOftenIsNamedOnceAStallWithTheLinesItLost)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Cmd.txt"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(path).constData(), 0600), 0) << std::strerror(errno);
    specialfiles::PausingReader reader(path);
    ASSERT_TRUE(reader.isOpen());
    FakeClock clock;
    const Clock::ScopedSource useClock(&clock);
    LogCapture log("corvane.logs");
    LineLog commands(QStringLiteral("commands log"));
    const QString stalled = QStringLiteral("the commands log cannot be written: ") + path + QStringLiteral(": ")
                            + FileWrite::stallReason(path) + QStringLiteral(" - its lines are lost until it can");

    constexpr int Pauses = 30;
    for (int i = 0; i < Pauses; ++i) {
        SCOPED_TRACE(i);
        reader.pause();
        EXPECT_FALSE(commands.append(path, "lost\r\n"));
        // Two lines in one append: both are counted.
        EXPECT_FALSE(commands.append(path, "lost\r\nlost\r\n"));
        reader.takeAll();
        EXPECT_TRUE(commands.append(path, QStringLiteral("line %1\r\n").arg(i).toLatin1()));
        // The pauses come closer than a stall's end: Pauses of them span several.
        clock.advance(LineLog::StallEndsAfterMs / 3);
    }
    EXPECT_EQ(log.lines(), QStringList{stalled});

    // The reader takes every line now; the stall ends when it has for StallEndsAfterMs since
    // the last line lost.
    clock.advance(LineLog::StallEndsAfterMs - LineLog::StallEndsAfterMs / 3 - 1);
    EXPECT_TRUE(commands.append(path, "still\r\n"));
    EXPECT_EQ(log.lines().size(), 1) << log.text().toStdString();
    clock.advance(1);
    EXPECT_TRUE(commands.append(path, "back\r\n"));
    EXPECT_EQ(log.lines(), (QStringList{stalled, QStringLiteral("the commands log is written again: ") + path
                                                     + QStringLiteral(" - %1 lines were lost").arg(3 * Pauses)}));
    const QByteArray taken = reader.takeAll();
    EXPECT_EQ(taken.count("lost"), 0);
    for (int i = 0; i < Pauses; ++i)
        EXPECT_TRUE(taken.contains(QStringLiteral("line %1\r\n").arg(i).toLatin1())) << i;
    EXPECT_TRUE(taken.endsWith("still\r\nback\r\n"));

    // A pause after that is a stall of its own.
    reader.pause();
    EXPECT_FALSE(commands.append(path, "lost\r\n"));
    EXPECT_EQ(log.lines().size(), 3) << log.text().toStdString();
    EXPECT_EQ(log.lines().last(), stalled);
}

} // namespace
