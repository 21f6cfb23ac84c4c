#pragma once
// TfraPrintingMacro: the list of label macros and their replacements that the setup
// dialog's printer tab edits (test values in test mode, record fields otherwise), and
// TfEditMacroParams ("Source Value"), the editor of one row. Rules in PrintingMacroState.

#include "dialogs/PrintingMacroState.h"

#include <QDialog>
#include <QWidget>

class QAction;
class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;
class QToolButton;
class QTreeWidget;

class TfEditMacroParams : public QDialog
{
    Q_OBJECT
    Q_PROPERTY(QString Macro READ Macro WRITE SetMacro)
    Q_PROPERTY(QString ReplaceWith READ ReplaceWith WRITE SetReplaceWith)
    Q_PROPERTY(bool TestPrinting READ TestPrinting WRITE SetTestPrinting)
    Q_PROPERTY(bool ConvertToASCII READ ConvertToASCII WRITE SetConvertToASCII)

public:
    explicit TfEditMacroParams(QWidget *owner = nullptr);

    QString Macro() const;
    void SetMacro(const QString &value);
    QString ReplaceWith() const;
    void SetReplaceWith(const QString &value);
    bool TestPrinting() const { return m_testPrinting; }
    void SetTestPrinting(bool value);
    bool ConvertToASCII() const;
    void SetConvertToASCII(bool value);
    // The connection the field button's picker lists.
    QString ConnectionString;

    void sbtnReplaceClick();
    void eChange();
    void FormShow();
    void chConvertToASCIIClick();
    void GenearteASCIIPreview();

    QLabel *lMacro = nullptr;
    QLineEdit *eMacro = nullptr;
    QLabel *lReplace = nullptr;
    QLineEdit *eReplace = nullptr;
    QToolButton *sbtnReplace = nullptr;
    QCheckBox *chConvertToASCII = nullptr;
    QLineEdit *ePreview = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

protected:
    void showEvent(QShowEvent *event) override;

private:
    bool m_testPrinting = false;
};

class TfraPrintingMacro : public QWidget
{
    Q_OBJECT

public:
    explicit TfraPrintingMacro(QWidget *parent = nullptr);

    PrintingMacroState &State() { return m_state; }
    // The store and its section; the ini file wins when both are set.
    void SetIniFile(IniFile *ini) { m_state.SetIniFile(ini); }
    void SetRegIniFile(RegIniFile *reg) { m_state.SetRegIniFile(reg); }
    void SetSection(const QString &section) { m_state.Section = section; }
    // The data module's connection string, for the editor's field picker.
    QString ConnectionString;

    void SetTestPrinting(bool value);
    bool TestPrinting() const { return m_state.TestPrinting(); }
    void ReadOptions();
    void SaveOptions();
    void AddMacro(const QString &macro, const QString &replacement, bool convert);

    // The actions (also on the list's pop-up menu).
    void AddClick();
    void EditClick();
    void RemoveClick();
    void ImportClick();

    QTreeWidget *lvMacros = nullptr;
    QPushButton *btnAdd = nullptr;
    QPushButton *btnRemove = nullptr;
    QPushButton *btnEdit = nullptr;
    QPushButton *btnImport = nullptr;
    QAction *actAdd = nullptr;
    QAction *actRemove = nullptr;
    QAction *actEdit = nullptr;
    QAction *actImport = nullptr;

private:
    void fillList();
    void refreshActions();
    int selectedRow() const;

    PrintingMacroState m_state;
};
