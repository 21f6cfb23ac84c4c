// The configuration load: the .KFG copied to its working copy, every key into the live
// configuration, the engine, the link and the main window; the frames laid out; the port
// opened; the database checked.

#include "shell/Startup.h"

#include "jobs/BarcodeInput.h"
#include "formats/ScannerDefinitions.h"

#include "link/BrixComs.h"
#include "link/ConnectionMethod.h"
#include "platform/IniFile.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/ZipExtractor.h"
#include "records/DModule.h"
#include "engine/BrixScript.h"
#include "platform/KWMessageDlg.h"
#include "engine/PellState.h"
#include "shell/ConfigurationFile.h"
#include "shell/StatePictures.h"
#include "engine/RecordOps.h"
#include "engine/EngineServices.h"
#include "jobs/IncrementalSources.h"
#include "jobs/Jobs.h"

#include <QDir>
#include <QFileInfo>
#include <QSerialPortInfo>

namespace {

const QString kGeneral = QStringLiteral("General");

// A folder already ending in '/' comes back unchanged, so a caller can append a file name to the
// result directly. An empty text becomes "/".
QString withSeparator(QString folder)
{
    if (!folder.endsWith(QLatin1Char('/')))
        folder += QLatin1Char('/');
    return folder;
}

// The number in characters 4 to 13 of a port text ("COM12" -> 12), 1 when there is none.
int portNumberOf(const QString &text)
{
    // "COM" alone or "COMx" fails the conversion and yields 1, while "COM0" converts and yields 0.
    bool ok = false;
    const int n = text.mid(3, 10).toInt(&ok);
    return ok ? n : 1;
}

} // namespace

// A port other than 1 is taken as a deliberate choice and returned without looking whether it
// exists. Port 1 is also what a port text without a number turns into, so only then is the list of
// present ports consulted.
int Station::pickComPort(int wanted) const
{
    if (wanted != 1)
        return wanted;
    // The ports there are: the mapped COM names and the system's own ttyS ports.
    QList<int> present;
    for (const QString &name : m_systemIni->portMap().keys())
        if (name.startsWith(QLatin1String("COM")))
            present.append(portNumberOf(name));
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        // The system counts its ports from 0 and the COM names count from 1, so ttyS0 stands for
        // port 1 and ttyS4 for port 5. A name such as ttyUSB0 leaves ok false and counts only
        // through the port map.
        const QString port = info.portName();
        bool ok = false;
        const int n = port.startsWith(QLatin1String("ttyS")) ? port.mid(4).toInt(&ok) : -1;
        if (ok && n >= 0)
            present.append(n + 1);
    }
    // Sorting puts the lowest number first: with ports 5 and 3 present and no port 1, the answer
    // is 3. With no port found at all, the wanted 1 stands.
    std::sort(present.begin(), present.end());
    if (present.isEmpty() || present.contains(1))
        return 1;
    return present.first();
}

