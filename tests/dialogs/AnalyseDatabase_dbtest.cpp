// The Database Analyser on SQLite and PostgreSQL: the list query's filters on seeded
// records, the filter lists and stored filters, the details of the current record (never
// re-queried for the same record, never a private key), the duplicate public key check,
// the label reprint's messages and the report.

#include "engine/RecordRig.h"
#include "common/ScopedConfigHome.h"
#include "common/ScriptedPrompts.h"

#include "dialogs/AnalyseDatabaseState.h"
#include "jobs/LabelPrinting.h"
#include "platform/Registry.h"

#include <QBrush>
#include <QDir>
#include <QFile>
#include <QSqlField>
#include <QRegularExpression>
#include <QSqlQuery>
#include <QSqlRecord>
#include <QTemporaryDir>

#include <functional>

namespace {

using Ids = std::vector<int>;

// Without a time it gives midnight, which the date range cases rely on: record 1 matches a
// same-day range only because it is stamped 00:00.
QDateTime at(int y, int m, int d, int h = 0, int min = 0)
{
    return QDateTime(QDate(y, m, d), QTime(h, min));
}

// Gives each test an AnalyseDatabaseState on the rig's connection dm, on both engines. Most tests
// call seed, set filters in state->panel, call Refresh and then read the list, the current record
// and its detail models. Filter statements can also be run directly through listed, without the
// paging list in between. Rows are written with the rig's sql helper, so a test fixes the ids it
// later expects.
class Analyser : public recordtest::RecordRig
{
protected:
    void SetUp() override
    {
        // A skip or fatal failure in the rig leaves only the rig's own SetUp, so it has to be
        // checked here before a state is built on a connection that may not be there.
        RecordRig::SetUp();
        if (IsSkipped() || HasFatalFailure())
            return;
        state = std::make_unique<AnalyseDatabaseState>(dm);
        // A fixed day is passed in, so nothing the form derives from it changes with the date of
        // the run.
        state->FormCreate(QDate(2026, 12, 15));
    }

    // Four records: two passes of script A, a failure and an abort of script B.
    void seed()
    {
        // The values are listed in the order of the placeholders; Brix is the same for all the
        // records and so tells none of them apart.
        const auto record = [this](int id, const char *status, const char *script, const QDateTime &when,
                                   int systemError, const QVariant &error, const QVariant &barcode) {
            sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Script_Name, Update_date, System_Error, "
                               "Error_Message, Barcode) VALUES (?, 'Brix1', ?, ?, ?, ?, ?, ?)"),
                {id, status, script, when, systemError, error, barcode});
        };
        // The times sit on the edges the filters must get right: record 4 is one minute before
        // December, record 2 is in the afternoon of the last day of the year, and record 3 is
        // exactly at the new year. Ids do not follow the dates, so an order by id can be told from
        // an order by date.
        record(1, "PASS", "A.VSF", at(2026, 3, 10), 0, QVariant(QMetaType(QMetaType::QString)), "X1");
        record(2, "FAIL", "B.VSF", at(2026, 12, 31, 15), 5, "Target VOLTAGE low", "X2");
        record(3, "PASS", "A.VSF", at(2027, 1, 1), 0, QVariant(QMetaType(QMetaType::QString)),
               QVariant(QMetaType(QMetaType::QString)));
        record(4, "ABORTED", "B.VSF", at(2026, 11, 30, 23, 59), 7, "aborted by operator at line_7", "X4");
        // Only records 1 and 2 get a ProgInfo row. The unfiltered list still expects all four, so
        // a record without one must not drop out when the tables are joined.
        sql(QStringLiteral("INSERT INTO ProgInfo (Id, Update_date, Firmware, Serial) VALUES (1, ?, 'FW1', 42)"),
            {at(2026, 3, 10, 1)});
        sql(QStringLiteral("INSERT INTO ProgInfo (Id, Update_date, Firmware, Serial) VALUES (2, ?, 'FW2', 43)"),
            {at(2026, 12, 31, 16)});
        sql(QStringLiteral("INSERT INTO Printing (Id, QRCodeFinal, LabelText) VALUES (2, ?, ?)"),
            {QStringLiteral("900132"), QStringLiteral("^XA label two ^XZ")});
        // One address belongs to record 3 and the other has no ID, meaning it is in stock but
        // given to nobody.
        sql(QStringLiteral("INSERT INTO MACAddress (ID, MAC_Address) VALUES (3, 'AA:01')"));
        sql(QStringLiteral("INSERT INTO MACAddress (ID, MAC_Address) VALUES (NULL, 'BB:02')"));
    }

    // Runs the statement the analyser would use and returns the ids in the order the database
    // gives them, so the cases check sorting as well as filtering. The values are bound by
    // position and must keep the order of st.values. The id column is found by its alias "ps.ID",
    // because both joined tables have an ID.
    Ids listed(const AnalyserFilters &f)
    {
        AnalyserQuery query(dm);
        const AnalyserStatement st = query.listStatement(f);
        QSqlQuery q(dm.Database());
        EXPECT_TRUE(q.prepare(st.sql)) << st.sql.toStdString();
        for (const QVariant &v : st.values)
            q.addBindValue(v);
        EXPECT_TRUE(q.exec()) << q.lastError().text().toStdString() << " in " << st.sql.toStdString();
        Ids ids;
        const int column = q.record().indexOf(QStringLiteral("ps.ID"));
        EXPECT_GE(column, 0);
        while (q.next())
            ids.push_back(q.value(column).toInt());
        return ids;
    }

    std::unique_ptr<AnalyseDatabaseState> state;
};

