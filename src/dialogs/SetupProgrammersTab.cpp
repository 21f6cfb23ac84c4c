#include "dialogs/SetupProgrammersTab.h"

#include "dialogs/ProgSearch.h"
#include "dialogs/SetupHost.h"
#include "dialogs/SetupModel.h"
#include "dialogs/SetupProgrammersRules.h"
#include "dialogs/UtilsVCLWidgets.h"
#include "dialogs/WaitCursor.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "engine/ScriptFile.h"
#include "platform/OperatorPrompts.h"

#include <QCheckBox>
#include <QDir>
#include <QFileInfo>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QStyledItemDelegate>
#include <QTableWidget>
#include <QVBoxLayout>

namespace R = ProgrammersRules;

namespace {

const QString kGeneral = QStringLiteral("General");

QString channelSection(int channel)
{
    return QStringLiteral("Pell Module ") + QString::number(channel);
}

// The grid's in-place editor: a line edit that takes at most 20 characters in the Name
// column. What it holds is handed to the tab once, when the edit is committed (Return, Tab,
// the focus leaving it, the dialog saving or closing), never at a key: the tab writes it and
// shows what was stored.
class ChannelGridDelegate : public QStyledItemDelegate
{
public:
    ChannelGridDelegate(std::function<void(int, int, const QString &)> committed, QObject *parent)
        : QStyledItemDelegate(parent), m_committed(std::move(committed))
    {
    }

    QWidget *createEditor(QWidget *parent, const QStyleOptionViewItem &, const QModelIndex &index) const override
    {
        auto *edit = new QLineEdit(parent);
        edit->setFrame(false);
        if (index.column() == SetupProgrammersTab::ColName)
            limitCharacters(edit, R::NameLength);
        return edit;
    }
    void setEditorData(QWidget *editor, const QModelIndex &index) const override
    {
        QString text = index.data(Qt::EditRole).toString();
        if (index.column() == SetupProgrammersTab::ColName)
            text = R::cutName(text);
        static_cast<QLineEdit *>(editor)->setText(text);
    }
    void setModelData(QWidget *editor, QAbstractItemModel *, const QModelIndex &index) const override
    {
        m_committed(index.row(), index.column(), static_cast<QLineEdit *>(editor)->text());
    }

private:
    std::function<void(int, int, const QString &)> m_committed;
};

} // namespace

