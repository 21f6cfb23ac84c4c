/*
 * Edits how a station connects and disconnects, with notes and delays, and picks the project
 * collection and three default projects. refreshed loads the controls from the model with signals
 * blocked, so that loading does not write back; the operator's changes are then written key by
 * key. coConnectChange stores the method, adapts the visible controls and passes the engine one
 * line built from method, wait status and flush. Notes are kept per method, with m_notesCode
 * naming the one on display, so pending note edits must be committed before loadNotes moves to
 * another.
 */
#include "dialogs/SetupGlobalOptionsTab.h"

#include "dialogs/SelectProject.h"
#include "dialogs/SetupHost.h"
#include "dialogs/SetupModel.h"
#include "dialogs/UtilsVCLWidgets.h"
#include "engine/BrixScript.h"
#include "link/ConnectionMethod.h"
#include "link/ConnectionTypes.h"
#include "platform/OperatorPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFileInfo>
#include <QFormLayout>
#include <QGridLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

#include <cstdint>

namespace {

const QString kConnection = QStringLiteral("Global Connection");
const QString kOptions = QStringLiteral("Global Options");

// Each method code has its own pair of note keys: code 2 reads and writes "Connection Notes 2" and
// "Disconnection Notes 2". The no-method code gets a pair in the same way.
QString connectionNotesKey(int code)
{
    return QStringLiteral("Connection Notes %1").arg(code);
}

QString disconnectionNotesKey(int code)
{
    return QStringLiteral("Disconnection Notes %1").arg(code);
}

} // namespace

