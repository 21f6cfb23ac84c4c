/*
 * Turns written line breaks into real ones in a copy of the message and passes it to the shared
 * OperatorPrompts instance.
 */
#include "script/KWMessageDlg.h"

int KWMessageDlg(const QString &Message, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx)
{
    Q_UNUSED(HelpCtx);
    QString text = Message;
    text.replace(QLatin1String("\\n"), QLatin1String("\n"));
    return OperatorPrompts::instance().message(text, DlgType, Buttons);
}
