// The upload tool Ferrier (project uploads and firmware upgrades) and the database
// explorer Sieve. The upload tool gets the serial bus to itself: the main loop stops, both
// ports close, and afterwards the timer and the port come back in every case; when the
// tool ran, every channel reads its script and project list again at the next tick.

#include "shell/MainLoop.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "platform/Clock.h"
#include "platform/KWMessageDlg.h"
#include "platform/Paths.h"
#include "records/DModule.h"
#include "shell/ChannelScripts.h"
#include "shell/ConfigurationFile.h"
#include "shell/Startup.h"

#include <QFileInfo>
#include <QProcess>
#include <QProcessEnvironment>

namespace {

constexpr int kBaseBaud = 38400;
constexpr int kMuxFlags = 8;
// Where the explorer finds the database password: never on its command line, which every
// user of the machine can read.
const char kPasswordVariable[] = "VANTORA_DB_PASSWORD";

void showError(const QString &text)
{
    KWMessageDlg(text, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
}

} // namespace

// Builds the tool's command line in a fixed order: configuration file, collection, options, one
// multiplexer entry per channel that has one, then the programmer's own arguments. An empty
// collection still takes its place as an empty argument, so the positions do not shift.
QStringList MainLoop::UploadArguments(const QString &collection) const
{
    const TBrixScript &s = m_station.Script();
    QStringList args;
    args << ConfigurationFile(m_station.DataPath, m_station.UseData).configPath() << collection;
    // Needs one channel and a collection that is an existing file; the bare folder that
    // actUploadExecute passes when no collection is named does not qualify.
    if (m_station.ChannelCount == 1 && !collection.isEmpty() && QFileInfo(collection).isFile())
        args << QStringLiteral("/SHOWMIN");
    // Bounded by the array size as well as the channel count, since ChannelFrames is indexed
    // directly; channels without a frame are passed over.
    for (int j = 0; j < s.iNumBrix && j < TBrixScript::MaxChannels; ++j) {
        if (!s.ChannelFrames[size_t(j)])
            continue;
        const int count = s.frame(j).GetMUXCount();
        if (count <= 0)
            continue;
        QString flags;
        const QString section = QStringLiteral("MUX Programmer %1").arg(j);
        // Eight digits are written whatever the count is. Channel 0 with a count of 4 and only
        // flags 0 and 2 set gives "/MUXProgrammer0=410100000": the count, then the flags with
        // Channel0 first.
        for (int c = 0; c < kMuxFlags; ++c)
            flags += m_station.config().flag(section, QStringLiteral("Channel%1").arg(c)) ? QLatin1Char('1')
                                                                                           : QLatin1Char('0');
        args << QStringLiteral("/MUXProgrammer%1=%2").arg(j).arg(count) + flags;
    }
    args << QStringLiteral("-VAToolsMode");
    // Split at spaces so that each option is an argument of its own; doubled spaces or an empty
    // string add none.
    args << s.programmer().GetArgString().split(QLatin1Char(' '), Qt::SkipEmptyParts);
    return args;
}

void MainLoop::UploadNow(const QString &collection)
{
    RunFerrier(UploadArguments(collection));
}

void MainLoop::OnRunFerrier(const QString &collection)
{
    UploadNow(collection);
}

void MainLoop::actFirmwareUpgradeExecute()
{
    UploadNow(QString());
}

// Uploads the collection that channel 0's script names, or hands over the script folder when it
// names none. The notice is shown only if the script file exists and channel 0 has a frame to
// describe; the upload starts either way, as the box offers nothing but OK.
void MainLoop::actUploadExecute()
{
    const TBrixScript &s = m_station.Script();
    const QString cell = m_station.config().channel(0).scriptFile;
    const QString script = Paths::findFile(s.ScriptPath, cell);
    const QString named = GetDefaultCollection(s.ScriptPath, cell);
    const QString collection =
        named.isEmpty() ? s.ScriptPath + QLatin1Char('/') : Paths::findFile(s.ScriptPath, named);
    if (!cell.isEmpty() && QFileInfo(script).isFile() && s.ChannelFrames[0]) {
        const PellState &f = s.frame(0);
        const QFileInfo info(collection);
        KWMessageDlg(
            QStringLiteral("Operation: Upload Programming Projects which are referenced in the Script File\n\n"
                           "The Script File which you have selected requires that new Programming Project(s) "
                           "contained in the specified Project Collection are uploaded.\n")
                + QStringLiteral("\nProgrammer:\t\t") + f.GetMachineName()
                + QStringLiteral("\nScript File Name:\t\t") + f.GetScriptName()
                + QStringLiteral("\nProject Collection:\t") + info.fileName()
                + QStringLiteral("\nProject Collection Path:\t") + info.path() + QLatin1Char('/')
                + QStringLiteral("\n\nPress <OK> to launch the Ferrier and then follow the on-screen instructions "
                                 "to upload the specified Project Collection."),
            OperatorPrompts::MessageType::Information, OperatorPrompts::Ok);
    }
    UploadNow(collection);
}

// Runs the tool with the bus released and returns true only when it ran. Each failure after the
// guard is made returns through it, leaving the scripts and the baud rate as they were.
bool MainLoop::RunFerrier(const QStringList &arguments)
{
    // Returns before the guard exists, so a second request cannot clear the flag or restart the
    // timer and port under a tool that is still running.
    if (m_toolRunning)
        return false;
    TBrixScript &s = m_station.Script();
    m_station.MainTimerAllowed = false;
    m_station.timerMain.stop();
    m_toolRunning = true;
    changed();

    // Whatever happens below, the main loop and the port come back.
    struct Restore
    {
        // The destructor runs after the return value is set and after the last statement of the
        // body, so on success the port reopens with the baud rate set there. A loop closed in the
        // meantime gets neither timer nor port back, but the running flag is still cleared and the
        // change announced.
        MainLoop &loop;
        ~Restore()
        {
            Station &st = loop.m_station;
            loop.m_toolRunning = false;
            if (!loop.m_closed) {
                st.MainTimerAllowed = true;
                st.timerMain.start();
                st.OpenComPort();
            }
            loop.changed();
        }
    } restore{*this};

    s.programmer().CloseComPort();
    try {
        s.BarcodePort.setOpen(false);
    } catch (const std::exception &) {
        // A scanner port that would not close is left to the tool to complain about.
    }
    Clock::waitPumping(100);

    const QString path = FindFerrier(toolFolders());
    if (!QFileInfo(path).isFile()) {
        showError(QStringLiteral("Error - could not find Ferrier! "));
        return false;
    }
    // The port may have been opened again during the wait or the search for the tool; it is closed
    // once more, with the same pause, before the tool starts.
    if (s.Coms.Open()) {
        s.programmer().CloseComPort();
        Clock::waitPumping(100);
    }
    QString error;
    if (!ExecuteAndWait(path, arguments, &error)) {
        showError(error);
        return false;
    }
    // Done only after a successful run, because the tool may have changed what the scripts refer
    // to. Empty lines and an empty hint are what make the channel read both again.
    for (int i = 0; i < m_station.ChannelCount && i < TBrixScript::MaxChannels; ++i) {
        s.ScriptLines[size_t(i)].clear();
        // The hint keeps the state of the last project-list read: empty, it is read again.
        if (s.ChannelFrames[size_t(i)])
            s.frame(i).labVersion.hint.clear();
    }
    s.Coms.setBaud(kBaseBaud);
    return true;
}

void MainLoop::actSieveExecute()
{
    const QString path = FindSieve(toolFolders());
    if (!QFileInfo(path).isFile()) {
        showError(QStringLiteral("Failed to find Database Explorer.\n") + path);
        return;
    }
    const QString connection = m_station.Script().ConnectionString;
    const QString password = ExtractProperty(connection, QStringLiteral("PASSWORD="));
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    // A value inherited from this process's own environment is removed first; otherwise a
    // connection without a password would hand the explorer an unrelated one.
    environment.remove(QLatin1String(kPasswordVariable));
    if (!password.isEmpty())
        environment.insert(QLatin1String(kPasswordVariable), password);
    QProcess process;
    process.setProgram(path);
    // With a password present, the argument carries the connection string with its password
    // blanked, and the environment carries the password. Without one the string is passed as it
    // is.
    process.setArguments({password.isEmpty() ? connection : ReplaceConnectionPassword(connection, QString())});
    process.setProcessEnvironment(environment);
    process.setWorkingDirectory(QFileInfo(path).absolutePath());
    process.setStandardInputFile(QProcess::nullDevice());
    // Detached, the explorer outlives this local QProcess object, whose destructor would otherwise
    // end it. The result therefore tells only whether it started, not how it finishes.
    if (!process.startDetached()) {
        qCWarning(lcShell).noquote() << "database explorer not started:" << path << process.errorString();
        showError(QStringLiteral("Failed to Launch Sieve Database Explorer"));
        return;
    }
    qCInfo(lcShell).noquote() << "database explorer started:" << path;
}
