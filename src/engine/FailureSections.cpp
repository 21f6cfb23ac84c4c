// FailurePath: a failed line inside a retry or a test section. The operator may repeat the
// section, abandon it or fail the unit; a test section also records its test's outcome.
// The section's start line carries the attempt counter, so a repeated section finds it.

#include "engine/FailurePath.h"

#include "engine/BrixScript.h"

#include "link/BrixInfo.h"
#include "platform/KWMessageDlg.h"
#include "platform/UtilsVCL.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"

namespace {

const QString kHash = QStringLiteral("#");

// A missing or non-numeric field gives the fallback, so a start line that carries no counter yet
// reads as count 0.
int fieldNumber(const QString &line, int n, int fallback)
{
    bool ok = false;
    const int value = gGetWord(line, n, kHash).trimmed().toInt(&ok);
    return ok ? value : fallback;
}

// The parts of a test section's start line, written tag#name #retries#message#count. For example,
// StartTestSection T1#Volts #2#Check leads#1 gives tag T1, name Volts, retries 2, message Check
// leads and count 1.
struct TestSectionLine
{
    QString tag, name, message;
    int retries = 1;
    int count = 0;

    explicit TestSectionLine(const QString &line)
    {
        // The keyword StartTestSection is 16 characters long; cutting it off leaves the tag as the
        // first field, while the other fields are counted in the whole line.
        tag = gGetWord(line.mid(16), 1, kHash).trimmed();
        name = gGetWord(line, 2, kHash).trimmed();
        retries = fieldNumber(line, 3, 1);
        message = gGetWord(line, 4, kHash);
        count = fieldNumber(line, 5, 0);
    }
    // Must keep the field order the constructor reads, because the result replaces the start line
    // and is parsed again at the next failure.
    QString withCount(int n) const
    {
        return QStringLiteral("StartTestSection ") + tag + kHash + name + QStringLiteral(" #")
               + QString::number(retries) + kHash + message + kHash + QString::number(n);
    }
};

} // namespace

// An open retry section takes the failure before a test section does. Both indexes are -1 once the
// default error handler is loaded, so its failing lines get false here and no prompt.
bool FailurePath::SectionFailureEndsCall(int channel, const QString &message, const QString &errorText)
{
    const PellState &f = m_engine.frame(channel);
    if (f.StartRetrySection >= 0)
        return retrySectionFailure(channel, message, errorText);
    if (f.StartTestSection >= 0)
        return testSectionFailure(channel, message, errorText);
    return false;
}

bool FailurePath::retrySectionFailure(int channel, const QString &message, const QString &errorText)
{
    PellState &f = m_engine.frame(channel);
    const int start = f.StartRetrySection;
    const QString line = m_engine.GetLine(channel, start);
    const int max = fieldNumber(line, 2, 0);
    const QString question = gGetWord(line, 3, kHash);
    const int done = fieldNumber(line, 4, 0);
    // The counter goes up with each Yes: with max 2 the counts 0, 1 and 2 still ask, and 3 returns
    // false without a prompt.
    if (done > max)
        return false;

    const int answer = askOperator(message, errorText, question, done, max);
    int &current = m_engine.CurrentLine[channel];
    if (answer == mrYes) {
        if (start < m_engine.ScriptLines[channel].size())
            m_engine.ScriptLines[channel][start] = QStringLiteral("StartRetrySection #") + QString::number(max) + kHash
                                                   + question + kHash + QString::number(done + 1);
        current = start + 1;
        return true;
    }
    if (answer == mrAbort) {
        // The search starts at the current line, and the cursor lands on the end line itself, not
        // behind it.
        const int end = FindCommandInList(current, m_engine.ScriptLines[channel], QStringLiteral("EndRetrySection"));
        if (end >= 0)
            current = end;
        else
            m_engine.TriggerScriptMessage(channel, QStringLiteral("Retry Abort Failed"));
        return true;
    }
    return false;
}

