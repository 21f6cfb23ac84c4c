// Commands for particular target devices. The programmer carries the AMS sensor's
// registers in its fuse requests (35 and 36), so the AMS commands speak those codes with
// data of their own; the calibration byte's write, the AGC read and the sector erase are
// made of the memory and record commands' own lines.

#include "commands/DeviceSpecificCommands.h"

#include "commands/CommandPattern.h"
#include "commands/DeviceSpecificCommands.h"
#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/CodePage.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>

namespace {

constexpr int MaxTestModeText = 255; // the request holds the text and its zero byte in 256
constexpr int SpiBytes = 4;
constexpr int AmsReadRequestBytes = 10;
constexpr int AmsReadMaxReply = 10;
constexpr int AmsWriteBytes = 16;
constexpr int ValueReplyLength = 3; // acknowledge and a 16-bit value, low byte first
constexpr int LastFlashSector = 1023;

void console(CommandContext &ctx, const QString &text)
{
    ctx.engine.WriteLine(text, ctx.channel, true, false);
}

// Shows the low 16 bits as four digits, so 0xAB becomes 0x00AB. The upper-casing applies to the
// digits alone and leaves the x of the prefix small.
QString hex4(int value)
{
    return QStringLiteral("0x") + QStringLiteral("%1").arg(value & 0xFFFF, 4, 16, QLatin1Char('0')).toUpper();
}

// Reply bytes from the second on, as two upper-case hexadecimal digits each.
QString dataBytesHex(const QByteArray &reply)
{
    return QString::fromLatin1(reply.mid(1).toHex().toUpper());
}

// The comma field n (from 1) of the line's hash field 2.
QString hashListField(const CommandContext &ctx, int n)
{
    // With #OUT.BIN,1,2# on the line, field 1 is OUT.BIN and field 2 is 1. The text comes from the
    // working line, so file names arrive here upper-cased.
    return CommandText::field(CommandText::field(ctx.work, 2, QLatin1Char('#')), n, QLatin1Char(','));
}

// A missing link gives the same false as a failed exchange, and the link's error code is dropped,
// so callers report one message for both. Callers that pass -1 as the length check the reply's
// size themselves.
bool waitForData(CommandContext &ctx, int code, const QByteArray &data, int expectedLength, QByteArray &reply)
{
    ProgrammerLink *link = ctx.engine.Link();
    quint8 error = 0;
    return link && link->WaitForData(code, ctx.address, data, reply, expectedLength, error);
}

// Keeps an AMS reply where the engine's later lines read it.
void storeAmsReply(TBrixScript &engine, const QByteArray &reply)
{
    // Copies no more than the buffer holds. After a shorter reply the bytes behind it keep their
    // earlier content, so AmsReplyLength decides how much of the buffer counts.
    const qsizetype n = std::min<qsizetype>(reply.size(), qsizetype(engine.AmsReply.size()));
    std::copy_n(reply.constData(), n, engine.AmsReply.begin());
}

// Each argument is cut to its low byte, so callers can pass a whole value: 0x1234 >> 8 and 0x1234
// give the bytes 12 34.
QByteArray twoBytes(int first, int second)
{
    QByteArray out;
    out.append(char(first & 0xFF));
    out.append(char(second & 0xFF));
    return out;
}

// The emptiness test comes first because reading byte 0 of an empty array is out of range.
bool isAcknowledged(const QByteArray &reply)
{
    return !reply.isEmpty() && quint8(reply[0]) == Protocol::ACK;
}

} // namespace

