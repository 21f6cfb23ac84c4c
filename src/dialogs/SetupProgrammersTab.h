#pragma once
// The "Programmer Settings" tab of the setup dialog: the number of programmers, the
// channel grid (name, node address, status and script of each channel), the
// single-channel panel, broadcast and production control file modes, and the detection of
// the programmers on the bus.

#include "dialogs/SetupTab.h"

#include <functional>

class QCheckBox;
class QGroupBox;
class QLabel;
class QLineEdit;
class QMenu;
class QPushButton;
class QSpinBox;
class QTableWidget;
class QWidget;

class SetupProgrammersTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Programmer Settings");
    enum Column { ColIndex, ColName, ColAddress, ColStatus, ColScript, ColumnCount };

    explicit SetupProgrammersTab(SetupHost &host, QWidget *parent = nullptr);

    void applyShowRules() override;

    // The number of programmers changed by the user (or by Detect): rows, names and the
    // steps of the other tabs (onCountChanged).
    void spNumPellChange(int count);
    // Clamps the count to the spin edit's maximum, running the change when it drops.
    void UpdateMaxChannels();
    void ShowSingleChannelUI();
    void UpdateBroadcastUI();
    // A key released on the grid's cell (row, column), not in its editor: on the Status
    // column it toggles the channel.
    void sgPellKeyUp(int row, int column, int qtKey);
    // The in-place edit of a Name or Address cell committed with text: written once, and
    // the cell shows it; a refused one is undone with its reason after the editor closed.
    void sgPellSetEditText(int row, int column, const QString &text);
    void sgPellDblClick(int row, int column);
    // The popup menu's choice for the current row ("&Enabled" or "&Disabled").
    void EnabledClick(const QString &caption);
    // The chosen script file with its full path, or empty.
    QString SelectScript();
    // sender: btnBrowse, btnAllScripts or btnSelectScript.
    void btnBrowseClick(QPushButton *sender);
    void btnDetectClick();

    // After a change of the number of programmers: the multiplexer list rebuild (which
    // clamps the count), then the fast baud list's trim.
    std::function<void()> onCountChanged;

    QPushButton *btnDetect = nullptr;
    QSpinBox *spNumPell = nullptr;
    QCheckBox *chBroadcast = nullptr;
    QCheckBox *chPromptPCF = nullptr;
    QLabel *lbGridHelp = nullptr;
    QTableWidget *sgPell = nullptr;
    QMenu *pmStatus = nullptr;
    QPushButton *btnAllScripts = nullptr;
    QPushButton *btnSelectScript = nullptr;
    QWidget *panSingle = nullptr;
    QLineEdit *edChannelName = nullptr;
    QSpinBox *spAdd = nullptr;
    QLabel *lbScriptFileName = nullptr;
    QLineEdit *edScriptFileName = nullptr;
    QPushButton *btnBrowse = nullptr;
    QLabel *lbScriptFolder = nullptr;
    QLineEdit *edScriptPath = nullptr;

protected:
    void refreshed() override;
    void commitCellEdit() override;
    bool eventFilter(QObject *watched, QEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;

private:
    // Sets the grid to count rows from the stored keys; with grewByOne the new last
    // channel is named "Brix" + count, which is written. False when the working copy
    // refused that name (the row shows the name stored).
    bool fillGrid(int count, bool grewByOne);
    // The rows for count channels and the other tabs' steps; nameNew: as grewByOne. False
    // as fillGrid.
    bool showCount(int count, bool nameNew);
    void fillSinglePanel();
    void showScriptFolder(const QString &folder);
    // One key of a channel, undone on screen when the working copy refuses it (false).
    bool writeChannel(int channel, const QString &key, const QString &value);
    void setCell(int row, int column, const QString &text);
    QString cell(int row, int column) const;
    void statusMenuAt(const QPoint &pos);

    QGroupBox *m_channels = nullptr;
    QString m_scriptFolder;
    int m_rows = 0;
};
