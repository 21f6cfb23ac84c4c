/*
 * Checks the keyword list against the functions that read it: look-up by keyword, look-up by code,
 * parsing of a command and the engine's command table. One test walks the whole list for
 * consistency, so a new row is covered without a change here. The others hold fixed samples: known
 * codes, codes that must stay free, words that must not match, and the two flags that parsing may
 * change. ParseCommand writes its results through references and leaves them alone where a row or
 * a parameter says nothing, so the tests choose the starting values with care.
 */
#include "engine/BrixScript.h"
#include "engine/Keywords.h"
#include "engine/ScriptCodes.h"
#include "link/ProtocolConstants.h"

#include "common/QtPrinters.h"
#include "common/TestEngine.h"

#include <QSet>

#include <gtest/gtest.h>

// The keyword list is data (engine/Keywords.h); these checks hold for every row of it.
TEST(Keywords, EveryRowIsFoundByItsKeywordAndItsCode)
{
    TestEngine engine;
    QSet<QString> keywords;
    QSet<int> codes;
    for (const KeywordRow *row = Keywords::begin(); row != Keywords::end(); ++row) {
        const QString keyword = QLatin1String(row->keyword);
        EXPECT_FALSE(keywords.contains(keyword)) << "duplicate keyword " << row->keyword;
        EXPECT_FALSE(codes.contains(row->code)) << "duplicate code " << row->code;
        keywords.insert(keyword);
        codes.insert(row->code);
        // Lines are upper-cased before the look-up, so a keyword in any other case is dead.
        EXPECT_EQ(keyword, keyword.toUpper()) << row->keyword;

        // Compares addresses, not contents. If two rows had the same keyword, the look-up could
        // return only one of them and the other would fail here.
        EXPECT_EQ(Keywords::find(keyword), row);
        EXPECT_STREQ(Keywords::keywordOf(row->code), row->keyword);
        int code = -1;
        bool canBroadcast = false, statusCheck = false;
        // An ASSERT, because the code compared next means nothing if the keyword was not parsed;
        // it ends the walk at this row.
        ASSERT_TRUE(engine.ParseCommand(keyword, QString(), code, canBroadcast, statusCheck)) << row->keyword;
        EXPECT_EQ(code, row->code);
        // The words after the keyword must not disturb the match, and the line is given in lower
        // case as a script may have it.
        const ScriptLine parsed(keyword.toLower() + QStringLiteral(" x y"));
        EXPECT_EQ(parsed.row, row) << "a line finds its keyword in any case";
        // Both ways to a command, by code and by row, must lead to the same object, or a handler
        // set through one would not be seen through the other.
        EXPECT_EQ(engine.Commands().find(row->code), &engine.Commands().entry(*row));
        EXPECT_STREQ(engine.Commands().entry(*row).keyword, row->keyword);
        // Codes below 3000 are programmer commands: the wire command of the same code.
        if (row->code < 3000) {
            EXPECT_NE(WireCommand::nameOf(quint8(row->code)), nullptr) << row->keyword;
        }
    }
    // A set keeps a repeated keyword once, so its size falls below the row count if there is a
    // duplicate.
    EXPECT_EQ(Keywords::count(), int(keywords.size()));
}

// A few rows as the script language fixes them, so that an edit of the list shows.
TEST(Keywords, KnownCodes)
{
    struct Case {
        const char *keyword;
        int code;
    } cases[] = {{"RESETBRIX", 0}, {"LOADCONFIG", 4}, {"TARGETAUTOPROG", 21}, {"READTOPFLASH", 49},
                 {"READTARGETRAM", 84}, {"SETDB", 3419}, {"DELAY", 4000}, {"WAIT", 4001},
                 {"FORCERESET", 4059}, {"TARGETRUN", 4079}, {"READ_CONFIG", 4119}, {"VALIDATES2PUBLICKEY", 4143}};
    for (const Case &c : cases) {
        const KeywordRow *row = Keywords::find(QLatin1String(c.keyword));
        ASSERT_NE(row, nullptr) << c.keyword;
        EXPECT_EQ(row->code, c.code) << c.keyword;
    }
    // The named constant and the list are separate definitions and have to agree.
    EXPECT_EQ(ScriptCode::FORCERESET, 4059);
}

