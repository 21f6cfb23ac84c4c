/*
 * Ties the controls of a setup tab to keys of the live configuration, in both directions. A user's
 * change runs from the control's signal through write() into the model; refresh() goes the other
 * way. Text edits pass an extra stage: an edited flag goes up when the user changes the text, and
 * endEdit() lowers it and runs the commit. A change the model refuses raises a counter and has the
 * tab refilled, and commitEdits() compares that counter to tell its caller whether everything was
 * stored.
 */
#include "dialogs/SetupTab.h"

#include "dialogs/RefusedChange.h"
#include "dialogs/SetupHost.h"
#include "dialogs/SetupModel.h"
#include "dialogs/SetupState.h"
#include "dialogs/WaitCursor.h"
#include "platform/ComPort.h"

#include <QCheckBox>
#include <QComboBox>
#include <QEvent>
#include <QLineEdit>
#include <QLoggingCategory>
#include <QPlainTextEdit>
#include <QSerialPortInfo>
#include <QSignalBlocker>
#include <QSpinBox>

#include <set>

Q_LOGGING_CATEGORY(lcSetup, "corvane.setup")

SetupTab::SetupTab(SetupHost &host, const QString &objectName, QWidget *parent) : QWidget(parent), m_host(host)
{
    setObjectName(objectName);
}

SetupModel &SetupTab::model()
{
    return m_host.model();
}

bool SetupTab::write(const QString &section, const QString &key, const QString &value)
{
    if (model().setValue(section, key, value))
        return true;
    undoRefused();
    return false;
}

void SetupTab::undoRefused()
{
    // Counted at once, because the screen is put back only later: commitEdits must already see the
    // refusal when its loops are done.
    ++m_refusals;
    const QString reason = model().writeError();
    qCWarning(lcSetup).noquote() << "a change was not written to the working copy and is undone:" << reason;
    RefusedChange::report(this, SetupState::saveFailed(reason), [this] { refresh(); });
}

void SetupTab::takeNumberAtEditEnd(QSpinBox *spin)
{
    // Without keyboard tracking, typing 120 gives one valueChanged(120) at the end of the edit
    // instead of 1, 12 and 120, each of which would be written.
    spin->setKeyboardTracking(false);
    m_spins.push_back(spin);
}

void SetupTab::commitAtEditEnd(QWidget *control, std::function<void()> commit)
{
    m_editEnds.push_back({control, std::move(commit)});
    const auto edited = [this, control] {
        for (EditEnd &e : m_editEnds)
            if (e.control == control)
                e.edited = true;
    };
    if (auto *edit = qobject_cast<QLineEdit *>(control)) {
        // textEdited comes from the user's typing but not from setText, so filling the line from
        // the program does not count as an edit.
        connect(edit, &QLineEdit::textEdited, this, edited);
        connect(edit, &QLineEdit::editingFinished, this, [this, control] { endEdit(control); });
    } else if (auto *list = qobject_cast<QComboBox *>(control)) {
        // A pick from the list (which changes the text) ends the edit at once; typed text
        // when the line's edit ends. The list's own matching of the text to an item when the
        // focus goes changes nothing and writes nothing.
        connect(list, &QComboBox::editTextChanged, this, edited);
        connect(list, &QComboBox::activated, this, [this, control] { endEdit(control); });
        if (QLineEdit *line = list->lineEdit())
            connect(line, &QLineEdit::editingFinished, this, [this, control] { endEdit(control); });
    } else if (auto *text = qobject_cast<QPlainTextEdit *>(control)) {
        // A multi-line text has no end key: the focus leaving it ends its edit, and Tab moves
        // on, as from any field of the dialog.
        text->setTabChangesFocus(true);
        // textChanged also fires when the program sets the text, so a tab that fills such a
        // control must block its signals, or the next focus change commits the fill as an edit.
        connect(text, &QPlainTextEdit::textChanged, this, edited);
        text->installEventFilter(this);
    }
}

void SetupTab::pickText(QLineEdit *edit, const QString &text)
{
    // setText does not emit textEdited, so the flag is raised by hand below; otherwise endEdit
    // would find no edit and write nothing.
    edit->setText(text);
    for (EditEnd &e : m_editEnds)
        if (e.control == edit)
            e.edited = true;
    endEdit(edit);
}

void SetupTab::endEdit(QWidget *control)
{
    for (EditEnd &e : m_editEnds) {
        if (e.control != control || !e.edited)
            continue;
        // Lowered before the commit runs: Return and then the focus leaving both report an end,
        // and a commit that moves the focus can come back here. Neither may write the same edit
        // twice.
        e.edited = false;
        e.commit();
    }
}

bool SetupTab::eventFilter(QObject *watched, QEvent *event)
{
    if (event->type() == QEvent::FocusOut)
        for (const EditEnd &e : m_editEnds)
            if (e.control == watched) {
                endEdit(e.control);
                break;
            }
    // The event is passed on, so the control still handles its own loss of focus.
    return QWidget::eventFilter(watched, event);
}

