/*
 * Checks the decoding of Z-Wave QR strings together with the five-digit number groups they are
 * made of and the coloured line list that receives the explanation. DecodeQRCode returns whether
 * the string is valid, fills a RichLines view and may set a type text; the tests compare these
 * results. Strings come from two fixed literals or from withChecksum, which gives chosen blocks a
 * matching checksum so that a refusal has to come from the blocks. headLines supplies the lines a
 * version 01 string starts with, and tests add block lines behind them and a UUID line at index
 * 13, so a change to the head moves both positions.
 */
#include "formats/RichLinesExpect.h"
#include "formats/ZWaveQRCode.h"
#include "platform/UtilsVCL.h"

#include <gtest/gtest.h>

namespace {

using namespace RichColour;

// Layout: lead-in 90, version 01, checksum 63383, keys 003, then the 40 digits of the DSK, 52 in
// all. Blocks start at index 52.
const QString kNoBlocks = QStringLiteral("9001633830033408061449351204283629835322204614263322");
// The same head with another checksum, then two blocks, each a two-digit type, a two-digit length
// and that many characters of data: type 02 with 20 and type 06 with 42.
const QString kWithBlocks = QStringLiteral(
    "90016221000334080614493512042836298353222046142633220220000000000100002002590642011670617220177341824818768208"
    "182133221846");
const QString kDsk = QStringLiteral("3408061449351204283629835322204614263322");
const QString kRule(108, QLatin1Char('-'));

// A string of version 01 and keys 003 with the DSK above, the blocks and a correct checksum.
QString withChecksum(const QString &blocks, const QString &version = QStringLiteral("01"))
{
    // The first five zeros hold the place of the checksum and the 003 behind them is the keys
    // field. The digits from index 9 on are kept, and 4 to 8 are replaced by the result. This
    // works as long as checksum() takes no account of the five digits it is to fill in.
    const QString draft = QStringLiteral("90") + version + QStringLiteral("00000003") + kDsk + blocks;
    return draft.left(4) + ZWaveQR::checksum(draft) + draft.mid(9);
}

// The lines every valid string of version 01 starts with, up to the blocks.
std::vector<ExpectedLine> headLines(const QString &qr)
{
    // Sixteen lines, 0 to 15; blockTexts skips the same number. Index 13 is the rule below "Z-Wave
    // config:", which is where a UUID line is inserted. The strings used here are shorter than
    // 1052 characters, so left() returns them whole.
    return {
        plain(QString()),
        bold(Black, QStringLiteral("QR Code Gen 2 - S2 and SmartStart enabled:")),
        segmented(qr.left(1052)),
        plain(QString()),
        plain(kRule),
        plain(QStringLiteral("The following parameters are encoded into the 'QR code':")),
        plain(QString()),
        bold(Green, QStringLiteral("Lead-in:\t\tZ")),
        bold(Orange, QStringLiteral(
                         "Version:\t\t01 - Version 1 - Smart Start compliant device (S2 Security + Smart Start compliant)")),
        bold(Navy, QStringLiteral("Checksum:\t\t") + qr.mid(4, 5)),
        bold(Maroon, QStringLiteral("Requested Keys:\t003")),
        bold(Purple, QStringLiteral("DSK:\t\t\t34080-61449-35120-42836-29835-32220-46142-63322")),
        bold(Black, QStringLiteral("Z-Wave config:\tSee 'Z-Wave configuration' section below")),
        plain(kRule),
        plain(QString()),
        bold(Black, QStringLiteral("'Z-Wave configuration' parameters:")),
    };
}

TEST(ZWaveWords, EncodeAndDecodeFiveDigitGroups)
{
    // Each four hex digits become one 16-bit number written with five decimals, so 0x0102 gives
    // 00258. A last group with only one byte fills the high half: "01" is read as 0x0100 and gives
    // 00256.
    const std::pair<const char *, const char *> encodings[] = {
        {"0x0102", "00258"},
        {"FFFF", "65535"},
        {"01", "00256"},
        {"", ""},
        {"abcd", "43981"},
        // Anything up to the prefix goes with it; an odd last digit is left out.
        {"id:0X00010002F", "0000100002"},
    };
    for (const auto &[hex, digits] : encodings)
        EXPECT_EQ(Encode16BitsTo5Decimals(QString::fromLatin1(hex)), QString::fromLatin1(digits)) << hex;

    // The way back reads five digits at a time and writes at least four hex digits. A group that
    // is not a number becomes -1, hence FFFFFFFF. A last group of two digits is still read:
    // "0000112" splits into 00001 and 12, giving 0001 and 000C.
    const std::pair<const char *, const char *> decodings[] = {
        {"0025865535", "0102FFFF"},
        {"", ""},
        {"99999", "1869F"},    // above 16 bits: more digits
        {"12a45", "FFFFFFFF"}, // not a number
        {"000011", "0001"},    // a last group of one digit is left out
        {"0000112", "0001000C"},
    };
    for (const auto &[digits, hex] : decodings)
        EXPECT_EQ(Decode16BitsTo5Decimals(QString::fromLatin1(digits)), QString::fromLatin1(hex)) << digits;

    // A 16-byte UUID goes there and back.
    const QString uuid = QStringLiteral("00112233445566778899AABBCCDDEEFF");
    // 16 bytes are eight words of five digits each.
    EXPECT_EQ(Encode16BitsTo5Decimals(uuid).size(), 40);
    EXPECT_EQ(Decode16BitsTo5Decimals(Encode16BitsTo5Decimals(uuid)), uuid);
}

// Text that is not hex throws, and so does input above the size limit: 512 digits (256 bytes, 128
// groups) still pass, while 514 throw.
TEST(ZWaveWords, EncodeRefusesWhatItCannotHold)
{
    EXPECT_THROW(Encode16BitsTo5Decimals(QStringLiteral("0x12ZZ")), EConvertError);
    EXPECT_EQ(Encode16BitsTo5Decimals(QString(512, QLatin1Char('F'))), QStringLiteral("65535").repeated(128));
    EXPECT_THROW(Encode16BitsTo5Decimals(QString(514, QLatin1Char('F'))), EConvertError);
}

// An empty string counts as valid and leaves the type text alone, as does the refused one of 39
// digits. The "zws2dsk:" string is shorter still, yet it is recognised with other text in front of
// it: it gets a type and a DSK line, although the result is false.
TEST(ZWaveQRDecode, ShortStringsEndEarly)
{
    struct Case
    {
        QString qr;
        bool valid;
        QString typeText;
        std::vector<ExpectedLine> lines;
    };
    const Case cases[] = {
        {QString(), true, QStringLiteral("unchanged"), {plain(QString())}},
        {kNoBlocks.left(39), false, QStringLiteral("unchanged"),
         {plain(QString()), bold(Red, QStringLiteral("INVALID QR String entered"))}},
        {QStringLiteral("x zws2dsk:34080-61449"), false, QStringLiteral("QR Code Gen 1 - not S2 enabled"),
         {plain(QString()), plain(QStringLiteral("QR Code Gen 1 - not S2 enabled:")),
          bold(Purple, QStringLiteral("DSK:\t34080-61449"))}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.qr.toStdString());
        RichLines view;
        // Preset so that a decoder that leaves the type text untouched can be told from one that
        // clears it.
        QString typeText = QStringLiteral("unchanged");
        EXPECT_EQ(DecodeQRCode(view, c.qr, typeText), c.valid);
        EXPECT_EQ(typeText, c.typeText);
        expectLines(view, c.lines);
    }
}

TEST(ZWaveQRDecode, ValidStringWithoutBlocks)
{
    EXPECT_EQ(ZWaveQR::checksum(kNoBlocks), QStringLiteral("63383"));
    RichLines view;
    QString typeText;
    EXPECT_TRUE(DecodeQRCode(view, kNoBlocks, typeText));
    EXPECT_EQ(typeText, QStringLiteral("QR Code Gen 2 - S2 and SmartStart enabled"));
    expectLines(view, headLines(kNoBlocks));
    // The digits are coloured field by field, in the colours of the lines that explain them. The
    // last segment is for the blocks and is present, though empty, when there are none.
    expectSegments(view.at(2), {{QStringLiteral("90"), Green, true},
                                {QStringLiteral("01"), Orange, true},
                                {QStringLiteral("63383"), Navy, true},
                                {QStringLiteral("003"), Maroon, true},
                                {kDsk, Purple, true},
                                {QString(), Black, false}});
}

TEST(ZWaveQRDecode, ValidStringWithProductAndUuidBlocks)
{
    EXPECT_EQ(ZWaveQR::checksum(kWithBlocks), QStringLiteral("62210"));
    RichLines view;
    QString typeText;
    EXPECT_TRUE(DecodeQRCode(view, kWithBlocks, typeText));

    std::vector<ExpectedLine> expected = headLines(kWithBlocks);
    // The UUID line goes just below "Z-Wave config:".
    expected.insert(expected.begin() + 13,
                    bold(Teal, QStringLiteral("UUID:\t\t\tABCDEFGHIPQRSTUV (Represented as 16 ASCII chars, no delimiters)")));
    // The product data splits into 00000, 00001, 00002 and 00259, and 259 is 0x0103. The UUID data
    // is the format 01 followed by eight groups, the first being 16706 = 0x4142, "AB". The empty
    // line closes the product block; the UUID block adds none.
    const std::vector<ExpectedLine> blocks = {
        plain(QStringLiteral("Block Type:\t02(ProductID, Elective)")),
        plain(QStringLiteral("Block Length:\t20")),
        plain(QStringLiteral("Block Data:\t00000000010000200259")),
        plain(QStringLiteral("  ZwManufacturerId:  0x0000")),
        plain(QStringLiteral("  ZwProductType:  0x0001")),
        plain(QStringLiteral("  ZwProductId:  0x0002")),
        plain(QStringLiteral("  ZwApplicationVersion:  0x0103")),
        bold(Teal, QString()),
        plain(QStringLiteral("Block Type:\t06(UUID16, Elective)")),
        plain(QStringLiteral("Block Length:\t42")),
        plain(QStringLiteral("Block Data:\t011670617220177341824818768208182133221846")),
        bold(Teal, QStringLiteral("  UUID16.format:  01")),
        bold(Teal, QStringLiteral("  UUID16.data:ABCDEFGHIPQRSTUV")),
    };
    expected.insert(expected.end(), blocks.begin(), blocks.end());
    expectLines(view, expected);
    expectSegments(view.at(2), {{QStringLiteral("90"), Green, true},
                                {QStringLiteral("01"), Orange, true},
                                {QStringLiteral("62210"), Navy, true},
                                {QStringLiteral("003"), Maroon, true},
                                {kDsk, Purple, true},
                                {kWithBlocks.mid(52), Black, false}});
}

// An unknown version changes the title, its colour and the version text, but not the verdict: with
// a correct checksum the string is valid and its fields are explained as usual.
TEST(ZWaveQRDecode, UnknownVersionIsStillValid)
{
    const QString qr = withChecksum(QString(), QStringLiteral("02"));
    RichLines view;
    QString typeText;
    EXPECT_TRUE(DecodeQRCode(view, qr, typeText));
    EXPECT_EQ(typeText, QStringLiteral("QR Code - unknown version"));
    expectLines(view, {plain(QString()), bold(Red, QStringLiteral("QR Code - unknown version:")), segmented(qr),
                       plain(QString()), plain(kRule),
                       plain(QStringLiteral("The following parameters are encoded into the 'QR code':")), plain(QString()),
                       bold(Green, QStringLiteral("Lead-in:\t\tZ")), bold(Orange, QStringLiteral("Version:\t\t02 - Unknown version")),
                       bold(Navy, QStringLiteral("Checksum:\t\t") + qr.mid(4, 5)),
                       bold(Maroon, QStringLiteral("Requested Keys:\t003")),
                       bold(Purple, QStringLiteral("DSK:\t\t\t34080-61449-35120-42836-29835-32220-46142-63322")),
                       bold(Black, QStringLiteral("Z-Wave config:\tSee 'Z-Wave configuration' section below")),
                       plain(kRule), plain(QString()), bold(Black, QStringLiteral("'Z-Wave configuration' parameters:"))});
}

TEST(ZWaveQRDecode, AnyChangedDigitBreaksTheChecksum)
{
    // Index 9 is the first digit behind the checksum; from there on each digit, of keys, DSK and
    // blocks, has to count.
    for (qsizetype i = 9; i < kWithBlocks.size(); ++i) {
        QString qr = kWithBlocks;
        // Adds one and wraps 9 to 0, so the character stays a digit and the refusal can't come
        // from a letter.
        qr[i] = QChar(u'0' + (qr.at(i).unicode() - u'0' + 1) % 10);
        RichLines view;
        QString typeText;
        ASSERT_FALSE(DecodeQRCode(view, qr, typeText)) << "position " << i + 1;
        const QString calculated = ZWaveQR::checksum(qr);
        ASSERT_NE(calculated, QStringLiteral("62210"));
        // The three error lines are the last ones of the view, so a failed checksum ends the
        // decoding before any block is explained. The assertion above the size keeps n - 3 from
        // going negative.
        const int n = view.count();
        ASSERT_GE(n, 3);
        EXPECT_EQ(view.at(n - 3).text(), QStringLiteral("ERROR - Invalid CRC"));
        EXPECT_EQ(view.at(n - 2).text(), QStringLiteral("Checksum:\t\t62210"));
        EXPECT_EQ(view.at(n - 1).text(), QStringLiteral("Calculated Checksum:\t") + calculated);
        EXPECT_EQ(view.at(n - 1).segments.first().colour, Red);
    }
}

TEST(ZWaveQRDecode, BadLeadInEndsBeforeTheChecksum)
{
    // A wrong number, letters and a negative number. Eight lines put the verdict at index 7, where
    // headLines has its lead-in line, so nothing follows it.
    for (const char *leadIn : {"00", "AB", "-1"}) {
        QString qr = kNoBlocks;
        qr.replace(0, 2, QString::fromLatin1(leadIn));
        RichLines view;
        QString typeText;
        EXPECT_FALSE(DecodeQRCode(view, qr, typeText)) << leadIn;
        EXPECT_EQ(view.at(view.count() - 1).text(), QStringLiteral("Lead-in:\t\tINVALID")) << leadIn;
        EXPECT_EQ(view.count(), 8) << leadIn;
    }
}

// The block lines of one decoded string, after its head.
QStringList blockTexts(const RichLines &view, int headCount = 16)
{
    // The default skips the lines of headLines. A string with a UUID block has one more line above
    // the blocks and would need a headCount of 17.
    return view.texts().mid(headCount);
}

TEST(ZWaveQRDecode, BadBlocksMakeTheStringInvalidButLaterBlocksAreExplained)
{
    struct Case
    {
        const char *name;
        QString blocks;
        QStringList lines;
    };
    // In the first case type 08 has length 02 and data 12; the scan then goes on at 00, length 04,
    // data 0001. Those four digits make the first number, and nothing is left for the second,
    // which therefore shows as 0xFFFFFFFF. Type 01 gets no type error, so that string is refused
    // for its missing data.
    const Case cases[] = {
        {"type 08, then a product type block", QStringLiteral("08021200040001"),
         {QStringLiteral("ERROR - Invalid BlockType - 08"), QStringLiteral("Block Type:\t08(NA)"),
          QStringLiteral("Block Length:\t02"), QStringLiteral("Block Data:\t12"), QStringLiteral("NA"),
          QStringLiteral("Block Type:\t00(ProductType, Elective)"), QStringLiteral("Block Length:\t04"),
          QStringLiteral("Block Data:\t0001"), QStringLiteral("  ZwDeviceType:  0x0001"),
          QStringLiteral("  ZwInstallerIconType:  0xFFFFFFFF"), QString()}},
        {"a length with no data behind it", QStringLiteral("0105"),
         {QStringLiteral("Block Type:\t01(NA)"), QStringLiteral("Block Length:\t05"),
          QStringLiteral("ERROR - Invalid BlockData - no data found"), QStringLiteral("Block Data:\t"),
          QStringLiteral("  NA"), QString()}},
        {"letters for a type", QStringLiteral("AB00"),
         {QStringLiteral("ERROR - Invalid BlockType - AB"), QStringLiteral("Block Type:\tAB(NA)"),
          QStringLiteral("Block Length:\t00"), QStringLiteral("Block Data:\t"), QStringLiteral("NA")}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RichLines view;
        QString typeText;
        // The checksum matches in each case, so the false result is due to the blocks, and a good
        // block after a bad one does not undo it.
        EXPECT_FALSE(DecodeQRCode(view, withChecksum(c.blocks), typeText));
        EXPECT_EQ(blockTexts(view), c.lines);
    }
}

TEST(ZWaveQRDecode, UuidFormatOutsideTheTableShowsTheDigitsInRed)
{
    // The last digit is one beyond the block and too short for another one.
    const QString qr = withChecksum(QStringLiteral("06120700258655350"));
    RichLines view;
    QString typeText;
    EXPECT_FALSE(DecodeQRCode(view, qr, typeText));
    std::vector<ExpectedLine> expected = headLines(qr);
    // With a format outside the table the line shows the plain hex digits: 00258 and 65535 give
    // 0102FFFF. It turns red, while the data line of the block itself stays teal.
    expected.insert(expected.begin() + 13, bold(Red, QStringLiteral("UUID:\t\t\t0102FFFF (INVALID UUID Format)")));
    expected.push_back(plain(QStringLiteral("Block Type:\t06(UUID16, Elective)")));
    expected.push_back(plain(QStringLiteral("Block Length:\t12")));
    expected.push_back(plain(QStringLiteral("Block Data:\t070025865535")));
    expected.push_back(bold(Red, QStringLiteral("  INVALID UUID16.format:  07")));
    expected.push_back(bold(Teal, QStringLiteral("  UUID16.data:0102FFFF")));
    expectLines(view, expected);
}

TEST(ZWaveQRDecode, UuidFormatsOfTheTable)
{
    // 16706 is 0x4142 ("AB"), 00067 is 0x0043: the zero byte is left out of the characters.
    const std::pair<const char *, const char *> formats[] = {
        {"00", "UUID:\t\t\t41420043 (Represented as 32 hex digits, no delimiters)"},
        {"01", "UUID:\t\t\tABC (Represented as 16 ASCII chars, no delimiters)"},
        {"02", "UUID:\t\t\tsn:41420043 (Represented as 'sn:' followed by 32 hex digits, no delimiters)"},
        {"03", "UUID:\t\t\tsn:ABC (Represented as 'sn:' followed by 16 ASCII chars, no delimiters)"},
        {"04", "UUID:\t\t\tUUID:41420043 (Represented as 'UUID:' followed by 32 hex digits, no delimiters)"},
        {"05", "UUID:\t\t\tUUID:ABC (Represented as 'UUID:' followed by 16 ASCII chars, no delimiters)"},
    };
    for (const auto &[format, line] : formats) {
        // The length 12 counts the two format digits and two groups of five.
        const QString qr = withChecksum(QStringLiteral("0612") + QString::fromLatin1(format) + QStringLiteral("1670600067"));
        RichLines view;
        QString typeText;
        EXPECT_TRUE(DecodeQRCode(view, qr, typeText)) << format;
        EXPECT_EQ(view.at(13).text(), QString::fromLatin1(line)) << format;
        EXPECT_EQ(view.at(13).segments.first().colour, Teal) << format;
    }
}

TEST(ZWaveQRDecode, NegativeLengthEndsTheScan)
{
    RichLines view;
    QString typeText;
    // The length field is the two characters "-9". Moving on by -9 from the end of the
    // four-character block head would lead back to before the block, so the scan has to stop here.
    // The block's numbers show as 0xFFFFFFFF for want of data, the digits behind it are not
    // explained, and the string still counts as valid.
    EXPECT_TRUE(DecodeQRCode(view, withChecksum(QStringLiteral("02-9000010000200003000040000500006")), typeText));
    EXPECT_EQ(blockTexts(view), (QStringList{QStringLiteral("Block Type:\t02(ProductID, Elective)"),
                                             QStringLiteral("Block Length:\t-9"), QStringLiteral("Block Data:\t"),
                                             QStringLiteral("  ZwManufacturerId:  0xFFFFFFFF"),
                                             QStringLiteral("  ZwProductType:  0xFFFFFFFF"),
                                             QStringLiteral("  ZwProductId:  0xFFFFFFFF"),
                                             QStringLiteral("  ZwApplicationVersion:  0xFFFFFFFF"), QString()}));
}

TEST(RichLines, EntriesAppendOrInsertOneLineForEachPart)
{
    RichLines lines;
    lines.add(QStringLiteral("a\nb"));
    lines.AddColorBoldEntry(Red, QStringLiteral("c"));
    // Inserting at 1 puts both parts, in their order, between "a" and "b". The index 99 in the
    // next call is beyond the five lines present by then, and the entry goes to the end.
    lines.AddColorBoldEntry(Teal, QStringLiteral("x\ny"), 1);
    lines.AddColorBoldEntry(Navy, QStringLiteral("z"), 99);
    EXPECT_EQ(lines.texts(), (QStringList{QStringLiteral("a"), QStringLiteral("x"), QStringLiteral("y"), QStringLiteral("b"),
                                          QStringLiteral("c"), QStringLiteral("z")}));
    expectLines(lines, {plain(QStringLiteral("a")), bold(Teal, QStringLiteral("x")), bold(Teal, QStringLiteral("y")),
                        plain(QStringLiteral("b")), bold(Red, QStringLiteral("c")), bold(Navy, QStringLiteral("z"))});
}

} // namespace
