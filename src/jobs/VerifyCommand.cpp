// The verify command: the line, the reference image, the block loop with blank skipping and
// its own tries, and the compare under the line's mask with the first-difference report or,
// when the operator asks for it, every difference handed to the engine's OnBufferUpdate.

#include "jobs/VerifyCommand.h"

#include "formats/Hexfile.h"
#include "jobs/ProgrammingData.h"

#include "engine/BrixScript.h"
#include "engine/FailurePath.h"
#include "engine/ScriptCodes.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "link/BrixInfo.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/CodePage.h"
#include "platform/KWMessageDlg.h"
#include "platform/UtilsVCL.h"

#include <QBitArray>
#include <QFile>
#include <QFileInfo>
#include <QStringList>

#include <algorithm>
#include <climits>

namespace {

const QString kHash = QStringLiteral("#");
const QString kReadOk = QStringLiteral("Read data OK");
const QString kAbort = QStringLiteral("ABORT");

// Block reads wait at least this long for their reply.
constexpr int ReadTimeoutFloor = 1000;
// Ranges this short are always read, blank or not.
constexpr int BlankSkipMinimum = 16;

QString hex(int digits, qint64 value)
{
    return gIntToHex(QString(), digits, value);
}

// Each pair of characters from the beginning as one byte; a pair that is not hexadecimal is
// 0 and a last single character is read alone.
QByteArray hexStringBytes(const QString &text)
{
    QByteArray bytes;
    for (qsizetype i = 0; i < text.size(); i += 2) {
        bool ok = false;
        const int value = text.mid(i, 2).toInt(&ok, 16);
        bytes.append(char(ok ? value : 0));
    }
    return bytes;
}

} // namespace

bool ProgrammingData::VerifyData(int code, int channel, const QString &line, QString &message, bool &wait)
{
    Q_UNUSED(wait);
    return VerifyCommand(*this, m_engine, code, channel, line).run(message);
}

VerifyCommand::VerifyCommand(ProgrammingData &data, TBrixScript &engine, int code, int channel, const QString &line)
    : m_data(data),
      m_engine(engine),
      m_channel(channel),
      m_line(line),
      m_frame(engine.frame(channel)),
      m_flash(code == ScriptCode::QDKFLASHVERIFY)
{
    m_readCode = m_flash ? WireCommand::NmbFlashRead : WireCommand::NmbEepromRead;
    m_memory = m_flash ? QStringLiteral("Flash") : data.GetEeepromDescription(channel);
    m_verifyName = m_flash ? QStringLiteral("FLASH") : m_memory;
    const std::uint8_t family = std::uint8_t(m_frame.MicroType.unicode());
    if (!IsASigmaDevice(family))
        m_alignment = std::max(1, m_flash ? m_frame.DeviceFlashAlign : m_frame.DeviceEepromAlign);
    m_blockSize = ProgrammingData::SetBlockSize(m_readCode, m_alignment, family);
}

bool VerifyCommand::run(QString &message)
{
    if (!readLine(message) || !reference(message) || !comparable(message))
        return false;
    const QString maskText = gGetWord(m_line.text(), 4, kHash).trimmed();
    if (!MemoryMask::parse(maskText, m_mask, m_maskCount, message))
        return false;
    if (!maskText.isEmpty())
        m_engine.WriteLine(QStringLiteral("Verify Mask Set ") + maskText, m_channel, false, true);
    m_dialog = gGetWord(m_line.text(), 5, kHash).trimmed() == QLatin1String("DIALOG");
    m_frame.SetCurrentStatusCaption(caption());

    ProgrammerLink &link = *m_engine.Link();
    // Attempts and time-out are the link's again on every way out.
    LinkSettingsScope settings(link);
    m_engine.ScriptTimeout = link.Timeout();
    if (link.Timeout() < ReadTimeoutFloor)
        link.SetTimeout(ReadTimeoutFloor);
    link.SetAttempts(1);

    const Outcome outcome = blocks(settings.savedAttempts(), message);
    settings.restore();
    switch (outcome) {
    case Outcome::Failed:
        return false;
    case Outcome::Aborted:
        // The failure path's own requests get the link's tries back first.
        m_engine.failure().AbortChannel(m_channel);
        return true;
    case Outcome::Done:
        break;
    }
    return passed(message);
}

