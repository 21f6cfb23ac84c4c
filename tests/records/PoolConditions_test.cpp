// The further condition of a pool claim reads the same however its words are spaced: each
// pair here is one condition written two ways, and both read alike or both are refused.

#include "records/RecordPool.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The terms as "column|op|value" lines, or "refused".
QString reading(const QString &text)
{
    QList<PoolCondition> conditions;
    QString reason;
    if (!RecordPool::parseConditions(text, conditions, reason))
        return QStringLiteral("refused");
    QStringList terms;
    for (const PoolCondition &c : conditions)
        terms << c.column + QLatin1Char('|') + c.op + QLatin1Char('|') + c.value.toString();
    return terms.join(QLatin1Char('\n'));
}

TEST(PoolConditions, BlanksAroundWordsChangeNothing)
{
    struct Case
    {
        const char *tight, *spaced, *expected;
    };
    const Case cases[] = {
        {"SKU=Big", "  SKU  =  Big  ", "SKU|=|Big"},
        {"SKU=Big AND MAC_Key>=2", "SKU = Big and MAC_Key >= 2", "SKU|=|Big\nMAC_Key|>=|2"},
        {"SKU<>big box", "SKU <> big box", "SKU|<>|big box"},
        {"SKU=BRAND", "SKU = BRAND", "SKU|=|BRAND"},
        // The word AND is the joiner also where a sign or a dash touches it.
        {"SKU =AND x", "SKU = AND x", "refused"},
        {"SKU=x AND=y", "SKU = x AND = y", "refused"},
        {"SKU=A-AND-B", "SKU = A - AND - B", "refused"},
        {"SKU=x and", "SKU = x and ", "refused"},
        // A value never starts with a sign, so a comparison cut by a blank is no other
        // comparison with a value that starts with "=".
        {"SKU<=x", "SKU <= x", "SKU|<=|x"},
        {"SKU< =x", "SKU < = x", "refused"},
        {"SKU=<x", "SKU = <x", "refused"},
        {"SKU==x", "SKU = = x", "refused"},
        {"SKU=!x", "SKU = !x", "refused"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(reading(QLatin1String(c.spaced)), QLatin1String(c.expected)) << c.spaced;
        EXPECT_EQ(reading(QLatin1String(c.tight)), QLatin1String(c.expected)) << c.tight;
    }
}

} // namespace
