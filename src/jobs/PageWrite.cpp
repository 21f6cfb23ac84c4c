// The page write loop: the image in a channel's write buffer goes to the target block by
// block. A Z-Wave flash write goes in chunks that never cross a 2048-byte boundary, with
// 0xFF runs trimmed off when the engine says so; every other write goes block by block,
// leaving out blank blocks, retrying a block itself, splitting blocks of 512 bytes and more,
// and (polled commands) writing one block per timer tick.

#include "jobs/ProgrammingData.h"
#include "jobs/MemoryLine.h"

#include "engine/BrixScript.h"
#include "engine/FailurePath.h"
#include "engine/RecordOps.h"
#include "link/BrixComs.h"
#include "link/BrixInfo.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/UtilsVCL.h"

#include <QRegularExpression>

#include <algorithm>
#include <optional>

namespace {

const QString kWrittenOk = QStringLiteral("Written New Value OK");
const QString kDiagnosticsMark = QStringLiteral("%DIAGNOSTICS%");

// The programmer state in which a polled write takes its next block ("Nimbus mode").
constexpr int PolledReadyState = ProgrammerState::NimbusMode;

// While a polled block is being written the programmer reports one of these ("Programming
// Flash memory", "Programming EEPROM data", "Polled EEPROM Write", "Polled FLASH Write"),
// or nothing has been read yet (-1). Any other state (dormant or waiting after a reset or a
// power cycle) never leads back to Nimbus mode: the write is lost.
bool stillWriting(int state)
{
    using namespace ProgrammerState;
    return state == -1 || state == ProgrammingFlash || state == ProgrammingEeprom || state == PolledEepromWrite
           || state == PolledFlashWrite;
}
// Block writes wait at least this long for their acknowledge.
constexpr int WriteTimeoutFloor = 1000;
// Byte swapping runs this far past the image.
constexpr int SwapReach = 256;
// Images up to this length are written without the blank test.
constexpr int BlankTestAbove = 16;
// A Z-Wave flash chunk stays inside one of these.
constexpr int SigmaBoundary = 2048;

// Console line of a finished write, and whether it names the channel.
struct FinishedLine
{
    int command;
    const char *text;
    bool withChannel;
};
constexpr FinishedLine kFinished[] = {
    {WireCommand::NmbPolledEepromWrite, "NMB_POLLED_EEPROM_WRITE - FINISHED OK", true},
    {WireCommand::NmbPolledFlashWrite, "NMB_POLLED_FLASH_WRITE - FINISHED OK", true},
    {WireCommand::NmbEepromWrite, "NMB_EEPROM_WRITE - FINISHED OK", false},
    {WireCommand::NmbFlashWrite, "NMB_FLASH_WRITE - FINISHED OK", false},
    {WireCommand::WriteTargetRam, "WRITE_TARGET_RAM - FINISHED OK", false},
};

// A blank-separated word of a continuation line as a decimal number; 0 when it is none.
int numberWord(const QString &line, int n)
{
    bool ok = false;
    const int value = gGetWord(line, n, QStringLiteral(" ")).trimmed().toInt(&ok);
    return ok ? value : 0;
}

// Sets the link's attempts to one for the loops and, on every way out, puts the attempts
// back and the time-out to the one the engine saved before the write raised it.
class WriteLinkGuard
{
public:
    WriteLinkGuard(ProgrammerLink &link, const int &savedTimeout)
        : m_link(link), m_savedTimeout(savedTimeout), m_attempts(link, 1)
    {
    }
    ~WriteLinkGuard() { m_link.SetTimeout(m_savedTimeout); }
    WriteLinkGuard(const WriteLinkGuard &) = delete;
    WriteLinkGuard &operator=(const WriteLinkGuard &) = delete;

private:
    ProgrammerLink &m_link;
    const int &m_savedTimeout;
    LinkAttemptsScope m_attempts;
};

} // namespace

