/*
 * Shows which multiplexer positions each programmer channel uses and lets the operator change
 * them, along with the default automatic or manual mode. Showing the tab and pressing the refresh
 * button both clamp the channel count, empty the table and rebuild it from what the programmers
 * answer and the flags the model holds. From then on the cell texts are the working state: an edit
 * changes the texts of one row, and saving reads the texts of the whole table back into the model.
 * The wording of a cell is therefore compared as data, and changing it in one place breaks the
 * others.
 */
#include "dialogs/SetupMuxTab.h"

#include "dialogs/EditMUX.h"
#include "dialogs/SetupCommsRules.h"
#include "dialogs/SetupHost.h"
#include "dialogs/SetupModel.h"
#include "dialogs/WaitCursor.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"

#include <QAction>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalBlocker>
#include <QTableWidget>
#include <QVBoxLayout>

namespace C = CommsRules;

namespace {

// Channels count from 0, so the first row is stored under "MUX Programmer 0".
QString muxSection(int channel)
{
    return QStringLiteral("MUX Programmer ") + QString::number(channel);
}

// Positions count from 0 here but from 1 in the column headings: the column "Channel 1" is stored
// under the key "Channel0".
QString channelKey(int j)
{
    return QStringLiteral("Channel") + QString::number(j);
}

} // namespace

SetupMuxTab::SetupMuxTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsMUX"), parent)
{
    btnRefreshMUX = new QPushButton(QStringLiteral("Refresh MUX Details"), this);
    btnRefreshMUX->setObjectName(QStringLiteral("btnRefreshMUX"));
    connect(btnRefreshMUX, &QPushButton::clicked, this, [this] { btnRefreshMUXClick(); });

    auto *mode = new QGroupBox(QStringLiteral("Default Multiplexer Mode"), this);
    radAutoMUX = new QRadioButton(QStringLiteral("Automatic sequential multiplexing"), mode);
    radAutoMUX->setObjectName(QStringLiteral("radAutoMUX"));
    radAutoMUX->setChecked(true);
    radManualMUX = new QRadioButton(QStringLiteral("Manual multiplexing  (via script command)"), mode);
    radManualMUX->setObjectName(QStringLiteral("radManualMUX"));
    // clicked comes only from the operator, so the setChecked in refreshed does not write the key
    // back. Both buttons share one handler, which looks at the state of radAutoMUX.
    connect(radAutoMUX, &QRadioButton::clicked, this, [this] { radAutoMUXClick(); });
    connect(radManualMUX, &QRadioButton::clicked, this, [this] { radAutoMUXClick(); });
    auto *modeLayout = new QVBoxLayout(mode);
    modeLayout->addWidget(radAutoMUX);
    modeLayout->addWidget(radManualMUX);

    lvMUX = new QTableWidget(0, ColumnCount, this);
    lvMUX->setObjectName(QStringLiteral("lvMUX"));
    QStringList headings = {QStringLiteral("Programmer"), QStringLiteral("Type")};
    for (int j = 1; j <= C::MuxCells; ++j)
        headings << QStringLiteral("Channel ") + QString::number(j);
    lvMUX->setHorizontalHeaderLabels(headings);
    lvMUX->verticalHeader()->hide();
    lvMUX->setEditTriggers(QAbstractItemView::NoEditTriggers);
    lvMUX->setSelectionBehavior(QAbstractItemView::SelectRows);
    lvMUX->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvMUX->setColumnWidth(ColProgrammer, 80);
    lvMUX->setColumnWidth(ColType, 170);
    for (int c = ColFirstChannel; c < ColumnCount; ++c)
        lvMUX->setColumnWidth(c, 72);
    lvMUX->verticalHeader()->setDefaultSectionSize(lvMUX->fontMetrics().height() + 8);
    // The table's own actions form its context menu, so adding actEditMUX to the table is enough
    // to show it there.
    lvMUX->setContextMenuPolicy(Qt::ActionsContextMenu);
    actEditMUX = new QAction(QStringLiteral("&Edit..."), lvMUX);
    actEditMUX->setObjectName(QStringLiteral("actEditMUX"));
    lvMUX->addAction(actEditMUX);
    connect(actEditMUX, &QAction::triggered, this, [this] { actEditMUXExecute(); });
    connect(lvMUX, &QTableWidget::itemSelectionChanged, this, [this] { actEditMUXUpdate(); });
    connect(lvMUX, &QTableWidget::cellDoubleClicked, this, [this](int, int) { actEditMUXExecute(); });
    // No row is selected yet, so the action starts disabled.
    actEditMUXUpdate();

    auto *top = new QHBoxLayout;
    top->addWidget(mode);
    top->addStretch();
    top->addWidget(btnRefreshMUX, 0, Qt::AlignTop);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(top);
    layout->addWidget(lvMUX, 1);
}