bool cmdTestModeEepromWrite(CommandContext &ctx)
{
    ctx.engine.WriteLine(QStringLiteral("TEST_MODE_EEPROM_WRITE"), ctx.channel, true, true);
    const QString failText = QStringLiteral("Failed to Write Test Mode Data!");
    const QString kind = ctx.word(2);
    const QString reference = CommandText::field(ctx.work, 2, QLatin1Char('@'));
    QString value;
    // A record reference takes precedence over a literal value in word 3, and a reference that
    // cannot be read ends the command before anything is sent.
    if (!reference.isEmpty()) {
        if (!ctx.records().GetWriteData(ctx.channel, value, reference, ctx.message))
            return false;
    } else {
        value = ctx.word(3);
    }

    QByteArray data;
    if (kind == QLatin1String("STRING")) {
        // The limit is checked on the encoded bytes, since those are what fill the request. A text
        // of 255 bytes still passes and becomes 256 with its zero byte.
        data = CodePage::encodeWindows1252(value);
        if (data.size() > MaxTestModeText) {
            ctx.message = failText;
            return false;
        }
        data.append('\0');
    }
    ProgrammerLink *link = ctx.engine.Link();
    quint8 error = 0;
    if (!link || !link->WaitForAck(WireCommand::TestModeEepromWrite, ctx.address, data, error)) {
        ctx.message = failText;
        return false;
    }
    ctx.message = QStringLiteral("Written New Value OK");
    return true;
}

// Sends one 32-bit number over SPI, keeps the four reply bytes at the start of the channel's data
// block and stores the last of them in the record field named behind the @.
bool cmdDirectSpiIo(CommandContext &ctx)
{
    ctx.engine.WriteLine(QStringLiteral("DIRECT_SPI_IO"), ctx.channel, true, true);
    qint64 number = 0;
    // A word that is no number is sent as zero instead of failing the command.
    if (!CommandText::toInt64(ctx.word(2), number))
        number = 0;
    QByteArray data;
    // The low byte goes first: 0x11223344 is sent as 44 33 22 11. Shifting the unsigned form keeps
    // negative numbers well defined, and -1 becomes four FF bytes.
    for (int i = 0; i < SpiBytes; ++i)
        data.append(char((quint64(number) >> (8 * i)) & 0xFF));
    QByteArray reply;
    // The size is checked again here because the copy below takes exactly four bytes from the
    // reply.
    if (!waitForData(ctx, WireCommand::DirectSpiIo, data, SpiBytes, reply) || reply.size() != SpiBytes) {
        ctx.message = QStringLiteral("Failed to read calibartion byte!");
        return false;
    }
    auto &block = ctx.engine.DataBlock[ctx.channel];
    std::copy_n(reply.constData(), SpiBytes, block.begin());
    ctx.message = QStringLiteral("Read Calibration Byte");

    // Anything from an equals sign on is cut off, since the value to store comes from the reply.
    // The rest is split at the first dot into table and field; without a dot it is all table and
    // the field is empty.
    const QString reference = CommandText::field(ctx.work, 2, QLatin1Char('@')).section(QLatin1Char('='), 0, 0);
    const qsizetype dot = reference.indexOf(QLatin1Char('.'));
    const QString table = dot < 0 ? reference : reference.left(dot);
    const QString field = dot < 0 ? QString() : reference.mid(dot + 1);
    // The byte is handed over as decimal text, so 0x1F is stored as 31. The result of the database
    // call is the result of the command.
    return ctx.records().DBData(false, ctx.channel, table, field, QString::number(block[3]), ctx.wait, ctx.message);
}

// The reply length is left open with -1. For a broadcast address a successful exchange is enough;
// for any other address the reply must also begin with the acknowledge byte. Without a link the
// command fails with the same message.
bool cmdSetProgrammerPageMode(CommandContext &ctx)
{
    ctx.engine.WriteLine(QStringLiteral("SET_PROGRAMMER_PAGE_MODE"), ctx.channel, true, true);
    const QByteArray data = twoBytes(Protocol::ResetGuard0, Protocol::ResetGuard1);
    ProgrammerLink *link = ctx.engine.Link();
    bool ok = false;
    if (link) {
        // Firmware without page modes must not cost the usual retries.
        LinkAttemptsScope once(*link, 1);
        QByteArray reply;
        quint8 error = 0;
        // The programmer acknowledges with the pattern it took behind the acknowledge byte.
        ok = link->WaitForData(WireCommand::SetProgrammerPageMode, ctx.address, data, reply, -1, error)
             && (Protocol::isBroadcast(ctx.address) || isAcknowledged(reply));
    }
    if (!ok) {
        ctx.message = QStringLiteral("Failed to SET_PROGRAMMER_PAGE_MODE");
        return false;
    }
    ctx.message = QStringLiteral("Performed SET_PROGRAMMER_PAGE_MODE command successfully.");
    return true;
}

