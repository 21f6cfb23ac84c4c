// The source editor's rules without its window: the published properties as the
// repository dialog sets and reads them, the kind switch, the preview and the OK check.

#include "dialogs/IncEditState.h"

#include "common/QtPrinters.h"
#include "platform/UtilsVCL.h"

#include <gtest/gtest.h>

#include <limits>

namespace {

// The largest 64-bit value, 2^64 - 1. AllOnes - 2 is 2^64 - 3, the two's complement pattern of -3,
// which is how a negative increment is written in these tests.
constexpr std::uint64_t AllOnes = std::numeric_limits<std::uint64_t>::max();

// Replaces the state's formats with ones that see a constant time, so a date preview can be
// compared with literal text: yyyymmdd gives 20261215. A test that checks such a preview has to
// start from here, not from a plain IncEditState.
IncEditState fixedClock()
{
    IncEditState state;
    const QDateTime when(QDate(2026, 12, 15), QTime(9, 30, 5));
    state.formats() = ValueFormats([when] { return when; }, [] { return 0; }, DateTimeLocale::english());
    return state;
}

TEST(IncEditState, NewSourceDefaults)
{
    IncEditState state = fixedClock();
    // The same zero has two texts: the property gives 0x00, while the edit pads to sixteen hex
    // digits.
    EXPECT_EQ(state.CurrentValue(), QStringLiteral("0x00"));
    EXPECT_EQ(state.currentEdit().Text(), QStringLiteral("0x0000000000000000"));
    EXPECT_EQ(state.MinValue(), 0u);
    EXPECT_EQ(state.MaxValue(), 0u);
    EXPECT_EQ(state.Increment(), 1u);
    EXPECT_EQ(state.Format(), QStringLiteral("%u"));
    EXPECT_EQ(state.kind(), IncEditState::Kind::Numeric);
    EXPECT_FALSE(state.okError()) << "0 within the limits 0..0";
    // Nothing was set after the formats were replaced, so the test asks for the preview itself.
    // Where SetFormat is called, as in FormatChoosesTheKind, that call is enough.
    state.UpdatePreview();
    EXPECT_EQ(state.preview(), QStringLiteral("0"));
    EXPECT_EQ(state.previewLength(), QStringLiteral("1 characters long"));
}

TEST(IncEditState, CurrentValueTexts)
{
    struct Case
    {
        const char *text;
        std::uint64_t value;
        const char *property;
    };
    // Hex with 0x or $ and plain decimal are all read, but the property answers in hex whatever
    // came in. Its width varies with the number: 100 gives 0x64, while 255 gets a leading pair of
    // zeros, 0x00FF. The last row is the largest value that still fits.
    const Case cases[] = {
        {"0x64", 100, "0x64"},
        {"100", 100, "0x64"},
        {"$FF", 255, "0x00FF"},
        {"18446744073709551615", AllOnes, "0xFFFFFFFFFFFFFFFF"},
    };
    for (const Case &c : cases) {
        IncEditState state;
        state.SetCurrentValue(QLatin1String(c.text));
        EXPECT_EQ(state.currentEdit().IntValue(), c.value) << c.text;
        EXPECT_EQ(state.CurrentValue(), QLatin1String(c.property)) << c.text;
        EXPECT_EQ(state.dateTimeText(), QLatin1String(c.text)) << "the date-time field shows the text as given";
    }

    IncEditState state;
    // A known good value goes in first; the 7 has to survive each refusal in the loop.
    state.SetCurrentValue(QStringLiteral("7"));
    for (const QString &bad : {QStringLiteral("20260315-1"), QStringLiteral("-3"), QString(),
                               QStringLiteral("18446744073709551616"), QStringLiteral("\u20ac5")}) {
        try {
            state.SetCurrentValue(bad);
            // Records the missing exception without ending the test, so the remaining texts are
            // still tried.
            ADD_FAILURE() << "accepted " << bad.toStdString();
        } catch (const EConvertError &e) {
            EXPECT_EQ(e.message(), QStringLiteral("'%1' is not a valid UInt64 value").arg(bad));
        }
        EXPECT_EQ(state.currentEdit().IntValue(), 7u) << "a refused text changes nothing";
        EXPECT_EQ(state.dateTimeText(), QStringLiteral("7"));
    }
}

TEST(IncEditState, IncrementInTwosComplement)
{
    struct Case
    {
        std::uint64_t set;
        int spin;
        std::uint64_t read;
    };
    // The 0x100000000 row guards the order of the conversion: its low 32 bits are zero, so cutting
    // it to int before limiting it would show 0 instead of 1000000.
    const Case cases[] = {
        {AllOnes - 2, -3, AllOnes - 2},
        {10, 10, 10},
        {1000000, 1000000, 1000000},
        // Beyond the spin edit's range the value stops at its end.
        {5000000, 1000000, 1000000},
        {std::uint64_t(-5000000), -1000000, std::uint64_t(-1000000)},
        {0x100000000ULL, 1000000, 1000000},
    };
    for (const Case &c : cases) {
        IncEditState state;
        state.SetIncrement(c.set);
        EXPECT_EQ(state.incrementSpin(), c.spin) << c.set;
        EXPECT_EQ(state.Increment(), c.read) << c.set;
    }
    // The other direction: a number entered in the spin edit reads back as its unsigned pattern.
    IncEditState typed;
    typed.setIncrementSpin(-3);
    EXPECT_EQ(typed.Increment(), AllOnes - 2);
}

TEST(IncEditState, FormatChoosesTheKind)
{
    IncEditState state = fixedClock();
    // The prefix selects the kind and is kept out of the format field: the field holds yyyymmdd,
    // and Format() puts the prefix in front again.
    state.SetFormat(QStringLiteral("FORMATDATETIMEyyyymmdd"));
    EXPECT_EQ(state.kind(), IncEditState::Kind::DateTime);
    EXPECT_EQ(state.formatText(), QStringLiteral("yyyymmdd"));
    EXPECT_EQ(state.Format(), QStringLiteral("FORMATDATETIMEyyyymmdd"));
    EXPECT_EQ(state.preview(), QStringLiteral("20261215"));
    EXPECT_EQ(state.previewLength(), QStringLiteral("8 characters long"));
    EXPECT_EQ(state.valueLabel(), QStringLiteral("Last Value"));
    EXPECT_EQ(state.exampleText(), QStringLiteral("e.g YYYY-MM-DD-HH-MM-SS"));
    EXPECT_FALSE(state.numericFieldsEnabled());
    EXPECT_FALSE(state.showsValueEdit());

    state.SetFormat(QStringLiteral("SN%05d"));
    EXPECT_EQ(state.kind(), IncEditState::Kind::Numeric);
    EXPECT_EQ(state.Format(), QStringLiteral("SN%05d"));
    EXPECT_EQ(state.valueLabel(), QStringLiteral("Current Value"));
    EXPECT_EQ(state.exampleText(), QStringLiteral("e.g %d for decimal, %Ld for int64"));
    EXPECT_TRUE(state.numericFieldsEnabled());

    // The kind buttons put the prefix on the same format text or take it off.
    state.setKind(IncEditState::Kind::DateTime);
    EXPECT_EQ(state.Format(), QStringLiteral("FORMATDATETIMESN%05d"));
    // Case counts, as at run time.
    state.SetFormat(QStringLiteral("formatdatetimeyyyy"));
    // The kind was DateTime just before, so the lower-case prefix really did switch it.
    EXPECT_EQ(state.kind(), IncEditState::Kind::Numeric);
}

TEST(IncEditState, TypedTextsStopAtFortyCharacters)
{
    IncEditState state;
    const QString forty(40, QLatin1Char('a'));
    EXPECT_TRUE(state.editDescription(forty));
    EXPECT_FALSE(state.editDescription(forty + QLatin1Char('b')));
    // A refused edit leaves the stored text alone; it is not cut to fit.
    EXPECT_EQ(state.Description(), forty);
    // Characters, not UTF-16 units: an emoji as the fortieth is taken whole.
    const QString emoji = QString::fromUtf8("\xF0\x9F\x98\x80");
    // 39 letters and the emoji are 41 UTF-16 units, because the emoji is a surrogate pair, but 40
    // characters.
    EXPECT_TRUE(state.editDescription(QString(39, QLatin1Char('a')) + emoji));
    EXPECT_FALSE(state.editDescription(forty + emoji));

    // A longer text from a store stays as it is and may only get shorter.
    const QString long50(50, QLatin1Char('c'));
    state.SetFormat(long50);
    EXPECT_EQ(state.Format(), long50);
    EXPECT_FALSE(state.editFormatText(long50 + QLatin1Char('d')));
    // 49 is still over forty and is accepted only because it is shorter than the 50 before it.
    EXPECT_TRUE(state.editFormatText(long50.left(49)));
    EXPECT_EQ(state.formatText(), long50.left(49));
}

TEST(IncEditState, OkChecksTheLimitsUnsigned)
{
    struct Case
    {
        std::uint64_t current, min, max;
        const char *error; // nullptr: accepted
    };
    // Both limits are inclusive: 5 passes with a maximum of 5, although the message says "less
    // than". A maximum of 0 is a real limit, not "no limit". The row with AllOnes as value and
    // maximum needs an unsigned comparison, since signed it would be -1 and fall below the minimum
    // of 0.
    const Case cases[] = {
        {0, 0, 0, nullptr},
        {5, 0, 0, "Error - The current value must be less than the maximum"},
        {5, 0, 5, nullptr},
        {6, 0, 5, "Error - The current value must be less than the maximum"},
        {3, 5, 10, "Error - The current value must be greater than the minimum"},
        // Both wrong: the maximum is checked first.
        {20, 30, 10, "Error - The current value must be less than the maximum"},
        {AllOnes, 0, AllOnes, nullptr},
        {AllOnes, 0, AllOnes - 1, "Error - The current value must be less than the maximum"},
    };
    for (const Case &c : cases) {
        IncEditState state;
        state.SetCurrentValue(QString::number(c.current));
        state.SetMinValue(c.min);
        state.SetMaxValue(c.max);
        const std::optional<QString> error = state.okError();
        // An error that fails to appear is reported as <accepted>, so the empty optional is not
        // dereferenced.
        if (c.error)
            EXPECT_EQ(error.value_or(QStringLiteral("<accepted>")), QLatin1String(c.error)) << c.current;
        else
            EXPECT_FALSE(error) << c.current << ": " << error->toStdString();
    }

    // A date-time source is accepted whatever its number.
    IncEditState dated;
    // The limits are still the default 0..0, so a numeric source with this value would be refused.
    dated.SetCurrentValue(QStringLiteral("20261215"));
    dated.SetFormat(QStringLiteral("FORMATDATETIMEyyyymmdd"));
    EXPECT_FALSE(dated.okError());
}

} // namespace
