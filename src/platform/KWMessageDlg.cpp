#include "platform/KWMessageDlg.h"

int KWMessageDlg(const QString &Message, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx)
{
    Q_UNUSED(HelpCtx);
    // Shown as given: callers that allow a backslash-n in their texts turn it into a
    // line break themselves, and a folder name such as C:\new must not be broken up here.
    return OperatorPrompts::instance().message(Message, DlgType, Buttons);
}

int KWMessageDlg(OperatorPrompts &prompts, const QString &Message, TMsgDlgType DlgType, TMsgDlgButtons Buttons)
{
    return prompts.message(Message, DlgType, Buttons);
}
