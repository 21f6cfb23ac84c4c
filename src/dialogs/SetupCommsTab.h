#pragma once
// The "Communications" tab of the setup dialog: the programmer port, its time-out, stop
// bits, attempts, scan interval, channel flush and the trace files. Port settings reach
// the programmer link at once.

#include "dialogs/SetupTab.h"

#include <functional>

class QCheckBox;
class QPushButton;
class QComboBox;
class QLineEdit;
class QSpinBox;

class SetupCommsTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Communications");

    explicit SetupCommsTab(SetupHost &host, QWidget *parent = nullptr);

    // The port list refreshed with the ports present, showing the configured port.
    void refreshPorts();
    void btnRefreshPortsClick();
    void EnableFlushDelay(bool on);
    void EnableDebug(bool on);
    void EnableCommandDebug(bool on);
    void applyShowRules() override;

    // The fast baud list refilled for the channel count (230400 only with one channel),
    // keeping its rate when still offered, else its first; the rate is then written.
    void TrimMaximumBaudRate();
    void chFastBaudRateClick(bool on);
    void cbFastBaudRateChange(const QString &text);
    void btnBrowseTraceCommsClick();
    void btnBrowseTraceCommandsClick();
    // "&Test ": opens the port, reads the chosen channel's programmer and reports it.
    void btnTestCommsClick();
    void btnProgInfoClick();
    // The channel to test ranges over the channels in use.
    void tsCommsShow();

    // Detect runs on the Programmer Settings tab; the scanner port list follows a refresh.
    std::function<void()> onDetect;
    std::function<void()> onPortsRefreshed;

    QComboBox *coPort = nullptr;
    QSpinBox *spTimeout = nullptr;
    QSpinBox *spStopBits = nullptr;
    QSpinBox *spRetry = nullptr;
    QSpinBox *spInterval = nullptr;
    QCheckBox *chFlush = nullptr;
    QSpinBox *spFlushDelay = nullptr;
    QPushButton *btnRefreshPorts = nullptr;
    QComboBox *cbBaudRate = nullptr; // hidden: the link's rate when the dialog opens
    QCheckBox *chFastBaudRate = nullptr;
    QComboBox *cbFastBaudRate = nullptr;
    QCheckBox *chTrace = nullptr;
    QLineEdit *edLogFile = nullptr;
    QPushButton *btnBrowseTraceComms = nullptr;
    QCheckBox *chLogCommandToDisk = nullptr;
    QLineEdit *edCommandFileName = nullptr;
    QPushButton *btnBrowseTraceCommands = nullptr;
    QSpinBox *spChannel = nullptr;
    QPushButton *btnTestComms = nullptr;
    QPushButton *btnProgInfo = nullptr;
    QPushButton *btnDetect = nullptr;

protected:
    void refreshed() override;
    void showEvent(QShowEvent *event) override;

private:
    void portChanged(const QString &text);
    // COM<n> of the link's current port.
    QString portSection() const;
    bool writeFastBaud(int baud);
    void showFastBaud();
    QString browseLog(const QString &title, QLineEdit *edit);
};
