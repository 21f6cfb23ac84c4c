// Runs that reach one registry store under different names see each other's marks: a value
// one of them holds must not be taken for a gone run's by the other. A run whose marks' place
// was replaced under it marks itself again and counts a lapse.

#include "common/ScopedConfigHome.h"
#include "records/DModule.h"
#include "records/RunPresence.h"
#include "platform/Registry.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

#include <cstdio>

namespace {

using Liveness = RunPresence::Liveness;
using Place = RunPresence::Place;

// Points the user's registry at a store under home (the registry file is found through
// XDG_CONFIG_HOME each time it is looked for) and puts the run's mark there.
bool markUnder(RunPresence &run, const QString &home)
{
    qputenv("XDG_CONFIG_HOME", QFile::encodeName(home));
    return run.ensure(RunPresence::Place::Registry, nullptr);
}

TEST(RunPresenceRegistry, RunsReachingOneStoreThroughLinksSeeEachOther)
{
    const ScopedConfigHome restored;
    QTemporaryDir root;
    ASSERT_TRUE(root.isValid());
    const QString real = root.path() + QStringLiteral("/real");
    ASSERT_TRUE(QDir().mkpath(real + QStringLiteral("/Vantora")));
    QFile store(real + QStringLiteral("/Vantora/registry.ini"));
    ASSERT_TRUE(store.open(QIODevice::WriteOnly));
    store.close();

    // The store itself, a link to it, and a link to that link, each as one station's home.
    const QStringList homes{real, root.path() + QStringLiteral("/one"), root.path() + QStringLiteral("/two")};
    ASSERT_TRUE(QDir().mkpath(homes[1] + QStringLiteral("/Vantora")));
    ASSERT_TRUE(QDir().mkpath(homes[2] + QStringLiteral("/Vantora")));
    ASSERT_TRUE(QFile::link(store.fileName(), homes[1] + QStringLiteral("/Vantora/registry.ini")));
    ASSERT_TRUE(QFile::link(homes[1] + QStringLiteral("/Vantora/registry.ini"),
                            homes[2] + QStringLiteral("/Vantora/registry.ini")));

    for (int holder = 0; holder < homes.size(); ++holder) {
        for (int looker = 0; looker < homes.size(); ++looker) {
            if (looker == holder)
                continue;
            SCOPED_TRACE(QStringLiteral("held under %1, looked at under %2").arg(homes[holder], homes[looker]).toStdString());
            auto held = std::make_unique<RunPresence>();
            RunPresence looking;
            ASSERT_TRUE(markUnder(*held, homes[holder]));
            ASSERT_TRUE(markUnder(looking, homes[looker]));
            EXPECT_EQ(looking.liveness(held->run(), RunPresence::Place::Registry, nullptr), RunPresence::Liveness::Live);
            const QString run = held->run();
            held.reset();
            EXPECT_EQ(looking.liveness(run, RunPresence::Place::Registry, nullptr), RunPresence::Liveness::Gone);
        }
    }
    // The marks lie on the real file's folder: no file is left beside the store or a link.
    EXPECT_TRUE(QFileInfo(homes[1] + QStringLiteral("/Vantora/registry.ini")).isSymLink());
    EXPECT_EQ(QDir(homes[1] + QStringLiteral("/Vantora")).entryList(QDir::Files | QDir::System | QDir::Hidden),
              QStringList{QStringLiteral("registry.ini")});
    EXPECT_EQ(QDir(real + QStringLiteral("/Vantora")).entryList(QDir::Files | QDir::System | QDir::Hidden),
              QStringList{QStringLiteral("registry.ini")});
}

// The folder of the registry store replaced under two live runs (a restore of the folder): each
// marks itself again where others look, at its next look, and counts a lapse; until the
// other has, neither takes it for gone.
TEST(RunPresenceRegistry, RunsWhoseFolderWasReplacedMarkAgainAndTakeNoUnseenRunForGone)
{
    const ScopedConfigHome home;
    const QString folder = QFileInfo(Registry::fileName(Registry::Hive::CurrentUser)).absolutePath();
    RunPresence a, b;
    ASSERT_TRUE(a.ensure(Place::Registry, nullptr));
    ASSERT_TRUE(b.ensure(Place::Registry, nullptr));
    ASSERT_EQ(a.liveness(b.run(), Place::Registry, nullptr), Liveness::Live);

    ASSERT_TRUE(QDir().rename(folder, folder + QStringLiteral(".old")));
    ASSERT_TRUE(QDir().mkpath(folder));
    ASSERT_TRUE(a.ensure(Place::Registry, nullptr));
    EXPECT_EQ(a.lapses(), 1);
    EXPECT_EQ(a.liveness(b.run(), Place::Registry, nullptr), Liveness::Unknown) << "b may be marked on the old folder";
    ASSERT_TRUE(b.ensure(Place::Registry, nullptr));
    EXPECT_EQ(b.lapses(), 1);
    EXPECT_EQ(a.liveness(b.run(), Place::Registry, nullptr), Liveness::Live);
    EXPECT_EQ(b.liveness(a.run(), Place::Registry, nullptr), Liveness::Live);
}

// The database file replaced under a live run (a restore): the run marks itself on the file the
// path names now at its next look, and counts a lapse; a station on that file then sees it.
TEST(RunPresenceDatabase, ARunMarksTheDatabaseFileItsPathNamesNow)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.sqlite"));
    const auto emptyFile = [](const QString &name) {
        QFile file(name);
        return file.open(QIODevice::WriteOnly);
    };
    ASSERT_TRUE(emptyFile(path));
    const QString connection = QStringLiteral("Provider=SQLite;Data Source=%1;").arg(path);
    Tdm dm, otherDm;
    dm.SetConnectionString(connection);
    otherDm.SetConnectionString(connection);
    ASSERT_TRUE(dm.Open());
    RunPresence run, other;
    ASSERT_TRUE(run.ensure(Place::Database, &dm));
    ASSERT_TRUE(otherDm.Open());
    ASSERT_TRUE(other.ensure(Place::Database, &otherDm));
    EXPECT_EQ(other.liveness(run.run(), Place::Database, &otherDm), Liveness::Live);
    EXPECT_EQ(run.lapses(), 0);
    EXPECT_EQ(QDir(dir.path()).entryList(QDir::Files), (QStringList{QStringLiteral("line.sqlite"),
                                                                      QStringLiteral("line.sqlite-shm"),
                                                                      QStringLiteral("line.sqlite-wal")}))
        << "no file of marks beside the database";

    ASSERT_TRUE(emptyFile(path + QStringLiteral(".restored")));
    ASSERT_EQ(std::rename(QFile::encodeName(path + QStringLiteral(".restored")).constData(),
                          QFile::encodeName(path).constData()),
              0);
    otherDm.Close();
    ASSERT_TRUE(otherDm.Open());
    ASSERT_TRUE(run.ensure(Place::Database, &dm));
    EXPECT_EQ(run.lapses(), 1);
    EXPECT_EQ(other.liveness(run.run(), Place::Database, &otherDm), Liveness::Live);
}

} // namespace

