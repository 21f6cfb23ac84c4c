// The run time of the incremental sources on the registry store.

#include "common/LogCapture.h"
#include "common/TestEngine.h"
#include "platform/Clock.h"
#include "jobs/IncrementalCases.h"
#include "jobs/IncrementalSources.h"
#include "jobs/IncrementalStores.h"
#include "jobs/Jobs.h"
#include "platform/AtomicFile.h"
#include "platform/Registry.h"

#include <algorithm>
#include <array>
#include <atomic>
#include <thread>

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QProcess>
#include <QScopeGuard>
#include <QSet>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace {

using inctest::SourceSpec;
using inctest::Take;

const QDateTime Noon(QDate(2026, 12, 15), QTime(12, 0, 0));

class RegistrySources : public ::testing::Test
{
protected:
    void SetUp() override
    {
        Registry().DeleteKey(IncrementalRegistryKey);
        for (size_t i = 0; i < frames.size(); ++i)
            engine.ChannelFrames[i] = &frames[i];
        engine.IncrementalFromRegistry = true;
        engine.OnIncRespUpdate = [this](int channel) { events.push_back(channel); };
        engine.services().clock = &clock;
        sources().formats() = ValueFormats([this] { return now; }, [] { return 0; }, DateTimeLocale::english());
    }
    void TearDown() override { Registry().DeleteKey(IncrementalRegistryKey); }

    IncrementalSources &sources() { return Jobs::of(engine).sources; }
    // Rounds of two station processes drawing INC1 (the second with its own config home, where
    // given); with goingLockFile the take lock's file is removed and made anew all the while.
    void drawFromTwoProcesses(int rounds, const QString &secondHome, bool goingLockFile = false);

    void define(const QString &section, const std::vector<std::pair<const char *, QString>> &values)
    {
        for (const auto &[name, value] : values)
            store.WriteString(section, QLatin1String(name), value);
    }
    void define(const SourceSpec &s)
    {
        define(QStringLiteral("INC1"), {{"Description", QStringLiteral("Serial")},
                                        {"Current Value", QLatin1String(s.current)},
                                        {"Increment", QLatin1String(s.increment)},
                                        {"Min", QLatin1String(s.min)},
                                        {"Max", QLatin1String(s.max)},
                                        {"Format", QLatin1String(s.format)},
                                        {"Increment On Success", s.onSuccess ? QStringLiteral("1") : QStringLiteral("0")}});
    }
    QString stored(const QString &section = QStringLiteral("INC1"))
    {
        return store.ReadString(section, QStringLiteral("Current Value"), QString());
    }

    Take take(const QString &name = QStringLiteral("INC1"), bool update = true, bool atEnd = false, int channel = 0,
              const QString &description = QStringLiteral("Serial number"))
    {
        Take t;
        t.description = description;
        t.ok = sources().GetIncrementalData(channel, update, atEnd, name, t.description, t.value, t.message);
        return t;
    }

    FakeClock clock;
    TestEngine engine;
    std::array<PellState, 2> frames;
    RegIniFile store{IncrementalRegistryKey};
    std::vector<int> events;
    QDateTime now = Noon;
};

class RegistrySequences : public RegistrySources, public ::testing::WithParamInterface<inctest::SequenceCase>
{
};

TEST_P(RegistrySequences, HandOutWithinTheLimits)
{
    inctest::runSequence(
        GetParam(), [this](const SourceSpec &s) { define(s); }, [this] { return take(); },
        [this] { return stored(); }, [this] { return frames[0].OnErrorNote; });
}

INSTANTIATE_TEST_SUITE_P(Registry, RegistrySequences, ::testing::ValuesIn(inctest::sequences()),
                         inctest::SequenceName());

