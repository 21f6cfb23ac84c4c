// The target's signature: the check against up to three expected values, the mask of bits
// the check ignores, the trace line, and the choice of a project by signature.
//
// A mismatching check does not retry in place: it resets the programmer and inserts lines
// after its own that reload the project, enter programming mode again and then check once
// more, the count of recoveries made carried in the re-inserted line. So no state survives
// between ticks, and the operator's abort still reaches the channel between tries.

#include "commands/SignatureCommands.h"

#include "commands/CommandPattern.h"
#include "commands/SignatureCommands.h"
#include "commands/CommandSupport.h"
#include "commands/RecoveryLines.h"
#include "engine/BrixScript.h"
#include "engine/ScriptCodes.h"
#include "link/ProgrammerLink.h"
#include "platform/Clock.h"
#include "platform/UtilsVCL.h"

#include <array>
#include <optional>

namespace {

constexpr qint64 RecoveryPauseMs = 100;
constexpr qint64 NotRespondingSignature = 0x102;
constexpr qint64 LockedSignature = 0x16E60001;

const QString kNoRetry = QStringLiteral("NO_RETRY");
const QString kInvalidSignature = QStringLiteral("Invalid Signature read for project");

// Why the check failed, in the words the line's operator reads.
QString failureText(const QString &section, qint64 read, const std::array<qint64, 3> &expected)
{
    QString text;
    if (!section.isEmpty())
        text = QStringLiteral("Signature Read Failed at ") + QuotedStr(section) + QStringLiteral(" Section\n");
    text += read == 0 ? QStringLiteral("Signature Failure: failed to read back signature")
                      : QStringLiteral("Signature Failure: read back ") + FormatSignature(read);
    text += QStringLiteral(", Expected: ");
    bool first = true;
    for (qint64 e : expected) {
        if (e == 0)
            continue;
        if (!first)
            text += QStringLiteral(" or ");
        text += FormatSignature(e);
        first = false;
    }
    if (read == NotRespondingSignature)
        text += QStringLiteral(".\nDevice is LOCKED or NOT RESPONDING\n");
    else if (read == LockedSignature)
        text += QStringLiteral(".\n\nThe target device is locked\nTo unlock the target device, select "
                               "\u2018Always erase locked device\u2019 in the \u2018Erase settings\u2019.\n");
    return text;
}

bool anyMatches(const std::array<qint64, 3> &expected, qint64 read, int mask)
{
    for (qint64 e : expected)
        if (e != 0 && SignatureMatch::matches(e, read, mask))
            return true;
    return false;
}

} // namespace

namespace SignatureMatch {

bool matches(qint64 expected, qint64 read, int mask)
{
    const qint64 ignored = qint64(mask); // sign-extended: a negative mask covers the upper half
    return (expected | ignored) == (read | ignored);
}

QString lookup(const QString &map, qint64 signature)
{
    const QString key = FormatSignature(signature).toUpper();
    for (const QString &entry : fromCommaText(map)) {
        const qsizetype eq = entry.indexOf(QLatin1Char('='));
        if (eq > 0 && entry.left(eq).toUpper() == key)
            return entry.mid(eq + 1);
    }
    return {};
}

} // namespace SignatureMatch

bool cmdCheckSignature(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    const PellState &f = engine.frame(ctx.channel);

    std::array<qint64, 3> expected{};
    for (int i = 0; i < 3; ++i)
        if (!CommandText::toInt64(ctx.word(i + 2), expected[std::size_t(i)]))
            expected[std::size_t(i)] = 0;
    const QString retry = CommandText::field(ctx.work, 2, QLatin1Char('#'));
    const bool noRetry = retry == kNoRetry;
    const QString section = CommandText::field(ctx.line, 3, QLatin1Char('#'));

    if (expected[0] == 0) {
        ctx.message = QStringLiteral("No Signature to check was set");
        return false;
    }

    const int made = CommandText::toIntDef(retry, 0);
    // Every request of the check and its reset is made once: a recovery is the retry. The
    // link's own count comes back on every way out, the inserted-lines one included.
    std::optional<LinkAttemptsScope> once;
    int attempts = 0;
    if (ProgrammerLink *link = engine.Link()) {
        attempts = link->Attempts();
        once.emplace(*link, 1);
    }

    if (made <= attempts) {
        if (anyMatches(expected, f.Signature, f.SignatureMask)) {
            ctx.message = QStringLiteral("Signature Pass");
            return true;
        }
        if (!noRetry) {
            engine.clock().sleepMs(RecoveryPauseMs);
            // A programmer that cannot be reset cannot be recovered either: the command ends
            // with the reset's own text rather than resetting for ever.
            if (!engine.ProcessLine(ctx.channel, QStringLiteral("ResetBrix"), ctx.message, ctx.wait))
                return false;
            engine.clock().sleepMs(RecoveryPauseMs);
            QStringList lines = RecoveryLines::nimbusMode(engine, ctx.channel);
            lines << CommandText::field(ctx.work, 1, QLatin1Char('#')) + QStringLiteral(" #")
                         + QString::number(made + 1);
            RecoveryLines::insertAfterCurrentLine(engine, ctx.channel, lines);
            return true;
        }
    }

    ctx.message = failureText(section, f.Signature, expected);
    return false;
}

bool cmdSignatureMask(CommandContext &ctx)
{
    const int mask = CommandText::toIntDef(ctx.word(2), 0);
    ctx.engine.frame(ctx.channel).SignatureMask = mask >= 1 ? mask : 0;
    return true;
}

bool cmdDisplaySignature(CommandContext &ctx)
{
    ctx.engine.WriteLine(QStringLiteral("Signature read back: ")
                             + FormatSignature(ctx.engine.frame(ctx.channel).Signature),
                         ctx.channel, true, false);
    return true;
}

bool cmdProgramBySignature(CommandContext &ctx)
{
    const QString project = SignatureMatch::lookup(ctx.word(2), ctx.engine.frame(ctx.channel).Signature);
    if (project.isEmpty()) {
        ctx.message = kInvalidSignature;
        return false;
    }
    const QString start = ctx.code == ScriptCode::GOIMMEDIATEPROGBYSIG ? QStringLiteral("GoImmediateProg $")
                                                                       : QStringLiteral("TargetAutoProg $");
    return ctx.engine.ProcessLine(ctx.channel, start + project, ctx.message, ctx.wait);
}

bool cmdSetProgProjectBySignature(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    const QString project = SignatureMatch::lookup(ctx.word(2), f.Signature);
    if (project.isEmpty()) {
        ctx.message = kInvalidSignature;
        return false;
    }
    f.ProgrammingProject = CommandText::field(f.BaseProject, 1, QLatin1Char('#')) + QLatin1Char('#') + project;
    ctx.message = QStringLiteral("Set base project to ") + project;
    return true;
}
