#pragma once
// Handlers of the programmer's reports and checks, named in the keyword list
// (engine/KeywordTable.h): the target's serial pass-through and the programmer's time, current
// and version reports (ProgrammerReportCommands.cpp); the programmer's serial number and the
// firmware and bootloader version checks (ProgrammerIdentityCommands.cpp); the target
// measurements, the jig switch and the programmer's calibration tables
// (MeasurementCommands.cpp).

struct CommandContext;

// ProgrammerReportCommands.cpp
bool cmdCommsPassthroughInit(CommandContext &ctx);  // COMMSPASSTHROUGHINIT
bool cmdCommsPassthroughWrite(CommandContext &ctx); // COMMSPASSTHROUGHWRITE
bool cmdCommsPassthroughRead(CommandContext &ctx);  // COMMSPASSTHROUGHREAD
bool cmdTimeElapsed(CommandContext &ctx);           // TIMEELAPSED
bool cmdSupplyCurrent(CommandContext &ctx);         // SUPPLYCURRENT
bool cmdVersion(CommandContext &ctx);               // VERSION

// ProgrammerIdentityCommands.cpp
bool cmdGetProgrammerSerialNumber(CommandContext &ctx);    // GETPROGRAMMERSERIALNUMBER
bool cmdGetProgrammerFirmwareVersion(CommandContext &ctx); // GETPROGRAMMERFIRMWAREVERSION
bool cmdBootloaderVersionCheck(CommandContext &ctx);       // BOOTLOADERVERSIONCHECK

// MeasurementCommands.cpp
bool cmdMeasureVoltage(CommandContext &ctx);        // MEASUREVOLTAGE
bool cmdMeasureCurrent(CommandContext &ctx);        // MEASURECURRENT
bool cmdScanJigSwitch(CommandContext &ctx);         // SCANJIGSWITCH
bool cmdCalibrationCheck(CommandContext &ctx);      // TVCCPOWERSUPPLYCALIBRATIONCHECK, TVPPPOWERSUPPLYCALIBRATIONCHECK
