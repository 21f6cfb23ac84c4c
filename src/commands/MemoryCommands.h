#pragma once
// Handlers of the target memory commands named in the keyword list (engine/Keywords.h).
// The transfer itself is the programming job's (programming/ProgrammingData.h).

struct CommandContext;

// NMBFLASHWRITE, NMBEEPROMWRITE, NMBPOLLEDEEPROMWRITE, NMBPOLLEDFLASHWRITE, WRITETARGETRAM
bool cmdMemoryWrite(CommandContext &ctx);
// NMBFLASHREAD, NMBEEPROMREAD, READTARGETRAM
bool cmdMemoryRead(CommandContext &ctx);
// QDKFLASHVERIFY, QDKEEPROMVERIFY
bool cmdMemoryVerify(CommandContext &ctx);
