#pragma once
// TfSelectProject: the project picker. It lists the projects of one collection file with
// their header and configuration fields and returns the one the user picks. Rules in
// SelectProjectState.

#include "dialogs/SelectProjectState.h"

#include <QDialog>

#include <cstdint>

class QPushButton;
class QTreeWidget;
class QWidget;

class TfSelectProject : public QDialog
{
    Q_OBJECT

public:
    // Shows the picker modally on the collection's projects, preselecting uniqueId when it
    // is not empty. True when the user closed it with OK: the outputs then hold the chosen
    // project's unique id, folder (ending with '/'), ends-in-programming-mode flag and
    // signature; on Cancel they keep their values.
    static bool Display(const QString &caption, const QString &collectionFile, QString &uniqueId, QString &folder,
                        bool &endsInProgrammingMode, std::int64_t &signature, bool targetRunOnly = false,
                        bool skipTypeCheck = false, QWidget *owner = nullptr);

    explicit TfSelectProject(QWidget *owner = nullptr);
    ~TfSelectProject() override;

    // Fills the list from the collection file (its loader's error box goes to the program's
    // prompts).
    void GetProjects(const QString &collectionFile);
    // Selects and focuses the row the id names (see SelectProjectState::SelectProject).
    void SelectProject(const QString &id);
    static QString GetDeviceName(const QString &file) { return SelectProjectState::GetDeviceName(file); }

    // The row that counts (the first selected one), -1 when none is selected.
    int SelectedRow() const;
    // What the selected row gives the caller.
    SelectProjectState::Choice Choice() const { return m_state.choice(SelectedRow()); }
    const SelectProjectState &State() const { return m_state; }

    bool TargetRunOnly = false;
    bool SkipTypeCheck = false;

    QWidget *panMain = nullptr;
    QTreeWidget *lvProjects = nullptr;
    QWidget *panOK = nullptr;
    QWidget *panRight = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void lvProjectsSelectItem();
    void lvProjectsDblClick();
    void btnOKClick();

    SelectProjectState m_state;
};

// The picker while Display runs, else nullptr.
extern TfSelectProject *fSelectProject;
