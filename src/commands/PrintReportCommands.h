#pragma once
// Handlers of the label and report commands (PrintReportCommands.cpp), named in the keyword
// list (engine/KeywordTable.h).

struct CommandContext;

bool cmdPrint(CommandContext &ctx);                     // ZEBRAPRINT, PRINT
bool cmdOnAllTestsPassPrint(CommandContext &ctx);       // ONALLTESTSPASSPRINT
bool cmdOnErrorPrintOptions(CommandContext &ctx);       // ONERRORPRINTOPTIONS
bool cmdPromptForPrintingTemplate(CommandContext &ctx); // PROMPTFORPRINTINGTEMPLATE, PROMPTFORPRODUCTIONCONTROLFILE
bool cmdCheckPrinterTemplate(CommandContext &ctx);      // CHECKPRINTERTEMPLATE
bool cmdGenerateReport(CommandContext &ctx);            // GENERATEREPORT