// The state of one call of the loops.
struct ProgrammingData::Run
{
    const PageWrite &write;
    PellState &frame;
    ProgrammerLink &link;
    char address;
    int command;     // after the switch to the polled commands
    bool flash;
    int blockSize;
    int pageIndex;
    int pageCount;   // the loops' bound: one more than the whole blocks
    int pageTotal;   // the blocks that hold data to send, for the texts
    qint64 expected; // where the programmer's pointer stands; -1 unknown
    int skipped = 0;
    int passed = 0;  // blocks below the page index that hold nothing to send
    qint64 lastWrite = 0;
    int savedAttempts = 0;
    const QByteArray &image;

    QByteArray bytes(qint64 offset, int count) const { return image.mid(offset, count); }
    bool sends(int page) const
    {
        return write.pages.empty() || (page < int(write.pages.size()) && write.pages[std::size_t(page)]);
    }
    // The page index as the texts count it: among the blocks that hold data.
    int pageNumber() const { return pageIndex - passed; }
};

bool ProgrammingData::IsFlashWrite(int command)
{
    return command == WireCommand::NmbFlashWrite || command == WireCommand::NmbPolledFlashWrite;
}

bool ProgrammingData::IsPolledWrite(int command)
{
    return command == WireCommand::NmbPolledFlashWrite || command == WireCommand::NmbPolledEepromWrite;
}

bool ProgrammingData::IsContinuationLine(const QString &line)
{
    // Only the line a polled write leaves behind: a file name with "wait" in it is a write.
    static const QRegularExpression form(QStringLiteral("^\\S+ WAIT -?\\d+ -?\\d+$"));
    return form.match(line).hasMatch();
}

void ProgrammingData::restoreScriptLine(int channel)
{
    TBrixScript::StandIn &standIn = m_engine.StandIns[std::size_t(channel)];
    QStringList &lines = m_engine.ScriptLines[std::size_t(channel)];
    if (standIn.index >= 0 && standIn.index < lines.size() && lines.at(standIn.index) == standIn.standIn) {
        lines[standIn.index] = standIn.script;
        if (standIn.index == m_engine.CurrentLine[std::size_t(channel)])
            m_engine.CurrentLineText[std::size_t(channel)] = standIn.script;
    }
    standIn = {};
}

QString ProgrammingData::polledFailText(int command) const
{
    return command == WireCommand::NmbPolledEepromWrite ? QStringLiteral("NMB Polled EEPROM Write Fail")
                                                        : QStringLiteral("NMB Polled FLASH Write Fail");
}

// The image must be in the buffer, and the buffer must reach as far as the loop reads:
// byte swapping runs 256 bytes past the image and the upper half of a split last block to
// the end of that block. What lies past the image is sent as 0xFF, never as what an earlier
// write left there.
qint64 ProgrammingData::imageReach(int length, int blockSize)
{
    const qint64 blocks = (qint64(length) + blockSize - 1) / blockSize;
    const qint64 swapped = (qint64(length) + SwapReach) / 2 * 2;
    return std::max(blocks * blockSize, swapped);
}

bool ProgrammingData::ensureImage(const PageWrite &write, int blockSize, QString &message)
{
    QByteArray &buffer = m_engine.WriteBuffer[std::size_t(write.channel)];
    if (write.length < 0 || buffer.size() < write.length) {
        message = QStringLiteral("Failed to open create write data buffer.");
        return false;
    }
    const qint64 reach = imageReach(write.length, blockSize);
    if (buffer.size() < reach)
        buffer.resize(reach);
    std::fill(buffer.begin() + write.length, buffer.begin() + reach, char(0xFF));
    return true;
}

