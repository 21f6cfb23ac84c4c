// The read command, up to the bytes in the read buffer: the line, the check word, the data
// mask, whole pages for flash and second-memory reads, the page loop with its own retries
// (each re-sending the address pointer), the byte swap, and the data-file read.

#include "jobs/ReadCommand.h"

#include "jobs/BlockRead.h"
#include "jobs/MemoryLine.h"
#include "jobs/ProgrammingData.h"

#include "engine/BrixScript.h"
#include "engine/FailurePath.h"
#include "engine/ScriptCodes.h"
#include "engine/PellState.h"
#include "link/BrixInfo.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/UtilsVCL.h"
#include "platform/CodePage.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <climits>
#include <new>

namespace {

const QString kNoLength = QStringLiteral("No data read length has been passed.");
const QString kReadOk = QStringLiteral("Read data OK");
const QString kHash = QStringLiteral("#");

// Block reads wait at least this long for their reply.
constexpr int ReadTimeoutFloor = 1000;
// The read buffer keeps this much past its whole blocks.
constexpr int BufferMargin = 256;

// The text of the line after its first n words, or empty.
QString afterWords(const QString &line, int n)
{
    // Counts single blanks, so two blanks in a row count as two words. For "A B C D" and n = 2 the
    // result is "C D".
    qsizetype at = 0;
    for (int blank = 0; blank < n; ++blank) {
        at = line.indexOf(QLatin1Char(' '), at);
        if (at < 0)
            return QString();
        ++at;
    }
    return line.mid(at);
}

} // namespace

// A new ReadCommand for each call, so buffer, mask and abort state cannot carry over from one
// script line to the next.
bool ProgrammingData::ReadData(int code, int channel, const QString &line, QString &message, bool &wait)
{
    return ReadCommand(*this, m_engine, code, channel, line).run(message, wait);
}

// The result starts with a line break so that it can be appended to another message; without an
// error it is empty and adds nothing.
QString ProgrammingData::GetCommsErrorsMessage(std::uint8_t error) const
{
    if (error == 0)
        return QString();
    return QStringLiteral("\nCommunication Error - ") + QuotedStr(m_engine.Coms.GetCommsError(error));
}

// Takes the check word apart from the outside in: first the result field behind '&', then an
// optional scaled part in brackets, then the comparison. "(XA#B)>5&R" gives result field R, scale
// A, scaled field B, operator > and expected value 5.
ReadCommand::Check ReadCommand::splitCheck(const QString &checkWord)
{
    Check c;
    c.resultField = gGetWord(checkWord, 2, QStringLiteral("&"));
    const QString word = gGetWord(checkWord, 1, QStringLiteral("&"));
    QString compare = word;
    if (word.startsWith(QLatin1Char('('))) {
        // The character after '(' only marks the scaled form.
        const QString scaled = gGetWord(word.mid(2), 1, QStringLiteral(")"));
        c.scale = gGetWord(scaled, 1, kHash);
        c.scaledField = gGetWord(scaled, 2, kHash);
        compare = gGetWord(word, 2, QStringLiteral(")"));
    }
    // NOVERIFY, a single character and an empty word have no operand: they become the operator
    // whole and leave expected unset. Otherwise "<>12" splits into <> and 12, and "=12" into = and
    // 12.
    if (compare.size() >= 2 && compare != QLatin1String("NOVERIFY")) {
        const QString two = compare.left(2);
        const int width = two == QLatin1String("<>") || two == QLatin1String("!<") || two == QLatin1String("><") ? 2 : 1;
        c.op = compare.left(width);
        c.expected = compare.mid(width);
    } else {
        c.op = compare;
    }
    return c;
}

