/*
 * These commands test values of the unit's record and turn the outcome into a line result, a
 * record write or a collected failure text. cmdVerifyReadDbValues and cmdCheckUpdateDatabase have
 * their conditions judged through verify, while cmdCheckDatabaseValue examines the form and range
 * of one value itself. Unwanted outcomes of cmdCheckUpdateDatabase gather in the channel frame's
 * CheckDatabaseErrors, so cmdProcessDatabaseResults has to run after those lines to report them.
 */
#include "commands/RecordCheckCommands.h"

#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/CommandTable.h"
#include "engine/ScriptCodes.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "platform/UtilsVCL.h"
#include "jobs/ProgrammingData.h"
#include "records/RecordStore.h"

#include <optional>

namespace {

const QString kBar = QStringLiteral("|");
const QString kLineBreak = QStringLiteral("\n");

// One record condition; a read failure is told apart from a value that does not match.
struct ConditionResult
{
    bool holds = false;
    bool readFailed = false;
    QString detail;
};

ConditionResult verify(CommandContext &ctx, const QString &condition, const QString &name)
{
    ConditionResult r;
    r.holds = ProgrammingData::of(ctx.engine).VerifyReadData(ctx.channel, condition, name, r.readFailed, r.detail);
    return r;
}

// A number of the check's line, -1 when missing or no number.
qint64 numberOrMinusOne(const QString &text)
{
    // Here -1 also means "no limit" to cmdCheckDatabaseValue, so a negative bound cannot be
    // expressed: "12" gives 12, while "" and "abc" give -1.
    qint64 value = -1;
    return CommandText::toInt64(text.trimmed(), value) ? value : -1;
}

} // namespace

// A failed condition does not stop the loop; the texts of the failed checks are joined and
// reported together at the end. The keyword is 18 characters long, which is why mid(18) finds the
// list, so the two must change together.
bool cmdVerifyReadDbValues(CommandContext &ctx)
{
    // The list starts after the keyword as the line was written.
    const QString list = trimBlanks(ctx.line.mid(18));
    QString failures;
    QString lastReference, lastResult;
    bool lastWritten = false;
    for (int i = 1;; ++i) {
        // The first check that is blank after trimming ends the list, so nothing behind it is run.
        const QString check = gGetWord(list, i, kBar).trimmed();
        if (check.isEmpty())
            break;
        const QString name = gGetWord(check, 1, QStringLiteral("@")).trimmed();
        QString note = gGetWord(check, 2, QStringLiteral("@")).trimmed();
        QString condition = gGetWord(check, 3, QStringLiteral("@")).trimmed();
        // With two fields, as in "A@x", the second is the condition and there is no note; with
        // three, as in "A@n@x", "n" is the note.
        if (condition.isEmpty()) {
            condition = note;
            note.clear();
        }
        // The result reference belongs to whichever field holds the condition.
        QString reference;
        // The first "&" divides: "x&T.F" becomes the condition "x" and the reference "T.F". It has
        // to be cut off before verify sees the condition.
        const qsizetype amp = condition.indexOf(QLatin1Char('&'));
        if (amp >= 0) {
            reference = condition.mid(amp + 1);
            condition = condition.left(amp);
        }
        note.replace(QLatin1String("\\n"), kLineBreak);
        if (!note.isEmpty())
            note += kLineBreak;

        const ConditionResult r = verify(ctx, condition, name);
        const QString result = r.holds ? QStringLiteral("PASS") : QStringLiteral("FAIL");
        if (!r.holds)
            failures += note + r.detail + kLineBreak;

        // Only an immediate repeat of the same reference and result is skipped. PASS, PASS, FAIL
        // on one reference makes two writes and leaves FAIL in the field.
        if (reference.isEmpty() || (lastWritten && reference == lastReference && result == lastResult))
            continue;
        QString table, field;
        RecordText::splitReference(reference, table, field);
        bool unusedWait = false;
        if (!ctx.records().DBData(false, ctx.channel, table, field, result, unusedWait, ctx.message))
            return false;
        lastWritten = true;
        lastReference = reference;
        lastResult = result;
    }
    if (failures.isEmpty())
        return true;
    ctx.message = failures;
    return false;
}

