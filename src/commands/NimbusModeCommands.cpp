// The programmer's Nimbus and pre-programming modes, the target's programming-mode entry with
// its recovery, the signature read, and the programmer's address pointer.
//
// A failed programming-mode entry does not retry in place: it resets the programmer and
// inserts lines after its own that reload the project, power the target and try again with
// the attempt count carried in the inserted line, so that the runner's ticks (and the
// operator's abort) go on between tries.

#include "commands/NimbusModeCommands.h"

#include "commands/CommandPattern.h"
#include "commands/NimbusModeCommands.h"
#include "commands/CommandSupport.h"
#include "commands/RecoveryLines.h"
#include "engine/BrixScript.h"
#include "engine/ScriptCodes.h"
#include "link/BrixInfo.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/Clock.h"
#include "jobs/ProgrammingData.h"

#include <algorithm>

namespace {

constexpr quint8 RefusalByte = Protocol::NAK;
constexpr quint8 RefusalMarker = 0xAA;
// The first bytes of the data block are cleared before a signature reply lands there, so
// that a short reply decodes as zeros.
constexpr int ClearedReplyBytes = 20;
// In broadcast runs a refused entry asks once more for the plain 9-byte reply.
constexpr int BroadcastRetryLength = 9;
constexpr qint64 EntryPauseMs = 100;
constexpr quint16 AddressMask = 0xFFFF;

using Block = std::array<quint8, TBrixScript::DataBlockSize>;

void clearReply(Block &block)
{
    std::fill_n(block.begin(), ClearedReplyBytes, quint8(0));
}

// The reply lands in the first bytes of the channel's data block; the rest stays as it was.
void toBlock(Block &block, const QByteArray &reply)
{
    std::copy_n(reinterpret_cast<const quint8 *>(reply.constData()),
                std::min<qsizetype>(reply.size(), qsizetype(block.size())), block.begin());
}

quint64 bigEndian(std::span<const quint8> bytes, int at, int count)
{
    quint64 value = 0;
    for (int i = 0; i < count; ++i)
        value = value << 8 | bytes[std::size_t(at + i)];
    return value;
}

// The debug bytes a refusing target sends after 15 AA and their count.
QString refusalDebugText(const PellState &f, const Block &block)
{
    QString text = f.SubSetAlgorithm == 1 ? QStringLiteral("\n\nAT91SAM7 Debug Info - ")
                                          : QStringLiteral("\n\nDebug Info - ");
    const int count = block[2];
    for (int i = 0; i < count; ++i)
        text += QStringLiteral("0x") + QString::number(block[std::size_t(3 + i)], 16).rightJustified(2, QLatin1Char('0')).toUpper()
                + QStringLiteral(", ");
    // Drops the last separator, or with no debug bytes the heading's own dash and blank.
    text.chop(2);
    return text;
}

} // namespace

namespace TargetSignature {

void decode(PellState &f, std::span<const quint8> r, int n, Reader reader)
{
    const auto family = quint8(f.MicroType.unicode());
    const auto subType = quint8(f.SubSetAlgorithm);
    if (!IsAJTAGDevice(family)) {
        f.Signature = qint64(bigEndian(r, 2, 7));
        return;
    }
    bool longForm = n == 10;
    if (reader == Reader::ProgrammingModeEntry)
        longForm = longForm || IsASTM32Device(family, subType) || IsAnEnergyMicroDevice(family, subType);
    const int signatureBytes = longForm ? 4 : 3;
    f.Signature = f.ReadSignature ? qint64(bigEndian(r, 2, signatureBytes)) : 0;
    if (f.ReadJTAGID)
        f.JTAGReadID = quint32(bigEndian(r, 2 + signatureBytes, 4));
}

} // namespace TargetSignature

bool cmdNimbusMode(CommandContext &ctx)
{
    const bool preProgramming = ctx.code == ScriptCode::NMBPREPROGRAMINGMODE;
    const QString failText = preProgramming ? QStringLiteral("Failed to Set NMB Pre-Programming!")
                                            : QStringLiteral("Failed to Go NIMBUS Mode!");
    quint8 error = 0;
    if (!CommandPattern::sendForAck(ctx, preProgramming ? "NMB_PRE_PROGRAMING_MODE" : "GO_NIMBUS_MODE", {}, failText,
                                    error)) {
        ctx.message += CommandPattern::timeoutAdvice(ctx, error);
        return false;
    }
    ctx.message = preProgramming ? QStringLiteral("Set NMB Pre-Programming OK") : QStringLiteral("Set NMB Mode OK");
    return true;
}

