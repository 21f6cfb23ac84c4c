#include "dialogs/SetupTab.h"

#include "dialogs/SetupHost.h"
#include "dialogs/SetupModel.h"
#include "dialogs/SetupState.h"
#include "dialogs/WaitCursor.h"
#include "platform/ComPort.h"
#include "platform/OperatorPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QLoggingCategory>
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
    const QString reason = model().writeError();
    qCWarning(lcSetup).noquote() << "a change was not written to the working copy and is undone:" << reason;
    refresh();
    OperatorPrompts::instance().message(SetupState::saveFailed(reason), OperatorPrompts::MessageType::Error,
                                        OperatorPrompts::Ok);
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
    connect(edit, &QLineEdit::textChanged, this, [this, section, key, onlyWhileShowing, extra](const QString &text) {
        if (onlyWhileShowing && !m_dialogShowing)
            return;
        if (write(section, key, text) && extra)
            extra(text);
    });
    return edit;
}

void SetupTab::refresh()
{
    const SetupModel &m = model();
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
        const int n = port.startsWith(QLatin1String("ttyS")) ? port.mid(4).toInt(&ok) : -1;
        if (ok && n >= 0)
            present.insert(n + 1);
    }
    list->clear();
    for (int n : present)
        if (n >= 1 && n <= 99)
            list->addItem(QStringLiteral("COM") + QString::number(n));
    list->setCurrentIndex(list->findText(current));
}
