/*
 * Pushes one script through the station in stages: values set in the configuration, the working
 * copy saved to disk, then a reload that brings the station in line with the file. A failed write
 * or save returns before the reload, so the station isn't reloaded from a file that lacks the
 * choice.
 */
#include "shell/ScriptChoice.h"

#include "dialogs/SetupState.h"
#include "engine/BrixScript.h"
#include "engine/ScriptFile.h"
#include "shell/ConfigurationFile.h"
#include "shell/Startup.h"

#include <QFileInfo>

bool applyScriptChoice(Station &station, const QString &scriptPath, QString *error)
{
    const QFileInfo info(scriptPath);
    Configuration &config = station.config();
    bool written = config.setValue(QStringLiteral("General"), QStringLiteral("Script Path"), info.absolutePath());
    const int channels = station.Script().iNumBrix;
    // setValue stands left of && so that a failed channel doesn't stop the later ones from being
    // written, while one failure keeps the result false.
    for (int n = 0; n < channels && n < TBrixScript::MaxChannels; ++n)
        written = config.setValue(QStringLiteral("Pell Module %1").arg(n), QStringLiteral("Script File"),
                                  info.fileName())
                  && written;
    if (!written) {
        if (error)
            *error = SetupState::saveFailed(config.writeError());
        return false;
    }
    const ConfigurationFile file(station.DataPath, station.UseData);
    QString reason;
    const ConfigurationFile::SaveResult saved = file.copyWorkingCopy(&reason);
    if (saved != ConfigurationFile::SaveResult::Saved) {
        if (error)
            *error = saved == ConfigurationFile::SaveResult::Failed ? SetupState::saveFailed(reason) : reason;
        return false;
    }
    // The cache is cleared even when the load fails, so the result is held until afterwards.
    const bool loaded = station.ReadData(error);
    ClearScriptCache(scriptPath);
    return loaded;
}
