#pragma once
// What a source hands out over successive consuming calls, the same in every store: a rig
// defines the source INC1 "Serial" in its store, takes values until the expected ones are
// out, and then checks the call at the limit and the value the store keeps.

#include "common/QtPrinters.h"
#include "jobs/IncrementalStores.h"

#include <QSet>
#include <QString>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <ostream>
#include <vector>

#include <gtest/gtest.h>

namespace inctest {

struct SourceSpec
{
    const char *current;
    const char *increment;
    const char *min;
    const char *max;
    const char *format = "%llu";
    bool onSuccess = false;
};

struct SequenceCase
{
    const char *title;
    SourceSpec source;
    std::vector<const char *> values; // handed out, in order
    const char *limit;                // the next call fails at this limit ("Maximum", "Minimum"), or none
    const char *valueAtLimit;
    const char *stored; // the store's current value at the end
};

inline const std::vector<SequenceCase> &sequences()
{
    static const std::vector<SequenceCase> cases = {
        {"UpToTheMaximumInclusive", {"99", "1", "0", "100"}, {"99", "100"}, "Maximum", "101", "101"},
        {"ABlockMustFitBelowTheMaximum", {"91", "10", "0", "100"}, {"91"}, "Maximum", "101", "101"},
        {"NoMaximumWrapsAround", {"18446744073709551615", "1", "0", "0"}, {"18446744073709551615", "0", "1"},
         nullptr, nullptr, "2"},
        {"AllOnesIsNoMaximumEither", {"18446744073709551614", "1", "0", "18446744073709551615"},
         {"18446744073709551614", "18446744073709551615"}, nullptr, nullptr, "0"},
        {"BelowTheMinimumWhateverTheMaximum", {"3", "1", "5", "1000"}, {}, "Minimum", "3", "3"},
        {"CountingDownStopsAboveTheMinimum", {"10", "18446744073709551615", "5", "0"}, {"10", "9", "8", "7", "6"},
         "Minimum", "5", "5"},
        {"HexadecimalCurrentValue", {"0x64", "1", "0", "0", "%u"}, {"100", "101"}, nullptr, nullptr, "102"},
    };
    return cases;
}

struct Take
{
    bool ok = false;
    QString description;
    QString value;
    QString message;
};

// Runs one case: define puts INC1 into the store, take makes a consuming call (update true,
// at-end false), stored reads INC1's current value back, note is the channel's error note.
inline void runSequence(const SequenceCase &c, const std::function<void(const SourceSpec &)> &define,
                        const std::function<Take()> &take, const std::function<QString()> &stored,
                        const std::function<QString()> &note)
{
    define(c.source);
    for (const char *expected : c.values) {
        const Take t = take();
        ASSERT_TRUE(t.ok) << t.message.toStdString();
        EXPECT_EQ(t.value, QString::fromLatin1(expected));
        EXPECT_EQ(t.description, QStringLiteral("Serial"));
        EXPECT_EQ(t.message, QStringLiteral("Got data from repository with a value of ") + QLatin1String(expected));
    }
    if (c.limit) {
        EXPECT_TRUE(note().isEmpty());
        const Take t = take();
        EXPECT_FALSE(t.ok);
        EXPECT_EQ(t.value, QString::fromLatin1(c.valueAtLimit));
        EXPECT_EQ(t.message, QStringLiteral("'The '%1 Value' of Serial (INC1) has been reached '%2'. This batch is "
                                            "now complete!")
                                 .arg(QLatin1String(c.limit), QLatin1String(c.valueAtLimit)));
        EXPECT_EQ(note(), QStringLiteral("Batch is now complete\nLogin and increase the batch size to continue"));
        EXPECT_FALSE(take().ok); // stays blocked
    }
    EXPECT_EQ(stored(), QString::fromLatin1(c.stored));
}

// Units whose runs overlap on INC1, a source at 100 that advances on success (step 1, no
// maximum): each unit holds its own value from its first take until it passes
// (INCREMENTREPOSITORY) or fails. The store's current value is the first value never handed
// out; a failed unit's value goes to the next unit, and no value is skipped. open gives a
// channel a record id, take makes a consuming call (at the end or not), fail runs the
// failure path's release, marks counts the values held or given back that the store keeps.
// other is a unit of another station sharing the store with the same record id as
// channel 0's: its takes and its failure never touch channel 0's value.
struct OverlappingUnits
{
    std::function<void(const SourceSpec &)> define;
    std::function<void(int ch, int id)> open;
    std::function<Take(int ch, bool atEnd)> take;
    std::function<void(int ch)> fail;
    std::function<QString()> stored;
    std::function<int()> marks;
    std::function<Take(int id, bool atEnd)> otherTake;
    std::function<void(int id)> otherFail;
};

inline void runOverlappingUnits(const OverlappingUnits &u)
{
    u.define(SourceSpec{"100", "1", "0", "0", "%llu", true});
    auto value = [&](int ch, bool atEnd) {
        const Take t = u.take(ch, atEnd);
        EXPECT_TRUE(t.ok) << t.message.toStdString();
        return t.value.toStdString();
    };
    auto other = [&](int id, bool atEnd) {
        const Take t = u.otherTake(id, atEnd);
        EXPECT_TRUE(t.ok) << t.message.toStdString();
        return t.value.toStdString();
    };
    u.open(0, 11);
    u.open(1, 12);
    EXPECT_EQ(value(0, false), "100");
    EXPECT_EQ(value(1, false), "101");
    EXPECT_EQ(value(0, false), "100"); // the unit keeps its value across its takes
    EXPECT_EQ(u.stored(), QStringLiteral("102"));
    EXPECT_EQ(value(1, true), "101");
    EXPECT_EQ(u.stored(), QStringLiteral("102"));
    u.fail(0);
    EXPECT_EQ(u.stored(), QStringLiteral("102")); // 101 is out: 100 waits for the next unit
    EXPECT_EQ(u.marks(), 1);
    u.open(1, 13);
    u.open(0, 14);
    EXPECT_EQ(value(1, false), "100");
    EXPECT_EQ(value(0, false), "102");
    EXPECT_EQ(value(1, true), "100");
    EXPECT_EQ(value(0, true), "102");
    EXPECT_EQ(u.stored(), QStringLiteral("103"));
    EXPECT_EQ(u.marks(), 0);

    // One unit at a time: a failed run leaves the source where it was.
    u.open(0, 15);
    EXPECT_EQ(value(0, false), "103");
    u.fail(0);
    EXPECT_EQ(u.stored(), QStringLiteral("103"));
    // Given back in either order, the values end where they started.
    u.open(0, 16);
    u.open(1, 17);
    EXPECT_EQ(value(0, false), "103");
    EXPECT_EQ(value(1, false), "104");
    u.fail(0);
    u.fail(1);
    EXPECT_EQ(u.stored(), QStringLiteral("103"));
    EXPECT_EQ(u.marks(), 0);

    // Another station's unit with the same record id holds a value of its own; its failure
    // gives back only its own, and this unit still passes with the value it holds.
    u.open(0, 18);
    EXPECT_EQ(value(0, false), "103");
    EXPECT_EQ(other(18, false), "104");
    EXPECT_EQ(other(18, false), "104");
    u.otherFail(18);
    EXPECT_EQ(value(0, false), "103");
    EXPECT_EQ(value(0, true), "103");
    EXPECT_EQ(other(18, false), "104");
    EXPECT_EQ(other(18, true), "104");
    EXPECT_EQ(u.stored(), QStringLiteral("105"));
    EXPECT_EQ(u.marks(), 0);

    // A channel without a record takes as before: the value, nothing held.
    u.open(0, -1);
    EXPECT_EQ(value(0, false), "105");
    EXPECT_EQ(u.marks(), 0);
}

// After units that took values from `first` on (passed: the values of the units that
// passed, each once): the next units, which unit(i) runs (a take and its pass, giving the
// value), get first the values between that no unit passed with, then the value after the
// highest: no value was skipped for good. Returns the value after that one.
inline std::uint64_t fillGaps(const QSet<std::uint64_t> &passed, std::uint64_t first,
                              const std::function<Take(int i)> &unit)
{
    std::uint64_t highest = first;
    for (std::uint64_t v : passed)
        highest = std::max(highest, v);
    QSet<std::uint64_t> gaps;
    for (std::uint64_t v = first; v < highest; ++v)
        if (!passed.contains(v))
            gaps.insert(v);
    const qsizetype count = gaps.size();
    for (qsizetype i = 0; i <= count; ++i) {
        const Take t = unit(int(i));
        EXPECT_TRUE(t.ok) << t.message.toStdString();
        const std::uint64_t v = t.value.toULongLong();
        EXPECT_TRUE(gaps.contains(v) || (i == count && v == highest + 1))
            << v << " handed out after the others, with " << count << " values between theirs";
        gaps.remove(v);
    }
    EXPECT_TRUE(gaps.isEmpty()) << gaps.size() << " values skipped for good";
    return highest + 2;
}

// Two sources that advance on success, INC1 at 10 and INC2 at 500; two units of channels 0
// and 1 hold 500 and 501 of INC2 when the supervisor removes INC1 in the repository dialog
// (remove), so that INC2 becomes INC1. The values they hold follow their source: the first
// unit takes its own value again from INC1 and passes, the second fails and gives its value
// back to INC1, and the next unit gets it. define(number, current) defines a source, take
// makes a consuming call of a source (at the end or not), marks counts what a source keeps.
// The supervisor's change of that case: INC1 removed.
inline bool removeInc1(RepositoryList &list)
{
    list.removeIf([](const RepositoryRow &r) { return r.Caption == QLatin1String("INC1"); });
    return true;
}

struct MarksFollowTheirSource
{
    std::function<void(int number, const char *current)> define;
    std::function<void(int ch, int id)> open;
    std::function<Take(int ch, const QString &name, bool atEnd)> take;
    std::function<void(int ch)> fail;
    std::function<bool()> remove;
    std::function<QString(int number)> stored;
    std::function<int(int number)> marks;
};

inline void runMarksFollowTheirSource(const MarksFollowTheirSource &u)
{
    const auto value = [&](int ch, const char *name, bool atEnd) {
        const Take t = u.take(ch, QLatin1String(name), atEnd);
        EXPECT_TRUE(t.ok) << t.message.toStdString();
        return t.value.toStdString();
    };
    u.define(1, "10");
    u.define(2, "500");
    u.open(0, 7);
    u.open(1, 8);
    EXPECT_EQ(value(0, "INC2", false), "500");
    EXPECT_EQ(value(1, "INC2", false), "501");
    ASSERT_TRUE(u.remove());
    EXPECT_EQ(u.stored(1), QStringLiteral("502"));
    EXPECT_EQ(u.marks(1), 2);
    EXPECT_EQ(u.marks(2), 0);
    EXPECT_EQ(value(0, "INC1", false), "500");
    EXPECT_EQ(value(0, "INC1", true), "500");
    u.fail(1);
    EXPECT_EQ(u.stored(1), QStringLiteral("501"));
    u.open(1, 9);
    EXPECT_EQ(value(1, "INC1", false), "501");
    EXPECT_EQ(value(1, "INC1", true), "501");
    EXPECT_EQ(u.stored(1), QStringLiteral("502"));
    EXPECT_EQ(u.marks(1), 0);
}

inline void PrintTo(const SequenceCase &c, std::ostream *os)
{
    *os << c.title;
}

struct SequenceName
{
    std::string operator()(const ::testing::TestParamInfo<SequenceCase> &info) const { return info.param.title; }
};

} // namespace inctest
