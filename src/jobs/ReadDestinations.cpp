// Where the bytes of a read command go (a file, a CRC file, an Intel HEX file, a record
// field, the channel's data block), the typed values and texts taken from the data block,
// their checks against the check word, and the PASS or FAIL of the result field.

#include "jobs/ReadCommand.h"
#include "platform/AtomicFile.h"

#include "jobs/ProgrammingData.h"
#include "jobs/ValueChecks.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/UtilsVCL.h"
#include "records/RecordStore.h"

#include <QDir>

#include <algorithm>

namespace {

using namespace ValueChecks;

// finish puts this text in place of whatever the message held on a pass, so a value or text that
// was read lasts only in the record field it was stored in.
const QString kReadBackOk = QStringLiteral("Read back data successfully");

// One row per typed destination word: how many bytes it takes from the data block, their order,
// and how a failed check is worded. The digits follow the message format, not the width: 3BYTES is
// printed with 8.
struct ValueType
{
    const char *word;
    int bytes;
    bool bigEndian;
    int digits;      // hexadecimal digits in messages
    const char *firstText;
    bool dwordWord;  // one of the 32-bit words of the DWORD family
};

// BYTE must stay the first row: typedCheck recognises it by the address of kValueTypes[0] and
// gives it stricter scale handling.
constexpr ValueType kValueTypes[] = {
    {"BYTE", 1, false, 2, "Verify Error - read BYTE ", false},
    {"WORD", 2, false, 4, "Verify Error - read WORD ", false},
    {"DWORD", 4, true, 8, "Verify Error - read DWORD ", true},
    {"DWORD_LITTLE_ENDIAN", 4, false, 8, "Verify Error - read DWORD ", true},
    {"3BYTES", 3, false, 8, "Verify Error - read DWORD ", true},
    {"DWORD64", 8, true, 16, "Verify Error - read DWORD64 ", false},
};

// Matches the whole word, case included. Null means the destination is not a typed one, which is
// how deliver decides whether to call typedCheck. The pointer is into the static table, so rows
// can be compared by address.
const ValueType *valueType(const QString &word)
{
    for (const ValueType &t : kValueTypes)
        if (word == QLatin1String(t.word))
            return &t;
    return nullptr;
}

// The expected value of a typed check, cut to the type's width.
std::uint64_t cutToWidth(std::int64_t value, int bytes)
{
    // Eight bytes skip the mask because shifting a 64-bit one by 64 is undefined. For 2 bytes the
    // mask is (1 << 16) - 1 = 0xFFFF, so an expected -1 becomes 65535 and can equal a WORD of all
    // ones.
    return bytes >= 8 ? std::uint64_t(value) : std::uint64_t(value) & ((std::uint64_t(1) << (8 * bytes)) - 1);
}

} // namespace

// The buffer starts at the aligned address, not at the one the line asked for. With a start of
// 0x105 and an aligned start of 0x100 the requested bytes begin 5 into the buffer. The pointer
// goes stale once m_buffer is changed.
const std::uint8_t *ReadCommand::requested() const
{
    return reinterpret_cast<const std::uint8_t *>(m_buffer.constData()) + (m_start - m_alignedStart);
}

QString ReadCommand::destinationName() const
{
    // A name holding %P gets the machine name and skips the NVR expansion; the other names go
    // through ExpandNVRFileName. Without a name the file is Image.bin.
    QString name = m_fileName;
    if (name.isEmpty())
        return QStringLiteral("Image.bin");
    if (name.contains(QLatin1String("%P")))
        return name.replace(QLatin1String("%P"), m_engine.records().GetSQLMachineName(m_channel));
    return m_data.ExpandNVRFileName(m_channel, name);
}

QString ReadCommand::destinationPath(const QString &given) const
{
    return ProgrammingData::outputFile(m_engine, given);
}

