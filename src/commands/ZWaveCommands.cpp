// The Z-Wave chip commands. The home id travels through the programmer's fuse requests (read
// 35 without data, write 36 with four bytes); the NVR area is read and written by the EEPROM
// commands run as sub-lines, so their message and wait protocol applies unchanged.

#include "commands/ZWaveCommands.h"

#include "commands/CommandPattern.h"
#include "commands/ZWaveCommands.h"
#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "jobs/IncrementalSources.h"
#include "formats/ZWaveKeys.h"
#include "formats/ZWaveNvr.h"
#include "link/BrixInfo.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/UtilsVCL.h"
#include "jobs/ProgrammingData.h"
#include "jobs/Jobs.h"
#include "records/PrivateKeyForm.h"

#include <QFile>
#include <QFileInfo>

#include <algorithm>
#include <array>

#include <sodium.h>

namespace {

// One ACK byte followed by the four bytes of the home id.
constexpr int HomeIdReplyLength = 5;
// Two reply bytes are requested, but the write looks only at the first, which must be the ACK.
constexpr int HomeIdWriteReplyLength = 2;
constexpr int NvrChecksumStart = 0;
constexpr int NvrChecksumLength = 128;
// The CRC occupies bytes 126 and 127, the last two of the 128-byte block, so the start, length and
// address constants have to change together.
constexpr int NvrChecksumAddress = 126;
// Number of bytes cleared and then loaded from a file; the checksum itself uses just the first 128
// of them.
constexpr int NvrFileBytes = 256;

// The database record and the failure text share this format, so a stored value can be compared
// with a message character by character.
QString checksumText(quint32 value)
{
    return gIntToHex(QStringLiteral("0x"), 4, value);
}

// Up to `limit` bytes of a file into the start of `into`; the rest stays as it was.
bool readFileStart(const QString &name, std::span<quint8> into, int limit)
{
    QFile file(name);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    // The read stops at `limit`, and the copy below is also capped by the size of `into`, so a
    // limit larger than the target cannot write past its end.
    const QByteArray data = file.read(limit);
    std::copy_n(data.constData(), std::min<qsizetype>(data.size(), qsizetype(into.size())), into.begin());
    // True means that the file could be opened, not that it filled the buffer: an empty file
    // copies nothing and still succeeds. Callers therefore zero the buffer first.
    return true;
}

const QString kPrivateKeyField = QStringLiteral("Sigma.PRIVATE_KEY");

// A key pair that is wiped however the command ends.
struct WipedPair
{
    // Both arrays start zeroed, so a pair that was not fully generated holds no stack remnants.
    std::uint8_t privateKey[ZWaveKeyBytes]{};
    std::uint8_t publicKey[ZWaveKeyBytes]{};
    // Runs on each return path of the command. sodium_memzero is used because a plain memset just
    // before the object dies may be optimised away. The public half is left as it is.
    ~WipedPair() { sodium_memzero(privateKey, sizeof privateKey); }
};

// Overwrites a text that held a key before it is released.
void wipe(QString &text)
{
    // QString copies share one buffer. Detaching gives this object its own, so the zeros below do
    // not alter another string that still uses the text.
    text.detach();
    // The length is in bytes, not characters: a QChar takes two, so a text of 64 characters clears
    // 128 bytes.
    sodium_memzero(text.data(), size_t(text.size()) * sizeof(QChar));
    text.clear();
}

// Reads exactly ZWaveKeyBytes bytes, so the caller must pass a whole key.
bool allBytes(const std::uint8_t *bytes, std::uint8_t value)
{
    return std::all_of(bytes, bytes + ZWaveKeyBytes, [value](std::uint8_t b) { return b == value; });
}

} // namespace