bool cmdNmbIspInit(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    PellState &f = engine.frame(ctx.channel);
    Block &block = engine.DataBlock[ctx.channel];
    engine.WriteLine(QStringLiteral("NMB_ISP_INIT"), ctx.channel, true, true);
    int made = CommandText::toIntDef(ctx.word(2), 0);

    ProgrammerLink *link = engine.Link();
    if (!link) {
        ctx.message = QStringLiteral("Failed to Enter Programming Mode, tried 0 times!");
        return false;
    }
    LinkSettingsScope keep(*link);
    const int attempts = keep.savedAttempts();
    link->SetAttempts(1);
    engine.clock().sleepMs(EntryPauseMs);

    bool entered = false;
    bool sent = false;
    int replyLength = 0;
    quint8 error = 0;
    while (made < attempts && !entered) {
        clearReply(block);
        QByteArray reply;
        sent = true;
        const bool replied = link->WaitForData(WireCommand::NmbIspInit, ctx.address, {}, reply, -1, error);
        toBlock(block, reply);
        if (replied && block[0] == Protocol::ACK) {
            entered = true;
            replyLength = int(reply.size());
            break;
        }
        if (engine.DoBroadcastIfPossible) {
            // Each repeat counts, so that a programmer answering the two requests differently
            // cannot hold the line for ever.
            ++made;
            const bool again
                = link->WaitForData(WireCommand::NmbIspInit, ctx.address, {}, reply, BroadcastRetryLength, error);
            toBlock(block, reply);
            if (!again || block[0] != Protocol::ACK)
                break;
            continue;
        }
        if (made + 1 == attempts)
            break;
        QString resetMessage;
        bool resetWait = false;
        if (!engine.ProcessLine(ctx.channel, QStringLiteral("ResetBrix"), resetMessage, resetWait))
            break;
        RecoveryLines::insertAfterCurrentLine(
            engine, ctx.channel,
            RecoveryLines::programmingMode(engine, ctx.channel,
                                           QStringLiteral("NMBISPInit ") + QString::number(made + 1)));
        return true;
    }
    keep.restore();

    if (!entered) {
        ctx.message = QStringLiteral("Failed to Enter Programming Mode, tried ") + QString::number(attempts)
                      + QStringLiteral(" times!");
        if (sent) {
            ctx.message += CommandPattern::timeoutAdvice(ctx, error);
            if (block[0] == RefusalByte && block[1] == RefusalMarker)
                ctx.message += refusalDebugText(f, block);
        }
        return false;
    }
    ctx.message = QStringLiteral("Set Programming Mode OK and Read Signature");
    f.BeenInNMBMode = true;
    block[0] = 0;
    TargetSignature::decode(f, block, replyLength, TargetSignature::Reader::ProgrammingModeEntry);
    return true;
}

bool cmdNmbSignatureRead(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    Block &block = ctx.engine.DataBlock[ctx.channel];
    f.Signature = 0;
    f.JTAGReadID = 0;
    clearReply(block);
    const QString failText = QStringLiteral("Failed to Get Signature!");
    QByteArray reply;
    quint8 error = 0;
    const bool replied = CommandPattern::sendForData(ctx, "NMB_SIGNATURE_READ", {}, -1, reply, failText, error);
    toBlock(block, reply);
    if (!replied || block[0] != Protocol::ACK) {
        ctx.message = failText + CommandPattern::timeoutAdvice(ctx, error);
        return false;
    }
    ctx.message = QStringLiteral("Read Signature OK");
    block[0] = 0;
    TargetSignature::decode(f, block, int(reply.size()), TargetSignature::Reader::SignatureRead);
    return true;
}

bool cmdNmbSetAddress(CommandContext &ctx)
{
    ctx.engine.WriteLine(QStringLiteral("NMB_SET_ADDRESS"), ctx.channel, true, true);
    const QString word = ctx.word(2);
    if (word.isEmpty()) {
        ctx.message = QStringLiteral("No Data Word have been passed.");
        return false;
    }
    int value = 0;
    if (!CommandText::toInt(word, value)) {
        ctx.message = QStringLiteral("Invalid Data Word format has been passed.");
        return false;
    }
    // The channel's own programmer, also in a broadcast run: the pointer is per unit.
    if (!ProgrammingData::of(ctx.engine).NMBSetAddress(ctx.channel, int(quint32(value) & AddressMask), 1)) {
        ctx.message = QStringLiteral("Failed to Set Address Pointer!");
        return false;
    }
    ctx.message = QStringLiteral("Set new Address Pointer.");
    return true;
}

bool cmdNmbReadAddress(CommandContext &ctx)
{
    QByteArray reply;
    quint8 error = 0;
    if (!CommandPattern::sendForData(ctx, "Console QDK - NMB_READ_ADDRESS", {}, -1, reply,
                                     QStringLiteral("Failed to read NMB Address"), error))
        return false;
    toBlock(ctx.engine.DataBlock[ctx.channel], reply);
    ctx.engine.AddressReplyLength[ctx.channel] = int(reply.size());
    // Another length is no address; the line fails with the text it came with.
    if (reply.size() != 2 && reply.size() != 4)
        return false;
    ctx.message = QStringLiteral("Read NMB Address OK..");
    return true;
}
