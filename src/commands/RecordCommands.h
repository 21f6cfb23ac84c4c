#pragma once
// The production-record commands. Without a data module each reports the database as
// unusable, as the record operations of the engine do.

struct CommandContext;

bool cmdSetDb(CommandContext &ctx);
bool cmdWaitDb(CommandContext &ctx);
bool cmdGetUniqueId(CommandContext &ctx);
bool cmdSetMainTable(CommandContext &ctx);
bool cmdValidateDbVersion(CommandContext &ctx);
bool cmdLogToDb(CommandContext &ctx);
bool cmdLogAutoDiagnostics(CommandContext &ctx);