// Generates a pair, stores it in the channel's record and only then judges it: against the
// previous key, for constant bytes and, with CHECK, for uniqueness in the database. A false return
// after the store therefore does not mean that the record is unchanged.
bool cmdGenerateS2KeyPair(CommandContext &ctx)
{
    // No cryptographic random generator: the message the station has always given.
    if (sodium_init() < 0) {
        ctx.message = QStringLiteral(
            "ERROR - Generation of unique random S2 key pairs requires Windows Vista SP1 or above.");
        return false;
    }
    // The options are tied to their positions and compared with case: CHECK counts only as word 2
    // and KEEP only as word 3. KEEP without CHECK needs some other word in second place.
    const QString blank = QStringLiteral(" ");
    const bool check = gGetWord(ctx.line, 2, blank) == QLatin1String("CHECK");
    const bool keep = gGetWord(ctx.line, 3, blank) == QLatin1String("KEEP");

    WipedPair pair;
    std::uint16_t dsk[ZWaveDskWords]{};
    QString version;
    // A failure here leaves before the frame's ClearPrivateKey is set and before anything is
    // stored.
    if (!GenerateSigmaKeys(pair.privateKey, pair.publicKey, dsk, version)) {
        ctx.message = QStringLiteral(
            "ERROR generating S2 Key Pair\nFailed to file required s2crypto32.dll library in path.");
        return false;
    }
    // Set before the key is stored, so that a check failing after the store still erases it.
    if (!keep)
        ctx.engine.frame(ctx.channel).ClearPrivateKey = true;

    QString privateText = PrintKey(pair.privateKey, ZWaveKeyBytes);
    const QString publicText = PrintKey(pair.publicKey, ZWaveKeyBytes);
    const QString dskText = PrintDsk(dsk, ZWaveDskWords);
    RecordOps &records = ctx.records();
    // The && chain stops at the first record that fails, so ctx.message keeps the text of that
    // failure and the later fields are not attempted.
    const bool stored = records.TransferReadData(ctx.channel, -1, kPrivateKeyField, privateText, ctx.message)
                        && records.TransferReadData(ctx.channel, -1, QStringLiteral("Sigma.PUBLIC_KEY"), publicText,
                                                    ctx.message)
                        && records.TransferReadData(ctx.channel, -1, QStringLiteral("Sigma.DSK"), dskText, ctx.message);
    if (!stored) {
        wipe(privateText);
        return false;
    }
    // The version is extra information: its message goes to a throwaway string, and a failed store
    // does not fail the command.
    QString ignored;
    records.TransferReadData(ctx.channel, -1, QStringLiteral("Sigma.DLLVersion"), version, ignored);

    // Common exit for the checks below. It clears the printed private key, which the WipedPair
    // destructor does not cover, so a new check should leave through it as well.
    auto fail = [&](const QString &text) {
        wipe(privateText);
        ctx.message = text;
        return false;
    };
    // The engine remembers only a digest of the last private key, so the key itself need not stay
    // in memory for the comparison. The value is not kept per channel, so the same key generated
    // by two channels in succession is caught too.
    const QString digest = PrivateKeyForm::memoryDigest(pair.privateKey, ZWaveKeyBytes);
    if (digest == ctx.engine.LastPrivateKeyDigest)
        return fail(QStringLiteral("ERROR- Generated Sigma.PRIVATE_KEY is not Unique, two consecutive values."));
    // Updated after the comparison; the other way round, each new key would match itself.
    ctx.engine.LastPrivateKeyDigest = digest;

    // A key of one repeated 0xFF or 0x00 looks like erased or unfilled memory, so both halves are
    // tested for both values.
    if (allBytes(pair.privateKey, 0xFF))
        return fail(QStringLiteral("ERROR- Generated Sigma.PRIVATE_KEY all 0xFF"));
    if (allBytes(pair.publicKey, 0xFF))
        return fail(QStringLiteral("ERROR- Generated Sigma.PUBLIC_KEY all 0xFF"));
    if (allBytes(pair.privateKey, 0x00))
        return fail(QStringLiteral("ERROR- Generated Sigma.PRIVATE_KEY all 0x00"));
    if (allBytes(pair.publicKey, 0x00))
        return fail(QStringLiteral("ERROR- Generated Sigma.PUBLIC_KEY all 0x00"));

    // Runs after the store, in the order private key, public key, DSK. The first value that is not
    // unique ends the chain, and its text becomes the command's message.
    if (check) {
        QString text;
        const bool unique = records.CheckIsUnique(ctx.channel, privateText, kPrivateKeyField, text)
                            && records.CheckIsUnique(ctx.channel, publicText, QStringLiteral("Sigma.PUBLIC_KEY"), text)
                            && records.CheckIsUnique(ctx.channel, dskText, QStringLiteral("Sigma.DSK"), text);
        if (!unique)
            return fail(text);
    }
    wipe(privateText);
    ctx.message = QStringLiteral("Geneatred S2 Key Pair successfully and transfered to Database");
    return true;
}

