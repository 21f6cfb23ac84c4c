// Runs that reach one registry store under different names see each other's marks: a value
// one of them holds must not be taken for a gone run's by the other.

#include "common/ScopedConfigHome.h"
#include "records/RunPresence.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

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
    // No mark file beside a link: the links stay as they were.
    EXPECT_TRUE(QFileInfo(homes[1] + QStringLiteral("/Vantora/registry.ini")).isSymLink());
    EXPECT_FALSE(QFile::exists(homes[1] + QStringLiteral("/Vantora/registry.ini.runs")));
    EXPECT_TRUE(QFile::exists(store.fileName() + QStringLiteral(".runs")));
}

} // namespace
