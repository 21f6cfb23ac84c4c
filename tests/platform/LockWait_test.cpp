// A wait for a lock another process holds: tried again until had, within a bound; once a
// wait ran out, that lock is tried only once at later waits until it is had again.

#include "platform/LockWait.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

using Try = LockWait::Try;

TEST(LockWait, TriesAgainUntilTheLockIsHadOrFails)
{
    int attempts = 0;
    EXPECT_EQ(LockWait::wait(QStringLiteral("freed soon"), 10000, 1,
                             [&] { return ++attempts < 3 ? Try::Busy : Try::Had; }),
              Try::Had);
    EXPECT_EQ(attempts, 3);

    attempts = 0;
    EXPECT_EQ(LockWait::wait(QStringLiteral("unusable"), 10000, 1, [&] {
                  ++attempts;
                  return Try::Failed;
              }),
              Try::Failed);
    EXPECT_EQ(attempts, 1) << "an error is not waited out";
}

TEST(LockWait, AHolderThatStoppedCostsOneBound)
{
    const QString lock = QStringLiteral("held by a stopped process");
    int attempts = 0;
    const auto busy = [&] {
        ++attempts;
        return Try::Busy;
    };
    EXPECT_EQ(LockWait::wait(lock, 20, 1, busy), Try::Busy);
    EXPECT_TRUE(LockWait::stuck(lock));
    EXPECT_FALSE(LockWait::stuck(QStringLiteral("another lock")));

    attempts = 0;
    EXPECT_EQ(LockWait::wait(lock, 10000, 1, busy), Try::Busy);
    EXPECT_EQ(attempts, 1) << "the lock's wait ran out before: one try";

    EXPECT_EQ(LockWait::wait(lock, 10000, 1, [] { return Try::Had; }), Try::Had);
    EXPECT_FALSE(LockWait::stuck(lock)) << "had again: the next wait has its whole bound";
}

// Nothing of the program runs inside a lock wait: it is short, and whatever holds the lock
// (a registry read or write, a record's opening) is in the middle of its work.
TEST(LockWait, HandlesNoEventsMeanwhile)
{
    QObject context;
    bool fired = false;
    QTimer::singleShot(0, &context, [&] { fired = true; });
    QMetaObject::invokeMethod(&context, [&] { fired = true; }, Qt::QueuedConnection);
    bool firedDuringWait = false;
    int attempts = 0;
    EXPECT_EQ(LockWait::wait(QStringLiteral("held a while"), 10000, 5, [&] {
                  firedDuringWait = firedDuringWait || fired;
                  return ++attempts < 5 ? Try::Busy : Try::Had;
              }),
              Try::Had);
    EXPECT_FALSE(firedDuringWait);
    QCoreApplication::processEvents();
    EXPECT_TRUE(fired) << "the events wait for the loop";
}

} // namespace
