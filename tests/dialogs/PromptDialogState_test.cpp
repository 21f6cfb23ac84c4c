// The manual test prompt's rules without its window: the value check and its error texts,
// what the PASS button reads and when it may be pressed.

#include "dialogs/PromptDialogState.h"

#include "common/QtPrinters.h"
#include "platform/UtilsVCL.h"

#include <gtest/gtest.h>

namespace {

using OP = OperatorPrompts;

// The opening paragraph for equal limits. It keeps its trailing blank line because the tests below
// compare or prefix-match the whole message, line breaks included.
const QString kMismatch = QStringLiteral(
    "ERROR - The entered value does not match the one expected for this parameter.\n\n");
const QString kOutside = QStringLiteral(
    "ERROR - The entered value is outside of the specified range for this parameter.\n\n");

// The station's decimal separator for one test.
class Separator
{
public:
    // The old separator is read in the initializer, before the body replaces it; the other way
    // round the destructor would put back the test's own character.
    explicit Separator(QChar c) : m_saved(GetDecimalSeparator()) { SetDecimalSeparator(c); }
    // The separator outlives the test that sets it, so it is put back even when an assertion
    // leaves the test early.
    ~Separator() { SetDecimalSeparator(m_saved); }

private:
    QChar m_saved;
};

TEST(CheckMeasuredValue, LimitsAndTheirErrorTexts)
{
    const Separator point(QLatin1Char('.'));
    // Equal limits demand that very value, unequal ones a range with both ends inside: 1 and 3
    // pass for 1..3, 3.0000001 does not. Text that is no number counts as outside. A negative
    // limit on either side switches the check off, so 9 passes for -1..3 and even an empty value
    // for 1..-1. Zero is a real limit, as 0..0 with 0 shows.
    struct Case
    {
        double minimum, maximum;
        const char *value;
        const char *error; // empty: accepted
    } cases[] = {
        {5, 5, "5", ""},
        {5, 5, "5.1", "does not match"},
        {1, 3, "0.5", "outside"},
        {1, 3, "3", ""},
        {1, 3, "1", ""},
        {1, 3, "3.0000001", "outside"},
        {1, 3, "abc", "outside"},
        {1, 3, "", "outside"},
        {-1, 3, "9", ""},
        {1, -1, "", ""},
        {-2, 5, "not a number", ""},
        {0, 0, "0", ""},
    };
    for (const Case &c : cases) {
        const std::optional<QString> error =
            checkMeasuredValue(c.minimum, c.maximum, QLatin1String(c.value), QStringLiteral("Volts"));
        const QString expected = QLatin1String(c.error);
        // An empty expectation means no error object at all, not an error with empty text.
        if (expected.isEmpty())
            EXPECT_FALSE(error.has_value()) << c.minimum << ".." << c.maximum << " " << c.value;
        else
            EXPECT_TRUE(error && error->contains(expected)) << c.minimum << ".." << c.maximum << " " << c.value;
    }

    // Here the full message is pinned down. Equal limits print one "Valid value" line instead of a
    // minimum and a maximum.
    EXPECT_EQ(checkMeasuredValue(5, 5, QStringLiteral("5.1"), QStringLiteral("Volts")),
              kMismatch + QStringLiteral("Parameter:\tVolts\nValue entered:\t5.1\n\n"
                                         "Parameter expected value:\nValid value:\t5"));
    EXPECT_EQ(checkMeasuredValue(0.1, 0.25, QStringLiteral("0.5"), QStringLiteral("Current")),
              kOutside + QStringLiteral("Parameter:\tCurrent\nValue entered:\t0.5\n\n"
                                        "Parameter allowed limits:\nMinimum value:\t0.1\nMaximum value:\t0.25"));
}

TEST(CheckMeasuredValue, ReadsAndWritesTheStationsSeparator)
{
    const Separator comma(QLatin1Char(','));
    EXPECT_FALSE(checkMeasuredValue(1.5, 2.5, QStringLiteral("2,5"), QStringLiteral("V")).has_value());
    // 3,25 is read as 3.25 and lies above 2.5. The typed text comes back as entered, while the
    // limits, passed as numbers, are written with the comma: 1.5 becomes 1,5.
    EXPECT_EQ(checkMeasuredValue(1.5, 2.5, QStringLiteral("3,25"), QStringLiteral("V")),
              kOutside + QStringLiteral("Parameter:\tV\nValue entered:\t3,25\n\n"
                                        "Parameter allowed limits:\nMinimum value:\t1,5\nMaximum value:\t2,5"));
}

// Sets just the fields that decide layout and check; the others keep their defaults.
OP::ManualTestRequest request(bool okOnly, const char *parameter, double minimum, double maximum)
{
    OP::ManualTestRequest r;
    r.caption = QStringLiteral("LED");
    r.okOnly = okOnly;
    r.parameterName = QLatin1String(parameter);
    r.minimum = minimum;
    r.maximum = maximum;
    return r;
}

TEST(PromptDialogState, LayoutAndPassCaptionByRequest)
{
    const Separator point(QLatin1Char('.'));
    // VALIDATE appears when a parameter is named and neither limit is negative. The first row has
    // limits 1..3 but no parameter, so it stays PASS; the second names Volts, but its minimum of
    // -1 leaves nothing to check. okOnly turns PASS into &OK and hides comments, FAIL and SKIP,
    // yet a checked value still wins the caption.
    struct Case
    {
        const char *what;
        OP::ManualTestRequest request;
        const char *caption;
        bool valuePanel, comments, failAndSkip, enabled;
    } cases[] = {
        {"manual test", request(false, "", 1, 3), "PASS", false, true, true, true},
        {"value, no limits", request(false, "Volts", -1, 3), "PASS", true, true, true, true},
        {"value with limits", request(false, "Volts", 1, 3), "VALIDATE", true, true, true, false},
        {"instructions", request(true, "", -1, -1), "&OK", false, false, false, true},
        {"instructions with a checked value", request(true, "Volts", 0, 5), "VALIDATE", true, false, false, false},
    };
    for (const Case &c : cases) {
        const PromptDialogState state(c.request);
        EXPECT_EQ(state.passCaption(), QLatin1String(c.caption)) << c.what;
        EXPECT_EQ(state.valuePanelVisible(), c.valuePanel) << c.what;
        EXPECT_EQ(state.commentsVisible(), c.comments) << c.what;
        EXPECT_EQ(state.failAndSkipVisible(), c.failAndSkip) << c.what;
        // Read before anything is typed: VALIDATE starts disabled because an empty field is no
        // number, while PASS and &OK start enabled.
        EXPECT_EQ(state.passEnabled(), c.enabled) << c.what;
    }
}

TEST(PromptDialogState, ValidateIsPressableOnlyWithANumber)
{
    const Separator point(QLatin1Char('.'));
    PromptDialogState validating(request(false, "Volts", 1, 3));
    // The same state object takes these texts one after another, so each step also shows that the
    // button recovers from the one before. A trailing point and surrounding blanks still make a
    // number; 2,5 does not while the separator is a point.
    struct Step
    {
        const char *typed;
        bool enabled;
    } steps[] = {{"2", true}, {"2.", true}, {"2.5e", false}, {"x", false}, {"", false}, {" 1.5 ", true}, {"2,5", false}};
    for (const Step &s : steps) {
        validating.valueChanged(QLatin1String(s.typed));
        EXPECT_EQ(validating.passEnabled(), s.enabled) << s.typed;
    }
    // The last text typed was 2,5, which left the button disabled. pass() still accepts 2, since
    // it judges the value handed to it and not the one last reported by valueChanged().
    EXPECT_EQ(validating.pass(QStringLiteral("2")).result, OP::ResultOk);
    // 4 is a number, so it could be submitted, but it lies above 3. The verdict then carries both
    // a result of Cancel and the text for the error box.
    const PromptDialogState::Verdict outside = validating.pass(QStringLiteral("4"));
    EXPECT_EQ(outside.result, OP::ResultCancel);
    EXPECT_TRUE(outside.error.startsWith(kOutside));

    // Without limits anything passes, and PASS stays pressable whatever is typed.
    PromptDialogState unchecked(request(false, "Volts", -1, -1));
    unchecked.valueChanged(QStringLiteral("x"));
    EXPECT_TRUE(unchecked.passEnabled());
    EXPECT_EQ(unchecked.pass(QStringLiteral("x")).result, OP::ResultOk);
    EXPECT_TRUE(unchecked.pass(QStringLiteral("x")).error.isEmpty());
}

} // namespace
