/*
 * Checks how ReportFormats turns dates and times into report text, first with fixed patterns and
 * then with the system's own.
 */
#include "records/RecordReport.h"
#include "common/QtPrinters.h"

#include <gtest/gtest.h>

TEST(ReportFormats, DateAndTimeLeavesTheTimeOutAtExactlyMidnight)
{
    ReportFormats f;
    f.shortDate = QStringLiteral("M/d/yyyy");
    f.longTime = QStringLiteral("h:mm:ss AP");
    f.shortTime = QStringLiteral("h:mm AP");
    const QDate day(2026, 12, 13);
    EXPECT_EQ(f.dateTimeText(QDateTime(day, QTime(14, 5, 9))), QStringLiteral("12/13/2026 2:05:09 PM"));
    EXPECT_EQ(f.dateTimeText(QDateTime(day, QTime(0, 0))), QStringLiteral("12/13/2026"));
    // One millisecond past midnight brings the time back, though its text still reads 12:00:00 AM.
    EXPECT_EQ(f.dateTimeText(QDateTime(day, QTime(0, 0, 0, 1))), QStringLiteral("12/13/2026 12:00:00 AM"));
    EXPECT_EQ(f.shortTimeText(QTime(0, 5, 7)), QStringLiteral("12:05 AM"));
}

TEST(ReportFormats, SystemLongTimeCarriesNoTimeZone)
{
    const ReportFormats f = ReportFormats::system();
    EXPECT_FALSE(f.shortDate.isEmpty());
    EXPECT_FALSE(f.longTime.isEmpty());
    EXPECT_FALSE(f.dateTimeText(QDateTime(QDate(2026, 1, 2), QTime(3, 4, 5))).contains(QLatin1String("UTC")));
    // In a Qt time pattern t stands for the time zone, which would add text such as UTC.
    EXPECT_FALSE(f.longTime.contains(QLatin1Char('t'))) << f.longTime.toStdString();
}
