/*
 * Patches a configuration image with the settings a script gives for one channel. OverrideConfig
 * splits the override text into items, looks up each name it knows through valueOf, converts the
 * value and writes it to its field, while the two write-mode markers are read from the unsplit
 * text. The channel's frame supplies the page sizes and the programmer type. The caller's bytes
 * are replaced only at the very end, after the checksum, so a return of false leaves them
 * unassigned. The frame's FlashStartAddress is set early, though, and a later failure does not
 * restore it.
 */
#include "jobs/ConfigOverride.h"

#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
#include "link/BrixInfo.h"
#include "platform/UtilsVCL.h"
#include "formats/ConfigImage.h"
#include "jobs/MemoryLine.h"
#include "jobs/ProgrammingData.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace ConfigOverride {

// The split is at the first '=', so a value may itself hold one: "A=B=C" gives "B=C" for A. Names
// are compared untrimmed, and items without '=' are skipped. The search ends at the first match
// even when its value is empty, so "A=,A=5" counts as not given.
QString valueOf(const QStringList &items, const QString &name)
{
    for (const QString &item : items) {
        const qsizetype eq = item.indexOf(QLatin1Char('='));
        if (eq >= 0 && item.left(eq).compare(name, Qt::CaseInsensitive) == 0)
            return item.mid(eq + 1);
    }
    return {};
}

namespace {

constexpr double kPsuVoltageScale = 25.6;
constexpr double kPsuErrorScale = 0.10240655401945724;
constexpr double kBrix7CurrentScale = 1.8057060310581439;
constexpr int kPasswordSize = 8;

// The one-byte supply fields hold at most 255; the clamped maxima come to 256.
std::uint8_t supplyByte(double value)
{
    // The fraction is dropped, not rounded: 3.3 V times 25.6 is 84.48 and is stored as 84.
    return std::uint8_t(std::min(255, int(std::trunc(value))));
}

// "ON" or "YES" (any case) sets, any other value clears.
bool flagOn(const QString &value)
{
    return value.compare(QLatin1String("ON"), Qt::CaseInsensitive) == 0
           || value.compare(QLatin1String("YES"), Qt::CaseInsensitive) == 0;
}

// The marker's part runs up to the next '@' or the end of the text, and its second ':' word is the
// mode: "@LOCKBYTESWRITE:1@..." gives 1, which sets the first flag and clears the second. Without
// the marker both flags stay as the project has them.
void setWriteMode(ConfigImage &image, const QString &text, const QString &marker, std::uint16_t first,
                  std::uint16_t second)
{
    const qsizetype at = text.indexOf(marker);
    if (at < 0)
        return;
    const qsizetype next = text.indexOf(QLatin1Char('@'), at + 1);
    const QString part = text.mid(at, next < 0 ? -1 : next - at);
    const QString number = gGetWord(part, 2, QStringLiteral(":")).trimmed();
    // A number that cannot be read falls back to 0 and so sets both flags; a number outside 0 to 2
    // changes neither.
    switch (ScriptNumber::toInt32Def(number, 0)) {
    case 0:
        image.setFlag(ConfigImage::ProgramFlags1, first, true);
        image.setFlag(ConfigImage::ProgramFlags1, second, true);
        break;
    case 1:
        image.setFlag(ConfigImage::ProgramFlags1, first, true);
        image.setFlag(ConfigImage::ProgramFlags1, second, false);
        break;
    case 2:
        image.setFlag(ConfigImage::ProgramFlags1, first, false);
        image.setFlag(ConfigImage::ProgramFlags1, second, true);
        break;
    default:
        break;
    }
}

// The caller must pass at least kPasswordSize bytes, since at() does not tolerate an index past
// the end; passwordFromFile checks this first.
void setPassword(ConfigImage &image, const QByteArray &bytes)
{
    for (int i = 0; i < kPasswordSize; ++i)
        image.setByte(ConfigImage::Password + i, std::uint8_t(bytes.at(i)));
}

// The most significant byte goes first: 0x0102030405060708 puts 0x01 at Password and 0x08 at
// Password + 7.
void setPassword(ConfigImage &image, std::uint64_t value)
{
    for (int i = 0; i < kPasswordSize; ++i)
        image.setByte(ConfigImage::Password + i, std::uint8_t(value >> (8 * (kPasswordSize - 1 - i))));
}

bool passwordFromFile(const TBrixScript &engine, ConfigImage &image, const QString &name, QString &message)
{
    // Script lines reach us in upper case: the name is found without regard to case.
    const QString file = ProgrammingData::findScriptFile(engine, name);
    if (file.isEmpty()) {
        message = QStringLiteral("Failed to find File ") + name;
        return false;
    }
    QFile in(file);
    if (!in.open(QIODevice::ReadOnly)) {
        message = QStringLiteral("Failed to open File ") + name;
        return false;
    }
    // The password is the file's first eight raw bytes, not text to be parsed. A longer file is
    // accepted and its rest ignored; a shorter one fails before the image is touched.
    const QByteArray bytes = in.read(kPasswordSize);
    if (bytes.size() < kPasswordSize) {
        message = QStringLiteral("Password File too short ") + name;
        return false;
    }
    setPassword(image, bytes);
    return true;
}

} // namespace

