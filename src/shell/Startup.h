#pragma once
// The station behind the main window: the script engine, the shared programmer link, the
// live configuration, the timers and the start-up sequence, without any widget. The main
// window owns one, shows what it decides and binds its hooks; tests drive it alone.
//
// Files: Startup.cpp (construction, FormCreate, ReadSys, the start-up tick, OpenComPort),
// ConfigLoad.cpp (ReadData, the configuration load).

#include "shell/ChannelFrames.h"
#include "shell/Configuration.h"
#include "shell/CorvaneIni.h"

#include <QImage>
#include <QList>
#include <QLoggingCategory>
#include <QString>
#include <QStringList>
#include <QTimer>

#include <functional>
#include <memory>

Q_DECLARE_LOGGING_CATEGORY(lcShell)

class IniFile;
class PellState;
class RegIniFile;
class TBrixComs;
class TBrixScript;
class Tdm;

class Station
{
public:
    // The text the channel area shows when the database cannot be opened.
    static const QString DatabaseFailedText;

    // Makes the data folder (when missing) and provides DEFAULT.KFG in it. programFolder is
    // where a shipped DEFAULT.KFG is looked for.
    Station(Tdm &dm, const QString &dataFolder, const QString &programFolder);
    ~Station();
    Station(const Station &) = delete;
    Station &operator=(const Station &) = delete;

    // DEFAULT.KFG in the data folder: copied from the program folder, or a file holding
    // only [General] Created. False when neither could be done.
    static bool provideDefaultConfiguration(const QString &dataFolder, const QString &programFolder);

    // The engine and its first bindings, Corvane.INI and the command line, the log folder,
    // the one-shot start-up timer.
    void FormCreate(const QStringList &arguments);
    void ReadSys(const QStringList &arguments);
    // The configuration load. False when it had to stop (no configuration could be opened,
    // or a value that must be a number is not); the reason is in error.
    bool ReadData(QString *error = nullptr);
    // Closes and reopens the shared port on ComPort; PortOpen follows the port.
    bool OpenComPort();
    // The one-shot start-up tick.
    void timerStartupTimer();
    // Hands the batch id to every channel, whose records carry it: BatchId while batch
    // counting is on, none otherwise.
    void applyBatchId();
    // Shows the configured incremental source's current value on the repository bar.
    void OnRepositoryUpdate(int channel);
    // Unpacks the configured zip into the script folder; false (after an error box) when it
    // is missing or could not be unpacked whole.
    bool UnZipFiles();

    // --- window fields the Parts name ---
    QString ExePath, DataFolder, DataPath, UseData, LogPath, BitmapsPath;
    bool FirstStart = true;
    bool TimerBusy = false, ShutdownRequested = false, ClearErrorsRequested = false;
    int BatchSize = 0, BatchPassed = 0, BatchFailed = 0;
    QString BatchId;
    bool BatchOpen = true;
    bool BatchCounting = false;
    bool LoggingOn = true;
    bool DatabaseOk = false, MainTimerAllowed = false;
    // No configuration could be opened, not even one the operator chose: the program ends.
    bool NoConfiguration = false;
    int ChannelCount = 1;
    int ComPort = 1;
    int ReplyTimeout = 1000, RetryCount = 3;
    int ConnectShortcutKey = 0;
    bool ToolbarCaptions = true;
    QString CommandsLogFile;
    QString Caption;      // "Corvane - " + the configuration file
    QString SetupCaption; // "Brix Setup - " + the configuration file
    bool RepositoryBarVisible = false;
    // The repository bar: the configured description, "=" and the source's current value.
    QString RepositoryText;
    QString DatabaseHint; // the connection, one part a line, its password masked
    // The channel area: the frames, or (without a database) the message panel.
    bool ChannelAreaShown = true;
    QString InfoPanelText;
    QString StatusText;
    // What the start made of a configuration the command line named, when it could not be
    // taken, and Setup changes the last session left unsaved (shown on the status bar's
    // hint panel).
    QString ConfigurationNotice;
    // Setup closed by a signal to end with changes left in the working copy: the next start
    // says so (Corvane.INI keeps the configuration's name until then).
    void noteSetupLeftUnsaved();
    static QString setupLeftUnsavedText(const QString &configFile);
    // The welcome panel in front of the channel area.
    bool WelcomeShown = false;
    // The station's own state pictures ([Bitmaps] "Dynamic Load"), 18 in the order of the
    // built-in ones; empty: the channels show the built-in pictures.
    QList<QImage> CustomBitmaps;

