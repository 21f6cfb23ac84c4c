// The write command: start and length, the source's image in the channel's write buffer,
// the NVR checksum, whole pages around an unaligned write, the record store, and then either
// the page write loop or the patch of a host file.

#include "jobs/WriteCommand.h"
#include "platform/AtomicFile.h"

#include "jobs/ProgrammingData.h"
#include "jobs/ReadCommand.h"
#include "jobs/MemoryLine.h"
#include "jobs/Jobs.h"

#include "engine/BrixScript.h"
#include "engine/FailurePath.h"
#include "engine/ScriptCodes.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "jobs/IncrementalSources.h"
#include "formats/ValueFormats.h"
#include "link/BrixInfo.h"
#include "link/ProtocolConstants.h"
#include "platform/UtilsVCL.h"
#include "records/RecordStore.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>

namespace {

const QString kNoLength = QStringLiteral("No data write length has been passed.");
const QString kCalculateCrc = QStringLiteral("CalculateCRC16");
const QString kFormatDateTime = QStringLiteral("FORMATDATETIME");
const QString kIllegalRange = QStringLiteral("Illegal range");

// The NVR area whose checksum CalculateCRC16 writes: its bytes, and where the checksum lives.
constexpr int NvrSize = 128;
constexpr int NvrChecksumAt = 126;
// Firmware from this version on takes the fast write commands.
constexpr double FastWriteFirmware = 5.04;
// Binary files are read in pieces of 128 bytes when the page is that, else of 256.
constexpr int SmallChunk = 128;
constexpr int Chunk = 256;

QString quotedPath(const QString &path)
{
    return QLatin1Char('\'') + path + QLatin1Char('\'');
}

} // namespace

bool ProgrammingData::WriteData(int code, int channel, const QString &line, QString &message, bool &wait)
{
    if (IsContinuationLine(line))
        return ContinueWrite(code, channel, line, message, wait);
    return WriteCommand(*this, m_engine, code, channel, line).run(message, wait);
}

WriteCommand::WriteCommand(ProgrammingData &data, TBrixScript &engine, int code, int channel, const QString &line)
    : m_data(data),
      m_engine(engine),
      m_code(code),
      m_channel(channel),
      m_line(line),
      m_frame(engine.frame(channel)),
      m_flash(ProgrammingData::IsFlashWrite(code)),
      m_polled(ProgrammingData::IsPolledWrite(code)),
      m_toFile(code == ScriptCode::WRITEDATATOFILE)
{
    m_memory = m_flash ? QStringLiteral("Flash") : data.GetEeepromDescription(channel);
    const bool sigma = IsASigmaDevice(std::uint8_t(m_frame.MicroType.unicode()));
    m_alignment = sigma || m_toFile ? 1 : (m_flash ? m_frame.DeviceFlashAlign : m_frame.DeviceEepromAlign);
    m_alignment = std::max(1, m_alignment);
    m_chunkSize = m_alignment == SmallChunk ? SmallChunk : Chunk;
}

RecordOps &WriteCommand::records() const
{
    return m_engine.records();
}

