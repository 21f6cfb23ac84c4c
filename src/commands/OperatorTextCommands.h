#pragma once
// Handlers of the operator-text commands (OperatorTextCommands.cpp) and the connection-type
// commands (ConnectionTypeCommands.cpp), named in the keyword list (engine/Keywords.h).

#include <QString>

#include <functional>

class OperatorPrompts;
struct CommandContext;

bool cmdShowMessage(CommandContext &ctx);     // SHOWMESSAGE
bool cmdDisplayNotes(CommandContext &ctx);    // DISPLAYNOTES
bool cmdSetDisplayNote(CommandContext &ctx);  // SETDISPLAYNOTE
bool cmdScriptTitle(CommandContext &ctx);     // SCRIPTTITLE
bool cmdOnErrorNote(CommandContext &ctx);     // ONERRORNOTE
bool cmdSuccessMessage(CommandContext &ctx);  // SUCCESSMESSAGE
bool cmdDisplayParameter(CommandContext &ctx); // DISPLAYPARAMETER
bool cmdTestView(CommandContext &ctx);        // TESTVIEW

bool cmdConnectionType(CommandContext &ctx);    // CONNECTIONTYPE
bool cmdDisconnectionType(CommandContext &ctx); // DISCONNECTIONTYPE

// The PASS/FAIL question of SHOWMESSAGE with a caption: a window titled caption, the
// machine name over the text (plain, or RTF when isRTF) and two buttons. The answer is 1
// for the pass button, 2 for the fail button, Escape or closing the window.
struct PassFailQuestion
{
    QString caption;
    bool isRTF = false;
    QString text;
    QString machineName;
    QString passCaption;
    QString failCaption;
};
using PassFailDisplay = std::function<int(const PassFailQuestion &)>;

// The dialog that answers the question. Unbound, it is asked as a Yes/No message box
// through OperatorPrompts (Yes passes). Returns the display bound before.
PassFailDisplay setPassFailDisplay(PassFailDisplay display);
int askPassFail(OperatorPrompts &prompts, const PassFailQuestion &question);
