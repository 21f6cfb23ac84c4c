// The unit's label and report: print lines, the on-error label that the failure path
// prints, the operator's choice of template or production control file, and the record's
// text report written from the script.

#include "commands/PrintReportCommands.h"

#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/CommandTable.h"
#include "engine/PellState.h"
#include "engine/PromptMemory.h"
#include "engine/RecordOps.h"
#include "jobs/LabelPrinting.h"
#include "jobs/Jobs.h"
#include "platform/OperatorPrompts.h"
#include "platform/UtilsVCL.h"

#include <QFileInfo>

namespace {

const QString kGlobalPass = QStringLiteral("GLOBAL_PRINT_PASS");
const QString kNoFileChosen = QStringLiteral("ERROR - No Production Control File Chosen");

} // namespace

bool cmdPrint(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    f.SetDefaultPrintOptions(ctx.work);
    LabelPrinting &labels = Jobs::of(ctx.engine).labels;
    if (labels.GetPrinterType() == 0)
        return true;
    bool printFailed = false;
    if (!labels.PrintLine(ctx.channel, ctx.work, ctx.message, &printFailed)) {
        if (printFailed) {
            // This unit's label is known to be bad: no on-error label is printed over it.
            f.OnErrorNote = QStringLiteral("Printing error\nThe specified label failed to print correctly");
            f.OnErrorPrintOptions.clear();
        }
        return false;
    }
    const int delay = ctx.engine.ReadGlobalInteger(QStringLiteral("Global Connection"), QStringLiteral("Print Delay"), 0);
    if (delay < 1)
        return true;
    // The next tick runs the delay in this line's place, so the label is printed once.
    CommandOps::replaceCurrentLine(ctx, QStringLiteral("DELAY ") + QString::number(delay));
    f.SetCurrentStatusCaption(QStringLiteral("Printing Delay..."));
    ctx.wait = true;
    return true;
}

bool cmdOnAllTestsPassPrint(CommandContext &ctx)
{
    int bad = 0;
    const QString summary = ctx.records().GetTestResultsSummary(ctx.engine.frame(ctx.channel).GetId(), bad);
    if (summary.isEmpty() || bad < 1)
        return cmdPrint(ctx);
    // A failed or skipped test gets the on-error label; its outcome goes to the log.
    Jobs::of(ctx.engine).labels.PrintOnError(ctx.channel);
    return true;
}

bool cmdOnErrorPrintOptions(CommandContext &ctx)
{
    // Stored, not printed: the line is read as a print line when the unit fails.
    PellState &f = ctx.engine.frame(ctx.channel);
    f.OnErrorPrintOptions = ctx.work;
    f.SetDefaultPrintOptions(ctx.work);
    return true;
}

bool cmdPromptForPrintingTemplate(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    PellState &f = engine.frame(ctx.channel);
    const QString variable = gGetWord(ctx.line, 2, QStringLiteral("|")).trimmed();
    const QString title = gGetWord(ctx.line, 3, QStringLiteral("|"));
    // Chosen earlier in this run, by this channel or another.
    if (!ValueOfName(engine.GlobalProjectsList, variable).isEmpty())
        return true;

    const QString script = PromptMemory::scriptBase(f.GetScriptName());
    PromptMemory memory;
    const QString last = memory.printTemplate(script, variable);
    OperatorPrompts::FileRequest chooser;
    chooser.title = QStringLiteral("Select a Zebra or Brother Printer Template Text file");
    chooser.defaultExtension = QStringLiteral("CSV");
    chooser.filter = QStringLiteral("Text Files (*.TXT, *.CSV)|*.TXT;*.CSV|Brother Template Files (*.LBX)|*.LBX");
    chooser.folder = !last.isEmpty() && QFileInfo(last).isFile() ? QFileInfo(last).absolutePath() : engine.ScriptPath;

    OperatorPrompts::ProductionControlFileRequest request;
    request.caption = title;
    request.scriptName = script;
    request.initialFile = last;
    request.chooser = chooser;
    const std::optional<QString> file = engine.prompts().askProductionControlFile(request);
    if (!file || file->isEmpty()) {
        ctx.message = kNoFileChosen;
        return false;
    }
    engine.GlobalProjectsList << variable + QLatin1Char('=') + *file;
    memory.setPrintTemplate(script, variable, *file);
    if (variable == kGlobalPass)
        f.SetProductionControlFile(*file);
    return true;
}

bool cmdCheckPrinterTemplate(CommandContext &ctx)
{
    const QString reference = gGetWord(ctx.work, 2, QStringLiteral("@")).trimmed();
    QString value;
    if (!ctx.records().GetWriteData(ctx.channel, value, reference, ctx.message))
        return false;
    ctx.engine.frame(ctx.channel).SetProductionControlFile(value);
    return true;
}

bool cmdGenerateReport(CommandContext &ctx)
{
    return ctx.records().GenerateReportAtEnd(ctx.channel, ctx.message);
}
