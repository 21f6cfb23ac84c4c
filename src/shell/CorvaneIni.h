#pragma once
// Corvane.INI: the per-user settings file in the data folder. It names the configuration
// to load ([Startup]), keeps the batch counters ([Batch Stats]) and maps the COM and LPT
// names the configuration uses to device paths ([Ports]).

#include "platform/IniFile.h"

#include <QMap>
#include <QString>
#include <QStringList>

struct BatchStats
{
    int size = 500;
    int passed = 0;
    int failed = 0;
    QString id;
};

class CorvaneIni
{
public:
    // dataFolder with or without its trailing separator.
    explicit CorvaneIni(const QString &dataFolder);

    IniFile &ini() { return m_ini; }
    QString fileName() const { return m_ini.FileName(); }

    // Why the file cannot be read as an ini file ("<path> cannot be read: ..."); empty when
    // it can or does not exist.
    QString unreadable() const;

    // [Ports] as name -> path, names upper-cased ("COM3", "LPT1").
    QMap<QString, QString> portMap() const;
    // Hands [Ports] to the serial layer.
    void applyPortMap() const;

    // The configuration a start names: the command line's first argument when it is an
    // existing file (folder and name up to the last extension; nothing is written), else
    // [Startup] "DataPath" (empty or missing: the data folder) and "UseData" ("DEFAULT").
    struct Choice
    {
        QString dataPath; // with a trailing separator
        QString useData;
        bool fromCommandLine = false;
        // A configuration file the command line named that does not exist (the stored
        // choice is taken instead).
        QString missingArgument;
    };
    Choice chooseConfiguration(const QStringList &arguments) const;
    bool writeChoice(const QString &dataPath, const QString &useData);

    // [Startup] "Setup Left Unsaved": the configuration whose Setup changes a signal to end
    // left unsaved in its working copy, for the next start to tell. take() reads and
    // removes it (empty when there is none).
    bool setSetupLeftUnsaved(const QString &configFile);
    QString takeSetupLeftUnsaved();

    bool toolbarCaptions() const;
    bool setToolbarCaptions(bool on);
    BatchStats readBatch() const;

private:
    QString m_dataFolder;
    IniFile m_ini;
};