ReadCommand::ReadCommand(ProgrammingData &data, TBrixScript &engine, int code, int channel, const QString &line)
    : m_data(data), m_engine(engine), m_code(code), m_channel(channel), m_line(line), m_frame(engine.frame(channel))
{
    m_memory = code == WireCommand::NmbFlashRead ? QStringLiteral("Flash") : data.GetEeepromDescription(channel);
    const bool sigma = IsASigmaDevice(std::uint8_t(m_frame.MicroType.unicode()));
    // Sigma devices and data files take no alignment from the frame, and flash and the second
    // memory each have their own.
    if (!sigma && code != ScriptCode::READDATAFROMFILE)
        m_alignment = code == WireCommand::NmbFlashRead ? m_frame.DeviceFlashAlign : m_frame.DeviceEepromAlign;
    // At least 1, because readPages divides by the alignment. The value 1 also switches off the
    // whole-page path in readTarget.
    m_alignment = std::max(1, m_alignment);
    // Has to come after the alignment is final, since the block size is worked out from it.
    m_blockSize = ProgrammingData::SetBlockSize(code, m_alignment, m_frame.MicroType.unicode());

    // A scaled check carries '#' in its check word: the file and mask fields then follow it.
    const QString checkWord = CodePage::upperWindows1252(m_line.word(5));
    const bool scaled = checkWord.startsWith(QLatin1Char('(')) && checkWord.contains(QLatin1Char('#'));
    const QString hashed = scaled ? afterWords(line, 5) : line;
    // Field 2 between the '#' signs, cut at the first '|'. Field 3 below is the mask text, which
    // stays unparsed until run() needs it.
    m_fileName = gGetWord(gGetWord(hashed, 2, kHash), 1, QStringLiteral("|")).trimmed();
    m_maskText = gGetWord(hashed, 3, kHash).trimmed();
    m_check = splitCheck(checkWord);
    m_statusText = m_line.statusText();
}

// The start is read first and a bad one ends the check, so the message is about the first wrong
// field. Both values must be set before readFile or readTarget.
bool ReadCommand::readRange(QString &message)
{
    RecordOps &records = m_engine.records();
    return MemoryLine::readPosition(records, m_channel, m_line.word(2), MemoryText::NoStart, MemoryText::InvalidStart,
                                    m_start, message, 0)
           && MemoryLine::readPosition(records, m_channel, m_line.word(3), kNoLength, MemoryText::InvalidLength,
                                       m_length, message, 0);
}

// Reads from the target without the steps of run() for mask, destination and delivery. An abort
// also returns true but leaves bytes untouched, so the caller must look at aborted before using
// them.
bool ReadCommand::readBack(QByteArray &bytes, bool &aborted, QString &message)
{
    aborted = false;
    if (!readRange(message) || !readTarget(message))
        return false;
    aborted = m_aborted;
    if (!m_aborted)
        bytes = QByteArray(reinterpret_cast<const char *>(requested()), m_length);
    return true;
}

bool ReadCommand::run(QString &message, bool &wait)
{
    if (!readRange(message))
        return false;
    // These are set before the read because caption(), called from readTarget, shows the
    // destination and the reference.
    m_destination = m_line.word(4);
    m_reference = m_line.atText();
    m_errorText = m_line.errorText();

    if (m_code == ScriptCode::READDATAFROMFILE) {
        if (!readFile(message))
            return false;
    } else {
        // Parsed before the read, since readPages applies the mask block by block as the data
        // arrives. A bad mask therefore fails before the target is touched.
        if (!parseMask(message))
            return false;
        if (!readTarget(message))
            return false;
        // An operator abort between blocks ends the command as done.
        if (m_aborted)
            return true;
    }
    if (m_destination.isEmpty()) {
        message = QStringLiteral("No destination specified.");
        return false;
    }
    return deliver(message, wait);
}

bool ReadCommand::parseMask(QString &message)
{
    if (!MemoryMask::parse(m_maskText, m_mask, m_maskCount, message))
        return false;
    if (!m_maskText.isEmpty() && m_engine.ConsoleRun)
        m_engine.WriteLine(QStringLiteral("Data Mask Set ") + m_maskText, m_channel, true, true);
    return true;
}

bool ReadCommand::readFile(QString &message)
{
    const QString name = m_data.GetFileName(m_data.ExpandNVRFileName(m_channel, m_line.bar(5)));
    const QFileInfo info(name);
    // A relative name is refused even if such a file exists in the current directory.
    if (!info.isAbsolute() || !info.isFile()) {
        message = QStringLiteral("Failed to find file ") + QuotedStr(name);
        return false;
    }
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly)) {
        message = QStringLiteral("Failed to create file ") + QuotedStr(name) + QLatin1Char('\n') + file.errorString();
        return false;
    }
    const QByteArray bytes = file.readAll();
    file.close();
    const qint64 size = bytes.size();
    // The start must lie inside the file. With 100 bytes, a start of 99 is accepted and 100 is
    // refused; a start of 90 with length 20 is then cut to 10 bytes.
    if (m_start >= size) {
        message = QStringLiteral("Illegal range");
        return false;
    }
    // A read past the file's end takes what the file holds after the start.
    m_length = std::int32_t(std::min<qint64>(m_length, size - m_start));
    // Fills the same fields as an unaligned target read, with no bytes in front of the requested
    // ones, so that deliver() can treat both sources alike.
    m_alignedStart = m_start;
    m_readLength = m_length;
    m_buffer = QByteArray(m_readLength + BufferMargin, '\0');
    std::copy_n(bytes.constData() + m_start, m_length, m_buffer.data());
    return true;
}

