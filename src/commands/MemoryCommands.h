#pragma once
// Handlers of the target memory commands named in the keyword list (engine/KeywordTable.h), and
// of the commands that move data between the data block, files and the record
// (DataFileCommands.cpp). The transfer itself is the programming job's
// (jobs/ProgrammingData.h).

struct CommandContext;

// NMBFLASHWRITE, NMBEEPROMWRITE, NMBPOLLEDEEPROMWRITE, NMBPOLLEDFLASHWRITE, WRITETARGETRAM,
// WRITEDATATOFILE (the patch of a host file)
bool cmdMemoryWrite(CommandContext &ctx);
// NMBFLASHREAD, NMBEEPROMREAD, READTARGETRAM, READDATAFROMFILE (the bytes of a host file)
bool cmdMemoryRead(CommandContext &ctx);

// PUTREADBUFFER: one byte of the channel's data block into a record field.
bool cmdPutReadBuffer(CommandContext &ctx);
// DUPLICATEFILE: a copy that replaces the destination.
bool cmdDuplicateFile(CommandContext &ctx);
bool cmdCheckFileExists(CommandContext &ctx);
// QDKFLASHVERIFY, QDKEEPROMVERIFY
bool cmdMemoryVerify(CommandContext &ctx);
