#pragma once
// TfPromptRepository: PROMPTFORREPOSITORY's choice of the incremental source for a script
// parameter. It lists the sources of the store in use with their current value and its
// preview, shows a source at its maximum in red and refuses it (a red notice, OK off, a
// double click ignored). OK answers the selected source; Cancel, Escape and the close box
// choose nothing. Its rules live in PromptRepositoryState.

#include "dialogs/PromptRepositoryState.h"
#include "dialogs/PromptWindow.h"

class QLabel;
class QPushButton;
class QTreeWidget;

class TfPromptRepository : public PromptWindow
{
    Q_OBJECT

public:
    TfPromptRepository(const QString &parameterName, RepositoryList rows, const QString &preselect);

    // Reads the store the request names (a database error is told through boxes) and asks
    // on a fresh window.
    static OperatorPrompts::RepositoryAnswer Display(const OperatorPrompts::RepositoryRequest &request,
                                                     OperatorPrompts &boxes = OperatorPrompts::instance());

    const PromptRepositoryState &State() const { return m_state; }

    QLabel *labDesc = nullptr;
    QTreeWidget *lvIncValues = nullptr;
    QLabel *labMax = nullptr;
    QPushButton *btnOK = nullptr;
    QPushButton *btnCancel = nullptr;

private:
    void lvIncValuesSelectItem();
    void lvIncValuesDblClick();
    void showState();

    PromptRepositoryState m_state;
};

// The window while its Display runs, else nullptr.
extern TfPromptRepository *fPromptRepository;