QString ReadCommand::caption() const
{
    QString second;
    if (m_destination == QLatin1String("FILE") || m_destination == QLatin1String("BLOCK"))
        second = QStringLiteral("\nFile name destination: ") + m_data.GetFileName(m_fileName);
    else if (!m_reference.isEmpty())
        second = QStringLiteral("\nStoring ") + m_destination + QStringLiteral(": ") + m_reference;
    else
        second = QStringLiteral("\n") + m_destination;
    // The end shown is the last byte read, not the one after it: start 256 and length 16 give 271.
    // The sum is done in 64 bits so that a large start and length cannot overflow.
    return QStringLiteral("Operation: Reading from ") + m_memory + QStringLiteral(" - ") + m_statusText + second
           + QStringLiteral("\nReading from ") + gIntToHex(QStringLiteral("0x"), 6, m_start) + QStringLiteral(" to ")
           + gIntToHex(QStringLiteral("0x"), 6, qint64(m_start) + m_length - 1) + QStringLiteral("\n");
}

// Sets up the link, widens the range to whole pages where the device needs it, sizes the buffer,
// runs the page loop and finally swaps bytes. False leaves a message or a stopped script; true can
// also mean an abort, which m_aborted tells apart.
bool ReadCommand::readTarget(QString &message)
{
    ProgrammerLink &link = *m_engine.Link();
    // Attempts and time-out are the link's again on every way out.
    LinkSettingsScope settings(link);
    // The link itself makes a single try, because the page loop repeats failed blocks on its own
    // and must send the address pointer again each time.
    link.SetAttempts(1);
    m_frame.SetCurrentStatusCaption(caption());

    const bool pages = m_alignment != 1
                       && (m_code == WireCommand::NmbFlashRead || m_code == WireCommand::NmbEepromRead);
    if (pages) {
        const qint64 last = qint64(m_start) + m_length - 1;
        // Rounding up can add almost a page, so the check is made in 64 bits before last is
        // narrowed to int.
        if (last + m_alignment > INT_MAX) {
            message = MemoryText::InvalidLength;
            return false;
        }
        // Rounds outwards to whole pages. With alignment 256, start 300 and length 100 the last
        // byte is 399; bounds of 256 and 512 give a read of 256 bytes, with the requested data 44
        // bytes into it.
        m_alignedStart = AlignStartAddress(m_start, m_alignment);
        m_readLength = AlignEndAddress(int(last), m_alignment) - m_alignedStart;
    } else {
        m_alignedStart = m_start;
        m_readLength = m_length;
    }
    // A negative length becomes zero, so the buffer size stays valid and the page loop ends before
    // its first request.
    m_readLength = std::max<qint64>(0, m_readLength);
    // Rounds up to whole blocks: 300 bytes in blocks of 128 take 3 blocks, or 384 bytes plus the
    // margin. The full last block is needed because applyMask works on whole blocks even when
    // fewer bytes were read.
    const qint64 blocks = (m_readLength + m_blockSize - 1) / m_blockSize;
    try {
        m_buffer = QByteArray(blocks * m_blockSize + BufferMargin, '\0');
    } catch (const std::bad_alloc &) {
        message = QStringLiteral("Failed to create read data buffer.");
        return false;
    }

    // The engine keeps the link's own time-out, so this has to happen before the floor raises it.
    m_engine.ScriptTimeout = link.Timeout();
    if (link.Timeout() < ReadTimeoutFloor)
        link.SetTimeout(ReadTimeoutFloor);

    // The saved number of attempts is passed on explicitly, as the link now reports 1.
    const Loop outcome = readPages(settings.savedAttempts(), message);
    link.SetAttempts(settings.savedAttempts());
    switch (outcome) {
    case Loop::Failed:
    case Loop::Stopped:
        // Drops the blocks already read, so that a partial read cannot be taken for a result.
        m_buffer.clear();
        return false;
    case Loop::Aborted:
        // After the link has its own settings back, so that the failure path's requests get
        // their tries.
        m_buffer.clear();
        settings.restore();
        m_engine.failure().AbortChannel(m_channel);
        m_aborted = true;
        return true;
    case Loop::Done:
        break;
    }
    // Swapping comes after the loop, and so after the mask: mask bytes belong to the order in
    // which the target sent the data. Each memory type has its own flag.
    const bool swap = (m_code == WireCommand::NmbFlashRead && m_frame.SwapFlashBytes)
                      || (m_code == WireCommand::NmbEepromRead && m_frame.SwapEepromBytes);
    // Bytes 12 34 56 become 34 12 56: the halved length is rounded down, so an odd last byte keeps
    // its place.
    if (swap)
        for (qint64 pair = 0; pair < m_readLength / 2; ++pair)
            std::swap(m_buffer[2 * pair], m_buffer[2 * pair + 1]);
    return true;
}

