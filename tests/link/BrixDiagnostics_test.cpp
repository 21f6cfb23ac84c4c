/*
 * Checks how a programmer's diagnostic reply is turned into text, measurements and a signature.
 * The tests build a raw reply, by hand or with block(), and pass it through run(), which completes
 * the context, calls the decoder and leaves the outcome in a Decoded. Each test then compares the
 * fields it cares about, including the caller's data block, which the decoder also fills. The last
 * two tests call the helper functions directly, without a reply.
 */
#include "link/BrixDiagnostics.h"

#include "common/QtPrinters.h"

#include <array>

#include <gtest/gtest.h>

namespace {

// A 51-byte reply with the location, values and retry counts filled in.
QByteArray block(int page, int address, int offset, quint8 read, quint8 project, int length = 51)
{
    // Bytes not set below stay zero, so a test can patch its own fields into the result
    // afterwards.
    QByteArray b(length, '\0');
    // Words go high byte first: 0x1234 is stored as 0x12, 0x34. The bounds check drops a word that
    // would not fit whole, which lets the same helper build short replies.
    auto put16 = [&](int at, int v) {
        if (at + 1 < length) {
            b[at] = char((v >> 8) & 0xFF);
            b[at + 1] = char(v & 0xFF);
        }
    };
    put16(0, page);
    put16(2, address);
    put16(4, offset);
    if (length > 7) {
        b[6] = char(read);
        b[7] = char(project);
    }
    // Byte 10 is the last one needed, so an 11-byte reply still carries all three retry counts.
    if (length > 10) {
        b[8] = 1; // flash retries
        b[9] = 2; // EEPROM retries
        b[10] = 3; // programming retries
    }
    return b;
}

// The block starts zeroed for each decode, so what a test finds in it was put there by that
// decode.
struct Decoded
{
    BrixDiagnostics::Diagnostics result;
    std::array<std::uint8_t, 1024> dataBlock{};
};

// The page sizes go into the context and, for a full reply, into the reply's own fields
// (which the decode applies first).
void run(Decoded &d, int systemError, QByteArray reply, int flashPage, int eepromPage,
         BrixDiagnostics::DecodeContext context = {}, const QString &errorMessage = {})
{
    // The reply travels its flash page size in words: 256 bytes become 128, sent as 0x00, 0x80,
    // and a one-byte page becomes 0. The parameter is a copy, so patching it leaves the test's own
    // reply unchanged.
    if (reply.size() >= 51) {
        reply[48] = char(eepromPage);
        reply[49] = char((flashPage / 2) >> 8);
        reply[50] = char((flashPage / 2) & 0xFF);
    }
    // These assignments overwrite whatever the caller put in the context. Only the remaining
    // fields, such as signature and canUseAutoInit, can be chosen through it.
    context.systemError = systemError;
    context.errorMessage = errorMessage;
    context.flashPageSize = flashPage;
    context.eepromPageSize = eepromPage;
    context.microType = 1;
    d.result = BrixDiagnostics::decode(reply, context, d.dataBlock);
}

} // namespace

