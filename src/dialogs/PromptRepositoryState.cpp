/*
 * Decides what the incremental source prompt lists, how its cells look and what it answers,
 * without touching a widget. The rows come from one store, the constructor takes them over and may
 * select one, and select() moves the selection. The OK state, the cell looks and the answer are
 * worked out from the rows and the selected index on demand, so they cannot get out of step.
 */
#include "dialogs/PromptRepositoryState.h"

#include "platform/KWMessageDlg.h"
#include "platform/Registry.h"

const QString PromptRepositoryState::MaximumNotice =
    QStringLiteral("Maximum Value has been reached for chosen Incremental Source");

RepositoryList readRepositorySources(const OperatorPrompts::RepositoryRequest &request, OperatorPrompts &boxes)
{
    RepositoryList rows;
    if (request.fromRegistry) {
        ReadFromRegistry(RegIniFile(IncrementalRegistryKey), rows, request.hexView, false);
    } else if (request.database) {
        ReadFromDatabase(*request.database, rows, request.hexView, false, boxes);
    } else {
        // Without a data module there is no table to read: the same news as a table that
        // cannot be read.
        qCWarning(lcIdentity) << "no database to list the incremental sources of" << request.parameterName;
        KWMessageDlg(boxes,
                     QStringLiteral("Error connecting to the new Repository database, please upgrade your database "
                                    "to the latest version."),
                     OperatorPrompts::MessageType::Error, OperatorPrompts::Ok);
    }
    return rows;
}

QString PromptRepositoryState::caption(const QString &parameterName)
{
    return QStringLiteral("Select the required Incremental Source to use for the ") + parameterName
        + QStringLiteral(" parameter");
}

QString PromptRepositoryState::description(const QString &parameterName)
{
    return QStringLiteral("This script requires the use of an ' Incremental Source' to generate the ") + parameterName
        + QStringLiteral(" parameter\nPlease select the required 'Incremental Source' from the list below....");
}

bool PromptRepositoryState::atMaximum(const RepositoryRow &row)
{
    // The size test keeps at() inside a row with too few texts, which then counts as not at its
    // maximum.
    return row.Texts.size() > RepositoryText::ShortLimit
        && row.Texts.at(RepositoryText::ShortLimit) == QLatin1String("YES");
}

PromptRepositoryState::PromptRepositoryState(RepositoryList rows, const QString &preselect) : m_rows(std::move(rows))
{
    // Stops at the first match, so among duplicate captions the upper row wins; without a match
    // m_selected stays -1.
    for (qsizetype i = 0; i < m_rows.size() && m_selected < 0; ++i)
        if (m_rows.at(i).Caption == preselect)
            m_selected = int(i);
}

QString PromptRepositoryState::text(int row, int column) const
{
    if (row < 0 || row >= m_rows.size())
        return {};
    const RepositoryRow &r = m_rows.at(row);
    // The caption fills column 0, so the texts sit one lower: CurrentValue is column 2 and reads
    // text 1.
    return column == No ? r.Caption : r.Texts.value(column - 1);
}

void PromptRepositoryState::select(int row)
{
    // The rows do not change after construction, so a non-negative m_selected is a valid index;
    // selectedAtMaximum() and answer() rely on that.
    m_selected = row >= 0 && row < m_rows.size() ? row : -1;
}

bool PromptRepositoryState::selectedAtMaximum() const
{
    return m_selected >= 0 && atMaximum(m_rows.at(m_selected));
}

PromptRepositoryState::CellLook PromptRepositoryState::look(int row, int column) const
{
    // Tested before the maximum, so a red value turns blue once its row is selected.
    if (row == m_selected)
        return {true, Qt::blue};
    if (column == CurrentValue)
        return {true, row >= 0 && row < m_rows.size() && atMaximum(m_rows.at(row)) ? Qt::red : Qt::black};
    return {};
}

OperatorPrompts::RepositoryAnswer PromptRepositoryState::answer(int result) const
{
    if (result != OperatorPrompts::ResultOk || !okEnabled())
        return {};
    return {true, m_rows.at(m_selected).Caption};
}
