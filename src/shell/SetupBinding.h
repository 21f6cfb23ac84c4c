#pragma once
// The station as the setup dialog sees it: its live configuration, engine and data
// module, the configuration file on disk, Corvane.INI, the configuration load and the
// timers. The main window makes one for its TfSetup.

#include "dialogs/SetupHost.h"

#include <functional>

class MainLoop;
class Station;

class StationSetup : public SetupHost
{
public:
    StationSetup(Station &station, MainLoop &loop) : m_station(station), m_loop(loop) {}

    SetupModel &model() override;
    TBrixScript &engine() override;
    Tdm &dataModule() override;
    QString dataPath() const override;
    QString useData() const override;
    QString configFileName() const override;
    bool isDefaultConfiguration() const override;
    bool dataChanged() const override;
    bool workingCopyExists() const override;
    QString workingCopyName() const override;
    bool copyWorkingCopyToFile(QString *error) override;
    bool writeWorkingCopyAs(const QString &kfgPath, QString *dataPath, QString *baseName, QString *error) override;
    bool writeChoice(const QString &dataPath, const QString &useData) override;
    bool reload(const QString &dataPath, const QString &useData, QString *error) override;
    void stopTimers() override;
    int channelCount() const override;
    QString bitmapsPath() const override;
    bool logFolderExists() const override;
    QStringList installedPrinters() const override;
    IniFile *workingCopy() override;
    bool about() override { return showAbout ? (showAbout(), true) : false; }
    void runDatabaseExplorer() override;
    RegIniFile *barcodeRegistry() override;

    // The about box, when this build has one.
    std::function<void()> showAbout;

private:
    Station &m_station;
    MainLoop &m_loop;
};
