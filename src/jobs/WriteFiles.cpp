// Data files of the write command: where the file is (a script name, a record field, the
// channel's machine name, a record's temporary file or the operator's choice, remembered for
// the run and across runs), reading it as binary or hex, and the NVR parameter files whose
// parameters become write lines of their own.

#include "jobs/WriteCommand.h"

#include "formats/NvrParameterFile.h"
#include "jobs/ProgrammingData.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/PromptMemory.h"
#include "engine/RecordOps.h"
#include "platform/IniFile.h"
#include "platform/OperatorPrompts.h"
#include "platform/Paths.h"
#include "platform/UtilsVCL.h"
#include "records/RecordStore.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <map>

namespace {

const QString kFileNotFound = QStringLiteral("Write file not found!");
// A Location of an NVR parameter that is missing, not a number or negative.
const QString kInvalidLocation = QStringLiteral("Invalid Location in NVR File");
// A Name or Value that would change what its generated line does: '|' ends a field, '@'
// would read a record field and '#' would take a serial number.
const QString kInvalidParameter = QStringLiteral("Invalid Parameter in NVR File");
const QString kLineMarks = QStringLiteral("|@#");

bool found(const QString &path)
{
    const QFileInfo info(path);
    return info.isAbsolute() && info.isFile();
}

bool holdsLineMark(const QString &text)
{
    return std::any_of(kLineMarks.begin(), kLineMarks.end(), [&](QChar c) { return text.contains(c); });
}

// A path's last component, whichever separator it uses.
QString bareName(const QString &path)
{
    QString p = path;
    p.replace(QLatin1Char('\\'), QLatin1Char('/'));
    return QFileInfo(p).fileName();
}

// The width a parameter type writes; -1 leaves it to the value.
int nvrWidth(const QString &type)
{
    if (type == QLatin1String("BYTE"))
        return 1;
    if (type == QLatin1String("WORD"))
        return 2;
    if (type == QLatin1String("3BYTES"))
        return 3;
    if (type == QLatin1String("DWORD"))
        return 4;
    return -1;
}

QString outsideData(const QString &path, std::int32_t offset)
{
    return QStringLiteral("Error - File offset ") + gIntToHex(QStringLiteral("0x"), 6, offset)
           + QStringLiteral(" is outside the data of ") + QuotedStr(path) + QLatin1Char('.');
}

QString emptyRange(const QString &path, std::int32_t offset)
{
    return QStringLiteral("Error - A length of 0 at file offset ") + gIntToHex(QStringLiteral("0x"), 6, offset)
           + QStringLiteral(" takes no data of ") + QuotedStr(path) + QLatin1Char('.');
}

} // namespace

// --- Names -------------------------------------------------------------------------------

QString ProgrammingData::findScriptFile(const TBrixScript &engine, const QString &name)
{
    if (name.isEmpty())
        return QString();
    QString n = name;
    n.replace(QLatin1Char('\\'), QLatin1Char('/'));
    // An absolute name stays as it is; a relative one is never taken from the current folder.
    for (const QString &candidate :
         {Paths::findFile(engine.ScriptPath, n), Paths::findFile(engine.ScriptPath, QFileInfo(n).fileName())}) {
        if (!candidate.isEmpty() && QFileInfo(candidate).isFile())
            return candidate;
    }
    return QString();
}

QString ProgrammingData::outputFile(const TBrixScript &engine, const QString &given)
{
    QString name = given;
    name.replace(QLatin1Char('\\'), QLatin1Char('/'));
    if (QFileInfo(name).isAbsolute())
        return QDir::cleanPath(name);
    if (engine.ScriptPath.isEmpty())
        return QString();
    const QString folder = QDir::cleanPath(engine.ScriptPath);
    const QString found = findScriptFile(engine, name);
    const QString path = QDir::cleanPath(found.isEmpty() ? folder + QLatin1Char('/') + name : found);
    return Paths::isInside(folder, path) ? path : QString();
}

QString ProgrammingData::GetFileName(const QString &name) const
{
    const QString path = findScriptFile(m_engine, name);
    return path.isEmpty() ? name : path;
}

