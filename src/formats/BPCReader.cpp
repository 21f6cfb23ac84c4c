/*
 * Loads, edits and saves a collection of projects, each held as a TPRJReader in m_projects, and
 * builds the buffer to upload. A collection file is a path table, one block with the allocation
 * table, and then the blocks of each project in turn. Loading checks the tables and passes each
 * project to AddProjectToList, which also takes projects added from single files. Edits change the
 * project list and the images; the path and allocation tables are rebuilt from them later.
 * SaveToFile settles the pad blocks first, then the tables, links and indexes, and writes the
 * blocks last, because each step uses the results of the one before.
 */
#include "formats/BPCReader.h"
#include "platform/AtomicFile.h"

#include "link/BrixInfo.h"
#include "platform/CodePage.h"
#include "platform/KWMessageDlg.h"
#include "platform/Paths.h"
#include "platform/UtilsVCL.h"
#include "formats/ConfigImage.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QtEndian>

const QString TBPCReader::kMixedModels = QStringLiteral(
    "It is not allowed to mix projects that were build for different programmer types.\nPlease re-select!");
const QString TBPCReader::kNoRoom = QStringLiteral(
    "There is insufficent room in the programmers' internal Flash to add this project.\nPlease reselect or "
    "remove an existing allocated project.");
const QString TBPCReader::kCollectionFull =
    QStringLiteral("A Project Collection holds at most 64 projects.\nPlease remove a project before adding another.");

namespace {

// The data part of an ordinary block; with two bytes of number and one of checksum the block is
// 259 bytes long.
constexpr int kDataSize = 256;
constexpr int kWideDataSize = 264;

// A view, not a copy: the byte array must stay alive and unchanged while the span is in use.
std::span<const std::uint8_t> bytesOf(const QByteArray &bytes)
{
    return {reinterpret_cast<const std::uint8_t *>(bytes.constData()), std::size_t(bytes.size())};
}

// One block: `data` cut or completed with `fill` to `dataSize` bytes, then the number and
// the checksum.
QByteArray makeBlock(const QByteArray &data, int dataSize, char fill, std::uint16_t number)
{
    // Longer data is cut and shorter data filled up: 200 bytes become 256 with 56 fill bytes. The
    // three bytes appended next are room for the trailer, which SetCheckSum overwrites.
    QByteArray block = data.left(dataSize);
    block.append(QByteArray(dataSize - block.size(), fill));
    block.append(QByteArray(2, '\0'));
    block.append('\0');
    TBPCReader::SetCheckSum(block.data(), number, int(block.size()));
    return block;
}

QString pathMessage(const QString &project)
{
    return QStringLiteral("The folder of the project '%1' is too long to be stored in a Project Collection.\n"
                          "Please move the project file nearer to the collection file.")
        .arg(project);
}

} // namespace

TBPCReader::TBPCReader(OperatorPrompts *prompts)
    : m_prompts(prompts)
{
    // Clear must come first, since it sets the model to NoModel and would undo the assignment
    // below.
    Clear();
    m_firstProjectType = NewCollectionModel;
    m_flashSize = ProgrammerFlashSize(NewCollectionModel);
}

TBPCReader::~TBPCReader() = default;

OperatorPrompts &TBPCReader::prompts() const
{
    // A null pointer given to the constructor selects the shared prompts, looked up at each call.
    return m_prompts ? *m_prompts : OperatorPrompts::instance();
}

void TBPCReader::Clear()
{
    // An allocation table of 0xFF bytes reads as empty, because 0xFFFF is the start address that
    // ends the loading loop. The file name, the flash size and the startup project are not reset
    // here; LoadFromData relies on the file name surviving its own call to Clear.
    m_pat = QByteArray(PATSize, char(0xFF));
    m_paths = QByteArray(PathTableSize, '\0');
    m_firstProjectType = NoModel;
    m_projects.clear();
}

// --- Loading ---------------------------------------------------------------------------

