// The four fuse and lock commands: the host sends the programmer the entries of a fuse image,
// from a project file or a literal, optionally with new values from the line, and collects
// what the programmer answers into the channel's data block, where the verify commands and
// later lines read it.

#include "commands/FuseCommands.h"

#include "commands/CommandPattern.h"
#include "commands/FuseCommands.h"
#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/ScriptCodes.h"
#include "link/BrixInfo.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/UtilsVCL.h"
#include "formats/FuseImage.h"

#include <QFileInfo>

#include <algorithm>

namespace {

using FuseImage::Image;

// Two hexadecimal digits for each byte of one whole table, so a fuse literal has to cover all
// entries of the default table; a shorter one is refused, not padded.
constexpr int FuseLiteralDigits = 2 * FuseImage::EntriesPerTable * FuseImage::FuseEntrySize;
constexpr int LockLiteralDigits = 84;
constexpr int ShortLockLiteralDigits = 18;
// A long literal of 84 digits is 42 bytes: these 22 go to the front of the image and the other 20
// to the offset of the third lock entry.
constexpr int LockPairBytes = 22;       // lock entries 1 and 2 in a long lock literal
constexpr int FuseWriteTimeoutMs = 1000; // the programmer burns fuses slower than it talks
constexpr int RepeatedEntrySends = 6;
constexpr int FuseFileBytes = 6;
constexpr int LockFileBytes = 4;
// Lies outside 0 to FF, so a value of 0 in the list still counts as a value.
constexpr int NoValue = -1;

enum class Table { Default, PostErase, PreLock };

// Gives the image offset at which a table starts. Only the fuse commands use it; the lock commands
// address their entries through LockEntryOffsets.
int tableOffset(Table table)
{
    switch (table) {
    case Table::PostErase:
        return FuseImage::PostEraseTable;
    case Table::PreLock:
        return FuseImage::PreLockTable;
    case Table::Default:
        break;
    }
    return FuseImage::DefaultTable;
}

bool isFamily78(int family)
{
    return family == 7 || family == 8;
}

// What the line and the project say before anything is sent.
struct FuseJob
{
    // Zeroed because an entry of zero bytes counts as absent: what a literal does not cover is
    // skipped by the loops instead of being sent.
    Image image{};
    // Set from the frame's family and also by a project of family 7 or 8. A project of another
    // family does not clear it.
    bool families78 = false;
    bool xmegaTable = false;
    bool lockTable = false;
    bool fileForm = false;
    // '#' field 3 when the line names a project, field 2 when it carries a literal.
    QString outputField; // or "PROGRAMONLY"
    QString tableChoice;
    QString valueList;
    Table table = Table::Default;
};

// The family 7 and 8 marker of the first fuse entry: 4 and six zero bytes.
bool isRepeatedEntry(const Image &image, int at)
{
    return image[std::size_t(at)] == 4 && FuseImage::isEmpty(image, at + 1, 6);
}

// Value n (from 1) of a comma-separated list; NoValue for a missing, empty or unreadable one.
int listValue(const QString &list, int n)
{
    // The text is read as hexadecimal, so "10" is 16. The callers cut the result to a byte, so
    // "1D9" becomes D9.
    return HexToInt(trimBlanks(gGetWord(list, n, QStringLiteral(","))), NoValue);
}

bool isHexText(const QString &text)
{
    // The range test has to come first, as isxdigit is defined only for values an unsigned char
    // can hold. An empty text passes here and is refused by the length checks of literalToImage.
    return std::all_of(text.begin(), text.end(), [](QChar c) { return c.unicode() < 0x80 && isxdigit(c.unicode()); });
}

// Fills the image from a literal; false (with the command's literal text) for a wrong length
// or a character that is no hexadecimal digit, before anything is sent.
bool literalToImage(const QString &literal, bool lockCommand, Image &image)
{
    if (!isHexText(literal))
        return false;
    const int digits = int(literal.size());
    if (!lockCommand) {
        if (digits != FuseLiteralDigits)
            return false;
        StringToBuffer(literal, std::span(image).subspan(FuseImage::DefaultTable, digits / 2), true);
        return true;
    }
    // The short form is 9 bytes at the start of the image. The rest stays zero, so lock entries
    // lying wholly beyond it are skipped.
    if (digits == ShortLockLiteralDigits) {
        StringToBuffer(literal, std::span(image).first(digits / 2), true);
        return true;
    }
    if (digits != LockLiteralDigits)
        return false;
    // Decoded into a buffer of its own first, because the two parts of the literal do not lie next
    // to each other in the image.
    std::array<std::uint8_t, LockLiteralDigits / 2> bytes{};
    StringToBuffer(literal, bytes, true);
    std::copy_n(bytes.begin(), LockPairBytes, image.begin());
    std::copy(bytes.begin() + LockPairBytes, bytes.end(), image.begin() + FuseImage::LockEntryOffsets[2]);
    return true;
}

// One command's run: the requests, the collected reply bytes and their count.
class FuseRun
{
public:
    // Whether the device is an XMEGA is taken from the frame's family, even when the project names
    // another one. The job is held by reference, so bytes that fuseWrite and lockWrite change in
    // its image go out with the next send.
    FuseRun(CommandContext &ctx, FuseJob &job)
        : m_ctx(ctx), m_job(job), m_block(ctx.engine.DataBlock[ctx.channel]),
          m_frame(ctx.engine.frame(ctx.channel)),
          m_xmega(IsAnXMEGAGDevice(quint8(m_frame.MicroType.unicode())))
    {
    }

