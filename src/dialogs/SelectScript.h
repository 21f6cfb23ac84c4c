#pragma once
// TfSelectScript ("Select Script"): shows the script a channel runs (name, folder, last
// change) and lets the operator browse for another .VSF. The rules are ScriptSelection's;
// the chooser and the boxes go through OperatorPrompts.

#include "engine/ScriptFile.h"

#include <QDialog>

class QLineEdit;
class QPushButton;

class TfSelectScript : public QDialog
{
    Q_OBJECT

public:
    explicit TfSelectScript(QWidget *owner = nullptr);

    void SetScriptFile(const QString &path);
    // The chosen path once exec() gave Accepted.
    QString ScriptFile() const { return m_selection.ScriptFile(); }

    void btnBrowseScriptClick();

    QLineEdit *edScriptName = nullptr;
    QLineEdit *edScript = nullptr;
    QLineEdit *edModifiedDate = nullptr;
    QPushButton *btnBrowseScript = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    ScriptSelection m_selection;
};
