// The programmer's own state rather than the target's: its diagnostics of the last run,
// logged into the unit's record and optionally checked byte by byte, and the test of its
// external flash.

#include "commands/TargetCheckCommands.h"

#include "commands/CommandPattern.h"
#include "commands/TargetCheckCommands.h"
#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"

namespace {

constexpr int ExtFlashTestLength = 256;
// Only the diagnostics block's fixed head can be checked; past it the layout depends on
// the device.
constexpr int CheckableDiagnosticsBytes = 56;

// Pads to two digits but does not cut longer values: 10 gives "0x0A" and 300 gives "0x12C". The
// prefix is added after the upper-casing, so its x stays small.
QString hexByte(quint32 value)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(2, QLatin1Char('0'));
}

} // namespace

bool cmdTestExtFlash(CommandContext &ctx)
{
    const QString word = ctx.word(2);
    int value = 0;
    // A missing word and one that is not a number are both refused before anything is sent; the
    // message tells the two apart.
    if (word.isEmpty() || !CommandText::toInt(word, value)) {
        ctx.engine.WriteLine(QStringLiteral("TEST_EXT_FLASH"), ctx.channel, true, true);
        ctx.message = word.isEmpty() ? QStringLiteral("No Data has been passed.")
                                     : QStringLiteral("Invalid Data  has been passed.");
        return false;
    }
    // The value is narrowed to one byte and repeated over the whole block, so 300 (0x12C) sends
    // 256 bytes of 0x2C.
    const QByteArray pattern(ExtFlashTestLength, char(quint8(value)));
    quint8 error = 0;
    if (!CommandPattern::sendForAck(ctx, "TEST_EXT_FLASH", pattern, QStringLiteral("Failed to Test Ext Flash!"), error))
        return false;
    ctx.message = QStringLiteral("Written Test External Flash Data OK");
    return true;
}

bool cmdReadDiagnostics(CommandContext &ctx)
{
    ctx.engine.WriteLine(QStringLiteral("READ_DIAGNOSTICS"), ctx.channel, true, true);
    const QString option = ctx.word(2);
    QString reason;
    // Logging comes before the option is looked at, so a later check failure does not undo what
    // went into the record.
    if (!ctx.records().LogDiagnosticInfo(ctx.channel, reason)) {
        ctx.message = QStringLiteral("Failed to read Diagnostics\n") + reason;
        return false;
    }
    ctx.message = QStringLiteral("Successfully read diagnostics.\n");

    if (option == QLatin1String("DISPLAY")) {
        const PellState &f = ctx.engine.frame(ctx.channel);
        ctx.engine.WriteLine(f.DiagnosticInfo, ctx.channel, true, true);
        ctx.engine.WriteLine(f.DiagnosticBytes, ctx.channel, true, true);
        return true;
    }
    // Without an option, or with an unknown one, the command ends here as a success: reading and
    // logging was the whole job.
    if (option != QLatin1String("CHECK"))
        return true;

    // The default -1 marks a missing or non-numeric word, so a literal -1 is refused too. The
    // index counts from 0, which makes 55 the last byte that can be checked.
    const int index = CommandText::toIntDef(ctx.word(3), -1);
    const int expected = CommandText::toIntDef(ctx.word(4), -1);
    if (index < 0 || index >= CheckableDiagnosticsBytes || expected == -1) {
        ctx.message = QStringLiteral("Invalid Check Byte passed");
        return false;
    }
    const quint8 found = ctx.engine.DataBlock[ctx.channel][std::size_t(index)];
    // The comparison uses the low byte of the expected number, so 261 (0x105) matches a found
    // 0x05. The failure message shows the number as it was given.
    if (found != quint8(expected)) {
        ctx.message = QStringLiteral("Diagnostics Check Fail, expected ") + hexByte(quint32(expected))
                      + QStringLiteral(" at byte ") + QString::number(index) + QStringLiteral(", but found ")
                      + hexByte(found);
        return false;
    }
    return true;
}