QString ProgrammingData::ExpandNVRFileName(int channel, const QString &name) const
{
    static const std::map<QString, QString> kTemporary{
        {QStringLiteral("%NVR%"), QStringLiteral("NVR_ID")},
        {QStringLiteral("%NVR_TEMP%"), QStringLiteral("NVR_TEMP_ID")},
        {QStringLiteral("%NVR_FINAL%"), QStringLiteral("NVR_FINAL_ID")},
    };
    const auto it = kTemporary.find(name);
    if (it == kTemporary.end())
        return name;
    return GetTempSubdirectory() + it->second + QString::number(m_engine.frame(channel).GetId())
           + QStringLiteral(".tmp");
}

QString ProgrammingData::GetTempSubdirectory() const
{
    if (m_engine.ScriptPath.isEmpty())
        return QString();
    const QString folder = QDir::cleanPath(m_engine.ScriptPath + QStringLiteral("/temp"));
    if (!QDir().mkpath(folder))
        return QString();
    return folder + QLatin1Char('/');
}

const HEX_BUFFER &ProgrammingData::LoadHexImage(const QString &fileName, int baseAddress)
{
    // The 256 bytes past the image are there for reads that run over its end.
    constexpr int Spare = 256;
    if (m_hexImage.empty())
        m_hexImage.assign(std::size_t(HexImageSize) + Spare, 0xFF);
    else if (m_hexTouchedHigh > m_hexTouchedLow)
        std::fill(m_hexImage.begin() + m_hexTouchedLow, m_hexImage.begin() + m_hexTouchedHigh, 0xFF);
    m_hexBuffer = HEX_BUFFER{};
    m_hexBuffer.size = HexImageSize;
    m_hexBuffer.data = m_hexImage.data();
    m_hexBuffer.baseAddress = baseAddress;
    m_hexBuffer.held = &m_hexHeld;
    loadHexFile(fileName, m_hexBuffer);
    joinHexSpans(m_hexHeld);
    m_hexTouchedLow = std::min(m_hexBuffer.lowestOffset, m_hexBuffer.size);
    m_hexTouchedHigh = m_hexBuffer.highestOffset;
    return m_hexBuffer;
}

const HEX_BUFFER *ProgrammingData::LoadHexImage(const QString &fileName, int baseAddress, std::int32_t &start,
                                                std::int32_t &length, std::int32_t &from, QString &message)
{
    const HEX_BUFFER &image = LoadHexImage(fileName, baseAddress);
    if (image.errorCode != HexNoError) {
        message = hexFileErrorText(image, fileName);
        return nullptr;
    }
    if (image.byteCount == 0) {
        message = QStringLiteral("Error - no data was loaded from the input file.");
        return nullptr;
    }
    // A range that ran to the image's end counted from offset 0 would reach as far past the
    // image as its first byte lies above 0, and erase whatever the target keeps there.
    const bool ownAddresses = start == -1 && length == -1;
    if (start == -1)
        start = image.lowestOffset;
    if (from == -1)
        from = start;
    if (ownAddresses)
        length = image.highestOffset - image.lowestOffset;
    else if (length == -1)
        length = std::max(0, image.highestOffset - from);
    return &image;
}

// --- Data files --------------------------------------------------------------------------

bool WriteCommand::fileSource(WriteSources::Kind kind, QString &message)
{
    QString name;
    if (kind == WriteSources::Kind::PromptFile) {
        if (!promptFile(name, message))
            return false;
    } else {
        name = m_line.hashText();
        const QString field = m_line.atText();
        if (!field.isEmpty()) {
            if (!records().GetWriteData(m_channel, name, field, message))
                return false;
        } else if (name.contains(QLatin1String("%P"))) {
            name.replace(QLatin1String("%P"), records().GetSQLMachineName(m_channel));
        } else {
            name = m_data.ExpandNVRFileName(m_channel, name);
        }
    }
    const QString path = m_data.GetFileName(name);
    if (!found(path)) {
        message = kFileNotFound;
        return false;
    }
    m_fileName = path;
    m_value = m_line.word(5);
    const std::int32_t offset = ScriptNumber::toInt32Def(m_value, 0);
    if (offset < -1) {
        message = QStringLiteral("Invalid file offset ") + m_value;
        return false;
    }
    return GetHexFileType(path) > 0 ? readHex(path, offset, message) : readBinary(path, offset, message);
}

