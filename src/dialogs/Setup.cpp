/*
 * Builds the tabbed setup window and joins its tabs, menu, tool bar and SetupState together.
 * Commands go through miClick to SetupState, which calls back into the dialog through four
 * function hooks to commit edits, show the first tab, close, or count channel rows. Closing by
 * reject asks FormCloseQuery first, while closeNow skips the question; both end in done, which
 * runs FormClose before the base class finishes. Showing the dialog runs FormShow, which stops the
 * host's timers, applies each tab's show rules and puts the programmer limit into effect.
 */
#include "dialogs/Setup.h"

#include "dialogs/IncValues.h"
#include "dialogs/SetupAdminTab.h"
#include "dialogs/SetupBarcodeTab.h"
#include "dialogs/SetupBitmapsTab.h"
#include "dialogs/SetupCommsTab.h"
#include "dialogs/SetupDatabaseTab.h"
#include "dialogs/SetupGlobalOptionsTab.h"
#include "dialogs/SetupGlobalStringsTab.h"
#include "dialogs/SetupHost.h"
#include "dialogs/SetupMuxTab.h"
#include "dialogs/SetupPrinterTab.h"
#include "dialogs/SetupProgrammersTab.h"
#include "dialogs/SetupRepositoryTab.h"
#include "dialogs/SetupModel.h"
#include "dialogs/SetupZipTab.h"
#include "dialogs/UtilsVCLWidgets.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"

#include <QAction>
#include <QShowEvent>
#include <QSpinBox>
#include <QHBoxLayout>
#include <QMenu>
#include <QMenuBar>
#include <QPushButton>
#include <QStyle>
#include <QTabWidget>
#include <QTableWidget>
#include <QToolBar>
#include <QVBoxLayout>

