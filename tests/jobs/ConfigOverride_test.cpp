// A script's overrides of a project's configuration: every override's
// rule on the image, the comma text, the write-mode markers, the password sources and the checksum.

#include "jobs/ConfigOverride.h"

#include "common/TestEngine.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "formats/ConfigImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

namespace {

// The rows differ by model in the CurrentLimit override: 100 is stored as 180 on this model and as
// 100 on the other.
constexpr int BrixSevenModel = 4;
constexpr int OtherModel = 2; // LYRA9

// Runs OverrideConfig on a copy of one prepared image. The engine, the channel's frame and the
// record stub supply what an override needs besides its text: the script folder, the page sizes,
// the programmer model and database values. A test goes through apply() when the text must be
// accepted and through refused() when it must not; both leave the outcome's text in message.
class Overrides : public ::testing::Test
{
protected:
    // Stands in for the database behind ATXM_PASSDB, so a test decides per field what value comes
    // back or with which message the lookup fails.
    struct Records : RecordOps
    {
        using RecordOps::RecordOps;
        // Empty until a test sets it, and calling an empty std::function throws: set it before
        // applying a text that reads the database.
        std::function<bool(QString &, const QString &, QString &)> answer;
        bool GetWriteData(int, QString &value, const QString &field, QString &message) override
        {
            return answer(value, field, message);
        }
    };

    void SetUp() override
    {
        engine.ChannelFrames[Ch] = &frame;
        // Relative password file names are resolved against this folder, so the tests create their
        // files in dir.
        engine.ScriptPath = dir.path();
        engine.services().records = &records;
        // The page sizes divide the addresses given in a text: 0x1234 / 256 is flash page 18, and
        // 0x41 / 32 is EEPROM page 2.
        frame.DeviceFlashAlign = 256;
        frame.DeviceEepromAlign = 32;
        frame.ProgrammerType = OtherModel;
        base = ConfigImage();
        // The fields start from recognisable non-zero values, so an ignored override shows as the
        // old value (PsuVoltage=abc leaves 7) and a cleared bit can be told from one that was
        // never set.
        base.setByte(ConfigImage::PsuVoltage, 7);
        base.setWord(ConfigImage::ExtraUint2, 0x01C0);
        base.setWord(ConfigImage::ProgramFlags0, 0x8001);
        base.setWord(ConfigImage::ProgramFlags1, 0x0180);
        base.setByte(ConfigImage::Password, 0x5A);
        base.setByte(ConfigImage::Size - 1, 0x33);
        // Comes after the other writes, because the sum covers the bytes they change.
        base.setChecksum();
    }

    // The image after the overrides; failing the test when they are refused.
    ConfigImage apply(const QString &text, ConfigImage from)
    {
        // OverrideConfig edits the array it is given; working on a copy keeps base the same for
        // the next call.
        QByteArray bytes = from.bytes();
        message.clear();
        // EXPECT rather than ASSERT, since a function that returns a value cannot use gtest's
        // fatal assertions. After a refusal the image is still returned and checked.
        EXPECT_TRUE(ConfigOverride::OverrideConfig(engine, Ch, bytes, text, message)) << text.toStdString();
        const ConfigImage out(bytes);
        EXPECT_TRUE(out.isConsistent()) << "bytes 32..137 add up to 0 after " << text.toStdString();
        return out;
    }
    ConfigImage apply(const QString &text) { return apply(text, base); }

    // Looks at the verdict alone, not at the bytes; the caller compares message afterwards.
    bool refused(const QString &text)
    {
        QByteArray bytes = base.bytes();
        message.clear();
        return !ConfigOverride::OverrideConfig(engine, Ch, bytes, text, message);
    }