bool ReadCommand::writeFile(const QString &path, const QString &name, bool crc, QString &message)
{
    QByteArray bytes;
    // The CRC form writes whole pages from the aligned start, so it can hold bytes from before the
    // requested address. The plain form below writes just the m_length requested bytes.
    if (crc) {
        // One checked block per 256 bytes read, counted from the aligned start.
        const qint64 pages = std::max<qint64>(1, m_readLength / ProgrammingData::BlockDataSize);
        // The pages are built in the channel's own data block, which overwrites what it held and
        // leaves the last page in it.
        auto &block = m_engine.DataBlock[std::size_t(m_channel)];
        for (qint64 i = 0; i < pages; ++i) {
            const qint64 from = i * ProgrammingData::BlockDataSize;
            const qint64 available = std::clamp<qint64>(m_buffer.size() - from, 0, ProgrammingData::BlockDataSize);
            // Clearing first matters when the buffer ends inside a page: the rest of that page is
            // then zero, not bytes of the page before. A read shorter than 256 bytes still gives
            // one block this way.
            std::fill_n(block.begin(), ProgrammingData::BlockDataSize, 0);
            std::copy_n(m_buffer.constData() + from, available, block.begin());
            // The page number goes behind the data, high byte first: page 300 is stored as 1 and
            // 44. It has to be in place before ValidateData works on the block.
            block[256] = std::uint8_t(i >> 8);
            block[257] = std::uint8_t(i & 0xFF);
            ProgrammingData::ValidateData(std::span<std::uint8_t, ProgrammingData::CheckedBlockSize>(
                                              block.data(), ProgrammingData::CheckedBlockSize),
                                          true);
            bytes.append(reinterpret_cast<const char *>(block.data()), ProgrammingData::CheckedBlockSize);
        }
    } else {
        bytes = QByteArray(reinterpret_cast<const char *>(requested()), m_length);
    }
    // Written whole or not at all: a half-written image must not pass for a read.
    if (path.isEmpty()) {
        // An empty path means destinationPath refused the name, so the message shows the name as
        // given; the failure further down shows the full path and the reason.
        message = QStringLiteral("Failed to create file ") + QuotedStr(name);
        return false;
    }
    QString reason;
    if (!AtomicFile::replace(path, bytes, &reason)) {
        message = QStringLiteral("Failed to create file ") + QuotedStr(path) + QLatin1Char('\n') + reason;
        return false;
    }
    return true;
}

// Stores the text in the record field named by the '@' text, and does nothing when there is none.
// The text is taken by value because callers pass the same string as text and as message, and the
// store may write the message while it still needs the text.
bool ReadCommand::storeText(QString text, QString &message)
{
    if (m_reference.isEmpty())
        return true;
    return m_engine.records().TransferReadData(m_channel, -1, m_reference, text, message);
}

// Sends the bytes to the destination and ends in finish, which writes the result field. File and
// BLOCK destinations work straight from the read buffer. The others first copy the bytes to the
// channel's data block and take their text or value from there. An early return skips finish, so
// the result field is then left as it was.
bool ReadCommand::deliver(QString &message, bool &wait)
{
    bool failed = false;
    const bool crc = m_destination == QLatin1String("CRCFILE");
    if (m_destination == QLatin1String("FILE") || crc || m_destination == QLatin1String("HEXFILE")) {
        const QString name = destinationName();
        // The file is replaced where it lives (through its links, never when it is read-only)
        // and only once the new one is whole: until then the old one stays.
        const QString path = destinationPath(name);
        if (m_destination == QLatin1String("HEXFILE")) {
            QString reason;
            if (path.isEmpty() || !SaveHexFile(path, requested(), m_length, m_start, &reason)) {
                message = QStringLiteral("Failed to save to hexfile.");
                if (!reason.isEmpty())
                    message += QLatin1Char('\n') + reason;
                // A failed HEX file only sets the flag, so finish still records FAIL. A failed
                // FILE or CRCFILE returns at once and leaves the result field alone.
                failed = true;
            }
        } else if (!writeFile(path, name, crc, message)) {
            return false;
        }
        return finish(failed, message, wait);
    }
    // BLOCK never copies to the data block, so it is not held to the size limit below. Its only
    // output is the hex text for the '@' field, if one is named.
    if (m_destination == QLatin1String("BLOCK")) {
        if (!m_reference.isEmpty()) {
            message = BufferToString(requested(), m_length);
            if (!storeText(message, message))
                return false;
        }
        return finish(false, message, wait);
    }
    // This must come before the copy, which would otherwise run past the end of the channel's data
    // block.
    if (m_length > TBrixScript::DataBlockSize) {
        message = QStringLiteral("Failed to transfer data from buffer");
        return false;
    }
    auto &block = m_engine.DataBlock[std::size_t(m_channel)];
    // The requested bytes land at index 0 whatever their address was, and the conversions below
    // count from there. A destination word that matches none of them is done after this copy and
    // passes.
    std::copy_n(requested(), m_length, block.begin());

    if (m_destination == QLatin1String("STRING") || m_destination == QLatin1String("HEXSTRING")
        || m_destination == QLatin1String("BCD")) {
        if (m_destination == QLatin1String("STRING")) {
            // The text ends at the first zero byte, or after m_length bytes when there is none.
            const auto end = std::find(block.begin(), block.begin() + m_length, std::uint8_t(0));
            message = CodePage::fromWindows1252(
                QByteArrayView(reinterpret_cast<const char *>(block.data()), end - block.begin()));
        } else if (m_destination == QLatin1String("HEXSTRING")) {
            message = BufferToString(block.data(), m_length);
        } else {
            message.clear();
            // Two decimal digits per byte, high half first, up to the first half that is no digit.
            // Bytes 12 34 5F (hex) give "12345": the 5 is still taken, and the F ends the text.
            for (int i = 0; i < m_length; ++i) {
                const int high = block[std::size_t(i)] >> 4;
                const int low = block[std::size_t(i)] & 0x0F;
                if (high > 9)
                    break;
                message += QChar(QLatin1Char(char('0' + high)));
                if (low > 9)
                    break;
                message += QChar(QLatin1Char(char('0' + low)));
            }
        }
        if (!storeText(message, message))
            return false;
        return finish(false, message, wait);
    }
    if (valueType(m_destination)) {
        bool endNow = false;
        const bool ok = typedCheck(m_destination, message, failed, endNow);
        // typedCheck asks to leave here when the value could not be stored or a BYTE failed its
        // scaled check; finish is skipped and the message stands as it is.
        if (endNow)
            return ok;
    }
    return finish(failed, message, wait);
}

