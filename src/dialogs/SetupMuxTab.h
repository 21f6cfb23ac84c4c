#pragma once
// The "MUX Options" tab of the setup dialog: the default multiplexer mode and, for each
// channel, its programmer's type and which multiplexer channels are in use. Building the
// list asks every channel's programmer for its version.

#include "dialogs/SetupTab.h"

#include <functional>

class QAction;
class QPushButton;
class QRadioButton;
class QTableWidget;

class SetupMuxTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("MUX Options");
    enum Column { ColProgrammer, ColType, ColFirstChannel, ColumnCount = ColFirstChannel + 8 };

    explicit SetupMuxTab(SetupHost &host, QWidget *parent = nullptr);

    void applyShowRules() override;

    // Clamps the number of programmers, then lists every channel again.
    void UpdateMUXMode();
    void ReadMUXOptions();
    // Writes every row's keys; false at the first key the working copy refuses.
    bool SaveMUXOptions();
    // "&Edit..." for the one selected row: only a Wren-MUX2, 4 or 8 opens TfMUXEdit.
    void actEditMUXExecute();
    void actEditMUXUpdate();
    void btnRefreshMUXClick();

    // The number of programmers kept within its maximum (the Programmer Settings tab).
    std::function<void()> clampChannelCount;

    QPushButton *btnRefreshMUX = nullptr;
    QRadioButton *radAutoMUX = nullptr;
    QRadioButton *radManualMUX = nullptr;
    QTableWidget *lvMUX = nullptr;
    QAction *actEditMUX = nullptr;

protected:
    void refreshed() override;

private:
    void radAutoMUXClick();
};