SetupProgrammersTab::SetupProgrammersTab(SetupHost &host, QWidget *parent)
    : SetupTab(host, QStringLiteral("tsProgrammers"), parent)
{
    auto *group = new QGroupBox(QStringLiteral("Attached programmer details:"), this);
    btnDetect = new QPushButton(QStringLiteral("&Detect Programmer(s)..."), group);
    btnDetect->setObjectName(QStringLiteral("btnDetect"));
    spNumPell = new QSpinBox(group);
    spNumPell->setObjectName(QStringLiteral("spNumPell"));
    spNumPell->setRange(1, TBrixScript::MaxChannels);
    chBroadcast = new QCheckBox(QStringLiteral("Use Broadcast Mode"), group);
    chBroadcast->setObjectName(QStringLiteral("chBroadcast"));
    chPromptPCF = new QCheckBox(QStringLiteral("Prompt for Production Control File"), group);
    chPromptPCF->setObjectName(QStringLiteral("chPromptPCF"));
    bindSpin(spNumPell, kGeneral, QStringLiteral("No of Pell"), [this](int n) { spNumPellChange(n); });
    bindCheck(chBroadcast, kGeneral, QStringLiteral("Broadcast Mode"), [this](bool) { UpdateBroadcastUI(); });
    bindCheck(chPromptPCF, kGeneral, QStringLiteral("Prompt PCF Mode"), [this](bool) { UpdateBroadcastUI(); });
    connect(btnDetect, &QPushButton::clicked, this, [this] { btnDetectClick(); });

    auto *countRow = new QHBoxLayout;
    countRow->addWidget(new QLabel(QStringLiteral("Number of programmers:"), group));
    countRow->addWidget(spNumPell);
    countRow->addStretch();
    countRow->addWidget(btnDetect);
    auto *groupLayout = new QVBoxLayout(group);
    groupLayout->addLayout(countRow);
    auto *modes = new QHBoxLayout;
    modes->addWidget(chBroadcast);
    modes->addWidget(chPromptPCF);
    modes->addStretch();
    groupLayout->addLayout(modes);

    m_channels = new QGroupBox(QStringLiteral("Assign a programmer name and script to each available programming channel"), this);
    lbGridHelp = new QLabel(QStringLiteral("Setup each channels Name, Address, Status and Script.  Assign a Script to run "
                                           "for each channel, they must all be located in the same directory."),
                            m_channels);
    lbGridHelp->setWordWrap(true);
    sgPell = new QTableWidget(0, ColumnCount, m_channels);
    sgPell->setObjectName(QStringLiteral("sgPell"));
    sgPell->setToolTip(QStringLiteral("Double-click to edit"));
    sgPell->setHorizontalHeaderLabels({QStringLiteral("Brix"), QStringLiteral("Name"), QStringLiteral("Address"),
                                       QStringLiteral("Status"), QStringLiteral("Script File")});
    sgPell->verticalHeader()->hide();
    sgPell->setSelectionMode(QAbstractItemView::SingleSelection);
    sgPell->setEditTriggers(QAbstractItemView::DoubleClicked | QAbstractItemView::AnyKeyPressed
                            | QAbstractItemView::EditKeyPressed);
    // The Status column is wide enough for "Disabled" in the station's font.
    const int widths[ColumnCount] = {40, 210, 60, 70, 210};
    for (int c = 0; c < ColumnCount; ++c)
        sgPell->setColumnWidth(c, widths[c]);
    sgPell->horizontalHeader()->setStretchLastSection(true);
    sgPell->verticalHeader()->setDefaultSectionSize(sgPell->fontMetrics().height() + 8);
    sgPell->setItemDelegate(new ChannelGridDelegate(
        [this](int row, int column, const QString &text) { sgPellSetEditText(row, column, text); }, sgPell));
    sgPell->installEventFilter(this);
    sgPell->setContextMenuPolicy(Qt::CustomContextMenu);
    connect(sgPell, &QTableWidget::customContextMenuRequested, this, [this](const QPoint &pos) { statusMenuAt(pos); });
    connect(sgPell, &QTableWidget::cellDoubleClicked, this, [this](int row, int column) { sgPellDblClick(row, column); });
    pmStatus = new QMenu(this);
    pmStatus->setObjectName(QStringLiteral("pmStatus"));
    for (const QString &caption : {QStringLiteral("&Enabled"), QStringLiteral("&Disabled")})
        connect(pmStatus->addAction(caption), &QAction::triggered, this, [this, caption] { EnabledClick(caption); });

    btnAllScripts = new QPushButton(QStringLiteral("Select a Script File for &all channels"), m_channels);
    btnAllScripts->setObjectName(QStringLiteral("btnAllScripts"));
    btnSelectScript = new QPushButton(QStringLiteral("&Select Script..."), m_channels);
    btnSelectScript->setObjectName(QStringLiteral("btnSelectScript"));

    panSingle = new QWidget(m_channels);
    panSingle->setObjectName(QStringLiteral("panSingle"));
    edChannelName = new QLineEdit(panSingle);
    edChannelName->setObjectName(QStringLiteral("edChannelName"));
    spAdd = new QSpinBox(panSingle);
    spAdd->setObjectName(QStringLiteral("spAdd"));
    spAdd->setRange(0, 31);
    lbScriptFileName = new QLabel(QStringLiteral("Script File Name:"), panSingle);
    edScriptFileName = new QLineEdit(panSingle);
    edScriptFileName->setObjectName(QStringLiteral("edScriptFileName"));
    edScriptFileName->setReadOnly(true);
    btnBrowse = new QPushButton(QStringLiteral("&Browse..."), panSingle);
    btnBrowse->setObjectName(QStringLiteral("btnBrowse"));
    auto *single = new QFormLayout(panSingle);
    single->addRow(QStringLiteral("Channel  Name:"), edChannelName);
    single->addRow(QStringLiteral("&Address:"), spAdd);
    auto *scriptRow = new QHBoxLayout;
    scriptRow->addWidget(edScriptFileName, 1);
    scriptRow->addWidget(btnBrowse);
    single->addRow(lbScriptFileName, scriptRow);
    commitAtEditEnd(edChannelName, [this] { writeChannel(0, QStringLiteral("Name"), edChannelName->text()); });
    takeNumberAtEditEnd(spAdd);
    connect(spAdd, &QSpinBox::valueChanged, this,
            [this](int address) { write(channelSection(0), QStringLiteral("Address"), QString::number(address)); });
    for (QPushButton *b : {btnBrowse, btnAllScripts, btnSelectScript})
        connect(b, &QPushButton::clicked, this, [this, b] { btnBrowseClick(b); });

    lbScriptFolder = new QLabel(QStringLiteral("Script File Directory:"), m_channels);
    edScriptPath = new QLineEdit(m_channels);
    edScriptPath->setObjectName(QStringLiteral("edScriptPath"));
    edScriptPath->setReadOnly(true);

    auto *buttons = new QHBoxLayout;
    buttons->addWidget(btnAllScripts);
    buttons->addStretch();
    buttons->addWidget(btnSelectScript);
    auto *folderRow = new QHBoxLayout;
    folderRow->addWidget(lbScriptFolder);
    folderRow->addWidget(edScriptPath, 1);
    auto *channels = new QVBoxLayout(m_channels);
    channels->addWidget(lbGridHelp);
    channels->addWidget(sgPell, 1);
    channels->addLayout(buttons);
    channels->addWidget(panSingle);
    channels->addLayout(folderRow);
    channels->addStretch(0);

    auto *layout = new QVBoxLayout(this);
    layout->addWidget(group);
    layout->addWidget(m_channels, 1);
}