// The address in brackets is worked out from the location words and the page size. Page 2, byte 16
// on 256-byte pages is 2 * 256 + 16 = 528 = 0x0210; EEPROM page 3, byte 2 on 4-byte pages is 3 * 4
// + 2 = 14 = 0x000E. Page and address words differ in the byte cases so that taking the wrong one
// shows.
TEST(BrixDiagnostics, FailureDescriptionByCodeAndPageSize)
{
    struct Case
    {
        const char *name;
        int code;
        int flashPage;
        int eepromPage;
        QByteArray reply;
        const char *expected;
    } cases[] = {
        {"flash verify on 256-byte pages", 56, 256, 1, block(2, 0, 16, 0xFF, 0x3C),
         "FLASH verify error (Error 56) at Page 2, byte 16 (0x0210).\nTarget Value read was 0xFF, Expected 0x3C."},
        {"flash page size without a form keeps only the value line", 47, 32, 1, block(2, 7, 16, 0x12, 0x34),
         "Target Value read was 0x12, Project write data was 0x34."},
        {"blank check on a byte flash takes the page word", 46, 1, 1, block(0x1234, 0x0042, 0, 0xAA, 0),
         "FLASH blank check fail (Error 46) at byte 4660 (0x1234).\nTarget Value read was 0xAA."},
        {"program failure on a byte flash takes the address word", 47, 1, 1, block(0x1234, 0x0042, 0, 0xAA, 0x55),
         "FLASH Program fail (Error 47) at byte 66 (0x0042).\nTarget Value read was 0xAA, Project write data was 0x55."},
        {"word flash doubles the address", 56, 2, 1, block(0, 0x10, 0, 1, 2),
         "FLASH verify error (Error 56) at Word 16 (0x0020).\nTarget Value read was 0x01, Expected 0x02."},
        {"EEPROM byte form takes the address word", 49, 256, 1, block(3, 0x1F, 4, 0, 9),
         "Eeprom program fail (Error 49) at byte 31 (0x001F).\nTarget Value read was 0x00, Project write data was 0x09."},
        {"EEPROM page form", 57, 256, 4, block(3, 0x1F, 2, 7, 8),
         "Eeprom verify error (Error 57) at Page 3, byte 2 (0x000E).\nTarget Value read was 0x07, Expected 0x08."},
        {"entering programming mode", 40, 256, 1, block(1, 2, 3, 4, 5), "Failed to enter programming mode."},
        {"a code without a text", 42, 256, 1, block(1, 2, 3, 4, 5), ""},
    };
    for (const Case &c : cases) {
        Decoded d;
        run(d, c.code, c.reply, c.flashPage, c.eepromPage);
        EXPECT_EQ(d.result.description, QString::fromLatin1(c.expected)) << c.name;
        // The retry counts must come through for every code, even for one that has no description.
        EXPECT_EQ(d.result.flashRetry, 1) << c.name;
        EXPECT_EQ(d.result.eepromRetry, 2) << c.name;
        EXPECT_EQ(d.result.progRetry, 3) << c.name;
    }
}

// Eleven bytes end just before the current (bytes 11 and 12) and voltage (13 and 14), so both stay
// at -1 although auto-init is allowed.
TEST(BrixDiagnostics, ShortReplyKeepsMeasurementsUnsetAndDumpsWhatCame)
{
    Decoded d;
    BrixDiagnostics::DecodeContext context;
    context.canUseAutoInit = true;
    run(d, 42, block(0, 0, 0, 0, 0, 11), 256, 1, context, QStringLiteral("Failed%DIAGNOSTICS%"));
    EXPECT_FLOAT_EQ(d.result.targetVoltage, -1.0f);
    EXPECT_FLOAT_EQ(d.result.targetCurrent, -1.0f);
    EXPECT_TRUE(d.result.bytes.startsWith(QStringLiteral("11 diagnostic bytes returned\n[0x00]")));
    // Each byte is dumped as six characters, such as [0x00], so eleven bytes add 66 to the heading
    // line.
    EXPECT_EQ(d.result.bytes.size(), QStringLiteral("11 diagnostic bytes returned\n").size() + 11 * 6);
    EXPECT_EQ(d.result.errorMessage.value_or(QString()), QStringLiteral("Failed\n")) << "an empty description is one line break";
    EXPECT_EQ(d.result.progRetry, 3);
}

