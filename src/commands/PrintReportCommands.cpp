// The unit's label and report: the on-error label that the failure path prints, and the
// record's text report written from the script.

#include "commands/PrintReportCommands.h"

#include "engine/BrixScript.h"
#include "engine/CommandTable.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"

bool cmdOnErrorPrintOptions(CommandContext &ctx)
{
    // Stored, not printed: the line is read as a print line when the unit fails.
    PellState &f = ctx.engine.frame(ctx.channel);
    f.OnErrorPrintOptions = ctx.work;
    f.SetDefaultPrintOptions(ctx.work);
    return true;
}

bool cmdGenerateReport(CommandContext &ctx)
{
    return ctx.records().GenerateReportAtEnd(ctx.channel, ctx.message);
}