bool WriteCommand::run(QString &message, bool &wait)
{
    if (!MemoryLine::readPosition(records(), m_channel, m_line.word(2), MemoryText::NoStart,
                                  MemoryText::InvalidStart, m_start, message)
        || !MemoryLine::readPosition(records(), m_channel, m_line.word(3), kNoLength, MemoryText::InvalidLength,
                                     m_length, message))
        return false;

    m_source = m_line.word(4);
    const WriteSources::Kind kind = WriteSources::kindOf(m_source);
    switch (kind) {
    case WriteSources::Kind::Nvr:
    case WriteSources::Kind::PromptNvr:
        return nvrSource(kind == WriteSources::Kind::PromptNvr, message);
    case WriteSources::Kind::File:
    case WriteSources::Kind::PromptFile:
        if (!fileSource(kind, message))
            return false;
        break;
    case WriteSources::Kind::Literal:
        if (!literalSource(message)) {
            if (!m_storeWait)
                return false;
            // Nothing is written yet: the line runs again at the channel's next tick.
            m_frame.SetCurrentStatusCaption(message);
            wait = true;
            return true;
        }
        break;
    case WriteSources::Kind::Unknown:
        // A source the command does not know writes nothing.
        m_start = std::max(0, m_start);
        m_length = 0;
        if (!fillWriteBuffer(QByteArray(), message))
            return false;
        break;
    }

    const bool checksumValue = m_lineValue && m_value == kCalculateCrc;
    if (checksumValue && m_code == WireCommand::NmbEepromWrite) {
        if (!checksum(message, wait))
            return false;
        if (m_aborted)
            return true;
    }
    if (m_toFile)
        return patchFile(message);

    m_imageStart = m_start;
    m_imageLength = m_length;
    // Nothing to write needs no page around it. The programmer's address pointer counts
    // whole pages, so a polled write is widened too: its data would land at the page start.
    const bool pages = m_alignment != 1 && m_length > 0
                       && (m_code == WireCommand::NmbFlashWrite || m_code == WireCommand::NmbEepromWrite || m_polled);
    if (imageHasHoles() || pages) {
        if (!(imageHasHoles() ? heldPages(message) : wholePages(message)))
            return false;
        if (m_aborted)
            return true;
    } else {
        storeValue();
    }
    return handOver(message, wait);
}

// --- Literal sources ---------------------------------------------------------------------

bool WriteCommand::literalSource(QString &message)
{
    QString value;
    if (!literalValue(value, message))
        return false;
    const WriteSources::Literal literal
        = WriteSources::encode(m_source, value, m_length, m_data.WriteClock().date());
    if (!literal.ok) {
        message = literal.message;
        return false;
    }
    m_literal = true;
    m_value = literal.recorded;
    if (m_source == QLatin1String("GUID") && value == QLatin1String("NEW"))
        m_frame.SetDisplayParameter(m_line.statusText() + QLatin1Char('=') + m_value);
    if (m_start == -1)
        m_start = 0;
    if (literal.fill >= 0) {
        m_length = literal.fillLength;
        if (!m_data.CreateWriteBuffer(m_channel, std::max(1, m_length), message))
            return false;
        QByteArray &buffer = m_engine.WriteBuffer[std::size_t(m_channel)];
        std::fill(buffer.begin(), buffer.end(), char(literal.fill));
        return true;
    }
    m_length = std::int32_t(literal.image.size());
    return fillWriteBuffer(literal.image, message);
}

bool WriteCommand::literalValue(QString &value, QString &message)
{
    const QString field = m_line.atText();
    if (!field.isEmpty()) {
        const bool privateKey = RecordText::isPrivateKeyReference(field);
        if (!(privateKey ? records().GetPrivateKey(m_channel, value, field, message)
                         : records().GetWriteData(m_channel, value, field, message)))
            return false;
        if (privateKey) {
            m_hideData = true;
            m_shownValue = field;
        }
        return true;
    }
    const QString incremental = m_line.hashText();
    if (!incremental.isEmpty())
        return incrementalValue(incremental, value, message);

    if (m_toFile) {
        // The value may hold blanks here: all of it up to the first '|' after the marker.
        value = m_line.word(5).isEmpty() ? m_line.word(6) : m_line.afterWord(5);
    } else {
        // A polled write's line arrives upper-cased, marker included.
        const QLatin1String marker = m_polled ? QLatin1String("NOVERIFY") : QLatin1String("NoVerify");
        value = m_line.word(5) == marker ? gGetWord(m_line.word(6), 1, QStringLiteral("|")).trimmed()
                                         : m_line.word(5);
    }
    m_lineValue = true;
    if (value.startsWith(kFormatDateTime))
        value = FormatDateTime(value.mid(kFormatDateTime.size()), m_data.WriteClock());
    return true;
}

bool WriteCommand::incrementalValue(const QString &source, QString &value, QString &message)
{
    IncrementalSources &sources = Jobs::of(m_engine).sources;
    QString description = m_line.statusText();
    QString text;
    if (!sources.GetIncrementalData(m_channel, true, false, source, description, value, text)) {
        message = text;
        m_storeWait = sources.waitingForStore(m_channel);
        if (!m_storeWait)
            m_engine.WriteLine(text, m_channel, true, true);
        return false;
    }
    m_engine.WriteLine(QStringLiteral("Incremental Serial Number Value of ") + value, m_channel, true, true);
    const bool hex = m_source == QLatin1String("HEXSTRING");
    m_frame.SetDisplayParameter(description + (hex ? QStringLiteral(" = 0x") : QStringLiteral(" = ")) + value);
    return true;
}