bool SetupProgrammersTab::writeChannel(int channel, const QString &key, const QString &value)
{
    return write(channelSection(channel), key, value);
}

void SetupProgrammersTab::setCell(int row, int column, const QString &text)
{
    QTableWidgetItem *item = sgPell->item(row, column);
    if (!item) {
        item = new QTableWidgetItem;
        if (column != ColName && column != ColAddress)
            item->setFlags(item->flags() & ~Qt::ItemIsEditable);
        sgPell->setItem(row, column, item);
    }
    item->setText(text);
}

QString SetupProgrammersTab::cell(int row, int column) const
{
    const QTableWidgetItem *item = sgPell->item(row, column);
    return item ? item->text() : QString();
}

bool SetupProgrammersTab::fillGrid(int count, bool grewByOne)
{
    SetupModel &m = model();
    const bool pcf = m.flag(kGeneral, QStringLiteral("Prompt PCF Mode"));
    sgPell->setRowCount(count);
    m_rows = count;
    bool named = true;
    for (int i = 0; i < count; ++i) {
        const QString section = channelSection(i);
        setCell(i, ColIndex, QString::number(i));
        if (grewByOne && i == count - 1)
            named = m.setValue(section, QStringLiteral("Name"), QStringLiteral("Brix") + QString::number(i + 1));
        setCell(i, ColName, m.value(section, QStringLiteral("Name")));
        setCell(i, ColAddress, QString::number(m.number(section, QStringLiteral("Address"))));
        setCell(i, ColStatus, m.value(section, QStringLiteral("Enabled")));
        const QString script = m.value(section, QStringLiteral("Script File"));
        setCell(i, ColScript, pcf ? R::PcfCell : (script.isEmpty() ? R::DefaultScript : script));
    }
    return named;
}

void SetupProgrammersTab::fillSinglePanel()
{
    const SetupModel &m = model();
    const QSignalBlocker b1(edChannelName), b2(spAdd);
    edChannelName->setText(m.value(channelSection(0), QStringLiteral("Name")));
    spAdd->setValue(int(m.number(channelSection(0), QStringLiteral("Address"))));
    const QString script = m.value(channelSection(0), QStringLiteral("Script File"));
    edScriptFileName->setText(script.isEmpty() ? R::DefaultScript : script);
}

void SetupProgrammersTab::showScriptFolder(const QString &folder)
{
    m_scriptFolder = folder;
    edScriptPath->setToolTip(folder);
    const int room = qMax(40, edScriptPath->width() - 12);
    edScriptPath->setText(edScriptPath->fontMetrics().elidedText(folder, Qt::ElideMiddle, room));
}

void SetupProgrammersTab::resizeEvent(QResizeEvent *event)
{
    SetupTab::resizeEvent(event);
    showScriptFolder(m_scriptFolder);
}

void SetupProgrammersTab::refreshed()
{
    fillGrid(spNumPell->value(), false);
    fillSinglePanel();
    showScriptFolder(model().value(kGeneral, QStringLiteral("Script Path")));
    ShowSingleChannelUI();
    UpdateBroadcastUI();
}

void SetupProgrammersTab::applyShowRules()
{
    UpdateBroadcastUI();
    ShowSingleChannelUI();
}

void SetupProgrammersTab::spNumPellChange(int count)
{
    if (!showCount(count, count == m_rows + 1))
        undoRefused();
}

