#pragma once
// Outside programs and ports: RUNEXE runs a program for the unit, SETCOMPORT moves the
// shared link to another port and waits for it to appear, CHECKCOMPORTISVANTORAUSBDRIVER
// tells whether a port is the maker's USB device, SETCHANNELNAME renames the channel and
// OVERRIDEADDRESS addresses its programmer at another node for the rest of the cycle.

struct CommandContext;

bool cmdRunExe(CommandContext &ctx);
bool cmdSetComPort(CommandContext &ctx);
bool cmdCheckComPortIsVantoraUsbDriver(CommandContext &ctx);
bool cmdSetChannelName(CommandContext &ctx);
bool cmdOverrideAddress(CommandContext &ctx);
