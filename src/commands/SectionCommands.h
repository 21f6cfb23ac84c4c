#pragma once
// The commands that open and close retry and test sections, and the record conditions
// that run or skip a section or the lines after a command.

#include "engine/CommandTable.h"

bool cmdStartRetrySection(CommandContext &ctx);
bool cmdEndRetrySection(CommandContext &ctx);
bool cmdStartTestSection(CommandContext &ctx);
bool cmdEndTestSection(CommandContext &ctx);
bool cmdSectionCondition(CommandContext &ctx);
bool cmdCommandCondition(CommandContext &ctx);
