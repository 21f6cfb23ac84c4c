#pragma once
// Handlers of the operator-text commands (OperatorTextCommands.cpp) and the connection-type
// commands (ConnectionTypeCommands.cpp), named in the keyword list (engine/KeywordTable.h).

struct CommandContext;

bool cmdShowMessage(CommandContext &ctx);     // SHOWMESSAGE
bool cmdDisplayNotes(CommandContext &ctx);    // DISPLAYNOTES
bool cmdSetDisplayNote(CommandContext &ctx);  // SETDISPLAYNOTE
bool cmdScriptTitle(CommandContext &ctx);     // SCRIPTTITLE
bool cmdOnErrorNote(CommandContext &ctx);     // ONERRORNOTE
bool cmdSuccessMessage(CommandContext &ctx);  // SUCCESSMESSAGE
bool cmdDisplayParameter(CommandContext &ctx); // DISPLAYPARAMETER
bool cmdTestView(CommandContext &ctx);        // TESTVIEW
bool cmdManualTest(CommandContext &ctx);      // MANUALTEST
bool cmdShowInstructions(CommandContext &ctx); // SHOWINSTRUCTIONS

bool cmdConnectionType(CommandContext &ctx);    // CONNECTIONTYPE
bool cmdDisconnectionType(CommandContext &ctx); // DISCONNECTIONTYPE
