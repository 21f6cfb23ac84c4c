#pragma once
// The programmer-error log (one record per failed run, in one file per node address and
// hour) and the firmware-version consistency check.

#include <QDateTime>
#include <QString>
#include <QStringList>

class LineLog;
class TBrixScript;

namespace ProgrammerErrorLog {

inline const QString Header = QStringLiteral(
    "System Error Code;System State;Time;Firmware Version;Target Version;Pre-programming Current(mA);"
    "Supply Current(mA);Flash Total Write Time(ms);Flash Worst Write Time(ms);EEPROM total time(ms);"
    "EEPROM Worst time(ms);Target Total programming time(ms)");

// logPath/"<node> - <h AM/PM dd_mm_yyyy>.LOG"
QString fileName(const QString &logPath, int node, const QDateTime &when);

// TfPell::LogToFile: reads the supply current and the run's times from the channel's
// programmer (up to retryCount attempts each) and appends the record to log's file.
void LogToFile(TBrixScript &script, int channel, const QString &logPath, int retryCount, const QDateTime &when,
               LineLog &log);

} // namespace ProgrammerErrorLog

// The message of the firmware check, or empty when the versions agree.
QString ValidateH8Version(const QStringList &versionLabels);