bool FailurePath::testSectionFailure(int channel, const QString &message, const QString &errorText)
{
    PellState &f = m_engine.frame(channel);
    const int start = f.StartTestSection;
    const TestSectionLine section(m_engine.GetLine(channel, start));
    int &current = m_engine.CurrentLine[channel];

    // Retries of -1 mark a test that may fail: no prompt, the FAIL goes into the results and the
    // run moves on. A missing field reads as 1, so the script has to write -1 explicitly.
    if (section.retries == -1) {
        m_engine.records().StoreTestResults(channel, section.tag, section.name, section.count, QStringLiteral("FAIL"),
                                            message);
        if (!f.AutoMUX && f.GetMUXCount() > 0)
            f.SetMUXChannelStatus(f.GetCurrentMUXChannel(), -2, QStringLiteral("FAIL"),
                                  section.name + QStringLiteral(" - FAIL"), f.GetId(), true);
        if (!f.GetAutoProgramProject().isEmpty()) {
            QString logMessage = message;
            m_engine.records().LogDiagnosticInfo(channel, logMessage);
        }
        m_engine.programmer().ResetBrix(channel);
        const int end = FindCommandInList(current, m_engine.ScriptLines[channel], QStringLiteral("EndTestSection"));
        if (end >= 0) {
            // The cursor passes over the end line, so the section is closed here; an index left
            // behind would make a later failure count as this test's.
            current = end + 1;
            f.StartTestSection = -1;
        } else {
            m_engine.TriggerScriptMessage(channel, QStringLiteral("Failed Test Skip FAIL"));
        }
        return true;
    }

    // Once the count exceeds the retries nobody is asked: the test is stored as FAIL, and false
    // leaves the failure to the caller.
    if (section.count > section.retries) {
        m_engine.records().StoreTestResults(channel, section.tag, section.name, section.count, QStringLiteral("FAIL"),
                                            QString());
        return false;
    }

    const int answer = askOperator(message, errorText, section.message, section.count, section.retries);
    if (answer == mrYes) {
        if (start < m_engine.ScriptLines[channel].size())
            m_engine.ScriptLines[channel][start] = section.withCount(section.count + 1);
        current = start + 1;
        // The section was parsed before its line was rewritten, so this stores the failed attempt
        // under its old count, with no outcome yet.
        m_engine.records().StoreTestResults(channel, section.tag, section.name, section.count, QString(), QString());
        return true;
    }
    if (answer == mrAbort) {
        m_engine.records().StoreTestResults(channel, section.tag, section.name, section.count, QStringLiteral("ABORT"),
                                            QString());
        const int end = FindCommandInList(current, m_engine.ScriptLines[channel], QStringLiteral("EndTestSection"));
        if (end >= 0)
            current = end;
        else
            m_engine.TriggerScriptMessage(channel, QStringLiteral("Retry Abort Failed"));
        return true;
    }
    m_engine.records().StoreTestResults(channel, section.tag, section.name, section.count, QStringLiteral("FAIL"),
                                        QString());
    return false;
}

// Yes repeats the section, Abort abandons it; anything else (No, a closed box) fails the unit.
int FailurePath::askOperator(const QString &message, const QString &errorText, const QString &question, int attempt,
                             int offered)
{
    QString text = QStringLiteral("Error - ") + message + QLatin1Char('\n') + errorText + QStringLiteral("\n\n")
                   + question + QStringLiteral("\n\nRetry ") + QString::number(attempt) + QStringLiteral(" out of ")
                   + QString::number(offered);
    // Replaced after joining, so a written line break in the message or error text is expanded as
    // well as one in the question.
    text.replace(QStringLiteral("\\n"), QStringLiteral("\n"));
    return KWMessageDlg(m_engine.prompts(), text, TMsgDlgType::Error,
                        TMsgDlgButtons(OperatorPrompts::Yes) | OperatorPrompts::No | OperatorPrompts::Abort);
}
