#pragma once
// Handlers of the commands that ask what is connected or put it into a known state: the
// programmer's diagnostics and its external flash test (DiagnosticsCommands.cpp); the
// target's JTAG id, the programmer's model, the Nimbus-mode check and the locked-device
// reload (TargetCheckCommands.cpp).

struct CommandContext;

// DiagnosticsCommands.cpp
bool cmdTestExtFlash(CommandContext &ctx);       // TESTEXTFLASH value
bool cmdReadDiagnostics(CommandContext &ctx);    // READDIAGNOSTICS [DISPLAY | CHECK index value]

// TargetCheckCommands.cpp
bool cmdCheckJtagId(CommandContext &ctx);        // CHECKJTAGID expected
bool cmdCheckProgType(CommandContext &ctx);      // CHECKPROGTYPE model
bool cmdPutInNmbMode(CommandContext &ctx);       // PUTINNMBMODE
bool cmdCheckDeviceLocked(CommandContext &ctx);  // CHECKDEVICELOCKED
