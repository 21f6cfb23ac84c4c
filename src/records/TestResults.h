#pragma once
// Test results of a unit: the texts the test rows and their summary are shown with. The
// operations that write and summarise the rows are TBrixScript members
// (records/TestResults.cpp).

#include <QString>

namespace TestResults {

// A test's duration as the tests list shows it: "nn:ss" (minutes and seconds), or empty
// when it is not above 0 seconds.
QString durationText(qint64 seconds);

// The verdicts of a unit's tests: only "PASS", "FAIL" and "SKIP" as written count.
struct Counts
{
    int passed = 0;
    int failed = 0;
    int skipped = 0;
    void add(const QString &result);
};

// "Test Summary:  Passed:<p>, Failed:<f>, Skipped:<s>\n".
QString summaryText(int passed, int failed, int skipped);

// The section's tag and test name from its start line (the "#" fields after the keyword).
void sectionNames(const QString &startLine, QString &tag, QString &name);

} // namespace TestResults
