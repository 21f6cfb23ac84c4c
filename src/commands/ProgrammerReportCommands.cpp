// The target's serial interface through the programmer, and the figures the programmer keeps
// about its last run and itself. The pass-through keeps no state here: whether the
// programmer's pass-through is open is the programmer's business, so a write or read without
// an init is sent all the same. The console trace names a request when it is sent.

#include "commands/CommandPattern.h"
#include "commands/ProgrammerReportCommands.h"
#include "commands/CommandSupport.h"

#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
#include "platform/KWMessageDlg.h"
#include "platform/UtilsVCL.h"

namespace {

// The lengths match the offsets read below: 4 + 4 + 1 + 4 + 1 bytes of times here, two 2-byte
// currents, and four version characters. Change a length together with the handler that picks its
// reply apart.
constexpr int TimeElapsedReplyLength = 14;
constexpr int SupplyCurrentReplyLength = 4;
constexpr int VersionReplyLength = 4;
constexpr char Escape = 27;
// A pass-through reply is text up to its first byte below this (CR, LF and the other
// control bytes).
constexpr quint8 FirstTextByte = 14;

// Multi-byte values of the reports come most significant byte first.
quint32 bigEndian(const std::array<quint8, TBrixScript::DataBlockSize> &block, int at, int size)
{
    // Each step moves the earlier bytes up by eight bits, so 00 00 01 F4 gives 500. A size of at
    // most 4 fits the result; with more, the leading bytes would be shifted out. The caller keeps
    // at + size within the block.
    quint32 value = 0;
    for (int i = 0; i < size; ++i)
        value = value << 8 | block[std::size_t(at + i)];
    return value;
}

} // namespace

// Takes one number that packs both settings. A missing or unreadable word fails before anything is
// sent.
bool cmdCommsPassthroughInit(CommandContext &ctx)
{
    const QString word = ctx.word(2);
    if (word.isEmpty()) {
        ctx.message = QStringLiteral("No Data Word format and Baud Rate have been passed.");
        return false;
    }
    int format = 0;
    if (!CommandText::toInt(word, format)) {
        ctx.message = QStringLiteral("Invalid Pata Word format and Baud Rate has been passed.");
        return false;
    }
    QByteArray data;
    // High byte first: 4660 (0x1234) goes out as 12 34. Only the low 16 bits are sent, so 65537
    // goes out as 00 01.
    data.append(char((format >> 8) & 0xFF));
    data.append(char(format & 0xFF));
    quint8 error = 0;
    if (!CommandPattern::sendForAck(ctx, "COMMS_PASSTHROUGH_INIT", data,
                                    QStringLiteral("Failed to Initialise Comms Pass Through!"), error))
        return false;
    ctx.message = QStringLiteral("Initialised Comms Passthrough.");
    return true;
}

bool cmdCommsPassthroughWrite(CommandContext &ctx)
{
    const QString word = ctx.word(2);
    if (word.isEmpty()) {
        ctx.message = QStringLiteral("No Data has been sent to write!");
        return false;
    }
    // The exact word <ESC> becomes the single byte 27 with no carriage return. Other words get one
    // appended, so AB is sent as 41 42 0D. The text must fit Latin-1, one byte per character.
    const QByteArray text = word == QLatin1String("<ESC>") ? QByteArray(1, Escape) : word.toLatin1() + '\r';
    quint8 error = 0;
    if (!CommandPattern::sendForAck(ctx, "COMMS_PASSTHROUGH_WRITE", text,
                                    QStringLiteral("Failed to Write Comms Pass through data!"), error))
        return false;
    ctx.message = QStringLiteral("Written Pass Through Data OK.");
    return true;
}

