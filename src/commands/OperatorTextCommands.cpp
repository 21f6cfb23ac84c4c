// Operator messages and frame texts: the message box and the PASS/FAIL question, the note
// lines, the title, the failure note, the success text, parameter rows and the test list;
// and the manual tests and instructions, whose verdicts become test results of the unit.

#include "commands/OperatorTextCommands.h"

#include "commands/CommandSupport.h"
#include "engine/CommandTable.h"
#include "platform/OperatorPrompts.h"
#include "platform/Paths.h"
#include "engine/BrixScript.h"
#include "engine/EngineText.h"
#include "platform/KWMessageDlg.h"
#include "engine/PellChange.h"
#include "platform/UtilsVCL.h"
#include "engine/RecordOps.h"
#include "engine/FailurePath.h"
#include "platform/CodePage.h"

#include <QDateTime>
#include <QFile>
#include <QFileInfo>

namespace {

const QString kHash = QStringLiteral("#");
// Everything after the keyword and one more character (SCRIPTTITLE: 11 letters; the
// other two: the keyword, its separator and the "#" of the usual form).
constexpr int ScriptTitleFrom = 11;
constexpr int SuccessMessageFrom = 16;
constexpr int DisplayParameterFrom = 16;

QString hashField(const QString &line, int n)
{
    return gGetWord(line, n, kHash);
}

QString replaceMacros(QString text, const PellState &f)
{
    text.replace(QStringLiteral("%SERIAL_NUM%"), QString::number(f.SerialNo));
    text.replace(QStringLiteral("%FIRMWARE_VERSION%"), f.GetVersionNumber());
    return text;
}

// A name without a folder is taken from the script folder; the file is then found without
// regard to letter case.
bool loadRtf(const TBrixScript &engine, const QString &name, QString &text, QString &shownPath, QString &reason)
{
    const bool hasFolder = name.contains(QLatin1Char('\\')) || name.contains(QLatin1Char('/'));
    shownPath = hasFolder ? name : engine.ScriptPath + QLatin1Char('\\') + name;
    QString path = shownPath;
    path.replace(QLatin1Char('\\'), QLatin1Char('/'));
    const QString found = Paths::findFile(QFileInfo(path).path(), QFileInfo(path).fileName());
    QFile file(found.isEmpty() ? path : found);
    if (!file.open(QIODevice::ReadOnly)) {
        reason = file.errorString();
        return false;
    }
    // The Windows tools wrote these files in their code page; RTF's own escapes say the rest.
    text = CodePage::fromWindows1252(file.readAll());
    return true;
}

QString rtfFailure(const QString &path, const QString &reason)
{
    return QStringLiteral("Failed to open RTF file ") + QuotedStr(path) + QLatin1Char('\n') + reason;
}

bool isRtfName(const QString &text)
{
    return QFileInfo(text).suffix().toUpper() == QLatin1String("RTF");
}

// The verdict's texts: what the result row stores and what the line reports.
QString manualResultText(int result)
{
    switch (result) {
    case OperatorPrompts::ResultOk: return QStringLiteral("PASS");
    case OperatorPrompts::ResultCancel: return QStringLiteral("FAIL");
    case OperatorPrompts::ResultAbort: return QStringLiteral("ABORT");
    case OperatorPrompts::ResultIgnore: return QStringLiteral("SKIP");
    default: return QStringLiteral("UNKNOWN");
    }
}

QString manualVerdict(const QString &name, const char *ending)
{
    return QStringLiteral("Manual Test ") + QuotedStr(name) + QLatin1String(ending);
}

// A limit of the value box: -1 (no check) when missing or not a number.
double manualLimit(const QString &text)
{
    bool ok = false;
    const double value = text.trimmed().toDouble(&ok);
    return ok ? value : -1;
}

bool manualTest(CommandContext &ctx, bool instructions)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    const QString line = replaceMacros(ctx.line, f);
    const qsizetype blank = ctx.line.indexOf(QLatin1Char(' '));
    if (blank < 0) {
        ctx.message = QStringLiteral("Invalid Parameters");
        return false;
    }
    const QString tag = hashField(ctx.line.mid(blank), 1).trimmed();
    const QString name = hashField(line, 2);
    const QString text = hashField(line, 3);

    // A repeated test (a retried section) forgets the failure of its earlier run.
    const QString failed = manualVerdict(name, " has failed!") + QLatin1Char('\n');
    if (!name.isEmpty()) {
        const qsizetype at = f.FailureDescription.indexOf(failed);
        if (at >= 0)
            f.FailureDescription.remove(at, failed.size());
    }

    OperatorPrompts::ManualTestRequest request;
    request.caption = name;
    request.okOnly = instructions;
    request.channelName = f.GetMachineName();
    if (isRtfName(text)) {
        QString path, reason;
        if (!loadRtf(ctx.engine, text, request.text, path, reason)) {
            ctx.message = rtfFailure(path, reason);
            return false;
        }
        request.isRTF = true;
        request.text = replaceMacros(request.text, f).replace(QStringLiteral("%TEST_NAME%"), name);
    } else {
        request.text = EngineText::expandLineBreaks(text);
    }
    request.valueLabel = hashField(line, 4);
    request.parameterName = hashField(line, 5);
    request.minimum = manualLimit(hashField(line, 6));
    request.maximum = manualLimit(hashField(line, 7));

