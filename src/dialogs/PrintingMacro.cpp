/*
 * Provides the two widgets for editing label macros: a dialog for one replacement and a frame
 * listing them all. The frame keeps its rows in m_state, and the tree is only a picture of them:
 * item n stands for row n, so each change to the rows is followed by fillList(). Adding and
 * editing run the dialog modally, read its fields after OK and hand them to m_state, which changes
 * the rows and saves them. Test mode decides in both widgets which columns and controls appear,
 * and the frame passes it on to the dialog before running it.
 */
#include "dialogs/PrintingMacro.h"

#include "dialogs/DbSelect.h"
#include "dialogs/UtilsVCLWidgets.h"
#include "platform/OperatorPrompts.h"

#include <QAction>
#include <QCheckBox>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QShowEvent>
#include <QToolButton>
#include <QTreeWidget>
#include <QVBoxLayout>

namespace {

// The caption over the replacement field follows the mode: a literal test value is entered in test
// mode, the name of a database field otherwise.
const QLatin1String kReplaceTest("Replace Macro with value");
const QLatin1String kReplaceDatabase("Replace Macro with value from database");

} // namespace

// --- TfEditMacroParams ---

TfEditMacroParams::TfEditMacroParams(QWidget *owner) : QDialog(owner)
{
    setObjectName(QStringLiteral("fEditMacroParams"));
    setWindowTitle(QStringLiteral("Source Value"));
    lMacro = new QLabel(QStringLiteral("&Macro (For example %SERIAL%, a unique string in the template file)"), this);
    eMacro = new QLineEdit(this);
    limitCharacters(eMacro, 32);
    lMacro->setBuddy(eMacro);
    lReplace = new QLabel(kReplaceDatabase, this);
    eReplace = new QLineEdit(this);
    lReplace->setBuddy(eReplace);
    sbtnReplace = new QToolButton(this);
    sbtnReplace->setText(QStringLiteral("..."));
    sbtnReplace->setToolTip(QStringLiteral("Select database field"));
    chConvertToASCII = new QCheckBox(QStringLiteral("Convert to ASCII"), this);
    ePreview = new QLineEdit(this);
    ePreview->setReadOnly(true);
    btnOK = new QPushButton(QStringLiteral("&OK"), this);
    btnOK->setDefault(true);
    btnCancel = new QPushButton(QStringLiteral("&Cancel"), this);

    auto *grid = new QGridLayout;
    grid->addWidget(lMacro, 0, 0, 1, 2);
    grid->addWidget(eMacro, 1, 0, 1, 2);
    grid->addWidget(lReplace, 2, 0, 1, 2);
    grid->addWidget(eReplace, 3, 0);
    grid->addWidget(sbtnReplace, 3, 1);
    grid->addWidget(chConvertToASCII, 4, 0, 1, 2);
    grid->addWidget(ePreview, 5, 0, 1, 2);
    auto *buttons = new QHBoxLayout;
    buttons->addStretch();
    buttons->addWidget(btnOK);
    buttons->addWidget(btnCancel);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(grid);
    layout->addStretch();
    layout->addLayout(buttons);
    // The window is held at its layout's size hint, so it grows and shrinks as the preview, the
    // check box and the field button come and go, and the user cannot resize it. The width
    // therefore has to come from the contents, here the minimum width of eMacro.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    eMacro->setMinimumWidth(400);

    // textChanged also fires when the text is set by code, so SetMacro(), SetReplaceWith() and the
    // field picker refresh the OK button and the preview without a call of their own.
    connect(eMacro, &QLineEdit::textChanged, this, [this] { eChange(); });
    connect(eReplace, &QLineEdit::textChanged, this, [this] { eChange(); });
    connect(sbtnReplace, &QToolButton::clicked, this, [this] { sbtnReplaceClick(); });
    connect(chConvertToASCII, &QCheckBox::toggled, this, [this] { chConvertToASCIIClick(); });
    connect(btnOK, &QPushButton::clicked, this, &QDialog::accept);
    connect(btnCancel, &QPushButton::clicked, this, &QDialog::reject);
    // Brings the controls in line with the starting state: record mode and two empty fields, hence
    // a disabled OK button and no preview.
    FormShow();
}

QString TfEditMacroParams::Macro() const
{
    return eMacro->text();
}

void TfEditMacroParams::SetMacro(const QString &value)
{
    eMacro->setText(value);
}

QString TfEditMacroParams::ReplaceWith() const
{
    return eReplace->text();
}

void TfEditMacroParams::SetReplaceWith(const QString &value)
{
    eReplace->setText(value);
}

// Can be called at any time before or after the fields are filled, as FormShow() works out every
// control that depends on the mode again and leaves the macro and replacement texts alone.
void TfEditMacroParams::SetTestPrinting(bool value)
{
    m_testPrinting = value;
    FormShow();
}

bool TfEditMacroParams::ConvertToASCII() const
{
    return chConvertToASCII->isChecked();
}

void TfEditMacroParams::SetConvertToASCII(bool value)
{
    chConvertToASCII->setChecked(value);
    // toggled fires only when the check mark really changes. Calling the handler directly brings
    // the preview up to date also when the box already had this value.
    chConvertToASCIIClick();
}

