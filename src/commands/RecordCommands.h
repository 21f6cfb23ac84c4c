#pragma once
// The production-record commands; the record operations of the engine do the work.

struct CommandContext;

bool cmdSetDb(CommandContext &ctx);
bool cmdWaitDb(CommandContext &ctx);
bool cmdGetUniqueId(CommandContext &ctx);
bool cmdSetMainTable(CommandContext &ctx);
bool cmdValidateDbVersion(CommandContext &ctx);
bool cmdLogToDb(CommandContext &ctx);
bool cmdLogAutoDiagnostics(CommandContext &ctx);
