// The unit's identity values: serial numbers and other values taken from the incremental
// sources, checks that a value is not held by another record, and barcodes read from a
// scanner or typed at the barcode prompt.

#include "commands/SerialNumberCommands.h"

#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/CommandTable.h"
#include "engine/FailurePath.h"
#include "engine/PellState.h"
#include "engine/PromptMemory.h"
#include "engine/RecordOps.h"
#include "jobs/IncrementalSources.h"
#include "jobs/Jobs.h"
#include "platform/KWMessageDlg.h"
#include "platform/OperatorPrompts.h"
#include "platform/Registry.h"
#include "platform/UtilsVCL.h"
#include "records/RecordStore.h"

namespace {

const QString kHash = QStringLiteral("#");
const QString kAt = QStringLiteral("@");
const QString kPromptSource = QStringLiteral("INC_PROMPT");
const QString kPromptVariable = QStringLiteral("PROMPT_FOR_REPOSITORY_");
const QString kNoRepository = QStringLiteral("ERROR - No Incremental Repository Chosen");
const QString kRepositoryUpdated = QStringLiteral("Successfully Updated Repository");
const QString kBarcodeCancelled = QStringLiteral("Error Barcode was entered");
// How a take at a source's limit ends its text; only that failure lets the unit pass.
const QString kLimitEnding = QStringLiteral(". This batch is now complete!");

IncrementalSources &sourcesOf(CommandContext &ctx)
{
    return Jobs::of(ctx.engine).sources;
}

bool take(CommandContext &ctx, bool update, bool atEnd, const QString &name, QString &description, QString &value)
{
    return sourcesOf(ctx).GetIncrementalData(ctx.channel, update, atEnd, name, description, value, ctx.message);
}

bool writeReference(CommandContext &ctx, const QString &reference, const QString &value)
{
    QString table, field;
    RecordText::splitReference(reference, table, field);
    bool unused = false;
    return ctx.records().DBData(false, ctx.channel, table, field, value, unused, ctx.message);
}

qint64 number64(const QString &text)
{
    qint64 value = -1;
    return CommandText::toInt64(text.trimmed(), value) ? value : -1;
}

} // namespace

bool cmdGetSerialNumber(CommandContext &ctx)
{
    const QString name = ctx.word(2);
    const QString reference = gGetWord(ctx.work, 2, kAt).trimmed();
    QString description, value;
    if (!take(ctx, true, false, name, description, value))
        return CommandOps::waitForRepository(ctx, ctx.message);
    ctx.engine.frame(ctx.channel).SetDisplayParameter(description + QLatin1Char('=') + value);
    if (reference.isEmpty())
        return true;
    return writeReference(ctx, reference, value);
}

// A source that cannot be read or stored fails the unit: passing it would hand the next
// unit the same value. A source at its limit has stored its last value and passes.
bool cmdIncrementRepository(CommandContext &ctx)
{
    const QStringList names = gGetWord(ctx.work, 2, kHash).trimmed().split(QLatin1Char(','));
    for (qsizetype i = 0; i < names.size(); ++i) {
        const QString name = names.at(i).trimmed();
        if (name.isEmpty())
            break;
        QString description, value, message;
        if (!sourcesOf(ctx).GetIncrementalData(ctx.channel, true, true, name, description, value, message)
            && !message.endsWith(kLimitEnding)) {
            // The sources before this one have ended: the line kept for the next tick names
            // only those still to end.
            if (CommandOps::waitForRepository(ctx, message)) {
                CommandOps::replaceCurrentLine(ctx, QStringLiteral("IncrementRepository #") + names.mid(i).join(QLatin1Char(',')));
                return true;
            }
            ctx.message = message;
            return false;
        }
    }
    ctx.message = kRepositoryUpdated;
    return true;
}

bool cmdCheckSerialNumber(CommandContext &ctx)
{
    const QString reference = gGetWord(ctx.work, 2, kAt).trimmed();
    if (reference.isEmpty())
        return true;
    // A value a source gave this unit that another record holds is used: the unit's failure
    // path does not give it back to the next unit (IncrementalSources::releaseReservations).
    return ctx.records().CheckIsUnique(ctx.channel, QString(), reference, ctx.message);
}

bool cmdCheckSerialNumberIsUnique(CommandContext &ctx)
{
    const QString value = QString::number(ctx.engine.frame(ctx.channel).SerialNo);
    QString message;
    if (ctx.records().CheckIsUnique(ctx.channel, value, QStringLiteral("ProgInfo.Serial"), message))
        return true;
    ctx.message = message;
    if (ctx.word(2) != QLatin1String("PROMPT"))
        return false;
    const int answer = KWMessageDlg(ctx.engine.prompts(),
                                    QStringLiteral("Warning - ") + message
                                        + QStringLiteral("\n\nDo you want to ignore this duplicate and re-test this DUT?"),
                                    TMsgDlgType::Confirmation, OperatorPrompts::Yes | OperatorPrompts::No);
    return answer == mrYes;
}