// Fetches the private key through field 2 and the public key through field 3 of the @-separated
// line, then has ValidateKeys decide whether the two belong together.
bool cmdValidateS2PublicKey(CommandContext &ctx)
{
    const QChar at = QLatin1Char('@');
    QString privateText;
    QString publicText;
    if (!ctx.records().GetPrivateKey(ctx.channel, privateText, CommandText::field(ctx.work, 2, at), ctx.message))
        return false;
    // From here on the private key is held in clear text, so failures are noted in `ok` instead of
    // returning, and each path reaches the wipe at the end.
    bool ok = ctx.records().GetWriteData(ctx.channel, publicText, CommandText::field(ctx.work, 3, at), ctx.message);
    if (ok && !ValidateKeys(privateText, publicText)) {
        ctx.message = QStringLiteral("ERROR Validating genearted S2 PUBLIC_KEY");
        ok = false;
    }
    wipe(privateText);
    return ok;
}

// Reads the id from the chip into the frame's HomeID, where cmdSetHomeId picks it up for its
// verification.
bool cmdGetHomeId(CommandContext &ctx)
{
    ProgrammerLink *link = ctx.engine.Link();
    QByteArray reply;
    quint8 error = 0;
    // The length is tested before reply[0] is read. A missing link, a failed exchange, a short
    // reply and a reply without ACK all end in the same message.
    if (!link || !link->WaitForData(WireCommand::NmbFuseRead, ctx.address, {}, reply, HomeIdReplyLength, error)
        || reply.size() < HomeIdReplyLength || quint8(reply[0]) != Protocol::ACK) {
        ctx.message = QStringLiteral("Failed to read Home ID!");
        return false;
    }
    // Most significant byte first, skipping the ACK at index 0: the bytes C0 00 12 34 give
    // 0xC0001234.
    quint32 id = 0;
    for (int i = 1; i < HomeIdReplyLength; ++i)
        id = id << 8 | quint8(reply[i]);
    // HomeID is a signed int, so ids from 0x80000000 upwards appear negative there; cast back to
    // quint32 before comparing or printing.
    ctx.engine.frame(ctx.channel).HomeID = int(id);
    ctx.engine.WriteLine(QStringLiteral("Read HomeId Value of ") + gIntToHex(QStringLiteral("0x"), 4, id), ctx.channel,
                         true, true);
    return true;
}