    QTimer timerStartup;
    QTimer timerMain;
    // Looks again, between ticks, whether another running station uses this station's channel
    // names: a notice shown goes once they no longer do.
    QTimer timerSharedNames;
    static constexpr int SharedNamesLookMs = 10000;

    Configuration &config() { return m_config; }
    const Configuration &config() const { return m_config; }
    CorvaneIni *systemIni() const { return m_systemIni.get(); }
    IniFile *WorkingConfig() const { return m_workingConfig.get(); }
    // The scanner definitions (Software\Vantora\Barcode); open after FormCreate.
    RegIniFile *BarcodeRegistry() const { return m_barcodeRegistry.get(); }
    TBrixScript &Script() const { return *m_script; }
    TBrixComs &Coms() const;
    Tdm &dataModule() const { return m_dm; }
    bool PortOpen() const;
    FrameSettings frameSettings() const { return m_frameSettings; }

    // --- hooks to the window (unset hooks are skipped) ---
    // The first load creates the 32 frames and hands their run states to the engine
    // (TBrixScript::ChannelFrames); without this hook the station keeps windowless states.
    std::function<void()> onCreateFrames;
    // The frame step of the load, after the run states are filled: size, place, show.
    std::function<void(const FrameSettings &)> onLayoutFrames;
    // The load decided the state pictures (CustomBitmaps) of the channels in use.
    std::function<void()> onStatePictures;
    // Something the window shows changed (captions, channel area, status line).
    std::function<void()> onDisplayChanged;
    std::function<void()> closeSplash;
    // First start-up tick: minimise (and to the tray) or maximise.
    std::function<void(bool minimised, bool toTray)> applyWindowState;
    // The end of each configuration load that succeeded (the setup dialog refills itself).
    std::function<void()> onConfigurationLoaded;
    // Errors of the link's port, reported by the engine (the window's handler).
    std::function<void()> HandlerComPortError;
    // A notice about the whole station from the engine (the window's status bar).
    std::function<void(const QString &text)> ShowStationNotice;
    // Run control of the main loop: Start Auto without its question, and stopping auto
    // programming. Unset, the station switches the engine itself.
    std::function<void()> startAutoFromStartup;
    std::function<void()> ShutDownNetwork;
    // The batch counters the load read from Corvane.INI, to be applied through the batch
    // setters (which decide whether the batch is still open).
    std::function<void()> onBatchLoaded;

private:
    bool openConfiguration(QString *error);
    void applySettings();
    void connectDatabase();
    void SetBarcodeOptions();
    void SetupScanner();
    void loadStatePictures();
    int pickComPort(int wanted) const;
    void fillChannelStates(const FrameSettings &fs);
    void changed() const;
    // Once, at the first configuration load (when the script folder is known): the files
    // that saves killed half-way left in the folders the station writes (those beside the
    // registry store go as the station is made).
    void removeLeftoversOfKilledSaves();

    Tdm &m_dm;
    QString m_programFolder;
    std::unique_ptr<TBrixScript> m_script;
    std::array<std::unique_ptr<PellState>, ChannelFrames::Count> m_windowlessStates;
    std::unique_ptr<CorvaneIni> m_systemIni;
    std::unique_ptr<IniFile> m_workingConfig;
    std::unique_ptr<RegIniFile> m_toolsRegistry;
    std::unique_ptr<RegIniFile> m_barcodeRegistry;
    Configuration m_config;
    FrameSettings m_frameSettings;
    QStringList m_arguments;
    bool m_leftoversRemoved = false;
};
