#pragma once
// The "Global Options" tab of the setup dialog: the connection method, its notes and delays, the global collection and projects.

#include "dialogs/SetupTab.h"

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QPushButton;
class QSpinBox;

class SetupGlobalOptionsTab : public SetupTab
{
    Q_OBJECT

public:
    static inline const QString Caption = QStringLiteral("Global Options");

    explicit SetupGlobalOptionsTab(SetupHost &host, QWidget *parent = nullptr);

    // A project name as a default project keeps it: up to its first "_".
    static QString defaultProjectName(const QString &project);

    // The chosen method's code, kNoConnectionMethod when none is chosen.
    int methodCode() const;

    enum class Change { Method, WaitStatus, Flush };
    void coConnectChange(Change what);
    void memConnectionNotesChange();
    void memDisconnectionNotesChange();
    void edConnectButtonShortcutChange();
    void btnBrowseGlobalCollectionClick();
    void btnSelectDefaultProjectClick(int index);

    QComboBox *coConnect = nullptr;
    QLabel *labWaitStatus = nullptr;
    QComboBox *coWaitStatus = nullptr;
    QCheckBox *chFlushDatabase = nullptr;
    QPlainTextEdit *memConnectionNotes = nullptr;
    QPlainTextEdit *memDisconnectionNotes = nullptr;
    QLabel *labConnectShortcut = nullptr;
    QLineEdit *edConnectButtonShortcut = nullptr;
    QCheckBox *chUseCR = nullptr;
    QLineEdit *edGlobalCollection = nullptr;
    QPushButton *btnBrowseGlobalCollection = nullptr;
    std::array<QLabel *, 3> labDefaultProject{};
    std::array<QPushButton *, 3> btnSelectDefaultProject{};
    QSpinBox *spJigDebounce = nullptr;
    QSpinBox *spPrintDelay = nullptr;
    QSpinBox *spDisconnectDelay = nullptr;

protected:
    void refreshed() override;

private:
    void showMethodControls(int code);
    void loadNotes(int code);

    // The method whose notes the editors show: an edit of them is written to its keys, also
    // when another method was chosen meanwhile.
    int m_notesCode = -1;
};
