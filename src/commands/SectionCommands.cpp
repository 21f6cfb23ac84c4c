/*
 * Opens and closes a script's retry and test sections and steers the script by record conditions.
 * A section is open while the channel's frame holds the index of its start line; -1 closes it. The
 * start commands also rewrite their own script line into a fixed shape ending in a mark, which
 * refuses a second run of that line and lets the end of a test section read tag and name back.
 * Conditions act by moving the channel's current line, from which the script goes on.
 */
#include "commands/SectionCommands.h"

#include "engine/BrixScript.h"
#include "platform/UtilsVCL.h"
#include "engine/RecordOps.h"
#include "jobs/ProgrammingData.h"
#include "platform/CodePage.h"

namespace {

const QString kHash = QStringLiteral("#");
// The section and condition keywords are 16 letters; their parameters start after them
// and one separator.
constexpr int KeywordWidth = 16;
// Stands for a limit that is absent or no number; a script that writes -5 itself is refused the
// same way.
constexpr int MissingLimit = -5;

int fieldNumber(const QString &text, int n, int fallback)
{
    bool ok = false;
    const int value = gGetWord(text, n, kHash).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

void rewriteOwnLine(CommandContext &ctx, const QString &text)
{
    QStringList &lines = ctx.engine.ScriptLines[ctx.channel];
    const int at = ctx.engine.CurrentLine[ctx.channel];
    if (at >= 0 && at < lines.size())
        lines[at] = text;
}

enum class ConditionOutcome { Hold, DoNotHold, ReadFailed };

ConditionOutcome evaluate(CommandContext &ctx, const QString &caption, QString &detail)
{
    const QString text = ctx.line.mid(KeywordWidth);
    // Commas join conditions as AND: the first that fails decides, and the first blank item ends
    // the list, so an empty list holds.
    for (int i = 1;; ++i) {
        const QString condition = gGetWord(text, i, QStringLiteral(",")).trimmed();
        if (condition.isEmpty())
            return ConditionOutcome::Hold;
        bool readFailed = false;
        if (ProgrammingData::of(ctx.engine).VerifyReadData(ctx.channel, condition, caption, readFailed, detail))
            continue;
        // VerifyReadData returns false both for a condition not met and for a failed read;
        // readFailed tells them apart, since only the second fails the command.
        return readFailed ? ConditionOutcome::ReadFailed : ConditionOutcome::DoNotHold;
    }
}

// Runs the condition list and moves the channel's current line by the outcome; the line
// after the returned current one runs next.
bool condition(CommandContext &ctx, const QString &keyword, const QString &caption, bool toLabel)
{
    QString detail;
    const ConditionOutcome outcome = evaluate(ctx, caption, detail);
    if (outcome == ConditionOutcome::ReadFailed) {
        ctx.message = QStringLiteral("Error in Section Condition - ") + detail + QLatin1Char('\n');
        return false;
    }
    const QStringList &lines = ctx.engine.ScriptLines[ctx.channel];
    int &current = ctx.engine.CurrentLine[ctx.channel];
    // Trimming and upper-casing make indentation and case irrelevant, so keyword has to be passed
    // in upper case.
    auto upperLine = [&](int i) { return CodePage::upperWindows1252(lines.at(i).trimmed()); };

    if (outcome == ConditionOutcome::Hold) {
        // Alternatives below an accepted condition are passed over.
        for (int i = current + 1; i < lines.size(); ++i) {
            const QString next = upperLine(i);
            if (next.isEmpty())
                break;
            if (!next.startsWith(keyword)) {
                // Stops one short of the line to run: with conditions on 5 to 7 and 5 holding, i
                // reaches 8, current becomes 7 and 8 runs next.
                current = i - 1;
                break;
            }
        }
        return true;
    }

    // An alternative directly below gets its turn: current stays, so that line is evaluated next.
    // Consecutive condition lines therefore act as OR.
    if (current + 1 < lines.size() && upperLine(current + 1).startsWith(keyword))
        return true;
    if (toLabel) {
        for (int i = current + 1; i < lines.size(); ++i) {
            if (upperLine(i).startsWith(QLatin1Char(':'))) {
                current = i - 1;
                return true;
            }
        }
        // With no label below, the last line becomes current and nothing is left to run.
        current = int(lines.size()) - 1;
        return true;
    }
    // Passes over two lines: from 10, current becomes 12 and 13 runs next.
    if (current + 1 < lines.size())
        current += 2;
    return true;
}

} // namespace

bool cmdStartRetrySection(CommandContext &ctx)
{
    const int limit = fieldNumber(ctx.line, 2, 0);
    const QString question = gGetWord(ctx.line, 3, kHash);
    // Field 4 is the mark added below: "StartRetrySection #3#Again?" becomes "StartRetrySection
    // #3#Again?#1", and running that line again stops here.
    if (fieldNumber(ctx.line, 4, 0) != 0) {
        ctx.message = QStringLiteral("START_RETRY_SECTION Error");
        return false;
    }
    ctx.engine.frame(ctx.channel).StartRetrySection = ctx.engine.CurrentLine[ctx.channel];
    rewriteOwnLine(ctx, QStringLiteral("StartRetrySection #") + QString::number(limit) + kHash + question
                            + QStringLiteral("#1"));
    return true;
}

bool cmdEndRetrySection(CommandContext &ctx)
{
    ctx.engine.frame(ctx.channel).StartRetrySection = -1;
    return true;
}

bool cmdStartTestSection(CommandContext &ctx)
{
    const QString tag = gGetWord(ctx.line.mid(KeywordWidth), 1, kHash).trimmed();
    if (tag.isEmpty()) {
        ctx.message = QStringLiteral("Invalid StartTestSection command, no Test name specified.");
        return false;
    }
    const QString name = gGetWord(ctx.line, 2, kHash).trimmed();
    const int limit = fieldNumber(ctx.line, 3, MissingLimit);
    if (limit == MissingLimit) {
        ctx.message = QStringLiteral("Invalid arguments in StartTestSection command");
        return false;
    }
    const QString question = gGetWord(ctx.line, 4, kHash);
    if (fieldNumber(ctx.line, 5, 0) != 0) {
        ctx.message = QStringLiteral("START_TEST_SECTION Error");
        return false;
    }
    // Reached only once all fields are accepted, so a refused command leaves the frame, the script
    // line and the stored results as they were.
    ctx.engine.frame(ctx.channel).StartTestSection = ctx.engine.CurrentLine[ctx.channel];
    rewriteOwnLine(ctx, QStringLiteral("StartTestSection ") + tag + kHash + name + QStringLiteral(" #")
                            + QString::number(limit) + kHash + question + QStringLiteral("#1"));
    ctx.engine.records().StoreTestResults(ctx.channel, tag, name, 0, QString(), QString());
    return true;
}

bool cmdEndTestSection(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    // The frame keeps only the line's index, so tag and name are parsed again from the rewritten
    // start line. With no section open, no PASS is stored.
    if (f.StartTestSection >= 0) {
        const QString start = ctx.engine.GetLine(ctx.channel, f.StartTestSection);
        const QString tag = gGetWord(start.mid(KeywordWidth), 1, kHash).trimmed();
        const QString name = gGetWord(start, 2, kHash).trimmed();
        ctx.engine.records().StoreTestResults(ctx.channel, tag, name, -1, QStringLiteral("PASS"), QString());
    }
    f.StartTestSection = -1;
    return true;
}

bool cmdSectionCondition(CommandContext &ctx)
{
    return condition(ctx, QStringLiteral("SECTIONCONDITION"), QStringLiteral("Section Condition"), true);
}

bool cmdCommandCondition(CommandContext &ctx)
{
    return condition(ctx, QStringLiteral("COMMANDCONDITION"), QStringLiteral("Command Condition"), false);
}
