// The programmer's checksum of the target's memories, the calibration byte and page lock
// reads, and the checks of checksums, fuse and lock bytes after programming. The verify
// commands send nothing of their own: they compare what the reads left on the frame and in
// the channel's data block.

#include "commands/FuseCommands.h"

#include "commands/CommandPattern.h"
#include "commands/FuseCommands.h"
#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/ScriptCodes.h"
#include "engine/RecordOps.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/UtilsVCL.h"
#include "formats/FuseImage.h"
#include "jobs/ProgrammingData.h"

namespace {

// The acknowledge byte, then the calibration byte.
constexpr int OscCalReplyLength = 2;
// The acknowledge byte, a state byte that may be PageLocksNotValid, then four lock bytes.
constexpr int PageLockReplyLength = 6;
constexpr quint8 PageLocksNotValid = 0xFF;
constexpr int ListFuseBytes = 12;
constexpr int FileFuseBytes = 6;
constexpr int LockBytes = 4;

// A byte as the verify texts show it: "0x" and two upper-case hexadecimal digits.
QString byteText(int value)
{
    return gIntToHex(QStringLiteral("0x"), 2, quint8(value));
}

// A number of a verify list: "0x" anywhere starts hexadecimal digits, else decimal or "$"
// and hexadecimal; nothing for a part that is no number.
std::optional<int> listNumber(const QString &part)
{
    // HexToInt answers its default for a text that is no number; no number is both -1 and 0.
    const int value = HexToInt(part, -1);
    if (value == -1 && HexToInt(part, 0) == 0)
        return std::nullopt;
    return value;
}

QString listPart(const QString &list, int n)
{
    return trimBlanks(gGetWord(list, n, QStringLiteral(",")));
}

void console(CommandContext &ctx, const QString &text)
{
    ctx.engine.WriteLine(text, ctx.channel, true, false);
}

// Compares the first count bytes of the data block with the list; the index of the first
// difference, or -1.
int firstListDifference(CommandContext &ctx, const QString &list, int count, int &expected)
{
    const auto &block = ctx.engine.DataBlock[ctx.channel];
    for (int i = 0; i < count; ++i) {
        const std::optional<int> v = listNumber(listPart(list, i + 1));
        // A part that is no number leaves its byte unchecked, so a list may skip bytes or be
        // short. Only the low eight bits of a part count: -1 is compared as 0xFF.
        if (v && block[std::size_t(i)] != quint8(*v)) {
            expected = quint8(*v);
            return i;
        }
    }
    return -1;
}

} // namespace

// One code chooses flash; any other code is taken as EEPROM. Success means only that the
// programmer acknowledged the request; cmdReadChecksum fetches the value.
bool cmdNmbChecksum(CommandContext &ctx)
{
    const bool flash = ctx.code == ScriptCode::NMBFLASHCHECKSUM;
    const QString failText = flash ? QStringLiteral("NMB Flash Checksum Failure!")
                                   : QStringLiteral("NMB ")
                                         + ProgrammingData::of(ctx.engine).GetEeepromDescription(ctx.channel)
                                         + QStringLiteral(" Checksum Failure!");
    quint8 error = 0;
    if (!CommandPattern::sendForAck(ctx, flash ? "NMB_FLASH_CHECKSUM" : "NMB_EEPROM_CHECKSUM", {}, failText, error))
        return false;
    ctx.message = QStringLiteral("Initiated NMB Checksum Check OK");
    return true;
}

bool cmdNmbOscCalRead(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    // Cleared before the request, so that after a failure the frame shows 0 and not the byte of an
    // earlier read.
    f.OscCalByte = 0;
    qint64 number = 0;
    if (!CommandText::toInt64(ctx.word(2), number))
        number = 0;
    // The low 32 bits of word 2, lowest byte first: 258 is sent as 02 01 00 00. A missing or
    // unreadable word sends four zero bytes.
    QByteArray data;
    for (int i = 0; i < 4; ++i)
        data.append(char((quint64(number) >> (8 * i)) & 0xFF));
    const QString failText = QStringLiteral("Failed to Read Oscillator calibration byte!");
    QByteArray reply;
    quint8 error = 0;
    if (!CommandPattern::sendForData(ctx, "NMB_OSCAL_READ", data, OscCalReplyLength, reply, failText, error))
        return false;
    auto &block = ctx.engine.DataBlock[ctx.channel];
    std::copy_n(reply.constData(), std::min<qsizetype>(reply.size(), OscCalReplyLength), block.begin());
    // The length is tested before the block is trusted: after a short reply, block[0] or block[1]
    // would still hold a byte of an earlier command.
    if (reply.size() != OscCalReplyLength || block[0] != Protocol::ACK) {
        ctx.message = failText;
        return false;
    }
    f.OscCalByte = block[1];
    ctx.message = QStringLiteral("Read Oscillator calibration byte");
    return true;
}