TfSetup::TfSetup(SetupHost &host, QWidget *parent) : QDialog(parent), m_host(host), m_state(host)
{
    setObjectName(QStringLiteral("TfSetup"));
    setWindowTitle(QStringLiteral("Setup Options"));
    setMinimumSize(900, 570);

    pcSetup = new QTabWidget(this);
    pcSetup->setObjectName(QStringLiteral("pcSetup"));
    // Every tab in sight: the dialog grows to its whole tab row rather than hiding tabs
    // behind scroll arrows.
    pcSetup->setUsesScrollButtons(false);
    // Adds a page and records it in m_tabs, the list that commit, refresh, show and close walk
    // through. The generic parameter returns the tab's own type, so each member pointer is set
    // without a cast. A tab added to pcSetup by another way would miss those walks.
    auto add = [this](auto *tab, const QString &caption) {
        pcSetup->addTab(tab, caption);
        m_tabs.push_back(tab);
        return tab;
    };
    // The order of these calls is the order of the tabs. The programmers page comes first, so
    // index 0, which showFirstTab and FormShow select, is that page.
    tsProgrammers = add(new SetupProgrammersTab(host), SetupProgrammersTab::Caption);
    tsComms = add(new SetupCommsTab(host), SetupCommsTab::Caption);
    tsMUX = add(new SetupMuxTab(host), SetupMuxTab::Caption);
    tsZip = add(new SetupZipTab(host), SetupZipTab::Caption);
    tsAdmin = add(new SetupAdminTab(host), SetupAdminTab::Caption);
    tsBarcode = add(new SetupBarcodeTab(host), SetupBarcodeTab::Caption);
    tsBitmaps = add(new SetupBitmapsTab(host), SetupBitmapsTab::Caption);
    tsDatabase = add(new SetupDatabaseTab(host), SetupDatabaseTab::Caption);
    tsRepository = add(new SetupRepositoryTab(host), SetupRepositoryTab::Caption);
    tsGlobalOptions = add(new SetupGlobalOptionsTab(host), SetupGlobalOptionsTab::Caption);
    tsGlobalStrings = add(new SetupGlobalStringsTab(host), SetupGlobalStringsTab::Caption);
    tsPrinter = add(new SetupPrinterTab(host), SetupPrinterTab::Caption);
    // Tabs do not know each other; the dialog carries a change from one to another. These hooks
    // use tsMUX, tsComms and tsProgrammers, so they are set once those pages exist.
    tsProgrammers->onCountChanged = [this] {
        tsMUX->UpdateMUXMode();
        tsComms->TrimMaximumBaudRate();
    };
    tsMUX->clampChannelCount = [this] { tsProgrammers->UpdateMaxChannels(); };
    tsComms->onDetect = [this] { tsProgrammers->btnDetectClick(); };
    connect(tsBarcode, &SetupBarcodeTab::programmerLimitChanged, this, &TfSetup::limitProgrammers);

    // The object name is the same as the member name, so an action can be looked up by it.
    auto makeAction = [this](const char *name, const QString &text) {
        auto *action = new QAction(text, this);
        action->setObjectName(QString::fromLatin1(name));
        return action;
    };
    miOpen = makeAction("miOpen", QStringLiteral("&Open..."));
    miSave = makeAction("miSave", QStringLiteral("&Save"));
    miSaveAs = makeAction("miSaveAs", QStringLiteral("Save &As..."));
    miClose = makeAction("miClose", QStringLiteral("&Close"));
    miInc = makeAction("miInc", QStringLiteral("Incremental &Repository"));
    // Linux has no help file for the station.
    miContents = makeAction("miContents", QStringLiteral("&Contents"));
    miContents->setEnabled(false);
    miIndex = makeAction("miIndex", QStringLiteral("&Index"));
    miIndex->setEnabled(false);
    miAbout = makeAction("miAbout", QStringLiteral("&About..."));
    miAbout->setEnabled(false);

    auto *menuBar = new QMenuBar(this);
    QMenu *file = menuBar->addMenu(QStringLiteral("&File"));
    file->addActions({miOpen, miSave, miSaveAs});
    file->addSeparator();
    file->addAction(miClose);
    menuBar->addMenu(QStringLiteral("&View"))->addAction(miInc);
    QMenu *help = menuBar->addMenu(QStringLiteral("&Help"));
    help->addActions({miContents, miIndex});
    help->addSeparator();
    help->addAction(miAbout);

    tbSetup = new QToolBar(this);
    tbSetup->setObjectName(QStringLiteral("tbSetup"));
    tbSetup->setToolButtonStyle(Qt::ToolButtonTextUnderIcon);
    tbOpen = tbSetup->addAction(style()->standardIcon(QStyle::SP_DialogOpenButton), QStringLiteral("Open"));
    tbSaveAndClose = tbSetup->addAction(style()->standardIcon(QStyle::SP_DialogSaveButton), QStringLiteral("Save and Close"));
    tbInc = tbSetup->addAction(style()->standardIcon(QStyle::SP_FileDialogDetailedView),
                               QStringLiteral("View Incremental Repository"));
    tbClose = tbSetup->addAction(style()->standardIcon(QStyle::SP_DialogCloseButton), QStringLiteral("Close"));

    btnClose = new QPushButton(QStringLiteral("&Close"), this);
    btnClose->setObjectName(QStringLiteral("btnClose"));
    btnClose->setAutoDefault(false);

    // Menu and tool bar actions share one handler and pass themselves as the sender, which miClick
    // compares with the member pointers. The signal's checked argument is not used.
    for (QAction *a : {miOpen, miSave, miSaveAs, miClose, tbOpen, tbSaveAndClose, tbClose})
        connect(a, &QAction::triggered, this, [this, a] { miClick(a); });
    connect(btnClose, &QPushButton::clicked, this, [this] { miClick(btnClose); });
    connect(miInc, &QAction::triggered, this, &TfSetup::miIncClick);
    connect(tbInc, &QAction::triggered, this, &TfSetup::miIncClick);
    connect(miAbout, &QAction::triggered, this, [this] { m_state.About(); });

    // SetupState reaches the window only through these hooks. Each captures this, so the
    // destructor empties them again.
    m_state.commitEdits = [this] { return commitEdits(); };
    m_state.showFirstTab = [this] { pcSetup->setCurrentIndex(0); };
    m_state.closeDialog = [this] { closeNow(); };
    m_state.channelRows = [this] { return tsProgrammers->sgPell->rowCount(); };

    // The dialog has no default button: Return in a field ends that field's edit and
    // presses no button of any tab (Detect, Test, ...).
    for (QPushButton *b : findChildren<QPushButton *>())
        b->setAutoDefault(false);

    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnClose);
    auto *layout = new QVBoxLayout(this);
    layout->setMenuBar(menuBar);
    layout->addWidget(tbSetup);
    layout->addWidget(pcSetup, 1);
    layout->addLayout(buttons);
    // Takes the larger value in each direction, once the layout is filled and can give its hint. A
    // hint of 1040 by 500 against the minimum of 900 by 570 opens the dialog at 1040 by 570.
    resize(minimumSize().expandedTo(minimumSizeHint()));
}

TfSetup::~TfSetup()
{
    // The hooks point into this dialog and its pages, so they are emptied before the members and
    // child widgets are destroyed.
    m_state.commitEdits = nullptr;
    m_state.showFirstTab = nullptr;
    m_state.closeDialog = nullptr;
    m_state.channelRows = nullptr;
}