TEST_F(RegistrySources, AdvancesOnTheCallItsOptionNames)
{
    define(QStringLiteral("INC1"), {{"Description", QStringLiteral("Every take")}, {"Current Value", QStringLiteral("5")}});
    define(QStringLiteral("INC2"), {{"Description", QStringLiteral("On success")},
                                    {"Current Value", QStringLiteral("5")},
                                    {"Increment On Success", QStringLiteral("1")}});

    // INCREMENTREPOSITORY leaves a source without the option alone, GETSERIALNUMBER one with it.
    EXPECT_TRUE(take(QStringLiteral("INC1"), true, true).ok);
    EXPECT_TRUE(take(QStringLiteral("INC2"), true, false).ok);
    EXPECT_EQ(stored(QStringLiteral("INC1")), QStringLiteral("5"));
    EXPECT_EQ(stored(QStringLiteral("INC2")), QStringLiteral("5"));
    EXPECT_EQ(events, (std::vector<int>{0, 0}));

    // Each advances on its own call; the event names the channel.
    EXPECT_TRUE(take(QStringLiteral("INC1"), true, false, 1).ok);
    EXPECT_TRUE(take(QStringLiteral("INC2"), true, true, 1).ok);
    EXPECT_EQ(stored(QStringLiteral("INC1")), QStringLiteral("6"));
    EXPECT_EQ(stored(QStringLiteral("INC2")), QStringLiteral("6"));
    EXPECT_EQ(events, (std::vector<int>{0, 0, 1, 1}));

    // A read-only call changes nothing and tells nobody.
    const Take peek = take(QStringLiteral("INC1"), false, false);
    EXPECT_TRUE(peek.ok);
    EXPECT_EQ(peek.value, QStringLiteral("6"));
    EXPECT_EQ(peek.description, QStringLiteral("Every take"));
    EXPECT_EQ(stored(QStringLiteral("INC1")), QStringLiteral("6"));
    EXPECT_EQ(events.size(), 4u);
}

TEST_F(RegistrySources, LimitsFireNoEvent)
{
    define(SourceSpec{"101", "1", "0", "100"});
    EXPECT_FALSE(take().ok);
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(stored(), QStringLiteral("101"));
}

TEST_F(RegistrySources, DateTimeSourcesStoreEveryText)
{
    define(QStringLiteral("INC3"), {{"Description", QStringLiteral("Date code")},
                                    {"Current Value", QStringLiteral("old")},
                                    {"Format", QStringLiteral("FORMATDATETIMEyymmdd-hhnn")},
                                    {"Max", QStringLiteral("1")}});
    Take t;
    t.message = QStringLiteral("untouched");
    t.ok = sources().GetIncrementalData(0, false, false, QStringLiteral("INC3"), t.description, t.value, t.message);
    EXPECT_TRUE(t.ok);
    EXPECT_EQ(t.value, QStringLiteral("261215-1200"));
    EXPECT_EQ(t.message, QStringLiteral("untouched"));
    EXPECT_EQ(stored(QStringLiteral("INC3")), QStringLiteral("261215-1200"));
    EXPECT_TRUE(events.empty());

    // No limits apply, and a consuming call tells the main window.
    now = now.addSecs(60);
    EXPECT_TRUE(take(QStringLiteral("INC3")).ok);
    EXPECT_EQ(stored(QStringLiteral("INC3")), QStringLiteral("261215-1201"));
    EXPECT_EQ(events, std::vector<int>{0});
}

TEST_F(RegistrySources, RunTimeDefaultsDifferFromTheList)
{
    // No Max: no limit at all; no Format: "%d" (signed, low 32 bits).
    define(QStringLiteral("INC1"), {{"Current Value", QStringLiteral("2147483648")}});
    const Take t = take();
    EXPECT_TRUE(t.ok) << t.message.toStdString();
    EXPECT_EQ(t.value, QStringLiteral("-2147483648"));
    EXPECT_EQ(t.description, QString());
    EXPECT_EQ(stored(), QStringLiteral("2147483649"));

    // A section above Count is still found by name.
    store.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 3);
    define(QStringLiteral("INC5"), {{"Current Value", QStringLiteral("7")}, {"Increment", QStringLiteral("junk")}});
    EXPECT_EQ(take(QStringLiteral("inc5")).value, QStringLiteral("7"));
    EXPECT_EQ(stored(QStringLiteral("INC5")), QStringLiteral("8"));
}