// Asks the link directly instead of through sendForData, so no protocol name is written here. The
// data block is not changed, and after a failure the frame keeps its earlier text.
bool cmdNmbReadPageLockBits(CommandContext &ctx)
{
    ProgrammerLink *link = ctx.engine.Link();
    QByteArray reply;
    quint8 error = 0;
    // The order matters: the link is tested before its use, and the length before reply[0] is
    // read.
    if (!link || !link->WaitForData(ctx.code, ctx.address, {}, reply, PageLockReplyLength, error)
        || reply.size() != PageLockReplyLength || quint8(reply[0]) != Protocol::ACK) {
        ctx.message = QStringLiteral("Failed to read Page Lock Bytes!");
        return false;
    }
    PellState &f = ctx.engine.frame(ctx.channel);
    // Lock bytes that are not valid count as an answer, not a failure, so the command still
    // succeeds.
    if (quint8(reply[1]) == PageLocksNotValid) {
        f.NMBPageLockBits = QStringLiteral("Not Valid");
        return true;
    }
    // Bytes 2 to 5, each in brackets, such as [0xFF][0xFF][0x3F][0x0F].
    QString text;
    for (int i = 2; i < PageLockReplyLength; ++i)
        text += QLatin1Char('[') + byteText(quint8(reply[i])) + QLatin1Char(']');
    f.NMBPageLockBits = text;
    return true;
}

bool cmdReadChecksum(CommandContext &ctx)
{
    // Runs the address read as a script line of its own; the lines below take its reply from
    // DataBlock and AddressReplyLength. It is given this command's message and wait, so what it
    // sets there is what the caller sees.
    if (!ctx.engine.ProcessLine(ctx.channel, QStringLiteral("NMBReadAddress"), ctx.message, ctx.wait))
        return false;
    const auto &r = ctx.engine.DataBlock[ctx.channel];
    // A two-byte reply has its high byte first, so 12 34 is 0x1234; otherwise four bytes are taken
    // low byte first, so 78 56 34 12 is 0x12345678. The casts to quint32 keep the shift by 24 out
    // of the sign bit of an int.
    const quint32 checksum = ctx.engine.AddressReplyLength[ctx.channel] == 2
                                 ? quint32(r[0]) << 8 | r[1]
                                 : quint32(r[0]) | quint32(r[1]) << 8 | quint32(r[2]) << 16 | quint32(r[3]) << 24;
    const bool flash = ctx.code == ScriptCode::READFLASHCHECKSUM;
    PellState &f = ctx.engine.frame(ctx.channel);
    (flash ? f.FlashCRC : f.EepromCRC) = checksum;

    // The part after the first @ names where the value is also stored; without it the checksum
    // stays only on the frame, for cmdValidateChecksum.
    const QString reference = CommandText::field(ctx.work, 2, QLatin1Char('@'));
    if (reference.isEmpty())
        return true;
    QString recordMessage;
    if (!ctx.records().TransferReadData(ctx.channel, -1, reference,
                                        gIntToHex(QStringLiteral("0x"), flash ? 8 : 4, checksum), recordMessage)) {
        ctx.message = recordMessage;
        return false;
    }
    return true;
}

// Compares word 2 with the checksum that cmdReadChecksum left on the frame, so that read has to
// come first.
bool cmdValidateChecksum(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    const QString hex = QStringLiteral("0x");
    if (ctx.code == ScriptCode::VALIDATEFLASHCHECKSUM) {
        qint64 expected = 0;
        // Read over 64 bits because a decimal checksum above 2147483647, such as 4000000000, does
        // not fit toInt. The comparison then uses the low 32 bits.
        if (!CommandText::toInt64(ctx.word(2), expected))
            expected = 0;
        if (quint32(expected) == f.FlashCRC) {
            ctx.message = QStringLiteral("Flash CRC calculated OK");
            return true;
        }
        ctx.message = QStringLiteral("Invalid Flash CRC calculated expected ") + gIntToHex(hex, 4, expected)
                      + QStringLiteral(", returned ") + gIntToHex(hex, 4, f.FlashCRC);
        return false;
    }
    // A missing word becomes -1, compared as 0xFFFFFFFF, which no two-byte checksum can equal.
    const int expected = CommandText::toIntDef(ctx.word(2), -1);
    if (quint32(expected) == f.EepromCRC) {
        ctx.message = QStringLiteral("Eeprom CRC calculated OK");
        return true;
    }
    ctx.message = QStringLiteral("Invalid ") + ProgrammingData::of(ctx.engine).GetEeepromDescription(ctx.channel)
                  + QStringLiteral(" CRC calculated expected ") + gIntToHex(hex, 4, qint64(expected))
                  + QStringLiteral(", returned ") + gIntToHex(hex, 4, f.EepromCRC);
    return false;
}