bool WriteCommand::promptFile(QString &path, QString &message)
{
    const QString key = m_line.hashText();
    QStringList &chosen = m_engine.GlobalProjectsList;
    const QString prefix = key + QLatin1Char('=');
    const auto known = std::find_if(chosen.cbegin(), chosen.cend(), [&](const QString &entry) {
        return entry.startsWith(prefix, Qt::CaseInsensitive);
    });
    if (known != chosen.cend()) {
        path = known->mid(prefix.size());
    } else {
        const QString script = PromptMemory::scriptBase(m_frame.GetScriptName());
        PromptMemory memory;
        OperatorPrompts::DataFileRequest request;
        request.caption = QStringLiteral("Select a ") + m_memory + QStringLiteral(" File to Program");
        request.scriptName = bareName(script);
        request.description = key;
        request.file = memory.project(script, key);
        request.browse.title = QStringLiteral("Select ") + m_memory + QStringLiteral(" file");
        request.browse.folder = m_engine.ScriptPath;
        request.browse.defaultExtension = QStringLiteral("HEX");
        request.browse.filter = m_memory
                                + QStringLiteral(" Files (*.HEX, *.SREC, *.MOT, *.A90, *.BIN, *.ROM, *.EEP)"
                                                 "|*.HEX;*.SREC;*.MOT;*.A90;*.BIN;*.ROM;*.EEP|All files (*.*)|*.*");
        request.browse.filterIndex = 1;
        const std::optional<QString> answer = m_engine.prompts().askDataFile(request);
        if (!answer) {
            message = QStringLiteral("Error no ") + m_memory + QStringLiteral(" file was chosen.");
            return false;
        }
        path = *answer;
        chosen.append(prefix + path);
        memory.setProject(script, key, path);
    }
    // Every unit's record tells which file it got. WRITEDATATOFILE names its own file there.
    const QString reference = m_line.bar(3);
    if (!reference.isEmpty() && !m_toFile) {
        QString table, field, storeMessage;
        RecordText::splitReference(reference, table, field);
        bool wait = false;
        records().DBData(false, m_channel, table, field, bareName(path), wait, storeMessage);
    }
    return true;
}

bool WriteCommand::readBinary(const QString &path, std::int32_t offset, QString &message)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > INT_MAX - ProgrammingData::WriteBufferMargin) {
        message = QStringLiteral("Failed to open file");
        return false;
    }
    if (m_start == -1)
        m_start = 0;
    const qint64 size = file.size();
    if (m_length > size) {
        message = QStringLiteral("Error - Number of bytes specified is bigger than the file.");
        return false;
    }
    if (offset == -1)
        offset = m_start;
    // A range that takes none of the file's bytes would pass every unit without its data.
    if (m_length == 0 || offset >= size) {
        message = offset >= size ? outsideData(path, offset) : emptyRange(path, offset);
        return false;
    }
    // The file's size from wherever the reading begins would write its own length of 0xFF
    // past the file's end, over whatever the target keeps there.
    if (m_length == -1)
        m_length = std::int32_t(size - offset);
    if (!m_data.CreateWriteBuffer(m_channel, std::max(1, m_length), message))
        return false;
    if (offset > 0 && !file.seek(offset))
        return true; // nothing there: the image stays erased
    // What the file does not hold stays 0xFF, the erased value.
    char *buffer = m_engine.WriteBuffer[std::size_t(m_channel)].data();
    for (std::int32_t done = 0; done < m_length;) {
        const qint64 n = file.read(buffer + done, std::min(m_chunkSize, m_length - done));
        if (n <= 0)
            break;
        done += std::int32_t(n);
    }
    return true;
}

bool WriteCommand::readHex(const QString &path, std::int32_t offset, QString &message)
{
    const bool emptyLine = m_length == 0;
    const bool ownRange = m_start == -1 && m_length == -1;
    const HEX_BUFFER *loaded
        = m_data.LoadHexImage(path, m_frame.FlashStartAddress, m_start, m_length, offset, message);
    if (!loaded)
        return false;
    const HEX_BUFFER &image = *loaded;
    // Bytes chosen wholly outside the file's data (around it or in a hole between its
    // records) would be written as blank without a word. A range that takes some of them
    // writes the rest blank: the line chose that range.
    if (hexBytesHeld(*image.held, offset, qint64(offset) + m_length) == 0) {
        message = emptyLine ? emptyRange(path, offset) : outsideData(path, offset);
        return false;
    }
    // Only what the write sends is copied, and never from beyond the image.
    const qint64 copied = std::clamp<qint64>(
        std::min<qint64>({qint64(image.highestOffset), qint64(m_length), qint64(image.size) - offset}), 0, INT_MAX);
    if (!m_data.CreateWriteBuffer(m_channel, std::max(1, m_length), message))
        return false;
    std::copy_n(image.data + std::min<qint64>(offset, image.size), copied,
                m_engine.WriteBuffer[std::size_t(m_channel)].begin());
    // At its own addresses the image is its records: the line chose no range around them.
    m_held.clear();
    if (ownRange)
        for (const HexSpan &span : *image.held) {
            const std::int32_t from = std::max(span.offset - offset, 0);
            const std::int32_t to = std::min(span.end - offset, m_length);
            if (to > from)
                m_held.push_back({from, to});
        }
    return true;
}

