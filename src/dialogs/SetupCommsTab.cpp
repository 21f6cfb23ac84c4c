/*
 * Ties the port, trace and test controls to keys of the setup model and passes port changes on to
 * the engine's link. Most controls are bound to a fixed section, but the fast baud pair is read
 * and written by hand because its section, COM<n>, follows the link's current port. Loading goes
 * through refreshed() and opening through applyShowRules(); both set the dependent controls from
 * their check boxes and then show the fast baud keys. Code that only updates the display blocks
 * signals, so that it is not mistaken for an operator's choice.
 */
#include "dialogs/SetupCommsTab.h"

#include "dialogs/ProgInfo.h"
#include "dialogs/SetupCommsRules.h"
#include "dialogs/SetupHost.h"
#include "dialogs/SetupModel.h"
#include "dialogs/WaitCursor.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "platform/ComPort.h"
#include "platform/OperatorPrompts.h"

#include <QCheckBox>
#include <QFileInfo>
#include <QPushButton>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QSignalBlocker>
#include <QSpinBox>
#include <QVBoxLayout>

namespace {

QSpinBox *makeSpin(QWidget *parent, const char *name, int min, int max)
{
    auto *spin = new QSpinBox(parent);
    spin->setObjectName(QString::fromLatin1(name));
    // QSpinBox clamps later values to this range, so a stored value outside it cannot be shown as
    // it stands.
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
    // The port is closed after the new stop bits are set, so that it is next opened with them.
    bindSpin(spStopBits, general, QStringLiteral("Stop Bits"), [this](int bits) {
        TBrixScript &engine = this->host().engine();
        engine.Coms.setStopBits(bits);
        engine.programmer().CloseComPort();
    });
    bindSpin(spRetry, general, QStringLiteral("Retry"));
    bindSpin(spInterval, general, QStringLiteral("Process Interval"));
    bindCheck(chFlush, general, QStringLiteral("Flush Channels"), [this](bool on) { EnableFlushDelay(on); });
    bindSpin(spFlushDelay, general, QStringLiteral("Flush Delay"));

    btnRefreshPorts = new QPushButton(QStringLiteral("Refresh Port List"), port);
    btnRefreshPorts->setObjectName(QStringLiteral("btnRefreshPorts"));
    connect(btnRefreshPorts, &QPushButton::clicked, this, [this] { btnRefreshPortsClick(); });
    cbBaudRate = new QComboBox(port);
    cbBaudRate->setObjectName(QStringLiteral("cbBaudRate"));
    // The one-channel list holds every fast rate. This hidden box is never refilled, so
    // applyShowRules() can look up 230400 whatever the channel count.
    cbBaudRate->addItems(CommsRules::fastBaudRates(1));
    cbBaudRate->setEnabled(false);
    cbBaudRate->hide();
    chFastBaudRate = new QCheckBox(QStringLiteral("Use Fast Baud Rate (Revert back to 38400 on close)"), port);
    chFastBaudRate->setObjectName(QStringLiteral("chFastBaudRate"));
    cbFastBaudRate = new QComboBox(port);
    cbFastBaudRate->setObjectName(QStringLiteral("cbFastBaudRate"));
    // Only a starting list; showFastBaud() and TrimMaximumBaudRate() refill it for the real
    // channel count.
    cbFastBaudRate->addItems(CommsRules::fastBaudRates(1));
    // clicked and textActivated come only from the operator, not from setChecked() or
    // setCurrentIndex(), so loading the controls does not write the keys back.
    connect(chFastBaudRate, &QCheckBox::clicked, this, [this](bool on) { chFastBaudRateClick(on); });
    connect(cbFastBaudRate, &QComboBox::textActivated, this, [this](const QString &text) { cbFastBaudRateChange(text); });

    auto *form = new QFormLayout(port);
    auto *portRow = new QHBoxLayout;
    portRow->addWidget(coPort, 1);
    portRow->addWidget(btnRefreshPorts);
    form->addRow(QStringLiteral("Use Port"), portRow);
    form->addRow(QStringLiteral("Timeout (ms)"), spTimeout);
    form->addRow(QStringLiteral("Stop Bits"), spStopBits);
    form->addRow(chFastBaudRate);
    form->addRow(QString(), cbFastBaudRate);
    form->addRow(QStringLiteral("Attempts"), spRetry);
    form->addRow(QStringLiteral("Scan Interval (ms)"), spInterval);
    form->addRow(chFlush);
    form->addRow(QStringLiteral("Flush Delay (ms)"), spFlushDelay);

    // The two trace files write only while the dialog is showing.
    const QString debug = QStringLiteral("Corvane Debug");
    auto *trace = new QGroupBox(QStringLiteral("Trace files"), this);
    chTrace = new QCheckBox(QStringLiteral("Trace Comms to disk"), trace);
    chTrace->setObjectName(QStringLiteral("chTrace"));
    chLogCommandToDisk = new QCheckBox(QStringLiteral("Trace Commands to disk"), trace);
    chLogCommandToDisk->setObjectName(QStringLiteral("chLogCommandToDisk"));
    // This switch also turns the link's own debug on or off, whereas the command trace below
    // changes only its file controls here.
    bindCheck(chTrace, debug, QStringLiteral("Enabled"), [this](bool on) {
        this->host().engine().Coms.SetDebug(on);
        EnableDebug(on);
    });
    bindCheck(chLogCommandToDisk, debug, QStringLiteral("Commands Enabled"), [this](bool on) { EnableCommandDebug(on); });
    btnBrowseTraceComms = new QPushButton(QStringLiteral("&Browse..."), trace);
    btnBrowseTraceComms->setObjectName(QStringLiteral("btnBrowseTraceComms"));
    btnBrowseTraceCommands = new QPushButton(QStringLiteral("&Browse..."), trace);
    btnBrowseTraceCommands->setObjectName(QStringLiteral("btnBrowseTraceCommands"));
    connect(btnBrowseTraceComms, &QPushButton::clicked, this, [this] { btnBrowseTraceCommsClick(); });
    connect(btnBrowseTraceCommands, &QPushButton::clicked, this, [this] { btnBrowseTraceCommandsClick(); });
    edLogFile = new QLineEdit(trace);
    edLogFile->setObjectName(QStringLiteral("edLogFile"));
    edCommandFileName = new QLineEdit(trace);
    edCommandFileName->setObjectName(QStringLiteral("edCommandFileName"));
    bindEdit(edLogFile, debug, QStringLiteral("LogFile"), true);
    bindEdit(edCommandFileName, debug, QStringLiteral("Commands LogFile"), true);
    auto *traceForm = new QFormLayout(trace);
    // The row is made without a parent; addRow() puts it in the form, which then owns it.
    auto fileRow = [trace](QLineEdit *edit, QPushButton *browse) {
        auto *row = new QHBoxLayout;
        row->addWidget(edit, 1);
        row->addWidget(browse);
        return row;
    };
    traceForm->addRow(chTrace);
    traceForm->addRow(QStringLiteral("Log file:"), fileRow(edLogFile, btnBrowseTraceComms));
    traceForm->addRow(chLogCommandToDisk);
    traceForm->addRow(QStringLiteral("Log file:"), fileRow(edCommandFileName, btnBrowseTraceCommands));

    auto *test = new QGroupBox(QStringLiteral("Test"), this);
    // Only channel 0 can be chosen until tsCommsShow() sets the maximum from the channel count.
    spChannel = makeSpin(test, "spChannel", 0, 0);
    btnTestComms = new QPushButton(QStringLiteral("&Test "), test);
    btnTestComms->setObjectName(QStringLiteral("btnTestComms"));
    btnProgInfo = new QPushButton(QStringLiteral("&Prog Info..."), test);
    btnProgInfo->setObjectName(QStringLiteral("btnProgInfo"));
    btnDetect = new QPushButton(QStringLiteral("&Detect Programmer(s)..."), test);
    btnDetect->setObjectName(QStringLiteral("btnDetectComms"));
    connect(btnTestComms, &QPushButton::clicked, this, [this] { btnTestCommsClick(); });
    connect(btnProgInfo, &QPushButton::clicked, this, [this] { btnProgInfoClick(); });
    connect(btnDetect, &QPushButton::clicked, this, [this] {
        // Tested at the click, so the callback may be set after construction or left empty.
        if (onDetect)
            onDetect();
    });
    auto *channelLabel = new QLabel(QStringLiteral("&Select Programmer Channel/Node Address:"), test);
    channelLabel->setBuddy(spChannel);
    auto *channelRow = new QHBoxLayout;
    channelRow->addWidget(channelLabel);
    channelRow->addWidget(spChannel);
    channelRow->addStretch();
    auto *testLayout = new QVBoxLayout(test);
    testLayout->addLayout(channelRow);
    auto *buttonRow = new QHBoxLayout;
    testLayout->addLayout(buttonRow);
    auto *testButtons = buttonRow;
    testButtons->addWidget(btnTestComms);
    testButtons->addWidget(btnProgInfo);
    testButtons->addWidget(btnDetect);
    testButtons->addStretch();

    auto *right = new QVBoxLayout;
    right->addWidget(trace);
    right->addWidget(test);
    right->addStretch();
    auto *columns = new QHBoxLayout;
    columns->addWidget(port);
    columns->addLayout(right, 1);
    auto *layout = new QVBoxLayout(this);
    layout->addLayout(columns);
    layout->addStretch();
}

void SetupCommsTab::portChanged(const QString &text)
{
    TBrixScript &engine = this->host().engine();
    bool ok = false;
    // Skips the three letters of "COM", so "COM12" gives 12. Text without a number after them,
    // such as an empty choice, falls back to port 1.
    int number = text.mid(3).toInt(&ok);
    if (!ok)
        number = 1;
    try {
        engine.Coms.setComNumber(number);
        // The engine's next port check opens it again.
        engine.programmer().CloseComPort();
    } catch (const ComPortError &e) {
        // Names the port the link reports after the failure, which need not be the number just
        // asked for.
        OperatorPrompts::instance().message(QStringLiteral("Unable to use COM") + QString::number(engine.Coms.ComNumber())
                                                + QStringLiteral(".\nPlease change to another serial port.\n")
                                                + e.message(),
                                            OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    }
}

// Reloads the list and then selects the port stored in the model, not the one last showing. If
// that port is not in the list, findText() gives -1 and the box shows no choice, which makes the
// absence visible. The blocker keeps this selection from reaching portChanged(), which would close
// the port.
void SetupCommsTab::refreshPorts()
{
    RefreshPortList(coPort);
    const QSignalBlocker blocker(coPort);
    coPort->setCurrentIndex(coPort->findText(model().value(QStringLiteral("General"), QStringLiteral("COM Port")),
                                             Qt::MatchFixedString));
}

void SetupCommsTab::btnRefreshPortsClick()
{
    // Unlike refreshPorts(), this does not look up the stored port again. The callback runs last,
    // once this list has been renewed.
    RefreshPortList(coPort);
    if (onPortsRefreshed)
        onPortsRefreshed();
}

void SetupCommsTab::EnableFlushDelay(bool on)
{
    spFlushDelay->setEnabled(on);
}

void SetupCommsTab::EnableDebug(bool on)
{
    edLogFile->setEnabled(on);
    btnBrowseTraceComms->setEnabled(on);
}

void SetupCommsTab::EnableCommandDebug(bool on)
{
    edCommandFileName->setEnabled(on);
    btnBrowseTraceCommands->setEnabled(on);
}

QString SetupCommsTab::portSection() const
{
    // The number comes from the link and not from the port box, so the fast baud keys belong to
    // the port really in use: with the link on port 3 the section is "COM3". The cast is there
    // only to reach the engine from a const method; nothing is changed through it.
    return QStringLiteral("COM") + QString::number(const_cast<SetupCommsTab *>(this)->host().engine().Coms.ComNumber());
}

// Stores the rate first and gives it to the engine only if the write succeeded, so a refused write
// leaves the engine's rate as it was. Returns false in that case so that callers can stop.
bool SetupCommsTab::writeFastBaud(int baud)
{
    if (!write(portSection(), QStringLiteral("TempBaudRate"), QString::number(baud)))
        return false;
    host().engine().FastBaudRate = baud;
    return true;
}

// Nothing else changes if the switch itself cannot be written. Switching on gives the engine the
// rate showing in the list; switching off sends 38400 through writeFastBaud(), so that both the
// port's section and the engine return to the base rate.
void SetupCommsTab::chFastBaudRateClick(bool on)
{
    if (!write(portSection(), QStringLiteral("QDK FastBaud"), on ? QStringLiteral("1") : QStringLiteral("0")))
        return;
    cbFastBaudRate->setEnabled(on);
    if (on) {
        host().engine().FastBaudRate = CommsRules::baudOf(cbFastBaudRate->currentText());
        return;
    }
    if (!writeFastBaud(CommsRules::BaseBaud))
        return;
    const QSignalBlocker blocker(cbFastBaudRate);
    // 38400 is in the list for any channel count, so the lookup finds it. Signals are blocked
    // because the rate has already been written.
    cbFastBaudRate->setCurrentIndex(cbFastBaudRate->findText(QString::number(CommsRules::BaseBaud)));
}

void SetupCommsTab::cbFastBaudRateChange(const QString &text)
{
    writeFastBaud(CommsRules::baudOf(text));
}

// Must run after the channel count in the model has changed, since it reads the count from there.
// With 230400 chosen and the count going from 1 to 2, the rate is no longer found, index 0 is
// taken, and 115200 is both shown and written.
void SetupCommsTab::TrimMaximumBaudRate()
{
    const QSignalBlocker blocker(cbFastBaudRate);
    // Read before clear(), which empties the current text.
    const QString remembered = cbFastBaudRate->currentText();
    const int count = int(model().number(QStringLiteral("General"), QStringLiteral("No of Pell")));
    cbFastBaudRate->clear();
    cbFastBaudRate->addItems(CommsRules::fastBaudRates(count));
    const int index = cbFastBaudRate->findText(remembered);
    cbFastBaudRate->setCurrentIndex(index < 0 ? 0 : index);
    // The blocked signals would not report the new rate, so the handler is called directly.
    cbFastBaudRateChange(cbFastBaudRate->currentText());
}

// The fast baud box and list show the current port's keys; a load has trimmed the rate
// already, so nothing is written here.
void SetupCommsTab::showFastBaud()
{
    const QString section = portSection();
    const bool on = model().flag(section, QStringLiteral("QDK FastBaud"));
    const QSignalBlocker b1(chFastBaudRate), b2(cbFastBaudRate);
    chFastBaudRate->setChecked(on);
    cbFastBaudRate->setEnabled(on);
    cbFastBaudRate->clear();
    cbFastBaudRate->addItems(
        CommsRules::fastBaudRates(int(model().number(QStringLiteral("General"), QStringLiteral("No of Pell")))));
    // A stored rate that is missing or not offered shows as the first entry, while the model keeps
    // its value.
    const int index = cbFastBaudRate->findText(model().value(section, QStringLiteral("TempBaudRate")));
    cbFastBaudRate->setCurrentIndex(index < 0 ? 0 : index);
}

// Returns the full path chosen, or an empty string when the operator cancels, in which case the
// edit keeps its text.
QString SetupCommsTab::browseLog(const QString &title, QLineEdit *edit)
{
    OperatorPrompts::FileRequest request;
    request.title = title;
    // Opens the chooser at the present log file; a relative name is resolved against the working
    // directory.
    request.folder = QFileInfo(edit->text()).absolutePath();
    request.fileName = QFileInfo(edit->text()).fileName();
    request.defaultExtension = QStringLiteral("txt");
    request.filter = QStringLiteral("Log File(*.txt)|*.txt");
    // Asked for as a save, with no check that the file exists, so a log not yet created can be
    // named.
    request.save = true;
    const std::optional<QString> chosen = OperatorPrompts::instance().chooseFile(request);
    if (!chosen || chosen->isEmpty())
        return {};
    const QString full = QFileInfo(*chosen).absoluteFilePath();
    pickText(edit, full); // written while the dialog shows
    return full;
}

void SetupCommsTab::btnBrowseTraceCommsClick()
{
    browseLog(QStringLiteral("Choose a folder to trace all communications to"), edLogFile);
}

void SetupCommsTab::btnBrowseTraceCommandsClick()
{
    browseLog(QStringLiteral("Choose a folder to trace all commands to"), edCommandFileName);
}

// Each step depends on the one before: the port is closed so that the test starts from a fresh
// open, then the port is checked, and only then is the programmer read. A step that fails ends the
// test without a report from this method.
void SetupCommsTab::btnTestCommsClick()
{
    TBrixScript &engine = host().engine();
    ProgrammerOps &ops = engine.programmer();
    ops.CloseComPort();
    if (!ops.TestComPort())
        return;
    const int c = spChannel->value();
    WaitCursor wait;
    if (!ops.CheckComPort(true, 0, true))
        return;
    // The engine takes the channel count held in the dialog's model before the channel is read.
    engine.iNumBrix = int(model().number(QStringLiteral("General"), QStringLiteral("No of Pell")));
    TProgTypes type = ptUnknown;
    // The order matters: the range test guards the index, and the empty-slot test comes before
    // anything is read from that channel. GetVersion() also fills in type, which the description
    // and the multiplexer flag below rely on.
    if (c >= TBrixScript::MaxChannels || !engine.ChannelFrames[size_t(c)] || !ops.GetVersion(c, type, true, false))
        return;
    PellState &frame = engine.frame(c);
    CommsRules::TestFacts facts;
    facts.port = engine.Coms.ComNumber();
    facts.baud = engine.Coms.Baud();
    facts.address = frame.GetAddressNode();
    // A negative number is left out of the report; converted to quint32, -1 would print as
    // 4294967295.
    if (ops.GetSerialNumber(c) && frame.SerialNo >= 0)
        facts.serial = quint32(frame.SerialNo);
    facts.description = ops.GetProgDescription(type);
    facts.multiplexer = type == ptWrenMUX;
    facts.muxCount = frame.GetMUXCount();
    facts.version = frame.GetVersionNumber();
    // Only a status above 0 counts as an error. Otherwise the text stays empty, and testReport()
    // prints the current status instead.
    if (frame.GetSystemErrorStatus() > 0)
        facts.systemError = frame.GetSystemErrorText(frame.GetSystemErrorStatus());
    // The call requires somewhere to put a hint, but the report does not use it.
    QString hint;
    frame.GetSystemMessage(frame.GetSystemStatus(), facts.stateText, hint);
    OperatorPrompts::instance().message(CommsRules::testReport(facts), OperatorPrompts::MessageType::Information,
                                        OperatorPrompts::Ok);
    // Done last, after the report has read the rate the link used for the test.
    ops.RestoreBaudRate();
}

void SetupCommsTab::btnProgInfoClick()
{
    TBrixScript &engine = host().engine();
    TProgTypes model = ptUnknown;
    // The local variable named model hides the method, hence this->model().
    const int count = int(this->model().number(QStringLiteral("General"), QStringLiteral("No of Pell")));
    TfProgInfo::Display(&engine, count, spChannel->value(), model);
}

// Leaves the link's debug switch alone; applyShowRules() is the one that sets it. The ports come
// first, and the fast baud keys are shown last.
void SetupCommsTab::refreshed()
{
    refreshPorts();
    EnableFlushDelay(chFlush->isChecked());
    EnableDebug(chTrace->isChecked());
    EnableCommandDebug(chLogCommandToDisk->isChecked());
    showFastBaud();
}

void SetupCommsTab::applyShowRules()
{
    refreshPorts();
    EnableFlushDelay(chFlush->isChecked());
    // The link is given the stored trace choice here, as opening the dialog involves no click on
    // the box.
    host().engine().Coms.SetDebug(chTrace->isChecked());
    EnableDebug(chTrace->isChecked());
    EnableCommandDebug(chLogCommandToDisk->isChecked());
    showFastBaud();
    {
        const QSignalBlocker blocker(cbBaudRate);
        // A link rate outside the fast list, such as 9600, gives -1 and leaves the hidden box
        // without a choice.
        cbBaudRate->setCurrentIndex(cbBaudRate->findText(QString::number(host().engine().Coms.Baud())));
    }
    tsCommsShow();
}

void SetupCommsTab::tsCommsShow()
{
    // Channels count from 0, so four in use give a maximum of 3, and qMax keeps a count of 0 from
    // giving -1. QSpinBox lowers a channel already chosen if it is above the new maximum.
    spChannel->setMaximum(qMax(0, int(model().number(QStringLiteral("General"), QStringLiteral("No of Pell"))) - 1));
}

void SetupCommsTab::showEvent(QShowEvent *event)
{
    SetupTab::showEvent(event);
    // Repeated at each showing, because the channel count may have changed while the tab was
    // hidden.
    tsCommsShow();
}
