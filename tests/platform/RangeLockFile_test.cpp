// Byte locks on one file: two holders in one process see each other's locks as two
// processes would, never their own; a lock goes with its unlock or its holder; far offsets
// lock bytes that do not exist, and the file stays empty. A wait for a lock ends at its bound
// with the program's events handled meanwhile; a lock file removed under its holder is locked
// where its path leads; a store's descriptor outlives its holder, and so do the other locks
// the process holds on it.

#include "platform/RangeLockFile.h"

#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace {

using Kind = RangeLockFile::Kind;
using Result = RangeLockFile::Result;

TEST(RangeLockFile, HoldersOfOneProcessSeeEachOthersLocks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db-runs"));
    auto a = std::make_unique<RangeLockFile>(path);
    RangeLockFile b(path);
    ASSERT_TRUE(a->open());
    ASSERT_TRUE(b.open());
    const qint64 far = qint64(1) << 50;

    ASSERT_EQ(a->lock(far + 5, Kind::Exclusive), Result::Had);
    ASSERT_EQ(a->lock(7, Kind::Shared), Result::Had);
    struct Case
    {
        qint64 offset;
        Kind kind;
        bool heldForB; // what b sees
    };
    const Case cases[] = {
        {far + 5, Kind::Exclusive, true}, {far + 5, Kind::Shared, true},  {far + 6, Kind::Exclusive, false},
        {7, Kind::Exclusive, true},       {7, Kind::Shared, false},        {8, Kind::Exclusive, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.offset);
        EXPECT_EQ(b.heldElsewhere(c.offset, c.kind), std::optional<bool>(c.heldForB));
        EXPECT_EQ(a->heldElsewhere(c.offset, c.kind), std::optional<bool>(false)) << "its own lock";
    }
    EXPECT_EQ(b.lock(far + 5, Kind::Shared), Result::Busy);
    EXPECT_EQ(b.lock(7, Kind::Exclusive), Result::Busy);
    EXPECT_EQ(b.lock(7, Kind::Shared), Result::Had);
    EXPECT_EQ(QFileInfo(path).size(), 0);

    a->unlock(far + 5);
    EXPECT_EQ(b.heldElsewhere(far + 5), std::optional<bool>(false));
    EXPECT_EQ(b.heldElsewhere(7), std::optional<bool>(true));
    a.reset();
    EXPECT_EQ(b.heldElsewhere(7), std::optional<bool>(false)) << "the holder is gone";
    EXPECT_EQ(RangeLockFile(dir.filePath(QStringLiteral("missing/runs"))).heldElsewhere(7), std::nullopt);
}

// Short and bounded, the wait lets nothing of the program run in the middle of its caller.
TEST(RangeLockFile, AWaitEndsAtItsBoundWithNoEventHandledMeanwhile)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("turn.lock"));
    auto holder = std::make_unique<RangeLockFile>(path);
    ASSERT_EQ(holder->lock(0, Kind::Exclusive), Result::Had);
    RangeLockFile waiter(path);

    bool eventHandled = false;
    QTimer::singleShot(0, [&] { eventHandled = true; });
    EXPECT_EQ(waiter.lock(0, Kind::Shared, 200), Result::Busy);
    EXPECT_FALSE(eventHandled) << "an event was handled while the lock was waited for";
    holder.reset();
    EXPECT_EQ(waiter.lock(0, Kind::Shared, 200), Result::Had);
}

TEST(RangeLockFile, ALockFileRemovedUnderItsHolderIsLockedWhereItsPathLeads)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("sources.lock"));
    RangeLockFile first(path);
    ASSERT_TRUE(first.open());
    RangeLockFile second(path);
    ASSERT_TRUE(second.open());
    EXPECT_TRUE(second.stillAtPath());

    ASSERT_TRUE(QFile::remove(path));
    EXPECT_FALSE(first.stillAtPath());
    ASSERT_EQ(second.lock(0, Kind::Exclusive), Result::Had);
    EXPECT_TRUE(second.stillAtPath());
    EXPECT_TRUE(QFile::exists(path));
    RangeLockFile third(path);
    EXPECT_EQ(third.lock(0, Kind::Exclusive), Result::Busy) << "the lock lies on the file the path names";
}

TEST(RangeLockFile, AStoresDescriptorAndTheProcesssOtherLocksOutliveItsHolder)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db.sqlite"));
    EXPECT_FALSE(RangeLockFile(path, 0600, RangeLockFile::Use::Store).open()) << "a store is never made";
    QFile file(path);
    ASSERT_TRUE(file.open(QIODevice::WriteOnly));
    file.close();

    // The process's own lock on the store, as SQLite takes it (a plain POSIX lock).
    const int sqlite = ::open(QFile::encodeName(path).constData(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(sqlite, 0);
    struct flock pending;
    std::memset(&pending, 0, sizeof pending);
    pending.l_type = F_WRLCK;
    pending.l_whence = SEEK_SET;
    pending.l_start = qint64(1) << 30;
    pending.l_len = 1;
    ASSERT_EQ(::fcntl(sqlite, F_SETLK, &pending), 0);

    const qint64 far = qint64(1) << 50;
    RangeLockFile looking(path);
    ASSERT_TRUE(looking.open());
    for (int holder = 0; holder < 2; ++holder) {
        SCOPED_TRACE(holder);
        {
            RangeLockFile store(path, 0600, RangeLockFile::Use::Store);
            ASSERT_EQ(store.lock(far, Kind::Exclusive), Result::Had);
            EXPECT_EQ(looking.heldElsewhere(far), std::optional<bool>(true));
        }
        EXPECT_EQ(looking.heldElsewhere(far), std::optional<bool>(false)) << "the holder's lock went with it";
        EXPECT_EQ(looking.heldElsewhere(qint64(1) << 30), std::optional<bool>(true)) << "the process's own lock stays";
    }
    ::close(sqlite);
}

TEST(RangeLockFile, HoldersOfAFolderSeeEachOthersSharedLocks)
{
    QTemporaryDir dir;
    const qint64 far = qint64(1) << 50;
    auto a = std::make_unique<RangeLockFile>(dir.path(), 0, RangeLockFile::Use::Folder);
    RangeLockFile b(dir.path(), 0, RangeLockFile::Use::Folder);
    ASSERT_EQ(a->lock(far + 1, Kind::Shared), Result::Had);
    ASSERT_EQ(b.lock(far + 1, Kind::Shared), Result::Had);
    EXPECT_EQ(b.heldElsewhere(far + 1), std::optional<bool>(true));
    EXPECT_EQ(b.heldElsewhere(far + 2), std::optional<bool>(false));
    a.reset();
    EXPECT_EQ(b.heldElsewhere(far + 1), std::optional<bool>(false));
    EXPECT_TRUE(b.stillAtPath());
    EXPECT_FALSE(RangeLockFile(dir.filePath(QStringLiteral("missing")), 0, RangeLockFile::Use::Folder).open())
        << "a folder is never made";
}

} // namespace