// Writes the id, then reads it back through the GetHomeId command and compares, so success means
// that the chip returned the same value.
bool cmdSetHomeId(CommandContext &ctx)
{
    // The value is either word 2 or, when the line has a second #-separated field, comes from the
    // incremental source named there, which then overwrites valueText.
    QString valueText = ctx.word(2);
    const QString source = CommandText::field(ctx.work, 2, QLatin1Char('#'));
    if (!source.isEmpty()) {
        IncrementalSources &sources = Jobs::of(ctx.engine).sources;
        QString description;
        QString text;
        if (!sources.GetIncrementalData(ctx.channel, true, false, source, description, valueText, text)) {
            // When this call reports a wait, the command returns true although no id has been
            // written; true is not proof of a write on this path.
            if (CommandOps::waitForRepository(ctx, text))
                return true;
            ctx.engine.WriteLine(text, ctx.channel, true, true);
            ctx.message = text;
            return false;
        }
        ctx.engine.WriteLine(QStringLiteral("Incremental HomeId Value of ") + valueText, ctx.channel, true, true);
    }
    // A value that is no number writes 0: scripts have relied on it to clear an id.
    qint64 number = 0;
    if (!CommandText::toInt64(valueText, number))
        number = 0;
    // Only the low 32 bits are kept: -1 becomes 0xFFFFFFFF, and 4294967297 becomes 1.
    const quint32 id = quint32(number);

    // Sent most significant byte first, the order cmdGetHomeId assembles: 0xC0001234 goes out as
    // C0 00 12 34.
    QByteArray data;
    for (int shift = 24; shift >= 0; shift -= 8)
        data.append(char((id >> shift) & 0xFF));
    ProgrammerLink *link = ctx.engine.Link();
    QByteArray reply;
    quint8 error = 0;
    if (!link || !link->WaitForData(WireCommand::NmbFuseWrite, ctx.address, data, reply, HomeIdWriteReplyLength, error)
        || reply.isEmpty() || quint8(reply[0]) != Protocol::ACK) {
        ctx.message = QStringLiteral("Failed to write Home ID!");
        return false;
    }
    ctx.engine.WriteLine(QStringLiteral("Written HomeId = ") + QString::number(id), ctx.channel, true, true);

    // Run as a sub-line, so the frame's HomeID is refreshed from the chip. Its own failure text is
    // replaced, which tells a failed read-back from a failed write.
    if (!ctx.engine.ProcessLine(ctx.channel, QStringLiteral("GetHomeId"), ctx.message, ctx.wait)) {
        ctx.message = QStringLiteral("Failed to verify Home ID!");
        return false;
    }
    if (quint32(ctx.engine.frame(ctx.channel).HomeID) != id) {
        ctx.message = QStringLiteral("Verify Home ID failed");
        return false;
    }
    return true;
}

