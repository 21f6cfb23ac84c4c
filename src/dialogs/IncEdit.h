#pragma once
// TfIncEdit ("Source Value"): the modal editor of one incremental source, opened by the
// repository dialog to add, edit or only view a source. It shows the value as the source
// will hand it out (the preview) and refuses a numeric source whose current value lies
// outside its limits. It touches no store: the caller fills the state (the published
// properties of IncEditState), runs exec() and reads the state back after OK
// (QDialog::Accepted).

#include "dialogs/IncEditState.h"

#include <QDialog>

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QRadioButton;
class QSpinBox;
class THexEdit64;

class TfIncEdit : public QDialog
{
    Q_OBJECT

public:
    explicit TfIncEdit(QWidget *AOwner = nullptr);

    const IncEditState &State() const { return m_state; }
    void SetState(const IncEditState &state);

    QWidget *panNumber = nullptr;
    QLineEdit *edNumber = nullptr;
    QLineEdit *edDescription = nullptr;
    QRadioButton *rbNumeric = nullptr;
    QRadioButton *rbDateTime = nullptr;
    QLabel *labCurrentValue = nullptr;
    THexEdit64 *edCurrentValue = nullptr;
    QLineEdit *edDateTime = nullptr;
    QLabel *labIncrement = nullptr;
    QSpinBox *spIncrement = nullptr;
    QLabel *labMinValue = nullptr;
    THexEdit64 *edMinValue = nullptr;
    QLabel *labMaxValue = nullptr;
    THexEdit64 *edMaxValue = nullptr;
    QLineEdit *edFormat = nullptr;
    QLabel *labExample = nullptr;
    QCheckBox *cbIncrementOnSuccess = nullptr;
    QPushButton *btnPreview = nullptr;
    QLineEdit *edPreview = nullptr;
    QLabel *labLength = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    void refresh();
    void refreshPreview();
    // The three value edits' numbers into the state (after their typed text was read).
    void takeValueEdits();
    void btnOKClick();

    IncEditState m_state;
};
