#pragma once
// TfProgInfo ("Programmer Info..."): what one channel's programmer reports about itself, as
// a Parameter/Value list, with a channel choice when several programmers are attached and
// the programmer report. Opened only through Display; its rules live in ProgInfoState.

#include "dialogs/ProgInfoState.h"

#include <QDialog>

class QComboBox;
class QLabel;
class QPushButton;
class QTreeWidget;
class TBrixScript;

class TfProgInfo : public QDialog
{
    Q_OBJECT

public:
    // Shows the dialog modally for the channel; model receives the model of the last
    // successful read, ptUnknown when none succeeded. A count above 1 offers the channels.
    static void Display(TBrixScript *engine, int programmerCount, int channel, TProgTypes &model);

    TfProgInfo(TBrixScript &engine, QWidget *owner = nullptr);

    ProgInfoState &State() { return m_state; }
    bool GetProgInfo(int channel, bool showMessages);
    bool TestComPort() { return m_state.TestComPort(); }

    QWidget *panChannel = nullptr;
    QLabel *labSelectWhichChannel = nullptr;
    QComboBox *cbSelectChannel = nullptr;
    QWidget *panHeading = nullptr;
    QLabel *labHeading = nullptr;
    QWidget *panListView = nullptr;
    QTreeWidget *lvInfo = nullptr;
    QWidget *panBtm = nullptr;
    QLabel *labVersion = nullptr;
    QPushButton *btnText = nullptr;
    QPushButton *btnOK = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void cbSelectChannelChange(int item);
    void btnTextClick();
    void showRows();

    ProgInfoState m_state;
    bool m_read = false;
};

// The dialog while Display shows it; null between uses.
extern TfProgInfo *fProgInfo;