TEST_P(Analyser, EachFilterNarrowsTheList)
{
    seed();
    struct Case
    {
        const char *what;
        std::function<void(AnalyserFilters &)> set;
        Ids expected;
    };
    // Expected ids refer to the four seeded records. Newest first means highest id first: record 4
    // leads although record 3 has the later date. A filter text that cannot be converted, such as
    // id "3x", lists nothing instead of being ignored. In the error text cases "_" finds only
    // "line_7" of record 4; taken as a pattern it would find record 2 as well, and "%" would find
    // both instead of none.
    const Case cases[] = {
        {"no filter, newest first", [](AnalyserFilters &) {}, {4, 3, 2, 1}},
        {"ascending", [](AnalyserFilters &f) { f.descending = false; }, {1, 2, 3, 4}},
        {"status", [](AnalyserFilters &f) { f.status = QStringLiteral("FAIL"); }, {2}},
        {"script", [](AnalyserFilters &f) { f.scriptName = QStringLiteral("A.VSF"); }, {3, 1}},
        {"id", [](AnalyserFilters &f) { f.idOn = true; f.idText = QStringLiteral("3"); }, {3}},
        {"id typed while the box is off",
         [](AnalyserFilters &f) { f.idText = QStringLiteral("3"); }, {4, 3, 2, 1}},
        {"id that is no number", [](AnalyserFilters &f) { f.idOn = true; f.idText = QStringLiteral("3x"); }, {}},
        {"qr string", [](AnalyserFilters &f) { f.qrString = QStringLiteral("900132"); }, {2}},
        {"qr string beats the id",
         [](AnalyserFilters &f) {
             // Record 2 carries this code and the id asks for record 1. Getting record 2 shows
             // that the id is dropped; combining the two would list nothing.
             f.qrString = QStringLiteral("900132");
             f.idOn = true;
             f.idText = QStringLiteral("1");
         },
         {2}},
        {"qr string nobody printed", [](AnalyserFilters &f) { f.qrString = QStringLiteral("90013"); }, {}},
        {"date range over new year",
         [](AnalyserFilters &f) {
             // Record 3 lies exactly at 00:00 on the last day and is still listed, so the upper
             // end is included, but only as that midnight.
             f.dateOn = true;
             f.from = QDate(2026, 12, 31);
             f.to = QDate(2027, 1, 1);
         },
         {3, 2}},
        {"same-day range matches midnight only",
         [](AnalyserFilters &f) {
             // Both ends are 10 March 00:00, which is precisely record 1's time.
             f.dateOn = true;
             f.from = f.to = QDate(2026, 3, 10);
         },
         {1}},
        {"same-day range, record later that day",
         [](AnalyserFilters &f) {
             // Record 2 is stamped 15:00, after the single midnight that both ends stand for, so
             // the day it was written does not list it.
             f.dateOn = true;
             f.from = f.to = QDate(2026, 12, 31);
         },
         {}},
        {"December ends at new year",
         [](AnalyserFilters &f) {
             // Months count from 0, so 11 is December. Record 2 on 31 December at 15:00 is in;
             // record 3 at 1 January 00:00 is out, so the month's end is excluded, unlike the end
             // of a date range.
             f.monthOn = true;
             f.yearText = QStringLiteral("2026");
             f.monthIndex = 11;
         },
         {2}},
        {"November",
         [](AnalyserFilters &f) {
             // Record 4, at 23:59 on 30 November, is listed only if the month runs up to 1
             // December; an end at midnight of the 30th would lose it.
             f.monthOn = true;
             f.yearText = QStringLiteral("2026");
             f.monthIndex = 10;
         },
         {4}},
        {"year that is no number",
         [](AnalyserFilters &f) {
             // Nothing is listed, so an unreadable year does not quietly switch the month filter
             // off.
             f.monthOn = true;
             f.yearText = QStringLiteral("twenty");
         },
         {}},
        {"system error as a number", [](AnalyserFilters &f) { f.systemError = QStringLiteral(" 5 "); }, {2}},
        {"error text, any case", [](AnalyserFilters &f) { f.errorText = QStringLiteral("voltage"); }, {2}},
        {"error text matched as typed: _", [](AnalyserFilters &f) { f.errorText = QStringLiteral("_"); }, {4}},
        {"error text matched as typed: %", [](AnalyserFilters &f) { f.errorText = QStringLiteral("%"); }, {}},
        {"error text matched as typed: line_7", [](AnalyserFilters &f) { f.errorText = QStringLiteral("LINE_7"); }, {4}},
        {"error text matched as typed: line%7", [](AnalyserFilters &f) { f.errorText = QStringLiteral("line%7"); }, {}},
        {"error text matched as typed: backslash", [](AnalyserFilters &f) { f.errorText = QStringLiteral("\\"); }, {}},
        {"custom text column", [](AnalyserFilters &f) {
             f.customField = QStringLiteral("Barcode");
             f.customValue = QStringLiteral("X4");
         }, {4}},
        {"custom column empty means NULL", [](AnalyserFilters &f) { f.customField = QStringLiteral("Barcode"); }, {3}},
        {"custom number column of ProgInfo", [](AnalyserFilters &f) {
             // Serial is a column of ProgInfo, so a custom filter reaches the joined table too,
             // and the typed text is compared as a number.
             f.customField = QStringLiteral("Serial");
             f.customValue = QStringLiteral("42");
         }, {1}},
        {"custom number that does not convert", [](AnalyserFilters &f) {
             f.customField = QStringLiteral("Serial");
             f.customValue = QStringLiteral("4x");
         }, {}},
        {"MAC address given to a record", [](AnalyserFilters &f) {
             f.customField = QStringLiteral("MACAddress.MAC_Address");
             f.customValue = QStringLiteral("AA:01");
         }, {3}},
        {"MAC address still free", [](AnalyserFilters &f) {
             // The address exists but its ID is NULL, so it leads to no record; it must not list
             // the records that have no address.
             f.customField = QStringLiteral("MACAddress.MAC_Address");
             f.customValue = QStringLiteral("BB:02");
         }, {}},
        {"MAC address not in stock", [](AnalyserFilters &f) {
             f.customField = QStringLiteral("MACAddress.MAC_Address");
             f.customValue = QStringLiteral("CC:03");
         }, {}},
        {"filters together",
         [](AnalyserFilters &f) {
             // The filters are joined with AND: the script leaves records 4 and 2, November leaves
             // 4, and the error text matches it in spite of the capitals.
             f.scriptName = QStringLiteral("B.VSF");
             f.monthOn = true;
             f.yearText = QStringLiteral("2026");
             f.monthIndex = 10;
             f.errorText = QStringLiteral("OPERATOR");
         },
         {4}},
    };
    // Each case starts from default filters, so a setting from one case cannot leak into the next.
    for (const Case &c : cases) {
        AnalyserFilters f;
        c.set(f);
        EXPECT_EQ(listed(f), c.expected) << c.what;
    }
}

