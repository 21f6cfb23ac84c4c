#pragma once
// Handlers of the commands for particular target devices named in the keyword list
// (engine/KeywordTable.h): test-mode text, direct SPI exchange, the programmer's page mode,
// the AMS sensor's CORDIC value and registers, the calibration byte's write, the AGC read
// and the serial flash's sector erase (DeviceSpecificCommands.cpp).

struct CommandContext;

bool cmdTestModeEepromWrite(CommandContext &ctx);  // TESTMODEEEPROMWRITE kind value | kind @TABLE.FIELD
bool cmdDirectSpiIo(CommandContext &ctx);          // DIRECTSPIIO n @TABLE.FIELD
bool cmdSetProgrammerPageMode(CommandContext &ctx); // SETPROGRAMMERPAGEMODE
bool cmdReadAmsCordic(CommandContext &ctx);        // READAMSCORDIC #file,a,b[,mask]
bool cmdNmbAmsRead(CommandContext &ctx);           // NMBAMSREAD #a,b[,mask[,file]]
bool cmdNmbAmsWrite(CommandContext &ctx);          // NMBAMSWRITE #file | #v1,v2,...
bool cmdWriteOscCalByte(CommandContext &ctx);      // WRITEOSCALBYTE DATABASE|FLASH|EEPROM [address] [@TABLE.FIELD]
bool cmdReadAgc(CommandContext &ctx);              // READAGC
bool cmdEraseFlashSector(CommandContext &ctx);     // ERASEFLASHSECTOR start[,end]
