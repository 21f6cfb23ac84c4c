#pragma once
// The Database Analyser's SQL: the record list (ProgStatus joined with its ProgInfo row),
// its filter conditions, the filter lists and the lookups behind the QR string and MAC
// address filters. No widgets.
//
// The list names its columns itself, so that both engines give the same names: the columns
// both tables have come out qualified by their alias ("ps.ID", "pi.ID", "pi.Update_date"),
// the others plain, each in the spelling the station's documents use. Values are always
// bound; the only names taken from outside the fixed text are columns the catalogue gave.

#include "records/RecordStore.h"

#include <QDate>
#include <QDateTime>
#include <QList>
#include <QString>
#include <QStringList>
#include <QVariant>

#include <optional>

class Tdm;

// One column the analyser can name: what the list calls it and the SQL that reads it.
struct AnalyserColumn
{
    QString name;       // "ps.ID", "Status", "MACAddress.MAC_Address"
    QString expression; // alias-qualified, quoted as the catalogue spells it
    ColumnInfo::Kind kind = ColumnInfo::Other;
    ColumnInfo::TextLookup textLookup = ColumnInfo::TextLookup::Cast;
};

// The filters in use, as the filter panel holds them.
struct AnalyserFilters
{
    QString qrString;
    bool idOn = false;
    QString idText;
    std::optional<QString> status;
    std::optional<QString> scriptName;
    bool dateOn = false;
    QDate from;
    QDate to;
    bool monthOn = false;
    QString yearText;
    int monthIndex = 0; // 0 = January
    std::optional<QString> systemError;
    QString errorText;
    std::optional<QString> customField; // a name of customFields()
    QString customValue;
    bool descending = true;
};

struct AnalyserStatement
{
    QString sql; // the whole list, ordered
    QVariantList values;
    // The list's columns that the catalogue gives as dates, as the list names them.
    QStringList dateColumns;
    // Its parts, for reading it a page at a time.
    QString select;
    QStringList where;
    QString idExpression;
    // A column the filters fix to one value whose index holds its records in id order: the
    // list is ordered by it before the id (the same order), so that only that index gives it.
    QString orderColumn;
    bool descending = true;
    // The count's FROM clause: the main table alone where no condition names a ProgInfo
    // column (a record has at most one such row, so the join adds no row to count).
    QString countFrom;

    // Up to rows rows, ordered by record id; with afterKey, those past the id bound last
    // (after the values).
    QString page(bool afterKey, int rows) const;
    // " ORDER BY ...": by the fixed column (if any), then by record id.
    QString orderBy() const;
};

class AnalyserQuery
{
public:
    explicit AnalyserQuery(Tdm &dm) : m_dm(dm) {}

    // The list's columns, learnt from the catalogue once per opened connection. False (and
    // no columns) when ProgStatus cannot be read.
    bool loadColumns(QString &error);
    const QList<AnalyserColumn> &listColumns() const { return m_list; }
    // The columns a custom condition may name: the list's plain ones, then
    // "MACAddress." and each MACAddress column but ID.
    const QList<AnalyserColumn> &customFields() const { return m_custom; }

    // The list query for the filters. Runs the QR and MAC lookups it needs.
    AnalyserStatement listStatement(const AnalyserFilters &filters);
    // The number of rows the list query gives.
    static AnalyserStatement countStatement(const AnalyserStatement &list);

    // Values of a ProgStatus column (Status, Script_Name, System_Error), with one empty text
    // for NULL and the empty text alike, and the years of Update_date. Nothing on failure.
    // Where an index begins with the column (db/*.sql make one for each of the three) the
    // values come from it one by one, in its order with the empty entry first, reading one
    // index entry a value; else in the order the database returns them from the whole table.
    QStringList distinctValues(const QString &column, QString &error);
    QStringList years(QString &error);
    // The highest record id: 0 for an empty table, -1 when it cannot be read.
    int newestId();

    // The month filter's range: from the first of the month to the first of the next one.
    // A year that is no number gives a range that ends before it starts.
    static void monthRange(const QString &yearText, int monthIndex, QDateTime &start, QDateTime &end);
    // A grid column's title ("ID", "Update Date", "Script Name", ...; else the name) and its
    // default width in characters.
    static QString listTitle(const QString &name);
    static int defaultWidth(const QString &name);
    // A name as the station's documents spell it (catalogue names are lower case on
    // PostgreSQL).
    static QString documentSpelling(const QString &catalogueName);
    // The same, or nothing for a name the documents do not give.
    static std::optional<QString> knownSpelling(const QString &catalogueName);

    bool isPostgres() const;
    Tdm &dataModule() { return m_dm; }

private:
    std::optional<int> firstId(const QString &sql, const QVariantList &values);
    // The quoted ProgStatus column of a name, "ps." in front.
    QString mainColumn(const QString &name) const;
    QString customCondition(const AnalyserFilters &f, QVariantList &values);

    Tdm &m_dm;
    int m_loadedFor = -1;
    // The columns whose index for the filter lists the connected database has.
    QStringList m_indexedLists;
    QList<AnalyserColumn> m_list;
    QList<AnalyserColumn> m_custom;
    QString m_macIdColumn;
};