// A value the filters fix lists the records holding that very value, not one that sorts
// next to it or differs in case or a trailing blank, in either order, a page at a time, with
// their count.
TEST_P(Analyser, AFixedValueListsExactlyItsRecordsInEitherOrder)
{
    // Record id takes entry id % 6 for its status and error, and entry (id + 1) % 6 for its script
    // name. The near misses of "PASS" differ in case, in a trailing blank or in length, and those
    // of 5 are 50 and -5, which a loose comparison would let in.
    const char *const statuses[] = {"PASS", "pass", "PASS ", "PASSED", "PAS", "PASS"};
    const int errors[] = {5, 50, 5, -5, 0, 5};
    // Each remainder of id % 6 occurs exactly this many times, so even a filter that matches a
    // single entry fills two pages and leaves three rows for a third.
    const int pages = AnalyserListModel::PageRows * 2 + 3;
    for (int id = 1; id <= pages * 6; ++id)
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Status, Script_Name, System_Error) VALUES (?, ?, ?, ?)"),
            {id, QLatin1String(statuses[id % 6]), QLatin1String(statuses[(id + 1) % 6]), errors[id % 6]});
    // Works out the expected ids from the numbering alone, without the database, and turns them
    // round for newest first.
    const auto exactly = [&](const std::function<bool(int)> &holds, bool descending) {
        Ids ids;
        for (int id = 1; id <= pages * 6; ++id)
            if (holds(id))
                ids.push_back(id);
        if (descending)
            std::reverse(ids.begin(), ids.end());
        return ids;
    };
    struct Case
    {
        const char *what;
        std::function<void(AnalyserPanel &)> set;
        std::function<bool(int)> holds;
    };
    // Each choice has index 1, since index 0 is <All> and would filter nothing. The conditions
    // follow from the arrays: "PASS" is at entries 0 and 5, "PASS " at entry 2, 5 at entries 0, 2
    // and 5, while "pass" and 50 meet only at entry 1.
    const Case cases[] = {
        {"status", [](AnalyserPanel &p) { p.cbStatus = {{QStringLiteral("<All>"), QStringLiteral("PASS")}, 1}; },
         [](int id) { return id % 6 == 0 || id % 6 == 5; }},
        {"script", [](AnalyserPanel &p) { p.cbScriptName = {{QStringLiteral("<All>"), QStringLiteral("PASS ")}, 1}; },
         [](int id) { return (id + 1) % 6 == 2; }},
        {"system error", [](AnalyserPanel &p) { p.cbSystemError = {{QStringLiteral("<All>"), QStringLiteral("5")}, 1}; },
         [](int id) { return id % 6 == 0 || id % 6 == 2 || id % 6 == 5; }},
        {"status and system error",
         [](AnalyserPanel &p) {
             p.cbStatus = {{QStringLiteral("<All>"), QStringLiteral("pass")}, 1};
             p.cbSystemError = {{QStringLiteral("<All>"), QStringLiteral("50")}, 1};
         },
         [](int id) { return id % 6 == 1; }},
    };
    for (const Case &c : cases) {
        for (const bool descending : {true, false}) {
            // Clears what the previous pass chose; a status left over would narrow the next case
            // as well.
            state->panel = {};
            c.set(state->panel);
            state->panel.radDESC = descending;
            state->Refresh();
            AnalyserListModel *list = state->list();
            // The list loads page by page, so all pages have to be fetched before its ids are
            // compared; a row repeated or lost between two pages then shows up.
            while (list->canFetchMore({}))
                list->fetchMore({});
            Ids ids;
            for (int row = 0; row < list->rowCount(); ++row)
                ids.push_back(list->idAt(row));
            const Ids expected = exactly(c.holds, descending);
            EXPECT_EQ(ids, expected) << c.what << (descending ? ", newest first" : ", oldest first");
            // This count comes from the state and covers all matching records, so it has to agree
            // with the ids actually fetched.
            EXPECT_EQ(state->rowCount(), int(expected.size())) << c.what;
        }
    }
}