TEST(BrixDiagnostics, MeasurementsPageLocksAndIdentity)
{
    QByteArray reply = block(0, 0, 0, 0, 0, 51);
    reply[11] = 0x01; reply[12] = 0x00;          // current 256 raw
    // 0x0CE4 is 3300, which is read as 33.00 V: the raw unit is a hundredth of a volt.
    reply[13] = 0x0C; reply[14] = char(0xE4);    // voltage 3300 raw
    for (int i = 0; i < 7; ++i)
        reply[16 + i] = char(0x10 + i);          // 56-bit signature
    // Each page-lock record is five bytes: a status, then four lock bytes. Status 0 shows the
    // bytes and 0xFF gives "Not Valid". The records start at 24, 29 and 34, so the last one reads
    // 0xAB and three zeros.
    reply[24] = 0; reply[25] = 1; reply[26] = 2; reply[27] = 3; reply[28] = 4;
    reply[29] = char(0xFF);
    reply[34] = 0; reply[35] = char(0xAB);

    for (bool autoInit : {true, false}) {
        Decoded d;
        BrixDiagnostics::DecodeContext context;
        context.signature = 7;
        context.canUseAutoInit = autoInit;
        run(d, 56, reply, 256, 1, context);
        EXPECT_EQ(d.result.pageLockPreErase, QStringLiteral("[0x01][0x02][0x03][0x04]"));
        EXPECT_EQ(d.result.pageLockPostErase, QStringLiteral("Not Valid"));
        EXPECT_EQ(d.result.pageLockPostLock, QStringLiteral("[0xAB][0x00][0x00][0x00]"));
        if (autoInit) {
            EXPECT_NEAR(d.result.targetVoltage, 33.0, 1e-4);
            EXPECT_NEAR(d.result.targetCurrent, 256 * 0.533, 1e-3);
            EXPECT_EQ(d.result.signature, 0x10111213141516LL);
        } else {
            EXPECT_FLOAT_EQ(d.result.targetVoltage, -1.0f);
            EXPECT_EQ(d.result.signature, 7) << "the identity reaches the frame only when auto-init is usable";
        }
        // This holds in both passes: the copy into the data block does not depend on auto-init.
        EXPECT_EQ(d.dataBlock[16], 0x10) << "the reply is a data source for the script";
    }
}

// For code 41 the signature is six bytes starting at byte 2, high byte first, unlike the seven
// bytes from 16 in a full reply. Ten bytes are enough for it.
TEST(BrixDiagnostics, WrongSignatureFromAShortReplyIsStoredAtOnce)
{
    QByteArray reply(10, '\0');
    for (int i = 0; i < 6; ++i)
        reply[2 + i] = char(0x1E + i);
    Decoded d;
    run(d, 41, reply, 256, 1, {}, QStringLiteral("Signature %SIG_READ%"));
    EXPECT_EQ(d.result.signature, 0x1E1F20212223LL);
    EXPECT_TRUE(d.result.description.startsWith(QStringLiteral("Invalid Signature Read ")));
    EXPECT_FALSE(d.result.errorMessage.value_or(QString()).contains(QStringLiteral("%SIG_READ%")));
    EXPECT_TRUE(d.result.errorMessage.value_or(QString()).startsWith(QStringLiteral("Signature read ")));
}

// The reply is full length but zeroed and the context carries no signature, so the placeholder
// becomes "read nothing" instead of a row of zeros.
TEST(BrixDiagnostics, EntryFailureReadsNothingWithoutAnEarlierSignature)
{
    Decoded d;
    run(d, 40, block(0, 0, 0, 0, 0), 256, 1, {}, QStringLiteral("Init %SIG_READ%"));
    EXPECT_EQ(d.result.errorMessage.value_or(QString()), QStringLiteral("Init read nothing"));
}

// Parsing starts after the first line break, which keeps the count in the heading out of the data.
TEST(BrixDiagnostics, BytesBackFromTheDump)
{
    std::array<std::uint8_t, 3> buffer{};
    EXPECT_EQ(BrixDiagnostics::bytesToBuffer(QStringLiteral("3 diagnostic bytes returned\n[0x01][0xA0][0xFF]"), buffer), 3);
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 3>{0x01, 0xA0, 0xFF}));
    buffer = {};
    BrixDiagnostics::bytesToBuffer(QStringLiteral("[0x7F][0xZZ]"), buffer);
    // The unreadable 0xZZ leaves a zero in its place.
    EXPECT_EQ(buffer, (std::array<std::uint8_t, 3>{0x7F, 0x00, 0x00})) << "no line break: parsed from the start";
}

// A first argument of 27 doubles the size from 4 to 8, while its neighbour 26 leaves it alone.
TEST(BrixDiagnostics, SecondMemoryNameAndWordEeprom)
{
    EXPECT_EQ(BrixDiagnostics::CheckEeepromAlign(27, 4), 8);
    EXPECT_EQ(BrixDiagnostics::CheckEeepromAlign(26, 4), 4);
}