bool cmdPromptForRepository(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    PellState &f = engine.frame(ctx.channel);
    const QString parameter = gGetWord(ctx.line, 2, kHash).trimmed();
    const QString variable = kPromptVariable + parameter;
    QString description = parameter;
    QString value;
    if (!ValueOfName(engine.GlobalProjectsList, variable).isEmpty()) {
        // Chosen earlier in this run, by this channel or another: nothing is asked again.
        if (!take(ctx, false, false, kPromptSource, description, value))
            return CommandOps::waitForRepository(ctx, ctx.message);
        f.SetDisplayParameter(description + QStringLiteral(" = ") + value);
        return true;
    }

    QString choice;
    if (engine.UseProductionControlFile && !f.GetProductionControlFile().isEmpty())
        GetParamFromCSV(f.GetProductionControlFile(), QStringLiteral("INCSOURCE,") + parameter, choice);
    choice = choice.trimmed();
    if (choice.isEmpty()) {
        PromptMemory memory;
        OperatorPrompts::RepositoryRequest request;
        request.parameterName = parameter;
        request.hexView = RegIniFile(QStringLiteral("Software\\Vantora\\Incremental"))
                              .ReadBool(QStringLiteral("View"), QStringLiteral("Hex"), false);
        request.preselect = memory.incSource(parameter);
        request.fromRegistry = engine.IncrementalFromRegistry;
        request.database = ctx.records().DataModule();
        const OperatorPrompts::RepositoryAnswer answer = engine.prompts().askRepository(request);
        if (!answer.chosen) {
            ctx.message = kNoRepository;
            return false;
        }
        choice = answer.choice;
        memory.setIncSource(parameter, choice);
    }
    if (choice.isEmpty()) {
        ctx.message = kNoRepository;
        return false;
    }
    engine.GlobalProjectsList << variable + QLatin1Char('=') + choice;
    // Waiting for the store, the line runs again as one whose choice was made.
    if (!take(ctx, false, false, kPromptSource, description, value))
        return CommandOps::waitForRepository(ctx, ctx.message);
    f.SetDisplayParameter(description + QStringLiteral(" = ") + (engine.iNumBrix == 1 ? value : QString()));
    return true;
}

bool cmdScanBarcode(CommandContext &ctx)
{
    // The frame's barcode state shows whether one was read; the script goes on either way.
    Jobs::of(ctx.engine).barcode.GetBarcode(ctx.channel);
    return true;
}

bool cmdPromptBarcode(CommandContext &ctx)
{
    auto field = [&ctx](int n) { return gGetWord(ctx.line, n, kHash); };
    const QString label = field(2);
    OperatorPrompts::BarcodeRequest request;
    request.description = field(3);
    request.type = field(4);
    request.requiredLength = int(number64(field(5)));
    request.partStart = int(number64(field(6)));
    request.partLength = int(number64(field(7)));
    request.minimum = number64(field(8));
    request.maximum = number64(field(9));
    request.format = field(10).isEmpty() ? QStringLiteral("%s") : field(10);
    const bool check = gGetWord(ctx.work, 11, kHash) == QLatin1String("CHECK");
    request.finalLength = int(number64(field(12)));
    const bool displayScanned = gGetWord(ctx.work, 13, kHash) == QLatin1String("DISPLAY_SCANNED");

    PellState &f = ctx.engine.frame(ctx.channel);
    f.SetOverrideError(oeBarcode);
    const OperatorPrompts::BarcodeAnswer answer = ctx.engine.prompts().askBarcode(request);
    if (answer.result == OperatorPrompts::ResultAbort) {
        ctx.failure().AbortChannel(ctx.channel);
        return false;
    }
    if (answer.result != OperatorPrompts::ResultOk) {
        ctx.message = kBarcodeCancelled;
        return false;
    }
    const QString &barcode = answer.value;
    f.SetDisplayParameter(label + QLatin1Char('=') + (displayScanned ? answer.raw : barcode));
    if (check && !ctx.records().CheckIsUnique(ctx.channel, barcode, QStringLiteral("ProgStatus.Barcode"), ctx.message))
        return false;
    bool unused = false;
    QString ignored;
    ctx.records().DBData(false, ctx.channel, ctx.engine.MainTable, QStringLiteral("orig_barcode"), answer.raw, unused,
                         ignored);
    if (!ctx.records().DBData(false, ctx.channel, ctx.engine.MainTable, QStringLiteral("barcode"), barcode, unused,
                              ctx.message))
        return false;
    f.SetOverrideError(oeNone);
    return true;
}
