// One project as a programmer stores it: the header, configuration and fuse blocks, then
// flash, EEPROM, CRC and pad blocks. Filled from a project file, from the bytes of a
// project inside a collection, or from the pieces read out of a programmer's store.

#pragma once

#include <QByteArray>
#include <QString>

#include <optional>

class TPRJReader
{
public:
    static constexpr int BlockSize = 259;
    static constexpr int WideBlockSize = 267; // flash blocks of 264-byte pages
    static constexpr int HeaderSize = 249;
    static constexpr int ConfigSize = 186;
    static constexpr int FuseSize = 256;
    static constexpr int LeadingBlocksSize = 3 * BlockSize;

    // Header fields the loader reads.
    static constexpr int HeaderMarkOffset = 4;
    static constexpr int HeaderProgrammerTypeOffset = 119;
    static constexpr int HeaderPageSizeOffset = 233;

    static const QString kInvalidProject;
    static const QString kInvalidConfig;
    static const QString kInvalidFuse;

    TPRJReader();

    // Reads the whole file and loads it; false without a message when it cannot be opened.
    // PRJFileName is set whenever the file opens, even when its contents then fail.
    bool LoadFromFile(const QString &fileName, bool keepBuffers, bool showErrors);
    // Checks and splits the project at the start of `data` (of `length` bytes). Blocks
    // that would run past the data or page ranges that fall fail with the project message.
    bool LoadFromBuffer(const char *data, qsizetype length, bool keepBuffers, bool showErrors);
    // Copies the given pieces; a missing fuse image leaves the fuse copy as it is.
    void LoadFromProgrammer(const QByteArray &header, const QByteArray &config,
                            const std::optional<QByteArray> &fuse = std::nullopt);

    QByteArray &GetHeader() { return m_header; }
    QByteArray &GetConfigImage() { return m_config; }
    QByteArray &GetFuseImage() { return m_fuse; }
    const QByteArray &GetHeader() const { return m_header; }
    const QByteArray &GetConfigImage() const { return m_config; }
    const QByteArray &GetFuseImage() const { return m_fuse; }

    // The page buffers, each a run of whole blocks; none until allocated.
    const QByteArray *GetFlashBuffer() const { return m_flash ? &*m_flash : nullptr; }
    const QByteArray *GetEepromBuffer() const { return m_eeprom ? &*m_eeprom : nullptr; }
    const QByteArray *GetCRCBuffer() const { return m_crc ? &*m_crc : nullptr; }
    QByteArray &AllocateFlashBuffer(int blocks, int byteSize);
    QByteArray &AllocateEepromBuffer(int blocks, int byteSize);
    QByteArray &AllocateCRCBuffer(int blocks, int byteSize);

    // Without `set`: whether the block's last byte is the two's complement of the 8-bit sum
    // of the bytes before it. With it: writes that byte and returns true.
    static bool ValidateData(char *block, bool set, int length);
    static bool ValidateData(const char *block, int length);

    int TotalProjectByteSize() const { return m_totalSize; }
    int FlashPageCount() const { return m_flashCount; }
    int ProgrammerFlashBufferPageSize() const { return m_flashBlockSize; }
    int FlashProjectSize() const { return m_flashSize; }
    int EepromPageCount() const { return m_eepromCount; }
    int EepromProjectSize() const { return m_eepromSize; }
    int CRCPageCount() const { return m_crcCount; }
    int CRCProjetctSize() const { return m_crcSize; }
    int PadPageCount() const { return m_padCount; }

    QString PRJFileName;
    bool IncludeInUpload = true;
    // The message of the step that made the last load fail; empty after a good load.
    QString LastMessage;

private:
    bool fail(const QString &message, bool showErrors);

    QByteArray m_header;
    QByteArray m_config;
    QByteArray m_fuse;
    std::optional<QByteArray> m_flash;
    std::optional<QByteArray> m_eeprom;
    std::optional<QByteArray> m_crc;
    int m_totalSize = 0;
    int m_flashCount = 0;
    int m_flashBlockSize = BlockSize;
    int m_flashSize = 0;
    int m_eepromCount = 0;
    int m_eepromSize = 0;
    int m_crcCount = 0;
    int m_crcSize = 0;
    int m_padCount = 0;
};