bool OverrideConfig(TBrixScript &engine, int channel, QByteArray &bytes, const QString &overrides, QString &message)
{
    PellState &f = engine.frame(channel);
    ConfigImage image(bytes);
    const QStringList items = fromCommaText(overrides);
    // An empty result stands for "not given" throughout, and the field then keeps the project's
    // value.
    auto given = [&items](const char *name) { return valueOf(items, QLatin1String(name)); };
    auto integer = [](const QString &value, int def) { return ScriptNumber::toInt32Def(value, def); };
    // At least 1, because the page calculations below divide by these.
    const int flashAlign = std::max(1, f.DeviceFlashAlign);
    const int eepromAlign = std::max(1, f.DeviceEepromAlign);

    if (const QString v = given("EXTENDEDADDRESS"); !v.isEmpty()) {
        const auto upper = std::uint32_t(integer(v, 0));
        // Stored with the high byte first. The frame's start address is the same number times 256,
        // so 2 is stored as 00 00 00 02 and starts at 512.
        for (int i = 0; i < 4; ++i)
            image.setByte(ConfigImage::UpperAdr + i, std::uint8_t(upper >> (8 * (3 - i))));
        f.FlashStartAddress = int(upper * 256u);
    }
    if (const QString v = given("ERASEFLAG0"); !v.isEmpty() && image.byte(ConfigImage::DataType) != 0) {
        // Zero after the cut to eight bits means no change, so this item cannot clear the
        // project's erase flags.
        const auto flags = std::uint8_t(integer(v, 0));
        if (flags != 0)
            image.setByte(ConfigImage::EraseFlags0, flags);
    }
    if (const QString v = given("TARGETBAUDRATE"); !v.isEmpty()) {
        // The fallback of -1 tells an unreadable rate from a given 0: it is skipped, and the image
        // keeps its code.
        const int rate = integer(v, -1);
        if (rate >= 0) {
            const std::uint8_t family = image.microType();
            const int code = GetBaudRateValue(rate, family);
            image.setByte(family == 7 || family == 8 ? 100 : ConfigImage::BaudRateCode, std::uint8_t(code));
            if (engine.ConsoleRun)
                engine.WriteLine(QStringLiteral("Target Baud Rate ") + QString::number(rate), channel, false, true);
        }
    }
    if (const QString v = given("AMSSELECTDEVICE");
        !v.isEmpty() && AllowSelectAMSDevice(image.microType(), image.subType())) {
        const int device = integer(v, -1);
        if (device >= 0)
            image.setByte(ConfigImage::AmsSelection, std::uint8_t(device));
    }

    // Page numbers of byte addresses: whole pages for every page size, 264-byte ones too.
    struct Range
    {
        const char *name;
        int field;
        int align;
        enum { Start, End, BlankFlashEnd, BlankEepromStart, BlankEepromEnd } rule;
        // The item whose value decides the both-zero case; set just for the two blank-check ends.
        const char *startName;
    };
    const Range ranges[] = {
        {"FLASHPROGSTART", ConfigImage::FlashProgStart, flashAlign, Range::Start, nullptr},
        {"FLASHPROGEND", ConfigImage::FlashProgEnd, flashAlign, Range::End, nullptr},
        {"EEPROMPROGSTART", ConfigImage::EepromProgStart, eepromAlign, Range::Start, nullptr},
        {"EEPROMPROGEND", ConfigImage::EepromProgEnd, eepromAlign, Range::End, nullptr},
        {"FLASHBLANKSTART", ConfigImage::FlashBlankStart, flashAlign, Range::Start, nullptr},
        {"FLASHBLANKEND", ConfigImage::FlashBlankEnd, flashAlign, Range::BlankFlashEnd, "FLASHBLANKSTART"},
        {"EEPROMBLANKSTART", ConfigImage::EepromBlankStart, eepromAlign, Range::BlankEepromStart, nullptr},
        {"EEPROMBLANKEND", ConfigImage::EepromBlankEnd, eepromAlign, Range::BlankEepromEnd, "EEPROMBLANKSTART"},
    };
    // Ranges are handled in table order, and the first negative address ends the whole call. Text
    // that is no number reads as address 0.
    for (const Range &range : ranges) {
        const QString v = given(range.name);
        if (v.isEmpty())
            continue;
        const int address = integer(v, 0);
        if (address < 0) {
            message = QStringLiteral("Invalid Config Override ") + QLatin1String(range.name) + QLatin1Char('=') + v;
            return false;
        }
        int page = 0;
        switch (range.rule) {
        case Range::Start:
        case Range::BlankEepromStart:
            page = address / range.align;
            break;
        case Range::End:
            // One past the page that holds the address: with 256-byte pages, 511 lies in page 1
            // and gives 2.
            page = address / range.align + 1;
            break;
        case Range::BlankFlashEnd:
        case Range::BlankEepromEnd: {
            const QString start = given(range.startName);
            // An explicit start and end of 0 give page 0, where the flash rule would otherwise
            // give 1. The start must really be given: an end of 0 on its own follows the normal
            // rule.
            const bool bothZero = !start.isEmpty() && integer(start, 0) == 0 && address == 0;
            // The EEPROM end rounds differently from the flash end: with 256-byte pages, address
            // 510 gives 511 / 256 = 1 here but 2 for flash, while 511 gives 2 for both. The sum is
            // made in 64 bits so that the largest int does not overflow.
            page = bothZero ? 0
                   : range.rule == Range::BlankFlashEnd ? address / range.align + 1
                                                        : int((std::int64_t(address) + 1) / range.align);
            break;
        }
        }
        image.setWord(range.field, std::uint16_t(page));
    }

    if (const QString v = given("PsuVoltage"); !v.isEmpty()) {
        // An unreadable, zero or negative voltage is ignored, while a positive one is pulled into
        // 1 to 10: 0.5 is stored as for 1 V, 25.
        const double volts = gStrToFloat(v, -1);
        if (volts > 0)
            image.setByte(ConfigImage::PsuVoltage, supplyByte(std::clamp(volts, 1.0, 10.0) * kPsuVoltageScale));
    }
    if (const QString v = given("PsuError"); !v.isEmpty()) {
        const double millivolts = gStrToFloat(v, -1);
        if (millivolts > 0)
            image.setByte(ConfigImage::PsuError, supplyByte(std::min(millivolts, 2500.0) * kPsuErrorScale));
    }
    auto positiveWord = [&](const char *name, int field, bool currentLimit) {
        const QString v = given(name);
        if (v.isEmpty())
            return;
        // The fraction goes before the test, so 0.9 counts as zero and is ignored. The test is
        // written as a negation so that a NaN is turned away too.
        const double value = std::trunc(gStrToFloat(v, 0));
        if (!(value > 0))
            return;
        double stored = value;
        // Scaling starts from the whole number and truncates again: 100.9 becomes 100, then
        // 180.57, stored as 180.
        if (currentLimit && IsBrix7Family(f.ProgrammerType))
            stored = std::trunc(value * kBrix7CurrentScale);
        image.setWord(field, std::uint16_t(std::int64_t(stored)));
    };
    // An absent item leaves the bit alone, so a script has to name a flag, with a value such as
    // OFF, to clear it.
    auto flag = [&](const char *name, int word, std::uint16_t mask) {
        if (const QString v = given(name); !v.isEmpty())
            image.setFlag(word, mask, flagOn(v));
    };
    positiveWord("PsuStableTime", ConfigImage::PsuStableTime, false);
    flag("CHECK_EXTERNAL_VCC", ConfigImage::ExtraUint2, ConfigImage::CHECK_EXTERNAL_VCC);
    positiveWord("CurrentLimit", ConfigImage::CurrentLimit, true);
    positiveWord("PsuOutrushTime", ConfigImage::PsuOutrushTime, false);
    flag("POWER_CONTROL", ConfigImage::ProgramFlags0, ConfigImage::POWER_CONTROL);
    flag("EXT_TARGET_VCC_CTL_ON", ConfigImage::ExtraUint2, ConfigImage::EXT_TARGET_VCC_CTL_ON);
    flag("DISCHARGE_PSU", ConfigImage::ExtraUint2, ConfigImage::DISCHARGE_PSU);
    // Unlike ERASEFLAG0, a given 0 is written here and clears the byte.
    if (const QString v = given("ATXM_FLAGS1"); !v.isEmpty())
        image.setByte(ConfigImage::Flags1, std::uint8_t(integer(v, 0)));

    // One password source is used: ATXM_PASS comes before ATXM_PASSDB, and that before
    // ATXM_PASSFILE. A failure of the chosen source ends the call without trying the next.
    if (const QString v = given("ATXM_PASS"); !v.isEmpty()) {
        setPassword(image, std::uint64_t(ScriptNumber::toInt64Def(v, 0)));
    } else if (const QString field = given("ATXM_PASSDB"); !field.isEmpty()) {
        QString text;
        if (!engine.records().GetWriteData(channel, text, field, message))
            return false;
        // The record's field may hold bare hex digits; the prefix gives the conversion one form
        // for both spellings.
        if (!text.contains(QLatin1String("0x")))
            text.prepend(QLatin1String("0x"));
        setPassword(image, std::uint64_t(HexStringToInt(text)));
    } else if (const QString name = given("ATXM_PASSFILE"); !name.isEmpty()) {
        if (!passwordFromFile(engine, image, name, message))
            return false;
    }

    setWriteMode(image, overrides, QStringLiteral("@FUSEBYTESWRITE:"), ConfigImage::PRE_ERASE_PROGRAM,
                 ConfigImage::PRE_ERASE_VERIFY);
    setWriteMode(image, overrides, QStringLiteral("@LOCKBYTESWRITE:"), ConfigImage::LOCK_PROGRAM,
                 ConfigImage::LOCK_VERIFY);
    // Has to follow the last change to the image, or the checksum would not cover it.
    image.setChecksum();
    // Whatever the caller's array holds beyond the image's size is carried over unchanged.
    bytes = image.bytes() + bytes.mid(ConfigImage::Size);
    return true;
}

} // namespace ConfigOverride
