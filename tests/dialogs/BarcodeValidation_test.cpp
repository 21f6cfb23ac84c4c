// The barcode prompt's OK without its window: each rule in its order, with the texts the
// operator reads, and the scripted prompts that apply the same rules headless.

#include "dialogs/BarcodeValidation.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"

#include <gtest/gtest.h>

namespace {

using OP = OperatorPrompts;

// A row of the table in plain strings and numbers, turned by request into what the validation
// takes. The defaults switch every rule off: -1 stands for no length, no part and no limit, and
// "%s" passes the text on unchanged. As an aggregate it can be filled with just the leading
// values, so Rules{"TEXT"} has no other rule.
struct Rules
{
    const char *type = "";
    int requiredLength = -1;
    // Counts from 1: a start of 3 and a length of 4 take "1234" out of "AB1234CDEF".
    int partStart = -1;
    int partLength = -1;
    qint64 minimum = -1;
    qint64 maximum = -1;
    const char *format = "%s";
    // Applies to the text after formatting, where requiredLength applies to the entry as typed and
    // trimmed.
    int finalLength = -1;

    // The opening value is not among the rules here; the test that needs one sets it on the
    // result.
    OP::BarcodeRequest request() const
    {
        OP::BarcodeRequest r;
        r.description = QStringLiteral("Scan the label");
        r.type = QLatin1String(type);
        r.requiredLength = requiredLength;
        r.partStart = partStart;
        r.partLength = partLength;
        r.minimum = minimum;
        r.maximum = maximum;
        r.format = QLatin1String(format);
        r.finalLength = finalLength;
        return r;
    }
};

// The limits are numbers while the entry is read as hexadecimal, so "0F" is 15 and just below the
// range, and "FF" is 255 and just inside.
const Rules Hex16To255{"HEX", -1, -1, -1, 16, 255};
// With both limits equal the message speaks of one allowed value instead of a range.
const Rules Integer42{"INTEGER", -1, -1, -1, 42, 42};
// Goes through all the text rules in turn: ten characters, the four from the third on, "SN" in
// front, then six characters in the result, as in "SN1234".
const Rules SerialPart{"", 10, 3, 4, -1, -1, "SN%s", 6};

const char *const Head = "Error: Invalid barcode value entered.\n";

struct Case
{
    // Named in each failed check, since all rows run in one test.
    const char *what;
    Rules rules;
    const char *typed;
    bool accepted;
    const char *raw;
    const char *formatted; // accepted: the value; rejected: the red text after Head
    // Whether the edit is to be emptied after a rejection. In the table this is so only for
    // characters the type does not allow; an entry that is out of range or of the wrong length is
    // left to be corrected.
    bool emptyEdit = false;
};

// The order of the rules shows in the rows. In "final length" the part "12345" becomes "SN12345",
// seven characters where six are asked for. In "the part is what is checked" the "zz" does no
// harm, because only "0F", that is 15, is compared with 10 to 20. A number too large for 64 bits
// counts as -1, so a minimum of 0 rejects it.
const Case Cases[] = {
    {"hex below the range", Hex16To255, "0F", false, "0F",
     "The barcode is out of range\n\nEntered value:\t0F\nAllowed range:\t0x00000010 to 0x000000FF\nPlease try again!"},
    {"hex at the top", Hex16To255, "FF", true, "FF", "FF"},
    {"hex in lower case", Hex16To255, "1a", true, "1a", "1a"},
    {"not hex", Hex16To255, "FG", false, "FG",
     "Only Hexadecimal characters are allowed.\n\nEntered barcode value:\tFG\nPlease try again!", true},
    {"hex past 64 bits reads as -1", Rules{"HEX", -1, -1, -1, 0, -1}, "1FFFFFFFFFFFFFFFF", false,
     "1FFFFFFFFFFFFFFFF",
     "The barcode is out of range\n\nEntered value:\t1FFFFFFFFFFFFFFFF\nAllowed range:\t0x00000000 to "
     "0xFFFFFFFFFFFFFFFF\nPlease try again!"},
    {"the one integer", Integer42, "42", true, "42", "42"},
    {"another integer", Integer42, "43", false, "43",
     "The barcode is out of range\n\nEntered value:\t43\nAllowed value:\t42\nPlease try again!"},
    {"not an integer", Integer42, "4 2", false, "4 2",
     "Only Integer values are allowed.\n\nEntered barcode value:\t4 2\nPlease try again!", true},
    {"an integer past 64 bits reads as -1", Rules{"INTEGER", -1, -1, -1, 0, 100}, "99999999999999999999", false,
     "99999999999999999999",
     "The barcode is out of range\n\nEntered value:\t99999999999999999999\nAllowed range:\t0x00000000 to "
     "0x00000064\nPlease try again!"},
    {"the part formatted", SerialPart, "AB1234CDEF", true, "AB1234CDEF", "SN1234"},
    {"blanks trimmed first", SerialPart, " \tAB1234CDEF  ", true, "AB1234CDEF", "SN1234"},
    {"one character short", SerialPart, "AB1234CDE", false, "AB1234CDE",
     "The barcode length must be 10 characters.\n\nEntered barcode value:\tAB1234CDE\nPlease try again!"},
    {"final length", Rules{"", -1, 3, 5, -1, -1, "SN%s", 6}, "AB12345", false, "AB12345",
     "The final barcode length must be 6 characters.\nResultant barcode value:\tSN12345\nPlease try again!"},
    {"the part is what is checked", Rules{"HEX", -1, 1, 2, 10, 20}, "0Fzz", true, "0Fzz", "0F"},
    {"a part past the end is shorter", Rules{"INTEGER", -1, 3, 9}, "AB12", true, "AB12", "12"},
    // Kept as it has always been: another type gives no value, -1, below any minimum.
    {"another type with a minimum", Rules{"hex", -1, -1, -1, 0}, "12", false, "12",
     "The barcode is out of range\n\nEntered value:\t12\nAllowed range:\t0x00000000 to 0xFFFFFFFFFFFFFFFF\nPlease try "
     "again!"},
    {"another type without limits", Rules{"TEXT"}, "any thing", true, "any thing", "any thing"},
};

TEST(BarcodeValidation, RulesInTheirOrder)
{
    for (const Case &c : Cases) {
        const BarcodeVerdict v = validateBarcode(c.rules.request(), QLatin1String(c.typed));
        EXPECT_EQ(v.accepted, c.accepted) << c.what;
        EXPECT_EQ(v.raw, QLatin1String(c.raw)) << c.what;
        EXPECT_EQ(v.emptyEdit, c.emptyEdit) << c.what;
        // The one column serves both outcomes: the resulting value when accepted, the message
        // without its common first line when rejected.
        if (c.accepted) {
            EXPECT_EQ(v.formatted, QLatin1String(c.formatted)) << c.what;
            EXPECT_EQ(v.error, QString()) << c.what;
        } else {
            EXPECT_EQ(v.error, QLatin1String(Head) + QLatin1String(c.formatted)) << c.what;
        }
    }
}

TEST(BarcodeValidation, AFormatThatCannotBeUsedIsNamed)
{
    // The format must have exactly one plain %s. These have another conversion, none at all, two
    // of them, and one that takes its width from a further argument.
    for (const char *format : {"%d", "SN", "%s%s", "%*s"}) {
        const BarcodeVerdict v = validateBarcode(Rules{"", -1, -1, -1, -1, -1, format}.request(), QStringLiteral("AB"));
        EXPECT_FALSE(v.accepted) << format;
        // The entry itself is not at fault, so it stays in the edit.
        EXPECT_FALSE(v.emptyEdit) << format;
        EXPECT_TRUE(v.error.contains(QLatin1Char('"') + QLatin1String(format) + QLatin1Char('"')))
            << v.error.toStdString();
    }
}

TEST(BarcodeValidation, AnEntryOfBlanksAnswersTheOpeningValue)
{
    OP::BarcodeRequest rules = Rules{}.request();
    rules.value = QStringLiteral("preset");
    // Blanks are trimmed to nothing, and with no rule set the empty entry is accepted. Only
    // acceptedBarcode then puts the opening value in its place, while raw stays empty to show that
    // nothing was entered.
    const BarcodeVerdict v = validateBarcode(rules, QStringLiteral("   "));
    ASSERT_TRUE(v.accepted);
    const OP::BarcodeAnswer blank = acceptedBarcode(rules, v);
    EXPECT_EQ(blank.result, OP::ResultOk);
    EXPECT_EQ(blank.value, QStringLiteral("preset"));
    EXPECT_EQ(blank.raw, QString());

    // A real entry wins over the opening value and is trimmed both in value and in raw.
    const OP::BarcodeAnswer typed = acceptedBarcode(rules, validateBarcode(rules, QStringLiteral(" X1 ")));
    EXPECT_EQ(typed.value, QStringLiteral("X1"));
    EXPECT_EQ(typed.raw, QStringLiteral("X1"));
}

TEST(ScriptedBarcode, RunsTheTypedEntriesThroughTheRules)
{
    ScriptedPrompts prompts;
    // The entries are tried in turn: the first has nine characters and is rejected, the empty one
    // is passed over, the third is accepted once trimmed. The cancel would count only if none were
    // accepted, so the result is OK.
    prompts.answerBarcode({QStringLiteral("AB1234CDE"), QString(), QStringLiteral(" AB1234CDEF ")}, OP::ResultCancel,
                          QStringLiteral("label"));
    const OP::BarcodeAnswer a = OperatorPrompts::instance().askBarcode(SerialPart.request());
    EXPECT_EQ(a.result, OP::ResultOk);
    EXPECT_EQ(a.value, QStringLiteral("SN1234"));
    EXPECT_EQ(a.raw, QStringLiteral("AB1234CDEF"));
    // All three entries belong to one prompt, so one question is recorded, with its rejections
    // inside it.
    ASSERT_EQ(prompts.asked().size(), 1);
    EXPECT_EQ(prompts.asked().first().kind, ScriptedPrompts::Kind::Barcode);
    ASSERT_EQ(prompts.asked().first().barcodeRejections.size(), 1) << "an empty edit cannot be sent";
    EXPECT_TRUE(prompts.asked().first().barcodeRejections.first().contains(QLatin1String("must be 10 characters")));

    // No entry accepted: the window ends as the operator ended it.
    for (int end : {int(OP::ResultCancel), int(OP::ResultAbort)}) {
        // Both entries fail, "FG" for its characters and "0F" because 15 is below 16, which makes
        // two rejections and leaves the given ending as the result.
        prompts.answerBarcode({QStringLiteral("FG"), QStringLiteral("0F")}, end);
        const OP::BarcodeAnswer none = OperatorPrompts::instance().askBarcode(Hex16To255.request());
        EXPECT_EQ(none.result, end);
        EXPECT_EQ(none.raw, QString());
        // Each turn of the loop adds a question to the record, so the last one is looked at.
        EXPECT_EQ(prompts.asked().last().barcodeRejections.size(), 2);
    }
}

} // namespace