TEST_P(Analyser, ListNamesSharedColumnsByAliasOnEveryEngine)
{
    seed();
    AnalyserQuery query(dm);
    QString error;
    // Comes before the two column lists are read; a failure ends the test with the error text
    // instead of a row of missing names.
    ASSERT_TRUE(query.loadColumns(error)) << error.toStdString();
    QStringList names;
    for (const AnalyserColumn &c : query.listColumns())
        names << c.name;
    // ID and Update_date occur in both ProgStatus and ProgInfo and carry the prefix ps. or pi.;
    // names that occur once stay bare. Other code finds columns by these names, so they must be
    // the same on both engines.
    for (const char *name : {"ps.ID", "pi.ID", "ps.Update_date", "pi.Update_date", "Status", "Script_Name",
                             "Firmware", "V_Target_Sense_ON"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;

    QStringList custom;
    for (const AnalyserColumn &c : query.customFields())
        custom << c.name;
    // Columns with a ps. or pi. prefix are not offered as custom fields. The loop below states the
    // general rule: a name with a dot must belong to MACAddress.
    EXPECT_FALSE(custom.contains(QStringLiteral("ps.ID")));
    EXPECT_TRUE(custom.contains(QStringLiteral("Barcode")));
    EXPECT_TRUE(custom.contains(QStringLiteral("MACAddress.MAC_Address")));
    EXPECT_FALSE(custom.contains(QStringLiteral("MACAddress.ID")));
    for (const QString &name : custom)
        EXPECT_TRUE(!name.contains(QLatin1Char('.')) || name.startsWith(QLatin1String("MACAddress.")))
            << name.toStdString();
}

TEST_P(Analyser, FilterListsAndStoredFilters)
{
    seed();
    ScopedConfigHome home;
    {
        RegIniFile store(QStringLiteral("Software\\Vantora\\Tools"));
        const QString s = AnalyseDatabaseState::FiltersSection;
        // FAIL is among the seeded statuses and gone.VSF is not among the scripts, so one stored
        // choice can be restored and the other cannot. No check box is stored as such: a stored
        // Month or ID is what turns its box on.
        store.WriteString(s, QStringLiteral("Status"), QStringLiteral("FAIL"));
        store.WriteString(s, QStringLiteral("Script_Name"), QStringLiteral("gone.VSF"));
        store.WriteString(s, QStringLiteral("Year"), QStringLiteral("2026"));
        store.WriteString(s, QStringLiteral("Month"), QStringLiteral("December"));
        store.WriteString(s, QStringLiteral("ID"), QStringLiteral("7"));
        store.WriteString(s, QStringLiteral("Desc"), QStringLiteral("0"));
        state->RefreshFilters(store);
    }
    // A reference, not a copy, so it would also show later changes to the panel.
    const AnalyserPanel &p = state->panel;
    EXPECT_EQ(p.cbStatus.items.first(), QStringLiteral("<All>"));
    EXPECT_EQ(p.cbStatus.text(), QStringLiteral("FAIL"));
    // A stored script that is no longer listed falls back to <All>.
    EXPECT_EQ(p.cbScriptName.index, 0);
    // Sorted here so that the check does not depend on the order of the entries. The list is made
    // of the years found in the records and has no <All> entry.
    QStringList years = p.cbYear.items;
    years.sort();
    EXPECT_EQ(years, (QStringList{QStringLiteral("2026"), QStringLiteral("2027")}));
    EXPECT_TRUE(p.chMonth);
    EXPECT_EQ(p.cbMonth.text(), QStringLiteral("December"));
    EXPECT_TRUE(p.chID);
    EXPECT_EQ(p.edID, QStringLiteral("7"));
    EXPECT_FALSE(p.radDESC);
    // Skips <All> before sorting, leaving the distinct error numbers of the four records.
    QStringList errors = p.cbSystemError.items.mid(1);
    errors.sort();
    EXPECT_EQ(errors, (QStringList{QStringLiteral("0"), QStringLiteral("5"), QStringLiteral("7")}));
    EXPECT_EQ(p.cbCustomField.items.first(), QStringLiteral("<None>"));
    // With no custom field stored nothing is selected, not even the <None> entry at index 0.
    EXPECT_EQ(p.cbCustomField.index, -1);

    // Closing with the ID box off stores no ID, so the next opening starts with it off.
    state->panel.chID = false;
    {
        RegIniFile store(QStringLiteral("Software\\Vantora\\Tools"));
        state->SaveFilters(store);
        // The default "?" tells a missing entry from an empty one: the entry has to exist and be
        // empty.
        EXPECT_EQ(store.ReadString(AnalyseDatabaseState::FiltersSection, QStringLiteral("ID"), QStringLiteral("?")),
                  QString());
        // A second state reads the same store, as the next opening would, so what it shows can
        // only come from the saved filters.
        AnalyseDatabaseState next(dm);
        next.RefreshFilters(store);
        EXPECT_FALSE(next.panel.chID);
        EXPECT_TRUE(next.panel.chMonth);
        EXPECT_EQ(next.panel.cbStatus.text(), QStringLiteral("FAIL"));
    }
}

// A record without a script name (or a status) puts an empty entry in the list: the first
// opening, with nothing stored, must not take it for the stored choice, nor must a closing
// that stored it; chosen on purpose, it lists those records.
TEST_P(Analyser, ABlankEntryIsNoStoredChoiceAndListsTheRecordsWithoutAName)
{
    seed();
    // Leaves out Script_Name, which makes it NULL and adds the blank entry to the script list.
    sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Update_date) VALUES (5, 'Brix1', 'PASS', ?)"),
        {at(2026, 12, 1)});
    ScopedConfigHome home;
    RegIniFile store(QStringLiteral("Software\\Vantora\\Tools"));
    // The first pass opens with an empty store, the second with what the first one saved. An
    // absent or empty stored text must not match the blank entry, or the second opening would list
    // record 5 alone.
    for (int opening = 0; opening < 2; ++opening) {
        SCOPED_TRACE(opening);
        AnalyseDatabaseState s(dm);
        s.RefreshFilters(store);
        ASSERT_TRUE(s.panel.cbScriptName.items.contains(QString()));
        EXPECT_EQ(s.panel.cbScriptName.index, 0) << "<All>";
        EXPECT_EQ(s.panel.cbStatus.index, 0) << "<All>";
        EXPECT_EQ(listed(s.filters()), (Ids{5, 4, 3, 2, 1})) << "every record";
        s.SaveFilters(store);
    }
    AnalyseDatabaseState s(dm);
    s.RefreshFilters(store);
    // Chosen explicitly, the blank entry is a real filter, not the same thing as <All> at index 0.
    ASSERT_TRUE(s.panel.cbScriptName.select(QString()));
    EXPECT_EQ(listed(s.filters()), Ids{5});
}

