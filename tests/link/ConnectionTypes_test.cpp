/*
 * Checks the three views of a connection type: its id, the word used in settings and scripts, and
 * its place in the selector list. Ids turn into words and back through a script line, unknown
 * input on either side ends as None (4), and the selector's order decides the index.
 */
#include "link/ConnectionTypes.h"

#include "common/QtPrinters.h"


#include <gtest/gtest.h>

namespace {

TEST(ConnectionTypes, SettingWordsRoundTripThroughAScriptLine)
{
    // A script sets the type with "ConnectionType <word>" and only the second blank-separated
    // word is parsed, so type 9's long setting word still comes back as 9.
    struct Case
    {
        int id;
        const char *word;
    };
    const Case cases[] = {
        {0, "Auto"},
        {1, "Button"},
        {2, "RemoteApp"},
        {3, "RemoteAppAuto"},
        {4, "None"},
        {5, "GlobalDefined"},
        {7, "JigSwitch"},
        {8, "ManualDisconnectOnError"},
        {9, "Momentary push-button START / STOP switch"},
        {10, "TestButton"},
        {11, "InsertScript"},
        {12, "RemoteAppDebug"},
        {13, "Disconnect"},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(ConnectionTypeToString(c.id), QString::fromLatin1(c.word));
        const QString line = QStringLiteral("ConnectionType ") + ConnectionTypeToString(c.id);
        // Sections count from 0, so 1 is the word after "ConnectionType". For type 9 that is just
        // "Momentary", which is the word the parser knows.
        EXPECT_EQ(StringToConnectionType(line.section(QLatin1Char(' '), 1, 1)), c.id) << c.word;
    }
}

TEST(ConnectionTypes, UnknownIdsAreNone)
{
    // 6 is a gap in the numbering; the others lie outside it.
    for (int id : {6, 14, -1, 100})
        EXPECT_EQ(ConnectionTypeToString(id), QStringLiteral("None")) << id;
}

TEST(ConnectionTypes, ParsingIgnoresCaseAndNothingElse)
{
    struct Case
    {
        const char *word;
        int id;
    };
    // Blanks aren't trimmed and digits aren't read as ids. Type 9's full setting text gives None,
    // since only its first word is recognised.
    const Case cases[] = {
        {"Auto", 0},           {"auto", 0},          {"AUTO", 0},          {"aUtO", 0},
        {"remoteappdebug", 12}, {"RemoteAppAuto", 3}, {"momentary", 9},     {"disconnect", 13},
        {"", 4},               {"Auto ", 4},         {" Auto", 4},         {"AutoX", 4},
        {"Momentary push-button START / STOP switch", 4}, {"6", 4},
    };
    for (const Case &c : cases)
        EXPECT_EQ(StringToConnectionType(QString::fromLatin1(c.word)), c.id) << '"' << c.word << '"';
}

TEST(ConnectionTypes, SelectorOrderAndIndex)
{
    // The order is that of the selector, not of the ids. Adding the global entry (5) at index 7
    // moves 8, 4 and 11 down by one.
    const QList<int> withoutGlobal{0, 1, 2, 12, 3, 7, 9, 8, 4, 11};
    const QList<int> withGlobal{0, 1, 2, 12, 3, 7, 9, 5, 8, 4, 11};
    for (bool global : {false, true}) {
        const QList<ConnectionTypeItem> items = connectionTypeItems(global);
        QList<int> ids;
        for (const ConnectionTypeItem &item : items)
            ids.append(item.id);
        EXPECT_EQ(ids, global ? withGlobal : withoutGlobal);
    }
    const QList<ConnectionTypeItem> items = connectionTypeItems(true);
    EXPECT_EQ(items.at(0).text, QStringLiteral("Brix Auto-detect -> Brix Auto-disconnect"));
    EXPECT_EQ(items.at(3).text,
              QStringLiteral("Database control - Wait for Remote Application (Debug Errors)"));
    EXPECT_EQ(items.at(6).text, QStringLiteral("Momentary push-button START / STOP switch"));
    EXPECT_EQ(items.at(7).text, QStringLiteral("Global - user defined"));

    struct Case
    {
        bool global;
        int id;
        int index;
    };
    // An id that isn't listed gives index 0, the same as Auto: 10 and 13 are valid types but never
    // offered, and 5 is missing without the global entry. Type 11 moves from 9 to 10 when that
    // entry is present.
    const Case cases[] = {
        {false, 5, 0}, {true, 5, 7}, {true, 10, 0}, {true, 13, 0}, {false, 11, 9},
        {true, 11, 10}, {false, 12, 3}, {false, 4, 8}, {true, 6, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(connectionTypeIndex(connectionTypeItems(c.global), c.id), c.index)
            << c.id << (c.global ? " with" : " without") << " global";
}


} // namespace
