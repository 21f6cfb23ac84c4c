#pragma once
// TfProgSearch ("Programmer Search"): finds the programmers on the shared line (the scan is
// ProgSearchState) and shows the result: a failure box with the cabling advice, the single
// programmer with a button to its information, or the list (a choice in choose-one mode).
// exec() gives QDialog::Accepted after a finished scan or Abort, QDialog::Rejected for
// Escape or a closed window.

#include "dialogs/ProgSearchState.h"
#include "platform/OperatorPrompts.h"

#include <QDialog>

class QGroupBox;
class QLabel;
class QProgressBar;
class QPushButton;
class QTimer;
class TBrixScript;

class TfProgSearch : public QDialog
{
    Q_OBJECT

public:
    // startScan: the scan starts 100 ms after the dialog's event loop runs. chooseOne:
    // several programmers found are offered as a choice of one.
    TfProgSearch(QWidget *owner, TBrixScript *script, bool startScan, bool chooseOne);

    ProgSearchState &State() { return m_state; }
    void StartSearch();
    // Shows a result text, with panel embedded when given; the result box's modal result,
    // or 0 when no box of its own was built.
    int CustomMB(const QString &text, OperatorPrompts::MessageType type, QWidget *panel);
    // The box that currently holds panViewInfo; null otherwise.
    QDialog *resultBox() const { return m_resultBox; }
    bool scanning() const { return m_scanning; }
    // The window was closed from outside while the scan ran (see done()).
    bool closedDuringScan() const { return m_closedDuringScan; }

    QLabel *labNowSeaching = nullptr;
    QWidget *panViewInfo = nullptr;
    QGroupBox *grInfo = nullptr;
    QPushButton *SpeedButton3 = nullptr;
    QProgressBar *Animate1 = nullptr;
    QPushButton *btnAbort = nullptr;
    QTimer *Timer1 = nullptr;

public slots:
    // A close while the scan runs (the station told to end closes every window over it;
    // Escape, Abort and the close box only ask the scan to stop) stops the scan after the
    // node it is asking: the window goes at once.
    void done(int result) override;

protected:
    void keyPressEvent(QKeyEvent *event) override;
    void closeEvent(QCloseEvent *event) override;

private:
    // The result box's answer when its information button was clicked.
    static constexpr int ViewInformation = 100;

    void Timer1Timer();
    void btnAbortClick();
    void SpeedButton3Click();
    void buildChoiceList();

    TBrixScript &m_engine;
    ProgSearchState m_state;
    QDialog *m_resultBox = nullptr;
    bool m_scanning = false;
    bool m_escaped = false;
    bool m_closedDuringScan = false;
};
