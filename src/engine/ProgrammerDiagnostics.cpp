// ProgrammerOps: reading a programmer's diagnostics block into the channel's frame.

#include "engine/ProgrammerOps.h"

#include "engine/BrixScript.h"
#include "link/BrixDiagnostics.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"

// Fetches a programmer's diagnostics block, has it decoded, and spreads the result over the
// channel's frame. Earlier readings are cleared before the request, so a missing link, a failed
// request or a reply too short to decode returns false with those fields blank. The frame also
// feeds the decoder: micro type, page sizes and signature go in through the context and are
// written back from the result. Every request goes through the engine's link, addressed by the
// frame's address character.
bool ProgrammerOps::GetDiagnosticsInfo(int channel)
{
    PellState &f = m_engine.frame(channel);
    // A failed request leaves these empty, not as an earlier unit left them.
    f.DiagnosticBytes.clear();
    f.PageLockBytesPreErase.clear();
    f.PageLockBytesPostErase.clear();
    f.PageLockBytesPostLock.clear();
    // -1 stands for no reading, so a failed request can be told from a measured zero.
    f.TargetVoltage = -1.0f;
    f.TargetCurrent = -1.0f;
    f.Sam7DebugBytes.clear();
    f.TargetClockBytes = 0;

    BrixDiagnostics::DecodeContext context;
    // Taken from the frame before decoding, since the decoder may hand back a message that
    // replaces it.
    context.errorMessage = f.GetCurrentErrorMessage();
    context.initFailureText = context.errorMessage.contains(QLatin1String("Error 3039 "))
                              || context.errorMessage.contains(QLatin1String("Error 3044 "));
    QByteArray reply;
    quint8 error = 0;
    if (!m_engine.Link()
        || !m_engine.Link()->WaitForData(WireCommand::ReadDiagnostics, f.GetAddressChar().toLatin1(), QByteArray(),
                                         reply, -1, error))
        return false;
    // A reply of one byte or none counts as a failed read and never reaches the decoder.
    if (reply.size() <= 1)
        return false;
    context.canUseAutoInit = CanUseAutoInit(channel);
    context.brix7Family = IsBrix7Family(f.ProgrammerType);
    context.systemError = f.GetSystemErrorStatus();
    context.microType = f.MicroType.unicode();
    context.subSetAlgorithm = f.SubSetAlgorithm;
    context.readSignature = f.ReadSignature;
    context.readJtagId = f.ReadJTAGID;
    context.flashPageSize = f.DeviceFlashAlign;
    context.eepromPageSize = f.DeviceEepromAlign;
    context.signature = f.Signature;
    const BrixDiagnostics::Diagnostics d = BrixDiagnostics::decode(reply, context, m_engine.DataBlock[channel]);

    f.MicroType = QChar(d.microType);
    f.DeviceFlashAlign = d.flashPageSize;
    f.DeviceEepromAlign = d.eepromPageSize;
    f.DiagnosticBytes = d.bytes;
    f.Sam7DebugBytes = d.sam7DebugBytes;
    f.PageLockBytesPreErase = d.pageLockPreErase;
    f.PageLockBytesPostErase = d.pageLockPostErase;
    f.PageLockBytesPostLock = d.pageLockPostLock;
    f.TargetClockBytes = d.targetClockBytes;
    f.Signature = d.signature;
    // An absent optional leaves the frame's earlier ID in place; the error message below follows
    // the same rule.
    if (d.jtagReadId)
        f.JTAGReadID = *d.jtagReadId;
    f.TargetVoltage = d.targetVoltage;
    f.TargetCurrent = d.targetCurrent;
    if (d.errorMessage)
        f.SetCurrentErrorMessage(*d.errorMessage);
    f.DiagnosticInfo = d.description;
    f.ProgRetry = d.progRetry;
    f.FlashRetry = d.flashRetry;
    f.EepromRetry = d.eepromRetry;
    return true;
}

void ProgrammerOps::DiagnosticsBytesToBuffer(const QString &text, std::span<quint8> buffer)
{
    BrixDiagnostics::bytesToBuffer(text, buffer);
}
