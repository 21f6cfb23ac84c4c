#pragma once
// The incremental source prompt's rules without its window: the sources it lists (the
// store readers' short rows), which of them may be chosen, how each cell is drawn and what
// the prompt answers. TfPromptRepository shows this object and forwards the operator's
// selection; the scripted prompts of the tests check their answers against the same rules.

#include "jobs/IncrementalStores.h"
#include "platform/OperatorPrompts.h"

#include <QColor>
#include <QString>

// The short rows of the store the request names: caption "INC<n>", then description,
// current value, preview and the limit flag. A Repository table that cannot be read is
// reported in an error box through boxes; the rows read before the error stay.
RepositoryList readRepositorySources(const OperatorPrompts::RepositoryRequest &request, OperatorPrompts &boxes);

class PromptRepositoryState
{
public:
    // The list's columns; the limit flag has none.
    enum Column { No, Description, CurrentValue, Preview, ColumnCount };

    static const QString MaximumNotice;
    static QString caption(const QString &parameterName);
    static QString description(const QString &parameterName);
    // A row whose fourth text is "YES": its source has reached its maximum.
    static bool atMaximum(const RepositoryRow &row);

    // preselect: the caption of the row selected when the prompt opens.
    PromptRepositoryState(RepositoryList rows, const QString &preselect);

    const RepositoryList &rows() const { return m_rows; }
    QString text(int row, int column) const;
    int selected() const { return m_selected; }
    // -1 clears the selection.
    void select(int row);

    // The selected source has reached its maximum: the red notice shows and OK is off.
    bool selectedAtMaximum() const;
    bool maximumNoticeVisible() const { return selectedAtMaximum(); }
    bool okEnabled() const { return m_selected >= 0 && !selectedAtMaximum(); }

    struct CellLook
    {
        bool bold = false;
        QColor colour = Qt::black;
    };
    // The selected row blue and bold; elsewhere the current value bold, red for a source at
    // its maximum; the rest black.
    CellLook look(int row, int column) const;

    // The answer to the window's modal result: a choice only for OK with a row that may be
    // chosen.
    OperatorPrompts::RepositoryAnswer answer(int result) const;

private:
    RepositoryList m_rows;
    int m_selected = -1;
};
