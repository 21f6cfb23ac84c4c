#pragma once
// Handlers shared by many rows of the keyword list (BasicCommands.cpp): a line that does
// nothing, one not supported here, a plain acknowledged request, the identity record read.

#include "engine/CommandTable.h"

// A command that is not built yet; the table leaves its handler empty.
inline const CommandHandler NotYet;

bool cmdNothing(CommandContext &ctx);
bool cmdNotSupported(CommandContext &ctx);
bool cmdAcknowledge(CommandContext &ctx);
bool cmdReadTopFlash(CommandContext &ctx);
