#pragma once
// The program's modal message box, over OperatorPrompts.

#include "platform/OperatorPrompts.h"

#include <QString>

using TMsgDlgType = OperatorPrompts::MessageType;
using TMsgDlgButtons = OperatorPrompts::Buttons;

// The pressed button's result (OperatorPrompts::Result). The two characters '\' 'n' in
// the message become a line break. The help context is accepted and not used.
int KWMessageDlg(const QString &Message, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                 int HelpCtx = 0);