ReadCommand::Loop ReadCommand::readPages(int tries, QString &message)
{
    // One more than the full blocks, which leaves room for a short last one. For 300 bytes in
    // blocks of 128 both counts are 3; for 512 bytes this is 5 and pageTotal 4, and the extra
    // round ends at the count check below.
    const qint64 blockCount = m_readLength / m_blockSize + 1;
    const qint64 pageTotal = (m_readLength + m_blockSize - 1) / m_blockSize;
    const qint64 firstPage = m_alignedStart / m_alignment;
    // One reader serves the whole loop, because movedTo() tells it after each block where the next
    // one begins.
    BlockReader reader(m_data, m_engine, m_channel, m_code, m_alignment, m_blockSize);
    for (qint64 i = 0; i < blockCount; ++i) {
        const qint64 offset = i * m_blockSize;
        // The last block asks only for what is left: with 300 bytes and blocks of 128, the third
        // request is for 44.
        const int count = int(std::min<qint64>(m_blockSize, m_readLength - offset));
        if (count <= 0)
            break;
        const qint64 address = m_alignedStart + offset;
        // Progress text is left empty for reads of one or two rounds and after a failed
        // disconnect, where FailDisconnected is set.
        const QString progress = !m_frame.FailDisconnected && blockCount > 2
                                     ? BlockReader::locationText(QStringLiteral("Reading location "), address, i + 1,
                                                                 pageTotal)
                                     : QString();
        const auto failure = [&](BlockReader::Request failed) { return failureText(failed, address, firstPage + i); };
        if (!reader.read(address, count, m_buffer.data() + offset, tries, progress, failure, message))
            return Loop::Failed;
        applyMask(offset);
        message = kReadOk;
        m_engine.TriggerScriptProgressEvent(m_channel, int(i), int(blockCount));
        reader.movedTo(address + m_blockSize);
        if (m_engine.ExeceutingScript && !m_engine.AutoProgram && !m_engine.Debugging)
            return Loop::Stopped;
        // Looked at only after a block is complete, so an abort never cuts a request in half.
        if (m_frame.Aborted)
            return Loop::Aborted;
    }
    return Loop::Done;
}

QString ReadCommand::failureText(BlockReader::Request failed, qint64 address, qint64 page) const
{
    QString text;
    QString where = QString::number(address);
    if (failed == BlockReader::Request::Upper) {
        text = BlockReader::upperHalfFailure(m_blockSize);
    } else {
        // Large blocks show the address in hex and small ones in decimal: 4096 appears as 0x001000
        // or as 4096. The upper-half case above keeps the decimal form.
        if (m_blockSize >= ProgrammingData::SplitBlockSize)
            where = gIntToHex(QStringLiteral("0x"), 6, address);
        if (m_code == WireCommand::NmbFlashRead)
            text = QStringLiteral("Failed to read data from target FLASH memory.");
        else if (m_code == WireCommand::ReadTargetRam && m_blockSize < ProgrammingData::SplitBlockSize)
            text = QStringLiteral("Failed to read data from target SRAM memory.");
        else
            text = QStringLiteral("Failed to read data from target ") + m_memory + QStringLiteral(" memory.");
    }
    return text + QStringLiteral("\nFailed at Page ") + QString::number(page) + QStringLiteral(" at address ") + where;
}

void ReadCommand::applyMask(qint64 offset)
{
    // Blocks that start at or behind the mask's end stay as read, and the last test keeps the
    // index below inside m_mask.
    if (m_maskCount == 0 || offset >= m_maskCount || offset + m_blockSize >= MaskSize)
        return;
    // A block that begins inside the mask is masked over its full width. With a count of 10 and
    // blocks of 16, entries 10 to 15 of m_mask are used as well.
    for (int k = 0; k < m_blockSize; ++k)
        m_buffer[offset + k] = char(std::uint8_t(m_buffer[offset + k]) & m_mask[std::size_t(offset + k)]);
}
