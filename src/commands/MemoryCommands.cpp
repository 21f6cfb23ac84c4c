/*
 * Runs the script's memory writes, reads and verifies by handing them to the engine's programming
 * job. Writes and reads first look up their command code in a constant table, whose row gives the
 * text to log and, for writes, the stage to mark and which form of the script line to pass.
 * Verifies go straight to the job, and the job's result becomes the handler's own.
 */
#include "commands/MemoryCommands.h"

#include "engine/BrixScript.h"
#include "engine/CommandTable.h"
#include "engine/ScriptCodes.h"
#include "link/ProtocolConstants.h"
#include "jobs/ProgrammingData.h"

#include <algorithm>
#include <iterator>

namespace {

// The programming stage a write marks in the frame before its transfer; 0 leaves it.
constexpr int FlashStage = 3;
constexpr int EepromStage = 4;

struct MemoryWrite
{
    int code;
    const char *protocolName;
    int stage;
    bool upperCased; // the polled writes get the working line
};

// A write command needs a row here: a code without one makes cmdMemoryWrite fail before anything
// is logged or transferred.
constexpr MemoryWrite kWrites[] = {
    {WireCommand::NmbFlashWrite, "NMB_FLASH_WRITE", FlashStage, false},
    {WireCommand::NmbEepromWrite, "NMB_EEPROM_WRITE", EepromStage, false},
    {WireCommand::NmbPolledEepromWrite, "NMB_POLLED_EEPROM_WRITE", EepromStage, true},
    {WireCommand::NmbPolledFlashWrite, "NMB_POLLED_FLASH_WRITE", FlashStage, true},
    {WireCommand::WriteTargetRam, "WRITE_TARGET_RAM", 0, false},
    {ScriptCode::WRITEDATATOFILE, "WRITE_DATA_TO_FILE", 0, false},
};

struct MemoryRead
{
    int code;
    const char *protocolName;
};

constexpr MemoryRead kReads[] = {
    {WireCommand::NmbFlashRead, "NMB_FLASH_READ"},
    {WireCommand::NmbEepromRead, "NMB_EEPROM_READ"},
    {WireCommand::ReadTargetRam, "READ_TARGET_RAM"},
    {ScriptCode::READDATAFROMFILE, "READ_DATA_FROM_FILE"},
};

} // namespace

bool cmdMemoryWrite(CommandContext &ctx)
{
    const auto row = std::find_if(std::begin(kWrites), std::end(kWrites),
                                  [&](const MemoryWrite &w) { return w.code == ctx.code; });
    if (row == std::end(kWrites))
        return false;
    ctx.engine.WriteLine(QLatin1String(row->protocolName), ctx.channel, true, true);
    // Set before the job is called, so the frame already shows the new stage during the transfer.
    // A RAM or file write has stage 0 and keeps the stage an earlier command left.
    if (row->stage != 0)
        ctx.engine.frame(ctx.channel).LogStage = row->stage;
    return ProgrammingData::of(ctx.engine)
        .WriteData(ctx.code, ctx.channel, row->upperCased ? ctx.work : ctx.line, ctx.message, ctx.wait);
}

bool cmdMemoryRead(CommandContext &ctx)
{
    const auto row = std::find_if(std::begin(kReads), std::end(kReads),
                                  [&](const MemoryRead &r) { return r.code == ctx.code; });
    if (row == std::end(kReads))
        return false;
    ctx.engine.WriteLine(QLatin1String(row->protocolName), ctx.channel, true, true);
    return ProgrammingData::of(ctx.engine).ReadData(ctx.code, ctx.channel, ctx.line, ctx.message, ctx.wait);
}

bool cmdMemoryVerify(CommandContext &ctx)
{
    // No table is consulted here, so whatever code reaches this handler is passed on to the job.
    return ProgrammingData::of(ctx.engine).VerifyData(ctx.code, ctx.channel, ctx.line, ctx.message, ctx.wait);
}