    // Sends size bytes of the image from at; false when the request is not answered or its
    // bytes would not fit in the data block.
    bool send(int at, int size)
    {
        ProgrammerLink *link = m_ctx.engine.Link();
        if (!link)
            return false;
        // Copies from the image at the moment of the call, so changes to an entry must be finished
        // before it is sent. The caller keeps at + size within the image.
        const QByteArray data(reinterpret_cast<const char *>(m_job.image.data()) + at, size);
        QByteArray reply;
        quint8 error = 0;
        // The emptiness test must stand before the look at byte 0. The cast is there because char
        // may be signed, which would spoil the comparison for values from 0x80 up.
        if (!link->WaitForData(m_ctx.code, m_ctx.address, data, reply, -1, error) || reply.isEmpty()
            || quint8(reply[0]) != Protocol::ACK)
            return false;
        return collect(at, reply);
    }

    int count() const { return m_count; }
    bool xmega() const { return m_xmega; }

private:
    // Appends reply bytes 1 to n-1; on XMEGA devices a value whose AND operand (entry byte 2
    // or 7) is 0 brings back a byte that is not collected.
    bool collect(int at, const QByteArray &reply)
    {
        // Byte 0 is the ACK and is left out. On an XMEGA, a reply of ACK, a, b to an entry whose
        // byte 7 is 0 adds only a; with byte 2 at 0 as well it adds nothing.
        QByteArray kept;
        for (int i = 1; i < reply.size(); ++i) {
            if (m_xmega && ((i == 1 && m_job.image[std::size_t(at + 2)] == 0)
                            || (i == 2 && m_job.image[std::size_t(at + 7)] == 0)))
                continue;
            kept.append(reply[i]);
        }
        // Checked before the copy, so a reply that does not fit leaves both the block and the
        // count as they were.
        if (m_count + kept.size() > qsizetype(m_block.size())) {
            qCWarning(lcScript) << "channel" << m_ctx.channel << "fuse replies overflow the data block";
            return false;
        }
        std::copy(kept.begin(), kept.end(), m_block.begin() + m_count);
        m_count += int(kept.size());
        return true;
    }