// Replaces the working copy, asking the operator for another file when the named one cannot be
// opened. On success m_workingConfig owns the copy and the script is given a plain pointer to it;
// on failure NoConfiguration is set and both are left without one.
bool Station::openConfiguration(QString *error)
{
    if (UseData.isEmpty())
        ReadSys(m_arguments);
    // The model and the script are handed the working copy as a plain pointer, so both must let go
    // of it before reset destroys the object. Resetting first would leave them pointing at freed
    // memory.
    m_config.detach();
    m_script->SetGlobalDataInifile(nullptr);
    m_workingConfig.reset();

    ConfigurationFile file(DataPath, UseData);
    QString reason;
    std::unique_ptr<IniFile> working = file.openWorkingCopy(&reason);
    if (!working) {
        KWMessageDlg(QStringLiteral("Operation:\tOpen specified Corvane settings file (*.kfg)\nResult:\t\tFail\n\n"
                                    "Error: Could not find specified file\n")
                         + QStringLiteral("File name:\t") + UseData + QStringLiteral(".KFG\n")
                         + QStringLiteral("File path:\t") + DataPath
                         + QStringLiteral("\nException:\t") + reason
                         + QStringLiteral("\n\nPlease select another KFG file, without it Corvane will shutdown."),
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
        OperatorPrompts::FileRequest request;
        // A data folder that no longer exists would be a useless start for the dialog, so the
        // general data folder takes its place.
        request.folder = QDir(DataPath).exists() ? DataPath : DataFolder;
        request.filter = QStringLiteral("Corvane Configuration Files(*.KFG)|*.KFG");
        request.defaultExtension = QStringLiteral("KFG");
        const std::optional<QString> chosen = OperatorPrompts::instance().chooseFile(request);
        // A cancelled dialog and a chosen name that is no regular file are treated alike: the name
        // is cleared and no second opening succeeds on the old one.
        if (chosen && QFileInfo(*chosen).isFile()) {
            file = ConfigurationFile::fromFile(*chosen);
            DataPath = withSeparator(file.DataPath());
            UseData = file.UseData();
        } else {
            UseData.clear();
            file = ConfigurationFile();
        }
        // A null file is not tried again, so reason still holds the text of the first attempt when
        // the error below is put together.
        working = file.isNull() ? nullptr : file.openWorkingCopy(&reason);
        if (!working) {
            // Without any configuration the station cannot run: the program ends.
            NoConfiguration = true;
            if (error)
                *error = QStringLiteral("No configuration file: ") + reason;
            return false;
        }
        // The choice is stored only after the chosen file has opened, so a file that turned out
        // unusable is not remembered for the next start.
        m_systemIni->writeChoice(DataPath, UseData);
    }
    // Ownership moves to the member before the script receives the pointer, which therefore stays
    // good until the next openConfiguration resets it.
    m_workingConfig = std::move(working);
    m_script->SetGlobalDataInifile(m_workingConfig.get());
    // The station's configuration is part of its identity in the stores of serial numbers.
    Jobs::of(*m_script).sources.setConfigurationFile(file.configPath());
    Caption = QStringLiteral("Corvane - ") + file.displayName();
    SetupCaption = QStringLiteral("Brix Setup - ") + file.displayName();
    return true;
}

// Runs the load in a fixed order: working copy, values, settings, database, repository text, then
// the callbacks. It returns false when the first or second step fails, with the reason in error if
// one was passed. A database that cannot be reached does not fail the load; it shows in DatabaseOk
// instead.
bool Station::ReadData(QString *error)
{
    if (!openConfiguration(error))
        return false;

    // These are the defaults that come from outside the configuration file. They are gathered
    // before load because defaultFor needs them for keys the file does not hold.
    Cfg::Environment env;
    env.programFolder = QDir::cleanPath(ExePath);
    env.dataFolder = QDir::cleanPath(DataFolder);
    const IniFile vantora(Paths::programParentFolder() + QStringLiteral("/Vantora.ini"));
    env.vantoraFlushChannels = vantora.ReadBool(QStringLiteral("Default"), QStringLiteral("Flush Channels"), false);
    env.vantoraFlushDelay = vantora.ReadInteger(QStringLiteral("Default"), QStringLiteral("Flush Delay"), 10);
    // The script's present setting serves as the default, and applySettings writes the result back
    // to the script. A configuration without this key therefore keeps what was in force before the
    // load.
    env.incrementalFromRegistry = m_script->IncrementalFromRegistry;
    QString loadError;
    if (!m_config.load(m_workingConfig.get(), env, &loadError)) {
        if (error)
            *error = loadError;
        return false;
    }
    // RepositoryBarVisible, tested further down, is set in here, so this must run before the bar's
    // first value is asked for.
    applySettings();
    if (!m_leftoversRemoved)
        removeLeftoversOfKilledSaves();
    connectDatabase();
    // The bar shows a value from the start, read once the store can be reached.
    if (RepositoryBarVisible)
        OnRepositoryUpdate(0);
    changed();
    if (onConfigurationLoaded)
        onConfigurationLoaded();
    return true;
}

// Pushes the loaded values into the station, the engine and the link. The order matters: the
// channel count comes before the list of baud rates, the port before its own section is read, and
// the script path before a zip is unpacked into it. The frame settings are put together last, from
// values already settled.
void Station::applySettings()
{
    // This is a reference and not a copy, so reads through c see what selectPort and setNumber
    // change in m_config further down.
    const Configuration &c = m_config;
    TBrixScript &s = *m_script;
    TBrixComs &link = m_script->Coms;

    ChannelCount = c.channelCount();
    BatchCounting = c.flag(kGeneral, QStringLiteral("Batch Counting"));
    s.IgnoreComPortError = c.flag(kGeneral, QStringLiteral("IgnoreComportErrors"));
    m_dm.ResetDatabaseVersion(); // read again on next use
    s.UseAutoInit = true;
    s.IgnoreFlashTest = c.flag(kGeneral, QStringLiteral("IgnoreFlashTest"));
    s.GenerateReportOnPass = c.flag(QStringLiteral("Report"), QStringLiteral("On Script Pass"));
    s.GenerateReportOnFail = c.flag(QStringLiteral("Report"), QStringLiteral("On Script Fail"));
    // Logging stays off while the log folder does not exist, whatever the configuration says.
    LoggingOn = QDir(LogPath).exists() && c.flag(kGeneral, QStringLiteral("Logging"));

    ComPort = pickComPort(c.comPortNumber());
    // Selecting the port makes the model read that port's fast-baud keys. Without it the lookups
    // in portSection would name a port the model does not hold and would come back empty.
    if (ComPort != c.comPortNumber())
        m_config.selectPort(ComPort);
    OpenComPort();

    // The fast rate of the port in use, among the rates the channel count allows: one the
    // list no longer offers gives way to its first (what the setup dialog's list shows).
    const QString portSection = QStringLiteral("COM%1").arg(ComPort);
    const QList<int> offered = Cfg::fastBaudRates(ChannelCount);
    int tempBaud = int(c.number(portSection, QStringLiteral("TempBaudRate")));
    // With one channel 230400 is on offer; if the station then goes to two channels, the stored
    // 230400 is no longer in the list and becomes 115200. The replacement goes into the working
    // copy as well as the model.
    if (!offered.contains(tempBaud)) {
        tempBaud = offered.first();
        m_config.setNumber(portSection, QStringLiteral("TempBaudRate"), tempBaud);
    }
    // With the flag off the engine runs at 38400, but the stored rate is left alone and applies
    // again once the flag is set.
    s.FastBaudRate = c.flag(portSection, QStringLiteral("QDK FastBaud")) ? tempBaud : 38400;
    s.RevertBack = true;

    ReplyTimeout = c.replyTimeout();
    RetryCount = c.retryCount();
    link.setStopBits(int(c.number(kGeneral, QStringLiteral("Stop Bits"))));
    s.IncrementalFromRegistry = c.flag(kGeneral, QStringLiteral("Incremental from Registry"));
    const bool flush = c.flag(kGeneral, QStringLiteral("Flush Channels"));
    link.setStopChatter(flush);
    // The delay is handed over only while flushing is on; otherwise the link keeps the delay it
    // had.
    if (flush)
        link.setFlushDelay(int(c.number(kGeneral, QStringLiteral("Flush Delay"))));

    s.BarcodeScanRetries = int(c.number(QStringLiteral("Barcode"), QStringLiteral("Scan Retries")));
    s.iNumBrix = ChannelCount;
    SetBarcodeOptions();
    timerMain.setInterval(c.processInterval());

    // broadcastMode is already false for a single channel, so the engine and the frames get the
    // same answer and need no check of their own.
    const bool broadcast = c.broadcastMode();
    s.DoBroadcastIfPossible = broadcast;
    s.UseProductionControlFile = c.flag(kGeneral, QStringLiteral("Prompt PCF Mode"));
    s.DefaultAutoMUX = c.flag(kGeneral, QStringLiteral("AutoMUX"));

    link.SetAttempts(RetryCount);
    link.setTimeout(ReplyTimeout);

    // With counting off the batch members keep their old contents, and applyBatchId gives the
    // channels an empty id instead.
    if (BatchCounting) {
        const BatchStats b = m_systemIni->readBatch();
        BatchSize = b.size;
        BatchPassed = b.passed;
        BatchFailed = b.failed;
        BatchId = b.id;
        if (onBatchLoaded)
            onBatchLoaded();
    }

    RepositoryBarVisible = c.flag(QStringLiteral("Display Repository"), QStringLiteral("Enabled"));
    RepositoryText.clear();
    if (RepositoryBarVisible) {
        s.OnIncRespUpdate = [this](int channel) { OnRepositoryUpdate(channel); };
    } else {
        // Clearing the handler matters on a reload: the one set by an earlier configuration would
        // go on updating a bar that is now switched off.
        s.OnIncRespUpdate = nullptr;
    }

    const QString shortcut = c.value(kGeneral, QStringLiteral("Connect Shortcut"));
    // Zero means no shortcut, and it stays so with more than one channel, where a single key could
    // not tell which channel to connect. "#13" stands for the Enter key; any other text counts by
    // its first character, so "C" gives 67.
    ConnectShortcutKey = 0;
    if (ChannelCount == 1) {
        if (shortcut == QLatin1String("#13"))
            ConnectShortcutKey = 13;
        else if (!shortcut.isEmpty())
            ConnectShortcutKey = shortcut.at(0).unicode();
    }

    const bool showAbort = c.flag(kGeneral, QStringLiteral("Show Abort Button"));

    const int radio = int(c.number(QStringLiteral("Global Connection"), QStringLiteral("Radio")));
    s.GlobalConnectionMethod =
        methodLine(radio, c.value(QStringLiteral("Global Connection"), QStringLiteral("Wait Status")),
                   c.flag(QStringLiteral("Global Connection"), QStringLiteral("Flush")));

    const QString debug = QStringLiteral("Corvane Debug");
    link.SetDebug(c.flag(debug, QStringLiteral("Enabled")));
    if (link.Debug())
        link.SetLogFile(c.value(debug, QStringLiteral("LogFile")));
    // An empty name means no commands log, so the name of an earlier configuration must go before
    // the flag is looked at.
    CommandsLogFile.clear();
    if (c.flag(debug, QStringLiteral("Commands Enabled"))) {
        // The file name gets a "_%s" before its suffix, to be filled in later: "/data/cmd.log"
        // becomes "/data/cmd_%s.log", and "/data/cmd" becomes "/data/cmd_%s.txt".
        const QFileInfo log(c.value(debug, QStringLiteral("Commands LogFile")));
        const QString suffix = log.suffix().isEmpty() ? QStringLiteral("txt") : log.suffix();
        CommandsLogFile = withSeparator(log.path()) + log.completeBaseName() + QStringLiteral("_%s.") + suffix;
    }

    s.SiteKeyFile = c.value(QStringLiteral("DB"), QStringLiteral("Site Key File"));
    s.ScriptPath = c.value(kGeneral, QStringLiteral("Script Path"));
    // The debug folder is made only inside a script folder that exists, so a mistyped path does
    // not create a folder tree here.
    if (QDir(s.ScriptPath).exists())
        QDir(s.ScriptPath).mkpath(QStringLiteral("debug"));
    // The result is not used: UnZipFiles tells the operator itself when it fails, and the load
    // goes on with whatever the script folder holds.
    if (c.flag(QStringLiteral("Zip"), QStringLiteral("Embedded")))
        UnZipFiles();

    // One set of values feeds both the channel states and the window's layout, so the two cannot
    // disagree about count, port or broadcast.
    FrameSettings fs;
    fs.channelCount = ChannelCount;
    fs.comPort = ComPort;
    fs.broadcast = broadcast;
    fs.sendBarcodeCommand = s.SendScannerCommand;
    fs.showAbortButton = showAbort;
    const QString options = QStringLiteral("Global Options");
    fs.connectString = c.value(options, QStringLiteral("Connection String"));
    fs.disconnectString = c.value(options, QStringLiteral("Disconnect String"));
    fs.disconnectingString = c.value(options, QStringLiteral("Disconnecting String"));
    // The multiplexer counts come from the tools' registry and not from the configuration. A
    // channel without an entry gets 0.
    for (int i = 0; i < ChannelFrames::Count; ++i)
        fs.muxCounts[size_t(i)] =
            m_toolsRegistry->ReadInteger(QStringLiteral("Startup"), QStringLiteral("Last MUX Count%1").arg(i), 0);
    m_frameSettings = fs;
    // The states are created and filled before onLayoutFrames is called, so the layout finds the
    // names and enabled marks of this configuration.
    fillChannelStates(fs);
    s.SetShowAbortButton(showAbort);
    if (onLayoutFrames)
        onLayoutFrames(fs);
    loadStatePictures();
}

void Station::loadStatePictures()
{
    const QString section = QStringLiteral("Bitmaps");
    // Pictures of an earlier configuration must not survive into one that uses the defaults.
    CustomBitmaps.clear();
    if (m_config.flag(section, QStringLiteral("Dynamic Load"))) {
        // The files are looked up by state number, key "0" for the first one; the second argument
        // is not needed for that.
        const auto fileOf = [this, &section](int index, const QString &) {
            return m_config.value(section, QString::number(index));
        };
        if (!LoadBitmaps(BitmapsPath, fileOf, CustomBitmaps)) {
            KWMessageDlg(QStringLiteral("Failed to Read in Custom Bitmaps Correctly.\nNow using Defaults!"),
                         OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
            // Switching the flag off keeps the model in step with the default pictures now in use.
            // setFlag also writes it to the working copy.
            m_config.setFlag(section, QStringLiteral("Dynamic Load"), false);
        }
    }
    if (onStatePictures)
        onStatePictures();
}

// The first call creates the channel states; every call then fills the configured channels from fs
// and the model. Channel 0 having a state is the sign that creation is done, so a reload keeps the
// state objects and what they have learned.
void Station::fillChannelStates(const FrameSettings &fs)
{
    TBrixScript &s = *m_script;
    if (!s.ChannelFrames[0]) {
        if (onCreateFrames)
            onCreateFrames();
        for (int i = 0; i < ChannelFrames::Count; ++i) {
            // Slots the window did not fill get a state without a window, owned by
            // m_windowlessStates. The loops below dereference each slot, so none may stay null.
            if (s.ChannelFrames[size_t(i)])
                continue;
            m_windowlessStates[size_t(i)] = std::make_unique<PellState>(false);
            s.ChannelFrames[size_t(i)] = m_windowlessStates[size_t(i)].get();
        }
        for (int i = 0; i < ChannelFrames::Count; ++i) {
            // These starting values are given once, at creation. A reload does not pass here, so a
            // known programmer model and the run state outlive it.
            PellState &st = *s.ChannelFrames[size_t(i)];
            st.Tag = i;
            st.SetAddressNode(i);
            st.RevertAddressNode = -1;
            st.ProgrammerType = 17; // no model known yet
            st.LastCommsOK = false;
            // No unit is under way before the channel's first cycle: a status read while auto
            // programming is off must not mark a row IN PROGRESS (as after a Shutdown).
            st.SetUnitsStopped(true);
        }
    }
    for (int i = 0; i < ChannelFrames::Count; ++i) {
        PellState &st = *s.ChannelFrames[size_t(i)];
        st.DoBroadcastIfPossible = fs.broadcast;
        st.SendBarcodeCommand = fs.sendBarcodeCommand;
        // Broadcast mode and the scanner command were set above this check, so hidden channels
        // have them too.
        if (i >= fs.channelCount)
            continue; // hidden, keeping its run state
        const ChannelSettings ch = m_config.channel(i);
        st.SetIdent(i);
        st.SetFrameEnabled(ch.enabled);
        st.SetMachineName(ch.name);
        st.ComNumber = fs.comPort;
        st.SetAddressNode(ch.address);
        s.ScriptLines[size_t(i)].clear(); // the next tick reads the script again

        // Per-channel reset: version, serial number, multiplexer list.
        st.SetVersionNumber(QString());
        st.SerialNo = 0;
        // The positions the configuration switches off stay off whatever count the last run
        // left: a station's first run (or the first after a crash) learns that it drives a
        // multiplexer only when the programmer answers, and must not program them meanwhile.
        const int mux = fs.muxCounts[size_t(i)];
        // Eight entries, each followed by a comma: with only Channel2 switched off the list reads
        // "1,1,0,1,1,1,1,1,".
        QString enabledList;
        const QString section = QStringLiteral("MUX Programmer %1").arg(i);
        for (int c = 0; c < 8; ++c)
            enabledList += m_config.flag(section, QStringLiteral("Channel%1").arg(c)) ? QStringLiteral("1,")
                                                                                     : QStringLiteral("0,");
        st.MUXEnabledList = enabledList;
        st.SetMUXCount(mux);
        st.ConnectString = fs.connectString;
        st.DisconnectString = fs.disconnectString;
        st.DisconnectingString = fs.disconnectingString;
    }
    applyBatchId();
}

// With batch counting off the id is emptied and not just left, so records made afterwards do not
// carry the id of an earlier batch.
void Station::applyBatchId()
{
    for (PellState *st : m_script->ChannelFrames)
        if (st)
            st->Batch_Id = BatchCounting ? BatchId : QString();
}

void Station::SetBarcodeOptions()
{
    const QString barcode = QStringLiteral("Barcode");
    TBrixScript &s = *m_script;
    // Two set-ups exclude each other: one scanner chosen by name, or scanners on multiplexer
    // addresses. Only the first looks at the registry's scanner list.
    if (!m_config.flag(barcode, QStringLiteral("MultiPlexer"))) {
        QStringList names;
        const int supported = m_barcodeRegistry->ReadInteger(QStringLiteral("Barcode Scanners"),
                                                             QStringLiteral("Supported"), 0);
        for (int i = 0; i < supported; ++i)
            names.append(m_barcodeRegistry->ReadString(QStringLiteral("Scanner %1").arg(i),
                                                       QStringLiteral("Name"), QString()));
        // The position in the list is the scanner's type and also the number of its "Scanner n"
        // section. The name must match exactly, case included; an unknown or empty choice that is
        // not listed gives -1.
        s.BarcodeScannerType = int(names.indexOf(m_config.value(barcode, QStringLiteral("232 Scanner"))));
        s.SendScannerCommand = true;
        // A USB scanner has no serial port to set up, so it needs only its id.
        if (s.BarcodeScannerType != ScannerDefinitions::UsbScanner) {
            s.ScannerTimeout = int(m_config.number(barcode, QStringLiteral("Timeout 2")));
            SetupScanner();
        } else {
            s.BarcodeAddress1 = m_config.value(barcode, QStringLiteral("ScannerID")); // the USB scanner id
        }
    } else {
        s.BarcodeScannerType = -1; // a scanner chosen by an earlier load is not read any more
        s.BarcodeAddress1 = m_config.value(barcode, QStringLiteral("Address1"));
        s.BarcodeAddress2 = m_config.value(barcode, QStringLiteral("Address2"));
    }
}

void Station::SetupScanner()
{
    TBrixScript &s = *m_script;
    // The port is closed before its number and line settings change. A failure to close is ignored
    // so that it cannot break off the load.
    try {
        s.BarcodePort.setOpen(false);
    } catch (const std::exception &) {
    }
    s.BarcodePort.setComNumber(portNumberOf(m_config.value(QStringLiteral("Barcode"), QStringLiteral("Port 2"))));
    // With no scanner chosen the section is "Scanner -1", which holds nothing: defaults.
    const QString section = QStringLiteral("Scanner %1").arg(s.BarcodeScannerType);
    const RegIniFile &reg = *m_barcodeRegistry;
    // With no scanner chosen, baud rate, data bits, stop bits and parity stay as the port has
    // them.
    if (s.BarcodeScannerType >= 0) {
        s.BarcodePort.setBaud(reg.ReadInteger(section, QStringLiteral("Baud"), 19200));
        s.BarcodePort.setDataBits(reg.ReadInteger(section, QStringLiteral("DataBits"), 8));
        s.BarcodePort.setStopBits(reg.ReadInteger(section, QStringLiteral("StopBits"), 1));
        const int parity = ScannerDefinitions::parityItem(reg.ReadString(section, QStringLiteral("Parity"), QStringLiteral("N")));
        // A negative item means the parity text was not recognised, and the port keeps its parity.
        if (parity >= 0)
            s.BarcodePort.setParity(ScannerDefinitions::parityOfItem(parity));
    }
    s.SendScannerCommand = reg.ReadBool(section, QStringLiteral("Send Command"), true);
    s.ScannerCommand = reg.ReadString(section, QStringLiteral("Command"), QString());
    // The cast keeps the low eight bits: 13, the default, is a carriage return, and a stored 269
    // would also end up as 13.
    s.ScannerAckChar = quint8(reg.ReadInteger(section, QStringLiteral("Ack Char"), 13));
    s.ScannerIgnoreBytes = reg.ReadInteger(section, QStringLiteral("Ignore Bytes"), 0);
    s.ScannerIgnoreIf = reg.ReadString(section, QStringLiteral("Ignore If"), QString());
    Jobs::of(s).barcode.ResetEventMode();
}

// Closes the database, points it at this configuration's connection and tests it. A failed test
// hides the channel area and stops the main timer, so no channel is worked on without a database.
void Station::connectDatabase()
{
    // Without a configured connection: a supported one the tools stored, else the default
    // SQLite database in the data folder.
    QString fallback = m_toolsRegistry->ReadString(QStringLiteral("DB"), QStringLiteral("Connection"), QString());
    const Tdm::Provider provider = Tdm::ProviderOf(fallback);
    // Only the stored fallback is tested for its provider; a connection named in the configuration
    // is used as it stands.
    if (provider != Tdm::Provider::SQLite && provider != Tdm::Provider::PostgreSQL)
        fallback = Tdm::DefaultConnectionString();
    m_dm.Close();
    const QString configured = m_config.dbConnection();
    m_dm.SetConnectionString(configured.isEmpty() ? fallback : configured);
    // The string is read back from the module, so the script works with exactly what the module
    // holds, fallback included.
    m_script->ConnectionString = m_dm.ConnectionString();
    // The hint is shown to the operator, so the password is masked first. Each ';' then becomes a
    // line break, which puts one property on a line.
    DatabaseHint = QStringLiteral("Run Database Explorer against database connection\n")
                   + MaskConnectionPassword(m_dm.ConnectionString()).replace(QLatin1Char(';'), QLatin1Char('\n'));

    DatabaseOk = m_script->records().CheckDBConnection();
    if (DatabaseOk) {
        ChannelAreaShown = true;
        InfoPanelText.clear();
    } else {
        ChannelAreaShown = false;
        InfoPanelText = DatabaseFailedText;
        timerMain.stop();
        MainTimerAllowed = false;
    }
}

// Called once by the load with channel 0, and afterwards by the engine through OnIncRespUpdate for
// as long as the bar is on.
void Station::OnRepositoryUpdate(int channel)
{
    const QString section = QStringLiteral("Display Repository");
    QString description = m_config.value(section, QStringLiteral("Description"));
    QString value, message;
    // A read-only look: the source neither advances nor raises this event again. While another
    // station holds the store's lock the display keeps what it showed.
    IncrementalSources &sources = Jobs::of(*m_script).sources;
    // The old text is kept only when the read failed because the store is busy. After any other
    // failure the text is still rebuilt, with whatever value holds.
    if (!sources.GetIncrementalData(channel, false, false, m_config.value(section, QStringLiteral("INC")), description,
                                    value, message)
        && sources.waitingForStore(channel))
        return;
    // The label comes from the configuration again, because description was handed to
    // GetIncrementalData and need not be the plain label any more.
    RepositoryText = m_config.value(section, QStringLiteral("Description")) + QStringLiteral("=") + value;
    changed();
}

bool Station::UnZipFiles()
{
    const QString zip = m_config.value(QStringLiteral("Zip"), QStringLiteral("File"));
    if (zip.isEmpty() || !QFileInfo(zip).isFile()) {
        KWMessageDlg(QStringLiteral("Failed to find Zip file"), OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
        return false;
    }
    // Unpacked here and now: the scripts the load goes on to read are the zip's.
    QDir().mkpath(m_script->ScriptPath);
    // The password is turned into bytes of its own so that they can be overwritten right after the
    // extraction, whether it worked or not.
    QByteArray password = m_config.zipPassword().toUtf8();
    QString reason;
    const bool ok = ZipExtractor::extract(zip, m_script->ScriptPath, password, &reason);
    password.fill('\0');
    if (!ok) {
        qCWarning(lcShell).noquote() << "zip" << zip << "not unpacked:" << reason;
        KWMessageDlg(QStringLiteral("Failed to unpack the Zip file ") + zip + QStringLiteral("\n") + reason,
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    }
    return ok;
}