// Words 2 to 5 are expected byte, mask, expected byte, mask for the first two bytes of the data
// block, which an earlier read must have filled. With 0x62 read and mask 0xF0 only 0x60 passes; an
// expected bit outside the mask can never match.
bool cmdNmbFuseVerify(CommandContext &ctx)
{
    console(ctx, QStringLiteral("NMB_FUSE_VERIFY"));
    int e0 = CommandText::toIntDef(ctx.word(2), -1);
    int m0 = CommandText::toIntDef(ctx.word(3), -1);
    int e1 = CommandText::toIntDef(ctx.word(4), -1);
    int m1 = CommandText::toIntDef(ctx.word(5), -1);
    const auto &block = ctx.engine.DataBlock[ctx.channel];
    // A missing expected byte is -1, which no byte equals: all four numbers are needed.
    if (e0 == -1 || (block[0] & m0) != e0 || (block[1] & m1) != e1) {
        ctx.message = QStringLiteral("Fuse Verify Fail");
        console(ctx, ctx.message);
        return false;
    }
    ctx.message = QStringLiteral("Fuse Verify Pass");
    console(ctx, ctx.message);
    return true;
}

// Takes the expected bytes from one of two places: a list in the third # field of the line or,
// when that is empty, the project file named in the second. Either way the data block must already
// hold the fuse bytes.
bool cmdFuseTableVerify(CommandContext &ctx)
{
    console(ctx, QStringLiteral("NMB_FUSE_VERIFY"));
    const QString fail = QStringLiteral("Fuse Verify Fail");
    const QString list = CommandText::field(ctx.work, 3, QLatin1Char('#'));
    if (!list.isEmpty()) {
        int expected = 0;
        const int i = firstListDifference(ctx, list, ListFuseBytes, expected);
        // A matching list returns here without a message or a pass line; only the file route
        // writes them.
        if (i < 0)
            return true;
        console(ctx, QStringLiteral("Fuse Verify FAIL"));
        console(ctx, QStringLiteral("The ") + FuseImage::FuseDescription(i)
                         + QStringLiteral(" fuse byte in specified list does not match"));
        console(ctx, QStringLiteral("Read: ") + byteText(ctx.engine.DataBlock[ctx.channel][std::size_t(i)])
                         + QStringLiteral(", Expected ") + byteText(expected));
        ctx.message = fail;
        return false;
    }

    const QString path = CommandOps::GetFileName(ctx.engine, CommandText::field(ctx.work, 2, QLatin1Char('#')));
    if (path.isEmpty()) {
        ctx.message = fail;
        console(ctx, QStringLiteral("Fuse Verify Fail, no file found"));
        return false;
    }
    FuseImage::ProjectFuses project;
    if (FuseImage::readProjectFile(path, project) != FuseImage::ReadResult::Read || !project.complete) {
        ctx.message = fail;
        console(ctx, QStringLiteral("Fuse Verify Fail, not a project file"));
        return false;
    }
    // The same handler serves the check before the erase and the one after it; the code selects
    // which table of the project image applies.
    const int table = ctx.code == ScriptCode::NMBPREERASEFUSEVERIFY ? FuseImage::DefaultTable
                                                                    : FuseImage::PostEraseTable;
    const auto &block = ctx.engine.DataBlock[ctx.channel];
    for (int i = 0; i < FileFuseBytes; ++i) {
        const quint8 read = block[std::size_t(i)];
        if (read == 0)
            continue;
        const int at = FuseImage::fuseEntry(table, i);
        const quint8 mask = project.image[std::size_t(at + FuseImage::MaskByte)];
        const quint8 expected = project.image[std::size_t(at + FuseImage::ExpectedByte)];
        console(ctx, QStringLiteral("Checking Fuse ") + QString::number(i) + QStringLiteral(",Read=") + byteText(read)
                         + QStringLiteral(",AndMask=") + byteText(mask) + QStringLiteral(",CheckResult=")
                         + byteText(expected));
        // The first byte that differs ends the check. With 0xD9 read and mask 0x0F, only an
        // expected 0x09 passes.
        if ((read & mask) != expected) {
            ctx.message = fail;
            console(ctx, fail);
            console(ctx, QStringLiteral("Read Byte not equal to ") + byteText(read & mask));
            return false;
        }
    }
    ctx.message = QStringLiteral("Fuse Verify Pass");
    console(ctx, ctx.message);
    return true;
}

// Compares up to four list parts after the first # with the start of the data block, which an
// earlier read must have filled. The index in the failure text counts from 0.
bool cmdNmbLockVerify(CommandContext &ctx)
{
    const QString list = CommandText::field(ctx.work, 2, QLatin1Char('#'));
    if (!list.isEmpty()) {
        int expected = 0;
        const int i = firstListDifference(ctx, list, LockBytes, expected);
        if (i >= 0) {
            console(ctx, QStringLiteral("Security Verify FAIL"));
            console(ctx, QStringLiteral("Fuse ") + QString::number(i) + QStringLiteral(" read ")
                             + byteText(ctx.engine.DataBlock[ctx.channel][std::size_t(i)])
                             + QStringLiteral(", expected ") + byteText(expected));
            ctx.message = QStringLiteral("Security Fuse Verify Fail");
            return false;
        }
    }
    console(ctx, QStringLiteral("Security Fuses Verifyied OK"));
    ctx.message = QStringLiteral("Security Fuse Verify Pass");
    return true;
}