    CommandContext &m_ctx;
    FuseJob &m_job;
    std::array<quint8, TBrixScript::DataBlockSize> &m_block;
    // Must stay declared before m_xmega: members are initialised in the order of declaration, and
    // m_xmega is worked out from the frame.
    PellState &m_frame;
    bool m_xmega;
    // Also the position in the block where the next reply goes, so the replies lie end to end in
    // the order of sending.
    int m_count = 0;
};

// The first count collected bytes, as the read's output file takes them.
QByteArray collected(const CommandContext &ctx, int count)
{
    return QByteArray(reinterpret_cast<const char *>(ctx.engine.DataBlock[ctx.channel].data()), count);
}

// Sends each entry of the chosen table that is not empty and lets FuseRun gather the answers. A
// table with nothing to send is a failure here, as there would be nothing to report.
bool fuseRead(CommandContext &ctx, FuseJob &job, FuseRun &run)
{
    auto &block = ctx.engine.DataBlock[ctx.channel];
    // The output file takes six bytes however many were collected. Clearing the start of the block
    // makes the missing ones zero instead of leftovers of an earlier command.
    std::fill_n(block.begin(), 10, quint8(0));
    const int table = tableOffset(job.table);
    bool sent = false;
    for (int i = 0; i < FuseImage::EntriesPerTable; ++i) {
        const int at = FuseImage::fuseEntry(table, i);
        // The marker entry is passed over when reading; only fuseWrite sends it. It does not count
        // as sent, so a table holding nothing else ends in the "No fuse data" text.
        if (job.families78 && i == 0 && isRepeatedEntry(job.image, at))
            continue;
        if (FuseImage::isEmpty(job.image, at, FuseImage::FuseEntrySize))
            continue;
        sent = true;
        const bool answered = run.send(at, FuseImage::FuseEntrySize);
        // Stored after every request, also a failed one, so that after a failure the frame still
        // tells how many bytes came in before it. The other three commands store the count only
        // when all entries have gone through.
        ctx.engine.frame(ctx.channel).FuseCount = run.count();
        if (!answered) {
            ctx.message = QStringLiteral("Failed to read Fuse Bytes!");
            return false;
        }
    }
    if (!sent) {
        ctx.message = QStringLiteral("No fuse data found in base project..");
        return false;
    }
    if (!job.outputField.isEmpty() && !CommandOps::writeOutputFile(ctx, job.outputField, collected(ctx, FuseFileBytes)))
        return false;
    ctx.message = QStringLiteral("Read Fuse Bytes OK..");
    return true;
}

// Changes the entries in the job's image as the line asks and sends them one by one. The first
// refusal ends the command, and entries already sent stay sent.
bool fuseWrite(CommandContext &ctx, FuseJob &job, FuseRun &run)
{
    ProgrammerLink *link = ctx.engine.Link();
    std::optional<LinkSettingsScope> keep;
    if (link) {
        // Made before the time-out is raised and alive until the function returns, so it spans all
        // the sends below. A time-out that is already longer is left alone.
        keep.emplace(*link);
        if (link->Timeout() < FuseWriteTimeoutMs)
            link->SetTimeout(FuseWriteTimeoutMs);
    }
    const bool programOnly = job.outputField == QLatin1String("PROGRAMONLY");
    const int table = tableOffset(job.table);
    Image &image = job.image;
    for (int i = 0; i < FuseImage::EntriesPerTable; ++i) {
        const int at = FuseImage::fuseEntry(table, i);
        // Returns a reference into the image, so assigning to byte(n) changes what run.send
        // transmits.
        auto byte = [&image, at](int n) -> std::uint8_t & { return image[std::size_t(at + n)]; };
        if (FuseImage::isEmpty(image, at, FuseImage::FuseEntrySize))
            continue;
        // An entry can hold data further on and still be passed over: zeros in its first 3 bytes
        // (families 7 and 8) or first 4 (the others) are enough.
        if (job.families78 ? FuseImage::isEmpty(image, at, 3) : FuseImage::isEmpty(image, at, 4))
            continue;
        // Clears bytes 3 and 4 for families 7 and 8, bytes 4 to 7 for the others. It must precede
        // the marker test, which looks at bytes 1 to 6 and so sees the cleared values.
        if (programOnly) {
            if (job.families78)
                byte(3) = byte(4) = 0;
            else
                std::fill_n(image.begin() + at + 4, 4, std::uint8_t(0));
        }
        // Decided before a value from the line is put in. A value other than 0 in byte 3 would
        // break the row of zeros, and the entry would go out once instead of six times.
        const bool repeated = job.families78 && i == 0 && isRepeatedEntry(image, at);
        if (!job.valueList.isEmpty()) {
            // XMEGA entries take two values each: entry 0 uses values 1 and 2, entry 1 uses 3 and
            // 4. Without a readable first value the entry is not sent, even if the second is
            // there; a missing second leaves bytes 6 to 8 as the image has them.
            if (run.xmega()) {
                const int first = listValue(job.valueList, 2 * i + 1);
                if (first == NoValue)
                    continue;
                byte(1) = std::uint8_t(first);
                byte(3) = byte(1) & byte(2);
                if (const int second = listValue(job.valueList, 2 * i + 2); second != NoValue) {
                    byte(6) = std::uint8_t(second);
                    byte(8) = byte(6) & byte(7);
                }
            } else {
                const int value = listValue(job.valueList, i + 1);
                if (value == NoValue)
                    continue;
                // Byte 3 takes the value as given, byte 9 the part of it that the mask in byte 8
                // lets through: D9 with a mask of 1F gives 19.
                byte(3) = std::uint8_t(value);
                byte(9) = byte(8) & std::uint8_t(value);
            }
        }
        if (repeated) {
            // Every one of the sends must be acknowledged, and each reply is collected, so this
            // one entry can add up to six replies to the block.
            for (int n = 0; n < RepeatedEntrySends; ++n) {
                if (!run.send(at, FuseImage::FuseEntrySize)) {
                    ctx.message = QStringLiteral("Failed to Program or Verify the Fuse Bytes!");
                    return false;
                }
            }
        } else if (!run.send(at, FuseImage::FuseEntrySize)) {
            // Counts entries from 0, while the lock commands' texts count from 1.
            ctx.message = QStringLiteral("Failed to write Fuse Byte ") + QString::number(i);
            return false;
        }
    }
    ctx.engine.frame(ctx.channel).FuseCount = run.count();
    ctx.message = QStringLiteral("Written new Fuse Bytes OK..");
    return true;
}

// An entry is judged empty over its own size, but each request has the same length,
// LockRequestSize.
bool lockRead(CommandContext &ctx, FuseJob &job, FuseRun &run)
{
    for (int k = 0; k < FuseImage::LockEntries; ++k) {
        const int at = FuseImage::LockEntryOffsets[std::size_t(k)];
        if (FuseImage::isEmpty(job.image, at, FuseImage::LockEntrySizes[std::size_t(k)]))
            continue;
        if (!run.send(at, FuseImage::LockRequestSize)) {
            ctx.message = QStringLiteral("Failed to read Lock Bytes ") + QString::number(k + 1) + QLatin1Char('!');
            return false;
        }
    }
    ctx.engine.frame(ctx.channel).FuseCount = run.count();
    if (!job.outputField.isEmpty() && !CommandOps::writeOutputFile(ctx, job.outputField, collected(ctx, LockFileBytes)))
        return false;
    ctx.message = QStringLiteral("Read Lock Bytes OK");
    return true;
}

// Takes its options straight from the line, whichever form the image came in: '#' field 3 for
// PROGRAMONLY and field 4 for the values. The job's outputField and valueList play no part.
bool lockWrite(CommandContext &ctx, FuseJob &job, FuseRun &run)
{
    const bool programOnly = CommandText::field(ctx.work, 3, QLatin1Char('#')) == QLatin1String("PROGRAMONLY");
    const QString values = CommandText::field(ctx.work, 4, QLatin1Char('#'));
    // The frame's family alone decides here, not the project's.
    const bool families78 = isFamily78(ctx.engine.frame(ctx.channel).MicroType.unicode());
    Image &image = job.image;
    // Settled for all entries on the image as it arrived, before PROGRAMONLY clears bytes and
    // before new values go in. Families 7 and 8 are judged by their first 2 bytes, the others by
    // 4.
    std::array<bool, FuseImage::LockEntries> skipped{};
    for (int k = 0; k < FuseImage::LockEntries; ++k)
        skipped[std::size_t(k)]
            = FuseImage::isEmpty(image, FuseImage::LockEntryOffsets[std::size_t(k)], families78 ? 2 : 4);
    if (programOnly) {
        for (const int at : FuseImage::LockEntryOffsets) {
            if (families78)
                image[std::size_t(at + 2)] = image[std::size_t(at + 3)] = 0;
            else
                std::fill_n(image.begin() + at + 4, 4, std::uint8_t(0));
        }
    }
    for (int k = 0; k < FuseImage::LockEntries; ++k) {
        const int at = FuseImage::LockEntryOffsets[std::size_t(k)];
        auto byte = [&image, at](int n) -> std::uint8_t & { return image[std::size_t(at + n)]; };
        if (skipped[std::size_t(k)] || FuseImage::isEmpty(image, at, FuseImage::LockEntrySizes[std::size_t(k)]))
            continue;
        if (!values.isEmpty()) {
            // An unreadable value leaves the image's bytes; the entry goes all the same.
            if (run.xmega()) {
                // The two values are independent here, unlike in fuseWrite: a missing first one
                // does not hold back the second. The third entry (k = 2) takes values 5 and 6.
                if (const int first = listValue(values, 2 * k + 1); first != NoValue) {
                    byte(1) = std::uint8_t(first);
                    byte(3) = byte(1) & byte(2);
                }
                if (const int second = listValue(values, 2 * k + 2); second != NoValue) {
                    byte(6) = std::uint8_t(second);
                    byte(8) = byte(6) & byte(7);
                }
            } else if (const int value = listValue(values, k + 1); value != NoValue) {
                byte(3) = std::uint8_t(value);
                byte(9) = byte(8) & std::uint8_t(value);
            }
        }
        if (!run.send(at, FuseImage::LockRequestSize)) {
            ctx.message = QStringLiteral("Failed to write Lock Bytes ") + QString::number(k + 1) + QLatin1Char('!');
            return false;
        }
    }
    ctx.engine.frame(ctx.channel).FuseCount = run.count();
    ctx.message = QStringLiteral("Written new Lock Bytes OK..");
    return true;
}

// Reads the project named by the line into the job; false with the failure text when the
// file is there but cannot be read.
bool prepareFileForm(CommandContext &ctx, const QString &path, FuseJob &job)
{
    job.fileForm = true;
    job.outputField = CommandText::field(ctx.work, 3, QLatin1Char('#'));
    FuseImage::ProjectFuses project;
    // Only a file that cannot be opened ends the command here. After other results the image goes
    // on as it is, and the emptiness tests decide what is sent.
    if (FuseImage::readProjectFile(path, project) == FuseImage::ReadResult::CannotOpen) {
        ctx.message = QStringLiteral("Failed to open ") + QFileInfo(path).fileName();
        return false;
    }
    job.image = project.image;
    if (isFamily78(project.family)) {
        job.families78 = true;
        job.lockTable = true;
    } else if (IsAJTAGDevice(project.family)) {
        job.lockTable = project.subType != 0;
    } else if (IsAnXMEGAGDevice(project.family)) {
        job.xmegaTable = true;
    }
    const QString choice = CommandText::field(ctx.work, 4, QLatin1Char('#'));
    // The order settles conflicts. A project that needs the pre-lock table gets it whatever the
    // line says, and PRELOCK on the line wins over the XMEGA default of post-erase. Otherwise the
    // table stays Default, which cmdFuseLock may still change.
    if (job.lockTable || choice == QLatin1String("PRELOCK"))
        job.table = Table::PreLock;
    else if (choice == QLatin1String("POSTERASE") || job.xmegaTable)
        job.table = Table::PostErase;
    // Field 5, because field 4 holds the table choice. Only this form fills the list, so a fuse
    // literal is written with the values it carries.
    job.valueList = CommandText::field(ctx.work, 5, QLatin1Char('#'));
    return true;
}

} // namespace

