// RUNEXE on a real production record: a record value goes to the program as one argument
// and the program's output comes back into the record, on both database engines.

#include "engine/RecordRig.h"

#include "common/QtPrinters.h"
#include "common/TestChild.h"

#include <QFile>
#include <QTemporaryDir>

using dbtest::Engine;
using recordtest::RecordRig;

namespace {

// Gives the engine a script folder of its own holding the test program, and one new record on
// channel 0 for the lines to read and write.
class RunExe : public RecordRig
{
protected:
    void SetUp() override
    {
        RecordRig::SetUp();
        // A skip or fatal failure in the base SetUp only returns from that function, so it has to
        // be checked here before the rig is used.
        if (IsSkipped() || HasFatalFailure())
            return;
        engine.ScriptPath = scripts.path();
        ASSERT_TRUE(QFile::link(testChildProgram(), scripts.filePath(QStringLiteral("tester"))));
        id = newRecord(0);
        ASSERT_GT(id, 0);
    }

    QTemporaryDir scripts;
    int id = -1;
};

} // namespace

TEST_P(RunExe, OutputOfAProgramThatSucceedsReachesTheRecord)
{
    ASSERT_TRUE(run(0, QStringLiteral("RUNEXE #Tester#Test failed#5##print OK 0#ProgStatus.Barcode1")))
        << message.toStdString();
    EXPECT_EQ(cell("Barcode1", id), QStringLiteral("OK"));

    // Spaces, quotes and shell characters in one value: the single pair of brackets in the output
    // shows that it arrived as one argument, unsplit and unexpanded.
    sql(QStringLiteral("UPDATE ProgStatus SET Barcode2 = ? WHERE Id = ?"), {QStringLiteral("A&B; $(x) \"q\""), id});
    ASSERT_TRUE(run(0, QStringLiteral("RUNEXE #Tester#Test failed#5##args @ProgStatus.Barcode2#Barcode3")))
        << message.toStdString();
    EXPECT_EQ(cell("Barcode3", id), QStringLiteral("[A&B; $(x) \"q\"]"));

    // The program prints NO and exits with 3; both are appended to the line's failure text.
    EXPECT_FALSE(run(0, QStringLiteral("RUNEXE #Tester#Test failed#5##print NO 3#Barcode1")));
    EXPECT_EQ(message, QStringLiteral("Test failed\nNO (Error Code:3)"));
    EXPECT_EQ(cell("Barcode1", id), QStringLiteral("OK")) << "a failed program's output is not stored";
}

INSTANTIATE_TEST_SUITE_P(Engines, RunExe, ::testing::Values(Engine::SQLite, Engine::PostgreSQL), dbtest::EngineName());