TEST_F(RegistrySources, NamesThatFindNothing)
{
    define(QStringLiteral("INC2"), {{"Description", QStringLiteral("Serial")}, {"Format", QStringLiteral("%d")}});
    Take t = take(QStringLiteral("INC2"), true, false, 0, QStringLiteral("MAC"));
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.message, QStringLiteral("Incremental Repository INC2 not found in registry for MAC parameter."));
    EXPECT_EQ(t.description, QStringLiteral("MAC"));

    t = take(QStringLiteral("INC_PROMPT"), false, false, 0, QStringLiteral("Serial"));
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.message, QStringLiteral("ERROR - INC_PROMPT not set"));
    EXPECT_TRUE(events.empty());
}

TEST_F(RegistrySources, PromptedSourceComesFromTheChoices)
{
    define(QStringLiteral("INC2"), {{"Description", QStringLiteral("Board serial")},
                                    {"Current Value", QStringLiteral("40")},
                                    {"Format", QStringLiteral("B%04u")}});
    engine.GlobalProjectsList << QStringLiteral("PROMPT_FOR_REPOSITORY_Other=INC9")
                              << QStringLiteral("prompt_for_repository_BOARD=INC2");
    const Take t = take(QStringLiteral("INC_PROMPT"), false, false, 1, QStringLiteral(" \"Board\" "));
    EXPECT_TRUE(t.ok) << t.message.toStdString();
    EXPECT_EQ(t.value, QStringLiteral("B0040"));
    EXPECT_EQ(t.description, QStringLiteral("Board serial"));
    EXPECT_EQ(stored(QStringLiteral("INC2")), QStringLiteral("40"));

    // "INC_PROMPT" is matched exactly.
    EXPECT_FALSE(take(QStringLiteral("inc_prompt"), false, false, 1, QStringLiteral("Board")).ok);
}

TEST_F(RegistrySources, WithoutADatabaseNothingIsLogged)
{
    // The channel has a record, but the engine has no database: the value is still given.
    frames[0].SetId(12);
    define(SourceSpec{"1", "1", "0", "0"});
    EXPECT_TRUE(take().ok);
    EXPECT_EQ(stored(), QStringLiteral("2"));

    // The database store needs one.
    engine.IncrementalFromRegistry = false;
    const Take t = take();
    EXPECT_FALSE(t.ok);
    EXPECT_EQ(t.message, QStringLiteral("Error opening Repository Database."));
}

} // namespace

