// TfPell: Repository, Programmer Info, the Database Analyser, the QR code decoder, the
// production control file preview, the script selection and the Help menu's help-file
// entries (there is no help file on Linux, so they stay disabled).

#include "shell/Main.h"

#include "dialogs/AnalyseDatabase.h"
#include "dialogs/IncValues.h"
#include "dialogs/ProgInfo.h"
#include "dialogs/SelectScript.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "platform/KWMessageDlg.h"
#include "platform/OperatorPrompts.h"
#include "shell/AnalyserActions.h"
#include "shell/CorvaneIni.h"
#include "shell/ScriptChoice.h"

#include <QAction>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QToolBar>

namespace {

// The owner is the parent and deletes the action. Without a hint the tool tip is the caption
// stripped of its ampersands, "Database &Analyser" giving "Database Analyser", and the status tip
// stays empty.
QAction *windowAction(QWidget *owner, const char *name, const QString &caption, const QString &hint = {})
{
    auto *action = new QAction(caption, owner);
    action->setObjectName(QLatin1String(name));
    action->setToolTip(hint.isEmpty() ? QString(caption).remove(QLatin1Char('&')) : hint);
    action->setStatusTip(hint);
    return action;
}

// The title is compared with its ampersand, so callers must pass "&Tools", not "Tools". Returns
// nullptr when no menu matches.
QMenu *menuTitled(QMenuBar *bar, const QString &title)
{
    for (QAction *a : bar->actions())
        if (a->menu() && a->menu()->title() == title)
            return a->menu();
    return nullptr;
}

} // namespace