// Line fields are file, two request bytes and mask, in that order. The reply is kept in the
// engine's AMS buffer, and its value can also be written to a file.
bool cmdReadAmsCordic(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    const QString file = hashListField(ctx, 1);
    const int a = CommandText::toIntDef(hashListField(ctx, 2), -1);
    const int b = CommandText::toIntDef(hashListField(ctx, 3), -1);
    const QString maskText = hashListField(ctx, 4);

    QByteArray data;
    // Both numbers are needed to form a request; if either is missing, the code is sent without
    // data. The buffer's first ten bytes and its length are cleared beforehand, so an earlier
    // reading does not pass for the new one.
    if (a != -1 && b != -1) {
        std::fill_n(engine.AmsReply.begin(), AmsReadRequestBytes, quint8(0));
        data = twoBytes(a, b);
        engine.AmsReplyLength = 0;
    }
    QByteArray reply;
    const bool ok = waitForData(ctx, WireCommand::ReadAmsCordic, data, -1, reply);
    // The reply is stored before it is judged, so bytes of a refused reply also end up in the
    // buffer.
    storeAmsReply(engine, reply);
    if (!ok || !isAcknowledged(reply)) {
        ctx.message = QStringLiteral("AMS Cordic Read failure!");
        return false;
    }
    // Limited to the buffer's size, because storeAmsReply cuts a longer reply there.
    engine.AmsReplyLength = int(std::min<qsizetype>(reply.size(), engine.AmsReply.size()));

    QByteArray fileBytes;
    if (reply.size() == ValueReplyLength) {
        // The reply brings the low byte first: 34 12 behind the acknowledge is 0x1234, and a mask
        // of 255 leaves 0x0034. A mask that is no number counts as 0 and clears the value.
        int value = quint8(reply[1]) | quint8(reply[2]) << 8;
        if (!maskText.isEmpty())
            value &= CommandText::toIntDef(maskText, 0) & 0xFFFF;
        // The buffer holds the value most significant byte first.
        engine.AmsReply[1] = quint8(value >> 8);
        engine.AmsReply[2] = quint8(value & 0xFF);
        ctx.message = QStringLiteral("AMS Cordic Read Value of ") + hex4(value);
        // The file gets the masked value high byte first, like the buffer: 0x0034 is written as 00
        // 34.
        fileBytes = twoBytes(value >> 8, value);
    } else {
        ctx.message = QStringLiteral("AMS Cordic Read Value of 0x") + dataBytesHex(reply);
        // Drops the acknowledge byte and keeps as many data bytes as the buffer counts, so file
        // and buffer agree in length.
        fileBytes = reply.mid(1, engine.AmsReplyLength - 1);
    }
    if (!file.isEmpty() && !CommandOps::writeOutputFile(ctx, file, fileBytes))
        return false;
    return true;
}