namespace {

TEST_F(RegistrySources, OverlappingUnitsHoldValuesOfTheirOwn)
{
    // Another station on the same store, with its own database and so its own record ids.
    TestEngine otherEngine;
    PellState otherFrame;
    otherEngine.ChannelFrames[0] = &otherFrame;
    otherEngine.IncrementalFromRegistry = true;
    Jobs::of(otherEngine).sources.setStation(QStringLiteral("other station"));
    inctest::runOverlappingUnits(
        {[this](const SourceSpec &spec) { define(spec); }, [this](int ch, int id) { frames[size_t(ch)].SetId(id); },
         [this](int ch, bool atEnd) { return take(QStringLiteral("INC1"), true, atEnd, ch); },
         [this](int ch) { engine.services().releaseReservations(ch); }, [this] { return stored(); },
         [this] {
             store.refresh();
             return int(store.ReadSection(QStringLiteral("INC1\\Held")).size()
                        + store.ReadSection(QStringLiteral("INC1\\Free")).size());
         },
         [&](int id, bool atEnd) {
             otherFrame.SetId(id);
             Take t;
             t.ok = Jobs::of(otherEngine).sources.GetIncrementalData(0, true, atEnd, QStringLiteral("INC1"),
                                                                     t.description, t.value, t.message);
             return t;
         },
         [&](int id) {
             otherFrame.SetId(id);
             otherEngine.services().releaseReservations(0);
         }});
}

// A process of the build before takes the store's take lock with flock on its lock file,
// which it kept beside the store's name (a link, where the store is one): a take of this build
// waits for it, a minute at most, and then fails saying so, taking nothing; while this build
// holds the store, the build before is kept out in turn.
TEST_F(RegistrySources, TheTakeLockOfTheBuildBeforeKeepsEachOut)
{
    QTemporaryDir shared;
    for (const bool linked : {false, true}) {
        SCOPED_TRACE(linked ? "a store reached through a link" : "a store of its own");
        const QString name = Registry::fileName(Registry::Hive::CurrentUser);
        const QString real = shared.filePath(QStringLiteral("registry.ini"));
        // The store goes back where the other tests keep it, whatever this one meets.
        const auto unlinked = qScopeGuard([&] {
            if (linked && QFileInfo(name).isSymLink() && QFile::remove(name))
                QFile::rename(real, name);
        });
        if (linked) {
            ASSERT_TRUE(QFile::rename(name, real));
            ASSERT_TRUE(QFile::link(real, name));
        }
        define(SourceSpec{"1000", "1", "0", "0"});
        const QString lockFile = name + QStringLiteral(".sources.lock");
        const int before = ::open(QFile::encodeName(lockFile).constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        ASSERT_GE(before, 0);
        ASSERT_EQ(::flock(before, LOCK_EX), 0);
        const Take waiting = take();
        EXPECT_FALSE(waiting.ok);
        EXPECT_TRUE(sources().waitingForStore(0));
        EXPECT_TRUE(waiting.message.startsWith(IncrementalSources::kStoreWaiting)) << waiting.message.toStdString();
        // A step that fails for another reason meanwhile leaves no wait behind to keep its line.
        EXPECT_EQ(take(QStringLiteral("INC_PROMPT"), false, false, 0, QStringLiteral("Board")).message,
                  QStringLiteral("ERROR - INC_PROMPT not set"));
        EXPECT_FALSE(sources().waitingForStore(0));
        EXPECT_TRUE(take().message.startsWith(IncrementalSources::kStoreWaiting));
        clock.advance(IncrementalSources::StoreWaitMs - 1000);
        EXPECT_TRUE(take().message.startsWith(IncrementalSources::kStoreWaiting));
        clock.advance(1000);
        const Take refused = take();
        EXPECT_FALSE(refused.ok);
        EXPECT_FALSE(sources().waitingForStore(0));
        EXPECT_EQ(refused.message,
                  QStringLiteral("The Incremental Repository is locked by another station; no value was taken."));
        EXPECT_EQ(stored(), QStringLiteral("1000"));
        ASSERT_EQ(::flock(before, LOCK_UN), 0);

        RegistryStoreLock lock;
        QString error;
        ASSERT_TRUE(lock.lock(error)) << error.toStdString();
        EXPECT_NE(::flock(before, LOCK_EX | LOCK_NB), 0) << "the build before took the store this build holds";
        lock.unlock();
        EXPECT_EQ(::flock(before, LOCK_EX | LOCK_NB), 0);
        ::close(before);
        const Take taken = take();
        EXPECT_TRUE(taken.ok) << taken.message.toStdString();
        EXPECT_EQ(taken.value, QStringLiteral("1000"));
    }
}

// A take lock held by a lock that names its process (a lock of the process, as a site's tool
// takes with fcntl or lockf): the unit failed at the bound names that process, and so does the
// log's end of the wait. (A lock that names none, another station's, is "another station".)
TEST_F(RegistrySources, ATakeLockHeldByAProcessThatTheSystemNamesIsNamedAtTheBound)
{
    define(SourceSpec{"1000", "1", "0", "0"});
    const QByteArray lockFile = QFile::encodeName(AtomicFile::finalPath(Registry::fileName(Registry::Hive::CurrentUser))
                                                  + QStringLiteral(".sources.lock"));
    int ready[2], done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t holder = ::fork();
    ASSERT_GE(holder, 0);
    if (holder == 0) {
        // The forked copy of a process with threads makes only plain system calls.
        ::close(ready[0]);
        ::close(done[1]);
        const int fd = ::open(lockFile.constData(), O_RDWR | O_CREAT | O_CLOEXEC, 0600);
        struct flock byte = {};
        byte.l_type = F_WRLCK;
        byte.l_whence = SEEK_SET;
        byte.l_len = 1;
        const char locked = fd >= 0 && ::fcntl(fd, F_SETLK, &byte) == 0 ? '1' : '0';
        if (::write(ready[1], &locked, 1) == 1) {
            char end;
            while (::read(done[0], &end, 1) > 0) {
            }
        }
        ::_exit(0);
    }
    ::close(ready[1]);
    ::close(done[0]);
    const auto letGo = qScopeGuard([&] {
        ::close(done[1]);
        ::waitpid(holder, nullptr, 0);
    });
    char locked = '0';
    ASSERT_EQ(::read(ready[0], &locked, 1), 1);
    ::close(ready[0]);
    ASSERT_EQ(locked, '1');

    LogCapture log("corvane.identity");
    EXPECT_TRUE(take().message.startsWith(IncrementalSources::kStoreWaiting));
    clock.advance(IncrementalSources::StoreWaitMs);
    const Take refused = take();
    EXPECT_FALSE(refused.ok);
    // The kernel keeps a process's name to 15 bytes.
    const QString name = QFileInfo(QCoreApplication::applicationFilePath()).fileName().left(15);
    const QString who = QStringLiteral("another process (%1, pid %2)").arg(name).arg(holder);
    EXPECT_EQ(refused.message, QStringLiteral("The Incremental Repository is locked by %1; no value was taken.").arg(who));
    const QStringList lines = log.lines();
    ASSERT_EQ(lines.size(), 2) << lines.join(QLatin1Char('\n')).toStdString();
    EXPECT_TRUE(lines[1].contains(QStringLiteral("ended after 60.0 s and 2 tries: given up, held by ") + who))
        << lines[1].toStdString();
    EXPECT_EQ(stored(), QStringLiteral("1000"));
}

// A lock file removed or replaced (a clean-up, a restore) while a take holds the lock lets no
// second take in through the new file: it waits until the first is done.
TEST_F(RegistrySources, ATakeLockWhoseFileGoesWhileItIsHeldStillKeepsTheNextTakeOut)
{
    define(SourceSpec{"1000", "1", "0", "0"});
    const QString lockFile =
        AtomicFile::finalPath(Registry::fileName(Registry::Hive::CurrentUser)) + QStringLiteral(".sources.lock");
    for (const bool replaced : {false, true}) {
        SCOPED_TRACE(replaced ? "replaced" : "removed");
        RegistryStoreLock first;
        QString error;
        ASSERT_TRUE(first.lock(error)) << error.toStdString();
        ASSERT_TRUE(QFile::remove(lockFile));
        if (replaced) {
            QFile file(lockFile);
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
        }
        const Take second = take();
        EXPECT_FALSE(second.ok) << "taken " << second.value.toStdString() << " while another take held the store";
        EXPECT_TRUE(sources().waitingForStore(0));
        first.unlock();
        const Take after = take();
        EXPECT_TRUE(after.ok) << after.message.toStdString();
    }
    EXPECT_EQ(stored(), QStringLiteral("1002"));
}

// A failed unit's value that meets the store locked by another process is given back once
// the lock is free, at a later look (each take, each tick), not waited for in the failure path.
TEST_F(RegistrySources, AGiveBackThatFindsTheStoreLockedIsMadeOnceItIsFree)
{
    define(SourceSpec{"1000", "1", "0", "0", "%llu", true});
    frames[0].SetId(7);
    ASSERT_TRUE(take().ok);
    RegistryStoreLock other;
    QString error;
    ASSERT_TRUE(other.lock(error)) << error.toStdString();
    sources().releaseReservations(0);
    store.refresh();
    EXPECT_EQ(store.ReadSection(QStringLiteral("INC1\\Held")), QStringList{QStringLiteral("1000")});
    sources().settlePending();
    EXPECT_TRUE(sources().hasPending());
    other.unlock();
    sources().settlePending();
    EXPECT_FALSE(sources().hasPending());
    store.refresh();
    EXPECT_TRUE(store.ReadSection(QStringLiteral("INC1\\Held")).isEmpty());
    EXPECT_EQ(stored(), QStringLiteral("1000"));
    frames[0].SetId(8);
    EXPECT_EQ(take().value, QStringLiteral("1000"));
}

// A take lock that cannot be locked at all (its name taken by a folder) fails the take with
// the reason, and nothing is taken.
TEST_F(RegistrySources, ATakeLockThatCannotBeLockedIsNamedWithItsReason)
{
    define(SourceSpec{"1000", "1", "0", "0"});
    const QString lockFile =
        AtomicFile::finalPath(Registry::fileName(Registry::Hive::CurrentUser)) + QStringLiteral(".sources.lock");
    QFile::remove(lockFile);
    ASSERT_TRUE(QDir().mkdir(lockFile));
    const Take refused = take();
    QDir().rmdir(lockFile);
    EXPECT_FALSE(refused.ok);
    EXPECT_EQ(refused.message, QStringLiteral("No value was taken: the registry store cannot be locked: ") + lockFile
                                   + QStringLiteral(": Is a directory"));
    EXPECT_EQ(stored(), QStringLiteral("1000"));
    EXPECT_TRUE(take().ok);
}

TEST_F(RegistrySources, MarksFollowTheirSourceWhenTheDialogRemovesOne)
{
    inctest::runMarksFollowTheirSource(
        {[this](int number, const char *current) {
             const QString section = IncrementalSourceName(number);
             define(section, {{"Description", QStringLiteral("Serial")},
                              {"Current Value", QLatin1String(current)},
                              {"Increment", QStringLiteral("1")},
                              {"Min", QStringLiteral("0")},
                              {"Max", QStringLiteral("0")},
                              {"Format", QStringLiteral("%llu")},
                              {"Increment On Success", QStringLiteral("1")}});
             store.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), number);
         },
         [this](int ch, int id) { frames[size_t(ch)].SetId(id); },
         [this](int ch, const QString &name, bool atEnd) { return take(name, true, atEnd, ch); },
         [this](int ch) { engine.services().releaseReservations(ch); },
         [this] {
             RepositoryList rows;
             return ChangeRegistry(store, false, inctest::removeInc1, rows) == ChangeResult::Saved;
         },
         [this](int number) { return stored(IncrementalSourceName(number)); },
         [this](int number) {
             store.refresh();
             const QString name = IncrementalSourceName(number);
             return int(store.ReadSection(name + QStringLiteral("\\Held")).size()
                        + store.ReadSection(name + QStringLiteral("\\Free")).size());
         }});
}

