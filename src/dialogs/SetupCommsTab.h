#pragma once
// The "Communications" tab of the setup dialog: the programmer port, its time-out, stop
// bits, attempts, scan interval, channel flush and the trace files. Port settings reach
// the programmer link at once.

#include "dialogs/SetupTab.h"

class QCheckBox;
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
    void EnableFlushDelay(bool on);
    void applyShowRules() override;

    QComboBox *coPort = nullptr;
    QSpinBox *spTimeout = nullptr;
    QSpinBox *spStopBits = nullptr;
    QSpinBox *spRetry = nullptr;
    QSpinBox *spInterval = nullptr;
    QCheckBox *chFlush = nullptr;
    QSpinBox *spFlushDelay = nullptr;
    QLineEdit *edLogFile = nullptr;
    QLineEdit *edCommandFileName = nullptr;

protected:
    void refreshed() override;

private:
    void portChanged(const QString &text);
};
