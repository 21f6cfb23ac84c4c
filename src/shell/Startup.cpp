#include "shell/Startup.h"

#include "link/BrixComs.h"
#include "link/ProtocolConstants.h"
#include "platform/AtomicFile.h"
#include "platform/Clock.h"
#include "platform/EventWait.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "records/DModule.h"
#include "commands/InstallCommands.h"
#include "engine/BrixScript.h"
#include "platform/KWMessageDlg.h"
#include "engine/PellState.h"
#include "platform/UtilsVCL.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "jobs/BarcodeInput.h"
#include "formats/ScannerDefinitions.h"
#include "jobs/IncrementalSources.h"
#include "jobs/Jobs.h"

#include <QApplication>

#include <QDateTime>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLocale>

Q_LOGGING_CATEGORY(lcShell, "corvane.shell")

const QString Station::DatabaseFailedText =
    QStringLiteral("Failed to open DB connection, please login and correct database options.");

namespace {

QString withSeparator(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

} // namespace

bool Station::provideDefaultConfiguration(const QString &dataFolder, const QString &programFolder)
{
    const QString target = withSeparator(dataFolder) + QStringLiteral("DEFAULT.KFG");
    if (QFileInfo::exists(target))
        return true;
    const QString shipped = withSeparator(programFolder) + QStringLiteral("DEFAULT.KFG");
    if (QFileInfo::exists(shipped))
        return QFile::copy(shipped, target);
    IniFile ini(target);
    // A configuration, read only by this system: a locale that writes its times in letters
    // Latin-1 has not (Japanese, Korean, Greek) makes it UTF-8 rather than leaving no file.
    ini.setUtf8WhenNeeded(true);
    // Format "c": the short date, a blank and the long time.
    const QLocale locale;
    const QDateTime now = QDateTime::currentDateTime();
    return ini.WriteString(QStringLiteral("General"), QStringLiteral("Created"),
                           shortDateLongTimeText(now, locale));
}

Station::Station(Tdm &dm, const QString &dataFolder, const QString &programFolder)
    : m_dm(dm), m_programFolder(programFolder)
{
    DataFolder = withSeparator(dataFolder);
    QDir().mkpath(DataFolder);
    if (!provideDefaultConfiguration(DataFolder, programFolder))
        qCWarning(lcShell).noquote() << "cannot provide DEFAULT.KFG in" << DataFolder;
    timerStartup.setSingleShot(true);
    timerStartup.setInterval(1000);
    timerMain.setInterval(333);
}

Station::~Station()
{
    if (m_script) {
        m_script->OnComPortError = nullptr;
    }
    m_config.detach();
}

TBrixComs &Station::Coms() const
{
    return m_script->Coms;
}

bool Station::PortOpen() const
{
    return m_script && m_script->programmer().PortOpen;
}

void Station::changed() const
{
    if (onDisplayChanged)
        onDisplayChanged();
}

namespace {

void logRemoved(const QStringList &removed)
{
    if (!removed.isEmpty())
        qCInfo(lcShell).noquote() << "removed what killed saves left:" << removed.join(QStringLiteral(", "));
}

} // namespace

void Station::removeLeftoversOfKilledSaves()
{
    m_leftoversRemoved = true;
    QStringList removed;
    QStringList done;
    for (const QString &folder : {DataFolder, Paths::allUsersDataFolder(), DataPath, m_script->ScriptPath,
                                  m_script->ScriptPath + QStringLiteral("/temp")}) {
        const QString clean = QDir::cleanPath(folder);
        if (folder.isEmpty() || done.contains(clean))
            continue;
        done << clean;
        for (const QString &name : AtomicFile::removeLeftovers(clean))
            removed << clean + QLatin1Char('/') + name;
    }
    logRemoved(removed);
}

void Station::FormCreate(const QStringList &arguments)
{
    m_arguments = arguments;
    // Before the first write of the registry store: an earlier build's killed write left names
    // of the store itself beside it, and a file with other names is written in place.
    logRemoved(Registry::removeLeftovers());

    // The engine, with the one link every channel shares.
    m_script = std::make_unique<TBrixScript>();
    installCommands(*m_script);
    Jobs::of(*m_script).barcode.beep = [] { QApplication::beep(); };
    m_script->records().AttachDataModule(&m_dm);
    m_script->AppendScriptLineError = true;

    m_script->OnComPortError = [this] {
        if (HandlerComPortError)
            HandlerComPortError();
    };
    m_script->OnStationNotice = [this](const QString &text) {
        if (ShowStationNotice)
            ShowStationNotice(text);
    };
    timerSharedNames.setInterval(SharedNamesLookMs);
    QObject::connect(&timerSharedNames, &QTimer::timeout, [this] {
        // A tick (or any wait) handles events: the look waits for its end, never cuts into it.
        EventWait::outside(&timerSharedNames, QStringLiteral("shared-name look"), [this] {
            if (DatabaseOk)
                m_script->records().CheckSharedNames();
        });
    });

    FirstStart = true;
    TimerBusy = ShutdownRequested = ClearErrorsRequested = false;
    BatchSize = BatchPassed = BatchFailed = 0;
    BatchId.clear();
    BatchOpen = true;

    ExePath = withSeparator(m_programFolder);
    BitmapsPath = ExePath + QStringLiteral("Bitmaps");
    QDir().mkpath(BitmapsPath); // a failure does not matter here

    ReadSys(arguments);

    LogPath = DataFolder + QStringLiteral("Log");
    LoggingOn = true;
    if (!QDir().mkpath(LogPath)) {
        KWMessageDlg(QStringLiteral("Failed to create log directory.  Unable to log.."),
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
        LoggingOn = false;
    }

    m_script->MainTable = QStringLiteral("ProgStatus");
    m_barcodeRegistry = std::make_unique<RegIniFile>(QStringLiteral("Software\\Vantora\\Barcode"));
    m_toolsRegistry = std::make_unique<RegIniFile>(QStringLiteral("Software\\Vantora\\Tools"));
    ScannerDefinitions::SetDefaultScanners(*m_barcodeRegistry);
    // Last: the start-up tick uses everything above, and a box or a wait before this line
    // must not let it in.
    timerStartup.start();
}

void Station::ReadSys(const QStringList &arguments)
{
    m_systemIni = std::make_unique<CorvaneIni>(DataFolder);
    m_systemIni->applyPortMap();
    const CorvaneIni::Choice choice = m_systemIni->chooseConfiguration(arguments);
    DataPath = choice.dataPath;
    UseData = choice.useData;
    ToolbarCaptions = m_systemIni->toolbarCaptions();
    qCInfo(lcShell).noquote() << "configuration" << DataPath + UseData + QStringLiteral(".KFG")
                              << (choice.fromCommandLine ? "(command line)" : "");
    ConfigurationNotice.clear();
    if (!choice.missingArgument.isEmpty()) {
        ConfigurationNotice = QStringLiteral("Configuration file ") + choice.missingArgument
                              + QStringLiteral(" not found - using ") + DataPath + UseData + QStringLiteral(".KFG");
        qCWarning(lcShell).noquote() << ConfigurationNotice;
    }
    if (const QString unreadable = m_systemIni->unreadable(); !unreadable.isEmpty()) {
        ConfigurationNotice = unreadable + QStringLiteral(" - using ") + DataPath + UseData + QStringLiteral(".KFG");
        qCWarning(lcShell).noquote() << ConfigurationNotice;
        KWMessageDlg(ConfigurationNotice, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    } else if (const QString unsaved = m_systemIni->takeSetupLeftUnsaved(); !unsaved.isEmpty()) {
        const QString text = setupLeftUnsavedText(unsaved);
        qCWarning(lcShell).noquote() << text;
        ConfigurationNotice = ConfigurationNotice.isEmpty() ? text : ConfigurationNotice + QStringLiteral(" - ") + text;
    }
}

QString Station::setupLeftUnsavedText(const QString &configFile)
{
    return QStringLiteral("The last session's Setup changes were not saved (Setup was closed by a signal to end) - ")
           + configFile + QStringLiteral(" is used as it was last saved");
}

void Station::noteSetupLeftUnsaved()
{
    const QString configFile = DataPath + UseData + QStringLiteral(".KFG");
    if (!m_systemIni || !m_systemIni->setSetupLeftUnsaved(configFile))
        qCWarning(lcShell).noquote() << "the next start will not say that the Setup changes to" << configFile
                                     << "were left unsaved";
}

bool Station::OpenComPort()
{
    try {
        m_script->Coms.setOpen(false);
    } catch (const std::exception &) {
    }
    Clock::waitPumping(100);
    ChannelAreaShown = true;
    changed();
    try {
        m_script->Coms.setComNumber(ComPort);
        m_script->Coms.setOpen(true);
        Clock::waitPumping(100);
    } catch (const ComPortError &e) {
        // Reported by the next request through the engine's port-error event.
        qCWarning(lcShell).noquote() << "port" << m_script->Coms.devicePath() << "not opened:" << e.message();
    }
    // The engine's view follows the port itself, so a port that failed is never taken
    // for an open one.
    m_script->programmer().PortOpen = m_script->Coms.Open();
    return true;
}

void Station::timerStartupTimer()
{
    timerStartup.stop();
    // Its pauses, link requests and boxes handle events: nothing that must not run in the
    // middle of the start-up runs before it has ended.
    const EventWait::Scope startingUp;
    QString error;
    if (!ReadData(&error)) {
        if (closeSplash)
            closeSplash();
        throw std::runtime_error(error.toStdString());
    }

    const int attempts = m_script->Coms.Attempts();
    const int timeout = m_script->Coms.Timeout();
    m_script->Coms.SetAttempts(1);
    m_script->Coms.setTimeout(100);
    struct Restore
    {
        Station *s;
        int attempts, timeout;
        ~Restore()
        {
            s->m_script->Coms.SetAttempts(attempts);
            s->m_script->Coms.setTimeout(timeout);
            if (s->closeSplash)
                s->closeSplash();
        }
    } restore{this, attempts, timeout};

    if (FirstStart) {
        FirstStart = false;
        const bool minimised = m_config.flag(QStringLiteral("General"), QStringLiteral("Start Minimized"));
        const bool tray = m_config.flag(QStringLiteral("General"), QStringLiteral("Tray"));
        if (applyWindowState)
            applyWindowState(minimised, minimised && tray);
    }

    const bool autoprogram = m_config.flag(QStringLiteral("General"), QStringLiteral("Autoprogram Startup"));
    if (DatabaseOk) {
        OpenComPort();
        if (m_script->programmer().PortOpen) {
            if (m_config.flag(QStringLiteral("General"), QStringLiteral("Clear at Startup"))) {
                quint8 err = 0;
                m_script->Coms.WaitForAck(WireCommand::ResetErrors, Protocol::BroadcastAddress, nullptr, 0, err);
            }
            Clock::waitPumping(3 * 55);
            const quint8 guard[2] = {Protocol::ResetGuard0, Protocol::ResetGuard1};
            m_script->Coms.SendMessageW(Protocol::BroadcastAddress, WireCommand::ResetBrix, guard, 2);
            Clock::waitPumping(3 * 55);
        }
        m_script->records().ClearPreview();
        // Units that a station stopped (killed, a power cut) left under way end in their
        // records, whichever station they ran on: ABORTED, or the verdict kept beside them.
        // This station's own closings kept for later go first, knowing more than that. The
        // serial numbers the units held go back before the first new unit takes one.
        m_script->records().ClosePendingUnits();
        QList<qint64> swept;
        if (m_script->records().KeepsUnitLives())
            m_script->records().EndUnitsOfStoppedRuns(swept);
        else
            qCWarning(lcShell).noquote()
                << "The database keeps no units under way beside their records (it has no table UnitLife): a unit a "
                   "crash cuts short keeps what its script wrote, and a claim may take a record another station's "
                   "unit holds; db/upgrade/unit-life-sqlite.sql or unit-life-postgresql.sql adds it";
        Jobs::of(*m_script).sources.releaseRecords(swept);
        Jobs::of(*m_script).sources.releaseStationHolds();
        // Another station running under one of this station's channel names is told now,
        // before its units and ours meet, and looked for again from time to time.
        m_script->records().CheckSharedNames();
        // A duplicate check whose index the database lacks reads the whole production table
        // at every unit: the log names what to run.
        m_script->records().ReportMissingIndexes();
        timerSharedNames.start();
        timerMain.start();
        MainTimerAllowed = true;
        if (closeSplash)
            closeSplash();
        if (autoprogram) {
            Clock::waitPumping(10 * 55);
            if (startAutoFromStartup) {
                startAutoFromStartup();
            } else {
                m_script->SetAutoProgram(true);
                MainTimerAllowed = true;
                timerMain.start();
                StatusText = QStringLiteral("Now Auto-programming...");
            }
        } else if (ShutDownNetwork) {
            ShutDownNetwork();
        } else {
            m_script->SetAutoProgram(false);
            StatusText = QStringLiteral("Auto Programming Stopped!");
        }
    }
    // Also without a database: the operator can still see what to do first.
    if (!autoprogram && m_config.flag(QStringLiteral("General"), QStringLiteral("ShowWelcomeScreen")))
        WelcomeShown = true;
    changed();
}