// A station killed between a take's hold and its advance leaves the current value marked
// (the registry store writes one, then the other). Its sweep at the next start gives back
// that value and the one before it, held by the unit before; the units after them get each
// value once: one that passed is never within the current value's reach again.
TEST_F(RegistrySources, AValueMarkedAtTheCurrentValueIsHandedOutOnce)
{
    sources().setStation(QStringLiteral("me"));
    define(SourceSpec{"101", "1", "0", "0", "%llu", true});
    store.WriteString(QStringLiteral("INC1\\Held"), QStringLiteral("100"), QStringLiteral("5@me"));
    store.WriteString(QStringLiteral("INC1\\Held"), QStringLiteral("101"), QStringLiteral("6@me"));
    sources().releaseRecords({5, 6});

    QSet<QString> passed;
    for (const QList<int> &round : QList<QList<int>>{{7, 8}, {9}}) {
        QStringList values;
        for (int ch = 0; ch < round.size(); ++ch) {
            frames[size_t(ch)].SetId(round[ch]);
            const Take t = take(QStringLiteral("INC1"), true, false, ch);
            EXPECT_TRUE(t.ok) << t.message.toStdString();
            values << t.value;
        }
        for (int ch = 0; ch < round.size(); ++ch) {
            EXPECT_TRUE(take(QStringLiteral("INC1"), true, true, ch).ok);
            EXPECT_FALSE(passed.contains(values[ch])) << values[ch].toStdString() << " passed twice";
            passed.insert(values[ch]);
        }
    }
    EXPECT_EQ(passed, (QSet<QString>{"100", "101", "102"}));
    EXPECT_EQ(stored(), QStringLiteral("103"));
    store.refresh();
    EXPECT_TRUE(store.ReadSection(QStringLiteral("INC1\\Held")).isEmpty());
    EXPECT_TRUE(store.ReadSection(QStringLiteral("INC1\\Free")).isEmpty());
}