void TfEditMacroParams::showEvent(QShowEvent *event)
{
    QDialog::showEvent(event);
    // Spontaneous show events come from the window system, for instance when a minimised window is
    // restored. Skipping them keeps the dialog where the user has moved it.
    if (!event->spontaneous()) {
        FormShow();
        centreOnScreen(this);
    }
}

// Applies the mode to the controls: test mode offers the ASCII check box, record mode the field
// picker. Ends with both change handlers, because the preview's visibility depends on the mode as
// well as on the check box.
void TfEditMacroParams::FormShow()
{
    sbtnReplace->setVisible(!m_testPrinting);
    chConvertToASCII->setVisible(m_testPrinting);
    lReplace->setText(m_testPrinting ? kReplaceTest : kReplaceDatabase);
    QPalette palette = eReplace->palette();
    // The colours come from the dialog's palette, not from the field's own, which an earlier call
    // may have changed. That way a switch back to test mode finds the normal base colour again.
    palette.setColor(QPalette::Base, m_testPrinting ? this->palette().color(QPalette::Base)
                                                    : this->palette().color(QPalette::Window));
    eReplace->setPalette(palette);
    chConvertToASCIIClick();
    eChange();
}

// Runs on each change of either text, so OK can be pressed only while both fields hold something.
void TfEditMacroParams::eChange()
{
    btnOK->setEnabled(PrintingMacroState::EditorOkEnabled(eMacro->text(), eReplace->text()));
    GenearteASCIIPreview();
}

void TfEditMacroParams::chConvertToASCIIClick()
{
    // A tick left over from test mode does not show the preview in record mode. The text itself is
    // generated even while the field is hidden, so it is current as soon as it appears.
    ePreview->setVisible(m_testPrinting && chConvertToASCII->isChecked());
    GenearteASCIIPreview();
}

void TfEditMacroParams::GenearteASCIIPreview()
{
    ePreview->setText(PrintingMacroState::AsciiPreview(eReplace->text()));
}

void TfEditMacroParams::sbtnReplaceClick()
{
    QString field;
    // The replacement is overwritten only when the picker reports a choice; otherwise the text
    // typed so far stays.
    if (TfDbSelect::Display(ConnectionString, QStringLiteral("Select a field to retrieve dynamic data from"), field,
                            false, this))
        eReplace->setText(field);
}

// --- TfraPrintingMacro ---

TfraPrintingMacro::TfraPrintingMacro(QWidget *parent) : QWidget(parent)
{
    setObjectName(QStringLiteral("fraPrintingMacro"));
    lvMacros = new QTreeWidget(this);
    lvMacros->setRootIsDecorated(false);
    // Several rows can be selected at once, but editing and removing work on exactly one;
    // refreshActions() and selectedRow() enforce that.
    lvMacros->setSelectionMode(QAbstractItemView::ExtendedSelection);
    lvMacros->setSelectionBehavior(QAbstractItemView::SelectRows);
    // With this policy Qt builds the list's pop-up menu from the actions added to it below, so the
    // menu needs no code of its own.
    lvMacros->setContextMenuPolicy(Qt::ActionsContextMenu);
    lvMacros->setAllColumnsShowFocus(true);

    actAdd = new QAction(QStringLiteral("&Add..."), this);
    actRemove = new QAction(QStringLiteral("&Remove"), this);
    actEdit = new QAction(QStringLiteral("&Edit..."), this);
    actImport = new QAction(QStringLiteral("&Import..."), this);
    lvMacros->addActions({actAdd, actRemove, actEdit, actImport});

    btnAdd = new QPushButton(actAdd->text(), this);
    btnRemove = new QPushButton(actRemove->text(), this);
    btnEdit = new QPushButton(actEdit->text(), this);
    btnImport = new QPushButton(actImport->text(), this);
    auto *buttons = new QVBoxLayout;
    for (QPushButton *b : {btnAdd, btnRemove, btnEdit, btnImport})
        buttons->addWidget(b);
    buttons->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(lvMacros, 1);
    layout->addLayout(buttons);

    connect(actAdd, &QAction::triggered, this, [this] { AddClick(); });
    connect(actRemove, &QAction::triggered, this, [this] { RemoveClick(); });
    connect(actEdit, &QAction::triggered, this, [this] { EditClick(); });
    connect(actImport, &QAction::triggered, this, [this] { ImportClick(); });
    // The buttons only trigger the actions, so button and menu share one path into the click
    // methods. Their enabled and visible states are not linked, which is why refreshActions() sets
    // both.
    connect(btnAdd, &QPushButton::clicked, actAdd, &QAction::trigger);
    connect(btnRemove, &QPushButton::clicked, actRemove, &QAction::trigger);
    connect(btnEdit, &QPushButton::clicked, actEdit, &QAction::trigger);
    connect(btnImport, &QPushButton::clicked, actImport, &QAction::trigger);
    connect(lvMacros, &QTreeWidget::itemSelectionChanged, this, [this] { refreshActions(); });
    // The editor opens, and the list is built again, once the double click has returned.
    connect(lvMacros, &QTreeWidget::itemDoubleClicked, this, [this] { EditClick(); }, Qt::QueuedConnection);
    // Must stay last: it sets the headers and fills the list, which touches the actions and
    // buttons created above.
    SetTestPrinting(false);
}