bool SetupProgrammersTab::showCount(int count, bool nameNew)
{
    ShowSingleChannelUI();
    bool named = true;
    {
        WaitCursor wait;
        named = fillGrid(count, nameNew);
    }
    if (onCountChanged)
        onCountChanged();
    return named;
}

void SetupProgrammersTab::UpdateMaxChannels()
{
    if (spNumPell->value() > spNumPell->maximum())
        spNumPell->setValue(spNumPell->maximum());
}

void SetupProgrammersTab::ShowSingleChannelUI()
{
    const bool single = spNumPell->value() == 1;
    panSingle->setVisible(single);
    sgPell->setVisible(!single);
    lbGridHelp->setVisible(!single);
    btnAllScripts->setVisible(!single);
    btnSelectScript->setVisible(!single);
}

void SetupProgrammersTab::UpdateBroadcastUI()
{
    const bool pcf = chPromptPCF->isChecked();
    lbScriptFileName->setVisible(!pcf);
    edScriptFileName->setVisible(!pcf);
    btnBrowse->setVisible(!pcf);
    btnSelectScript->setVisible(!pcf);
    btnAllScripts->setVisible(!chBroadcast->isChecked() && !pcf);
}

bool SetupProgrammersTab::eventFilter(QObject *watched, QEvent *event)
{
    // A key on the Status cell is the toggle and nothing else (no search among the cells).
    if (watched == sgPell && sgPell->currentColumn() == ColStatus
        && (event->type() == QEvent::KeyPress || event->type() == QEvent::KeyRelease)
        && !R::keyBelowZero(static_cast<QKeyEvent *>(event)->key())) {
        if (event->type() == QEvent::KeyRelease && sgPell->currentRow() >= 0)
            sgPellKeyUp(sgPell->currentRow(), ColStatus, static_cast<QKeyEvent *>(event)->key());
        return true;
    }
    return SetupTab::eventFilter(watched, event);
}

void SetupProgrammersTab::sgPellKeyUp(int row, int column, int qtKey)
{
    if (column != ColStatus || R::keyBelowZero(qtKey))
        return;
    const QString status = R::toggledStatus(cell(row, ColStatus));
    setCell(row, ColStatus, status);
    writeChannel(row, QStringLiteral("Enabled"), status);
}

void SetupProgrammersTab::sgPellSetEditText(int row, int column, const QString &text)
{
    const QString section = channelSection(row);
    if (column == ColName) {
        const QString name = R::cutName(text);
        if (name != model().value(section, QStringLiteral("Name")) && !writeChannel(row, QStringLiteral("Name"), name))
            return;
        setCell(row, ColName, name);
    } else if (column == ColAddress) {
        // The cell keeps what was typed; the key holds its number ("12x" stores 0).
        const QString address = QString::number(R::addressOf(text));
        if (text != cell(row, ColAddress) && !writeChannel(row, QStringLiteral("Address"), address))
            return;
        setCell(row, ColAddress, text);
    }
}

void SetupProgrammersTab::commitCellEdit()
{
    commitOpenEditor(sgPell);
}

void SetupProgrammersTab::sgPellDblClick(int row, int column)
{
    if (row < 0)
        return;
    if (column == ColStatus) {
        const QString status = R::toggledStatus(cell(row, ColStatus));
        setCell(row, ColStatus, status);
        writeChannel(row, QStringLiteral("Enabled"), status);
    } else if (column == ColScript) {
        btnBrowseClick(btnSelectScript);
    }
}

void SetupProgrammersTab::statusMenuAt(const QPoint &pos)
{
    const QModelIndex index = sgPell->indexAt(pos);
    if (!index.isValid() || index.column() != ColStatus)
        return;
    sgPell->setCurrentCell(index.row(), index.column());
    pmStatus->popup(sgPell->viewport()->mapToGlobal(pos));
}

void SetupProgrammersTab::EnabledClick(const QString &caption)
{
    const int row = sgPell->currentRow();
    if (row < 0)
        return;
    QString status = caption;
    status.remove(QLatin1Char('&'));
    setCell(row, ColStatus, status);
    writeChannel(row, QStringLiteral("Enabled"), status);
}

