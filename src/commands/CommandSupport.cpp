/*
 * Reads numbers and fields from script text and gives the command handlers short routes into the
 * engine and its jobs. In CommandText, parseNumber splits a number into sign, base and magnitude,
 * and toInt and toInt64 each apply their own range rules to the result. CommandOps mostly passes
 * calls on; where a function takes the caller's CommandContext, it may report a failure, ask for a
 * wait or change the running line through it.
 */
#include "commands/CommandSupport.h"
#include "platform/AtomicFile.h"

#include "platform/Paths.h"
#include "jobs/IncrementalSources.h"
#include "jobs/Jobs.h"
#include "jobs/ProgrammingData.h"
#include "jobs/ProjectList.h"
#include "engine/BrixScript.h"
#include "engine/CommandTable.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "platform/UtilsVCL.h"


#include <limits>

namespace CommandText {

namespace {

// A script number's sign, base and magnitude; false when the text is none.
bool parseNumber(const QString &text, bool &negative, int &base, quint64 &magnitude)
{
    QString t = text;
    negative = false;
    // Only one sign is taken off, and before the base prefix: -$10 is -16, while --5 and $-10 are
    // refused by the digit check below.
    if (t.startsWith(QLatin1Char('-')) || t.startsWith(QLatin1Char('+'))) {
        negative = t.startsWith(QLatin1Char('-'));
        t.remove(0, 1);
    }
    base = 10;
    if (t.startsWith(QLatin1Char('$'))) {
        base = 16;
        t.remove(0, 1);
    } else if (t.startsWith(QLatin1String("0X"), Qt::CaseInsensitive)) {
        base = 16;
        t.remove(0, 2);
    }
    // Reached with nothing left for an empty text, a lone sign or a bare prefix such as 0x.
    if (t.isEmpty())
        return false;
    // Checked character by character because toULongLong by itself also takes surrounding blanks,
    // which are no part of a script number.
    for (QChar c : t) {
        const bool digit = c.isDigit() && c.unicode() < 0x80;
        const bool hex = base == 16 && QStringLiteral("abcdefABCDEF").contains(c);
        if (!digit && !hex)
            return false;
    }
    bool ok = false;
    magnitude = t.toULongLong(&ok, base);
    return ok;
}

} // namespace

bool toInt(const QString &text, int &value)
{
    bool negative = false;
    int base = 10;
    quint64 v = 0;
    if (!parseNumber(text, negative, base, v))
        return false;
    // Hexadecimal words may spell the full 32 bits, as a script writes a negative number.
    if (base == 16 && !negative && v <= 0xFFFFFFFFULL) {
        // 0xFFFFFFFE becomes -2. The same value in decimal, 4294967294, is refused by the range
        // check below.
        value = int(quint32(v));
        return true;
    }
    // The negative range is one larger, so -2147483648 passes; negating as qint64 keeps that value
    // from overflowing.
    if (v > quint64(std::numeric_limits<int>::max()) + (negative ? 1 : 0))
        return false;
    value = negative ? int(-qint64(v)) : int(v);
    return true;
}

bool toInt64(const QString &text, qint64 &value)
{
    bool negative = false;
    int base = 10;
    quint64 v = 0;
    if (!parseNumber(text, negative, base, v))
        return false;
    // Hexadecimal words may spell all 64 bits.
    if (base == 16 && !negative) {
        value = qint64(v);
        return true;
    }
    if (v > quint64(std::numeric_limits<qint64>::max()) + (negative ? 1 : 0))
        return false;
    // Subtracting in unsigned arithmetic gives the right bits even for the lowest qint64, whose
    // magnitude no qint64 can hold.
    value = negative ? qint64(0 - v) : qint64(v);
    return true;
}

// A text that spells the default cannot be told from an unreadable one, so callers choose a
// default that suits both.
int toIntDef(const QString &text, int defaultValue)
{
    int value = 0;
    return toInt(text, value) ? value : defaultValue;
}

QString field(const QString &text, int n, QChar separator)
{
    return gGetWord(text, n, QString(separator)).trimmed();
}

QString localFloat(double value, int decimals)
{
    QString text = decimals < 0 ? QString::number(value, 'g', 15) : QString::number(value, 'f', decimals);
    // QString::number writes a point in every locale, so the station's separator is put in
    // afterwards.
    return text.replace(QLatin1Char('.'), GetDecimalSeparator());
}

} // namespace CommandText

namespace CommandOps {

bool getFirmwareVersion(TBrixScript &engine, int channel)
{
    TProgTypes model{};
    return engine.programmer().GetFirmwareVersion(channel, model);
}

bool getPreviewRetry(TBrixScript &engine, int channel, int count)
{
    return count > 0 && ProjectList::of(engine).GetPreviewRetry(channel, count);
}

QString GetFileName(const TBrixScript &engine, const QString &name)
{
    return ProgrammingData::findScriptFile(engine, name);
}

QString promptAnswer(const TBrixScript &engine, const QString &key)
{
    // The = belongs to the prefix, so the key Lot does not find LotSize=5. The first matching line
    // wins.
    const QString prefix = key + QLatin1Char('=');
    for (const QString &line : engine.GlobalProjectsList) {
        if (line.startsWith(prefix))
            return line.mid(prefix.size());
    }
    return {};
}

QString outputFileName(const TBrixScript &engine, const QString &name)
{
    return ProgrammingData::outputFile(engine, name);
}

bool writeOutputFile(CommandContext &ctx, const QString &name, const QByteArray &bytes)
{
    const QString path = outputFileName(ctx.engine, name);
    if (path.isEmpty()) {
        ctx.message = QStringLiteral("Failed to create file ") + name;
        return false;
    }
    QString reason;
    if (!AtomicFile::replace(path, bytes, &reason)) {
        ctx.message = QStringLiteral("Failed to create file ") + path + QLatin1Char('\n') + reason;
        return false;
    }
    return true;
}

// A message or wait set by the line is dropped here, so the caller has to supply its own text on
// false.
bool runSubLine(CommandContext &ctx, const QString &line)
{
    QString message;
    bool wait = false;
    return ctx.engine.ProcessLine(ctx.channel, line, message, wait);
}

// An entry Demo=4 gives 5. A name that is not listed, or whose page is no number, leaves -1 and
// gives 0. The first entry of that name decides, whatever its case.
quint16 pageOfProject(const TBrixScript &engine, int channel, const QString &name)
{
    int page = -1;
    if (const QStringList *list = engine.ProjectPreview[channel].get()) {
        for (const QString &entry : *list) {
            const int eq = entry.indexOf(QLatin1Char('='));
            if (eq < 0 || entry.left(eq).compare(name, Qt::CaseInsensitive) != 0)
                continue;
            page = CommandText::toIntDef(entry.mid(eq + 1), -1);
            break;
        }
    }
    return quint16(page + 1);
}

void replaceCurrentLine(CommandContext &ctx, const QString &text)
{
    QStringList &lines = ctx.engine.ScriptLines[ctx.channel];
    const int at = ctx.engine.CurrentLine[ctx.channel];
    // With no valid current line, nothing is changed.
    if (at >= 0 && at < lines.size())
        lines[at] = text;
}

// False means that no store is being waited for and the context is untouched, so the caller can
// report its own failure.
bool waitForRepository(CommandContext &ctx, const QString &message)
{
    if (!Jobs::of(ctx.engine).sources.waitingForStore(ctx.channel))
        return false;
    ctx.message = message;
    ctx.engine.frame(ctx.channel).SetCurrentStatusCaption(message);
    ctx.wait = true;
    return true;
}

} // namespace CommandOps
