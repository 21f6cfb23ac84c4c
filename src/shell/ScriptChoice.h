#pragma once
// The script selection's outcome for the whole station: one script for every channel in
// use, kept in the configuration file and loaded at once.

#include <QString>

class Station;

// Writes [General] "Script Path" and each channel's "Script File" (channels below the
// engine's count) to the working copy, copies it over the .KFG, loads the configuration
// again and forgets the script's remembered prompt answers. False with the reason when
// the configuration could not be written or loaded.
bool applyScriptChoice(Station &station, const QString &scriptPath, QString *error = nullptr);