QString SetupProgrammersTab::SelectScript()
{
    TBrixScript &engine = host().engine();
    OperatorPrompts::FileRequest request;
    request.title = chBroadcast->isChecked() ? QStringLiteral("Select an Vantora Script File to be used by ALL channels.")
                                             : QStringLiteral("Select an Vantora Script File.");
    request.folder = engine.ScriptPath;
    request.fileName = QStringLiteral("*.VSF");
    request.defaultExtension = QStringLiteral("VSF");
    request.filter = QStringLiteral("Vantora Script Files|*.VSF");
    const std::optional<QString> chosen = OperatorPrompts::instance().chooseFile(request);
    if (!chosen || chosen->isEmpty())
        return {};
    const QString refusal = R::scriptRefusal(*chosen);
    if (!refusal.isEmpty()) {
        OperatorPrompts::instance().message(refusal, OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
        return {};
    }
    const QString folder = QDir::toNativeSeparators(QFileInfo(*chosen).absolutePath()) + QDir::separator();
    if (!write(kGeneral, QStringLiteral("Script Path"), folder))
        return {};
    engine.ScriptPath = folder;
    showScriptFolder(folder);
    return *chosen;
}

void SetupProgrammersTab::btnBrowseClick(QPushButton *sender)
{
    const QString file = SelectScript();
    if (file.isEmpty())
        return;
    const QString name = QFileInfo(file).fileName();
    if (sender == btnAllScripts || chBroadcast->isChecked()) {
        for (int row = 0; row < sgPell->rowCount(); ++row) {
            if (!writeChannel(row, QStringLiteral("Script File"), name))
                return;
            setCell(row, ColScript, name);
        }
    } else {
        int row = sgPell->currentRow();
        if (sender == btnBrowse || row < 0)
            row = 0;
        if (!writeChannel(row, QStringLiteral("Script File"), name))
            return;
        if (row < sgPell->rowCount())
            setCell(row, ColScript, name);
    }
    if (sender == btnBrowse || chBroadcast->isChecked() || sender == btnAllScripts)
        edScriptFileName->setText(name);
    ClearScriptCache(edScriptFileName->text());
}

void SetupProgrammersTab::btnDetectClick()
{
    TBrixScript &engine = host().engine();
    if (!engine.programmer().PortOpen)
        return;
    engine.iNumBrix = 0;
    {
        TfProgSearch search(this, &engine, true, false);
        search.exec();
        // Closed from outside while it scanned (the station told to end closes the setup
        // too): what it found goes nowhere, the working copy stays as the setup left it.
        if (search.closedDuringScan())
            return;
    }
    const int found = qMin(engine.iNumBrix, TBrixScript::MaxChannels);
    if (found < 1)
        return;
    // Each channel found is named and shown once its keys are stored; the first key the
    // working copy refuses ends the search's changes, and the grid shows what was stored.
    SetupModel &m = model();
    bool stored = m.setNumber(kGeneral, QStringLiteral("No of Pell"), found);
    if (stored && spNumPell->value() != found) {
        {
            const QSignalBlocker blocker(spNumPell);
            spNumPell->setValue(found);
        }
        showCount(found, false); // every channel is named below
    } else if (stored && sgPell->rowCount() != found) {
        fillGrid(found, false);
    }
    const bool pcf = chPromptPCF->isChecked();
    for (int i = 0; stored && i < found; ++i) {
        if (!engine.ChannelFrames[size_t(i)])
            continue;
        PellState &frame = engine.frame(i);
        const QString section = channelSection(i);
        const QString name = QStringLiteral("Channel ") + QString::number(i);
        const int address = frame.GetAddressNode();
        QString script = cell(i, ColScript);
        if (!pcf && !script.isEmpty()) {
            const QString kept = m.value(section, QStringLiteral("Script File"));
            script = kept.isEmpty() ? R::DefaultScript : kept;
        }
        // The production control file placeholder is no script: the stored one stays for
        // when that mode is switched off again.
        stored = m.setValue(section, QStringLiteral("Name"), name)
                 && m.setNumber(section, QStringLiteral("Address"), address)
                 && m.setValue(section, QStringLiteral("Enabled"), R::Enabled)
                 && (pcf || m.setValue(section, QStringLiteral("Script File"), script));
        if (!stored)
            break;
        frame.SetMachineName(name);
        setCell(i, ColIndex, QString::number(i));
        setCell(i, ColName, name);
        setCell(i, ColAddress, QString::number(address));
        setCell(i, ColStatus, R::Enabled);
        setCell(i, ColScript, pcf ? R::PcfCell : script);
    }
    if (stored) {
        const QSignalBlocker blocker(edChannelName);
        edChannelName->setText(QStringLiteral("Channel 0"));
    } else {
        undoRefused();
    }
    engine.programmer().RestoreBaudRate();
}
