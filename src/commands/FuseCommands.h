#pragma once
// Handlers of the fuse, lock, checksum and calibration-byte commands named in the keyword
// list (engine/KeywordTable.h): the fuse and lock reads and writes (FuseLockCommands.cpp); the
// checksum starts, the calibration byte and page lock reads, and the checks of checksums,
// fuse and lock bytes (ChecksumCommands.cpp).

struct CommandContext;

// FuseLockCommands.cpp
bool cmdFuseLock(CommandContext &ctx); // NMBFUSEREAD, NMBFUSEWRITE, NMBLOCKREAD, NMBLOCKWRITE

// ChecksumCommands.cpp
bool cmdNmbChecksum(CommandContext &ctx);         // NMBFLASHCHECKSUM, NMBEEPROMCHECKSUM
bool cmdNmbOscCalRead(CommandContext &ctx);       // NMBOSCALREAD [n]
bool cmdNmbReadPageLockBits(CommandContext &ctx); // NMBREADPAGELOCKBITS
bool cmdReadChecksum(CommandContext &ctx);        // READFLASHCHECKSUM, READEEPROMCHECKSUM [@TABLE.FIELD]
bool cmdValidateChecksum(CommandContext &ctx);    // VALIDATEFLASHCHECKSUM, VALIDATEEEPROMCHECKSUM [expected]
bool cmdNmbFuseVerify(CommandContext &ctx);       // NMBFUSEVERIFY e0 m0 e1 m1
bool cmdFuseTableVerify(CommandContext &ctx);     // NMBPREERASEFUSEVERIFY, NMBPOSTERASEFUSEVERIFY
bool cmdNmbLockVerify(CommandContext &ctx);       // NMBLOCKVERIFY #list
