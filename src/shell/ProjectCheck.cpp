// MainLoop::actProjectImageCheckExecute: every channel's programmer checks each project in
// its flash store by checksum. The channels' generated scripts run side by side through
// the normal runner until each has ended, failed, or lost its programmer; the failure path
// shows a bad checksum like any other failing line. The next tick reloads the real scripts.

#include "shell/ProjectCheck.h"
#include "shell/MainLoop.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "platform/KWMessageDlg.h"
#include "jobs/ProjectList.h"
#include "shell/Startup.h"

#include <QCursor>
#include <QGuiApplication>

#include <vector>

namespace {

const QString kEmptyOrUnknown = QStringLiteral("Label #Programmer Flash is empty or unknown.");
const QString kWaitDisconnection = QStringLiteral("Wait State=WAITDISCONNECTION");

} // namespace

QStringList ProjectCheckScript(const QStringList *projects)
{
    if (!projects)
        return {kEmptyOrUnknown};
    if (projects->isEmpty())
        return {QStringLiteral("GetSystemStatus"), kEmptyOrUnknown};
    QStringList lines;
    for (const QString &entry : *projects) {
        bool ok = false;
        const int start = entry.section(QLatin1Char('='), 1).trimmed().toInt(&ok);
        if (ok && start >= 1)
            lines << QStringLiteral("FlashTest %1").arg(qint64(start) + 1) << QStringLiteral("Wait State=WAITING");
    }
    lines << QStringLiteral("GetSystemStatus") << QStringLiteral("Label #Flash Project Check Successful.");
    return lines;
}

void MainLoop::actProjectImageCheckExecute()
{
    if (KWMessageDlg(QStringLiteral("The 'Project Image Check' will perform a full checksum verification of all "
                                    "'Standalone Programming Projects' stored in the programmer on-board FLASH "
                                    "memory.\n\nWould you like to perform a Project Image Check now on all the "
                                    "attached programmers?"),
                     OperatorPrompts::MessageType::Confirmation, OperatorPrompts::Yes | OperatorPrompts::No)
        != mrYes)
        return;
    TBrixScript &s = m_station.Script();

    // Whatever happens below, the window's normal work and the flag come back.
    struct Restore
    {
        MainLoop &loop;
        bool ignoreFlashTest;
        bool cursor = false;
        ~Restore()
        {
            Station &st = loop.m_station;
            if (cursor)
                QGuiApplication::restoreOverrideCursor();
            loop.m_projectCheckRunning = false;
            if (!loop.closing())
                st.timerMain.start();
            st.MainTimerAllowed = true;
            st.Script().IgnoreFlashTest = ignoreFlashTest;
            loop.panels[3].clear();
            loop.changed();
        }
    } restore{*this, s.IgnoreFlashTest};
    if (qobject_cast<QGuiApplication *>(QCoreApplication::instance())) {
        QGuiApplication::setOverrideCursor(QCursor(Qt::WaitCursor));
        restore.cursor = true;
    }
    m_projectCheckRunning = true;
    m_station.MainTimerAllowed = false;
    m_station.timerMain.stop();
    s.IgnoreFlashTest = false;
    changed();

    const int channels = std::min(m_station.ChannelCount, int(TBrixScript::MaxChannels));
    for (int i = 0; i < channels; ++i) {
        if (!s.ChannelFrames[size_t(i)])
            continue;
        PellState &f = s.frame(i);
        s.CurrentLine[size_t(i)] = 0;
        f.SetDisplayParameter(QString());
        f.SetId(-1);
        f.SetOverrideError(oeNone);
        const QString hint = f.labVersion.hint;
        bool listMade = true;
        if (hint.isEmpty() || hint == ProjectList::kFetchFailed || hint == ProjectList::kNoProjects) {
            f.SetCurrentStatusCaption(QStringLiteral("Getting Project List From Programmer, please wait..."));
            if (ProjectList::of(s).GetPreview(i)) {
                f.SetCurrentStatusCaption(QStringLiteral("Got Project List From Programmer"));
            } else {
                f.labVersion.hint.clear();
                f.SetCurrentStatusCaption(QStringLiteral("Programmer Flash is empty or unknown."));
                listMade = false;
            }
        }
        const QStringList *projects = listMade ? s.ProjectPreview[size_t(i)].get() : nullptr;
        s.ScriptLines[size_t(i)] = ProjectCheckScript(projects);
    }

    panels[3] = QStringLiteral("Now Performing Image Check...");
    changed();
    // No time limit: a programmer that stays busy keeps the check running. The waits read
    // the state the last status reply left in the frame, so each unsettled channel's
    // programmer is asked for it before its lines run, as a main tick would.
    std::vector<bool> settled(size_t(channels), false);
    for (bool busy = true; busy;) {
        busy = false;
        for (int i = 0; i < channels; ++i) {
            if (!s.ChannelFrames[size_t(i)])
                continue;
            if (!settled[size_t(i)] && s.CurrentLine[size_t(i)] > 0)
                s.frame(i).LastCommsOK = s.programmer().GetSystemStatus(i, 1, false);
            s.ProcessScriptFile(i);
            const PellState &f = s.frame(i);
            const int line = s.CurrentLine[size_t(i)];
            const QStringList &lines = s.ScriptLines[size_t(i)];
            if (f.GetCommsErrorStatus() <= 0 && line < lines.size() - 1 && f.GetSystemErrorStatus() <= 0
                && s.GetLine(i, line).trimmed() != kWaitDisconnection)
                busy = true;
            else
                settled[size_t(i)] = true;
        }
    }
}
