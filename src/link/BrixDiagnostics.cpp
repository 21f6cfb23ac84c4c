/*
 * Turns the raw reply to a diagnostics request into device facts, measurements and readable
 * failure text. decode copies the reply into a zero-filled 256-byte buffer, so fixed offsets can
 * be read without bounds checks, while length tests decide which groups of fields are looked at.
 * It settles family and page sizes first, because signature layout, page arithmetic and memory
 * names depend on them, then builds the description and finally fills the marks in the error
 * message. bytesToBuffer goes the other way and recovers bytes from the dump text.
 */
#include "link/BrixDiagnostics.h"

#include "link/BrixInfo.h"
#include "platform/UtilsVCL.h"

#include <QStringList>

#include <algorithm>

namespace BrixDiagnostics {

namespace {

using Buffer = std::array<std::uint8_t, ReplyBufferSize>;

constexpr int WordEepromFamily = 27;
constexpr quint32 AllOnes32 = 0xFFFFFFFFu;

quint32 be16(const Buffer &b, int i)
{
    return (quint32(b[i]) << 8) | b[i + 1];
}

quint32 be32(const Buffer &b, int i)
{
    return (be16(b, i) << 16) | be16(b, i + 2);
}

// Folds count bytes into one number, first byte highest: 1E 95 0F gives 0x1E950F. decode asks for
// at most seven bytes, so its results stay non-negative as qint64.
quint64 beBytes(const Buffer &b, int from, int count)
{
    quint64 v = 0;
    for (int i = 0; i < count; ++i)
        v = (v << 8) | b[from + i];
    return v;
}

QString hexGroup(std::uint8_t value)
{
    return QString::asprintf("[0x%02X]", value);
}

QString hexByte(std::uint8_t value)
{
    return QString::asprintf("0x%02X", value);
}

// All zeros and all ones both count as no ID, so neither reaches the error text or jtagReadId.
bool usableJtagId(quint32 id)
{
    return id != 0 && id != AllOnes32;
}

QString velundaFunctionLine(int code)
{
    switch (code) {
    case 0: return QStringLiteral("Function: 0 (Script Failed)\n");
    case 1: return QStringLiteral("Function: 1 (Demon Load/run failed)\n");
    case 2: return QStringLiteral("Function: 2 (Target Halt failed)\n");
    case 3: return QStringLiteral("Function: 3 (Lock/Unlock fail)\n");
    default: return QStringLiteral("Function: ") + QString::number(code) + QLatin1Char('\n');
    }
}

QString velundaItemLine(int code)
{
    switch (code) {
    case 0: return QStringLiteral("Item: 0 (Device is locked)\n");
    case 1: return QStringLiteral("Item: 1 (Password failed)\n");
    case 2: return QStringLiteral("Item: 2 (Device was unlocked/erased)\n");
    default: return QStringLiteral("Item: ") + QString::number(code) + QLatin1Char('\n');
    }
}

// One row per failure code: the three location forms ("" where a form does not exist)
// and which value line follows.
enum class ValueLine { Read, Program, Verify };
// flash also fixes the order of the placeholders: %1 is the error code in flash rows but the
// memory name in the others, and locationLine fills them accordingly.
struct LocationForms
{
    int code;
    bool flash;
    const char *page;
    const char *word;
    const char *byte;
    ValueLine values;
};

constexpr LocationForms kLocations[] = {
    {46, true, "FLASH blank check fail (Error %1) at Page %2, byte %3", "FLASH blank check fail (Error %1) at Word %2",
     "FLASH blank check fail (Error %1) at byte %2", ValueLine::Read},
    {47, true, "FLASH Program fail (Error %1) at Page %2, byte %3", "FLASH Program fail (Error %1) at Word %2",
     "FLASH Program fail (Error %1) at byte %2", ValueLine::Program},
    {56, true, "FLASH verify error (Error %1) at Page %2, byte %3", "FLASH verify error (Error %1) at Word %2",
     "FLASH verify error (Error %1) at byte %2", ValueLine::Verify},
    {48, false, "%1 blank check fail (Error %2) at Page %3, byte %4", "", "%1 blank check fail (Error %2) at byte %3",
     ValueLine::Read},
    {49, false, "%1 program fail (Error %2) at Page %3, byte %4", "", "%1 program fail (Error %2) at byte %3",
     ValueLine::Program},
    {57, false, "%1 verify error (Error %2) at Page %3, byte %4", "", "%1 verify error (Error %2) at byte %3",
     ValueLine::Verify},
};

// Sizes that get the page-and-byte wording; 1 and 2 are absent because locationLine treats them as
// byte and word addressing.
bool isFlashPageSize(int size)
{
    static constexpr int kSizes[] = {8, 16, 128, 256, 264, 512, 528, 1056};
    return std::find(std::begin(kSizes), std::end(kSizes), size) != std::end(kSizes);
}

QString addressSuffix(qint64 address)
{
    return QStringLiteral(" (0x") + QString::number(address, 16).toUpper().rightJustified(4, QLatin1Char('0'))
           + QStringLiteral(").\n");
}

// Bytes 0-1 hold the page, 2-3 an address and 4-5 the offset in the page. With flash page size
// 128, page 3 and offset 5, the address is 3 * 128 + 5 = 389, shown as 0x0185. For the second
// memory, a page size of 1 or less selects the byte form.
QString locationLine(const LocationForms &row, const Buffer &b, int flashPage, int eepromPage,
                     const QString &eepromName)
{
    const qint64 page = be16(b, 0);
    const qint64 address = be16(b, 2);
    const qint64 offset = be16(b, 4);
    if (row.flash) {
        // A blank check has its word or byte address in bytes 0-1, the other flash failures in
        // bytes 2-3.
        const qint64 w = row.code == 46 ? page : address;
        if (isFlashPageSize(flashPage))
            return QString::fromLatin1(row.page).arg(row.code).arg(page).arg(offset)
                   + addressSuffix(page * flashPage + offset);
        // The reported address counts words, so word 0x0100 is shown as byte address 0x0200.
        if (flashPage == 2)
            return QString::fromLatin1(row.word).arg(row.code).arg(w) + addressSuffix(w * 2);
        if (flashPage == 1)
            return QString::fromLatin1(row.byte).arg(row.code).arg(w) + addressSuffix(w);
        // Other flash page sizes yield no location, and failureText then returns the value line
        // alone.
        return {};
    }
    if (eepromPage > 1)
        return QString::fromLatin1(row.page).arg(eepromName).arg(row.code).arg(page).arg(offset)
               + addressSuffix(page * eepromPage + offset);
    return QString::fromLatin1(row.byte).arg(eepromName).arg(row.code).arg(address) + addressSuffix(address);
}

QString valueLine(ValueLine kind, const Buffer &b)
{
    const QString read = QStringLiteral("Target Value read was ") + hexByte(b[6]);
    switch (kind) {
    case ValueLine::Read: return read + QLatin1Char('.');
    case ValueLine::Program:
        return read + QStringLiteral(", Project write data was ") + hexByte(b[7]) + QLatin1Char('.');
    case ValueLine::Verify: return read + QStringLiteral(", Expected ") + hexByte(b[7]) + QLatin1Char('.');
    }
    return read;
}

// flagAt points at a status byte followed by four lock bytes; 0xFF in the status means the four
// are not printed.
QString pageLockText(const Buffer &b, int flagAt)
{
    if (b[flagAt] == 0xFF)
        return QStringLiteral("Not Valid");
    QString text;
    for (int i = 1; i <= 4; ++i)
        text += hexGroup(b[flagAt + i]);
    return text;
}

} // namespace

int CheckEeepromAlign(int deviceFamily, int pageSize)
{
    return deviceFamily == WordEepromFamily ? pageSize * 2 : pageSize;
}

QString GetEeepromDescription(int deviceFamily)
{
    const auto family = std::uint8_t(deviceFamily);
    if (IsASigmaDevice(family))
        return QStringLiteral("NVR");
    if (IsAWinbondDevice(family) || IsAMacronixOrSpansionDevice(family) || IsAMicronDevice(family))
        return QStringLiteral("Erase Sector");
    return QStringLiteral("Eeprom");
}

// Codes without a row in kLocations give an empty text, so a new memory failure needs a row there
// as well as a case in decode's switch.
QString failureText(int systemError, const Buffer &b, int flashPageSize, int eepromPageSize,
                    const QString &eepromName)
{
    const auto *row = std::find_if(std::begin(kLocations), std::end(kLocations),
                                   [&](const LocationForms &r) { return r.code == systemError; });
    if (row == std::end(kLocations))
        return {};
    return locationLine(*row, b, flashPageSize, eepromPageSize, eepromName) + valueLine(row->values, b);
}

// Starts from the device facts in the context, so a very short reply leaves them standing. The
// system error also comes from the context: it picks the description, while the reply's length
// picks the fields.
Diagnostics decode(const QByteArray &reply, const DecodeContext &context, std::span<std::uint8_t> dataBlock)
{
    Diagnostics d;
    d.microType = context.microType;
    d.flashPageSize = context.flashPageSize;
    d.eepromPageSize = context.eepromPageSize;
    d.signature = context.signature;
    const int systemError = context.systemError;
    Buffer b{};
    const int length = std::min<int>(int(reply.size()), ReplyBufferSize);
    std::copy_n(reinterpret_cast<const std::uint8_t *>(reply.constData()), length, b.begin());
    // Copies the zero padding too, so old contents of dataBlock do not survive behind a short
    // reply.
    std::copy_n(b.begin(), std::min<std::size_t>(b.size(), dataBlock.size()), dataBlock.begin());

    if (length >= 51) {
        if (b[47] != 0)
            d.microType = b[47];
        // Needs the family settled just above, since family 27 doubles the size: a byte of 16
        // becomes 32.
        d.eepromPageSize = CheckEeepromAlign(d.microType, b[48]);
        // The flash page size arrives in words, so 64 becomes 128 bytes. Zero keeps the context's
        // value.
        if (be16(b, 49) * 2 > 0)
            d.flashPageSize = int(be16(b, 49) * 2);
    }
    const int family = d.microType;
    const auto family8 = std::uint8_t(family);
    // A sub-type of -1 becomes 0 here. A plain cast would make it 255, which LoadExtraConfig
    // accepts as a real sub-type.
    const auto subType = std::uint8_t(std::clamp(context.subSetAlgorithm, 0, 255));

    QString dump = QString::number(length) + QStringLiteral(" diagnostic bytes returned\n");
    for (int i = 0; i < length; ++i)
        dump += hexGroup(b[i]);
    d.bytes = dump;

    // -1 marks a measurement that was not reported, so that a measured 0 can still be passed on.
    double current = -1.0;
    double voltage = -1.0;
    qint64 signature = 0;
    quint32 jtagId = 0;
    QString description;

    if (length >= 15) {
        current = be16(b, 11);
        voltage = be16(b, 13);
        if (IsAJTAGDevice(family8)) {
            const bool debugCase = (systemError == 40 || context.initFailureText) && context.subSetAlgorithm > 0;
            if (debugCase) {
                // Byte 15 announces how many debug bytes follow; the count is held to what the
                // reply contains after its first 16 bytes.
                const int count = std::min<int>(b[15], std::max(0, length - 16));
                QStringList bytes;
                for (int i = 0; i < count; ++i)
                    bytes << hexByte(b[16 + i]);
                d.sam7DebugBytes = QStringLiteral("Debug Bytes=") + bytes.join(QStringLiteral(", "));
            } else if (IsASTM32Device(family8, subType) || IsAnEnergyMicroDevice(family8, subType)) {
                // These devices send a four-byte signature, which puts the JTAG ID at byte 19; the
                // other JTAG families send three bytes and have it at byte 18.
                if (context.readSignature)
                    signature = be32(b, 15);
                if (context.readJtagId)
                    jtagId = be32(b, 19);
            } else {
                if (context.readSignature)
                    signature = qint64(beBytes(b, 15, 3));
                if (context.readJtagId)
                    jtagId = be32(b, 18);
            }
        } else {
            signature = qint64(beBytes(b, 16, 7));
        }
    }

    if (length >= 24) {
        d.pageLockPreErase = pageLockText(b, 24);
        d.pageLockPostErase = pageLockText(b, 29);
        d.pageLockPostLock = pageLockText(b, 34);
    }

    if (length >= 43) {
        // Bytes 39 to 42 have two meanings: line, item and function for a Velunda device,
        // otherwise one four-byte clock value.
        if (LoadExtraConfig(family8, subType) && IsAVelundaDevice(family8, subType)) {
            const int item = b[41];
            const int function = b[42];
            if (item != 0xFF && function != 0xFF)
                description += velundaFunctionLine(function) + velundaItemLine(item) + QStringLiteral("Line: ")
                               + QString::number(be16(b, 39)) + QLatin1Char('\n');
        } else {
            d.targetClockBytes = be32(b, 39);
        }
    }

    QString errorMessage = context.errorMessage;
    bool messageChanged = false;
    const QString sigRead = QStringLiteral("%SIG_READ%");
    // Code 41 and the memory failures add to lines already gathered for a Velunda device; code 40
    // replaces them and an unlisted code clears them.
    switch (systemError) {
    case 40:
        description = QStringLiteral("Failed to enter programming mode.");
        break;
    case 41: {
        // A reply that ends before the measurements are complete has its signature taken from
        // bytes 2 to 7 instead.
        const qint64 s = length >= 15 ? signature : qint64(beBytes(b, 2, 6));
        d.signature = s;
        const QString jtagText = usableJtagId(jtagId)
                                     ? QStringLiteral(", JTAG ID 0x") + QString::asprintf("%08X", jtagId)
                                     : QString();
        description += QStringLiteral("Invalid Signature Read ") + FormatSignature(s) + jtagText;
        if (errorMessage.contains(sigRead)) {
            errorMessage.replace(sigRead, QStringLiteral("read ") + FormatSignature(s) + jtagText);
            messageChanged = true;
        }
        break;
    }
    case 46: case 47: case 56: case 48: case 49: case 57:
        description += failureText(systemError, b, d.flashPageSize, d.eepromPageSize, GetEeepromDescription(family));
        break;
    default:
        description.clear();
        break;
    }

    if (systemError == 40 && errorMessage.contains(sigRead)) {
        errorMessage.replace(sigRead, d.signature > 0 ? QStringLiteral("read ") + FormatSignature(d.signature)
                                                      : QStringLiteral("read nothing"));
        messageChanged = true;
    }
    const QString diagnosticsMark = QStringLiteral("%DIAGNOSTICS%");
    // Done after the switch because the text inserted here is the finished description.
    if (errorMessage.contains(diagnosticsMark)) {
        errorMessage.replace(diagnosticsMark, QLatin1Char('\n') + description);
        messageChanged = true;
    }
    // Left unset when no mark was found, which tells the caller that its own text stands.
    if (messageChanged)
        d.errorMessage = errorMessage;

    d.description = description;
    d.progRetry = b[10];
    d.flashRetry = b[8];
    d.eepromRetry = b[9];

    // Measurements and a signature just read are passed on only if the context allows it; the
    // signature set for code 41 does not depend on this. A zero signature never displaces the
    // known one.
    if (context.canUseAutoInit) {
        if (signature != 0)
            d.signature = signature;
        if (usableJtagId(jtagId))
            d.jtagReadId = jtagId;
        // A raw 500 gives 5.0 with the factor 10.0; a raw 512 gives about 5.0 with 9.766.
        if (voltage != -1.0)
            d.targetVoltage = float(voltage * 0.001 * (context.brix7Family ? 9.766 : 10.0));
        if (current != -1.0)
            d.targetCurrent = float(current * 0.533);
    }
    return d;
}

// Drops the heading line, then takes the two digits at offset 3 of each six-character group:
// "[0x1F][0xA0]" gives 0x1F and 0xA0. The division ignores an incomplete last group. A group that
// does not parse still takes its place as 0, so later bytes keep their index.
int bytesToBuffer(const QString &text, std::span<std::uint8_t> buffer)
{
    QString s = text;
    const qsizetype lineBreak = s.indexOf(QLatin1Char('\n'));
    if (lineBreak >= 0)
        s = s.mid(lineBreak + 1).trimmed();
    const int groups = std::min<int>(int(s.size() / 6), int(buffer.size()));
    for (int i = 0; i < groups; ++i) {
        bool ok = false;
        const int value = s.mid(6 * i + 3, 2).toInt(&ok, 16);
        buffer[i] = ok ? std::uint8_t(value & 0xFF) : 0;
    }
    return groups;
}

} // namespace BrixDiagnostics
