#include "engine/BrixScript.h"

#include "platform/Paths.h"

#include <QFile>
#include <QTextStream>

Q_LOGGING_CATEGORY(lcScript, "corvane.script")

namespace {

// The program's own version as one line, in the form the Windows version resource gave.
QString programVersionText()
{
    const QStringList parts = QStringLiteral(CORVANE_VERSION).split(QLatin1Char('.'));
    auto part = [&](int i) { return i < parts.size() ? parts.at(i).toInt() : 0; };
    if (part(2) == 0)
        return QStringLiteral("Version %1.%2 (Build %3)").arg(part(0)).arg(part(1)).arg(part(3));
    return QStringLiteral("Version %1.%2 (Build %3.%4)").arg(part(0)).arg(part(1)).arg(part(2)).arg(part(3));
}

// The commands' view of the shared link.
class ComsLink : public ProgrammerLink
{
public:
    explicit ComsLink(TBrixComs &coms) : m_coms(coms) {}
    bool WaitForAck(int code, char address, const QByteArray &data, quint8 &error) override
    {
        return m_coms.WaitForAck(quint8(code), address, reinterpret_cast<const quint8 *>(data.constData()),
                                 int(data.size()), error);
    }
    bool WaitForData(int code, char address, const QByteArray &data, QByteArray &reply, int expectedLength,
                     quint8 &error) override
    {
        std::array<quint8, TBrixScript::DataBlockSize> buffer{};
        const bool ok = m_coms.WaitForData(quint8(code), address, reinterpret_cast<const quint8 *>(data.constData()),
                                           int(data.size()), buffer, expectedLength, error);
        reply = QByteArray(reinterpret_cast<const char *>(buffer.data()),
                           qBound(0, m_coms.BytesReturned(), int(buffer.size())));
        return ok;
    }
    int Timeout() const override { return m_coms.Timeout(); }

private:
    TBrixComs &m_coms;
};

} // namespace

TBrixScript::TBrixScript()
{
    Coms.setComNumber(1);
    Coms.setBaud(38400);
    Coms.setTimeout(1000);
    Coms.SetAttempts(3);
    m_link = std::make_unique<ComsLink>(Coms);
    BarcodePort.setComNumber(2);
    const QString folder = Paths::programFolder() + QLatin1Char('/');
    ScriptPath = folder + QStringLiteral("Scripts");
    DebugFile = folder + QStringLiteral("debug.txt");
}

TBrixScript::~TBrixScript() = default;

void TBrixScript::SetAutoProgram(bool value)
{
    if (value == AutoProgram)
        return;
    AutoProgram = value;
    ProjectCollection.clear();
    GlobalProjectsList.clear();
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
    if (OnScriptPass)
        OnScriptPass(channel);
}

void TBrixScript::TriggerScriptFailEvent(int channel)
{
    if (OnScriptFail)
        OnScriptFail(channel);
}

void TBrixScript::TriggerScriptProgressEvent(int channel, int value, int total)
{
    if (OnScriptProgress)
        OnScriptProgress(channel, value, total);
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

void TBrixScript::WriteLine(const QString &message, int channel, bool verbose, bool prefix)
{
    if (!ConsoleRun)
        return;
    if (OnConsoleWrite) {
        OnConsoleWrite(message, channel, verbose, prefix);
        return;
    }
    QTextStream out(stdout);
    if (prefix)
        out << "ConsoleQDK>";
    out << message << Qt::endl;
}

void TBrixScript::LogDebugInfo(const QString &text)
{
    QFile file(DebugFile);
    if (!file.open(QIODevice::Append))
        return;
    QString line = text;
    line.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    line.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    file.write(line.toLatin1() + QByteArrayLiteral("\r\n"));
}

void TBrixScript::UpdateTimer(int channel)
{
    PellState *f = ChannelFrames[channel];
    if (!f || !f->TimerRunning)
        return;
    const qint64 seconds = qMax<qint64>(0, f->StartTime.secsTo(QDateTime::currentDateTime()));
    f->SetScriptTimeLabel(QStringLiteral("%1:%2")
                               .arg((seconds / 60) % 60, 2, 10, QLatin1Char('0'))
                               .arg(seconds % 60, 2, 10, QLatin1Char('0')));
}

QString TBrixScript::GetLine(int channel, int n) const
{
    const QStringList &lines = ScriptLines[channel];
    return n >= 0 && n < lines.size() ? lines.at(n) : QString();
}

QString TBrixScript::GetExeVersionNumber() const
{
    return QStringLiteral("\nVantora Corvane ") + programVersionText();
}