bool ProgrammingData::WritePages(const PageWrite &write, QString &message, bool &wait)
{
    const int channel = write.channel;
    PellState &f = m_engine.frame(channel);
    ProgrammerLink &link = *m_engine.Link();
    m_kept[std::size_t(channel)] = {};
    const bool flash = ProgrammingData::IsFlashWrite(write.command);
    const int blockSize = SetBlockSize(write.command, write.unit, f.MicroType.unicode());
    if (!ensureImage(write, blockSize, message))
        return false;

    m_engine.ScriptTimeout = link.Timeout();
    if (link.Timeout() < WriteTimeoutFloor)
        link.SetTimeout(WriteTimeoutFloor);

    if (flash ? f.SwapFlashBytes : f.SwapEepromBytes) {
        char *bytes = m_engine.WriteBuffer[std::size_t(channel)].data();
        for (int pair = 0; pair < (write.length + SwapReach) / 2; ++pair)
            std::swap(bytes[2 * pair], bytes[2 * pair + 1]);
    }

    if (!NMBSetAddress(channel, write.start, write.unit)) {
        link.SetTimeout(m_engine.ScriptTimeout);
        message = MemoryText::SetAddressFailed;
        return false;
    }
    return writeBlocks(write, blockSize, 0, message, wait);
}

bool ProgrammingData::ContinueWrite(int command, int channel, const QString &line, QString &message, bool &wait)
{
    PellState &f = m_engine.frame(channel);
    KeptWrite &kept = m_kept[std::size_t(channel)];
    // A continuation line with no polled write of its own behind it (or of the other memory)
    // would send an image that is not there.
    if (!kept.active || kept.flash != ProgrammingData::IsFlashWrite(command)) {
        restoreScriptLine(channel);
        kept = {};
        message = polledFailText(command);
        return false;
    }
    // Whatever ends the unit meanwhile (a failure, an abort, a lost line) names the script's
    // line, not the continuation standing in for it.
    m_engine.CurrentLineText[std::size_t(channel)] = m_engine.ScriptLineAt(channel);
    if (f.GetSystemStatus() != PolledReadyState && stillWriting(f.GetSystemStatus())) {
        wait = true;
        return true;
    }
    if (f.GetSystemStatus() != PolledReadyState || f.GetSystemErrorStatus() != 0) {
        restoreScriptLine(channel);
        kept = {};
        message = polledFailText(command);
        return false;
    }
    const int blockSize = SetBlockSize(command, kept.unit, f.MicroType.unicode());
    const int pageIndex = numberWord(line, 3);
    const int length = numberWord(line, 4);
    if (length < 0 || length > kept.length || pageIndex < 0 || pageIndex > length / blockSize + 1
        || m_engine.WriteBuffer[std::size_t(channel)].size() < imageReach(length, blockSize)) {
        restoreScriptLine(channel);
        kept = {};
        message = polledFailText(command);
        return false;
    }
    PageWrite write;
    write.channel = channel;
    write.command = command;
    write.start = kept.start;
    write.length = length;
    write.lineStart = kept.lineStart;
    write.lineLength = kept.lineLength;
    write.unit = kept.unit;
    write.hideData = kept.hideData;
    write.pages = kept.pages;
    return writeBlocks(write, blockSize, pageIndex, message, wait, kept.passed);
}

