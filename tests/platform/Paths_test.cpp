/*
 * Checks path helpers against a real temporary folder and fixed strings: a file lookup that
 * ignores letter case and takes backslashes as separators, tests of names and containment, and the
 * data folder derived from XDG_DATA_HOME.
 */
#include "platform/Paths.h"
#include "common/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

TEST(Paths, FindsFilesWithBackslashesAndAnyCase)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("Scripts/Sub"));
    QFile f(dir.path() + QStringLiteral("/Scripts/Sub/Unit.VSF"));
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.close();
    // The expected result has the spelling on disk, Scripts/Sub/Unit.VSF, not that of the query.
    EXPECT_EQ(Paths::findFile(dir.path(), QStringLiteral("scripts\\SUB\\unit.vsf")), f.fileName());
    // A missing file comes back as the joined path so that the caller can report it.
    EXPECT_EQ(Paths::findFile(dir.path(), QStringLiteral("nope\\x.vsf")),
              dir.path() + QStringLiteral("/nope/x.vsf"));
}

TEST(Paths, PlainFileNamesAndContainment)
{
    struct Case { const char *name; bool plain; } cases[] = {
        {"report.txt", true}, {"", false}, {"..", false}, {"a/b", false}, {"a\\b", false}, {".", false},
    };
    for (const auto &c : cases)
        EXPECT_EQ(Paths::isPlainFileName(QString::fromLatin1(c.name)), c.plain) << c.name;
    EXPECT_TRUE(Paths::isInside(QStringLiteral("/srv/data"), QStringLiteral("x/y.txt")));
    EXPECT_FALSE(Paths::isInside(QStringLiteral("/srv/data"), QStringLiteral("../etc/passwd")));
    // The text /srv/database begins with /srv/data, so a bare prefix comparison would accept it;
    // the match must end at a separator.
    EXPECT_FALSE(Paths::isInside(QStringLiteral("/srv/data"), QStringLiteral("/srv/database/x")));
}

TEST(Paths, UserDataFolderFollowsXdgDataHome)
{
    EXPECT_EQ(Paths::userDataFolder(), qEnvironmentVariable("XDG_DATA_HOME") + QStringLiteral("/Vantora/Corvane"));
    EXPECT_TRUE(QDir(Paths::userDataFolder()).exists());
}
