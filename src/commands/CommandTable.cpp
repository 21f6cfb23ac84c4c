/*
 * Builds the table from the keyword list at construction, then serves lookups and handler changes
 * by code.
 */
#include "commands/CommandTable.h"

#include "commands/CommandHandlers.h"
#include "platform/UtilsVCL.h"
#include "engine/Keywords.h"

QString CommandContext::word(int n) const
{
    return gGetWord(work, n, QStringLiteral(" ")).trimmed();
}

CommandTable::CommandTable()
{
// The # operator stores the keyword's spelling as a string literal, so the entry's raw pointer
// stays valid.
#define CORVANE_COMMAND_ROW(keyword, code, rule, handler) m_entries.insert(code, Entry{#keyword, handler});
    CORVANE_SCRIPT_KEYWORDS(CORVANE_COMMAND_ROW)
#undef CORVANE_COMMAND_ROW
}

const CommandTable::Entry *CommandTable::find(int code) const
{
    const auto it = m_entries.constFind(code);
    return it == m_entries.constEnd() ? nullptr : &it.value();
}

bool CommandTable::setHandler(int code, CommandHandler handler)
{
    // Finds without inserting, so an unknown code adds no row.
    const auto it = m_entries.find(code);
    if (it == m_entries.end())
        return false;
    it->handler = std::move(handler);
    return true;
}