void SetupMuxTab::refreshed()
{
    // Only the mode is taken from the model here. The table waits for applyShowRules or the
    // refresh button, since filling it means talking to the programmers.
    const bool automatic = model().flag(QStringLiteral("General"), QStringLiteral("AutoMUX"));
    (automatic ? radAutoMUX : radManualMUX)->setChecked(true);
}

void SetupMuxTab::applyShowRules()
{
    WaitCursor wait;
    UpdateMUXMode();
}

void SetupMuxTab::radAutoMUXClick()
{
    write(QStringLiteral("General"), QStringLiteral("AutoMUX"), radAutoMUX->isChecked() ? QStringLiteral("1") : QStringLiteral("0"));
}

void SetupMuxTab::btnRefreshMUXClick()
{
    WaitCursor wait;
    UpdateMUXMode();
}

void SetupMuxTab::UpdateMUXMode()
{
    // The callback is set from outside and may be empty, and calling an empty std::function
    // throws. It has to run before ReadMUXOptions, which reads the number of programmers from the
    // model.
    if (clampChannelCount)
        clampChannelCount();
    // Dropping all rows deletes the old items and their selection, so nothing of the previous
    // listing is left under the new one.
    lvMUX->setRowCount(0);
    ReadMUXOptions();
}

void SetupMuxTab::ReadMUXOptions()
{
    TBrixScript &engine = host().engine();
    ProgrammerOps &ops = engine.programmer();
    // The cap holds even when no clamp callback is set and keeps c within the engine's channels in
    // the loop below.
    const int count = qMin(int(model().number(QStringLiteral("General"), QStringLiteral("No of Pell"))),
                           TBrixScript::MaxChannels);
    lvMUX->setRowCount(count);
    for (int c = 0; c < count; ++c) {
        // These values stand for a channel that has no frame or whose programmer does not answer.
        QString typeText = C::NoProgrammer;
        int muxCount = 0;
        if (engine.ChannelFrames[size_t(c)]) {
            TProgTypes type = ptUnknown;
            if (ops.GetVersion(c, type, false, false)) {
                // The type found is also stored in the engine's frame, so listing the channels
                // changes more than this table.
                engine.frame(c).ProgrammerType = type;
                typeText = ops.GetProgDescription(type);
                ops.GetSerialNumber(c);
            }
            muxCount = engine.frame(c).GetMUXCount();
        }
        const QString section = muxSection(c);
        const C::MuxRow row = C::muxRow(typeText, muxCount,
                                        [&](int j) { return model().flag(section, channelKey(j)); });
        // The table takes ownership of the new item and deletes any item it replaces.
        auto put = [this, c](int column, const QString &text) { lvMUX->setItem(c, column, new QTableWidgetItem(text)); };
        put(ColProgrammer, QString::number(c));
        put(ColType, row.type);
        for (int j = 0; j < C::MuxCells; ++j)
            put(ColFirstChannel + j, row.cells[size_t(j)]);
    }
    // The rebuilt rows carry no selection from before, so the edit action is worked out again.
    actEditMUXUpdate();
}

