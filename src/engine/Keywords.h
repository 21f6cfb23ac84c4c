#pragma once
// The keyword table's interface: a script line taken apart, its keyword's row (code and
// broadcast flags) and the lookups the runner uses. The rows themselves are generated from
// the keyword list (engine/KeywordTable.h), which only the table's users include, so that
// a new keyword rebuilds only them; the codes that code names are in engine/ScriptCodes.h.

#include <QString>

enum class BroadcastRule {
    None,
    Broadcast,               // CanBroadcast set, StatusCheck cleared
    StatusCheck,             // CanBroadcast cleared, StatusCheck set
    BroadcastAndStatusCheck, // both set
    WaitStates,              // as Broadcast, only for the three broadcastable wait parameters
};

struct KeywordRow
{
    const char *keyword;
    int code;
    BroadcastRule rule;
};

// A script line taken apart once: its upper-cased text, its first two words and the row of
// its keyword (nullptr for a keyword the list does not have).
struct ScriptLine
{
    explicit ScriptLine(const QString &line);

    QString work;
    QString keyword;
    QString parameter;
    const KeywordRow *row = nullptr;
};

namespace Keywords {

// A line the runner passes over without looking for a keyword: shorter than four
// characters, a comment (';') or a label (':').
bool isSkippedLine(const QString &line);
// All rows, in the order of the list.
const KeywordRow *begin();
const KeywordRow *end();
int count();
// The row of a keyword (exact, case counting), or nullptr.
const KeywordRow *find(const QString &keyword);
// The keyword of a code, or nullptr when no keyword yields it.
const char *keywordOf(int code);
// The broadcast runner's two flags for a line of the keyword: set or cleared as the row's
// rule says, left as they are where it says nothing.
void broadcastFlags(const KeywordRow &row, const QString &parameter, bool &CanBroadcast, bool &StatusCheck);

} // namespace Keywords