// A registry store written by an earlier build: holds name their record id alone, and used
// values are kept where a value before them was still held. No station owns such a hold, so
// no unit gets its value; a used value the current value has not passed is passed over, and
// its key goes once the current value has passed it.
TEST_F(RegistrySources, AStoreOfAnEarlierBuildHandsOutNoValueTwice)
{
    define(SourceSpec{"100", "1", "0", "0", "%llu", true});
    store.WriteString(QStringLiteral("INC1\\Held"), QStringLiteral("99"), QStringLiteral("4"));
    store.WriteString(QStringLiteral("INC1\\Used"), QStringLiteral("98"), QStringLiteral("3"));
    store.WriteString(QStringLiteral("INC1\\Used"), QStringLiteral("101"), QStringLiteral("5"));
    // A unit whose record id is the old hold's, and its failure path.
    frames[0].SetId(4);
    EXPECT_EQ(take().value, QStringLiteral("100"));
    sources().releaseReservations(0);
    QStringList got;
    for (int id : {6, 7, 8}) {
        frames[0].SetId(id);
        got << take().value;
        EXPECT_TRUE(take(QStringLiteral("INC1"), true, true).ok);
    }
    EXPECT_EQ(got, (QStringList{"100", "102", "103"}));
    store.refresh();
    EXPECT_EQ(store.ReadSection(QStringLiteral("INC1\\Held")), QStringList{"99"});
    EXPECT_TRUE(store.ReadSection(QStringLiteral("INC1\\Used")).isEmpty());
}

