/*
 * Expands the keyword list into a constant table at compile time and answers lookups on it. A
 * ScriptLine upper-cases its text, takes the first two words as keyword and parameter, and finds
 * the keyword's row. That row's rule and the parameter then decide the broadcast flags. The hash
 * index is built at the first lookup and points into the table.
 */
#include "engine/Keywords.h"

#include "engine/KeywordTable.h"
#include "engine/ScriptCodes.h"
#include "platform/UtilsVCL.h"
#include "platform/CodePage.h"

#include <QHash>

#include <string_view>

namespace {

#define CORVANE_KEYWORD_ROW(keyword, code, rule, handler) {#keyword, code, BroadcastRule::rule},
constexpr KeywordRow kRows[] = {CORVANE_SCRIPT_KEYWORDS(CORVANE_KEYWORD_ROW)};
#undef CORVANE_KEYWORD_ROW

// Runs at compile time for the checks below; a keyword missing from the table gives -1, which
// stops the build unless the named code is -1 too.
constexpr int codeOfKeyword(std::string_view keyword)
{
    for (const KeywordRow &row : kRows)
        if (keyword == row.keyword)
            return row.code;
    return -1;
}

// Each named code is its keyword's code in the list.
#define CORVANE_CHECK_NAMED_CODE(keyword, code)                                                                       \
    static_assert(codeOfKeyword(#keyword) == ScriptCode::keyword, "ScriptCode::" #keyword " is not the code of its keyword");
CORVANE_NAMED_SCRIPT_CODES(CORVANE_CHECK_NAMED_CODE)
#undef CORVANE_CHECK_NAMED_CODE

const QHash<QString, const KeywordRow *> &byKeyword()
{
    // Built once, on first use; the row pointers stay valid because the table is static.
    static const QHash<QString, const KeywordRow *> index = [] {
        QHash<QString, const KeywordRow *> h;
        for (const KeywordRow &row : kRows)
            h.insert(QLatin1String(row.keyword), &row);
        return h;
    }();
    return index;
}

// Compares upper-case text, as ScriptLine delivers it: "Wait State=CONNECTED" arrives as
// STATE=CONNECTED and matches.
bool isBroadcastableWait(const QString &parameter)
{
    return parameter == QLatin1String("STATE=WAITDISCONNECTION")
           || parameter == QLatin1String("STATE=CONNECTED") || parameter == QLatin1String("NEWRECORD");
}

} // namespace

ScriptLine::ScriptLine(const QString &line)
    : work(CodePage::upperWindows1252(line))
{
    keyword = gGetWord(work, 1, QStringLiteral(" ")).trimmed();
    parameter = gGetWord(work, 2, QStringLiteral(" ")).trimmed();
    row = Keywords::find(keyword);
}

namespace Keywords {

// Looks at the very first character, so a line indented before its semicolon is not skipped unless
// it is shorter than four characters.
bool isSkippedLine(const QString &line)
{
    return line.size() < 4 || line.startsWith(QLatin1Char(';')) || line.startsWith(QLatin1Char(':'));
}

const KeywordRow *begin() { return std::begin(kRows); }
const KeywordRow *end() { return std::end(kRows); }
int count() { return int(std::size(kRows)); }

const KeywordRow *find(const QString &keyword)
{
    // The match is exact, so the keyword must already be in the table's case; an unknown one gives
    // null.
    return byKeyword().value(keyword, nullptr);
}

// If several keywords share a code, the first in table order is returned.
const char *keywordOf(int code)
{
    for (const KeywordRow &row : kRows)
        if (row.code == code)
            return row.keyword;
    return nullptr;
}

// The None rule and a wait that does not match leave both flags as they came in, so the caller
// must set them beforehand.
void broadcastFlags(const KeywordRow &row, const QString &parameter, bool &CanBroadcast, bool &StatusCheck)
{
    switch (row.rule) {
    case BroadcastRule::None:
        break;
    case BroadcastRule::Broadcast:
        CanBroadcast = true;
        StatusCheck = false;
        break;
    case BroadcastRule::StatusCheck:
        CanBroadcast = false;
        StatusCheck = true;
        break;
    case BroadcastRule::BroadcastAndStatusCheck:
        CanBroadcast = true;
        StatusCheck = true;
        break;
    case BroadcastRule::WaitStates:
        if (isBroadcastableWait(parameter)) {
            CanBroadcast = true;
            StatusCheck = false;
        }
        break;
    }
}

} // namespace Keywords
