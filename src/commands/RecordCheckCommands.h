#pragma once
// Commands that check values of the unit's record and act on the outcome, and the two that
// change rows beyond the unit's own fields (a status sweep, a pool row bound to the unit).

struct CommandContext;

// VERIFYREADDBVALUES: checks split at "|", each "name@note@condition[&result reference]".
bool cmdVerifyReadDbValues(CommandContext &ctx);
// CHECKUPDATEDATABASE and CHECKUPDATEDATABASE2 (the second collects its failure).
bool cmdCheckUpdateDatabase(CommandContext &ctx);
bool cmdProcessDatabaseResults(CommandContext &ctx);
bool cmdCheckDatabaseValue(CommandContext &ctx);

bool cmdFlushDb(CommandContext &ctx);
bool cmdSetFieldId(CommandContext &ctx);