// --- NVR parameter files -----------------------------------------------------------------

bool WriteCommand::nvrParameterFile(bool prompt, QString &path, QString &message)
{
    const QString name = m_line.hashText();
    const QString field = m_line.atText();
    if (name.isEmpty() && !field.isEmpty()) {
        QString stored;
        if (!records().GetWriteData(m_channel, stored, field, message))
            return false;
        path = m_data.GetFileName(stored);
    } else {
        path = m_data.GetFileName(name);
        const QString remembered = PromptMemory().nvrFile(PromptMemory::scriptBase(m_frame.GetScriptName()));
        if (!remembered.isEmpty())
            path = m_data.GetFileName(remembered);
        if (prompt && !m_frame.GetPromptNVRFileName().isEmpty())
            path = m_data.GetFileName(m_frame.GetPromptNVRFileName());
    }
    if (!found(path)) {
        message = QStringLiteral("The 'NVR Parameter File' - ") + bareName(path)
                  + QStringLiteral(" specified in the script file cannot be located.")
                  + QStringLiteral("\nPlease copy the missing *.NEF file into the 'scripts folder'");
        return false;
    }
    return true;
}

bool WriteCommand::nvrSource(bool prompt, QString &message)
{
    QString path;
    if (!nvrParameterFile(prompt, path, message))
        return false;
    const IniFile nef(path, IniFile::Mode::Buffered);
    const QStringList sections = NvrParameterFile::parameterSections(nef);

    const QString keyword = m_line.word(1);
    const QString record = m_line.bar(3);
    const QString error = m_line.bar(4);
    QStringList &lines = m_engine.ScriptLines[std::size_t(m_channel)];
    qsizetype at = std::clamp<qsizetype>(m_engine.CurrentLine[std::size_t(m_channel)] + 1, 0, lines.size());
    for (const QString &section : sections) {
        if (nef.ReadInteger(section, QStringLiteral("Import"), 0) == 0)
            continue;
        const QString name = nef.ReadString(section, QStringLiteral("Name"), QString());
        const QString type = nef.ReadString(section, QStringLiteral("Type"), QStringLiteral("BYTE"));
        const std::optional<std::int32_t> location
            = ScriptNumber::toInt32(nef.ReadString(section, QStringLiteral("Location"), QString()));
        if (!location || *location < 0) {
            message = kInvalidLocation;
            return false;
        }
        QString value = nef.ReadString(section, QStringLiteral("Value"), QStringLiteral("0"));
        // The type goes into the generated line as a word of its own, like the name and the
        // value: a line mark there would as well read a record field or draw a serial number.
        if (holdsLineMark(name) || holdsLineMark(value) || holdsLineMark(type)) {
            message = kInvalidParameter;
            return false;
        }
        if (type != QLatin1String("STRING") && type != QLatin1String("HEXSTRING")) {
            const std::int32_t number = ScriptNumber::toInt32Def(value, -1);
            // WORD goes to the target least significant byte first: swapped here, the
            // parameter lands most significant byte first like the other widths.
            value = type == QLatin1String("WORD") ? QString::number(SwapBytes(std::uint16_t(number)))
                                                  : QString::number(number);
        }
        lines.insert(at++, QStringLiteral("label #Now writing ") + name);
        lines.insert(at++, keyword + QLatin1Char(' ') + QString::number(*location) + QLatin1Char(' ')
                               + QString::number(nvrWidth(type)) + QLatin1Char(' ') + type + QStringLiteral(" NoVerify ")
                               + value + QLatin1Char('|') + name + QLatin1Char('|') + record
                               + QStringLiteral("| Error writing ") + error);
    }
    return true;
}
