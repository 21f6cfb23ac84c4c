#pragma once
// The program's modal message box, over OperatorPrompts.

#include "platform/OperatorPrompts.h"

#include <QString>

using TMsgDlgType = OperatorPrompts::MessageType;
using TMsgDlgButtons = OperatorPrompts::Buttons;

// The results by the names the callers use.
inline constexpr int mrNone = OperatorPrompts::ResultNone;
inline constexpr int mrOk = OperatorPrompts::ResultOk;
inline constexpr int mrCancel = OperatorPrompts::ResultCancel;
inline constexpr int mrAbort = OperatorPrompts::ResultAbort;
inline constexpr int mrRetry = OperatorPrompts::ResultRetry;
inline constexpr int mrIgnore = OperatorPrompts::ResultIgnore;
inline constexpr int mrYes = OperatorPrompts::ResultYes;
inline constexpr int mrNo = OperatorPrompts::ResultNo;

// The pressed button's result (OperatorPrompts::Result). The message is shown exactly as
// given. The help context is accepted and not used.
int KWMessageDlg(const QString &Message, TMsgDlgType DlgType, TMsgDlgButtons Buttons,
                 int HelpCtx = 0);
// The same box put to the given prompts (the engine asks through its own).
int KWMessageDlg(OperatorPrompts &prompts, const QString &Message, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