// Two station processes of one user draw from one registry source at the same time, each
// with four channels whose units overlap and one unit in six failing, in rounds until a
// round shows a fault or enough values have been drawn. Every value that passed is passed
// once, no value is skipped for good (the next units, here the test's own, fill every gap),
// and the store keeps nothing when no unit is open. Processes that read the store while
// the other replaced its file once kept an old state for the new one and wrote it back,
// losing a unit's reservation, so that another unit got the same value.
// The second process reaches the store through its own name when secondHome is given: a
// configuration folder whose registry file is a link to the first one's.
void RegistrySources::drawFromTwoProcesses(int rounds, const QString &secondHome, bool goingLockFile)
{
    constexpr int UnitsPerProcess = 200;
    std::atomic<bool> drawing{true};
    std::thread cleanUp;
    if (goingLockFile) {
        const QString lockFile =
            AtomicFile::finalPath(Registry::fileName(Registry::Hive::CurrentUser)) + QStringLiteral(".sources.lock");
        cleanUp = std::thread([&drawing, lockFile] {
            for (int i = 0; drawing; ++i) {
                QFile::remove(lockFile);
                if (i % 2)
                    QFile(lockFile).open(QIODevice::WriteOnly);
                QThread::msleep(2);
            }
        });
    }
    const auto stopCleanUp = qScopeGuard([&] {
        drawing = false;
        if (cleanUp.joinable())
            cleanUp.join();
    });
    QProcessEnvironment secondEnvironment = QProcessEnvironment::systemEnvironment();
    if (!secondHome.isEmpty())
        secondEnvironment.insert(QStringLiteral("XDG_CONFIG_HOME"), secondHome);
    std::uint64_t next = 1000; // the first value of the round
    for (int round = 0; round < rounds && !HasFailure(); ++round) {
        SCOPED_TRACE(round);
        std::array<QProcess, 2> stations;
        stations[1].setProcessEnvironment(secondEnvironment);
        for (size_t s = 0; s < stations.size(); ++s)
            stations[s].start(QCoreApplication::applicationDirPath() + QStringLiteral("/corvane-test-draw"),
                              {QStringLiteral("INC1"), QString::number(UnitsPerProcess), QStringLiteral("--channels"),
                               QStringLiteral("4"), QStringLiteral("--fail-every"), QStringLiteral("6"),
                               QStringLiteral("--first-id"),
                               QString::number(1 + (round * 2 + int(s)) * UnitsPerProcess)});
        QSet<std::uint64_t> passed;
        for (QProcess &p : stations) {
            ASSERT_TRUE(p.waitForFinished(300000));
            const QStringList lines =
                QString::fromLatin1(p.readAllStandardOutput()).split(QLatin1Char('\n'), Qt::SkipEmptyParts);
            EXPECT_EQ(p.exitCode(), 0) << lines.join(QLatin1Char('|')).toStdString();
            EXPECT_EQ(lines.size(), UnitsPerProcess);
            for (const QString &line : lines) {
                if (line.startsWith(QLatin1Char('-')))
                    continue;
                const std::uint64_t v = line.toULongLong();
                EXPECT_FALSE(passed.contains(v)) << v << " passed twice";
                passed.insert(v);
            }
        }
        // The test's own units fill the gaps, then take the value after the highest.
        next = inctest::fillGaps(passed, next, [&](int i) {
            frames[0].SetId(1000000 + round * 1000 + i);
            Take t = take();
            const Take end = take(QStringLiteral("INC1"), true, true);
            t.ok = t.ok && end.ok;
            return t;
        });
        store.refresh();
        EXPECT_TRUE(store.ReadSection(QStringLiteral("INC1\\Held")).isEmpty());
        EXPECT_TRUE(store.ReadSection(QStringLiteral("INC1\\Free")).isEmpty());
        EXPECT_EQ(stored(), QString::number(next));
    }
}

