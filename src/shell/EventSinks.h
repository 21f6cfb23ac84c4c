#pragma once
// The line files the main window writes for every engine line: the command history of a
// unit's production record and the daily commands log. Each line opens, appends to and
// closes its file, so another program can read the files between lines.

#include "platform/LineLog.h"

#include <QDateTime>
#include <QString>

#include <functional>

class CommandsLog
{
public:
    // "**", the local date and time ("short date\thh:nn:ss:zzz"), " - ", the text, CR LF, in
    // Windows-1252 (a character it lacks is "?").
    static QByteArray formatLine(const QDateTime &when, const QString &text);
    // scriptPath/debug/CommandHistory_<mmddyy>_<record id>.TXT
    static QString historyPath(const QString &scriptPath, const QDate &day, int recordId);
    // The pattern with its "%s" replaced by the date as yyyy_mm_dd; other characters,
    // "%" included, stay as they are.
    static QString logPath(const QString &pattern, const QDate &day);

    // The clock that dates lines and picks the day's files (tests replace it).
    std::function<QDateTime()> now = [] { return QDateTime::currentDateTime(); };

    // The files, each saying its first refused line once (LineLog); the operation log is
    // the programmer-error log of the Log folder.
    LineLog history{QStringLiteral("command history")};
    LineLog commands{QStringLiteral("commands log")};
    LineLog operations{QStringLiteral("operation log")};
};