bool ProgrammingData::writeBlocks(const PageWrite &write, int blockSize, int pageIndex, QString &message,
                                  bool &wait, int passed)
{
    const int channel = write.channel;
    PellState &f = m_engine.frame(channel);
    ProgrammerLink &link = *m_engine.Link();
    const bool flash = ProgrammingData::IsFlashWrite(write.command);
    const QString memory = flash ? QStringLiteral("Flash") : GetEeepromDescription(channel);

    const bool fileSource = write.source == QLatin1String("FILE") || write.source == QLatin1String("BLOCK");
    const QString sourceLine = fileSource ? QStringLiteral("\nFile name: ") + write.fileName
                                          : QStringLiteral("\n") + write.source + QStringLiteral(": ") + write.value;
    const QString from = gIntToHex(QStringLiteral("0x"), 6, write.lineStart);
    const QString to = gIntToHex(QStringLiteral("0x"), 6, qint64(write.lineStart) + write.lineLength - 1);
    f.SetCurrentStatusCaption(QStringLiteral("Operation: Writing to ") + memory + QStringLiteral(" - ")
                              + write.statusText + sourceLine + QStringLiteral("\nProgramming from ") + from
                              + QStringLiteral(" to ") + to + QStringLiteral("\n"));

    int command = write.command;
    if (m_engine.iNumBrix > 1) {
        if (command == WireCommand::NmbEepromWrite)
            command = WireCommand::NmbPolledEepromWrite;
        else if (command == WireCommand::NmbFlashWrite)
            command = WireCommand::NmbPolledFlashWrite;
    }
    if (link.Timeout() < m_engine.MinimumWriteTimeout)
        link.SetTimeout(m_engine.MinimumWriteTimeout);

    Run run{write,
            f,
            link,
            f.GetAddressChar().toLatin1(),
            command,
            flash,
            blockSize,
            pageIndex,
            write.length / blockSize + 1,
            write.pages.empty() ? (write.length + blockSize - 1) / blockSize
                                : int(std::count(write.pages.begin(), write.pages.end(), true)),
            write.start,
            0,
            passed,
            0,
            link.Attempts(),
            m_engine.WriteBuffer[std::size_t(channel)]};
    Outcome outcome;
    {
        WriteLinkGuard guard(link, m_engine.ScriptTimeout);
        LinkTraceHiddenScope hidden(link, write.hideData);
        const bool sigma = flash && IsASigmaDevice(std::uint8_t(f.MicroType.unicode()));
        outcome = sigma ? sigmaLoop(run, message) : blockLoop(run, message);
    }

    KeptWrite &kept = m_kept[std::size_t(channel)];
    if (outcome != Outcome::Polled)
        restoreScriptLine(channel);
    switch (outcome) {
    case Outcome::Polled:
        kept = {true,          flash,       write.start,    write.length, write.lineStart,
                write.lineLength, write.unit, write.hideData, write.pages,  run.passed};
        wait = true;
        return true;
    case Outcome::Aborted:
        // After the link is back to its own attempts, so that the failure path's requests
        // get their tries.
        kept = {};
        m_engine.failure().AbortChannel(channel);
        return true;
    case Outcome::Failed:
    case Outcome::Stopped:
        kept = {};
        return false;
    case Outcome::Completed:
        break;
    }
    kept = {};

    message = QStringLiteral("\nProgramming Statistics\n");
    if (f.SkipBlankPageWrite) {
        message += QStringLiteral("Total number of pages:\t\t\t") + QString::number(run.pageTotal)
                   + QStringLiteral("\nProgrammed pages (non 0xFF data):\t\t")
                   + QString::number(run.pageTotal - run.skipped)
                   + QStringLiteral("\nSkipped pages (all 0xFF data):\t\t") + QString::number(run.skipped)
                   + QStringLiteral("\nLast write position:\t\t\t") + gIntToHex(QStringLiteral("0x"), 4, run.lastWrite)
                   + QStringLiteral("\nPage size:\t\t\t\t") + QString::number(blockSize);
        m_engine.TriggerScriptMessage(channel, message);
    } else {
        message += QStringLiteral("Programmed pages:\t") + QString::number(run.pageTotal)
                   + QStringLiteral("\nPage size:\t\t") + QString::number(blockSize);
    }
    f.AdditionalInformation = message;
    m_engine.records().LogDiagnosticInfo(channel, message);
    if (write.append)
        f.SuccessMessage += QStringLiteral("\nOperation: ") + memory + QStringLiteral(" Programming - ")
                            + write.statusText + sourceLine + QStringLiteral("\nProgrammed from ") + from
                            + QStringLiteral(" to ") + to + QStringLiteral("\n");
    return true;
}