// Line fields are two request bytes, mask and file, an order different from cmdReadAmsCordic. Here
// the engine's buffer keeps the reply as it came, low byte first and without the mask.
bool cmdNmbAmsRead(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    const QString maskText = hashListField(ctx, 3);
    const QString file = hashListField(ctx, 4);
    // The request has a fixed ten bytes; the first two come from the line and the others stay
    // zero.
    QByteArray data(AmsReadRequestBytes, '\0');
    data[0] = char(CommandText::toIntDef(hashListField(ctx, 1), 0) & 0xFF);
    data[1] = char(CommandText::toIntDef(hashListField(ctx, 2), 0) & 0xFF);

    QByteArray reply;
    const bool ok = waitForData(ctx, WireCommand::NmbFuseRead, data, -1, reply);
    storeAmsReply(engine, reply);
    // The sensor has no more than nine bytes to tell; a longer reply is not its answer.
    if (!ok || !isAcknowledged(reply) || reply.size() > AmsReadMaxReply) {
        ctx.message = QStringLiteral("AMS Read failure!");
        console(ctx, ctx.message);
        return false;
    }
    engine.AmsReplyLength = int(reply.size());

    // Mask and file apply to a 16-bit value, so a reply of another length is reported as plain
    // hexadecimal and the command ends successfully.
    if (reply.size() != ValueReplyLength) {
        ctx.message = QStringLiteral("AMS Read Value of 0x") + dataBytesHex(reply);
        console(ctx, ctx.message);
        return true;
    }
    const int value = quint8(reply[1]) | quint8(reply[2]) << 8;
    ctx.message = QStringLiteral("AMS Read Value of ") + hex4(value);
    console(ctx, ctx.message);
    if (maskText.isEmpty())
        return true;
    const int mask = CommandText::toIntDef(maskText, 0) & 0xFFFF;
    // With 34 12 behind the acknowledge the value is 0x1234; a mask of 255 gives 0x0034. The
    // message keeps the unmasked value and gets the masked one as a second line.
    const int masked = value & mask;
    const QString maskLine = QStringLiteral("AMS Apply Mask of ") + hex4(mask) + QStringLiteral(" gives ") + hex4(masked);
    console(ctx, maskLine);
    ctx.message += QLatin1Char('\n') + maskLine;
    if (file.isEmpty())
        return true;
    console(ctx, QStringLiteral("AMS Read, write to file '") + QFileInfo(file).fileName() + QLatin1Char('\''));
    // The masked value is written low byte first, so 0x0034 becomes 34 00, the reverse of the
    // order cmdReadAmsCordic uses for its file.
    return CommandOps::writeOutputFile(ctx, file, twoBytes(masked, masked >> 8));
}

bool cmdNmbAmsWrite(CommandContext &ctx)
{
    const QString source = CommandText::field(ctx.work, 2, QLatin1Char('#'));
    QByteArray values;
    const QString path = CommandOps::GetFileName(ctx.engine, source);
    // The same field can hold a file name or a list of values. If it resolves to a file, the bytes
    // come from there; otherwise the text is split at its commas.
    if (!source.isEmpty() && !path.isEmpty()) {
        QFile file(path);
        if (!file.open(QIODevice::ReadOnly)) {
            ctx.message = QStringLiteral("Error opening AMS Write file");
            return false;
        }
        // Reads at most 16 bytes, so a longer file is cut there, whereas a longer list is refused
        // below.
        values = file.read(AmsWriteBytes);
    } else {
        for (int n = 1;; ++n) {
            const QString item = CommandText::field(source, n, QLatin1Char(','));
            // The first empty item ends the list, so 1,,3 supplies one value.
            if (item.isEmpty())
                break;
            // Checked before appending, so 16 values pass and a seventeenth fails the command
            // before anything is sent.
            if (values.size() == AmsWriteBytes) {
                ctx.message = QStringLiteral("Invalid AMS Write data, more than 16 values");
                return false;
            }
            values.append(char(CommandText::toIntDef(item, 0) & 0xFF));
        }
    }
    QByteArray data = values;
    // Fills the request up to 16 bytes: 1,2,255 is sent as 01 02 FF and thirteen zeros. Both
    // branches above stop at 16, so the fill length cannot become negative.
    data.append(QByteArray(AmsWriteBytes - values.size(), '\0'));

    QByteArray reply;
    if (!waitForData(ctx, WireCommand::NmbFuseWrite, data, -1, reply) || !isAcknowledged(reply)) {
        ctx.message = QStringLiteral("AMS Write failed!");
        console(ctx, ctx.message);
        return false;
    }
    ctx.message = QStringLiteral("AMS Write PASS!");
    // Shows the values as given, without the zeros that filled up the request.
    console(ctx, QStringLiteral("AMS Write PASS, Values: 0x") + QString::fromLatin1(values.toHex().toUpper()));
    return true;
}

