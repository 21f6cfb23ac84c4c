// The 186-byte configuration record a programmer runs a project with: named big-endian
// fields, flag bits, the project name, the checksum of the part the programmer receives,
// store-page relocation and the byte runs each load request carries.

#pragma once

#include <QByteArray>
#include <QString>

#include <cstdint>

class ConfigImage
{
public:
    static constexpr int Size = 186;

    // Offsets of the fields the station reads or writes; every other byte is carried as is.
    enum Field : int {
        Name = 0,
        PsuVoltage = 32,
        PsuError = 33,
        CurrentLimit = 34,
        PsuStableTime = 38,
        PsuOutrushTime = 42,
        MicroType = 52,
        ExtraUint2 = 76,
        FlashPageSize = 84,
        EepromPageSize = 85,
        BaudRateCode = 87,
        MaxFlashWriteTime = 90,
        MaxEepromWriteTime = 93,
        Signature = 96,
        AmsSelection = 104,
        SubType = 105,
        FlashBlankStart = 106,
        FlashBlankEnd = 108,
        EepromBlankStart = 110,
        EepromBlankEnd = 112,
        FlashProgStart = 114,
        FlashProgEnd = 116,
        EepromProgStart = 118,
        EepromProgEnd = 120,
        ExtFlashCodeStart = 122,
        ExtFlashDataStart = 124,
        ExtFlashImageEnd = 126,
        ProgramFlags0 = 128,
        ProgramFlags1 = 130,
        CheckSum = 137,
        DataType = 138,
        Flags0 = 139,
        Flags1 = 140,
        EraseFlags0 = 141,
        UpperAdr = 149,
        Password = 155,
    };

    // Bits of the flag words (bit 0 is the least significant bit of the big-endian word).
    enum ExtraFlag : std::uint16_t {
        IGNORE_SIGNATURE = 0x0004,
        READ_DEVICE_ID = 0x0008,
        ERASE_TO_0x00 = 0x0020,
        DISCHARGE_PSU = 0x0040,
        EXT_TARGET_VCC_CTL_ON = 0x0080,
        CHECK_EXTERNAL_VCC = 0x0100,
    };
    enum ProgramFlag0 : std::uint16_t { POWER_CONTROL = 0x0004, DO_NIMBUS_MODE = 0x8000 };
    enum ProgramFlag1 : std::uint16_t {
        PRE_ERASE_PROGRAM = 0x0002,
        PRE_ERASE_VERIFY = 0x0004,
        LOCK_PROGRAM = 0x0080,
        LOCK_VERIFY = 0x0100,
        WAIT_FOR_TARGET_TEST = 0x0400,
        PROJECT_START_STOP_HW = 0x0800,
        AUTO_START = 0x2000,
        SFM_MODULE = 0x4000,
    };

    // All bytes zero.
    ConfigImage();
    // The first 186 bytes of `bytes`; a shorter run is completed with zero bytes.
    explicit ConfigImage(const QByteArray &bytes);

    const QByteArray &bytes() const { return m_bytes; }

    std::uint8_t byte(int offset) const;
    void setByte(int offset, std::uint8_t value);
    std::uint16_t word(int offset) const;
    void setWord(int offset, std::uint16_t value);
    std::uint32_t dword(int offset) const;
    bool flag(int wordOffset, std::uint16_t mask) const;
    void setFlag(int wordOffset, std::uint16_t mask, bool on);

    // Bytes 0..31 up to the first zero byte, never past the field.
    QString name() const;

    std::uint8_t microType() const { return byte(MicroType); }
    std::uint8_t subType() const { return byte(SubType); }

    // Two's complement of the 8-bit sum of bytes 32..136.
    std::uint8_t computeChecksum() const;
    void setChecksum();
    // Whether bytes 32..137 add up to 0.
    bool isConsistent() const;

    // Moves the store pages so the project's flash blocks start at page storePage + 3,
    // then recomputes the checksum. 16-bit arithmetic that wraps.
    void relocate(std::uint16_t storePage);

    // Flash page size in bytes (family rules), 1 when the image gives none.
    int flashPageSize() const;
    // EEPROM page size: counted in words for family 27.
    int eepromPageSize() const;
    // Where the target's flash begins: upperAdr × 256, kept to 32 bits.
    std::uint32_t flashStartAddress() const;
    // Target signature (up to 56 bits) and JTAG id (0xFFFFFFFF when the family has none).
    std::int64_t signature(std::uint32_t &jtag) const;
    // Whether LOAD_EXTRA_CONFIG_DATA must follow or precede the main configuration.
    bool needsExtraConfig() const;
    // The page-write reply time-out the write times ask for, in ms, with the given flash
    // page size: the larger of the flash and EEPROM figures.
    int pageWriteTimeoutMs(int flashAlign) const;

    QByteArray loadConfigBytes() const;  // 32..137, for LOAD_CONFIG and GO_AUTO_INIT
    QByteArray extraConfigBytes() const; // 138..185, for LOAD_EXTRA_CONFIG_DATA
    QByteArray autoProgBytes() const;    // 32..185, for TARGET_AUTOPROG and GO_IMMEDIATE_PROG

private:
    QByteArray m_bytes;
};
