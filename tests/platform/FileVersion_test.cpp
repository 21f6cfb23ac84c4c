/*
 * Checks the version text and build number read for a program file, first from sidecar files
 * written into a temporary folder, then for the running test program. The program files stay
 * empty, so the version can come only from the ".version" file beside them.
 */
#include "platform/FileVersion.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// A program file with a version sidecar holding text (none when text is null).
QString programFile(const QTemporaryDir &dir, const char *name, const char *sidecar)
{
    const QString file = dir.filePath(QString::fromLatin1(name));
    QFile exe(file);
    EXPECT_TRUE(exe.open(QIODevice::WriteOnly));
    // A null sidecar creates no file at all, which is a different case from a file with unusable
    // text.
    if (sidecar) {
        QFile f(file + QStringLiteral(".version"));
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(sidecar);
    }
    return file;
}

} // namespace

TEST(FileVersion, TextsAndBuildNumbersOfProgramFiles)
{
    QTemporaryDir dir;
    struct Case { const char *name; const char *sidecar; const char *text; quint16 build; } cases[] = {
        {"a", "3.10.0.52\n", "Version 3.10 (Build 52)", 52},
        {"b", "3.10.2.52 beta\n", "Version 3.10 (beta Build 2.52)", 52},
        {"c", "3.10.2.52", "Version 3.10 (Build 2.52)", 52},
        {"d", nullptr, "Unable to determine version", 0},
        {"e", "3.10.52\n", "Unable to determine version", 0},
        {"f", "3.10.0.70000\n", "Unable to determine version", 0},
        {"g", "x.y.z.w beta", "Unable to determine version", 0},
    };
    for (const auto &c : cases) {
        const QString file = programFile(dir, c.name, c.sidecar);
        EXPECT_EQ(tuvGetVersion(file), QString::fromLatin1(c.text)) << c.name;
        EXPECT_EQ(tuvGetBuildNumber(file), c.build) << c.name;
    }
    EXPECT_EQ(tuvGetVersion(dir.filePath(QStringLiteral("missing"))), QStringLiteral("Unable to determine version"));
}

TEST(FileVersion, RunningProgramHasTheBuildsVersion)
{
    const FileVersion::Info own = FileVersion::program();
    const QString exe = QCoreApplication::applicationFilePath();
    EXPECT_EQ(tuvGetVersion(exe), FileVersion::programVersionText());
    EXPECT_EQ(tuvGetBuildNumber(exe), own.build);
    // Ties the four numbers to the version string set by the build, so the two cannot drift apart
    // unnoticed.
    EXPECT_EQ(QStringLiteral("%1.%2.%3.%4").arg(own.major).arg(own.minor).arg(own.release).arg(own.build),
              QStringLiteral(CORVANE_VERSION));
    EXPECT_TRUE(IsProcessElevated());
}