bool VerifyCommand::readLine(QString &message)
{
    const QString startWord = m_line.word(2);
    if (startWord.isEmpty()) {
        message = MemoryText::NoStart;
        return false;
    }
    const std::optional<std::int32_t> start = ScriptNumber::toInt32(startWord);
    // -1 is the hex image's own start; nothing lies below it.
    if (!start || *start < -1) {
        message = MemoryText::InvalidStart;
        return false;
    }
    m_start = *start;
    if (!MemoryLine::readPosition(m_engine.records(), m_channel, m_line.word(3),
                                  QStringLiteral("No data read length has been passed."), MemoryText::InvalidLength,
                                  m_length, message))
        return false;
    m_source = m_line.word(4);
    if (m_source.isEmpty()) {
        message = QStringLiteral("No destination specified.");
        return false;
    }
    static const QStringList sources{QStringLiteral("FILE"), QStringLiteral("BLOCK"), QStringLiteral("STRING"),
                                     QStringLiteral("HEXSTRING")};
    if (!sources.contains(m_source)) {
        message = QStringLiteral("Invalid Param Type.");
        return false;
    }
    m_baseOffset = ScriptNumber::toInt32Def(gGetWord(m_line.text(), 3, kHash).trimmed(), 0);
    return true;
}

bool VerifyCommand::reference(QString &message)
{
    if (m_source == QLatin1String("FILE") || m_source == QLatin1String("BLOCK"))
        return fileImage(message);
    return textImage(message);
}

bool VerifyCommand::fileImage(QString &message)
{
    QString name = m_line.hashText();
    const QString field = m_line.atText();
    if (!field.isEmpty() && !m_engine.records().GetWriteData(m_channel, name, field, message))
        return false;
    name = m_data.GetFileName(m_data.ExpandNVRFileName(m_channel, name));
    const QFileInfo info(name);
    // A relative name that no script folder holds is not looked for anywhere else.
    if (!info.isAbsolute() || !info.isFile()) {
        message = QStringLiteral("File ") + name + QStringLiteral(" does not exist.");
        return false;
    }
    m_fileName = name;
    m_engine.WriteLine(m_verifyName + QStringLiteral(" Verify"), m_channel, false, true);
    m_engine.WriteLine(QStringLiteral("Verifying file ") + QuotedStr(name), m_channel, false, true);
    return GetHexFileType(name) > 0 ? hexImage(name, message) : binaryImage(name, message);
}

bool VerifyCommand::hexImage(const QString &path, QString &message)
{
    // The engine's one hex image, shared with the write: no channel keeps 16 MiB of its own.
    // The image lies at its own addresses: the range's first byte is the image's at the start.
    std::int32_t rangeFrom = -1;
    // At its own addresses the image is its records: a page that holds none of them is
    // none of the verify's business.
    m_passOver = m_start == -1 && m_length == -1;
    const HEX_BUFFER *loaded
        = m_data.LoadHexImage(path, m_frame.FlashStartAddress, m_start, m_length, rangeFrom, message);
    if (!loaded)
        return false;
    const HEX_BUFFER &image = *loaded;
    m_comparable = hexBytesHeld(*image.held, m_start, qint64(m_start) + m_length);
    if (!align(message) || !makeBuffer(m_readLength, message))
        return false;
    // Image offset k is the byte the write put at address k: the reference of the range is
    // the image from the aligned start on, wherever the image's own first byte is.
    const qint64 rangeEnd = m_alignedStart + m_readLength;
    const qint64 from = std::min<qint64>(m_alignedStart, image.size);
    const qint64 to = std::min<qint64>(rangeEnd, image.size);
    if (to > from)
        std::copy(image.data + from, image.data + to, m_engine.WriteBuffer[std::size_t(m_channel)].begin());
    // Only what the file holds is compared: its gaps and what lies around it may hold
    // anything, such as the other half of a boot loader and application pair.
    m_held = QBitArray(int(m_readLength));
    m_sparse = true;
    m_spans = *image.held;
    for (const HexSpan &span : *image.held) {
        const qint64 first = std::max<qint64>(span.offset, m_alignedStart);
        const qint64 last = std::min<qint64>(span.end, rangeEnd);
        if (last > first)
            m_held.fill(true, int(first - m_alignedStart), int(last - m_alignedStart));
    }
    return true;
}