bool WriteCommand::fillWriteBuffer(const QByteArray &image, QString &message)
{
    if (!m_data.CreateWriteBuffer(m_channel, std::max<int>(1, int(image.size())), message))
        return false;
    std::copy(image.begin(), image.end(), m_engine.WriteBuffer[std::size_t(m_channel)].begin());
    return true;
}

// --- Read-backs: checksum and whole pages -----------------------------------------------

bool WriteCommand::abortBeforeRead()
{
    // An abort pending now would make the read end the channel without reading: the write
    // stops here rather than send pages built on data never read.
    if (!m_frame.Aborted)
        return false;
    m_engine.failure().AbortChannel(m_channel);
    m_aborted = true;
    return true;
}

bool WriteCommand::runSubLine(const QString &text, QString &message, bool &wait)
{
    if (abortBeforeRead())
        return true;
    // The read runs as a line of its own, but the failure stays this command's.
    const int command = m_frame.CurrentCommand;
    const bool ok = m_engine.ProcessLine(m_channel, text, message, wait);
    m_frame.CurrentCommand = command;
    return ok;
}

bool WriteCommand::checksum(QString &message, bool &wait)
{
    if (!runSubLine(QStringLiteral("NMBEepromRead 0 %1 BUFFER #").arg(NvrSize), message, wait) || m_aborted)
        return m_aborted;
    std::uint16_t stored = 0;
    std::uint16_t computed = 0;
    CalculateNVRChecksum(std::span<const std::uint8_t>(m_engine.DataBlock[std::size_t(m_channel)].data(), NvrSize),
                         stored, computed);
    QByteArray &buffer = m_engine.WriteBuffer[std::size_t(m_channel)];
    buffer[0] = char(computed >> 8);
    buffer[1] = char(computed & 0xFF);
    return true;
}

bool WriteCommand::readPage(int address, int count, const QString &failText, QByteArray &bytes, QString &message)
{
    if (abortBeforeRead())
        return true;
    const int code = m_flash ? WireCommand::NmbFlashRead : WireCommand::NmbEepromRead;
    const QString line = (m_flash ? QStringLiteral("NMBFlashRead ") : QStringLiteral("NMBEepromRead "))
                         + QString::number(address) + QLatin1Char(' ') + QString::number(count);
    // The read runs as the line would, but the failure stays this command's.
    const int command = m_frame.CurrentCommand;
    QString readMessage;
    const bool ok = ReadCommand(m_data, m_engine, code, m_channel, line).readBack(bytes, m_aborted, readMessage);
    m_frame.CurrentCommand = command;
    if (!ok) {
        message = failText;
        return false;
    }
    return true;
}

bool WriteCommand::keepTargetBytes(QByteArray &image, int imageAddress, int from, int to,
                                   const std::vector<HexSpan> &held, const QString &failText, QString &message)
{
    // The stretches of [from, to) that no span holds.
    std::vector<HexSpan> gaps;
    int at = from;
    for (auto span = std::upper_bound(held.begin(), held.end(), from,
                                      [](int offset, const HexSpan &s) { return offset < s.end; });
         at < to; ++span) {
        const int gapEnd = span == held.end() ? to : std::min(span->offset, to);
        if (gapEnd > at)
            gaps.push_back({at, gapEnd});
        if (span == held.end())
            break;
        at = std::max(at, span->end);
    }
    if (gaps.empty())
        return true;
    // One read from the first gap to the end of the last: the read takes whole pages, so a
    // page larger than the data block read in pieces would come back whole for each piece.
    const int first = gaps.front().offset;
    QByteArray target;
    if (!readPage(imageAddress + first, gaps.back().end - first, failText, target, message) || m_aborted)
        return m_aborted;
    for (const HexSpan &gap : gaps)
        std::copy(target.begin() + (gap.offset - first), target.begin() + (gap.end - first),
                  image.begin() + gap.offset);
    return true;
}

