/*
 * Sets up the script engine with its default link settings and paths, and holds the small
 * operations the runners share: raising events, console and debug output, the channel timer and
 * script line lookup. Prompts, clock, link and records are reached through one services struct, so
 * a replacement put there takes effect at the next call. Events do nothing while unbound.
 * Per-channel arrays are mostly indexed unchecked, so callers must pass a channel from 0 to 31.
 */
#include "engine/BrixScript.h"

#include "engine/FailurePath.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "engine/UnitLife.h"
#include "engine/Waits.h"
#include "link/ComsLink.h"
#include "platform/Clock.h"
#include "platform/CodePage.h"
#include "platform/FileVersion.h"
#include "platform/OperatorPrompts.h"
#include "platform/Paths.h"
#include "platform/Registry.h"
#include "platform/StdStreams.h"


Q_LOGGING_CATEGORY(lcScript, "corvane.script")

TBrixScript::TBrixScript()
    : m_comsLink(std::make_unique<ComsLink>(Coms)),
      m_ownRecords(std::make_unique<RecordOps>(*this)),
      m_programmer(std::make_unique<ProgrammerOps>(*this)),
      m_waits(std::make_unique<Waits>(*this)),
      m_failure(std::make_unique<FailurePath>(*this)),
      m_units(std::make_unique<UnitLives>(*this))
{
    Coms.setComNumber(1);
    Coms.setBaud(38400);
    Coms.setTimeout(1000);
    Coms.SetAttempts(3);
    // The handler is looked up when the error occurs, so OnComPortError may be bound or cleared
    // long after construction.
    m_comsLink->onPortError = [this] {
        if (OnComPortError)
            OnComPortError();
    };
    // The helpers above were built before m_services, which the class declares after them, so
    // their constructors must not use the engine's services. From here on Link() and records()
    // have something to return.
    m_services.link = m_comsLink.get();
    m_services.records = m_ownRecords.get();
    BarcodePort.setComNumber(2);
    const QString folder = Paths::programFolder() + QLatin1Char('/');
    ScriptPath = folder + QStringLiteral("Scripts");
    DebugFile = folder + QStringLiteral("debug.txt");
    Registry registry;
    // Without the key the header's default of true stays in force.
    if (registry.OpenKey(QStringLiteral("Software\\Vantora\\Incremental\\Location"), false))
        IncrementalFromRegistry = registry.ReadBool(QStringLiteral("Registry"), true);
}

// Defined here because the header only forward-declares most of the owned classes, and unique_ptr
// needs the complete types to delete them.
TBrixScript::~TBrixScript() = default;

OperatorPrompts &TBrixScript::prompts() const
{
    return m_services.prompts ? *m_services.prompts : OperatorPrompts::instance();
}

ClockSource &TBrixScript::clock() const
{
    return m_services.clock ? *m_services.clock : *Clock::source();
}

void TBrixScript::SetAutoProgram(bool value)
{
    // Setting the same value again must not clear the loaded project lists.
    if (value == AutoProgram)
        return;
    AutoProgram = value;
    ProjectCollection.clear();
    GlobalProjectsList.clear();
    // In step-over mode the project lists are still cleared, but the channels keep their
    // connection state and files.
    if (StepOver)
        return;
    for (int ch = 0; ch < iNumBrix && ch < MaxChannels; ++ch) {
        PellState *f = ChannelFrames[ch];
        if (!f)
            continue;
        f->SetConnectionState(csNone);
        f->JigSwitchHasBeenOpen = false;
        f->BaseProjectValidated = false;
        f->SetPromptNVRFileName(QString());
        f->SetProductionControlFile(QString());
    }
}

void TBrixScript::SetShowAbortButton(bool value)
{
    for (PellState *f : ChannelFrames)
        if (f)
            f->ShowAbortButton = value;
}

void TBrixScript::TriggerScriptEvent(int channel)
{
    if (OnScriptProcess)
        OnScriptProcess(channel);
}

void TBrixScript::TriggerScriptPassEvent(int channel)
{
    // The unit is told first and even when no handler is bound, so OnScriptPass runs after the
    // pass is noted.
    if (channel >= 0 && channel < MaxChannels)
        units().passSaid(channel);
    if (OnScriptPass)
        OnScriptPass(channel);
}

void TBrixScript::TriggerScriptFailEvent(int channel)
{
    if (OnScriptFail)
        OnScriptFail(channel);
}

void TBrixScript::TriggerScriptUsingChangeEvent(int channel, const QString &text)
{
    if (OnScriptUsingChange)
        OnScriptUsingChange(channel, text);
}

void TBrixScript::TriggerScriptMessage(int channel, const QString &text)
{
    if (OnScriptMessage)
        OnScriptMessage(channel, text);
}

bool TBrixScript::TriggerRunFerrier(const QString &projectCollection)
{
    if (!OnRunFerrier)
        return false;
    OnRunFerrier(projectCollection);
    return true;
}

void TBrixScript::TriggerScriptProgressEvent(int channel, int value, int total)
{
    if (OnScriptProgress)
        OnScriptProgress(channel, value, total);
}

QString TBrixScript::siteKeyFile() const
{
    return SiteKeyFile.isEmpty() ? Paths::userDataFolder() + QStringLiteral("/s2-site.key") : SiteKeyFile;
}

void TBrixScript::WriteLine(const QString &message, int channel, bool verbose, bool prefix)
{
    if (!ConsoleRun)
        return;
    if (OnConsoleWrite) {
        OnConsoleWrite(message, channel, verbose, prefix);
        return;
    }
    // Never waits for the reader of the program's standard output.
    StdStreams::writeLine(1, ((prefix ? QStringLiteral("ConsoleQDK>") : QString()) + message + QLatin1Char('\n')).toLocal8Bit());
}

void TBrixScript::LogDebugInfo(const QString &text)
{
    QString line = text;
    // Reducing to bare line feeds first keeps existing pairs from being doubled: "a\r\nb\nc"
    // becomes "a\r\nb\r\nc", not "a\r\r\nb\r\nc".
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    line.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    // 8-bit text as the Windows station wrote it: Windows-1252, whose letters (€, š, curly
    // quotes, dashes) a message from a record or a script keeps.
    m_debugLog.append(DebugFile, CodePage::encodeWindows1252(line) + QByteArrayLiteral("\r\n"));
}

void TBrixScript::UpdateTimer(int channel)
{
    PellState *f = ChannelFrames[channel];
    if (!f || !f->TimerRunning)
        return;
    // A system clock set back during the run would give a negative time, which is shown as zero.
    const qint64 seconds = qMax<qint64>(0, f->StartTime.secsTo(QDateTime::currentDateTime()));
    // Minutes wrap at the hour: 3725 seconds shows as 02:05.
    f->SetScriptTimeLabel(QStringLiteral("%1:%2")
                               .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                               .arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

QString TBrixScript::GetLine(int channel, int n) const
{
    const QStringList &lines = ScriptLines[channel];
    return n >= 0 && n < lines.size() ? lines.at(n) : QString();
}

QString TBrixScript::ScriptLineAt(int channel) const
{
    const int current = CurrentLine[channel];
    const QString line = GetLine(channel, current);
    const StandIn &s = StandIns[channel];
    return s.index == current && !line.isEmpty() && line == s.standIn ? s.script : line;
}

QString TBrixScript::GetExeVersionNumber() const
{
    return QStringLiteral("\nVantora Corvane ") + FileVersion::programVersionText();
}
