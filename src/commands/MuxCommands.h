#pragma once
// Handlers of the multiplexer commands: a multiplexer programmer serves several target
// positions through one programmer address, and the script runs once per position,
// reporting into that position's row of the channel's list.

struct CommandContext;

bool cmdSetMux(CommandContext &ctx);            // SET_MUX (from 0), SETMUXCHANNEL (from 1)
bool cmdSetNextMuxChannel(CommandContext &ctx); // SETNEXTMUXCHANNEL
bool cmdCheckMuxChannel(CommandContext &ctx);   // CHECKMUXCHANNEL
bool cmdAutoMux(CommandContext &ctx);           // AUTOMUX
bool cmdSetMuxChannelMessage(CommandContext &ctx); // SETMUXCHANNELMESSAGE
bool cmdTestPassedMessage(CommandContext &ctx);    // TESTPASSEDMESSAGE
