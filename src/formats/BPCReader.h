#pragma once
// A project collection: the projects that go into a programmer's project store together,
// with the allocation table that says at which store page each one starts. Loaded from a
// collection file, built from project files, or read out of a programmer's store; written
// back as a collection file or as the upload stream that fills a store.
//
// A collection file holds 64 path slots of 256 bytes (the last byte of slot 63 is the
// startup project), the allocation table block, then the projects one after another.
// Path slots keep the folders as the Windows tools wrote them, with '\'.

#include "formats/PRJReader.h"

#include <QByteArray>
#include <QString>
#include <QtGlobal>

#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <vector>

class OperatorPrompts;

class TBPCReader
{
public:
    static constexpr int MaxProjects = 64;
    static constexpr int PathSlotSize = 256;
    static constexpr int PathTableSize = MaxProjects * PathSlotSize;
    static constexpr int StartupProjectOffset = PathTableSize - 1;
    static constexpr int PATSize = 256;
    static constexpr int FirstProjectOffset = PathTableSize + TPRJReader::BlockSize;
    static constexpr int NextProjectLinkOffset = 150; // in the fuse image, big-endian
    static constexpr int ProjectIndexOffset = 232;    // in the header
    static constexpr std::uint16_t NotChained = 0xFFFF;

    // Models the collection rules name.
    static constexpr int NewCollectionModel = 9;
    static constexpr int NoModel = 17;
    static constexpr int NoChainModel = 16;

    // Kinds of the upload stream's records.
    static constexpr std::uint8_t UploadBlock = 0;     // a 259-byte block follows
    static constexpr std::uint8_t UploadWideBlock = 1; // a 267-byte flash block follows

    // Results of ReadFromProgrammer.
    enum StoreRead : int { StoreInconsistent = -1, StoreReadFailed = 0, StoreRead = 1 };

    static const QString kMixedModels;
    static const QString kNoRoom;
    static const QString kCollectionFull;

    // Message boxes go to prompts (the program's when none).
    explicit TBPCReader(OperatorPrompts *prompts = nullptr);
    ~TBPCReader();
    TBPCReader(const TBPCReader &) = delete;
    TBPCReader &operator=(const TBPCReader &) = delete;

    // --- Creating and filling ---
    void Clear();
    // True with an empty collection when the file cannot be opened.
    bool LoadFromFile(const QString &fileName, bool showErrors);
    // The bytes of a collection file, as LoadFromFile takes them once read.
    bool LoadFromData(const QByteArray &data, bool showErrors);
    // index: in, the insert position or -1 to append; out, the project's position.
    bool AddProjectToCollection(const QString &fileName, int &index, bool showErrors);
    // Takes the project; the position, or -1 (with a message) when refused.
    int AddProjectToList(std::unique_ptr<TPRJReader> project, int index, const QString &fileName);
    bool RebuildCollection();
    // Reads `size` bytes of store page `page` into `into`; false when the read failed.
    using PageRead = std::function<bool(int page, int size, std::span<quint8> into)>;
    // Fills the (empty) collection from a programmer's store, read through `readPage`:
    // StoreRead, StoreReadFailed (a page read failed, or CancelPreview was set) or
    // StoreInconsistent.
    int ReadFromProgrammer(const PageRead &readPage, bool headersOnly, bool noChecks);

    // --- Reading (a position at or beyond NumProjects gives none or empty) ---
    int NumProjects() const { return int(m_projects.size()); }
    int GetNumProjects() const { return NumProjects(); }
    TPRJReader *GetPRJReader(int n) const;
    QByteArray *GetHeader(int n) const;
    QByteArray *GetConfigImage(int n) const;
    QByteArray *GetFuseImage(int n) const;
    const QByteArray *GetFlashBuffer(int n) const;
    QString GetProjectFileName(int n) const;
    // Slot n as stored; with `absolute`, the folder it names below the collection file's
    // folder (found without regard to case), ending in '/'.
    QString GetProjectPath(int n, bool absolute) const;
    // The folder of project n's file relative to the collection file's folder, with '\'
    // and a trailing '\'; empty for the same folder.
    QString GetRelativeProjectPath(int n) const;
    std::uint32_t GetPATAddress(int n) const;
    int GetProjectStartAddress(int n) const;
    bool IsChainnedProject(int n) const;
    bool DontUploadProject(int n) const;
    int GetNextSelected(int n) const;
    int GetTotalProjectPageSize() const;
    int TotalProjectPageSize() const { return GetTotalProjectPageSize(); }
    bool IsProjectUnique(const QString &id) const;
    bool HasMixtureOfSFModules() const;
    const QByteArray &PAT() const { return m_pat; }
    const QByteArray &PathTable() const { return m_paths; }

    QString CollectionFileName() const { return m_fileName; }
    int FirstProjectType() const { return m_firstProjectType; }
    bool AllowChainedProj() const { return m_allowChained; }
    int StartupProject() const { return m_startupProject; }
    int SizeOfProgrammerFlash() const { return m_flashSize; }
    int UploadPageCount() const { return m_uploadPageCount; }

    // --- Editing ---
    void SetProgrammerType(int model);
    void SetStartupProject(int number) { m_startupProject = number; }
    void ChainProject(int n, bool on);
    bool RemoveProject(int n);
    bool MoveUp(int n);
    bool MoveDown(int n);

    // --- Writing ---
    // False, with a message, when a project's folder does not fit its slot.
    bool SetPaths();
    void SetPAT();
    void SetProjectIndexes();
    static void SetConfigImageCRC(QByteArray &image);
    // Writes the number big-endian into bytes length-3 and length-2 and the checksum last.
    static void SetCheckSum(char *block, std::uint16_t number, int length);
    static bool ValidateData(char *block, bool set, int length) { return TPRJReader::ValidateData(block, set, length); }
    // False, with a message, when the file could not be written.
    bool SaveToFile(const QString &fileName);
    // The stream of kind bytes and blocks that fills a store; the collection keeps it.
    const QByteArray &CreateUploadBuffer();
    const QByteArray &UploadBuffer() const { return m_upload; }

    // --- Store reads ---
    std::function<void(TBPCReader &sender, int page, int total)> OnPageProgressEvent;
    bool CancelPreview = false;
    void TriggerOnPageProgressEvent(int page, int total);

private:
    bool valid(int n) const { return n >= 0 && n < NumProjects(); }
    int blockCount(int n) const;
    int padBlocks(int n) const;
    std::uint16_t nextProjectLink(int n) const;
    void setNextProjectLink(int n, std::uint16_t link);
    bool tableMessage(bool showErrors);
    void refuse(const QString &message);
    void appendProjectBlocks(QByteArray &out, int n, int &number, bool uploadRecords) const;
    OperatorPrompts &prompts() const;

    OperatorPrompts *m_prompts;
    std::vector<std::unique_ptr<TPRJReader>> m_projects;
    QByteArray m_paths;
    QByteArray m_pat;
    QByteArray m_upload;
    QString m_fileName;
    int m_firstProjectType = NewCollectionModel;
    bool m_allowChained = false;
    int m_startupProject = 0;
    int m_flashSize = 0;
    int m_uploadPageCount = 0;
};
