// What is connected, checked, or put into a known state: the target's JTAG id field by
// field, the programmer's model, the programmer's Nimbus mode (recovered by inserted lines
// when it is not in it), and the reload that tells a locked device.

#include "commands/TargetCheckCommands.h"

#include "commands/CommandPattern.h"
#include "commands/TargetCheckCommands.h"
#include "commands/CommandSupport.h"
#include "commands/RecoveryLines.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "jobs/MemoryLine.h"

namespace {

// The programmer's state while the host drives the target step by step.
constexpr int StateNimbusMode = ProgrammerState::NimbusMode;

// The fields of a JTAG device identification register.
struct JtagId
{
    quint32 code;
    quint32 version() const { return code >> 28; }
    quint32 partNumber() const { return (code >> 12) & 0xFFFF; }
    quint32 manufacturer() const { return (code >> 1) & 0x7FF; }
};

QString hex(quint32 value, int digits)
{
    return QStringLiteral("0x") + QString::number(value, 16).toUpper().rightJustified(digits, QLatin1Char('0'));
}

QString jtagText(const JtagId &read, const JtagId &expected, bool ok)
{
    if (ok)
        return QStringLiteral("\nJTAG ID: \t") + hex(read.code, 8) + QStringLiteral("\nRevision: \t")
               + QString::number(read.version()) + QStringLiteral("\nPart Number:\t") + hex(read.partNumber(), 4)
               + QStringLiteral("\nManufacturer:\t") + hex(read.manufacturer(), 4) + QStringLiteral("\n");
    return QStringLiteral("Invalid JTAG ID!\nRead JTAG ID: ") + hex(read.code, 8) + QStringLiteral(", expected JTAG ID: ")
           + hex(expected.code, 8) + QStringLiteral("\nRevision Read: ") + QString::number(read.version())
           + QStringLiteral(", expected: ") + QString::number(expected.version())
           + QStringLiteral("\nPart Number Read: ") + hex(read.partNumber(), 4) + QStringLiteral(", expected: ")
           + hex(expected.partNumber(), 4) + QStringLiteral("\nManufacturer Read: ") + hex(read.manufacturer(), 4)
           + QStringLiteral(", expected: ") + hex(expected.manufacturer(), 4);
}

} // namespace

bool cmdCheckJtagId(CommandContext &ctx)
{
    // A word that is no number (-1) expects all ones, which no real register reads.
    const JtagId expected{quint32(HexStringToInt(ctx.word(2)))};
    const JtagId read{ctx.engine.frame(ctx.channel).JTAGReadID};
    bool ok = true;
    QString text;
    if (read.code == 0) {
        text = QStringLiteral("\nFailed to read JTAG ID");
        ok = false;
    } else {
        // An expected revision of 0 accepts any revision; bit 0 is always 1 and not compared.
        if (expected.version() != 0 && expected.version() != read.version())
            ok = false;
        if (expected.partNumber() != read.partNumber() || expected.manufacturer() != read.manufacturer())
            ok = false;
        text = jtagText(read, expected, ok);
    }
    text += QLatin1Char('\n');
    ctx.engine.WriteLine(text, ctx.channel, true, false);
    ctx.message = text;
    return ok;
}

bool cmdCheckProgType(CommandContext &ctx)
{
    const int model = CommandText::toIntDef(ctx.word(2), -1);
    if (model <= -1) {
        ctx.message = QStringLiteral("No programmer type specified to check");
        return true;
    }
    TProgTypes found = ptUnknown;
    if (!ctx.programmer().GetFirmwareVersion(ctx.channel, found)) {
        ctx.message = QStringLiteral("Failed to get programmer type");
        return false;
    }
    if (int(found) != model) {
        ctx.message = QStringLiteral("Invalid Programmer Type, expeceted ") + ctx.programmer().GetProgDescription(model)
                      + QStringLiteral(", but found ") + ctx.programmer().GetProgDescription(int(found));
        return false;
    }
    ctx.engine.frame(ctx.channel).ProgrammerType = int(found);
    ctx.message = QStringLiteral("Programmer Type OK");
    return true;
}

bool cmdPutInNmbMode(CommandContext &ctx)
{
    ProgrammerLink *link = ctx.engine.Link();
    const int attempts = link ? link->Attempts() : 1;
    if (!ctx.programmer().GetSystemStatus(ctx.channel, attempts, false))
        return false;
    if (ctx.engine.frame(ctx.channel).GetSystemStatus() == StateNimbusMode)
        return true;
    RecoveryLines::insertAfterCurrentLine(ctx.engine, ctx.channel, RecoveryLines::nimbusMode(ctx.engine, ctx.channel));
    return true;
}

bool cmdCheckDeviceLocked(CommandContext &ctx)
{
    RecoveryLines::insertAfterCurrentLine(
        ctx.engine, ctx.channel,
        {ctx.programmer().GetLoadConfigCommand(ctx.channel), QStringLiteral("WAIT STATE=IGNORE_ERROR")});
    return true;
}