// A name that is NULL and one that is the empty text look the same in the list: one blank
// entry stands for both, and choosing it lists both records.
TEST_P(Analyser, OneBlankEntryListsTheRecordsWithANullAnEmptyOrABlankName)
{
    seed();
    // Records 5, 6 and 7 have a NULL, an empty and an all-blank text in both columns; record 5's
    // script is NULL because it is left out. The blanks differ in length, so a comparison with one
    // fixed string would not cover them.
    sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Update_date) VALUES (5, 'Brix1', NULL, ?)"),
        {at(2026, 12, 1)});
    sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Script_Name, Update_date) "
                       "VALUES (6, 'Brix1', '', '', ?)"),
        {at(2026, 12, 2)});
    sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Script_Name, Update_date) "
                       "VALUES (7, 'Brix1', '  ', '   ', ?)"),
        {at(2026, 12, 3)});
    ScopedConfigHome home;
    state->RefreshFilters(RegIniFile(QStringLiteral("Software\\Vantora\\Tools")));
    for (AnalyserChoice *choice : {&state->panel.cbScriptName, &state->panel.cbStatus}) {
        // The expression matches an empty text and one of spaces only, so a second entry that
        // merely looks blank would be counted too.
        const QStringList blankLooking = choice->items.filter(QRegularExpression(QStringLiteral("^ *$")));
        EXPECT_EQ(blankLooking, QStringList{QString()}) << choice->items.join(QLatin1Char('|')).toStdString();
        ASSERT_TRUE(choice->select(QString()));
    }
    // Both blank choices apply together, and the three records meet both conditions. This goes
    // through the statement alone; the Refresh below checks the same result through the list
    // model.
    EXPECT_EQ(listed(state->filters()), (Ids{7, 6, 5}));
    state->Refresh();
    ASSERT_EQ(state->rowCount(), 3);
    EXPECT_EQ(state->list()->idAt(0), 7);
    EXPECT_EQ(state->list()->idAt(2), 5);
}

// Only the columns the catalogue gives as dates show their values as dates: a text that
// looks like one stays as it was written, and a date stored as text in a form the station
// does not write shows as the station's dates do.
TEST_P(Analyser, OnlyDateColumnsShowDates)
{
    // The script and barcode look like dates but sit in text columns, so they must come back
    // unchanged. The bound dates lack seconds and use a blank or a T as separator, and each has to
    // be shown as day/month/year with seconds, such as 01/12/2026 08:05:00.
    sql(QStringLiteral("INSERT INTO ProgStatus (Id, Brix, Status, Script_Name, Barcode, Update_date) "
                       "VALUES (1, 'Brix1', 'PASS', '2026-12-16', '2026-12-16T08:05:00', ?)"),
        {QStringLiteral("2026-12-01 08:05")});
    sql(QStringLiteral("INSERT INTO ProgInfo (Id, Update_date, Firmware) VALUES (1, ?, '2026-12-16')"),
        {QStringLiteral("2026-12-01T08:06")});
    sql(QStringLiteral("INSERT INTO VATestResults (ID, TestTag, TestName, Start_date) "
                       "VALUES (1, 'T1', '2026-12-16', ?)"),
        {QStringLiteral("2026-12-01 08:07")});
    ScopedConfigHome home;
    state->RefreshFilters(RegIniFile(QStringLiteral("Software\\Vantora\\Tools")));
    state->Refresh();
    ASSERT_EQ(state->rowCount(), 1);
    // Looks the column up by its name in the header's UserRole and returns the text of row 0. A
    // missing column is reported as a failure of its own, so it is not mistaken for an empty
    // value.
    const auto shown = [](const QAbstractItemModel &model, const char *name) {
        for (int c = 0; c < model.columnCount(); ++c)
            if (model.headerData(c, Qt::Horizontal, Qt::UserRole).toString() == QLatin1String(name))
                return model.index(0, c).data().toString();
        ADD_FAILURE() << "no column " << name;
        return QString();
    };
    const AnalyserListModel &list = *state->list();
    EXPECT_EQ(shown(list, "Script_Name"), QStringLiteral("2026-12-16"));
    EXPECT_EQ(shown(list, "Barcode"), QStringLiteral("2026-12-16T08:05:00"));
    EXPECT_EQ(shown(list, "Firmware"), QStringLiteral("2026-12-16"));
    EXPECT_EQ(shown(list, "ps.Update_date"), QStringLiteral("01/12/2026 08:05:00"));
    EXPECT_EQ(shown(list, "pi.Update_date"), QStringLiteral("01/12/2026 08:06:00"));
    // Refresh has made record 1 the current one, which is why its test results are already loaded
    // here.
    ASSERT_EQ(state->tests()->rowCount(), 1);
    EXPECT_EQ(shown(*state->tests(), "TestName"), QStringLiteral("2026-12-16"));
    EXPECT_EQ(shown(*state->tests(), "Start_date"), QStringLiteral("01/12/2026 08:07:00"));
}