bool WriteCommand::wholePages(QString &message)
{
    const qint64 end = qint64(m_start) + m_length;
    if (end - 1 + m_alignment > INT_MAX) {
        message = MemoryText::InvalidLength;
        return false;
    }
    const int alignedStart = AlignStartAddress(m_start, m_alignment);
    const int alignedEnd = AlignEndAddress(int(end - 1), m_alignment);
    const int alignedLength = alignedEnd - alignedStart;
    const QString failText = readFailText();
    const int at = m_start - alignedStart;
    QByteArray merged(alignedLength, char(0xFF));
    const QByteArray &image = m_engine.WriteBuffer[std::size_t(m_channel)];
    std::copy_n(image.begin(), m_length, merged.begin() + at);
    const std::vector<HexSpan> data{{at, at + m_length}};
    // The first page, then the last, each read only where the data leaves it: one page that
    // holds all of the data is read once.
    if (!keepTargetBytes(merged, alignedStart, 0, std::min(m_alignment, alignedLength), data, failText, message)
        || m_aborted)
        return m_aborted;
    storeValue();
    const int lastPage = alignedLength - m_alignment;
    if (lastPage > 0
        && (!keepTargetBytes(merged, alignedStart, lastPage, alignedLength, data, failText, message) || m_aborted))
        return m_aborted;
    if (!fillWriteBuffer(merged, message))
        return false;
    m_imageStart = alignedStart;
    m_imageLength = alignedLength;
    return true;
}

QString WriteCommand::readFailText() const
{
    return m_flash ? QStringLiteral("Failed to read data from flash.")
                   : QStringLiteral("Failed to read data from ") + m_memory + QLatin1Char('.');
}

bool WriteCommand::imageHasHoles() const
{
    // Only the block loop passes pages over, and only flash and the second memory can be
    // read back to keep what a page holds around the image.
    const bool blockLoopWrite = m_code == WireCommand::NmbFlashWrite || m_code == WireCommand::NmbEepromWrite
                                || m_polled;
    return m_held.size() > 1 && blockLoopWrite && !IsASigmaDevice(std::uint8_t(m_frame.MicroType.unicode()));
}

bool WriteCommand::heldPages(QString &message)
{
    const qint64 end = qint64(m_start) + m_length;
    const int blockSize = ProgrammingData::SetBlockSize(m_code, m_alignment, m_frame.MicroType.unicode());
    if (end - 1 + std::max(m_alignment, blockSize) > INT_MAX) {
        message = MemoryText::InvalidLength;
        return false;
    }
    const int alignedStart = m_alignment != 1 ? AlignStartAddress(m_start, m_alignment) : m_start;
    const int alignedEnd = m_alignment != 1 ? AlignEndAddress(int(end - 1), m_alignment) : int(end);
    const int alignedLength = alignedEnd - alignedStart;
    const QString failText = readFailText();
    // The image moves to the aligned start in place: a copy of a range that may span the
    // whole 16 MiB image costs more than choosing its pages.
    const int shift = m_start - alignedStart;
    QByteArray &image = m_engine.WriteBuffer[std::size_t(m_channel)];
    const qint64 needed = qint64(alignedLength) + ProgrammingData::WriteBufferMargin;
    if (image.size() < needed)
        image.resize(needed, char(0xFF));
    std::copy_backward(image.begin(), image.begin() + m_length, image.begin() + shift + m_length);
    std::fill(image.begin(), image.begin() + shift, char(0xFF));
    std::fill(image.begin() + shift + m_length, image.begin() + needed, char(0xFF));
    for (HexSpan &span : m_held) {
        span.offset += shift;
        span.end += shift;
    }

    // One pass over the pages and the spans together: a page the image holds whole is sent
    // as it is, one it holds in part is read back first so that the target keeps its bytes
    // around the image's, and one it holds nothing of is passed over.
    const int pageCount = (alignedLength + blockSize - 1) / blockSize;
    m_pages.assign(std::size_t(pageCount), false);
    std::size_t first = 0; // the first span that ends inside or after this page
    for (int page = 0; page < pageCount; ++page) {
        const int from = page * blockSize;
        const int to = std::min(from + blockSize, alignedLength);
        while (first < m_held.size() && m_held[first].end <= from)
            ++first;
        int held = 0;
        for (std::size_t i = first; i < m_held.size() && m_held[i].offset < to; ++i)
            held += std::min(m_held[i].end, to) - std::max(m_held[i].offset, from);
        if (held == 0)
            continue;
        m_pages[std::size_t(page)] = true;
        if (held != to - from
            && (!keepTargetBytes(image, alignedStart, from, to, m_held, failText, message) || m_aborted))
            return m_aborted;
    }
    m_imageStart = alignedStart;
    m_imageLength = alignedLength;
    return true;
}