bool VerifyCommand::binaryImage(const QString &path, QString &message)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly) || file.size() > INT_MAX - ProgrammingData::WriteBufferMargin) {
        message = QStringLiteral("Failed to open file");
        return false;
    }
    if (m_start == -1)
        m_start = 0;
    // With a flash that begins at 0 the file holds the target's addresses from the base
    // offset on; otherwise it is laid from its first byte.
    const auto filePosition = [this](qint64 alignedStart) {
        if (m_frame.FlashStartAddress == 0 && alignedStart > 0)
            return std::max<qint64>(0, alignedStart - m_baseOffset);
        return qint64(0);
    };
    if (m_length == -1) {
        // The range ends at the file's last byte: compared past it, the 0xFF the file does not
        // hold would fail a target that keeps other data there, or pass one erased there.
        const qint64 alignedStart = m_alignment != 1 ? AlignStartAddress(m_start, m_alignment) : m_start;
        m_length = std::int32_t(std::clamp<qint64>(alignedStart + file.size() - filePosition(alignedStart) - m_start,
                                                   0, INT_MAX - qint64(m_start)));
    }
    if (!align(message) || !makeBuffer(m_readLength, message))
        return false;
    const qint64 position = filePosition(m_alignedStart);
    const qint64 wanted = qint64(m_start) + m_length - m_alignedStart;
    if (wanted > 0 && position < file.size() && file.seek(position)) {
        // What the file does not hold stays 0xFF.
        char *buffer = m_engine.WriteBuffer[std::size_t(m_channel)].data();
        for (qint64 done = 0; done < wanted;) {
            const qint64 n = file.read(buffer + done, std::min<qint64>(m_blockSize, wanted - done));
            if (n <= 0)
                break;
            done += n;
        }
    }
    return true;
}

bool VerifyCommand::textImage(QString &message)
{
    QByteArray bytes;
    if (m_source == QLatin1String("STRING")) {
        const QString field = m_line.atText();
        if (!field.isEmpty()) {
            if (!m_engine.records().GetWriteData(m_channel, m_text, field, message))
                return false;
        } else {
            m_text = gGetWord(m_line.text(), 2, kHash).trimmed();
        }
        // The station's 8-bit text, as the write command sends it.
        bytes = CodePage::encodeWindows1252(m_text);
    } else {
        m_text = gGetWord(m_line.text(), 2, kHash).trimmed();
        bytes = hexStringBytes(m_text);
    }
    if (m_start == -1)
        m_start = 0;
    if (m_length <= 0)
        m_length = std::int32_t(bytes.size());
    if (m_source == QLatin1String("STRING"))
        bytes.append('\0');
    if (!align(message) || !makeBuffer(std::max<qint64>(m_readLength, bytes.size()), message))
        return false;
    std::copy(bytes.begin(), bytes.end(), m_engine.WriteBuffer[std::size_t(m_channel)].begin());
    return true;
}

bool VerifyCommand::comparable(QString &message) const
{
    // A range that compares nothing would pass every unit, whatever the target holds.
    const QString head = QStringLiteral("Error - Nothing to compare: the verify range ");
    if (m_length <= 0) {
        message = head + QStringLiteral("at ") + gIntToHex(QStringLiteral("0x"), 6, m_start)
                  + QStringLiteral(" is empty.");
        return false;
    }
    if (m_comparable == 0) {
        message = head + gIntToHex(QStringLiteral("0x"), 6, m_start) + QStringLiteral(" to ")
                  + gIntToHex(QStringLiteral("0x"), 6, qint64(m_start) + m_length - 1)
                  + QStringLiteral(" holds no data of ") + QuotedStr(m_fileName) + QLatin1Char('.');
        return false;
    }
    return true;
}

bool VerifyCommand::align(QString &message)
{
    const qint64 last = qint64(m_start) + m_length - 1;
    if (last + m_alignment > INT_MAX) {
        message = MemoryText::InvalidLength;
        return false;
    }
    if (m_length == 0) {
        // Nothing to compare is nothing to read, whatever the page size.
        m_alignedStart = m_start;
        m_readLength = 0;
    } else if (m_alignment != 1) {
        m_alignedStart = AlignStartAddress(m_start, m_alignment);
        const qint64 alignedEnd = qint64(AlignEndAddress(int(last), m_alignment)) - 1;
        m_readLength = alignedEnd - m_alignedStart + 1;
    } else {
        m_alignedStart = m_start;
        m_readLength = m_length;
    }
    return true;
}

