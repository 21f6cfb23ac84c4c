// The record check, maintenance and data-buffer commands on a station whose database is
// not connected: each fails with its own text (or leaves the message as it was) and none
// treats the missing database as a pass.

#include "CommandsFixture.h"

namespace {

using RecordChecksWithoutDatabase = CommandsTest;

TEST_F(RecordChecksWithoutDatabase, EachCommandSaysWhatIsMissing)
{
    state.SetId(9);
    const struct
    {
        const char *line;
        bool ok;
        const char *message;
    } cases[] = {
        {"FLUSHDB #STATUS#WAITING", false, "No ADO connection"},
        {"SETFIELDID $MACADDRESS.ID$CLEARONERROR", false, "before"},
        {"VERIFYREADDBVALUES a@PROGSTATUS.Barcode=1", false, "No record found.\n"},
        {"CHECKUPDATEDATABASE ,Missing,FAIL_ON_FALSE,,,,#G,PROGSTATUS.Barcode=1", false, "Missing\nNo record found."},
        {"CHECKDATABASEVALUE #PROGSTATUS.Barcode#2#HEX", false, "Database error retrieving data from PROGSTATUS.Barcode"},
        // The unwanted outcome above was collected too.
        {"PROCESSDATABASERESULTS", false, "Missing\nNo record found."},
        {"PUTREADBUFFER 0 @PROGSTATUS.Barcode", false,
         "Failed to transfer data to PROGSTATUS.BARCODE, no unique record ID specified."},
        {"CHECKFILEEXISTS @PROGSTATUS.Barcode", false, "Database error retrieving data from PROGSTATUS.BARCODE"},
    };
    for (const auto &c : cases) {
        message = QStringLiteral("before");
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
    }
    EXPECT_TRUE(state.ClearFieldOnError.isEmpty());
}

} // namespace
