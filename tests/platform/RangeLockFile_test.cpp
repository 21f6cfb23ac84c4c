// Byte locks on one file: two holders in one process see each other's locks as two
// processes would, never their own; a lock goes with its unlock or its holder; far offsets
// lock bytes that do not exist, and the file stays empty.

#include "platform/RangeLockFile.h"

#include <QFileInfo>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <memory>

namespace {

using Kind = RangeLockFile::Kind;

TEST(RangeLockFile, HoldersOfOneProcessSeeEachOthersLocks)
{
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("db-runs"));
    auto a = std::make_unique<RangeLockFile>(path);
    RangeLockFile b(path);
    ASSERT_TRUE(a->open());
    ASSERT_TRUE(b.open());
    const qint64 far = qint64(1) << 50;

    ASSERT_TRUE(a->lock(far + 5, Kind::Exclusive, false));
    ASSERT_TRUE(a->lock(7, Kind::Shared, false));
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
    EXPECT_FALSE(b.lock(far + 5, Kind::Shared, false));
    EXPECT_FALSE(b.lock(7, Kind::Exclusive, false));
    EXPECT_TRUE(b.lock(7, Kind::Shared, false));
    EXPECT_EQ(QFileInfo(path).size(), 0);

    a->unlock(far + 5);
    EXPECT_EQ(b.heldElsewhere(far + 5), std::optional<bool>(false));
    EXPECT_EQ(b.heldElsewhere(7), std::optional<bool>(true));
    a.reset();
    EXPECT_EQ(b.heldElsewhere(7), std::optional<bool>(false)) << "the holder is gone";
    EXPECT_EQ(RangeLockFile(dir.filePath(QStringLiteral("missing/runs"))).heldElsewhere(7), std::nullopt);
}

} // namespace
