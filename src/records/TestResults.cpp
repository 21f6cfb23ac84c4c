// Texts of a unit's test results.

#include "records/TestResults.h"

#include "platform/UtilsVCL.h"

namespace TestResults {

QString durationText(qint64 seconds)
{
    if (seconds <= 0)
        return {};
    // Minutes run on past the hour and each part is padded to at least two digits: 75 seconds give
    // "01:15", 3600 give "60:00" and 6000 give "100:00".
    return QStringLiteral("%1:%2")
        .arg(seconds / 60, 2, 10, QLatin1Char('0'))
        .arg(seconds % 60, 2, 10, QLatin1Char('0'));
}

void Counts::add(const QString &result)
{
    if (result == QLatin1String("PASS"))
        ++passed;
    else if (result == QLatin1String("FAIL"))
        ++failed;
    else if (result == QLatin1String("SKIP"))
        ++skipped;
}

QString summaryText(int passed, int failed, int skipped)
{
    return QStringLiteral("Test Summary:  Passed:%1, Failed:%2, Skipped:%3\n").arg(passed).arg(failed).arg(skipped);
}

void sectionNames(const QString &startLine, QString &tag, QString &name)
{
    // A line of 16 characters or fewer has no fields: mid() then returns an empty string instead
    // of failing.
    const QString fields = startLine.mid(16);
    tag = gGetWord(fields, 1, QStringLiteral("#")).trimmed();
    name = gGetWord(fields, 2, QStringLiteral("#")).trimmed();
}

} // namespace TestResults