SetupGlobalOptionsTab::SetupGlobalOptionsTab(SetupHost &host, QWidget *parent)
    : SetupTab(host, QStringLiteral("tsGlobalOptions"), parent)
{
    auto *method = new QGroupBox(QStringLiteral("Connection Method"), this);
    coConnect = new QComboBox(method);
    coConnect->setObjectName(QStringLiteral("coConnect"));
    // The id travels as item data, and methodCode reads it back from there. The position in the
    // box is not the code, so entries can be reordered without changing what is stored.
    for (const ConnectionTypeItem &item : connectionTypeItems(false))
        coConnect->addItem(item.text, item.id);
    labWaitStatus = new QLabel(QStringLiteral("Wait for status to be:"), method);
    coWaitStatus = new QComboBox(method);
    coWaitStatus->setObjectName(QStringLiteral("coWaitStatus"));
    // Editable, so a status outside the three suggestions can be typed. That is why the value is
    // committed at the end of the edit and not on a selection.
    coWaitStatus->setEditable(true);
    coWaitStatus->addItems({QStringLiteral("WAITING"), QStringLiteral("INPROGRESS"), QStringLiteral("REMOTESTART")});
    labWaitStatus->setBuddy(coWaitStatus);
    chFlushDatabase = new QCheckBox(QStringLiteral("Flush database first of any existing records with this value"), method);
    chFlushDatabase->setObjectName(QStringLiteral("chFlushDatabase"));
    memConnectionNotes = new QPlainTextEdit(method);
    memConnectionNotes->setObjectName(QStringLiteral("memConnectionNotes"));
    memDisconnectionNotes = new QPlainTextEdit(method);
    memDisconnectionNotes->setObjectName(QStringLiteral("memDisconnectionNotes"));
    labConnectShortcut = new QLabel(QStringLiteral("Connect Button Shortcut Key:"), method);
    edConnectButtonShortcut = new QLineEdit(method);
    edConnectButtonShortcut->setObjectName(QStringLiteral("edConnectButtonShortcut"));
    limitCharacters(edConnectButtonShortcut, 1);
    edConnectButtonShortcut->setMaximumWidth(40);
    labConnectShortcut->setBuddy(edConnectButtonShortcut);
    chUseCR = new QCheckBox(QStringLiteral("Use <CR>"), method);
    chUseCR->setObjectName(QStringLiteral("chUseCR"));

    // activated is emitted for the operator's choice alone, not for setCurrentIndex, and also when
    // the same entry is picked again.
    connect(coConnect, &QComboBox::activated, this, [this] { coConnectChange(Change::Method); });
    commitAtEditEnd(coWaitStatus, [this] { coConnectChange(Change::WaitStatus); });
    // toggled also fires when code calls setChecked, so refreshed has to block it.
    connect(chFlushDatabase, &QCheckBox::toggled, this, [this] { coConnectChange(Change::Flush); });
    commitAtEditEnd(memConnectionNotes, [this] { memConnectionNotesChange(); });
    commitAtEditEnd(memDisconnectionNotes, [this] { memDisconnectionNotesChange(); });
    // A typed "a" turns into "A" at once, while the model is written later, at the end of the
    // edit. setText emits no textEdited, so the lambda does not call itself; the blocker holds
    // back textChanged as well.
    connect(edConnectButtonShortcut, &QLineEdit::textEdited, this, [this](const QString &text) {
        const QSignalBlocker blocker(edConnectButtonShortcut);
        edConnectButtonShortcut->setText(text.toUpper());
    });
    commitAtEditEnd(edConnectButtonShortcut, [this] { edConnectButtonShortcutChange(); });
    connect(chUseCR, &QCheckBox::toggled, this, [this] { edConnectButtonShortcutChange(); });

    auto *waitRow = new QHBoxLayout;
    waitRow->addWidget(labWaitStatus);
    waitRow->addWidget(coWaitStatus, 1);
    auto *shortcutRow = new QHBoxLayout;
    shortcutRow->addWidget(labConnectShortcut);
    shortcutRow->addWidget(edConnectButtonShortcut);
    shortcutRow->addWidget(chUseCR);
    shortcutRow->addStretch();
    auto *notes = new QGridLayout;
    auto *labConnectionNotes = new QLabel(QStringLiteral("&Connection Notes"), method);
    labConnectionNotes->setBuddy(memConnectionNotes);
    auto *labDisconnectionNotes = new QLabel(QStringLiteral("&Disconnection Notes"), method);
    labDisconnectionNotes->setBuddy(memDisconnectionNotes);
    notes->addWidget(labConnectionNotes, 0, 0);
    notes->addWidget(labDisconnectionNotes, 0, 1);
    notes->addWidget(memConnectionNotes, 1, 0);
    notes->addWidget(memDisconnectionNotes, 1, 1);
    auto *methodLayout = new QVBoxLayout(method);
    methodLayout->addWidget(coConnect);
    methodLayout->addLayout(waitRow);
    methodLayout->addWidget(chFlushDatabase);
    methodLayout->addLayout(shortcutRow);
    methodLayout->addLayout(notes, 1);

    auto *collection = new QGroupBox(QStringLiteral("Global Project Collection"), this);
    edGlobalCollection = new QLineEdit(collection);
    edGlobalCollection->setObjectName(QStringLiteral("edGlobalCollection"));
    edGlobalCollection->setReadOnly(true);
    btnBrowseGlobalCollection = new QPushButton(QStringLiteral("&Browse..."), collection);
    btnBrowseGlobalCollection->setObjectName(QStringLiteral("btnBrowseGlobalCollection"));
    connect(btnBrowseGlobalCollection, &QPushButton::clicked, this, [this] { btnBrowseGlobalCollectionClick(); });
    auto *collectionGrid = new QGridLayout(collection);
    auto *labFilename = new QLabel(QStringLiteral("&Filename"), collection);
    labFilename->setBuddy(edGlobalCollection);
    collectionGrid->addWidget(labFilename, 0, 0);
    collectionGrid->addWidget(edGlobalCollection, 0, 1);
    collectionGrid->addWidget(btnBrowseGlobalCollection, 0, 2);
    // The index runs from 0 while names, captions and model keys count from 1: index 0 is
    // "labDefaultProject1" and sits in grid row 1, below the file name in row 0.
    for (int i = 0; i < 3; ++i) {
        labDefaultProject[size_t(i)] = new QLabel(collection);
        labDefaultProject[size_t(i)]->setObjectName(QStringLiteral("labDefaultProject%1").arg(i + 1));
        btnSelectDefaultProject[size_t(i)] = new QPushButton(QStringLiteral("&Select..."), collection);
        btnSelectDefaultProject[size_t(i)]->setObjectName(QStringLiteral("btnSelectDefaultProject%1").arg(i + 1));
        // i is captured by value, so each button keeps its own index after the loop has ended.
        connect(btnSelectDefaultProject[size_t(i)], &QPushButton::clicked, this,
                [this, i] { btnSelectDefaultProjectClick(i); });
        collectionGrid->addWidget(new QLabel(QStringLiteral("Default Project %1").arg(i + 1), collection), i + 1, 0);
        collectionGrid->addWidget(labDefaultProject[size_t(i)], i + 1, 1);
        collectionGrid->addWidget(btnSelectDefaultProject[size_t(i)], i + 1, 2);
    }

    auto *delays = new QGroupBox(QStringLiteral("Delays (ms)"), this);
    // The range matters for loading too. A QSpinBox clamps the values set on it, and its default
    // maximum of 99 would cut down longer delays. The top of 10000000 ms is about 2 hours 46
    // minutes.
    auto spin = [delays](const char *name, int min) {
        auto *s = new QSpinBox(delays);
        s->setObjectName(QLatin1String(name));
        s->setRange(min, 10000000);
        return s;
    };
    // bindSpin receives the section and key of each delay, and refreshed does not touch these
    // three boxes. The minimum of 100 means that a smaller debounce cannot be entered.
    spJigDebounce = bindSpin(spin("spJigDebounce", 100), kConnection, QStringLiteral("Jig Debounce"));
    spPrintDelay = bindSpin(spin("spPrintDelay", 0), kConnection, QStringLiteral("Print Delay"));
    spDisconnectDelay = bindSpin(spin("spDisconnectDelay", 0), kConnection, QStringLiteral("Disconnect Delay"));
    auto *delayForm = new QFormLayout(delays);
    delayForm->addRow(QStringLiteral("&Jig Switch debounce"), spJigDebounce);
    delayForm->addRow(QStringLiteral("Delay after label printing"), spPrintDelay);
    delayForm->addRow(QStringLiteral("Delay at Disconnect"), spDisconnectDelay);

    auto *right = new QVBoxLayout;
    right->addWidget(collection);
    right->addWidget(delays);
    right->addStretch();
    auto *layout = new QHBoxLayout(this);
    layout->addWidget(method, 3);
    layout->addLayout(right, 2);
    // No method is known until refreshed has read the model, so the controls start in the state
    // for no method.
    showMethodControls(kNoConnectionMethod);
}

