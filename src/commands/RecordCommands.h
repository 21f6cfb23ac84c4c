#pragma once
// The production-record commands (SETDB, WAITDB, GETUNIQUEID, SETMAINTABLE,
// VALIDATEDBVERSION, LOGTODB, LOGAUTODIAGNOSTICS). They are installed into an engine's
// command table when the engine gets its data module (TBrixScript::AttachDataModule).

class CommandTable;

void registerRecordCommands(CommandTable &table);
