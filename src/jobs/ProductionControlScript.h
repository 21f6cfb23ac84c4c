#pragma once
// The production-control-file mode of the script load: the operator picks the product's
// production control file, which becomes the run's pass label template, and the script it
// names runs on the channel. The last file chosen is offered first next time.

#include <QString>

class TBrixScript;

// The production control file chosen for the run ("GLOBAL_PRINT_PASS" of the run's
// choices): any earlier choice is replaced, so label printing reads the latest.
void SetGlobalPrintPass(TBrixScript &engine, const QString &file);

// Asks for the channel's production control file and gives the script its "SCRIPTNAME"
// names (relative to the file's folder, always with ".VSF"). False when the operator
// cancelled (nothing changes), or when the file names no script or a script that is not
// there: the channel then shows why and auto programming is switched off.
bool GetScriptFleFromProductionControlFile(TBrixScript &engine, int channel, QString &scriptFile);

// The registry place of the last file chosen here: CachedCollections, key "Startup
// Template " + this, value "GLOBAL_PRINT_PASS".
inline constexpr const char *ScriptSelectionMemoryName = "Prompt for Script";