// Must run once the menu bar and toolbar exist, since it looks both up by title or name. Whatever
// is not found is skipped, but every action is still created, so refreshWindowActions can use its
// pointers without a check.
void TfPell::createWindowActions()
{
    m_actRepository = windowAction(this, "actRepository", QStringLiteral("Repository..."), QStringLiteral("View Repository"));
    m_actProgInfo = windowAction(this, "actProgInfo", QStringLiteral("Programmer Info..."),
                                 QStringLiteral("View Programmer Information"));
    m_actAnalyseDatabase = windowAction(this, "actAnalyseDatabase", QStringLiteral("Database &Analyser"));
    m_actDecodeQRCode = windowAction(this, "actDecodeQRCode", QStringLiteral("QR Code Decoder"));
    m_actPreviewPCF =
        windowAction(this, "actPreviewPCF", QStringLiteral("&Preview Production Control File..."));
    m_actIndex = windowAction(this, "actIndex", QStringLiteral("&Index"));
    m_actContents = windowAction(this, "actContents", QStringLiteral("&Contents"));
    m_actIndex->setEnabled(false);
    m_actContents->setEnabled(false);
    connect(m_actRepository, &QAction::triggered, this, &TfPell::actRepositoryExecute);
    connect(m_actProgInfo, &QAction::triggered, this, &TfPell::actProgInfoExecute);
    connect(m_actAnalyseDatabase, &QAction::triggered, this, &TfPell::actAnalyseDatabaseExecute);
    connect(m_actDecodeQRCode, &QAction::triggered, this, &TfPell::actDecodeQRCodeExecute);
    connect(m_actPreviewPCF, &QAction::triggered, this, &TfPell::actPreviewPCFExecute);

    if (QMenu *tools = menuTitled(menuBar(), QStringLiteral("&Tools"))) {
        // Inserted before the second entry, so after the first. With fewer than two entries
        // value(1) is nullptr, and Qt then appends them instead.
        tools->insertActions(tools->actions().value(1), {m_actRepository, m_actProgInfo});
        tools->addSeparator();
        tools->addActions({m_actAnalyseDatabase, m_actDecodeQRCode, m_actPreviewPCF});
    }
    if (QMenu *help = menuTitled(menuBar(), QStringLiteral("&Help"))) {
        help->insertActions(help->actions().value(0), {m_actIndex, m_actContents});
        // The two new entries now hold positions 0 and 1, so position 2 is the entry that used to
        // be first, and the separator lands just before it.
        help->insertSeparator(help->actions().value(2));
    }

    // The toolbar's captions, shown or not, as the station was left.
    auto *toolbar = findChild<QToolBar *>(QStringLiteral("tbActions"));
    m_miShowCaptions = new QAction(QStringLiteral("Show Captions"), this);
    m_miShowCaptions->setObjectName(QStringLiteral("miShowCaptions"));
    m_miShowCaptions->setCheckable(true);
    // Set before the toggled signal is connected further down, so restoring the saved state does
    // not write it back to the ini file.
    m_miShowCaptions->setChecked(m_station.ToolbarCaptions);
    if (toolbar) {
        toolbar->setToolButtonStyle(m_station.ToolbarCaptions ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
        // Actions without a picture keep their text in either style.
        toolbar->setContextMenuPolicy(Qt::CustomContextMenu);
        auto *popup = new QMenu(this);
        popup->setObjectName(QStringLiteral("pmToolbar"));
        popup->addAction(m_miShowCaptions);
        // The position arrives relative to the toolbar, while a popup menu needs screen
        // coordinates.
        connect(toolbar, &QWidget::customContextMenuRequested, this,
                [toolbar, popup](const QPoint &pos) { popup->popup(toolbar->mapToGlobal(pos)); });
    }
    // The choice is kept in the station even when there is no system ini to store it in, and the
    // toolbar may be missing, so both pointers are checked.
    connect(m_miShowCaptions, &QAction::toggled, this, [this, toolbar](bool on) {
        m_station.ToolbarCaptions = on;
        if (CorvaneIni *ini = m_station.systemIni())
            ini->setToolbarCaptions(on);
        if (toolbar)
            toolbar->setToolButtonStyle(on ? Qt::ToolButtonTextBesideIcon : Qt::ToolButtonIconOnly);
    });
}

// Programmer Info shares the repository state; both handlers test that same state again before
// they act.
void TfPell::refreshWindowActions(const ActionStates &a)
{
    m_actRepository->setEnabled(a.repository);
    m_actProgInfo->setEnabled(a.repository);
}

void TfPell::actRepositoryExecute()
{
    if (putOff(QStringLiteral("Repository"), &TfPell::actRepositoryExecute))
        return;
    // Asks the loop for its present state, because the action's enabled flag only shows what the
    // last refresh set.
    if (!m_loop.actionStates().repository)
        return;
    m_station.timerMain.stop();
    m_station.MainTimerAllowed = false;
    TfIncValues::Display(m_station.Script().IncrementalFromRegistry, false, m_station.dataModule(), this);
    // Closed meanwhile (a signal closes the dialog with the station): nothing starts again.
    if (m_loop.closing())
        return;
    m_station.timerMain.start();
    m_loop.timerFlash.start();
    refresh();
}

// Shows the programmer's information with the main loop halted. The dialog needs two steps to
// succeed: the port test, whose failure brings up no message here, and the status query, whose
// failure shows the communication error. Either way control reaches the code that decides whether
// the timers run again.
void TfPell::actProgInfoExecute()
{
    if (putOff(QStringLiteral("Programmer Info"), &TfPell::actProgInfoExecute))
        return;
    if (!m_loop.actionStates().repository)
        return;
    m_station.timerMain.stop();
    m_station.MainTimerAllowed = false;
    TBrixScript &s = m_station.Script();
    ProgrammerOps &programmer = s.programmer();
    if (programmer.TestComPort()) {
        if (programmer.GetSystemStatus(0, 1, false)) {
            TProgTypes model = ptUnknown;
            TfProgInfo::Display(&s, s.iNumBrix, 0, model);
        } else {
            KWMessageDlg(programmer.GetCommsErrorMessage(0), TMsgDlgType::Error, OperatorPrompts::Ok);
        }
    }
    // The station may have begun to close while the dialog or message was open; starting timers or
    // refreshing would then work against the shutdown.
    if (m_loop.closing())
        return;
    // The loop runs on only with the port it needs.
    if (programmer.PortOpen) {
        m_station.timerMain.start();
        m_loop.timerFlash.start();
    } else {
        // With the port closed both timers are left stopped; the flash timer has not been stopped
        // before this point, so it is done here.
        m_station.timerMain.stop();
        m_loop.timerFlash.stop();
    }
    refresh();
}

void TfPell::actAnalyseDatabaseExecute()
{
    if (putOff(QStringLiteral("Database Analyser"), &TfPell::actAnalyseDatabaseExecute))
        return;
    m_analyser = OpenDatabaseAnalyser(this, m_station.Script(), m_station.config());
}

void TfPell::actDecodeQRCodeExecute()
{
    if (putOff(QStringLiteral("QR Code Decoder"), &TfPell::actDecodeQRCodeExecute))
        return;
    OpenQRCodeDecoder(this);
}

// Asks for a file, then passes it to the production control file prompt. No file, or an empty
// name, ends it quietly. The chooser goes along in the request, so choosing again from there uses
// the same title and filter. The prompt's answer is not used, so nothing in the station changes
// here.
void TfPell::actPreviewPCFExecute()
{
    if (putOff(QStringLiteral("Preview Production Control File"), &TfPell::actPreviewPCFExecute))
        return;
    OperatorPrompts::FileRequest chooser;
    chooser.title = QStringLiteral("Select an Production Control File");
    chooser.filter = QStringLiteral("Vantora Production Control File(*.CSV)|*.CSV");
    OperatorPrompts &prompts = m_station.Script().prompts();
    const std::optional<QString> file = prompts.chooseFile(chooser);
    if (!file || file->isEmpty())
        return;
    OperatorPrompts::ProductionControlFileRequest request;
    request.caption = QStringLiteral("Preview PCF");
    request.scriptName = QStringLiteral("Script");
    request.initialFile = *file;
    request.chooser = chooser;
    prompts.askProductionControlFile(request);
}

// The way in by a click, allowed only while the loop permits setup. SelectScript does not test
// that itself, so any other caller must decide it beforehand.
void TfPell::PellScriptFileClick(int channel)
{
    if (putOff(QStringLiteral("Script File %1").arg(channel), &TfPell::PellScriptFileClick, channel))
        return;
    if (m_loop.actionStates().setup)
        SelectScript(channel);
}

// Lets the operator pick a script file and applies it to the station. The channel only decides
// which script name the dialog starts with; it is not passed to applyScriptChoice.
void TfPell::SelectScript(int channel)
{
    if (putOff(QStringLiteral("script selection %1").arg(channel), &TfPell::SelectScript, channel))
        return;
    TBrixScript &s = m_station.Script();
    // The range is tested before the index is used. An unknown channel, or one without a frame,
    // falls back to channel 0, which may have no frame either; the name is then left empty below.
    if (channel < 0 || channel >= TBrixScript::MaxChannels || !s.ChannelFrames[size_t(channel)])
        channel = 0;
    TfSelectScript dialog(this);
    const QString current = s.ChannelFrames[size_t(channel)] ? s.frame(channel).GetScriptName() : QString();
    // No script yet: the folder alone, and no name.
    dialog.SetScriptFile(s.ScriptPath + QLatin1Char('/') + current);
    if (dialog.exec() != QDialog::Accepted)
        return;
    QApplication::setOverrideCursor(Qt::WaitCursor);
    // Painted at once, because applying the choice holds up the event loop and the area the dialog
    // covered would stay stale until it is done.
    repaint();
    QString error;
    const bool applied = applyScriptChoice(m_station, dialog.ScriptFile(), &error);
    // Restored before the error box, so the operator does not answer it under a wait cursor. The
    // refresh follows on failure as well, since the state may have changed in part.
    QApplication::restoreOverrideCursor();
    if (!applied)
        KWMessageDlg(error, TMsgDlgType::Error, OperatorPrompts::Ok);
    refresh();
}
