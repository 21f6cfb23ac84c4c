/*
 * Carries the setup dialog's requests to the station and the main loop, keeping no copy of the
 * settings here. Questions about configuration files go through a ConfigurationFile built for each
 * call from the station's current DataPath and UseData, so a pair changed by reload counts from
 * the next call on.
 */
#include "shell/SetupBinding.h"

#include "shell/ConfigurationFile.h"
#include "shell/MainLoop.h"
#include "shell/Startup.h"

#include <QDir>
#include <QFileInfo>
#include <QPrinterInfo>

namespace {

ConfigurationFile loaded(const Station &station)
{
    return ConfigurationFile(station.DataPath, station.UseData);
}

} // namespace

SetupModel &StationSetup::model()
{
    return m_station.config();
}

TBrixScript &StationSetup::engine()
{
    return m_station.Script();
}

Tdm &StationSetup::dataModule()
{
    return m_station.dataModule();
}

QString StationSetup::dataPath() const
{
    return m_station.DataPath;
}

QString StationSetup::useData() const
{
    return m_station.UseData;
}

QString StationSetup::configFileName() const
{
    return loaded(m_station).configPath();
}

bool StationSetup::isDefaultConfiguration() const
{
    return loaded(m_station).isDefault();
}

bool StationSetup::dataChanged() const
{
    return loaded(m_station).dataChanged();
}

bool StationSetup::workingCopyExists() const
{
    return QFileInfo(loaded(m_station).workingPath()).isFile();
}

QString StationSetup::workingCopyName() const
{
    return loaded(m_station).workingPath();
}

bool StationSetup::copyWorkingCopyToFile(QString *error)
{
    // Any result other than Saved comes back as false.
    return loaded(m_station).save(error) == ConfigurationFile::SaveResult::Saved;
}

bool StationSetup::writeWorkingCopyAs(const QString &kfgPath, QString *dataPath, QString *baseName, QString *error)
{
    // A null result means the save failed; dataPath and baseName are then left untouched. The
    // station keeps its own pair until reload is called.
    const ConfigurationFile written = loaded(m_station).saveAs(kfgPath, error);
    if (written.isNull())
        return false;
    // The folder is handed back with exactly one slash added if it has none at the end: "D:/cfg"
    // becomes "D:/cfg/", and "D:/cfg/" stays as it is.
    QString folder = written.DataPath();
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    *dataPath = folder;
    *baseName = written.UseData();
    return true;
}

bool StationSetup::writeChoice(const QString &dataPath, const QString &useData)
{
    // Without a system ini there is nowhere to record the choice, and the result is false.
    return m_station.systemIni() && m_station.systemIni()->writeChoice(dataPath, useData);
}

bool StationSetup::reload(const QString &dataPath, const QString &useData, QString *error)
{
    // An empty useData reloads the current configuration and ignores dataPath. Otherwise both are
    // set first, because ReadData isn't passed a path.
    if (!useData.isEmpty()) {
        m_station.DataPath = dataPath;
        m_station.UseData = useData;
    }
    return m_station.ReadData(error);
}

void StationSetup::stopTimers()
{
    m_station.timerMain.stop();
    m_loop.timerFlash.stop();
}

int StationSetup::channelCount() const
{
    return m_station.ChannelCount;
}

QString StationSetup::bitmapsPath() const
{
    return m_station.BitmapsPath;
}

bool StationSetup::logFolderExists() const
{
    // The empty test is needed because QDir takes an empty path as the current directory, which
    // would pass as an existing log folder.
    return !m_station.LogPath.isEmpty() && QDir(m_station.LogPath).exists();
}

QStringList StationSetup::installedPrinters() const
{
    return QPrinterInfo::availablePrinterNames();
}

IniFile *StationSetup::workingCopy()
{
    return m_station.config().workingCopy();
}

void StationSetup::runDatabaseExplorer()
{
    m_loop.actSieveExecute();
}

RegIniFile *StationSetup::barcodeRegistry()
{
    return m_station.BarcodeRegistry();
}