void TfraPrintingMacro::SetTestPrinting(bool value)
{
    m_state.SetTestPrinting(value);
    if (value) {
        lvMacros->setHeaderLabels({QStringLiteral("Macro"), QStringLiteral("Replace With"), QStringLiteral("Convert")});
        lvMacros->setColumnWidth(0, 110);
        lvMacros->setColumnWidth(1, 250);
        lvMacros->setColumnWidth(2, 60);
    } else {
        lvMacros->setHeaderLabels({QStringLiteral("Macro"), QStringLiteral("Replace With")});
        lvMacros->setColumnWidth(0, 110);
        lvMacros->setColumnWidth(1, 350);
    }
    // Setting two header labels does not take away a third column that is already there, so the
    // count is set explicitly when test mode is left.
    lvMacros->setColumnCount(value ? 3 : 2);
    fillList();
}

// The store and its section have to be set beforehand; without a store the list comes out empty.
void TfraPrintingMacro::ReadOptions()
{
    m_state.ReadOptions();
    fillList();
}

void TfraPrintingMacro::SaveOptions()
{
    m_state.SaveOptions();
    // Saving can replace the rows, since a refused write makes m_state read them back from the
    // file, so the list is built again.
    fillList();
}

// Changes the rows and the display only. The caller has to call SaveOptions() to keep the new row.
void TfraPrintingMacro::AddMacro(const QString &macro, const QString &replacement, bool convert)
{
    m_state.AddMacro(macro, replacement, convert);
    fillList();
}

// Rebuilds the tree in the order of Rows(), which is what lets selectedRow() use an item's
// position as a row number; sorting the tree would break that. Clearing drops the selection, so
// the actions are refreshed at the end.
void TfraPrintingMacro::fillList()
{
    lvMacros->clear();
    for (const MacroRow &row : m_state.Rows()) {
        QStringList texts{row.macro, row.replace};
        if (m_state.TestPrinting())
            texts << row.convert;
        lvMacros->addTopLevelItem(new QTreeWidgetItem(texts));
    }
    refreshActions();
}

void TfraPrintingMacro::refreshActions()
{
    const bool one = lvMacros->selectedItems().size() == 1;
    actRemove->setEnabled(one);
    actEdit->setEnabled(one);
    btnRemove->setEnabled(one);
    btnEdit->setEnabled(one);
    actImport->setVisible(m_state.TestPrinting());
    btnImport->setVisible(m_state.TestPrinting());
}

// Returns -1 when nothing or more than one row is selected, which the callers take as nothing to
// do.
int TfraPrintingMacro::selectedRow() const
{
    const QList<QTreeWidgetItem *> selected = lvMacros->selectedItems();
    return selected.size() == 1 ? lvMacros->indexOfTopLevelItem(selected.first()) : -1;
}

void TfraPrintingMacro::AddClick()
{
    TfEditMacroParams editor(this);
    editor.setWindowTitle(QStringLiteral("Add Macro Replacement"));
    editor.SetTestPrinting(m_state.TestPrinting());
    editor.ConnectionString = ConnectionString;
    if (editor.exec() != QDialog::Accepted)
        return;
    // The check mark is passed on in both modes; m_state stores it in test mode only.
    m_state.Add(editor.Macro(), editor.ReplaceWith(), editor.ConvertToASCII());
    fillList();
}

void TfraPrintingMacro::EditClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    // A copy, so the values do not depend on the row list while the editor runs its own event
    // loop.
    const MacroRow current = m_state.Rows().at(row);
    TfEditMacroParams editor(this);
    editor.setWindowTitle(QStringLiteral("Edit Macro Replacement"));
    editor.SetTestPrinting(m_state.TestPrinting());
    editor.ConnectionString = ConnectionString;
    editor.SetMacro(current.macro);
    editor.SetReplaceWith(current.replace);
    // Only the exact text "YES" ticks the box. A row whose stored value is empty opens unticked
    // and, once confirmed with OK in test mode, is stored as "NO".
    if (m_state.TestPrinting())
        editor.SetConvertToASCII(current.convert == QLatin1String("YES"));
    if (editor.exec() != QDialog::Accepted)
        return;
    m_state.Edit(row, editor.Macro(), editor.ReplaceWith(), editor.ConvertToASCII());
    fillList();
    lvMacros->topLevelItem(row)->setSelected(true);
}

// Removes without asking. The rebuilt list has no selection, so Remove and Edit stay disabled
// until another row is picked.
void TfraPrintingMacro::RemoveClick()
{
    const int row = selectedRow();
    if (row < 0)
        return;
    m_state.Remove(row);
    fillList();
}

void TfraPrintingMacro::ImportClick()
{
    // The action is hidden outside test mode, but this method is public and can be called
    // directly, so the mode is checked here too.
    if (!m_state.TestPrinting())
        return;
    m_state.Import(OperatorPrompts::instance());
    fillList();
}
