#pragma once
// Handlers of the label and report commands (PrintReportCommands.cpp), named in the keyword
// list (engine/Keywords.h).

struct CommandContext;

bool cmdOnErrorPrintOptions(CommandContext &ctx); // ONERRORPRINTOPTIONS
bool cmdGenerateReport(CommandContext &ctx);      // GENERATEREPORT
