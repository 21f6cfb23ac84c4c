#include "dialogs/SetupCommsTab.h"

#include "dialogs/SetupHost.h"
#include "dialogs/SetupModel.h"
#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"
#include "platform/ComPort.h"
#include "platform/OperatorPrompts.h"

#include <QCheckBox>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QSpinBox *makeSpin(QWidget *parent, const char *name, int min, int max)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    spin->setRange(min, max);
    return spin;
}

} // namespace

SetupCommsTab::SetupCommsTab(SetupHost &host, QWidget *parent) : SetupTab(host, QStringLiteral("tsComms"), parent)
{
    const QString general = QStringLiteral("General");
    auto *port = new QGroupBox(QStringLiteral("Port settings"), this);
    coPort = new QComboBox(port);
    coPort->setObjectName(QStringLiteral("coPort"));
    spTimeout = makeSpin(port, "spTimeout", 100, 10'000'000);
    spStopBits = makeSpin(port, "spStopBits", 1, 2);
    spRetry = makeSpin(port, "spRetry", 1, 5);
    spInterval = makeSpin(port, "spInterval", 50, 1000);
    chFlush = new QCheckBox(QStringLiteral("Flush Channels"), port);
    chFlush->setObjectName(QStringLiteral("chFlush"));
    spFlushDelay = makeSpin(port, "spFlushDelay", 0, 1000);

    bindCombo(coPort, general, QStringLiteral("COM Port"), [this](const QString &text) { portChanged(text); });
    bindSpin(spTimeout, general, QStringLiteral("Timeout"), [this](int ms) {
        // The port is opened again with the new time-out at the engine's next request.
        TBrixScript &engine = this->host().engine();
        engine.Coms.setTimeout(ms);
        engine.Coms.setOpen(false);
    });
    bindSpin(spStopBits, general, QStringLiteral("Stop Bits"), [this](int bits) {
        TBrixScript &engine = this->host().engine();
        engine.Coms.setStopBits(bits);
        engine.programmer().CloseComPort();
    });
    bindSpin(spRetry, general, QStringLiteral("Retry"));
    bindSpin(spInterval, general, QStringLiteral("Process Interval"));
    bindCheck(chFlush, general, QStringLiteral("Flush Channels"), [this](bool on) { EnableFlushDelay(on); });
    bindSpin(spFlushDelay, general, QStringLiteral("Flush Delay"));

    auto *form = new QFormLayout(port);
    form->addRow(QStringLiteral("Use Port"), coPort);
    form->addRow(QStringLiteral("Timeout (ms)"), spTimeout);
    form->addRow(QStringLiteral("Stop Bits"), spStopBits);
    form->addRow(QStringLiteral("Attempts"), spRetry);
    form->addRow(QStringLiteral("Scan Interval (ms)"), spInterval);
    form->addRow(chFlush);
    form->addRow(QStringLiteral("Flush Delay (ms)"), spFlushDelay);

    // The two trace files write only while the dialog is showing.
    const QString debug = QStringLiteral("Corvane Debug");
    auto *trace = new QGroupBox(QStringLiteral("Trace files"), this);
    edLogFile = new QLineEdit(trace);
    edLogFile->setObjectName(QStringLiteral("edLogFile"));
    edCommandFileName = new QLineEdit(trace);
    edCommandFileName->setObjectName(QStringLiteral("edCommandFileName"));
    bindEdit(edLogFile, debug, QStringLiteral("LogFile"), true);
    bindEdit(edCommandFileName, debug, QStringLiteral("Commands LogFile"), true);
    auto *traceForm = new QFormLayout(trace);
    traceForm->addRow(QStringLiteral("Log file:"), edLogFile);
    traceForm->addRow(QStringLiteral("Log file:"), edCommandFileName);

    auto *columns = new QHBoxLayout;
    columns->addWidget(port);
    columns->addWidget(trace, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addStretch();
}

void SetupCommsTab::portChanged(const QString &text)
{
    TBrixScript &engine = this->host().engine();
    bool ok = false;
    int number = text.mid(3).toInt(&ok);
    if (!ok)
        number = 1;
    try {
        engine.Coms.setComNumber(number);
        // The engine's next port check opens it again.
        engine.programmer().CloseComPort();
    } catch (const ComPortError &e) {
        OperatorPrompts::instance().message(QStringLiteral("Unable to use COM") + QString::number(engine.Coms.ComNumber())
                                                + QStringLiteral(".\nPlease change to another serial port.\n")
                                                + e.message(),
                                            OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    }
}

void SetupCommsTab::refreshPorts()
{
    RefreshPortList(coPort);
    const QSignalBlocker blocker(coPort);
    coPort->setCurrentIndex(coPort->findText(model().value(QStringLiteral("General"), QStringLiteral("COM Port")),
                                             Qt::MatchFixedString));
}

void SetupCommsTab::EnableFlushDelay(bool on)
{
    spFlushDelay->setEnabled(on);
}

void SetupCommsTab::refreshed()
{
    refreshPorts();
    EnableFlushDelay(chFlush->isChecked());
}

void SetupCommsTab::applyShowRules()
{
    refreshPorts();
    EnableFlushDelay(chFlush->isChecked());
}
