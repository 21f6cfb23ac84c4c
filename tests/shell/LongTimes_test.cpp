// Long times in the texts the station writes: the short date and the long time without a
// time-zone name, in every one of them.

#include "MainLoopRig.h"
#include "common/QtPrinters.h"
#include "platform/IniFile.h"
#include "platform/LineLog.h"
#include "shell/BatchStatistics.h"
#include "shell/ProgrammerErrorLog.h"
#include "shell/Startup.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// A locale whose long time format ends in the zone ("HH:mm:ss t"), for the test's length.
class BritishLocale
{
public:
    // m_saved is initialised before this body runs, and a default-constructed QLocale takes the
    // default of that moment, so it holds the former locale for the destructor to put back.
    BritishLocale() { QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom)); }
    ~BritishLocale() { QLocale::setDefault(m_saved); }

private:
    QLocale m_saved;
};

} // namespace

TEST(LongTimes, WrittenWithoutTimeZoneName)
{
    BritishLocale british;
    // Without a zone at the end of the long format, the cases below would pass even if nothing
    // removed it.
    ASSERT_TRUE(QLocale().timeFormat(QLocale::LongFormat).endsWith(QLatin1Char('t')));
    struct Case
    {
        const char *where;
        std::function<QString()> text;
        QRegularExpression expected;
    };
    // Day 15 cannot be read as a month, so a swapped date order would show up.
    const QDateTime created(QDate(2026, 12, 15), QTime(11, 40, 26));
    QTemporaryDir folder;
    shelltest::LoopRig r;
    const QString logDir = r.rig.home() + QStringLiteral("/log");
    QDir().mkpath(logDir);
    const Case cases[] = {
        {"batch summary",
         [&] {
             BatchReportHeader h;
             h.created = created;
             // Picks the fourth line of the report, counting from 0.
             return QString::fromLatin1(batchReportText(h, {})).section(QStringLiteral("\r\n"), 3, 3);
         },
         QRegularExpression(QStringLiteral("^Created:\\t\\t15/12/2026 11:40:26$"))},
        {"DEFAULT.KFG",
         [&] {
             // No time is passed in here, so the pattern can check only the shape of the stamp and
             // not its value.
             EXPECT_TRUE(Station::provideDefaultConfiguration(folder.path(), folder.path() + QStringLiteral("/none")));
             return IniFile(folder.path() + QStringLiteral("/DEFAULT.KFG"))
                 .ReadString(QStringLiteral("General"), QStringLiteral("Created"), QString());
         },
         QRegularExpression(QStringLiteral("^\\d\\d/\\d\\d/\\d{4} \\d\\d:\\d\\d:\\d\\d$"))},
        {"programmer-error log",
         [&] {
             LineLog log(QStringLiteral("operation log"));
             ProgrammerErrorLog::LogToFile(r.script(), 0, logDir, 1, created, log);
             QFile f(ProgrammerErrorLog::fileName(logDir, 0, created));
             EXPECT_TRUE(f.open(QIODevice::ReadOnly));
             // Takes the second line of the file and its third field; the file name is built from
             // the same created time that was logged.
             return QString::fromLatin1(f.readAll().split('\n').value(1)).section(QLatin1Char(';'), 2, 2);
         },
         QRegularExpression(QStringLiteral("^11:40:26$"))},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.where);
        const QString text = c.text();
        EXPECT_TRUE(c.expected.match(text).hasMatch()) << text.toStdString();
    }
}
