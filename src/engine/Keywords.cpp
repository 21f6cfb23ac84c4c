#include "engine/Keywords.h"

#include <QHash>

namespace {

#define CORVANE_KEYWORD_ROW(keyword, code, rule, handler) {#keyword, code, BroadcastRule::rule},
constexpr KeywordRow kRows[] = {CORVANE_SCRIPT_KEYWORDS(CORVANE_KEYWORD_ROW)};
#undef CORVANE_KEYWORD_ROW

const QHash<QString, const KeywordRow *> &byKeyword()
{
    static const QHash<QString, const KeywordRow *> index = [] {
        QHash<QString, const KeywordRow *> h;
        for (const KeywordRow &row : kRows)
            h.insert(QLatin1String(row.keyword), &row);
        return h;
    }();
    return index;
}

} // namespace

namespace Keywords {

const KeywordRow *begin() { return std::begin(kRows); }
const KeywordRow *end() { return std::end(kRows); }
int count() { return int(std::size(kRows)); }

const KeywordRow *find(const QString &keyword)
{
    return byKeyword().value(keyword, nullptr);
}

const char *keywordOf(int code)
{
    for (const KeywordRow &row : kRows)
        if (row.code == code)
            return row.keyword;
    return nullptr;
}

} // namespace Keywords