TEST_P(Analyser, EmptyTableListsNothingAndMarksNoRow)
{
    ScopedConfigHome home;
    state->RefreshFilters(RegIniFile(QStringLiteral("Software\\Vantora\\Tools")));
    EXPECT_EQ(state->panel.cbStatus.items, QStringList{QStringLiteral("<All>")});
    EXPECT_EQ(state->panel.cbScriptName.items, QStringList{QStringLiteral("<All>")});
    EXPECT_EQ(state->panel.cbSystemError.items, QStringList{QStringLiteral("<All>")});
    EXPECT_TRUE(state->panel.cbYear.items.isEmpty());
    state->Refresh();
    // Id 0 stands for no record, both for the newest record and for the one whose details are
    // shown.
    EXPECT_EQ(state->FNewestId, 0);
    EXPECT_EQ(state->rowCount(), 0);
    EXPECT_FALSE(state->reportEnabled());
    EXPECT_EQ(state->FDetailId, 0);
    EXPECT_FALSE(state->printEnabled());
    EXPECT_EQ(state->statusText(), QStringLiteral("Record 0 of 0"));
}

TEST_P(Analyser, CheckBoxesExcludeEachOtherAndClearKeepsTheId)
{
    seed();
    ScopedConfigHome home;
    state->RefreshFilters(RegIniFile(QStringLiteral("Software\\Vantora\\Tools")));
    AnalyserPanel &p = state->panel;
    // Mimics a click: the box is changed first, then the shared handler is told which one it was,
    // and it clears the other.
    p.chDate = true;
    state->chMonthClick(&p.chDate);
    p.chMonth = true;
    state->chMonthClick(&p.chMonth);
    EXPECT_FALSE(p.chDate);
    // Switching the month on fills in a month and the first listed year, so the filter is never
    // half set.
    EXPECT_EQ(p.cbMonth.text(), QStringLiteral("January")); // nothing was chosen yet
    EXPECT_EQ(p.cbYear.index, 0);
    p.chDate = true;
    state->chMonthClick(&p.chDate);
    EXPECT_FALSE(p.chMonth);

    p.chID = true;
    p.edID = QStringLiteral("2");
    // Record 2 is a FAIL, and its error text and label code do not match x and y either. The
    // single row found after Clear therefore proves that these filters are gone, not just that
    // their fields look empty.
    p.cbStatus.select(QStringLiteral("PASS"));
    p.edErrorMessage = QStringLiteral("x");
    p.edQRString = QStringLiteral("y");
    p.edCustomFieldValue = QStringLiteral("kept");
    p.radDESC = false;
    // Also re-queries the list: the row count below is right without a call to Refresh.
    state->actClearExecute();
    EXPECT_EQ(p.cbStatus.index, 0);
    EXPECT_FALSE(p.chMonth);
    EXPECT_FALSE(p.chDate);
    EXPECT_TRUE(p.edErrorMessage.isEmpty());
    EXPECT_TRUE(p.edQRString.isEmpty());
    EXPECT_TRUE(p.radDESC);
    EXPECT_TRUE(p.chID);
    EXPECT_EQ(p.edCustomFieldValue, QStringLiteral("kept"));
    // The ID filter still applies after Clear.
    EXPECT_EQ(state->rowCount(), 1);
    EXPECT_EQ(state->list()->idAt(0), 2);
}

TEST_P(Analyser, NewestRecordIsMarkedAndTheCurrentRecordIsKept)
{
    seed();
    // Oldest first puts the newest record on the last row, so marking simply row 0 would fail.
    state->panel.radDESC = false;
    state->Refresh();
    ASSERT_EQ(state->rowCount(), 4);
    EXPECT_EQ(state->FNewestId, 4);
    const AnalyserListModel *list = state->list();
    // The newest record has white text on green; other rows return no brush at all and keep the
    // view's own colours.
    EXPECT_EQ(list->data(list->index(3, 1), Qt::BackgroundRole).value<QBrush>().color(), QColor(0, 128, 0));
    EXPECT_EQ(list->data(list->index(3, 1), Qt::ForegroundRole).value<QBrush>().color(), QColor(255, 255, 255));
    EXPECT_FALSE(list->data(list->index(0, 1), Qt::BackgroundRole).isValid());

    // Row 1 is record 2. After record 5 is added and the order is turned, the rows are 5, 4, 3, 2,
    // 1 and record 2 is on row 3, so the place must be kept by id and not by row number.
    state->setCurrentRow(1);
    EXPECT_EQ(state->statusText(), QStringLiteral("Record 2 of 4"));
    sql(QStringLiteral("INSERT INTO ProgStatus (Id, Status) VALUES (5, 'WAITING')"));
    state->panel.radDESC = true;
    state->Refresh();
    EXPECT_EQ(state->FNewestId, 5);
    EXPECT_EQ(state->list()->idAt(state->currentRow()), 2);
}