bool cmdCommsPassthroughRead(CommandContext &ctx)
{
    auto &block = ctx.engine.DataBlock[ctx.channel];
    // The zeros end the text: the loop below stops at the first one after the reply, where bytes
    // left by an earlier command would otherwise be read as part of it.
    block.fill(0);
    if (!CommandPattern::sendForBlock(ctx, "COMMS_PASSTHROUGH_READ", -1,
                                      QStringLiteral("Failed to Read Comms Passthrough!")))
        return false;
    QString text;
    // The bytes O, K, CR give "OK", and whatever follows the CR is dropped. Bytes from 128 up are
    // kept as Latin-1 characters.
    for (quint8 byte : block) {
        if (byte < FirstTextByte)
            break;
        text += QChar(byte);
    }
    ctx.message = text;
    // A reply that starts with a control byte also counts as empty and fails the line, even if
    // text follows.
    if (text.isEmpty()) {
        ctx.message = QStringLiteral("Comms Passthrough Read Fail!");
        return false;
    }
    // SHOW is tested first and puts the text after '#' in front of the reply. Otherwise an '@'
    // names the record field that receives it, and the outcome of that transfer decides the line.
    // With neither, the reply is only left in the message.
    const QString word = ctx.word(2);
    if (word == QLatin1String("SHOW")) {
        KWMessageDlg(ctx.engine.prompts(), gGetWord(ctx.work, 2, QStringLiteral("#")) + QLatin1Char(' ') + text,
                     TMsgDlgType::Information, OperatorPrompts::Ok);
    } else if (word.contains(QLatin1Char('@'))) {
        const QString field = gGetWord(ctx.work, 2, QStringLiteral("@")).trimmed();
        return ctx.records().TransferReadData(ctx.channel, -1, field, text, ctx.message);
    }
    return true;
}

bool cmdTimeElapsed(CommandContext &ctx)
{
    if (!CommandPattern::sendForBlock(ctx, "TIME_ELAPSED", TimeElapsedReplyLength,
                                      QStringLiteral("Failed to Get Time Elapsed!")))
        return false;
    const auto &block = ctx.engine.DataBlock[ctx.channel];
    // Offsets are in bytes: total time at 0, flash time at 4, worst page write at 8, EEPROM time
    // at 9, worst byte write at 13.
    const auto number = [&](int at, int size) { return QString::number(bigEndian(block, at, size)); };
    ctx.message = QStringLiteral("Total Programming time is ") + number(0, 4) + QStringLiteral(" ms\n")
                  + QStringLiteral("Total Flash Programming time is ") + number(4, 4) + QStringLiteral(" ms\n")
                  + QStringLiteral("Worst case successful flash page write time is ") + number(8, 1)
                  + QStringLiteral(" ms\n") + QStringLiteral("Total Eeprom Programming time is ") + number(9, 4)
                  + QStringLiteral("ms\n") + QStringLiteral("Worst case successful Eeprom byte write time is ")
                  + number(13, 1) + QStringLiteral("ms\n");
    return true;
}

bool cmdSupplyCurrent(CommandContext &ctx)
{
    if (!CommandPattern::sendForBlock(ctx, "SUPPLY_CURRENT", SupplyCurrentReplyLength,
                                      QStringLiteral("Failed to Get Supply current!")))
        return false;
    const auto &block = ctx.engine.DataBlock[ctx.channel];
    // Two bytes each, in mA: 01 2C 01 90 reads as 300 before programming and 400 for the supply.
    ctx.message = QStringLiteral("Pre-programming current was ") + QString::number(bigEndian(block, 0, 2))
                  + QStringLiteral("mA,") + QStringLiteral(" Supply current was ")
                  + QString::number(bigEndian(block, 2, 2)) + QStringLiteral("mA.");
    return true;
}

bool cmdVersion(CommandContext &ctx)
{
    if (!CommandPattern::sendForBlock(ctx, "VERSION", VersionReplyLength,
                                      QStringLiteral("Failed to Get Brix Version!")))
        return false;
    const auto &block = ctx.engine.DataBlock[ctx.channel];
    // The four bytes are characters, not numbers: '5', '0', '1', '2' shows as "Version 5.012". The
    // text is added after whatever the message already holds.
    ctx.message += QStringLiteral("Version ") + QChar(block[0]) + QLatin1Char('.') + QChar(block[1])
                   + QChar(block[2]) + QChar(block[3]);
    return true;
}