// --- Record store, file patch, hand-over -------------------------------------------------

void WriteCommand::storeValue()
{
    const QString reference = m_line.bar(3);
    if (!m_literal || reference.isEmpty())
        return;
    QString table, field;
    RecordText::splitReference(reference, table, field);
    bool wait = false;
    QString message;
    if (!records().DBData(false, m_channel, table, field, m_value, wait, message))
        qCWarning(lcScript) << "channel" << m_channel << "value not recorded in" << reference << message;
}

bool WriteCommand::patchFile(QString &message)
{
    const QString named = m_data.ExpandNVRFileName(m_channel, m_line.bar(3));
    // A relative name that leads out of the script folder names no file a script may change.
    const bool allowed = !ProgrammingData::outputFile(m_engine, named).isEmpty();
    const QString path = m_data.GetFileName(named);
    const QFileInfo info(path);
    if (!allowed || !info.isAbsolute() || !info.isFile()) {
        message = QStringLiteral("Error Write Data to file - File not found!");
        return false;
    }
    QFile in(path);
    if (!in.open(QIODevice::ReadOnly)) {
        message = QStringLiteral("Failed to create file ") + quotedPath(path) + QLatin1Char('\n') + in.errorString();
        return false;
    }
    QByteArray bytes = in.readAll();
    in.close();
    const qint64 size = bytes.size();
    const bool checksumValue = m_lineValue && m_value == kCalculateCrc;
    if (m_start >= size || qint64(m_start) + m_length > size || (checksumValue && size < NvrSize)) {
        message = kIllegalRange;
        return false;
    }
    if (checksumValue) {
        std::uint16_t stored = 0;
        std::uint16_t computed = 0;
        CalculateNVRChecksum(std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t *>(bytes.constData()),
                                                            std::size_t(bytes.size())),
                             stored, computed);
        bytes[NvrChecksumAt] = char(computed >> 8);
        bytes[NvrChecksumAt + 1] = char(computed & 0xFF);
    } else {
        const QByteArray &image = m_engine.WriteBuffer[std::size_t(m_channel)];
        std::copy_n(image.begin(), m_length, bytes.begin() + m_start);
    }
    QString reason;
    if (!AtomicFile::replace(path, bytes, &reason)) {
        message = QStringLiteral("Failed to create file ") + quotedPath(path) + QLatin1Char('\n') + reason;
        return false;
    }
    return true;
}

bool WriteCommand::fastWriteAllowed() const
{
    const QString version = m_frame.GetVersionNumber();
    if (!m_flash || version.isEmpty())
        return false;
    QString number = gGetWord(version, 2, QStringLiteral(" "));
    number.chop(1);
    return gStrToFloat(number, 10.0) >= FastWriteFirmware;
}

bool WriteCommand::handOver(QString &message, bool &wait)
{
    PageWrite write;
    write.channel = m_channel;
    write.command = m_code;
    write.start = m_imageStart;
    write.length = m_imageLength;
    write.lineStart = m_start;
    write.lineLength = m_length;
    write.unit = m_alignment;
    write.fastAllowed = fastWriteAllowed();
    write.statusText = m_line.statusText();
    write.errorText = m_line.errorText();
    write.append = m_line.append();
    write.source = m_source;
    write.value = m_hideData ? m_shownValue : m_value;
    write.fileName = m_fileName;
    write.hideData = m_hideData;
    write.pages = std::move(m_pages);
    return m_data.WritePages(write, message, wait);
}
