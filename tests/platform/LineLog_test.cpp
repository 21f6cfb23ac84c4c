// Appended log files on a disk that refuses them: the refusal is said once with its reason,
// the file keeps no part of a refused line, and the log says when it is written again.

#include "platform/LineLog.h"

#include "common/FullDisk.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"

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
    EXPECT_EQ(log.lines().last(), QStringLiteral("the commands log is written again: ") + kept);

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

} // namespace