// Computes the CRC of the first 128 NVR bytes, taken from the chip or from a file. WRITE puts it
// into the chip, VALIDATE and VALIDATEFROMFILE compare it with the stored one, and another mode
// only calculates it. In each mode the computed value goes to the frame and, unless a file is the
// source, to the database reference in field 2 when there is one.
bool cmdCalcSigmaNvrChecksum(CommandContext &ctx)
{
    const QChar at = QLatin1Char('@');
    QString reference = CommandText::field(ctx.work, 2, at);
    const QString mode = CommandText::field(ctx.work, 3, at);
    // Fields 4 to 6 come from the line as written, so the operator's error text keeps its letter
    // case.
    QString errorText = CommandText::field(ctx.line, 4, at);
    const bool ignoreError = CommandText::field(ctx.line, 5, at) == QLatin1String("IGNORE_ERROR");
    const QString resultReference = CommandText::field(ctx.line, 6, at);
    const bool fromFile = mode == QLatin1String("VALIDATEFROMFILE");

    // A reference to the channel's shared block, not a copy: the read sub-line or the file fills
    // it, and the checksum is taken from the same bytes.
    auto &block = ctx.engine.DataBlock[ctx.channel];
    ProgrammingData &programming = ProgrammingData::of(ctx.engine);
    if (fromFile) {
        // Names are case-sensitive here: the file name comes from the line as written.
        const QString expanded = programming.ExpandNVRFileName(ctx.channel, CommandText::field(ctx.line, 2, at));
        // A relative name is the script folder's, whatever folder the station started in.
        QString name = CommandOps::GetFileName(ctx.engine, expanded);
        if (name.isEmpty())
            name = expanded;
        const QString quoted = QLatin1Char('\'') + name + QLatin1Char('\'');
        if (!QFileInfo::exists(name)) {
            ctx.message = QStringLiteral("ERROR - File does not exist ") + quoted;
            return false;
        }
        // A short file must not be checked against the bytes an earlier command left.
        std::fill_n(block.begin(), NvrFileBytes, quint8(0));
        if (!readFileStart(name, block, NvrFileBytes)) {
            ctx.message = QStringLiteral("ERROR - Opening file ") + quoted;
            return false;
        }
        // In this mode field 2 was the file name; left in place, it would be used below as a
        // database reference.
        reference.clear();
    } else {
        // Expands to "NMBEepromRead 0 128 BUFFER #".
        const QString read = QStringLiteral("NMBEepromRead %1 %2 BUFFER #").arg(NvrChecksumStart).arg(NvrChecksumLength);
        if (!ctx.engine.ProcessLine(ctx.channel, read, ctx.message, ctx.wait))
            return false;
    }

    std::uint16_t stored = 0;
    std::uint16_t computed = 0;
    const bool matches = CalculateNVRChecksum(std::span<const std::uint8_t>(block.data(), NvrChecksumLength), stored,
                                              computed);
    // Set before the modes part, so the frame has the computed CRC even when the comparison fails.
    ctx.engine.frame(ctx.channel).EepromCRC = computed;

    if (!reference.isEmpty()
        && !ctx.records().TransferReadData(ctx.channel, -1, reference, checksumText(computed), ctx.message))
        return false;
    // A script line cannot hold a line break, so the two characters \n in the error text stand for
    // one.
    errorText.replace(QLatin1String("\\n"), QLatin1String("\n"));

    if (mode == QLatin1String("WRITE")) {
        // The chip keeps its CRC most significant byte first, and a WORD write stores the low
        // byte first: the value goes with its bytes exchanged, so that the bytes written are
        // the ones a validation of the same chip reads back.
        const std::uint16_t swapped = std::uint16_t(computed << 8 | computed >> 8);
        // A computed 0x1234 is swapped to 0x3412, giving "NMBEepromWrite 126 2 WORD 13330": byte
        // 126 receives 0x12 and byte 127 receives 0x34.
        const QString write = QStringLiteral("NMBEepromWrite %1 2 WORD %2").arg(NvrChecksumAddress).arg(swapped);
        return ctx.engine.ProcessLine(ctx.channel, write, ctx.message, ctx.wait);
    }
    if (mode != QLatin1String("VALIDATE") && !fromFile)
        return true;

    // Drops text left by the read or the store, because the mismatch text below is appended; after
    // a match the message stays empty.
    ctx.message.clear();
    if (!matches) {
        if (!errorText.isEmpty())
            ctx.message += errorText + QLatin1Char('\n');
        ctx.message += QStringLiteral("Validate target ") + programming.GetEeepromDescription(ctx.channel)
                       + QStringLiteral(" CRC failed\nExpected ") + checksumText(computed)
                       + QStringLiteral(", but found ") + checksumText(stored);
    }
    // The result is recorded for a mismatch as well, even with IGNORE_ERROR. If recording fails,
    // the command fails despite a matching CRC, and the mismatch text gives way to the record's
    // message.
    if (!resultReference.isEmpty()) {
        QString recordMessage;
        if (!ctx.records().TransferReadData(ctx.channel, -1, resultReference,
                                            matches ? QStringLiteral("PASS") : QStringLiteral("FAIL"), recordMessage)) {
            ctx.message = recordMessage;
            return false;
        }
    }
    // IGNORE_ERROR changes only the return value; the mismatch text remains in ctx.message.
    return matches || ignoreError;
}

// Decodes a saved NVR image into readable lines and stores them, joined by line breaks, as one
// value under the reference in field 3.
bool cmdDecodeSigmaFile(CommandContext &ctx)
{
    const QChar hash = QLatin1Char('#');
    ProgrammingData &programming = ProgrammingData::of(ctx.engine);
    const QString name
        = CommandOps::GetFileName(ctx.engine, programming.ExpandNVRFileName(ctx.channel, CommandText::field(ctx.line, 2, hash)));
    const QString reference = CommandText::field(ctx.work, 3, hash);
    // Tested before the file is looked at, so a line without a reference fails even when there is
    // no image to decode.
    if (reference.isEmpty()) {
        ctx.message = QStringLiteral("Decode Sigma File Error - no database specified");
        return false;
    }
    // Zero-filled, so the part that a short file does not cover is decoded as zeros.
    std::array<std::uint8_t, ZWaveNvrSize> image{};
    // A missing file is no failure: a script decodes an image only where one was saved.
    if (name.isEmpty() || !readFileStart(name, image, ZWaveNvrSize))
        return true;
    QStringList lines;
    DecodeNVRBytes(image, lines, true);
    QString text;
    for (const QString &line : lines)
        text += line + QLatin1Char('\n');
    return ctx.records().TransferReadData(ctx.channel, -1, reference, text, ctx.message);
}
