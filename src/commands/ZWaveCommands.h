#pragma once
// Handlers of the Z-Wave chip commands named in the keyword list (engine/KeywordTable.h): the
// home id behind the programmer's fuse requests and the checksum and decoding of the NVR area.

struct CommandContext;

// GETHOMEID, SETHOMEID
bool cmdGetHomeId(CommandContext &ctx);
bool cmdSetHomeId(CommandContext &ctx);
// CALCSIGMANVRCHECKSUM
bool cmdCalcSigmaNvrChecksum(CommandContext &ctx);
// DECODESIGMAFILE
bool cmdDecodeSigmaFile(CommandContext &ctx);
// GENERATES2KEYPAIR, VALIDATES2PUBLICKEY
bool cmdGenerateS2KeyPair(CommandContext &ctx);
bool cmdValidateS2PublicKey(CommandContext &ctx);