// Works from the cell texts alone, so ReadMUXOptions must have filled every row first. Keys
// written before a refusal stay written; the caller has to bring the display back in line.
bool SetupMuxTab::SaveMUXOptions()
{
    SetupModel &m = model();
    for (int c = 0; c < lvMUX->rowCount(); ++c) {
        const QString section = muxSection(c);
        if (!m.setValue(section, QStringLiteral("Type"), lvMUX->item(c, ColType)->text()))
            return false;
        for (int j = 0; j < C::MuxCells; ++j) {
            const QString cell = lvMUX->item(c, ColFirstChannel + j)->text();
            // A position marked NotPresent is skipped, so its stored flag survives. With four
            // positions in use, Channel0 to Channel3 are written and Channel4 to Channel7 keep
            // their old values. Any text other than "Enabled" is stored as off.
            if (cell != C::NotPresent && !m.setFlag(section, channelKey(j), cell == QLatin1String("Enabled")))
                return false;
        }
    }
    return true;
}

void SetupMuxTab::actEditMUXUpdate()
{
    actEditMUX->setEnabled(lvMUX->selectionModel()->selectedRows().size() == 1);
}

void SetupMuxTab::actEditMUXExecute()
{
    const QModelIndexList rows = lvMUX->selectionModel()->selectedRows();
    // A double click arrives here without passing through the action's enabled state, so the
    // selection is tested again.
    if (rows.size() != 1)
        return;
    const int r = rows.first().row();
    // A type that cannot be edited gives 0, and the dialog is not opened.
    const int count = C::editableMuxChannels(lvMUX->item(r, ColType)->text());
    if (count == 0)
        return;
    TfMUXEdit edit(this);
    edit.SetMUXCount(count);
    // The list's cells and keys count positions from 0, the dialog's boxes from 1.
    for (int j = 0; j < C::MuxCells; ++j)
        edit.SetChannelEnabled(j + 1, lvMUX->item(r, ColFirstChannel + j)->text() == QLatin1String("Enabled"));
    if (edit.exec() != QDialog::Accepted)
        return;
    const int chosen = edit.GetMUXCount();
    // A count other than 2 or 4 is named as 8. Choosing 4 gives "Wren-MUX4": positions 0 to 3 take
    // the state of the dialog's boxes 1 to 4, and positions 4 to 7 become NotPresent.
    const int cells = chosen == 2 || chosen == 4 ? chosen : 8;
    // Keeps the row's texts from the type column on, before they are overwritten, in case saving
    // is refused.
    QStringList before;
    for (int column = ColType; column < ColumnCount; ++column)
        before << lvMUX->item(r, column)->text();
    lvMUX->item(r, ColType)->setText(QStringLiteral("Wren-MUX") + QString::number(cells));
    for (int j = 0; j < C::MuxCells; ++j)
        lvMUX->item(r, ColFirstChannel + j)
            ->setText(j < chosen ? (edit.GetChannelEnabled(j + 1) ? QStringLiteral("Enabled") : QStringLiteral("Disabled"))
                                 : C::NotPresent);
    // The new texts had to be in the table first, because saving reads them from there. It writes
    // all rows, so a refusal may come after some of this row's keys were already stored.
    if (SaveMUXOptions())
        return;
    // The row shows what its keys hold: its type as before, each position as stored.
    lvMUX->item(r, ColType)->setText(before.first());
    for (int j = 0; j < C::MuxCells; ++j) {
        // The saved texts start at ColType, so the type is entry 0 and position j is entry 1 + j.
        // Only whether the position was present is taken from them; its state comes from the
        // model, which may already hold the new flag.
        const QString was = before.at(ColFirstChannel - ColType + j);
        lvMUX->item(r, ColFirstChannel + j)
            ->setText(was == C::NotPresent ? was
                      : model().flag(muxSection(r), channelKey(j)) ? QStringLiteral("Enabled")
                                                                   : QStringLiteral("Disabled"));
    }
    undoRefused();
}