TEST_P(Analyser, LongListIsReadAPageAtATimeAndHoldsNoReadOpen)
{
    // Odd ids get PASS, half of the records, which is one page plus 20 rows: enough to need a
    // second fetch that comes back partly filled.
    const int records = AnalyserListModel::PageRows * 2 + 40;
    for (int id = 1; id <= records; ++id)
        sql(QStringLiteral("INSERT INTO ProgStatus (Id, Status) VALUES (?, ?)"),
            {id, id % 2 ? QStringLiteral("PASS") : QStringLiteral("FAIL")});
    state->panel.cbStatus = {{QStringLiteral("<All>"), QStringLiteral("PASS")}, 1};
    state->Refresh();
    AnalyserListModel *list = state->list();
    // The state counts every match at once, while the model holds only its first page until more
    // is asked for.
    EXPECT_EQ(state->rowCount(), records / 2);
    EXPECT_EQ(list->rowCount(), AnalyserListModel::PageRows);
    while (list->canFetchMore({}))
        list->fetchMore({});
    ASSERT_EQ(list->rowCount(), records / 2);
    // The total is even, so the highest PASS id is records - 1 and each row goes down by 2. A gap
    // or a repeat where the pages meet breaks the sequence.
    for (int row = 0; row < list->rowCount(); ++row)
        ASSERT_EQ(list->idAt(row), records - 1 - 2 * row) << row;

    // Another program's new record is seen by the station's connection while the list is open.
    state->Refresh();
    // The Refresh above starts the list afresh, so there is still a page to read when the new
    // record is written.
    ASSERT_TRUE(list->canFetchMore({}));
    sql(QStringLiteral("INSERT INTO ProgStatus (Id, Status) VALUES (?, 'WAITING')"), {records + 1});
    // Uses the station's own connection. If the unfinished list kept a read open on it, the new
    // row could stay hidden or the insert could be blocked.
    QSqlQuery q(dm.Database());
    ASSERT_TRUE(q.exec(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'WAITING'")));
    ASSERT_TRUE(q.next());
    EXPECT_EQ(q.value(0).toInt(), 1);
}

TEST_P(Analyser, DetailsAreQueriedOnlyWhenTheRecordChanges)
{
    seed();
    state->Refresh();
    ASSERT_EQ(state->list()->idAt(state->currentRow()), 4);
    // Baseline for the comparisons below. It must be above zero, or equal counts would only show
    // that details are never read.
    const int afterFirst = state->detailQueries();
    EXPECT_GT(afterFirst, 0);
    state->Refresh();
    // Neither a new Refresh nor choosing the same row again changes the current record, so neither
    // may add a query.
    state->setCurrentRow(state->currentRow());
    EXPECT_EQ(state->detailQueries(), afterFirst);

    state->setCurrentRow(2); // record 2, with a Printing row
    EXPECT_GT(state->detailQueries(), afterFirst);
    EXPECT_EQ(state->FDetailId, 2);
    EXPECT_TRUE(state->printEnabled());
    EXPECT_EQ(state->labelText(), QStringLiteral("^XA label two ^XZ"));
    EXPECT_EQ(state->qrToDecode().value_or(QString()), QStringLiteral("900132"));
    EXPECT_EQ(state->diagnostics()->rowCount(), 0);
    EXPECT_EQ(state->printing()->rowCount(), 1);

    state->setCurrentRow(3); // record 1, no Printing row
    EXPECT_FALSE(state->printEnabled());
    EXPECT_TRUE(state->labelText().isEmpty());

    // While a QR string filter is typed, browsing leaves the decoded tab alone.
    state->panel.edQRString = QStringLiteral("anything");
    state->setCurrentRow(2);
    EXPECT_FALSE(state->qrToDecode().has_value());

    // While the list is being re-queried nothing below it is.
    const int before = state->detailQueries();
    // Moving to row 0 would normally load record 4. The flag is set by hand to stand for a list
    // query in progress and is cleared again for what follows.
    state->FBusy = true;
    state->setCurrentRow(0);
    EXPECT_EQ(state->detailQueries(), before);
    state->FBusy = false;
}

TEST_P(Analyser, SigmaPrivateKeysReachNoModel)
{
    seed();
    // The same marker goes into all the private key columns, so one search over names and values
    // catches any of them. The row belongs to record 4, which Refresh makes current.
    const QString marker = QStringLiteral("S2P1:MARKER-SECRET");
    sql(QStringLiteral("INSERT INTO Sigma (ID, NVR1_REV, PUBLIC_KEY, PRIVATE_KEY, NVR1_PRIVATE_KEY, NVR2_PRIVATE_KEY) "
                       "VALUES (4, 7, 'PUB', ?, ?, ?)"),
        {marker, marker, marker});
    state->Refresh();
    ASSERT_EQ(state->FDetailId, 4);
    const QSqlQueryModel *sigma = state->sigma();
    ASSERT_EQ(sigma->rowCount(), 1);
    // Proves that the Sigma row really was loaded; without it an empty model would pass the search
    // for the marker.
    bool sawPublicKey = false;
    for (int c = 0; c < sigma->columnCount(); ++c) {
        const QString column = sigma->headerData(c, Qt::Horizontal).toString();
        EXPECT_FALSE(column.contains(QLatin1String("PRIVATE"), Qt::CaseInsensitive)) << column.toStdString();
        EXPECT_FALSE(sigma->data(sigma->index(0, c)).toString().contains(QLatin1String("MARKER")));
        sawPublicKey = sawPublicKey || sigma->data(sigma->index(0, c)).toString() == QLatin1String("PUB");
    }
    EXPECT_TRUE(sawPublicKey);

    // Every engine names the columns as the station's documents do.
    QStringList names;
    // The UserRole header gives the column's name in the documents' spelling, whatever case the
    // engine itself reports.
    for (int c = 0; c < sigma->columnCount(); ++c)
        names << sigma->headerData(c, Qt::Horizontal, Qt::UserRole).toString();
    for (const char *name : {"ID", "Update_date", "NVR1_REV", "NVR1_Summary", "PUBLIC_KEY", "DLLVersion"})
        EXPECT_TRUE(names.contains(QLatin1String(name))) << name;
    EXPECT_EQ(sigma->headerData(0, Qt::Horizontal).toString(), QStringLiteral("ID"));
}

TEST_P(Analyser, DuplicatePublicKeysAreTheLaterRows)
{
    // The ids are the positions plus 1. Ids 1 and 2 are the first uses of K1 and K2, so 3, 5 and 6
    // are the duplicates, listed by id. The empty key of id 4 counts among the 6 records checked
    // but is not reported.
    const char *keys[] = {"K1", "K2", "K1", "", "K1", "K2"};
    for (int i = 0; i < 6; ++i)
        sql(QStringLiteral("INSERT INTO Sigma (ID, PUBLIC_KEY, PRIVATE_KEY) VALUES (?, ?, 'S2P1:x')"),
            {i + 1, QString::fromLatin1(keys[i])});
    EXPECT_EQ(state->CheckDuplicates(), (QStringList{QStringLiteral("Checking 6 records in Sigma table"),
                                                     QStringLiteral("3=K1"), QStringLiteral("5=K1"),
                                                     QStringLiteral("6=K2"),
                                                     QStringLiteral("Total duplicates found 3")}));
}

TEST_P(Analyser, PrintTellsWhereTheLabelWent)
{
    seed();
    state->Refresh();
    state->setCurrentRow(2); // record 2
    ASSERT_TRUE(state->printEnabled());
    QTemporaryDir dir;
    // Plain file paths stand in for the printer port, so what was sent can be read back. The
    // second lies in a folder that does not exist, so it cannot be opened.
    const QString port = dir.filePath(QStringLiteral("zebra.out"));
    const QString nowhere = dir.filePath(QStringLiteral("missing/folder/zebra.out"));
    struct Case
    {
        AnalyserPrinter printer;
        const char *expect;
        OperatorPrompts::MessageType type;
    };
    // The third case fails although its port is the writable one: with the first flag set, the
    // port is not used in its place.
    const Case cases[] = {
        {{false, port, {}}, "Sent test label successfully to ", OperatorPrompts::MessageType::Information},
        {{false, nowhere, {}}, "Failed to print test label.\n", OperatorPrompts::MessageType::Error},
        {{true, port, QStringLiteral("QL-700")}, "Failed to print test label.\n", OperatorPrompts::MessageType::Error},
    };
    for (const Case &c : cases) {
        ScriptedPrompts prompts;
        // The answer has to be ready before the action runs, as the message is asked for from
        // within it.
        prompts.answerMessage(OperatorPrompts::ResultOk, QLatin1String(c.expect));
        state->actPrintExecute(engine, c.printer, prompts);
        ASSERT_EQ(prompts.asked().size(), 1);
        EXPECT_EQ(prompts.asked().first().type, c.type);
        EXPECT_EQ(prompts.asked().first().buttons, OperatorPrompts::Buttons(OperatorPrompts::Ok));
        if (c.type == OperatorPrompts::MessageType::Information) {
            // Only the success text is compared in full, with the port at its end; a failure
            // message goes on after the line break with a reason that is not fixed here.
            EXPECT_EQ(prompts.asked().first().text, QLatin1String(c.expect) + port);
        }
    }
    QFile printed(port);
    ASSERT_TRUE(printed.open(QIODevice::ReadOnly));
    EXPECT_TRUE(printed.readAll().contains("^XA label two ^XZ"));
    // A reprint without a channel writes no Printing row.
    EXPECT_EQ(sql(QStringLiteral("SELECT COUNT(*) FROM Printing")).toInt(), 1);
}

TEST_P(Analyser, ReportOpensOnlyAWrittenFile)
{
    seed();
    state->Refresh();
    QTemporaryDir dir;
    engine.ScriptPath = dir.path();
    // The current record is 4, the newest, and its id ends the report's file name.
    const std::optional<QString> file = state->actReportExecute(engine);
    ASSERT_TRUE(file.has_value());
    EXPECT_TRUE(QFileInfo(*file).isFile());
    EXPECT_TRUE(file->endsWith(QLatin1String("_4.TXT"))) << file->toStdString();

    // A script folder below a plain file: no reports folder can be made, nothing to show.
    QFile blocker(dir.filePath(QStringLiteral("plain")));
    ASSERT_TRUE(blocker.open(QIODevice::WriteOnly));
    blocker.close();
    // Both paths lead through a plain file, so no folder can be created at either of them. An
    // empty result tells the caller that there is no report to open.
    engine.ScriptPath = dir.filePath(QStringLiteral("plain/scripts"));
    engine.ReportLocation = dir.filePath(QStringLiteral("plain/scripts/reports"));
    EXPECT_FALSE(state->actReportExecute(engine).has_value());
}

// Each test above runs once per engine, so an expectation has to hold for both SQLite and
// PostgreSQL.
INSTANTIATE_TEST_SUITE_P(Engines, Analyser, ::testing::Values(dbtest::Engine::SQLite, dbtest::Engine::PostgreSQL),
                         dbtest::EngineName());

} // namespace
