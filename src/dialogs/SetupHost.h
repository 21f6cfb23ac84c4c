#pragma once
// What the setup dialog needs of the station that owns it: the live configuration, the
// engine, the configuration file on disk and the steps around it (load, Corvane.INI, the
// timers). The shell implements it over its station and main loop; the dialog never
// reaches the shell itself.

#include <QString>
#include <QStringList>

class IniFile;
class SetupModel;
class TBrixScript;
class RegIniFile;
class Tdm;

class SetupHost
{
public:
    virtual ~SetupHost() = default;

    virtual SetupModel &model() = 0;
    virtual TBrixScript &engine() = 0;
    virtual Tdm &dataModule() = 0;

    // The loaded configuration: its folder (with a trailing separator), base name and the
    // .KFG's full name.
    virtual QString dataPath() const = 0;
    virtual QString useData() const = 0;
    virtual QString configFileName() const = 0;
    // The loaded configuration is DEFAULT.KFG of the per-user data folder.
    virtual bool isDefaultConfiguration() const = 0;
    // The working copy differs from the .KFG.
    virtual bool dataChanged() const = 0;
    virtual bool workingCopyExists() const = 0;
    virtual QString workingCopyName() const = 0;
    // Copies the working copy over the .KFG; false with the reason.
    virtual bool copyWorkingCopyToFile(QString *error) = 0;
    // Writes the working copy as a new configuration file (the old one and its working copy
    // stay); false with the reason. dataPath and baseName receive the new configuration.
    virtual bool writeWorkingCopyAs(const QString &kfgPath, QString *dataPath, QString *baseName,
                                    QString *error) = 0;
    // Names the configuration in Corvane.INI ([Startup] DataPath, UseData), flushed.
    virtual bool writeChoice(const QString &dataPath, const QString &useData) = 0;
    // The configuration load of the named configuration (the loaded one when both are
    // empty); false with the reason.
    virtual bool reload(const QString &dataPath, const QString &useData, QString *error) = 0;

    // The main and flash timers, stopped while the dialog is open.
    virtual void stopTimers() = 0;
    // The channels in use.
    virtual int channelCount() const = 0;
    // The program's Bitmaps folder, the only place custom state pictures come from.
    virtual QString bitmapsPath() const { return {}; }
    // Operation logging is honoured only while the per-user Log folder exists.
    virtual bool logFolderExists() const { return false; }
    // The working copy the model writes to (sections outside the model's keys, such as the
    // test replacements, are written there directly); null when none is loaded.
    virtual IniFile *workingCopy() { return nullptr; }
    // The printers installed on this system.
    virtual QStringList installedPrinters() const { return {}; }
    // The about box; false when this build has none.
    virtual bool about() { return false; }
    // The main window's database-explorer action.
    virtual void runDatabaseExplorer() {}
    // The scanner definitions (the scanners' registry key); nullptr when there are none.
    virtual RegIniFile *barcodeRegistry() { return nullptr; }
};