TEST(Keywords, CodesWithoutKeyword)
{
    // Codes that no keyword may take. Giving one of them a keyword means removing it from this
    // list as well.
    const int withoutKeyword[] = {50, 61, 62, 63, 64, 65, 66, 67, 68, 69, 70, 71, 72, 74, 75, 76, 77, 79, 80,
                                  4006, 4019, 4035, 4051, 4052, 4071, 4102};
    for (int code : withoutKeyword) {
        const char *keyword = Keywords::keywordOf(code);
        // The text after << is built only when the check fails, so a null keyword is never
        // printed.
        EXPECT_FALSE(keyword) << "code " << code << " is held free, yet " << keyword << " has it";
    }
}

TEST(Keywords, MatchIsExactAndLeavesEverythingOnNoMatch)
{
    TestEngine engine;
    // ParseCommand neither changes case nor trims; the caller has to do both. The last word lacks
    // the underscore of READ_CONFIG.
    for (const char *word : {"wait", "Wait", "WAIT ", " WAIT", "WAITS", "", "READCONFIG"}) {
        // Start values that a match would be likely to change: 777 belongs to no row used here,
        // and both flags begin as true.
        int code = 777;
        bool canBroadcast = true, statusCheck = true;
        EXPECT_FALSE(engine.ParseCommand(QLatin1String(word), QString(), code, canBroadcast, statusCheck)) << word;
        EXPECT_EQ(code, 777);
        EXPECT_TRUE(canBroadcast);
        EXPECT_TRUE(statusCheck);
    }
}

TEST(Keywords, BroadcastFlags)
{
    TestEngine engine;
    // Each case starts both flags at the same value, so only a result that differs from it proves
    // a change. RESETBRIX starts at true and ends with canBroadcast false, so parsing clears that
    // flag; its statusCheck stays true, which shows only that it was not cleared. For WAIT the
    // parameter decides, not the keyword alone.
    struct Case {
        const char *keyword;
        const char *parameter;
        bool startFlags; // both flags before the call
        bool canBroadcast;
        bool statusCheck;
    } cases[] = {
        {"WAIT", "STATE=WAITDISCONNECTION", false, true, false},
        {"WAIT", "STATE=CONNECTED", true, true, false},
        {"WAIT", "NEWRECORD", false, true, false},
        {"WAIT", "STATE=NIMBUS_MODE", false, false, false},
        {"WAIT", "STATE=NIMBUS_MODE", true, true, true}, // left as they were
        {"CRC", "", false, true, false},
        {"RESETBRIX", "", true, false, true},
        {"LOADCONFIG", "", false, true, true},
        {"FLASHTEST", "", false, true, false},
        {"TARGETON", "", true, true, false},
        {"TARGETAUTOPROG", "", false, true, false},
        {"TARGETRUN", "", false, true, false},
        {"GONIMBUSMODE", "", false, true, false},
        {"TARGETPROG", "", false, false, false},
        {"TARGETPROG", "", true, true, true}, // rows without a flag never clear one
    };
    for (const Case &c : cases) {
        int code = 0;
        bool canBroadcast = c.startFlags, statusCheck = c.startFlags;
        ASSERT_TRUE(engine.ParseCommand(QLatin1String(c.keyword), QLatin1String(c.parameter), code, canBroadcast,
                                        statusCheck));
        EXPECT_EQ(canBroadcast, c.canBroadcast) << c.keyword << ' ' << c.parameter;
        EXPECT_EQ(statusCheck, c.statusCheck) << c.keyword << ' ' << c.parameter;
    }
}