bool cmdCheckUpdateDatabase(CommandContext &ctx)
{
    // The line is cut in two ways: commas give the text, mode, target and values, while "#" sets
    // off the groups, which use commas of their own.
    auto comma = [&](int n) { return CommandText::field(ctx.line, n, QLatin1Char(',')); };
    const QString failText = comma(2);
    const QString mode = comma(3);
    const QString target = comma(4);
    const QString valueIfTrue = comma(5);
    const QString valueIfFalse = comma(6);
    const QString groups = CommandText::field(ctx.line, 2, QLatin1Char('#'));

    // Groups are alternatives; the conditions of one group must all hold.
    bool outcome = groups.isEmpty();
    QString lastDetail;
    // Without groups the outcome is already true and the loop is skipped. Otherwise the first
    // group that holds ends the search: "A,x,y|B,z" means x and y on A, or else z on B.
    for (int g = 1; !outcome; ++g) {
        const QString group = gGetWord(groups, g, kBar).trimmed();
        if (group.isEmpty())
            break;
        const QString name = CommandText::field(group, 1, QLatin1Char(','));
        // A group that has a name but no conditions counts as holding.
        bool allHold = true;
        for (int c = 2;; ++c) {
            const QString condition = CommandText::field(group, c, QLatin1Char(','));
            if (condition.isEmpty())
                break;
            const ConditionResult r = verify(ctx, condition, name);
            // An unreadable value is not a false condition: the line fails here for both command
            // codes, before the target is written or anything is collected.
            if (r.readFailed) {
                ctx.message = failText + r.detail + kLineBreak;
                return false;
            }
            if (!r.detail.isEmpty())
                lastDetail = r.detail;
            if (!r.holds) {
                allHold = false;
                break;
            }
        }
        outcome = allHold;
    }

    if (!target.isEmpty()) {
        const QString value = outcome ? valueIfTrue : valueIfFalse;
        // An empty value for the outcome means the target is left untouched, so a line can write
        // on one outcome only.
        if (!value.isEmpty() && !ctx.records().TransferReadData(ctx.channel, -1, target, value, ctx.message))
            return false;
    }

    // With any other mode text the outcome never fails the line, which then serves only to write
    // the target.
    const bool unwanted = (mode == QLatin1String("FAIL_ON_TRUE") && outcome)
                          || (mode == QLatin1String("FAIL_ON_FALSE") && !outcome);
    if (!unwanted)
        return true;
    ctx.message = failText;
    if (!lastDetail.isEmpty())
        ctx.message += kLineBreak + lastDetail;
    QString &collected = ctx.engine.frame(ctx.channel).CheckDatabaseErrors;
    if (!collected.isEmpty())
        collected += kLineBreak;
    collected += ctx.message;
    // CHECKUPDATEDATABASE2 passes despite the failure and leaves the collected text to
    // cmdProcessDatabaseResults; the plain command fails at once, though its text is collected
    // too.
    return ctx.code == ScriptCode::CHECKUPDATEDATABASE2;
}

bool cmdProcessDatabaseResults(CommandContext &ctx)
{
    // The collected text is read but not cleared here, so running the command again reports the
    // same failures.
    const QString &collected = ctx.engine.frame(ctx.channel).CheckDatabaseErrors;
    if (collected.isEmpty())
        return true;
    ctx.message = collected;
    return false;
}

bool cmdCheckDatabaseValue(CommandContext &ctx)
{
    auto hash = [&](int n) { return gGetWord(ctx.line, n, QStringLiteral("#")); };
    const QString reference = hash(2);
    int length = -1;
    if (!CommandText::toInt(hash(3).trimmed(), length))
        length = -1;
    const QString type = hash(4);
    const int partStart = CommandText::toIntDef(hash(5).trimmed(), -1);
    const int partLength = CommandText::toIntDef(hash(6).trimmed(), -1);
    const qint64 minimum = numberOrMinusOne(hash(7));
    const qint64 maximum = numberOrMinusOne(hash(8));
    const bool unique = gGetWord(ctx.work, 9, QStringLiteral("#")).trimmed() == QLatin1String("CHECK");

    QString value;
    if (!ctx.records().GetWriteData(ctx.channel, value, reference, ctx.message))
        return false;
    // The length is checked on the whole value, before any part is cut out.
    if (length >= 0 && value.size() != length) {
        ctx.message = QStringLiteral("ERROR Check Database Value - Incorrect String Length");
        return false;
    }
    // Positions count from 1: "AB1234" with start 3 and length 2 gives "12". If either number is
    // missing or below 1, the whole value is used.
    const QString part = (partStart < 1 || partLength < 1) ? value : value.mid(partStart - 1, partLength);

    // std::nullopt: a number too large for 64 bits, which no range admits.
    std::optional<qint64> number = -1;
    // Any other type leaves number at -1 without a character check, so a minimum of 0 or more then
    // rejects the value.
    if (type == QLatin1String("HEX")) {
        if (!AllHexCharacters(part)) {
            ctx.message = QStringLiteral("ERROR Check Database Value - Only HEX characters allowed");
            return false;
        }
        qint64 n = 0;
        // The "$" prefix makes the digits read as hexadecimal, so "1F" becomes 31.
        number = CommandText::toInt64(QStringLiteral("$") + part, n) ? std::optional<qint64>(n) : std::nullopt;
    } else if (type == QLatin1String("INTEGER")) {
        if (!AllIntegerCharacters(part)) {
            ctx.message = QStringLiteral("ERROR Check Database Value - Only INTEGER characters allowed");
            return false;
        }
        qint64 n = 0;
        number = CommandText::toInt64(part, n) ? std::optional<qint64>(n) : std::nullopt;
    }
    const bool bounded = minimum >= 0 || maximum >= 0;
    // Each limit applies only when it is 0 or more, and both are inclusive: with minimum 16 and no
    // maximum, 15 fails and 16 passes.
    if (bounded && (!number || (minimum >= 0 && *number < minimum) || (maximum >= 0 && *number > maximum))) {
        ctx.message = QStringLiteral("ERROR Check Database Value - Out of Range\nValue:\t") + part
                      + QStringLiteral("\nAllowed range:\t") + gIntToHex(QStringLiteral("0x"), 8, minimum)
                      + QStringLiteral(" to ") + gIntToHex(QStringLiteral("0x"), 8, maximum);
        return false;
    }
    // Uniqueness is tested last, on the whole value and not on the part used for the range.
    if (unique && !ctx.records().CheckIsUnique(ctx.channel, value, reference, ctx.message))
        return false;
    return true;
}