bool TfSetup::commitEdits()
{
    // Each tab's commitEdits stands on the left of &&, so it runs even after an earlier tab was
    // refused. Swapping the operands would skip the remaining tabs after the first refusal.
    bool stored = true;
    for (SetupTab *tab : m_tabs)
        stored = tab->commitEdits() && stored;
    return stored;
}

void TfSetup::refreshFromModel(const QString &caption)
{
    setWindowTitle(caption);
    for (SetupTab *tab : m_tabs)
        tab->refresh();
}

void TfSetup::limitProgrammers(int maximum)
{
    // Kept even while the dialog is hidden, because FormShow applies the remembered value later.
    m_programmerMaximum = maximum;
    // A load refills the tabs without writing; the limit takes effect once a user can see it.
    if (!isVisible())
        return;
    // Lowering the spin's maximum clamps its value, which writes the count and reshapes the
    // grid through the spin's own handler.
    tsProgrammers->spNumPell->setMaximum(maximum);
    // Checks the model itself after the spin was clamped. With a maximum of 1 and a stored count
    // still at 4, it writes 1; if that write is refused, undoRefused is called on the programmers
    // tab.
    SetupModel &model = m_host.model();
    const QString general = QStringLiteral("General"), count = QStringLiteral("No of Pell");
    if (model.number(general, count) > maximum && !model.setNumber(general, count, maximum))
        tsProgrammers->undoRefused();
}

void TfSetup::refreshPortList()
{
    tsComms->refreshPorts();
}

void TfSetup::RefreshPortList(QComboBox *list)
{
    SetupTab::RefreshPortList(list);
}

// The last branch takes every sender not named above it, which here means miClose, tbClose and
// btnClose. A new action connected to this handler without its own branch would close the dialog.
void TfSetup::miClick(QObject *sender)
{
    if (sender == miOpen || sender == tbOpen) {
        m_state.Open();
    } else if (sender == miSave || sender == tbSaveAndClose) {
        m_state.Save();
    } else if (sender == miSaveAs) {
        m_state.SaveAs();
    } else {
        // The working copy is written through; closing runs the close query.
        reject();
    }
}

void TfSetup::miIncClick()
{
    TfIncValues::Display(m_host.engine().IncrementalFromRegistry, false, m_host.dataModule(), this);
}

void TfSetup::reject()
{
    // A false answer keeps the dialog open with nothing changed here.
    if (!m_state.FormCloseQuery())
        return;
    closeNow();
}

bool TfSetup::closeWithoutQuestion()
{
    // The answer is taken before closing, so it tells the state of the changes as they were when
    // the call came.
    const bool leftUnsaved = m_state.closeWithoutQuestion();
    closeNow();
    return leftUnsaved;
}

// Calls the base class by name, because the dialog's own reject would ask the close query again.
// The base reject goes on to the virtual done, so FormClose still runs. On a hidden dialog this
// does nothing, which keeps FormClose from running for a window that is not open.
void TfSetup::closeNow()
{
    if (isVisible())
        QDialog::reject();
}

void TfSetup::done(int result)
{
    // The tabs are told and the port is closed while the dialog is still up; the base class then
    // hides it and sets the result.
    FormClose();
    QDialog::done(result);
}

void TfSetup::showEvent(QShowEvent *event)
{
    // Spontaneous events come from the window system, for example when a minimised window is
    // restored. Skipping them keeps the user's current tab and avoids a second start-up pass.
    QDialog::showEvent(event);
    if (!event->spontaneous())
        FormShow();
}

void TfSetup::FormShow()
{
    centreOnScreen(this);
    m_host.stopTimers();
    pcSetup->setCurrentIndex(0);
    // A tab is marked as showing before its show rules run, so the rules can rely on that mark.
    for (SetupTab *tab : m_tabs) {
        tab->setDialogShowing(true);
        tab->applyShowRules();
    }
    limitProgrammers(m_programmerMaximum);
}

void TfSetup::FormClose()
{
    for (SetupTab *tab : m_tabs)
        tab->setDialogShowing(false);
    TBrixScript &engine = m_host.engine();
    // The setup's barcode tab can test a scanner through the engine, so the barcode port is not
    // left open when the dialog goes.
    engine.BarcodePort.setOpen(false);
    // Each programmer is identified again after the setup.
    const int count = m_host.channelCount();
    // The index stays below both the host's channel count and the engine's MaxChannels, and empty
    // frame slots are skipped before frame(i) is used.
    for (int i = 0; i < count && i < TBrixScript::MaxChannels; ++i)
        if (engine.ChannelFrames[size_t(i)])
            engine.frame(i).SetVersionNumber(QString());
}
