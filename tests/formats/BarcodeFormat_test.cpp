// The barcode format: literal text, "%%" and one string conversion with its width and
// precision, and nothing else from a script's format reaches the output.

#include "common/QtPrinters.h"
#include "formats/ValueFormats.h"

#include <gtest/gtest.h>

namespace {

TEST(BarcodeFormat, AppliesTheOneStringConversion)
{
    struct Case
    {
        const char *format;
        const char *part;
        const char *expected;
    } cases[] = {
        {"%s", "AB12", "AB12"},
        {"SN%s", "1234", "SN1234"},
        {"%S-01", "AB", "AB-01"},
        {"%8s", "AB", "      AB"},
        {"%-8s|", "AB", "AB      |"},
        {"%05s", "AB", "   AB"}, // the 0 is part of the width, not a fill
        {"%2s", "ABCDEF", "ABCDEF"},
        {"%.3s", "ABCDEF", "ABC"},
        {"%6.2s", "ABCDEF", "    AB"},
        {"%-6.2s]", "ABCDEF", "AB    ]"},
        {"<%.0s>", "ABC", "<>"},
        {"%%%s%%", "5", "%5%"},
        {"100%% %s", "OK", "100% OK"},
        {"%s", "", ""},
    };
    for (const Case &c : cases) {
        const std::optional<QString> out = formatBarcode(QLatin1String(c.format), QLatin1String(c.part));
        ASSERT_TRUE(out.has_value()) << c.format;
        EXPECT_EQ(*out, QLatin1String(c.expected)) << c.format;
    }
}

TEST(BarcodeFormat, RefusesEveryOtherFormat)
{
    for (const char *format : {"", "SN", "%%", "100%%", "%s%s", "%s-%s", "%d", "%x", "%n", "%p", "%*s", "%-*s",
                               "%.*s", "%1:s", "%+s", "%#s", "%ls", "%", "SN%", "%-", "%8", "%.3"})
        EXPECT_FALSE(formatBarcode(QLatin1String(format), QStringLiteral("AB")).has_value()) << format;
}

TEST(BarcodeFormat, AHugeWidthStaysBounded)
{
    // A width no script means: the text is padded to a bounded width, not to what the
    // digits say (which would not fit in memory).
    const std::optional<QString> out = formatBarcode(QStringLiteral("%99999999999999999999s"), QStringLiteral("A"));
    ASSERT_TRUE(out.has_value());
    EXPECT_LE(out->size(), 1'000'000);
    EXPECT_TRUE(out->endsWith(QLatin1String(" A")));
}

} // namespace