// Builds the job from the line, picks the table, then hands both to one of the four functions
// above with a fresh FuseRun, whose count starts at 0.
bool cmdFuseLock(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    const bool lockCommand = ctx.code == ScriptCode::NMBLOCKREAD || ctx.code == ScriptCode::NMBLOCKWRITE;
    const char *protocolName = ctx.code == ScriptCode::NMBFUSEREAD    ? "NMB_FUSE_READ"
                               : ctx.code == ScriptCode::NMBFUSEWRITE ? "NMB_FUSE_WRITE"
                               : ctx.code == ScriptCode::NMBLOCKREAD  ? "NMB_LOCK_READ"
                                                                      : "NMB_LOCK_WRITE";
    ctx.engine.WriteLine(QLatin1String(protocolName), ctx.channel, true, true);

    FuseJob job;
    const int family = f.MicroType.unicode();
    job.families78 = isFamily78(family);
    job.xmegaTable = IsAnXMEGAGDevice(quint8(family));
    // Cleared before anything can fail, so that a refused line does not leave the count of an
    // earlier command in the frame.
    f.FuseCount = 0;

    // An empty result selects the literal form. A project name that resolves to nothing therefore
    // has no text of its own: word 2 is tried as a literal instead.
    const QString path = CommandOps::GetFileName(ctx.engine, CommandText::field(ctx.work, 2, QLatin1Char('#')));
    if (!path.isEmpty()) {
        if (!prepareFileForm(ctx, path, job))
            return false;
    } else {
        if (!literalToImage(ctx.word(2), lockCommand, job.image)) {
            ctx.message = lockCommand ? QStringLiteral("Invalid Lock Data passed.")
                                      : QStringLiteral("Invalid Fuse Data passed!");
            return false;
        }
        job.outputField = CommandText::field(ctx.work, 2, QLatin1Char('#'));
    }
    // A default table without data falls back to the post-erase one. An explicit choice is kept
    // even if its table is empty. For the lock commands this has no effect.
    if (job.table == Table::Default
        && FuseImage::isEmpty(job.image, FuseImage::DefaultTable,
                              FuseImage::EntriesPerTable * FuseImage::FuseEntrySize))
        job.table = Table::PostErase;

    FuseRun run(ctx, job);
    switch (ctx.code) {
    case ScriptCode::NMBFUSEREAD:
        return fuseRead(ctx, job, run);
    case ScriptCode::NMBFUSEWRITE:
        return fuseWrite(ctx, job, run);
    case ScriptCode::NMBLOCKREAD:
        return lockRead(ctx, job, run);
    default:
        return lockWrite(ctx, job, run);
    }
}