bool SetupTab::commitEdits()
{
    // A difference is what counts, not the total: with 3 earlier refusals and one new one the
    // counter reads 4, and the result is false.
    const int before = m_refusals;
    commitCellEdit();
    for (QSpinBox *spin : m_spins)
        spin->interpretText();
    // Edits already finished have their flag down, so endEdit skips them and only pending ones are
    // written.
    for (EditEnd &e : m_editEnds)
        endEdit(e.control);
    return m_refusals == before;
}

QCheckBox *SetupTab::bindCheck(QCheckBox *box, const QString &section, const QString &key,
                               std::function<void(bool)> extra)
{
    m_bindings.push_back({box, section, key});
    connect(box, &QCheckBox::toggled, this, [this, section, key, extra](bool on) {
        if (write(section, key, on ? QStringLiteral("1") : QStringLiteral("0")) && extra)
            extra(on);
    });
    return box;
}

QSpinBox *SetupTab::bindSpin(QSpinBox *spin, const QString &section, const QString &key,
                             std::function<void(int)> extra)
{
    m_bindings.push_back({spin, section, key});
    takeNumberAtEditEnd(spin);
    connect(spin, &QSpinBox::valueChanged, this, [this, section, key, extra](int value) {
        if (write(section, key, QString::number(value)) && extra)
            extra(value);
    });
    return spin;
}

QComboBox *SetupTab::bindCombo(QComboBox *list, const QString &section, const QString &key,
                               std::function<void(const QString &)> extra)
{
    m_bindings.push_back({list, section, key});
    // textActivated reports the user's choices only, not an index set by the program.
    connect(list, &QComboBox::textActivated, this, [this, section, key, extra](const QString &text) {
        if (write(section, key, text) && extra)
            extra(text);
    });
    return list;
}

QLineEdit *SetupTab::bindEdit(QLineEdit *edit, const QString &section, const QString &key, bool onlyWhileShowing,
                              std::function<void(const QString &)> extra)
{
    m_bindings.push_back({edit, section, key});
    commitAtEditEnd(edit, [this, edit, section, key, onlyWhileShowing, extra] {
        // endEdit has already lowered the flag, so an edit that ends while the dialog is hidden is
        // dropped, not kept for the next showing.
        if (onlyWhileShowing && !m_dialogShowing)
            return;
        const QString text = edit->text();
        if (write(section, key, text) && extra)
            extra(text);
    });
    return edit;
}

void SetupTab::refresh()
{
    // What the model holds replaces every edit under way.
    for (EditEnd &e : m_editEnds)
        e.edited = false;
    const SetupModel &m = model();
    // With the signals blocked, a value the control cannot show is not written back: a number
    // outside a spin box's range is shown clamped, and a text missing from a list gives index -1,
    // no selection, while the key keeps its value.
    for (const Binding &b : m_bindings) {
        const QSignalBlocker blocker(b.control);
        if (auto *box = qobject_cast<QCheckBox *>(b.control))
            box->setChecked(m.flag(b.section, b.key));
        else if (auto *spin = qobject_cast<QSpinBox *>(b.control))
            spin->setValue(int(m.number(b.section, b.key)));
        else if (auto *list = qobject_cast<QComboBox *>(b.control))
            list->setCurrentIndex(list->findText(m.value(b.section, b.key), Qt::MatchFixedString));
        else if (auto *edit = qobject_cast<QLineEdit *>(b.control))
            edit->setText(m.value(b.section, b.key));
    }
    refreshed();
}

void SetupTab::RefreshPortList(QComboBox *list)
{
    WaitCursor wait;
    const QSignalBlocker blocker(list);
    const QString current = list->currentText();
    // A set of numbers drops a port found by both searches and sorts by value, so COM2 comes
    // before COM10.
    std::set<int> present;
    const QMap<QString, QString> mapped = PortNames::map();
    for (auto it = mapped.begin(); it != mapped.end(); ++it) {
        if (!it.key().startsWith(QLatin1String("COM")))
            continue;
        bool ok = false;
        const int n = it.key().mid(3).toInt(&ok);
        if (ok)
            present.insert(n);
    }
    for (const QSerialPortInfo &info : QSerialPortInfo::availablePorts()) {
        const QString port = info.portName();
        bool ok = false;
        // Serial devices count from 0 and COM ports from 1: ttyS0 is offered as COM1. Other device
        // names, such as ttyUSB0, are passed over here and appear only when the port map names
        // them.
        const int n = port.startsWith(QLatin1String("ttyS")) ? port.mid(4).toInt(&ok) : -1;
        if (ok && n >= 0)
            present.insert(n + 1);
    }
    list->clear();
    for (int n : present)
        if (n >= 1 && n <= 99)
            list->addItem(QStringLiteral("COM") + QString::number(n));
    // When the earlier choice is gone, findText gives -1 and the list shows no selection rather
    // than another port.
    list->setCurrentIndex(list->findText(current));
}
