#pragma once
// TfMUXEdit ("Setup MUX Channels"): the supervisor chooses a multiplexer programmer's type
// and which of its channels are in use. The dialog only edits its own controls; its caller
// fills them before showing it modally and reads them back after OK (exec() gives
// QDialog::Accepted for OK, QDialog::Rejected for Cancel or a closed window).

#include "dialogs/MUXEditState.h"

#include <QDialog>

#include <array>

class QCheckBox;
class QComboBox;
class QLabel;
class QPushButton;

class TfMUXEdit : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(int MUXCount READ GetMUXCount WRITE SetMUXCount)
    Q_PROPERTY(bool AllowTypeChange READ GetAllowTypeChange WRITE SetAllowTypeChange)

public:
    explicit TfMUXEdit(QWidget *AOwner = nullptr);

    int GetMUXCount() const { return m_state.GetMUXCount(); }
    void SetMUXCount(int count);
    bool GetAllowTypeChange() const { return m_state.GetAllowTypeChange(); }
    void SetAllowTypeChange(bool allow);
    bool GetChannelEnabled(int n) const { return m_state.GetChannelEnabled(n); }
    void SetChannelEnabled(int n, bool enabled);

    const MUXEditState &State() const { return m_state; }

protected:
    void showEvent(QShowEvent *event) override;

private:
    void cbMUXTypeChange(int item);
    void refresh();

    MUXEditState m_state;
    QLabel *labProgType = nullptr;
    QWidget *panOK = nullptr;
    QWidget *panRight = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;
    QComboBox *cbMUXType = nullptr;
    std::array<QCheckBox *, MUXEditState::ChannelCount> chChannel{};
};