    static constexpr int Ch = 3;
    QTemporaryDir dir;
    TestEngine engine;
    PellState frame;
    Records records{engine};
    ConfigImage base;
    QString message;
};

// The voltage rows fit 25.6 counts per volt, cut to a whole number: 3.3 gives 84.48, so 84. The
// ends are bounded: 0.5 gives 25, as 1.0 would, and 10.0 gives 256, held to 255. PsuError fits
// 0.1024 per unit in the same way: 1000 gives 102, and 2500 stops at 255. Text that is no number,
// or a negative voltage, leaves the field alone instead of being refused.
TEST_F(Overrides, EachOverrideOnItsField)
{
    struct Case
    {
        const char *text;
        int offset;
        int size; // 1 byte, 2 big-endian word
        int expected;
        // Defaulted and placed last, so only rows that depend on the model or the family name
        // them.
        int model = OtherModel;
        int family = 0;
    };
    // Program ends are stored as the page after the last one: 0x1FFF / 256 is 31, stored as 32,
    // while 0x2000 already gives 33. Switches change single bits of a word and keep the rest:
    // power_control=on turns 0x8001 into 0x8005, CHECK_EXTERNAL_VCC=NO turns 0x01C0 into 0x00C0.
    // The family decides both where a baud rate code goes and its value: 115200 is 1 at byte 100
    // for family 7, 1 in BaudRateCode for 24 and 2 for 20.
    const Case cases[] = {
        {"PsuVoltage=3.3", ConfigImage::PsuVoltage, 1, 84},
        {"PsuVoltage=0.5", ConfigImage::PsuVoltage, 1, 25},
        {"PsuVoltage=abc", ConfigImage::PsuVoltage, 1, 7},
        {"PsuVoltage=-2", ConfigImage::PsuVoltage, 1, 7},
        {"PsuVoltage=10.0", ConfigImage::PsuVoltage, 1, 255},
        {"PsuVoltage=12", ConfigImage::PsuVoltage, 1, 255},
        {"PsuError=1000", ConfigImage::PsuError, 1, 102},
        {"PsuError=2000", ConfigImage::PsuError, 1, 204},
        {"PsuError=2500", ConfigImage::PsuError, 1, 255},
        {"CurrentLimit=100", ConfigImage::CurrentLimit, 2, 180, BrixSevenModel},
        {"CurrentLimit=100", ConfigImage::CurrentLimit, 2, 100},
        {"CurrentLimit=100.9", ConfigImage::CurrentLimit, 2, 100},
        {"CurrentLimit=0", ConfigImage::CurrentLimit, 2, 0},
        {"PsuStableTime=300.7", ConfigImage::PsuStableTime, 2, 300},
        {"PsuOutrushTime=1200", ConfigImage::PsuOutrushTime, 2, 1200},
        {"FLASHPROGSTART=0x1234", ConfigImage::FlashProgStart, 2, 18},
        {"FLASHPROGEND=0x1FFF", ConfigImage::FlashProgEnd, 2, 32},
        {"FLASHPROGEND=0x2000", ConfigImage::FlashProgEnd, 2, 33},
        {"EEPROMPROGSTART=0x41", ConfigImage::EepromProgStart, 2, 2},
        {"EEPROMPROGEND=0x5F", ConfigImage::EepromProgEnd, 2, 3},
        {"FLASHBLANKSTART=0,FLASHBLANKEND=0", ConfigImage::FlashBlankEnd, 2, 0},
        {"FLASHBLANKEND=0", ConfigImage::FlashBlankEnd, 2, 1},
        {"FLASHBLANKSTART=0x300", ConfigImage::FlashBlankStart, 2, 3},
        {"EEPROMBLANKSTART=0x20,EEPROMBLANKEND=0x3F", ConfigImage::EepromBlankStart, 2, 1},
        {"EEPROMBLANKSTART=0x20,EEPROMBLANKEND=0x3F", ConfigImage::EepromBlankEnd, 2, 2},
        {"EEPROMBLANKEND=0x30", ConfigImage::EepromBlankEnd, 2, 1},
        {"EEPROMBLANKSTART=0,EEPROMBLANKEND=0", ConfigImage::EepromBlankEnd, 2, 0},
        {"TARGETBAUDRATE=115200", 100, 1, 1, OtherModel, 7},
        {"TARGETBAUDRATE=115200", ConfigImage::BaudRateCode, 1, 1, OtherModel, 24},
        {"TARGETBAUDRATE=115200", ConfigImage::BaudRateCode, 1, 2, OtherModel, 20},
        {"TARGETBAUDRATE=230400", ConfigImage::BaudRateCode, 1, 0xFF, OtherModel, 24},
        {"TARGETBAUDRATE=0", ConfigImage::BaudRateCode, 1, 0xFF, OtherModel, 20},
        {"TARGETBAUDRATE=-5", ConfigImage::BaudRateCode, 1, 0},
        {"AMSSELECTDEVICE=3", ConfigImage::AmsSelection, 1, 3, OtherModel, 24},
        {"AMSSELECTDEVICE=3", ConfigImage::AmsSelection, 1, 0, OtherModel, 7},
        {"ATXM_FLAGS1=0x1A5", ConfigImage::Flags1, 1, 0xA5},
        {"power_control=on", ConfigImage::ProgramFlags0, 2, 0x8005},
        {"POWER_CONTROL=1", ConfigImage::ProgramFlags0, 2, 0x8001},
        {"CHECK_EXTERNAL_VCC=NO", ConfigImage::ExtraUint2, 2, 0x00C0},
        {"DISCHARGE_PSU=off,EXT_TARGET_VCC_CTL_ON=Yes", ConfigImage::ExtraUint2, 2, 0x0180},
        {"PsuVoltage=5,@FUSEBYTESWRITE:1@LOCKBYTESWRITE:2", ConfigImage::ProgramFlags1, 2, 0x0102},
        {"@FUSEBYTESWRITE:0", ConfigImage::ProgramFlags1, 2, 0x0186},
        {"@FUSEBYTESWRITE:2@LOCKBYTESWRITE: 0 ", ConfigImage::ProgramFlags1, 2, 0x0184},
        // A marker's number runs to the next '@': "2," reads as no number, so mode 0.
        {"@FUSEBYTESWRITE:2,@LOCKBYTESWRITE:0", ConfigImage::ProgramFlags1, 2, 0x0186},
        {"@fusebyteswrite:0", ConfigImage::ProgramFlags1, 2, 0x0180},
        {"@LOCKBYTESWRITE:7", ConfigImage::ProgramFlags1, 2, 0x0180},
        // Comma text: blanks end items, quotes keep them, the first item of a name counts.
        {"PsuVoltage = 3.3", ConfigImage::PsuVoltage, 1, 7},
        {"\"PsuVoltage=5\", \"CurrentLimit=1 0\"", ConfigImage::PsuVoltage, 1, 128},
        {"psuvoltage=5,PSUVOLTAGE=3.3", ConfigImage::PsuVoltage, 1, 128},
        {"PsuVoltage=,PsuVoltage=5", ConfigImage::PsuVoltage, 1, 7},
    };
    for (const Case &c : cases) {
        // Set for every row, otherwise a row's model would carry over to the rows after it.
        frame.ProgrammerType = c.model;
        ConfigImage from = base;
        // The checksum is not redone here; apply() expects OverrideConfig to leave a consistent
        // image whatever the family byte.
        from.setByte(ConfigImage::MicroType, std::uint8_t(c.family));
        const ConfigImage out = apply(QString::fromLatin1(c.text), from);
        const int got = c.size == 1 ? out.byte(c.offset) : out.word(c.offset);
        EXPECT_EQ(got, c.expected) << c.text << " family " << c.family;
        // Nothing outside the named fields moves.
        for (int i : {int(ConfigImage::Signature), int(ConfigImage::Password), ConfigImage::Size - 1})
            EXPECT_EQ(out.byte(i), from.byte(i)) << c.text;
    }
}

TEST_F(Overrides, ExtendedAddressAndPasswords)
{
    ConfigImage out = apply(QStringLiteral("EXTENDEDADDRESS=0x180"));
    // The value is stored as four bytes, high byte first. The frame also receives it as a flash
    // address: 0x180 * 256 = 0x18000.
    EXPECT_EQ(out.bytes().mid(ConfigImage::UpperAdr, 4), QByteArray::fromHex("00000180"));
    EXPECT_EQ(frame.FlashStartAddress, 0x18000);

    // A missing file is refused when it is the only source, so acceptance here shows that
    // ATXM_PASS ends the search.
    out = apply(QStringLiteral("ATXM_PASS=0x0102030405060708,ATXM_PASSFILE=none.bin"));
    EXPECT_EQ(out.bytes().mid(ConfigImage::Password, 8), QByteArray::fromHex("0102030405060708"))
        << "the given value wins; the file is not even looked for";

    records.answer = [](QString &value, const QString &field, QString &) {
        value = field == QLatin1String("UNITS.PASS") ? QStringLiteral("A1B2") : QStringLiteral("nonsense");
        return true;
    };
    out = apply(QStringLiteral("ATXM_PASSDB=UNITS.PASS"));
    // A short hex value is right-aligned and filled with zeros on the left.
    EXPECT_EQ(out.bytes().mid(ConfigImage::Password, 8), QByteArray::fromHex("000000000000A1B2"));
    out = apply(QStringLiteral("ATXM_PASSDB=UNITS.OTHER"));
    // Database text that is not hex is no failure: the password becomes eight 0xFF bytes.
    EXPECT_EQ(out.bytes().mid(ConfigImage::Password, 8), QByteArray(8, char(0xFF)));
    records.answer = [](QString &, const QString &, QString &message) {
        message = QStringLiteral("No current record");
        return false;
    };
    // pass.bin does not exist yet, so the message tells which source was asked: the failed lookup
    // is reported and the file is not tried as a fallback.
    EXPECT_TRUE(refused(QStringLiteral("ATXM_PASSDB=UNITS.PASS,ATXM_PASSFILE=pass.bin")));
    EXPECT_EQ(message, QStringLiteral("No current record"));

    QFile pass(dir.filePath(QStringLiteral("pass.bin")));
    ASSERT_TRUE(pass.open(QIODevice::WriteOnly));
    // Nine bytes, one more than a password holds: the first eight are used and F9 is dropped.
    pass.write(QByteArray::fromHex("F128B15ADF0F8E51F9"));
    pass.close();
    out = apply(QStringLiteral("ATXM_PASSFILE=pass.bin"));
    EXPECT_EQ(out.bytes().mid(ConfigImage::Password, 8), QByteArray::fromHex("F128B15ADF0F8E51"))
        << "a relative name is found in the script folder";
}

TEST_F(Overrides, RefusedOverrides)
{
    QFile shortFile(dir.filePath(QStringLiteral("short.bin")));
    ASSERT_TRUE(shortFile.open(QIODevice::WriteOnly));
    // Seven bytes, one short of the eight a password needs.
    shortFile.write("1234567");
    shortFile.close();
    const QString locked = dir.filePath(QStringLiteral("locked.bin"));
    QFile lockedFile(locked);
    ASSERT_TRUE(lockedFile.open(QIODevice::WriteOnly));
    // Long enough to be a valid password, so only the missing read permission can cause the
    // refusal.
    lockedFile.write("12345678");
    lockedFile.close();
    lockedFile.setPermissions(QFileDevice::Permissions());
    // Tries the open itself, because removing the permissions does not stop every user; where the
    // file still opens, its case is left out.
    const bool canLock = !QFile(locked).open(QIODevice::ReadOnly); // root reads every file

    struct Case
    {
        QString text;
        QString message;
    };
    // The messages repeat the file name or the name=value pair as the script wrote it, not a
    // resolved path. Negative addresses are refused, unlike a negative PsuVoltage, which is
    // ignored.
    std::vector<Case> cases = {
        {QStringLiteral("ATXM_PASSFILE=none.bin"), QStringLiteral("Failed to find File none.bin")},
        {QStringLiteral("ATXM_PASSFILE=short.bin"), QStringLiteral("Password File too short short.bin")},
        {QStringLiteral("FLASHPROGSTART=-256"), QStringLiteral("Invalid Config Override FLASHPROGSTART=-256")},
        {QStringLiteral("EEPROMBLANKEND=-1"), QStringLiteral("Invalid Config Override EEPROMBLANKEND=-1")},
    };
    if (canLock)
        cases.push_back({QStringLiteral("ATXM_PASSFILE=") + locked, QStringLiteral("Failed to open File ") + locked});
    for (const Case &c : cases) {
        EXPECT_TRUE(refused(c.text)) << c.text.toStdString();
        EXPECT_EQ(message, c.message);
    }
}

} // namespace
