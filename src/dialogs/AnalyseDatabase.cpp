/*
 * Shows database records in a filterable main grid with detail tabs below it, with m_state holding
 * the filter values, the grid models and the queries. A filter's signal stores the new value in
 * m_state.panel, and requery then runs the state's work between saving and reloading the column
 * layouts. Results come back through showList and showDetails, while showPanel writes the panel's
 * values into the widgets with the written widget's signals blocked. Filter edits start no refresh
 * until the first showEvent has loaded the stored filters. Closing the window stores filters and
 * layouts again.
 */
#include "dialogs/AnalyseDatabase.h"

#include "dialogs/RichLinesView.h"
#include "dialogs/WaitCursor.h"
#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
#include "formats/ZWaveQRCode.h"
#include "platform/EventWait.h"
#include "platform/OperatorPrompts.h"
#include "platform/Registry.h"

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDateEdit>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QSplitter>
#include <QStyle>
#include <QTabWidget>
#include <QTableView>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

// The one open window. It deletes itself on close, and the QPointer then becomes null without
// help, which is how Open knows to create a new one.
QPointer<TfAnalyseDatabase> fAnalyseDatabase;

namespace {

// Value names under each grid's registry key: the joined column names and the binary header state.
// loadLayout needs both, so renaming one abandons the layouts already stored.
const QString kColumnsValue = QStringLiteral("Columns");
const QString kLayoutValue = QStringLiteral("Layout");
// The grid component's field delimiter, kept for the column list.
const QString kDelimiter = QStringLiteral(";;");

// Common set-up for the main grid and the detail grids: read-only, with one whole row selected at
// a time. The caller still has to set a model and add actions.
QTableView *makeGrid(QWidget *parent, const char *name)
{
    auto *view = new QTableView(parent);
    view->setObjectName(QLatin1String(name));
    view->setEditTriggers(QAbstractItemView::NoEditTriggers);
    view->setSelectionBehavior(QAbstractItemView::SelectRows);
    view->setSelectionMode(QAbstractItemView::SingleSelection);
    view->setWordWrap(true);
    // The context menu is built from the actions added to the view, so a grid without actions has
    // no menu.
    view->setContextMenuPolicy(Qt::ActionsContextMenu);
    // Users may drag columns into another order; saveState later records that order along with the
    // widths.
    view->horizontalHeader()->setSectionsMovable(true);
    return view;
}

// The columns as the query names them (the titles may differ).
QStringList columnNames(const QAbstractItemModel *model)
{
    // The query's own name is read from the header's UserRole. A null model gives an empty list.
    QStringList names;
    for (int c = 0; model && c < model->columnCount(); ++c)
        names << model->headerData(c, Qt::Horizontal, Qt::UserRole).toString();
    return names;
}

// Brings a combo box in line with its stored choice, refilling the list only when the items
// differ.
void showChoice(QComboBox *box, const AnalyserChoice &choice)
{
    // The choice passed in is a field of the panel that the box's own handler writes to. Without
    // the block, clear() and addItems() would move the index, the handler would store that in the
    // choice, and the index set at the end would be the wrong one.
    const QSignalBlocker block(box);
    QStringList current;
    for (int i = 0; i < box->count(); ++i)
        current << box->itemText(i);
    if (current != choice.items) {
        box->clear();
        box->addItems(choice.items);
    }
    box->setCurrentIndex(choice.index);
}

} // namespace

// Keeps to a single window. When one is already open it is brought forward and the arguments of
// this call are ignored. Returns null when the engine's records have no data module, so callers
// must check the result.
TfAnalyseDatabase *TfAnalyseDatabase::Open(QWidget *owner, TBrixScript &engine, const AnalyserPrinter &printer,
                                           ShowTextFile showFile, OperatorPrompts *prompts)
{
    if (fAnalyseDatabase) {
        // Clears the minimized bit and sets the maximized one while leaving the other state bits
        // alone; raise() by itself would not bring back a minimized window.
        fAnalyseDatabase->setWindowState((fAnalyseDatabase->windowState() & ~Qt::WindowMinimized)
                                         | Qt::WindowMaximized);
        fAnalyseDatabase->raise();
        fAnalyseDatabase->activateWindow();
        return fAnalyseDatabase;
    }
    Tdm *dm = engine.records().DataModule();
    if (!dm)
        return nullptr;
    fAnalyseDatabase = new TfAnalyseDatabase(owner, engine, *dm, printer, std::move(showFile), prompts);
    fAnalyseDatabase->showMaximized();
    return fAnalyseDatabase;
}