// Cuts at the first underscore, not the last: "PUMP_A_01" becomes "PUMP". A name without one is
// kept whole, and one that starts with an underscore becomes empty.
QString SetupGlobalOptionsTab::defaultProjectName(const QString &project)
{
    const qsizetype cut = project.indexOf(QLatin1Char('_'));
    return cut < 0 ? project : project.left(cut);
}

// The index is tested first because currentData of an empty selection converts to 0, which could
// be taken for a real code.
int SetupGlobalOptionsTab::methodCode() const
{
    return coConnect->currentIndex() < 0 ? kNoConnectionMethod : coConnect->currentData().toInt();
}

// Hiding a control leaves its value alone, so a status or shortcut entered earlier is back when
// its method is chosen again.
void SetupGlobalOptionsTab::showMethodControls(int code)
{
    const bool waits = methodWaitsForStatus(code);
    labWaitStatus->setVisible(waits);
    coWaitStatus->setVisible(waits);
    chFlushDatabase->setVisible(waits);
    const bool button = code == ctButton;
    labConnectShortcut->setVisible(button);
    edConnectButtonShortcut->setVisible(button);
    chUseCR->setVisible(button);
}

// Text and m_notesCode change together here, because the two note handlers build their keys from
// m_notesCode. Without the blockers, filling the editors would send out the same change signals as
// typing. An edit still pending must be ended before this call, or its text is overwritten.
void SetupGlobalOptionsTab::loadNotes(int code)
{
    m_notesCode = code;
    const QSignalBlocker connectBlocker(memConnectionNotes);
    const QSignalBlocker disconnectBlocker(memDisconnectionNotes);
    memConnectionNotes->setPlainText(model().value(kConnection, connectionNotesKey(code)));
    memDisconnectionNotes->setPlainText(model().value(kConnection, disconnectionNotesKey(code)));
}

// Handles a change of method, wait status or flush. The method code is written first in each case,
// and a refused write ends the call before the engine is given a new line.
void SetupGlobalOptionsTab::coConnectChange(Change what)
{
    const int code = methodCode();
    if (!write(kConnection, QStringLiteral("Radio"), QString::number(code)))
        return;
    showMethodControls(code);
    switch (what) {
    case Change::WaitStatus:
        if (!write(kConnection, QStringLiteral("Wait Status"), coWaitStatus->currentText()))
            return;
        break;
    case Change::Flush:
        if (!write(kConnection, QStringLiteral("Flush"),
                   chFlushDatabase->isChecked() ? QStringLiteral("1") : QStringLiteral("0")))
            return;
        break;
    case Change::Method:
        // Notes typed for the method shown until now belong to it.
        endEdit(memConnectionNotes);
        endEdit(memDisconnectionNotes);
        // Must follow both endEdit calls, since it replaces m_notesCode. Going from code 1 to code
        // 2, the typed text is first stored under "Connection Notes 1", then "Connection Notes 2"
        // is loaded. In the other order the text for 1 would be gone before it was stored.
        loadNotes(code);
        break;
    }
    // Without a method no line is built, and the engine keeps the value it has.
    if (code == kNoConnectionMethod)
        return;
    // The line is rebuilt whole from the current controls, whichever of the three changed, because
    // it carries method, status and flush together.
    host().engine().GlobalConnectionMethod =
        methodLine(code, coWaitStatus->currentText(), chFlushDatabase->isChecked());
}

// The model keeps the notes with real line breaks; it writes them in the file's "\n" form.
void SetupGlobalOptionsTab::memConnectionNotesChange()
{
    write(kConnection, connectionNotesKey(m_notesCode), memConnectionNotes->toPlainText());
}