void ProgrammingData::progress(const Run &run, const QString &what, std::int64_t address)
{
    if (run.frame.FailDisconnected || qint64(run.write.length) < 2 * qint64(run.blockSize))
        return;
    run.frame.AppendMUXChannelStatus(run.frame.GetCurrentMUXChannel(),
                                     what + gIntToHex(QStringLiteral("0x"), 6, address) + QStringLiteral(" (Page ")
                                         + QString::number(run.pageNumber() + 1) + QStringLiteral(" of ")
                                         + QString::number(run.pageTotal) + QStringLiteral(")"));
}

QString ProgrammingData::failureText(const Run &run, std::uint8_t error) const
{
    QString text = run.write.errorText;
    if (run.command == WireCommand::WriteTargetRam)
        text += QStringLiteral("Failed to write data to target RAM memory.");
    else if (run.flash)
        text += QStringLiteral("Failed to write data to target FLASH memory.");
    else
        text += QStringLiteral("Failed to write data to target ") + GetEeepromDescription(run.write.channel)
                + QStringLiteral(" memory.");
    text += kDiagnosticsMark;
    if (error == TBrixComs::CommsTimeout)
        text += QStringLiteral("\nFailed writing page ") + QString::number(run.pageNumber()) + QStringLiteral(" of ")
                + QString::number(run.pageTotal)
                + QStringLiteral("\nCommunications Timeout Error, Timeout is set to be ")
                + QString::number(run.link.Timeout())
                + QStringLiteral("ms.\nTry increasing the Communications Timeout");
    return text;
}

// After each block written: the page is done; the operator's abort and the end of auto
// programming are looked at. Nothing: the loop goes on.
std::optional<ProgrammingData::Outcome> ProgrammingData::afterBlock(Run &run)
{
    m_engine.TriggerScriptProgressEvent(run.write.channel, run.pageIndex, run.pageCount);
    ++run.pageIndex;
    m_engine.UpdateTimer(run.write.channel);
    if (m_engine.ExeceutingScript && !m_engine.AutoProgram && !m_engine.Debugging)
        return Outcome::Stopped;
    if (run.frame.Aborted)
        return Outcome::Aborted;
    return std::nullopt;
}

ProgrammingData::Outcome ProgrammingData::sigmaLoop(Run &run, QString &message)
{
    const PageWrite &w = run.write;
    const int command = m_engine.FastWrite && w.fastAllowed
                            ? GetFastCommand(run.command, run.pageIndex, run.pageCount)
                            : run.command;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(run.image.constData());
    qint64 offset = 0;
    while (offset < w.length) {
        const qint64 address = w.start + offset;
        int chunk = int(std::min<qint64>(run.blockSize, w.length - offset));
        chunk = int(std::min<qint64>(chunk, SigmaBoundary - address % SigmaBoundary));
        qint64 first = offset;
        int count = chunk;
        if (m_engine.SkipLeadingAndTrailing0xFF) {
            while (count > 0 && bytes[first + count - 1] == 0xFF)
                --count;
            while (count > 0 && bytes[first] == 0xFF) {
                ++first;
                --count;
            }
            if (count > 0 && w.start + first != run.expected) {
                if (!NMBSetAddress(w.channel, int(w.start + first), w.unit)) {
                    message = MemoryText::SetAddressFailed;
                    return Outcome::Failed;
                }
                run.expected = w.start + first;
            }
        }
        progress(run, QStringLiteral("Writing to location "), run.expected);
        if (count > 0) {
            quint8 error = 0;
            if (!run.link.WaitForAck(command, run.address, run.bytes(first, count), error)) {
                message = failureText(run, error);
                return Outcome::Failed;
            }
        }
        run.lastWrite = w.start + first;
        run.expected += count;
        message = kWrittenOk;
        offset += chunk;
        if (const auto stop = afterBlock(run))
            return *stop;
    }
    return Outcome::Completed;
}

