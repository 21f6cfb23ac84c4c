/*
 * Keeps one entry per keyword row, in the order of the keyword list, so that a row's position is
 * also its entry's position. A parsed line reaches its entry by that position, a bare code through
 * a hash shared by the tables. Handlers start empty and are filled in by code.
 */
#include "engine/CommandTable.h"

#include "engine/BrixScript.h"
#include "engine/Keywords.h"
#include "platform/UtilsVCL.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "engine/Waits.h"
#include "engine/FailurePath.h"

#include <QHash>

namespace {

// The position of each code in the keyword list.
const QHash<int, int> &indexOfCode()
{
    // Built once on first use. If two rows had the same code, the later one would win.
    static const QHash<int, int> index = [] {
        QHash<int, int> h;
        for (const KeywordRow *row = Keywords::begin(); row != Keywords::end(); ++row)
            h.insert(row->code, int(row - Keywords::begin()));
        return h;
    }();
    return index;
}

} // namespace

QString CommandContext::word(int n) const
{
    return gGetWord(work, n, QStringLiteral(" ")).trimmed();
}

ProgrammerOps &CommandContext::programmer() const
{
    return engine.programmer();
}

RecordOps &CommandContext::records() const
{
    return engine.records();
}

Waits &CommandContext::waits() const
{
    return engine.waits();
}

FailurePath &CommandContext::failure() const
{
    return engine.failure();
}

CommandTable::CommandTable()
{
    m_entries.reserve(std::size_t(Keywords::count()));
    // The order must stay that of the list, because find, entry and setHandler index by position.
    for (const KeywordRow *row = Keywords::begin(); row != Keywords::end(); ++row)
        m_entries.push_back(Entry{row->keyword, row->code, {}});
}

const CommandTable::Entry *CommandTable::find(int code) const
{
    const auto it = indexOfCode().constFind(code);
    return it == indexOfCode().constEnd() ? nullptr : &m_entries[std::size_t(it.value())];
}

const CommandTable::Entry &CommandTable::entry(const KeywordRow &row) const
{
    // The row must be an element of the keyword list itself; a copy would give a meaningless
    // distance.
    return m_entries[std::size_t(&row - Keywords::begin())];
}

bool CommandTable::setHandler(int code, CommandHandler handler)
{
    const auto it = indexOfCode().constFind(code);
    if (it == indexOfCode().constEnd())
        return false;
    m_entries[std::size_t(it.value())].handler = std::move(handler);
    return true;
}