    const QDateTime start = QDateTime::currentDateTime();
    const OperatorPrompts::ManualTestAnswer answer = ctx.engine.prompts().askManualTest(request);
    if (!ctx.records().TransferTestResults(ctx.channel, tag, name, manualResultText(answer.result), answer.comments,
                                           request.parameterName, answer.value, start)) {
        ctx.message = QStringLiteral("Failed to Transferred Manual test results to database");
        return false;
    }
    switch (answer.result) {
    case OperatorPrompts::ResultOk:
        ctx.message = manualVerdict(name, " has passed!");
        break;
    case OperatorPrompts::ResultCancel:
        // The line passes and the script goes on; the unit fails at its end.
        ctx.message = manualVerdict(name, " has failed!");
        f.FailureDescription += ctx.message + QLatin1Char('\n');
        break;
    case OperatorPrompts::ResultAbort:
        ctx.failure().AbortChannel(ctx.channel);
        break;
    default:
        break;
    }
    return true;
}

} // namespace

bool cmdShowMessage(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    QString caption = hashField(ctx.line, 2);
    QString text = EngineText::expandLineBreaks(hashField(ctx.line, 3));
    QString pass = hashField(ctx.line, 4);
    QString fail = hashField(ctx.line, 5);
    if (pass.isEmpty())
        pass = QStringLiteral("PASS");
    if (fail.isEmpty())
        fail = QStringLiteral("FAIL");
    if (text.isEmpty()) {
        text = caption;
        caption.clear();
    }
    if (caption.isEmpty()) {
        // Informational: the operator's answer does not matter.
        KWMessageDlg(ctx.engine.prompts(), f.GetMachineName() + QLatin1Char('\n') + text, TMsgDlgType::Information,
                     OperatorPrompts::Ok);
        return true;
    }
    OperatorPrompts::PassFailQuestion q{caption, false, text, f.GetMachineName(), pass, fail};
    if (isRtfName(text)) {
        QString path, reason;
        if (!loadRtf(ctx.engine, text, q.text, path, reason)) {
            ctx.message = rtfFailure(path, reason);
            return false;
        }
        q.isRTF = true;
        q.text = replaceMacros(q.text, f);
    }
    switch (ctx.engine.prompts().askPassFail(q).result) {
    case OperatorPrompts::ResultOk:
        ctx.message = QStringLiteral("Passed!");
        return true;
    case OperatorPrompts::ResultCancel:
        ctx.message = QStringLiteral("Aborted");
        return false;
    default:
        return true;
    }
}

bool cmdDisplayNotes(CommandContext &ctx)
{
    ctx.engine.frame(ctx.channel).SetShowDisplayNotes(ctx.word(2) == QLatin1String("ON"));
    return true;
}

bool cmdSetDisplayNote(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    const QString note = replaceMacros(EngineText::expandLineBreaks(hashField(ctx.line, 2).trimmed()), f);
    f.SetDisplayNotes(note == QLatin1String("OnErrorNote") ? f.OnErrorNote : note);
    return true;
}

bool cmdScriptTitle(CommandContext &ctx)
{
    ctx.engine.frame(ctx.channel).SetTitle(ctx.work.mid(ScriptTitleFrom));
    return true;
}

bool cmdOnErrorNote(CommandContext &ctx)
{
    const QString note = hashField(ctx.engine.CurrentLineText[ctx.channel], 2).trimmed();
    ctx.engine.frame(ctx.channel).OnErrorNote = EngineText::expandLineBreaks(note);
    return true;
}

bool cmdSuccessMessage(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    const QString text = ctx.line.mid(SuccessMessageFrom).trimmed();
    // A line that runs again (a retried section) does not repeat its text.
    // An empty text is in every text: it adds nothing rather than clearing what was built.
    if (f.GetMUXCount() != 0 || (!text.isEmpty() && f.SuccessMessage.contains(text)))
        f.SuccessMessage = text;
    else
        f.SuccessMessage = text + f.SuccessMessage;
    return true;
}

bool cmdDisplayParameter(CommandContext &ctx)
{
    const QString spec = gGetWord(ctx.line.mid(DisplayParameterFrom), 1, QStringLiteral("|")).trimmed();
    const QString name = gGetWord(spec, 1, QStringLiteral("=")).trimmed();
    const QString source = gGetWord(spec, 2, QStringLiteral("=")).trimmed();
    QString value = source;
    if (source.startsWith(QLatin1Char('@'))
        && !ctx.engine.records().GetWriteData(ctx.channel, value, source.mid(1), ctx.message))
        return false;
    const QString option = gGetWord(ctx.line, 2, QStringLiteral("|")).trimmed();
    if (option == QLatin1String("SPLIT")) {
        for (int i = 0; i < value.size() / 4; ++i) {
            const int at = 5 * i + 4;
            if (at >= value.size())
                value.append(QLatin1Char(' '));
            else
                value.insert(at, QLatin1Char(' '));
        }
    } else if (option == QLatin1String("ASCII")) {
        value = HexToASCII(value);
    }
    ctx.engine.frame(ctx.channel).SetDisplayParameter(name + QLatin1Char('=') + value);
    return true;
}

bool cmdTestView(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    // The frame has no setter for its test list; the change still reaches the widget.
    PellChange change(f);
    f.lvTestsControl.visible = ctx.word(2) == QLatin1String("YES");
    return true;
}

bool cmdManualTest(CommandContext &ctx)
{
    return manualTest(ctx, false);
}

bool cmdShowInstructions(CommandContext &ctx)
{
    return manualTest(ctx, true);
}