TEST_F(RegistrySources, ProcessesSharingTheStoreKeepEveryUnitsValue)
{
    // About 40 ms a unit (every write of the store is a file of its own): three rounds stay
    // well inside the test's time beside the other tests.
    define(SourceSpec{"1000", "1", "0", "0", "%llu", true});
    drawFromTwoProcesses(3, QString());
}

// A clean-up that removes the take lock's file (or a restore that puts an older one back)
// while stations draw lets no two takes in at once: no value reaches two units.
TEST_F(RegistrySources, ProcessesSharingTheStoreKeepEveryUnitsValueWhileItsLockFileGoes)
{
    define(SourceSpec{"1000", "1", "0", "0", "%llu", true});
    drawFromTwoProcesses(1, QString(), true);
}

// Stations that reach one store through links (a shared store linked into each user's
// folder) take turns on it as stations of one name do.
TEST_F(RegistrySources, ProcessesReachingTheStoreThroughLinksKeepEveryUnitsValue)
{
    define(SourceSpec{"1000", "1", "0", "0", "%llu", true});
    QTemporaryDir linked;
    ASSERT_TRUE(QDir().mkpath(linked.path() + QStringLiteral("/Vantora")));
    ASSERT_TRUE(QFile::link(Registry::fileName(Registry::Hive::CurrentUser),
                            linked.path() + QStringLiteral("/Vantora/registry.ini")));
    drawFromTwoProcesses(1, linked.path());
    EXPECT_TRUE(QFileInfo(linked.path() + QStringLiteral("/Vantora/registry.ini")).isSymLink());
}

} // namespace