bool VerifyCommand::makeBuffer(qint64 size, QString &message)
{
    // Every compared offset lies below the read length, whatever the base offset.
    return m_data.CreateWriteBuffer(m_channel, int(std::max<qint64>(1, size)), message);
}

QString VerifyCommand::caption() const
{
    const bool file = m_source == QLatin1String("FILE") || m_source == QLatin1String("BLOCK");
    const QString second = file ? QStringLiteral("\nFile name: ") + m_fileName
                                : QStringLiteral("\n") + m_source + QStringLiteral(": ") + m_text;
    return QStringLiteral("Operation: Verify ") + m_memory + QStringLiteral(" - ") + m_line.statusText() + second
           + QStringLiteral("\nVerifying from ") + gIntToHex(QStringLiteral("0x"), 6, m_start) + QStringLiteral(" to ")
           + gIntToHex(QStringLiteral("0x"), 6, qint64(m_start) + m_length - 1) + QStringLiteral("\n");
}

VerifyCommand::Outcome VerifyCommand::blocks(int tries, QString &message)
{
    const qint64 blockCount = m_readLength / m_blockSize + 1;
    const qint64 dataPages = (m_readLength + m_blockSize - 1) / m_blockSize;
    const qint64 pageBase = m_alignedStart / m_alignment;
    const qint64 end = qint64(m_start) + m_length;
    const bool swap = m_flash ? m_frame.SwapFlashBytes : m_frame.SwapEepromBytes;
    const QByteArray &image = m_engine.WriteBuffer[std::size_t(m_channel)];
    // Blocks land at its beginning; a page larger than the usual 1024 bytes gets room too.
    QByteArray readBack(std::max(MemoryMask::Size, m_blockSize), '\0');
    BlockReader reader(m_data, m_engine, m_channel, m_readCode, m_alignment, m_blockSize);

    for (qint64 n = 0; n < blockCount; ++n) {
        const qint64 offset = n * m_blockSize;
        const int chunk = int(std::min<qint64>(m_blockSize, m_readLength - offset));
        if (chunk < 1)
            break;
        const qint64 address = m_alignedStart + offset;
        const bool showProgress = !m_frame.FailDisconnected && blockCount > 2;
        if (m_passOver && !holds(offset, chunk)) {
            m_engine.TriggerScriptProgressEvent(m_channel, int(n), int(blockCount));
            continue;
        }
        if (m_readLength > BlankSkipMinimum && m_frame.SkipBlankPageWrite && blank(offset, chunk)) {
            m_engine.TriggerScriptProgressEvent(m_channel, int(n), int(blockCount));
            if (showProgress)
                m_frame.AppendMUXChannelStatus(
                    m_frame.GetCurrentMUXChannel(),
                    BlockReader::locationText(QStringLiteral("Skipping location "), address, n + 1, dataPages));
            m_engine.UpdateTimer(m_channel);
            continue;
        }
        const QString progress = showProgress ? BlockReader::locationText(QStringLiteral("Verifying location "),
                                                                          address, n + 1, dataPages)
                                              : QString();
        const auto failure = [&](BlockReader::Request failed) { return failureText(failed, address, pageBase + n); };
        if (!reader.read(address, chunk, readBack.data(), tries, progress, failure, message))
            return Outcome::Failed;
        reader.movedTo(address + chunk);
        message = kReadOk;
        m_engine.TriggerScriptProgressEvent(m_channel, int(n), int(blockCount));
        if (!m_engine.AutoProgram && !m_engine.Debugging)
            return Outcome::Failed;
        if (m_frame.Aborted)
            return Outcome::Aborted;

        auto *target = reinterpret_cast<std::uint8_t *>(readBack.data());
        if (swap)
            for (int w = 0; w + 1 < chunk; w += 2)
                std::swap(target[w], target[w + 1]);
        for (int p = 0; p < chunk; ++p) {
            const qint64 a = address + p;
            if (a < m_start || a >= end || (m_sparse && !m_held.testBit(int(a - m_alignedStart))))
                continue;
            const auto expected = std::uint8_t(image[a - m_alignedStart]);
            const std::uint8_t read = target[p];
            const std::uint8_t m = a < m_maskCount ? m_mask[std::size_t(a)] : 0xFF;
            if ((expected & m) != (read & m) && differs(a, expected, read, message) == Difference::Ends)
                return Outcome::Failed;
        }
    }
    return Outcome::Done;
}

