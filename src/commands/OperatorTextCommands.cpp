// Operator messages and frame texts: the message box and the PASS/FAIL question, the note
// lines, the title, the failure note, the success text, parameter rows and the test list.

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

QString quotedPath(QString path)
{
    path.replace(QLatin1Char('\''), QStringLiteral("''"));
    return QLatin1Char('\'') + path + QLatin1Char('\'');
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
    text = QString::fromLatin1(file.readAll());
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
    if (QFileInfo(text).suffix().toUpper() == QLatin1String("RTF")) {
        QString path, reason;
        if (!loadRtf(ctx.engine, text, q.text, path, reason)) {
            ctx.message = QStringLiteral("Failed to open RTF file ") + quotedPath(path) + QLatin1Char('\n') + reason;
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
    if (f.GetMUXCount() != 0 || f.SuccessMessage.contains(text))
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