void SetupGlobalOptionsTab::memDisconnectionNotesChange()
{
    write(kConnection, disconnectionNotesKey(m_notesCode), memDisconnectionNotes->toPlainText());
}

// Serves both the field and the "Use <CR>" box, which share one model key. Ticking the box writes
// "#13", character 13 being the carriage return, and disables the field but keeps its text. With
// "K" in the field, clearing the box therefore writes "K" again.
void SetupGlobalOptionsTab::edConnectButtonShortcutChange()
{
    const bool cr = chUseCR->isChecked();
    edConnectButtonShortcut->setEnabled(!cr);
    write(QStringLiteral("General"), QStringLiteral("Connect Shortcut"),
          cr ? QStringLiteral("#13") : edConnectButtonShortcut->text());
}

void SetupGlobalOptionsTab::btnBrowseGlobalCollectionClick()
{
    OperatorPrompts::FileRequest request;
    request.title = QStringLiteral("Select an Vantora Project Collection");
    const QString current = edGlobalCollection->text();
    // With no collection chosen yet the folder stays empty instead of being derived from an empty
    // name.
    request.folder = current.isEmpty() ? QString() : QFileInfo(current).path();
    request.defaultExtension = QStringLiteral("BPC");
    request.filter = QStringLiteral("Project Collections (*.BPC)|*.BPC");
    const std::optional<QString> chosen = OperatorPrompts::instance().chooseFile(request);
    if (!chosen || chosen->isEmpty())
        return;
    edGlobalCollection->setText(*chosen);
    // The field is read-only and no handler listens to it, so setText alone would not reach the
    // model. btnSelectDefaultProjectClick takes the collection from the field, so both must be
    // set.
    write(kOptions, QStringLiteral("Collection"), *chosen);
}

// index must be 0 to 2, as it goes into the array unchecked; index 0 writes "Default Project1". Of
// the values passed to Display just the project name is used afterwards, shortened by
// defaultProjectName. When Display returns false, label and model stay as they are.
void SetupGlobalOptionsTab::btnSelectDefaultProjectClick(int index)
{
    QString project, folder;
    bool endsInProgrammingMode = false;
    std::int64_t signature = 0;
    if (!TfSelectProject::Display(QStringLiteral("Select a project"), edGlobalCollection->text(), project, folder,
                                  endsInProgrammingMode, signature, false, false, window()))
        return;
    const QString name = defaultProjectName(project);
    labDefaultProject[size_t(index)]->setText(name);
    write(kOptions, QStringLiteral("Default Project%1").arg(index + 1), name);
}

void SetupGlobalOptionsTab::refreshed()
{
    const SetupModel &m = model();
    const int code = int(m.number(kConnection, QStringLiteral("Radio")));
    // Must be the same list the constructor filled the box from, since connectionTypeIndex turns
    // the code into a position that has to fit the box.
    const auto items = connectionTypeItems(false);
    {
        const QSignalBlocker blocker(coConnect);
        coConnect->setCurrentIndex(connectionTypeIndex(items, code));
    }
    {
        const QSignalBlocker blocker(coWaitStatus);
        // The box is editable, so a stored status that is not in its list is shown as well.
        coWaitStatus->setCurrentText(m.value(kConnection, QStringLiteral("Wait Status")));
    }
    {
        // Unblocked, setChecked would emit toggled and run coConnectChange, which writes the
        // method and the flag back in the middle of the load.
        const QSignalBlocker blocker(chFlushDatabase);
        chFlushDatabase->setChecked(m.flag(kConnection, QStringLiteral("Flush")));
    }
    // Asks methodCode() and does not use the stored code, so controls and notes follow what the
    // box really shows. If nothing is selected, both are set for no method.
    showMethodControls(methodCode());
    loadNotes(methodCode());
    const QString shortcut = m.value(QStringLiteral("General"), QStringLiteral("Connect Shortcut"));
    {
        // Unblocked, a change of the box would run edConnectButtonShortcutChange before the field
        // has its new text, and the previous shortcut would be written over the loaded one. With
        // the handler silenced, the field must be enabled or disabled here.
        const QSignalBlocker boxBlocker(chUseCR);
        const QSignalBlocker editBlocker(edConnectButtonShortcut);
        const bool cr = shortcut == QLatin1String("#13");
        chUseCR->setChecked(cr);
        edConnectButtonShortcut->setEnabled(!cr);
        if (!cr)
            edConnectButtonShortcut->setText(shortcut);
    }
    edGlobalCollection->setText(m.value(kOptions, QStringLiteral("Collection")));
    for (int i = 0; i < 3; ++i)
        labDefaultProject[size_t(i)]->setText(m.value(kOptions, QStringLiteral("Default Project%1").arg(i + 1)));
}