// Takes the calibration byte from the channel's frame and writes it by running another script
// line. Word 2 selects the destination: the database uses the reference behind the @, while flash
// and EEPROM use the address in word 3.
bool cmdWriteOscCalByte(CommandContext &ctx)
{
    const QString destination = ctx.word(2);
    const QString reference = CommandText::field(ctx.work, 2, QLatin1Char('@'));
    // Decimal text, as it is pasted into the sub-line: 0x57 with an address of 16 gives
    // NMBFlashWrite 16 2 WORD 87.
    const QString byte = QString::number(ctx.engine.frame(ctx.channel).OscCalByte);
    const QString address = ctx.word(3);
    // The sub-line's text stays out of the channel's message, on success and on failure.
    if (destination == QLatin1String("DATABASE"))
        return CommandOps::runSubLine(ctx, QStringLiteral("SetDB @") + reference + QLatin1Char('=') + byte);
    if (destination == QLatin1String("FLASH"))
        return CommandOps::runSubLine(ctx, QStringLiteral("NMBFlashWrite ") + address + QStringLiteral(" 2 WORD ") + byte);
    if (destination == QLatin1String("EEPROM"))
        return CommandOps::runSubLine(ctx, QStringLiteral("NMBEepromWrite ") + address + QStringLiteral(" 1 BYTE ") + byte);
    ctx.message = QStringLiteral("Unknown destination for Calibration byte, can be Database, Flash or Eeprom!");
    return false;
}

bool cmdReadAgc(CommandContext &ctx)
{
    // The order matters: the read must fall between the two writes to the same address, the first
    // setting 0x0080 and the second putting back 0x0000.
    static const char *const lines[] = {
        "NMBEepromWrite 0x022 2 WORD 0x0080",
        "NMBEepromRead 0x02C 2 WORD",
        "NMBEepromWrite 0x022 2 WORD 0x0000",
    };
    // The first failing line ends the command, and its own message is left for the caller.
    for (const char *line : lines)
        if (!ctx.engine.ProcessLine(ctx.channel, QLatin1String(line), ctx.message, ctx.wait))
            return false;
    ctx.message = QStringLiteral("Read AGC Value successfully");
    return true;
}

bool cmdEraseFlashSector(CommandContext &ctx)
{
    const QString range = ctx.word(2);
    if (range.isEmpty()) {
        ctx.message = QStringLiteral("ERROR - EraseFlashSector no parameters passed");
        return false;
    }
    const int start = CommandText::toIntDef(CommandText::field(range, 1, QLatin1Char(',')), 0);
    const int end = CommandText::toIntDef(CommandText::field(range, 2, QLatin1Char(',')), LastFlashSector);
    // The end is not counted itself: 4,8 gives start 4 and count 4, and the line NMBEepromWrite 4
    // 4 ERASE. Equal or reversed bounds give zero or less and are refused.
    const int count = end - start;
    if (count <= 0) {
        ctx.message = QStringLiteral("ERROR - EraseFlashSector sector count to erae is 0");
        return false;
    }
    // The sub-line gets a flag of its own, so a wait it asks for does not reach the caller's
    // context.
    bool wait = false;
    if (!ctx.engine.ProcessLine(ctx.channel,
                                QStringLiteral("NMBEepromWrite %1 %2 ERASE").arg(start).arg(count),
                                ctx.message, wait))
        return false;
    ctx.message = QStringLiteral("Erased device successfully");
    return true;
}