bool VerifyCommand::blank(qint64 offset, int count) const
{
    const QByteArray &image = m_engine.WriteBuffer[std::size_t(m_channel)];
    return std::all_of(image.begin() + offset, image.begin() + offset + count,
                       [](char b) { return std::uint8_t(b) == 0xFF; });
}

bool VerifyCommand::holds(qint64 offset, int count) const
{
    // The first span that ends past the block's start holds some of it if it begins before
    // the block's end.
    const qint64 from = m_alignedStart + offset;
    const auto span = std::upper_bound(m_spans.begin(), m_spans.end(), from,
                                       [](qint64 at, const HexSpan &s) { return at < s.end; });
    return span != m_spans.end() && span->offset < from + count;
}

QString VerifyCommand::failureText(BlockReader::Request failed, qint64 address, qint64 page) const
{
    QString text;
    if (failed == BlockReader::Request::Upper)
        text = BlockReader::upperHalfFailure(m_blockSize);
    else if (m_blockSize < ProgrammingData::SplitBlockSize)
        text = QStringLiteral("Failed to Read back data!");
    else if (m_flash)
        text = QStringLiteral("Failed to read data from target FLASH memory.");
    else
        text = QStringLiteral("Failed to read data from target ") + m_memory + QStringLiteral(" memory.");
    return text + QStringLiteral("\nFailed at Page ") + QString::number(page) + QStringLiteral(" at address ")
           + gIntToHex(QStringLiteral("0x"), 6, address);
}

QString VerifyCommand::report(qint64 address, std::uint8_t expected, std::uint8_t read) const
{
    return QStringLiteral("\nStart Address:\t\t0x") + hex(4, m_start) + QStringLiteral("\nEnd Address:\t\t0x")
           + hex(4, qint64(m_start) + m_length - 1) + QStringLiteral("\n\nVerify Error at byte:\t0x") + hex(4, address)
           + QStringLiteral("\nBuffer = 0x") + hex(2, expected) + QStringLiteral(" and Target = 0x") + hex(2, read);
}

VerifyCommand::Difference VerifyCommand::differs(qint64 address, std::uint8_t expected, std::uint8_t read,
                                                 QString &message)
{
    const auto show = [&] {
        if (m_engine.OnBufferUpdate)
            m_engine.OnBufferUpdate(int(address - m_baseOffset), read, expected);
    };
    if (m_showing) {
        message.clear();
        show();
        return Difference::Shown;
    }
    const QString text = report(address, expected, read);
    if (m_engine.ConsoleRun) {
        m_engine.WriteLine(m_verifyName + QStringLiteral(" Verify FAIL\n") + text, m_channel, false, true);
        message = m_verifyName + QStringLiteral(" Verify Failure");
        return Difference::Ends;
    }
    if (m_dialog) {
        const QString question = QStringLiteral("Operation:  ") + m_verifyName + QStringLiteral(" Verify\nResult:\tFAIL\n")
                                 + text + QStringLiteral("\n\nWould you like to read back the ") + m_verifyName
                                 + QStringLiteral(" now and display the differences in the buffer?");
        if (KWMessageDlg(m_engine.prompts(), question, TMsgDlgType::Error,
                         TMsgDlgButtons(OperatorPrompts::Yes | OperatorPrompts::No))
            != mrYes) {
            message = kAbort;
            return Difference::Ends;
        }
        m_showing = true;
        show();
        return Difference::Shown;
    }
    message = m_engine.QDK ? text : m_verifyName + QStringLiteral(" Verify FAIL") + text;
    return Difference::Ends;
}

bool VerifyCommand::passed(QString &message)
{
    if (m_showing) {
        // The operator saw the differences: the line still fails.
        message = kAbort;
        return false;
    }
    message = QStringLiteral("\nStart Address:\t\t0x") + hex(6, m_start) + QStringLiteral("\nEnd Address:\t\t0x")
              + hex(6, qint64(m_start) + m_length - 1) + QStringLiteral("\n");
    if (m_engine.ConsoleRun)
        m_engine.WriteLine(m_verifyName + QStringLiteral(" Verify PASS"), m_channel, false, true);
    else
        message = QStringLiteral("Verify PASS");
    return true;
}