// Reads the value, stores its text, then checks it, either scaled or as it stands. A failed check
// is normally reported through failed with a true return, so that deliver goes on to finish and
// FAIL is recorded. Only endNow makes the return value final. The word must be one that valueType
// knows, as the row is used without a test.
bool ReadCommand::typedCheck(const QString &word, QString &message, bool &failed, bool &endNow)
{
    const ValueType &type = *valueType(word);
    const auto &block = m_engine.DataBlock[std::size_t(m_channel)];
    std::uint64_t raw = 0;
    // Builds the value from the most significant byte down. Bytes 12 34 56 78 (hex) give
    // 0x12345678 as DWORD and 0x78563412 as DWORD_LITTLE_ENDIAN; 01 02 03 as 3BYTES give 0x030201.
    for (int i = 0; i < type.bytes; ++i) {
        const int at = type.bigEndian ? i : type.bytes - 1 - i;
        raw = raw << 8 | block[std::size_t(at)];
    }
    const bool is64 = type.bytes == 8;
    // The 4-byte and 8-byte words are stored as signed text, so a DWORD of 0xFFFFFFFF is stored as
    // -1. BYTE, WORD and 3BYTES are stored unsigned.
    const bool signedText = type.bytes == 8 || (type.dwordWord && type.bytes == 4);
    if (is64)
        message = QString::number(std::int64_t(raw));
    else if (signedText)
        message = QString::number(std::int32_t(std::uint32_t(raw)));
    else
        message = QString::number(raw);

    // Stored before any check, so the field shows the value read even when the check then fails.
    if (!m_reference.isEmpty()) {
        QString stored;
        if (!m_engine.records().TransferReadData(m_channel, -1, m_reference, message, stored)) {
            message = stored;
            endNow = true;
            return false;
        }
    }

    const Check &c = m_check;
    // A scale replaces the plain check below. For BYTE it must be a number with the local decimal
    // separator, and a failure ends the command here. The other types accept point or comma, fall
    // back to a factor of 1, and let finish record the failure.
    if (!c.scale.isEmpty()) {
        double scale = 1.0;
        if (&type == &kValueTypes[0]) {
            if (!readLocalFloat(c.scale, scale)) {
                message = QStringLiteral("Invalid Scale value passed in");
                endNow = true;
                return false;
            }
        } else if (!readEitherFloat(c.scale, scale)) {
            scale = 1.0;
        }
        const double value = is64 ? double(std::int64_t(raw)) : double(raw);
        QString scaled;
        if (m_data.ScaleValueAndVerify(m_channel, value, scale, c.scaledField, c.expected, c.op, m_statusText,
                                       scaled)) {
            message = scaled;
            return true;
        }
        message = m_errorText + scaled;
        if (&type == &kValueTypes[0]) {
            endNow = true;
            return false;
        }
        failed = true;
        return true;
    }

    const int op = operatorCode(c.op);
    // Without a known operator or an expected value there is nothing to compare, and having read
    // and stored the value is enough.
    if (op < 0 || c.expected.isEmpty())
        return true;
    const QString first = type.dwordWord && op == condGreater ? QStringLiteral("Verify Error - read DWORD  ")
                                                              : QLatin1String(type.firstText);
    const bool withErrorText = !((word == QLatin1String("WORD") && op == condEqual) || (type.dwordWord && op == condNotLess));
    auto hex = [&](std::uint64_t v) { return gIntToHex(QStringLiteral("0x"), type.digits, std::int64_t(v)); };
    const std::uint64_t value = raw;
    const auto sValue = std::int64_t(raw);

    // The expected text holds two or four bounds separated by '?'. The check passes when the value
    // lies in either range, ends included.
    if (op == condOutside) {
        std::uint64_t b[4];
        bool readable[4];
        for (int i = 0; i < 4; ++i) {
            const std::int64_t bound = HexStringToInt(gGetWord(c.expected, i + 1, QStringLiteral("?")));
            // A bound that reads as -1 counts as not given; below 8 bytes only its low 32 bits
            // decide. This must be tested before cutToWidth, which would turn -1 into a valid
            // bound such as 0xFF. The flags only decide whether the second range takes part.
            readable[i] = is64 ? bound != -1 : (std::uint64_t(bound) & 0xFFFFFFFFu) != 0xFFFFFFFFu;
            b[i] = cutToWidth(bound, type.bytes);
        }
        auto inside = [&](int low, int high) {
            // DWORD64 ranges compare as signed, so a range may span zero; the narrower types
            // compare as unsigned.
            if (is64)
                return sValue >= std::int64_t(b[low]) && sValue <= std::int64_t(b[high]);
            return value >= b[low] && value <= b[high];
        };
        const bool second = readable[2] && readable[3];
        if (inside(0, 1) || (second && inside(2, 3)))
            return true;
        message = (withErrorText ? m_errorText : QString()) + first + m_statusText + QStringLiteral(" = ") + hex(value)
                  + QStringLiteral(" expected Range 1 (>= ") + hex(b[0]) + QStringLiteral(" and <= ") + hex(b[1])
                  + QStringLiteral(")\n");
        if (second)
            message += QStringLiteral("and expected Range 2 (>= ") + hex(b[2]) + QStringLiteral(" and <= ") + hex(b[3])
                       + QStringLiteral(")");
        failed = true;
        return true;
    }

    const std::uint64_t expected = cutToWidth(HexStringToInt(c.expected), type.bytes);
    bool holds = true;
    switch (op) {
    case condEqual:
        holds = value == expected;
        break;
    case condLess:
        holds = value < expected;
        break;
    case condGreater:
        holds = value > expected;
        break;
    case condNotEqual:
        holds = value != expected;
        break;
    case condNotLess: {
        // Here the value's size is compared without its sign: a DWORD64 of -5 counts as 5 and
        // passes against 10. Subtracting in unsigned arithmetic keeps the lowest 64-bit value from
        // overflowing. Narrower types have no sign here.
        const std::uint64_t magnitude = is64 && sValue < 0 ? 0 - value : value;
        holds = magnitude < expected;
        break;
    }
    default:
        break;
    }
    if (holds)
        return true;
    // Indexed by the operator code, so the order must follow the values of the cond constants.
    // condOutside has returned above and needs no entry.
    static const char *const kWording[] = {" expected < ", " expected <> ", " expected = ", " expected > ",
                                           " expected !< "};
    message = (withErrorText ? m_errorText : QString()) + first + m_statusText + QStringLiteral(" = ") + hex(value)
              + QLatin1String(kWording[op]) + hex(expected);
    failed = true;
    return true;
}

// Writes PASS or FAIL to the "table.field" of the check word, if it names one, and settles the
// message. A check that passed still fails the command when its PASS cannot be stored.
bool ReadCommand::finish(bool failed, QString &message, bool &wait)
{
    if (m_check.resultField.isEmpty()) {
        if (failed)
            return false;
        message = kReadBackOk;
        return true;
    }
    const QString table = gGetWord(m_check.resultField, 1, QStringLiteral(".")).trimmed();
    const QString field = gGetWord(m_check.resultField, 2, QStringLiteral(".")).trimmed();
    QString written;
    const bool stored = m_engine.records().DBData(false, m_channel, table, field,
                                                  failed ? QStringLiteral("FAIL") : QStringLiteral("PASS"), wait,
                                                  written);
    if (failed) {
        // The reason of the failed check stays in the message unless storing FAIL went wrong too;
        // then the store's error takes its place.
        if (!stored)
            message = written;
        return false;
    }
    if (!stored) {
        message = written;
        return false;
    }
    message = kReadBackOk;
    return true;
}