ProgrammingData::Outcome ProgrammingData::blockLoop(Run &run, QString &message)
{
    const PageWrite &w = run.write;
    const auto *bytes = reinterpret_cast<const std::uint8_t *>(run.image.constData());
    while (run.pageIndex < run.pageCount) {
        const qint64 offset = qint64(run.pageIndex) * run.blockSize;
        const int chunk = int(std::min<qint64>(run.blockSize, w.length - offset));
        if (chunk <= 0) {
            if (run.pageIndex > 0 && m_engine.ConsoleRun) {
                for (const FinishedLine &line : kFinished)
                    if (line.command == run.command)
                        m_engine.WriteLine(QLatin1String(line.text), line.withChannel ? w.channel : -1, true, true);
            }
            return Outcome::Completed;
        }
        if (!run.sends(run.pageIndex)) {
            // Outside the data: nothing of it is the write's, so the target keeps it.
            ++run.passed;
            m_engine.TriggerScriptProgressEvent(w.channel, run.pageIndex, run.pageCount);
            ++run.pageIndex;
            continue;
        }
        if (w.length > BlankTestAbove && run.frame.SkipBlankPageWrite
            && std::all_of(bytes + offset, bytes + offset + chunk, [](std::uint8_t b) { return b == 0xFF; })) {
            ++run.skipped;
            m_engine.TriggerScriptProgressEvent(w.channel, run.pageIndex, run.pageCount);
            progress(run, QStringLiteral("Skipping location "), w.start + offset);
            ++run.pageIndex;
            m_engine.UpdateTimer(w.channel);
            continue;
        }

        const qint64 address = w.start + offset;
        bool written = false;
        for (int attempt = 0; attempt < run.savedAttempts && !written; ++attempt) {
            if (address != run.expected) {
                if (!NMBSetAddress(w.channel, int(address), w.unit)) {
                    message = MemoryText::SetAddressFailed;
                    continue;
                }
                run.expected = address;
            }
            const int command = m_engine.FastWrite && w.fastAllowed
                                    ? GetFastCommand(run.command, run.pageIndex, run.pageCount)
                                    : run.command;
            progress(run, QStringLiteral("Writing to location "), run.expected);
            quint8 error = 0;
            if (run.blockSize < SplitBlockSize) {
                written = run.link.WaitForAck(command, run.address, run.bytes(offset, chunk), error);
            } else {
                const int half = run.blockSize / 2;
                if (!run.link.WaitForAck(WireCommand::LoadLowerPagePreFlashWrite, run.address,
                                         run.bytes(offset, half), error)) {
                    message = QStringLiteral("Failed to write lower ") + QString::number(half)
                              + QStringLiteral(" bytes to target FLASH memory.");
                    run.expected = -1;
                    continue;
                }
                written = run.link.WaitForAck(command, run.address, run.bytes(offset + half, half), error);
            }
            if (!written) {
                message = failureText(run, error);
                run.expected = -1;
            } else {
                run.lastWrite = address;
            }
        }
        if (!written) {
            // With no attempt at all nothing was tried: say which block could not be written.
            if (run.savedAttempts <= 0)
                message = failureText(run, 0);
            return Outcome::Failed;
        }

        message = kWrittenOk;
        run.expected += chunk;
        if (const auto stop = afterBlock(run))
            return *stop;
        if (ProgrammingData::IsPolledWrite(run.command)) {
            const int channel = w.channel;
            QStringList &lines = m_engine.ScriptLines[std::size_t(channel)];
            const int current = m_engine.CurrentLine[std::size_t(channel)];
            if (current >= 0 && current < lines.size()) {
                const QString script = m_engine.ScriptLineAt(channel);
                lines[current] = (run.command == WireCommand::NmbPolledEepromWrite
                                      ? QStringLiteral("NMBPOLLEDEEPROMWRITE WAIT ")
                                      : QStringLiteral("NMBPOLLEDFLASHWRITE WAIT "))
                                 + QString::number(run.pageIndex) + QLatin1Char(' ') + QString::number(w.length);
                m_engine.StandIns[std::size_t(channel)] = {current, lines.at(current), script};
                m_engine.CurrentLineText[std::size_t(channel)] = script;
            }
            return Outcome::Polled;
        }
    }
    return Outcome::Completed;
}
