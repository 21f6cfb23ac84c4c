#pragma once
// Loading a channel's script from its file: the name from the channel grid (or from the
// production control file), the check line, the header, and the multiplexer preamble.

#include <QString>

#include <functional>

class TBrixScript;

struct ChannelScriptSource
{
    // The channel grid's script file cell for the channel.
    QString gridScriptFile;
    // Set when a production control file yields no script: the tick carries out a shutdown.
    bool *shutdownRequested = nullptr;
    // Where a script named by a production control file is written back (the grid cell).
    QString *gridCellOut = nullptr;
    // The script a production control file names (full path); unset or false: none.
    std::function<bool(int channel, QString &file)> productionControlScript;
};

// TfPell::GetScripts: true when the channel has a runnable script; false with the
// operator's message in msg.
bool GetScripts(TBrixScript &script, int channel, const ChannelScriptSource &source, QString &msg);

// The project collection the first "SetBaseProject" line of the script names, or empty.
QString GetDefaultCollection(const QString &scriptPath, const QString &scriptFile);
