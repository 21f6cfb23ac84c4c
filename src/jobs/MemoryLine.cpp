/*
 * Cuts a memory command line into its parts on demand: the line is kept as passed, and each
 * accessor splits it afresh, so calls need no order and share no state. Position words go through
 * readPosition, which tries them as numbers before asking the unit's record.
 */
#include "jobs/MemoryLine.h"

#include "engine/RecordOps.h"
#include "platform/UtilsVCL.h"

#include <limits>

QString MemoryLine::word(int n) const
{
    return gGetWord(m_line, n, QStringLiteral(" ")).trimmed();
}

QString MemoryLine::afterWord(int n) const
{
    qsizetype at = 0;
    // Steps over n single blanks, so the rest may hold blanks itself: with n = 3, "W 0 4 my
    // file.hex|OK" gives "my file.hex". A line with fewer blanks gives empty text.
    for (int blank = 0; blank < n; ++blank) {
        at = m_line.indexOf(QLatin1Char(' '), at);
        if (at < 0)
            return QString();
        ++at;
    }
    return gGetWord(m_line.mid(at), 1, QStringLiteral("|")).trimmed();
}

QString MemoryLine::bar(int n) const
{
    return gGetWord(m_line, n, QStringLiteral("|")).trimmed();
}

QString MemoryLine::markedText(QChar mark) const
{
    const QString field = gGetWord(m_line, 2, QString(mark));
    return gGetWord(field, 1, QStringLiteral("|")).trimmed();
}

QString MemoryLine::statusText() const
{
    QString text = bar(2);
    if (text.isEmpty())
        return text;
    // Inner quotes are doubled before the outer ones go on, so it's becomes 'it''s'.
    text.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + text + QLatin1Char('\'');
}

QString MemoryLine::errorText() const
{
    QString text = bar(4);
    if (text.isEmpty())
        return text;
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return text + QLatin1Char('\n');
}

bool MemoryLine::readPosition(RecordOps &records, int channel, const QString &word, const QString &emptyText,
                              const QString &invalidText, std::int32_t &value, QString &message,
                              std::int32_t minimum)
{
    if (word.isEmpty()) {
        message = emptyText;
        return false;
    }
    // A number below minimum falls through to the record lookup: with minimum 0, "-1" is looked up
    // as a field name.
    if (const std::optional<std::int32_t> direct = ScriptNumber::toInt32(word); direct && *direct >= minimum) {
        value = *direct;
        return true;
    }
    QString stored;
    if (!records.GetWriteData(channel, stored, word, message))
        return false;
    const std::optional<std::int32_t> fromRecord = ScriptNumber::toInt32(stored);
    if (!fromRecord || *fromRecord < minimum) {
        message = invalidText;
        return false;
    }
    value = *fromRecord;
    return true;
}