// Builds the widgets, then fills the state, shows it and connects the filters, in that order. The
// first query waits for showEvent.
TfAnalyseDatabase::TfAnalyseDatabase(QWidget *owner, TBrixScript &engine, Tdm &dm, const AnalyserPrinter &printer,
                                     ShowTextFile showFile, OperatorPrompts *prompts)
    : QWidget(owner, Qt::Window),
      m_engine(engine),
      m_state(dm),
      m_printer(printer),
      m_showFile(std::move(showFile)),
      m_prompts(prompts)
{
    setObjectName(QStringLiteral("fAnalyseDatabase"));
    setAttribute(Qt::WA_DeleteOnClose);
    setWindowTitle(QStringLiteral("Database Analyser"));
    setMinimumWidth(1144);

    actPrint = new QAction(QStringLiteral("&Print"), this);
    actReport = new QAction(QStringLiteral("&Report"), this);
    // The actions hold the enabled state for the context menus and the buttons alike, so later
    // code switches only the actions.
    actPrint->setEnabled(false);
    actReport->setEnabled(false);
    connect(actPrint, &QAction::triggered, this, &TfAnalyseDatabase::actPrintExecute);
    connect(actReport, &QAction::triggered, this, &TfAnalyseDatabase::actReportExecute);

    auto *layout = new QVBoxLayout(this);
    auto *filters = new QGroupBox(QStringLiteral("Filters"), this);
    filters->setObjectName(QStringLiteral("gbFilters"));
    buildFilters(filters);
    layout->addWidget(filters);

    auto *splitter = new QSplitter(Qt::Vertical, this);
    grid = makeGrid(splitter, "grid");
    grid->addActions({actPrint, actReport});
    grid->setModel(m_state.list());
    splitter->addWidget(grid);
    pcDetails = new QTabWidget(splitter);
    pcDetails->setObjectName(QStringLiteral("pcDetails"));
    splitter->addWidget(pcDetails);
    splitter->setStretchFactor(0, 3);
    splitter->setStretchFactor(1, 2);
    layout->addWidget(splitter, 1);
    buildDetails();

    auto *buttons = new QHBoxLayout;
    btnPrint = new QPushButton(QStringLiteral("&Print"), this);
    btnReport = new QPushButton(QStringLiteral("&Report"), this);
    btnOK = new QPushButton(QStringLiteral("Close"), this);
    btnPrint->setObjectName(QStringLiteral("btnPrint"));
    btnReport->setObjectName(QStringLiteral("btnReport"));
    btnOK->setObjectName(QStringLiteral("btnOK"));
    connect(btnPrint, &QPushButton::clicked, actPrint, &QAction::trigger);
    connect(btnReport, &QPushButton::clicked, actReport, &QAction::trigger);
    connect(actPrint, &QAction::enabledChanged, btnPrint, &QPushButton::setEnabled);
    connect(actReport, &QAction::enabledChanged, btnReport, &QPushButton::setEnabled);
    // Set by hand because the actions were disabled before the connections above existed;
    // enabledChanged reports only changes, so the buttons would otherwise start enabled.
    btnPrint->setEnabled(false);
    btnReport->setEnabled(false);
    connect(btnOK, &QPushButton::clicked, this, &QWidget::close);
    buttons->addStretch(1);
    buttons->addWidget(btnPrint);
    buttons->addWidget(btnReport);
    buttons->addWidget(btnOK);
    layout->addLayout(buttons);

    auto *status = new QHBoxLayout;
    const int widths[3] = {150, 100, 50};
    for (int i = 0; i < 3; ++i) {
        sbPanels[i] = new QLabel(this);
        sbPanels[i]->setObjectName(QStringLiteral("sbPanel%1").arg(i));
        sbPanels[i]->setFrameShape(QFrame::StyledPanel);
        sbPanels[i]->setFixedWidth(widths[i]);
        status->addWidget(sbPanels[i]);
    }
    status->addStretch(1);
    layout->addLayout(status);

    timerRefresh = new QTimer(this);
    // In milliseconds; the caption of chAutoRefresh states the same ten seconds. Being
    // single-shot, the timer waits for requery to start it again, so slow queries cannot pile up.
    timerRefresh->setInterval(10000);
    timerRefresh->setSingleShot(true);
    connect(timerRefresh, &QTimer::timeout, this, &TfAnalyseDatabase::refreshOutsideWaits);

    auto *refresh = new QAction(QStringLiteral("Refresh"), this);
    // Qt treats the main Return key and the keypad's Enter as different keys, so both are listed.
    refresh->setShortcuts({QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
    addAction(refresh);
    connect(refresh, &QAction::triggered, this, &TfAnalyseDatabase::refreshOutsideWaits);

    // The selection model came into being with setModel above. Giving the grid another model would
    // replace it, and this connection would have to be made again.
    connect(grid->selectionModel(), &QItemSelectionModel::currentRowChanged, this,
            &TfAnalyseDatabase::currentRowChanged);

    // FormCreate comes first so that showPanel has values to show, and connectFilters comes last
    // so that filling the widgets reaches no handler.
    m_state.FormCreate(QDate::currentDate());
    dtTo->setMaximumDate(QDate::currentDate());
    showPanel();
    connectFilters();
}

TfAnalyseDatabase::~TfAnalyseDatabase() = default;

// The timer, the Enter keys and the Refresh button come through here, whereas filter edits call
// actRefreshExecute directly through filterChanged.
void TfAnalyseDatabase::refreshOutsideWaits()
{
    // The query and the grid it rebuilds never cut into a tick or another wait of the station.
    EventWait::outside(this, QStringLiteral("analyser refresh"), [this] { actRefreshExecute(); });
}

// Creates and places the filter widgets but connects nothing; connectFilters does that once the
// first values are in.
void TfAnalyseDatabase::buildFilters(QWidget *parent)
{
    auto *g = new QGridLayout(parent);
    const auto label = [parent](const QString &text, QWidget *buddy) {
        auto *l = new QLabel(text, parent);
        l->setBuddy(buddy);
        return l;
    };
    const auto combo = [parent](const char *name) {
        auto *c = new QComboBox(parent);
        c->setObjectName(QLatin1String(name));
        c->setEditable(false);
        c->setMinimumContentsLength(12);
        return c;
    };
    const auto edit = [parent](const char *name) {
        auto *e = new QLineEdit(parent);
        e->setObjectName(QLatin1String(name));
        return e;
    };
    const auto check = [parent](const QString &text, const char *name) {
        auto *c = new QCheckBox(text, parent);
        c->setObjectName(QLatin1String(name));
        return c;
    };

    chID = check(QStringLiteral("Filter by ID"), "chID");
    edID = edit("edID");
    labID = label(QStringLiteral("&ID"), edID);
    cbStatus = combo("cbStatus");
    cbScriptName = combo("cbScriptName");
    chMonth = check(QStringLiteral("Filter by Month"), "chMonth");
    cbMonth = combo("cbMonth");
    cbYear = combo("cbYear");
    chDate = check(QStringLiteral("Filter by Specific Date"), "chDate");
    dtFrom = new QDateEdit(parent);
    dtTo = new QDateEdit(parent);
    dtFrom->setObjectName(QStringLiteral("dtFrom"));
    dtTo->setObjectName(QStringLiteral("dtTo"));
    dtFrom->setCalendarPopup(true);
    dtTo->setCalendarPopup(true);
    auto *sort = new QGroupBox(QStringLiteral("Sort Oder"), parent);
    auto *sortLayout = new QVBoxLayout(sort);
    radASC = new QRadioButton(QStringLiteral("Ascending"), sort);
    radDESC = new QRadioButton(QStringLiteral("Descending"), sort);
    radASC->setObjectName(QStringLiteral("radASC"));
    radDESC->setObjectName(QStringLiteral("radDESC"));
    sortLayout->addWidget(radASC);
    sortLayout->addWidget(radDESC);
    cbSystemError = combo("cbSystemError");
    edErrorMessage = edit("edErrorMessage");
    edQRString = edit("edQRString");
    cbCustomField = combo("cbCustomField");
    edCustomFieldValue = edit("edCustomFieldValue");
    chAutoRefresh = check(QStringLiteral("Refresh every 10 seconds"), "chAutoRefresh");
    btnRefresh = new QPushButton(QStringLiteral("Refresh"), parent);
    btnClear = new QPushButton(QStringLiteral("&Clear"), parent);
    btnRefresh->setObjectName(QStringLiteral("btnRefresh"));
    btnClear->setObjectName(QStringLiteral("btnClear"));

    // The panel's cells: a caption (none for a check box) in front of its control.
    struct Cell
    {
        const char *caption;
        QWidget *control;
        int row;
        int column;
        int span = 1;
    };
    // With a caption, the label takes the given column and the control starts one further on:
    // cbStatus at row 1, column 0, span 2 has its label in column 0 and fills columns 1 and 2.
    // Without one, the control takes the column itself.
    const Cell cells[] = {
        {nullptr, chID, 0, 0},
        {"&Status:", cbStatus, 1, 0, 2},
        {"S&cript Name", cbScriptName, 2, 0, 2},
        {nullptr, chMonth, 0, 3},
        {"&Month", cbMonth, 1, 3},
        {"&Year", cbYear, 2, 3},
        {nullptr, chDate, 0, 5},
        {"&From", dtFrom, 1, 5},
        {"&To", dtTo, 2, 5},
        {"Sys&tem Error", cbSystemError, 0, 8},
        {"&Error Message Contains", edErrorMessage, 1, 8},
        {"&QR String", edQRString, 2, 8},
        {"Custom Field", cbCustomField, 0, 10},
        {"Custom Field Filter Value", edCustomFieldValue, 1, 10},
    };
    for (const Cell &c : cells) {
        if (c.caption)
            g->addWidget(label(QString::fromUtf8(c.caption), c.control), c.row, c.column);
        g->addWidget(c.control, c.row, c.caption ? c.column + 1 : c.column, 1, c.span);
    }
    // Placed by hand because the ID filter needs three widgets in row 0: the check box in column
    // 0, then this label and its edit. The sort box fills column 7 across all three rows, between
    // the date cells (5 and 6) and the captions in column 8.
    g->addWidget(labID, 0, 1);
    g->addWidget(edID, 0, 2);
    g->addWidget(sort, 0, 7, 3, 1);
    g->addWidget(chAutoRefresh, 2, 10, 1, 2);
    g->addWidget(btnRefresh, 0, 12);
    g->addWidget(btnClear, 1, 12);
}

// Creates the detail tabs in the order they are shown. Later code finds a tab by its widget rather
// than its number, so tabs can be reordered here.
void TfAnalyseDatabase::buildDetails()
{
    const auto gridTab = [this](const char *name, const QString &title, QAbstractItemModel *model) {
        QTableView *view = makeGrid(pcDetails, name);
        // The same two action objects as on the main grid, so every grid's menu enables and
        // disables together.
        view->addActions({actPrint, actReport});
        view->setModel(model);
        pcDetails->addTab(view, title);
        return view;
    };
    gridDiagnostics = gridTab("gridDiagnostics", QStringLiteral("Diagnostics"), m_state.diagnostics());
    gridSigma = gridTab("gridSigma", QStringLiteral("Sigma"), m_state.sigma());
    gridPrinting = gridTab("gridPrinting", QStringLiteral("Printing"), m_state.printing());

    reQRString = new QTextEdit(pcDetails);
    reQRString->setObjectName(QStringLiteral("reQRString"));
    reQRString->setReadOnly(true);
    reQRString->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    pcDetails->addTab(reQRString, QStringLiteral("QR String Decoded"));

    // The tab holds this page and not memLabel itself. showDetails finds the tab through
    // memLabel's parentWidget(), so memLabel must stay a direct child of the page.
    auto *labelPage = new QWidget(pcDetails);
    auto *labelLayout = new QHBoxLayout(labelPage);
    memLabel = new QPlainTextEdit(labelPage);
    memLabel->setObjectName(QStringLiteral("memLabel"));
    memLabel->setReadOnly(true);
    memLabel->setLineWrapMode(QPlainTextEdit::NoWrap);
    memLabel->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
    memLabel->setFixedWidth(350);
    labelLayout->addWidget(memLabel);
    labelLayout->addStretch(1);
    pcDetails->addTab(labelPage, QStringLiteral("Label"));

    gridTest = gridTab("gridTest", QStringLiteral("Tests"), m_state.tests());
    // Interactive lets the user drag the row heights, which helps with long wrapped texts.
    gridTest->verticalHeader()->setSectionResizeMode(QHeaderView::Interactive);

    tsDuplicates = new QWidget(pcDetails);
    tsDuplicates->setObjectName(QStringLiteral("tsDuplicates"));
    auto *dupLayout = new QVBoxLayout(tsDuplicates);
    Button1 = new QPushButton(QStringLiteral("Check for Duplicates"), tsDuplicates);
    Button1->setObjectName(QStringLiteral("Button1"));
    memDuplicates = new QPlainTextEdit(tsDuplicates);
    memDuplicates->setObjectName(QStringLiteral("memDuplicates"));
    memDuplicates->setReadOnly(true);
    dupLayout->addWidget(Button1, 0, Qt::AlignLeft);
    dupLayout->addWidget(memDuplicates, 1);
    connect(Button1, &QPushButton::clicked, this, &TfAnalyseDatabase::Button1Click);
    const int dupTab = pcDetails->addTab(tsDuplicates, QStringLiteral("Duplicates"));
    pcDetails->setTabVisible(dupTab, false);
    pcDetails->setCurrentIndex(0);
}

// Each filter handler stores the widget's value in the panel before it asks for a refresh, since
// the query works from the panel. Call this once only: a second call would connect everything
// twice and double each query.
void TfAnalyseDatabase::connectFilters()
{
    AnalyserPanel &p = m_state.panel;
    const auto onCombo = [this](QComboBox *box, AnalyserChoice &choice) {
        // The handler keeps a reference to the panel's field, which stays valid because m_state is
        // a member of the window that receives the signal.
        connect(box, &QComboBox::currentIndexChanged, this, [this, &choice](int index) {
            choice.index = index;
            filterChanged();
        });
    };
    onCombo(cbStatus, p.cbStatus);
    onCombo(cbScriptName, p.cbScriptName);
    onCombo(cbMonth, p.cbMonth);
    onCombo(cbYear, p.cbYear);
    onCombo(cbSystemError, p.cbSystemError);
    onCombo(cbCustomField, p.cbCustomField);
    connect(edID, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_state.panel.edID = text;
        filterChanged();
    });
    connect(edErrorMessage, &QLineEdit::textChanged, this, [this](const QString &text) {
        m_state.panel.edErrorMessage = text;
        filterChanged();
    });
    // This text and the custom field value count when the edit is left, so typing does not run a
    // query for each letter; the ID and the error message do refresh with each change.
    connect(edQRString, &QLineEdit::editingFinished, this, [this] {
        m_state.panel.edQRString = edQRString->text();
        filterChanged();
    });
    connect(edCustomFieldValue, &QLineEdit::editingFinished, this, [this] {
        m_state.panel.edCustomFieldValue = edCustomFieldValue->text();
        // At index 0 or -1 the value is stored for later, but no query is run for it.
        if (m_state.panel.cbCustomField.index > 0)
            filterChanged();
    });
    connect(dtFrom, &QDateEdit::dateChanged, this, [this](QDate date) {
        m_state.panel.dtFrom = date;
        filterChanged();
    });
    connect(dtTo, &QDateEdit::dateChanged, this, [this](QDate date) {
        m_state.panel.dtTo = date;
        filterChanged();
    });
    // One radio button is enough: the two exclude each other, so choosing Ascending switches this
    // one off and the handler gets false. Connecting both would query twice for one click.
    connect(radDESC, &QRadioButton::toggled, this, [this](bool on) {
        m_state.panel.radDESC = on;
        filterChanged();
    });
    for (QCheckBox *box : {chID, chMonth, chDate})
        connect(box, &QCheckBox::toggled, this, [this, box] { checkBoxClicked(box); });
    // Ticking the box only starts the countdown, so the first automatic refresh comes ten seconds
    // later.
    connect(chAutoRefresh, &QCheckBox::toggled, this, [this](bool on) {
        m_state.panel.chAutoRefresh = on;
        if (on)
            timerRefresh->start();
        else
            timerRefresh->stop();
    });
    connect(btnRefresh, &QPushButton::clicked, this, &TfAnalyseDatabase::refreshOutsideWaits);
    connect(btnClear, &QPushButton::clicked, this, &TfAnalyseDatabase::actClearExecute);
}

// Copies the whole panel into the widgets and enables the ID, month and date controls according to
// their check boxes. Call it whenever the state may have changed the panel by itself.
void TfAnalyseDatabase::showPanel()
{
    const AnalyserPanel &p = m_state.panel;
    const auto setChecked = [](QAbstractButton *b, bool on) {
        const QSignalBlocker block(b);
        b->setChecked(on);
    };
    const auto setText = [](QLineEdit *e, const QString &text) {
        // Setting an equal text would still move the cursor to the end, disturbing someone who is
        // typing.
        if (e->text() == text)
            return;
        const QSignalBlocker block(e);
        e->setText(text);
    };
    setChecked(chID, p.chID);
    setText(edID, p.edID);
    edID->setEnabled(p.chID);
    labID->setEnabled(p.chID);
    showChoice(cbStatus, p.cbStatus);
    showChoice(cbScriptName, p.cbScriptName);
    setChecked(chMonth, p.chMonth);
    showChoice(cbMonth, p.cbMonth);
    showChoice(cbYear, p.cbYear);
    cbMonth->setEnabled(p.chMonth);
    cbYear->setEnabled(p.chMonth);
    setChecked(chDate, p.chDate);
    for (QDateEdit *d : {dtFrom, dtTo}) {
        const QSignalBlocker block(d);
        d->setDate(d == dtFrom ? p.dtFrom : p.dtTo);
        d->setEnabled(p.chDate);
    }
    setChecked(radDESC, p.radDESC);
    setChecked(radASC, !p.radDESC);
    showChoice(cbSystemError, p.cbSystemError);
    setText(edErrorMessage, p.edErrorMessage);
    setText(edQRString, p.edQRString);
    showChoice(cbCustomField, p.cbCustomField);
    setText(edCustomFieldValue, p.edCustomFieldValue);
    setChecked(chAutoRefresh, p.chAutoRefresh);
}

// Before the first show the stored filters are not loaded yet, so a change must not query.
void TfAnalyseDatabase::filterChanged()
{
    if (m_shown)
        actRefreshExecute();
}

// Stores the tick and lets the state react to it. The state gets a pointer to the changed field
// and may adjust others, so the whole panel is shown again afterwards.
void TfAnalyseDatabase::checkBoxClicked(QCheckBox *box)
{
    AnalyserPanel &p = m_state.panel;
    // Any box other than chID and chMonth is taken for chDate, so a fourth check box connected to
    // this handler needs its own case.
    bool *field = box == chID ? &p.chID : box == chMonth ? &p.chMonth : &p.chDate;
    *field = box->isChecked();
    requery([this, field] { m_state.chMonthClick(field); });
    showPanel();
}

void TfAnalyseDatabase::actRefreshExecute()
{
    requery([this] { m_state.Refresh(); });
}

void TfAnalyseDatabase::actClearExecute()
{
    // requery first copies two edit texts into the panel and only then runs the clear, so the old
    // texts cannot overwrite its result. The widgets catch up in showPanel.
    requery([this] { m_state.actClearExecute(); });
    showPanel();
}

// The common path for refresh, clear and check box clicks; run is the state's part of the work.
// Code that changes the main list should go through here to keep column layouts, selection and
// timer in order.
void TfAnalyseDatabase::requery(const std::function<void()> &run)
{
    // The texts that count only when left: whatever starts a refresh (Enter, the timer)
    // reads them as they stand.
    m_state.panel.edQRString = edQRString->text();
    m_state.panel.edCustomFieldValue = edCustomFieldValue->text();
    // Stopped first so that an automatic refresh does not come due while this one is at work.
    timerRefresh->stop();
    {
        const WaitCursor wait;
        // Painting is held back until the new rows have their column layout, so the grid does not
        // flicker through half-built stages.
        grid->setUpdatesEnabled(false);
        // Saved before the run because new query results can reset the headers; loadLayouts then
        // puts the user's widths and column order back.
        saveLayouts();
        run();
        loadLayouts();
        grid->setUpdatesEnabled(true);
    }
    showList();
    // The 10 seconds count from the end of each refresh.
    if (chAutoRefresh->isChecked())
        timerRefresh->start();
}

void TfAnalyseDatabase::showList()
{
    actReport->setEnabled(m_state.reportEnabled());
    {
        // Selecting the row would otherwise call currentRowChanged, which handles a move by the
        // user. Since that signal is held back, the status text and details are updated explicitly
        // below.
        const QSignalBlocker block(grid->selectionModel());
        if (m_state.currentRow() >= 0)
            grid->selectRow(m_state.currentRow());
    }
    sbPanels[0]->setText(m_state.statusText());
    showDetails();
}

// Follows the user's move in the main grid. Having no current row is passed on as -1.
void TfAnalyseDatabase::currentRowChanged()
{
    const QModelIndex current = grid->selectionModel()->currentIndex();
    const int row = current.isValid() ? current.row() : -1;
    // Layouts are saved and reloaded only when the row belongs to another record than the details
    // shown and the state is not busy. Otherwise just the row number is passed on, which spares
    // the registry work.
    if (m_state.list()->idAt(row) != m_state.FDetailId && !m_state.FBusy) {
        const WaitCursor wait;
        saveLayouts();
        m_state.setCurrentRow(row);
        loadLayouts();
    } else {
        m_state.setCurrentRow(row);
    }
    sbPanels[0]->setText(m_state.statusText());
    showDetails();
}

// Updates what depends on the current record: the print action, the visibility of the printing and
// label tabs, the label text and the decoded QR string. Both showList and currentRowChanged end
// here.
void TfAnalyseDatabase::showDetails()
{
    actPrint->setEnabled(m_state.printEnabled());
    const int printingTab = pcDetails->indexOf(gridPrinting);
    const int labelTab = pcDetails->indexOf(memLabel->parentWidget());
    pcDetails->setTabVisible(printingTab, m_state.printingTabsVisible());
    pcDetails->setTabVisible(labelTab, m_state.printingTabsVisible());
    // Writing an equal text again would lose the scroll position and selection, which would be
    // noticeable with automatic refresh.
    if (memLabel->toPlainText() != m_state.labelText())
        memLabel->setPlainText(m_state.labelText());
    // Without a value the tab keeps its present content. DecodeQRCode needs the type argument, but
    // its value is not used here.
    if (const std::optional<QString> qr = m_state.qrToDecode()) {
        RichLines lines;
        QString type;
        DecodeQRCode(lines, *qr, type);
        ShowRichLines(reQRString, lines);
    }
}

void TfAnalyseDatabase::actPrintExecute()
{
    // Prompts given to Open take precedence; with a null pointer the shared instance is used.
    m_state.actPrintExecute(m_engine, m_printer, m_prompts ? *m_prompts : OperatorPrompts::instance());
}

void TfAnalyseDatabase::actReportExecute()
{
    const std::optional<QString> file = m_state.actReportExecute(m_engine);
    // Nothing is opened when the state returns no file or when the window was created without a
    // viewer function.
    if (file && m_showFile)
        m_showFile(this, *file);
}

void TfAnalyseDatabase::Button1Click()
{
    const WaitCursor wait;
    // The result replaces the previous text, one entry per line; an empty list clears the box.
    memDuplicates->setPlainText(m_state.CheckDuplicates().join(QLatin1Char('\n')));
}

QString TfAnalyseDatabase::layoutKey(const QString &gridKey)
{
    return QStringLiteral("\\Software\\Vantora\\Database Analyser\\") + gridKey;
}

// Pairs each grid with its registry subkey. Changing a name loses the layouts stored under it, and
// a grid added here is saved and loaded with the rest.
QList<QPair<QTableView *, QString>> TfAnalyseDatabase::grids() const
{
    return {{grid, QStringLiteral("TopGridV2")},
            {gridDiagnostics, QStringLiteral("DiagnosticsGrid")},
            {gridSigma, QStringLiteral("SigmaGrid")},
            {gridPrinting, QStringLiteral("PrintingGrid")},
            {gridTest, QStringLiteral("TestsGrid")}};
}

void TfAnalyseDatabase::saveLayouts() const
{
    for (const auto &g : grids())
        saveLayout(g.first, g.second);
}

void TfAnalyseDatabase::loadLayouts() const
{
    for (const auto &g : grids())
        loadLayout(g.first, g.second);
}

void TfAnalyseDatabase::saveLayout(QTableView *view, const QString &key) const
{
    // A model without columns has no layout worth keeping, and writing it would overwrite the good
    // one stored earlier.
    if (!view->model() || view->model()->columnCount() == 0)
        return;
    Registry registry;
    if (!registry.OpenKey(layoutKey(key), true))
        return;
    // The header state identifies columns by number, so their names are stored beside it to let
    // loadLayout check that the numbers still mean the same columns.
    registry.WriteString(kColumnsValue, columnNames(view->model()).join(kDelimiter));
    registry.WriteBinaryData(kLayoutValue, view->horizontalHeader()->saveState());
}

// Restores the stored header state, or works out a width for each column when none fits.
void TfAnalyseDatabase::loadLayout(QTableView *view, const QString &key) const
{
    Registry registry;
    if (!view->model())
        return;
    registry.OpenKey(layoutKey(key), false);
    // A layout saved for other columns (a new field, another schema) is not applied.
    const QStringList names = columnNames(view->model());
    // The names are compared first, so restoreState never sees a state from other columns. It
    // returns false for data it cannot read, which also leads to the computed widths.
    if (registry.ReadString(kColumnsValue) == names.join(kDelimiter)
        && view->horizontalHeader()->restoreState(registry.ReadBinaryData(kLayoutValue)))
        return;
    // Wide enough for the header's title (in its own font) and for a cell's text.
    const QFontMetrics cells = view->fontMetrics();
    const QFontMetrics titles = view->horizontalHeader()->fontMetrics();
    const auto textWidth = [&](const QString &text) {
        return std::max(cells.horizontalAdvance(text), titles.horizontalAdvance(text));
    };
    // The style's header margin on both sides plus 12 pixels: a margin of 4 gives 2 * 4 + 12 = 20.
    const int margin = 2 * view->style()->pixelMetric(QStyle::PM_HeaderMargin, nullptr, view) + 12;
    // resizeSection takes the logical column number, which matches the order of names even when
    // columns have been moved on screen.
    for (int c = 0; c < names.size(); ++c)
        view->horizontalHeader()->resizeSection(c, AnalyserGrid::columnWidth(names.at(c), textWidth, margin));
}

// Show events can come repeatedly, so m_shown limits the loading of filters and the first query to
// one time.
void TfAnalyseDatabase::showEvent(QShowEvent *event)
{
    QWidget::showEvent(event);
    if (m_shown)
        return;
    m_shown = true;
    {
        const WaitCursor wait;
        m_state.RefreshFilters(RegIniFile(QStringLiteral("Software\\Vantora\\Tools")));
    }
    // Must come before the refresh: requery copies the QR and custom field texts from the widgets,
    // and would replace loaded values with what the edits held before.
    showPanel();
    actRefreshExecute();
}

// Stores the filters under the same registry path that showEvent reads, and the layouts while the
// grids still have their models, since closing deletes the window.
void TfAnalyseDatabase::closeEvent(QCloseEvent *event)
{
    timerRefresh->stop();
    RegIniFile store(QStringLiteral("Software\\Vantora\\Tools"));
    m_state.SaveFilters(store);
    saveLayouts();
    QWidget::closeEvent(event);
}

void TfAnalyseDatabase::keyPressEvent(QKeyEvent *event)
{
    if (event->key() == Qt::Key_Escape) {
        // Goes through closeEvent, so leaving with Escape stores filters and layouts just as the
        // Close button does.
        close();
        return;
    }
    QWidget::keyPressEvent(event);
}
