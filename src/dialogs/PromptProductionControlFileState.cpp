/*
 * Keeps the shown file beside its checked preview and turns the check's error text into the
 * refusal of an OK.
 */
#include "dialogs/PromptProductionControlFileState.h"

#include "platform/OperatorPrompts.h"

#include <QFileInfo>

ProductionControlFileState::ProductionControlFileState(const QString &scriptName, bool browse, DateTimeLocale locale)
    : m_preview(std::move(locale)), m_browse(browse)
{
    // Must be set before the first show, since the preview's check of a file depends on whether
    // the caller already has a script.
    m_preview.ScriptPanelVisible = !scriptName.isEmpty();
}

void ProductionControlFileState::show(const QString &file)
{
    m_file = file;
    m_preview.LoadParameters(file);
}

QString ProductionControlFileState::fileNameText() const
{
    return QFileInfo(m_file).fileName();
}

QString ProductionControlFileState::cancelCaption() const
{
    return m_browse ? QStringLiteral("&Cancel") : QStringLiteral("&Close");
}

QString ProductionControlFileState::refusal() const
{
    if (m_preview.FErrorText.isEmpty())
        return QString();
    return QStringLiteral("Operation: Load Production Control File\nResult:\tFAIL\n\nErrors found:\n")
           + m_preview.FErrorText + QStringLiteral("\n\nPlease correct the errors in the Production Control File.");
}

std::optional<QString> ProductionControlFileState::accepted(int modalResult) const
{
    // Does not look at the errors, so refusal has to be asked before the window closes with OK.
    if (modalResult != OperatorPrompts::ResultOk || m_file.isEmpty())
        return std::nullopt;
    return m_file;
}
