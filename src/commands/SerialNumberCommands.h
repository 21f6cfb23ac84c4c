#pragma once
// Handlers of the unit identity commands (SerialNumberCommands.cpp): serial numbers and
// other values from the incremental sources, uniqueness checks, and barcodes scanned or
// typed, named in the keyword list (engine/KeywordTable.h).

struct CommandContext;

bool cmdGetSerialNumber(CommandContext &ctx);          // GETSERIALNUMBER
bool cmdIncrementRepository(CommandContext &ctx);      // INCREMENTREPOSITORY
bool cmdCheckSerialNumber(CommandContext &ctx);        // CHECKSERIALNUMBER
bool cmdCheckSerialNumberIsUnique(CommandContext &ctx); // CHECKSERIALNUMBERISUNIQUE
bool cmdPromptForRepository(CommandContext &ctx);      // PROMPTFORREPOSITORY
bool cmdScanBarcode(CommandContext &ctx);              // SCANBARCODE
bool cmdPromptBarcode(CommandContext &ctx);            // PROMPTBARCODE