bool TBPCReader::tableMessage(bool showErrors)
{
    // The result is false whether or not the message is shown, so callers can return it directly.
    if (showErrors)
        KWMessageDlg(prompts(),
                     QStringLiteral("Invalid Project Collection '") + m_fileName
                         + QStringLiteral("', the Project Allocation Table is invalid!"),
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    return false;
}

bool TBPCReader::LoadFromFile(const QString &fileName, bool showErrors)
{
    Clear();
    m_fileName = fileName;
    QFile file(fileName);
    // A file that cannot be opened leaves an empty collection that already carries the new file
    // name.
    if (!file.open(QIODevice::ReadOnly))
        return true;
    const QByteArray data = file.readAll();
    return LoadFromData(data, showErrors);
}

bool TBPCReader::LoadFromData(const QByteArray &data, bool showErrors)
{
    Clear();
    // A file too short for its path and allocation tables has no table to trust.
    if (data.size() < FirstProjectOffset)
        return tableMessage(showErrors);
    m_paths = data.left(PathTableSize);
    // The startup project is a single byte inside the path table, so it is taken from the same
    // data and read as unsigned.
    m_startupProject = std::uint8_t(data[StartupProjectOffset]);
    // The allocation table is checked as a whole block, trailer included, before its
    // 0xFF-terminated entries are trusted to steer the loop.
    if (!TPRJReader::ValidateData(data.constData() + PathTableSize, TPRJReader::BlockSize))
        return tableMessage(showErrors);
    m_pat = data.mid(PathTableSize, PATSize);

    qsizetype at = FirstProjectOffset;
    // Projects are read in table order until an unused entry or the table's end. Their position in
    // the file is not taken from the table: it moves on by the size of each project read.
    for (int n = 0; n < MaxProjects && GetProjectStartAddress(n) != 0xFFFF; ++n) {
        // The second word of an entry is 0 for a project chained to the one before it, and
        // otherwise repeats the start page, as SetPAT writes it. Another value means a damaged
        // table.
        const std::uint16_t chain = qFromLittleEndian<quint16>(m_pat.constData() + 4 * n + 2);
        if (chain != 0 && chain != GetProjectStartAddress(n)) {
            Clear(); // nothing half-loaded stays behind
            return tableMessage(showErrors);
        }
        auto project = std::make_unique<TPRJReader>();
        // The project reader checks the blocks it reads; the pad blocks it steps over count
        // in its size too, and must be in the file before the next project starts.
        // A block count below the blocks the project holds would let the next project's
        // pages overlap this one's in a store.
        bool loaded = project->LoadFromBuffer(data.constData() + at, data.size() - at, true, showErrors);
        if (loaded && (project->TotalProjectByteSize() > data.size() - at || project->PadPageCount() < 0)) {
            loaded = false;
            if (showErrors)
                KWMessageDlg(prompts(), TPRJReader::kInvalidProject, OperatorPrompts::MessageType::Error,
                             OperatorPrompts::Ok);
        }
        if (!loaded) {
            Clear();
            return false;
        }
        // Taken now because the project is moved into the list below and can no longer be asked
        // for its size.
        const int size = project->TotalProjectByteSize();
        // The part of the project's name before the first underscore gives the file to look for:
        // PUMP_A1 leads to PUMP.PRJ in the folder stored for this slot.
        const QString base = gGetWord(ConfigImage(project->GetConfigImage()).name(), 1, QStringLiteral("_"));
        const QString file = Paths::findFile(GetProjectPath(n, true), base + QStringLiteral(".PRJ"));
        AddProjectToList(std::move(project), -1, file);
        at += size;
    }
    return true;
}

void TBPCReader::refuse(const QString &message)
{
    KWMessageDlg(prompts(), message, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
}

// Takes over the project and returns its place in the list, or -1 when it is refused, in which
// case the project is destroyed on return. The first project sets the programmer type for the
// collection; later ones must fit it.
int TBPCReader::AddProjectToList(std::unique_ptr<TPRJReader> project, int index, const QString &fileName)
{
    if (!project)
        return -1;
    // Compared in upper case, so names that differ just in case count as the same. An empty name
    // skips the uniqueness check.
    const QString id = ConfigImage(project->GetConfigImage()).name().toUpper().trimmed();
    const int model = int(qFromLittleEndian<quint32>(project->GetHeader().constData()
                                                     + TPRJReader::HeaderProgrammerTypeOffset));
    if (m_projects.empty()) {
        SetProgrammerType(model);
    } else {
        // The tables have one entry per project and no more.
        if (NumProjects() >= MaxProjects) {
            refuse(kCollectionFull);
            return -1;
        }
        if (!IsProjectCompatible(m_firstProjectType, model)) {
            refuse(kMixedModels);
            return -1;
        }
        if (!id.isEmpty() && !IsProjectUnique(id)) {
            refuse(QStringLiteral("This Unique ID ") + QuotedStr(id)
                   + QStringLiteral("is already in use in an existing project in this collection!\n\nPlease "
                                    "re-select."));
            return -1;
        }
        // The header starts with the block count as a 32-bit little-endian number, the field
        // blockCount reads for projects already in the list.
        const qint64 blocks = qFromLittleEndian<qint32>(project->GetHeader().constData());
        if (blocks * 256 / 259 + 256 > m_flashSize) {
            refuse(kNoRoom);
            return -1;
        }
    }
    project->PRJFileName = fileName;
    // An index from 0 to the current count inserts there and moves later projects down; anything
    // else appends. With three projects, index 1 inserts before the second, while 3 and -1 both
    // append.
    int at = NumProjects();
    if (index >= 0 && index <= NumProjects())
        at = index;
    m_projects.insert(m_projects.begin() + at, std::move(project));
    return at;
}

// The index goes in as the wanted place and comes back as the actual one. It is left alone when no
// project was added.
bool TBPCReader::AddProjectToCollection(const QString &fileName, int &index, bool showErrors)
{
    auto project = std::make_unique<TPRJReader>();
    if (!project->LoadFromFile(fileName, true, showErrors))
        return true;
    const int at = AddProjectToList(std::move(project), index, fileName);
    if (at < 0)
        return false;
    index = at;
    return true;
}

bool TBPCReader::RebuildCollection()
{
    // File names and chain marks are copied out first, because Clear destroys the readers that
    // hold them.
    QStringList files;
    std::vector<bool> chained;
    for (int n = 0; n < NumProjects(); ++n) {
        files << GetProjectFileName(n);
        chained.push_back(IsChainnedProject(n));
    }
    Clear();
    for (const QString &file : files) {
        int index = -1;
        if (!AddProjectToCollection(file, index, true))
            return false;
    }
    // The link is part of the fuse image, which has just been read from the project file again, so
    // the marks set in this collection must be put back by position.
    for (int k = 0; k < NumProjects() && k < int(chained.size()); ++k)
        if (chained[std::size_t(k)])
            ChainProject(k, true);
    return true;
}

// --- Reading ---------------------------------------------------------------------------

TPRJReader *TBPCReader::GetPRJReader(int n) const
{
    // The list keeps ownership. The pointer survives moves within the list, which swap the owners
    // and not the readers, but not RemoveProject or Clear. An index out of range gives null.
    return valid(n) ? m_projects[std::size_t(n)].get() : nullptr;
}

QByteArray *TBPCReader::GetHeader(int n) const
{
    // Points at the project's own header, not a copy, so changes made through it reach the next
    // save.
    return valid(n) ? &m_projects[std::size_t(n)]->GetHeader() : nullptr;
}

QByteArray *TBPCReader::GetConfigImage(int n) const
{
    return valid(n) ? &m_projects[std::size_t(n)]->GetConfigImage() : nullptr;
}

QByteArray *TBPCReader::GetFuseImage(int n) const
{
    return valid(n) ? &m_projects[std::size_t(n)]->GetFuseImage() : nullptr;
}

const QByteArray *TBPCReader::GetFlashBuffer(int n) const
{
    return valid(n) ? m_projects[std::size_t(n)]->GetFlashBuffer() : nullptr;
}

QString TBPCReader::GetProjectFileName(int n) const
{
    return valid(n) ? m_projects[std::size_t(n)]->PRJFileName : QString();
}

QString TBPCReader::GetProjectPath(int n, bool absolute) const
{
    // The limit is the size of the table, not the number of projects: loading asks for the path of
    // project n before that project is in the list.
    if (n < 0 || n >= MaxProjects)
        return {};
    // The last byte of the last slot is the startup project, never text.
    const int room = n == MaxProjects - 1 ? PathSlotSize - 1 : PathSlotSize;
    const QByteArray slot = m_paths.mid(qsizetype(n) * PathSlotSize, room);
    // A slot filled to its end has no terminator, and then the whole slot is text.
    const qsizetype end = slot.indexOf('\0');
    const QString text = CodePage::fromWindows1252(end < 0 ? slot : slot.left(end));
    if (!absolute)
        return text;
    const QString folder = QFileInfo(m_fileName).absolutePath();
    // An empty slot means the folder of the collection itself, which is how GetRelativeProjectPath
    // stores that case. Other paths are resolved from that folder, and the result ends in a slash
    // so that a file name can be added.
    QString path = text.isEmpty() ? folder : QDir::cleanPath(Paths::findFile(folder, text));
    if (!path.endsWith(QLatin1Char('/')))
        path += QLatin1Char('/');
    return path;
}

QString TBPCReader::GetRelativeProjectPath(int n) const
{
    const QString file = GetProjectFileName(n);
    if (file.isEmpty())
        return {};
    // Folders are stored relative to the collection so that both can be moved together. For a
    // collection in C:/jobs and a project in C:/jobs/pumps the result is "pumps\"; in the same
    // folder it is empty.
    const QDir collection(QFileInfo(m_fileName).absolutePath());
    QString relative = collection.relativeFilePath(QFileInfo(file).absolutePath());
    if (relative.isEmpty() || relative == QLatin1String("."))
        return {};
    relative.replace(QLatin1Char('/'), QLatin1Char('\\'));
    return relative + QLatin1Char('\\');
}

std::uint32_t TBPCReader::GetPATAddress(int n) const
{
    if (n < 0 || n >= MaxProjects)
        return 0xFFFFFFFF;
    // Both words of the entry in one number: the start page in the lower half and the chain word
    // in the upper. Start page 5 on an unchained project reads as 0x00050005. An index out of
    // range answers like an unused entry.
    return qFromLittleEndian<quint32>(m_pat.constData() + 4 * n);
}

int TBPCReader::GetProjectStartAddress(int n) const
{
    if (n < 0 || n >= MaxProjects)
        return 0xFFFF;
    return qFromLittleEndian<quint16>(m_pat.constData() + 4 * n);
}

std::uint16_t TBPCReader::nextProjectLink(int n) const
{
    // The link is stored high byte first, unlike the allocation table and the header count. The
    // index is not checked here; IsChainnedProject and ChainProject check it before they call.
    return qFromBigEndian<quint16>(m_projects[std::size_t(n)]->GetFuseImage().constData() + NextProjectLinkOffset);
}

void TBPCReader::setNextProjectLink(int n, std::uint16_t link)
{
    qToBigEndian<quint16>(link, m_projects[std::size_t(n)]->GetFuseImage().data() + NextProjectLinkOffset);
}

bool TBPCReader::IsChainnedProject(int n) const
{
    return valid(n) && nextProjectLink(n) != NotChained;
}

bool TBPCReader::DontUploadProject(int n) const
{
    return valid(n) && !m_projects[std::size_t(n)]->IncludeInUpload;
}

int TBPCReader::GetNextSelected(int n) const
{
    // Starts after n, so -1 begins at the first project; the lower bound of 0 covers smaller
    // values too.
    for (int k = std::max(n + 1, 0); k < NumProjects(); ++k)
        if (m_projects[std::size_t(k)]->IncludeInUpload)
            return k;
    return -1;
}

int TBPCReader::blockCount(int n) const
{
    return qFromLittleEndian<qint32>(m_projects[std::size_t(n)]->GetHeader().constData());
}

int TBPCReader::padBlocks(int n) const
{
    const TPRJReader &p = *m_projects[std::size_t(n)];
    // What remains of the block count after the header, configuration and fuse blocks and the
    // pages. A count of 40 with 30 flash, 4 EEPROM and 1 CRC page leaves 2 pad blocks. A count
    // that is too small gives 0, not a negative number of blocks.
    return std::max(0, blockCount(n) - 3 - p.FlashPageCount() - p.EepromPageCount() - p.CRCPageCount());
}

int TBPCReader::GetTotalProjectPageSize() const
{
    // Begins at 1 for the allocation table's block. Projects left out of the upload are counted
    // too.
    int total = 1;
    for (int n = 0; n < NumProjects(); ++n)
        total += blockCount(n);
    return total;
}

bool TBPCReader::IsProjectUnique(const QString &id) const
{
    const QString wanted = id.toUpper();
    for (const auto &p : m_projects)
        if (ConfigImage(p->GetConfigImage()).name().toUpper() == wanted)
            return false;
    return true;
}

bool TBPCReader::HasMixtureOfSFModules() const
{
    if (NumProjects() < 2 || (m_firstProjectType != ptBrix7MK2 && m_firstProjectType != ptBrix8MK1))
        return false;
    auto sfm = [this](int n) {
        return ConfigImage(m_projects[std::size_t(n)]->GetConfigImage())
            .flag(ConfigImage::ProgramFlags1, ConfigImage::SFM_MODULE);
    };
    // Comparing each project with the first is enough: if all match it, they match each other.
    for (int n = 1; n < NumProjects(); ++n)
        if (sfm(n) != sfm(0))
            return true;
    return false;
}

// --- Editing ---------------------------------------------------------------------------

void TBPCReader::SetProgrammerType(int model)
{
    // The type, the flash size and the permission to chain change together here, so that the room
    // check in AddProjectToList uses the size of the current type.
    if (model == m_firstProjectType)
        return;
    m_firstProjectType = model;
    m_flashSize = ProgrammerFlashSize(model);
    m_allowChained = model != NoChainModel;
}

void TBPCReader::ChainProject(int n, bool on)
{
    // A value other than NotChained marks the project as chained. The value set here is
    // provisional: SetPAT replaces it with a page number when another project follows.
    if (valid(n))
        setNextProjectLink(n, on ? 0x6300 : NotChained);
}

bool TBPCReader::RemoveProject(int n)
{
    if (!valid(n))
        return false;
    // Destroys the reader, and later projects move up by one index.
    m_projects.erase(m_projects.begin() + n);
    return true;
}

bool TBPCReader::MoveUp(int n)
{
    if (n <= 0 || n >= NumProjects())
        return false;
    // The chain mark travels with its project because it is stored in the fuse image; which
    // project it leads to depends on the new order.
    std::swap(m_projects[std::size_t(n)], m_projects[std::size_t(n - 1)]);
    return true;
}

bool TBPCReader::MoveDown(int n)
{
    if (n < 0 || n >= NumProjects() - 1)
        return false;
    std::swap(m_projects[std::size_t(n)], m_projects[std::size_t(n + 1)]);
    return true;
}

// --- Writing ---------------------------------------------------------------------------

bool TBPCReader::SetPaths()
{
    // This clears the startup project's byte as well, so SaveToFile writes that byte after this
    // call.
    m_paths.fill('\0');
    for (int n = 0; n < NumProjects() && n < MaxProjects; ++n) {
        const QByteArray text = CodePage::encodeWindows1252(GetRelativeProjectPath(n));
        // One byte is kept free for the terminator, and in the last slot one more for the startup
        // project.
        const int room = n == MaxProjects - 1 ? PathSlotSize - 2 : PathSlotSize - 1;
        if (text.size() > room) {
            // A cut folder would send the loader to another folder.
            refuse(pathMessage(ConfigImage(m_projects[std::size_t(n)]->GetConfigImage()).name()));
            return false;
        }
        m_paths.replace(qsizetype(n) * PathSlotSize, text.size(), text);
    }
    return true;
}

void TBPCReader::SetPAT()
{
    m_pat.fill(char(0xFF));
    // Pages count from 1 because the allocation table's own block is number 0. Projects of 10 and
    // 20 blocks start at pages 1 and 11, and a third would start at 31.
    std::uint16_t page = 1;
    // Counts the entries written, apart from n, so that projects left out of the upload leave no
    // gap in the table.
    int e = 0;
    bool previousChained = false;
    for (int n = 0; n < NumProjects() && e < MaxProjects; ++n) {
        TPRJReader &p = *m_projects[std::size_t(n)];
        if (!p.IncludeInUpload)
            continue;
        qToLittleEndian<quint16>(page, m_pat.data() + 4 * e);
        qToLittleEndian<quint16>(previousChained ? 0 : page, m_pat.data() + 4 * e + 2);
        const auto count = std::uint16_t(blockCount(n));
        previousChained = nextProjectLink(n) != NotChained;
        // With a start at page 1 and 10 blocks the next project begins at page 11, and the link
        // becomes 12, the block after its header, which is its configuration.
        if (previousChained && n + 1 < NumProjects())
            setNextProjectLink(n, std::uint16_t(page + count + 1));
        // ConfigImage works on its own bytes, so the relocated image has to be stored back. It
        // must use this project's start page, before the page is advanced below.
        ConfigImage image(p.GetConfigImage());
        image.relocate(page);
        p.GetConfigImage() = image.bytes();
        page = std::uint16_t(page + count);
        ++e;
    }
}

void TBPCReader::SetProjectIndexes()
{
    int index = 0;
    for (int n = 0; n < NumProjects(); ++n) {
        if (!m_projects[std::size_t(n)]->IncludeInUpload)
            continue;
        // Chained projects share an index, so it goes up just when the project before is not
        // chained. For A chained to B, followed by C, the indexes are 0, 0 and 1.
        if (n > 0 && !IsChainnedProject(n - 1))
            ++index;
        m_projects[std::size_t(n)]->GetHeader()[ProjectIndexOffset] = char(index);
    }
}

void TBPCReader::SetConfigImageCRC(QByteArray &image)
{
    ConfigImage img(image);
    img.setChecksum();
    // The checksum is worked out on a separate image, and just its one byte is copied back to the
    // caller's.
    image.replace(ConfigImage::CheckSum, 1, img.bytes().mid(ConfigImage::CheckSum, 1));
}

void TBPCReader::SetCheckSum(char *block, std::uint16_t number, int length)
{
    // The number goes in high byte first and before ValidateData, which is given the full length
    // and so sees the number as part of the block.
    block[length - 3] = char(number >> 8);
    block[length - 2] = char(number & 0xFF);
    TPRJReader::ValidateData(block, true, length);
}

// The blocks of project n, header to pad: as a file holds them (header, configuration and
// fuse numbered 0, 1, 2; unused bytes 0xFF) or as upload records (a kind byte before each,
// unused bytes 0x00). `number` counts every block written and numbers the page blocks.
void TBPCReader::appendProjectBlocks(QByteArray &out, int n, int &number, bool uploadRecords) const
{
    const TPRJReader &p = *m_projects[std::size_t(n)];
    const char fill = uploadRecords ? '\0' : char(0xFF);
    // Kind bytes are not counted, so the number advances by one for each block in both forms.
    auto put = [&](std::uint8_t kind, const QByteArray &block) {
        if (uploadRecords)
            out.append(char(kind));
        out.append(block);
        ++number;
    };
    // In an upload the first three blocks take the running number like the rest; in a file they
    // restart at 0, 1 and 2 for each project, while the running number still advances past them.
    auto lead = [&](int fileNumber) { return std::uint16_t(uploadRecords ? number : fileNumber); };
    put(UploadBlock, makeBlock(p.GetHeader(), kDataSize, fill, lead(0)));
    put(UploadBlock, makeBlock(p.GetConfigImage(), kDataSize, fill, lead(1)));
    put(UploadBlock, makeBlock(p.GetFuseImage(), kDataSize, fill, lead(2)));

    auto pages = [&](const QByteArray *buffer, int count, int blockSize, std::uint8_t kind) {
        const int dataSize = blockSize - 3;
        for (int j = 0; j < count; ++j) {
            // The buffer holds whole blocks, so the step is the block size but just the data part
            // is taken; makeBlock then adds a new trailer. With 259-byte blocks, page 1 is bytes
            // 259 to 514. A null buffer stands for pad blocks, filled with 0xFF.
            const QByteArray data = buffer ? buffer->mid(qsizetype(j) * blockSize, dataSize)
                                           : QByteArray(dataSize, char(0xFF));
            put(kind, makeBlock(data, dataSize, char(0xFF), std::uint16_t(number)));
        }
    };
    // Flash alone may come in wide blocks; the kind byte tells the two sizes apart in an upload.
    const int flashBlock = p.ProgrammerFlashBufferPageSize();
    pages(p.GetFlashBuffer(), p.FlashPageCount(), flashBlock,
          flashBlock == TPRJReader::WideBlockSize ? UploadWideBlock : UploadBlock);
    pages(p.GetEepromBuffer(), p.EepromPageCount(), TPRJReader::BlockSize, UploadBlock);
    pages(p.GetCRCBuffer(), p.CRCPageCount(), TPRJReader::BlockSize, UploadBlock);
    // Pads bring the blocks written up to the header's count, on which SetPAT bases the next
    // project's start page.
    pages(nullptr, padBlocks(n), TPRJReader::BlockSize, UploadBlock);
}

bool TBPCReader::SaveToFile(const QString &fileName)
{
    // Set before SetPaths, which works out the relative folders from the new location.
    m_fileName = fileName;
    if (!SetPaths())
        return false;
    m_paths[StartupProjectOffset] = char(m_startupProject & 0xFF);

    // Pad blocks first, so that the table, the relocated images and the links written all
    // agree: a project followed by one with 512-byte flash pages ends on an odd block, so
    // that the next one's flash starts at an even store page.
    int written = 1;
    for (int n = 0; n < NumProjects(); ++n) {
        // Example: with 1 block written and a count of 11, the next project would start at page 12
        // and its flash, three blocks later, at 15. The sum 12 is even, so the count becomes 12;
        // the next project then starts at 13 and its flash at 16.
        if (n + 1 < NumProjects() && GetNextSelected(n) >= 0
            && IsFlagPageSize512(bytesOf(m_projects[std::size_t(n + 1)]->GetConfigImage())
                                     .subspan(BrixInfo::ImageFlagBlockOffset))
            && (blockCount(n) + written) % 2 == 0)
            qToLittleEndian<qint32>(blockCount(n) + 1, m_projects[std::size_t(n)]->GetHeader().data());
        const TPRJReader &p = *m_projects[std::size_t(n)];
        // Includes a pad just added, because padBlocks reads the raised count from the header.
        written += 3 + p.FlashPageCount() + p.EepromPageCount() + p.CRCPageCount() + padBlocks(n);
    }
    SetPAT();
    SetProjectIndexes();

    // The path table is written as it is, without a number or checksum; blocks begin with the
    // allocation table, which has number 0.
    QByteArray image = m_paths;
    image.append(makeBlock(m_pat, kDataSize, char(0xFF), 0));
    int number = 1;
    for (int n = 0; n < NumProjects(); ++n)
        appendProjectBlocks(image, n, number, false);

    // A read-only file stays as it is: the new image would otherwise be renamed over it.
    const QFileInfo info(fileName);
    const bool readOnly = info.exists() && !info.isWritable();
    if (readOnly || !AtomicFile::replace(fileName, image)) {
        QString message = QStringLiteral("Failed to Save file '") + fileName + QStringLiteral("' to disk.");
        if (readOnly)
            message += QStringLiteral("\nFile is read-only.");
        refuse(message);
        return false;
    }
    // Rebuilt once the file has been replaced, so a failed save leaves the earlier upload buffer
    // in place.
    CreateUploadBuffer();
    return true;
}

// Writes just the projects marked for upload, each block after its kind byte. The reference
// returned is to a member that the next call clears and fills again.
const QByteArray &TBPCReader::CreateUploadBuffer()
{
    m_upload.clear();
    SetPAT();
    SetProjectIndexes();
    m_upload.append(char(UploadBlock));
    m_upload.append(makeBlock(m_pat, kDataSize, '\0', 0));
    int number = 1;
    for (int n = 0; n < NumProjects(); ++n)
        if (m_projects[std::size_t(n)]->IncludeInUpload)
            appendProjectBlocks(m_upload, n, number, true);
    // Number began at 1 for the table's block and rose with each block after it, so it is now the
    // total number of blocks in the buffer.
    m_uploadPageCount = number;
    return m_upload;
}

void TBPCReader::TriggerOnPageProgressEvent(int page, int total)
{
    // Without a handler the progress report is dropped.
    if (OnPageProgressEvent)
        OnPageProgressEvent(*this, page, total);
}
