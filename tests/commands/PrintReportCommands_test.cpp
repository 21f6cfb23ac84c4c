// The on-error label line and the script's report line.

#include "common/TestEngine.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"

#include <gtest/gtest.h>

namespace {

// Feeds single lines to the engine for one channel and checks the print options kept in its frame
// and the reports asked of its record operations. SetUp connects the frame and a RecordOps that
// notes report ids instead of writing, so both must be in place before a line is run.
constexpr int Ch = 2;

// Reports noted instead of written; a refused one fails with its text.
struct NotedReports : RecordOps
{
    using RecordOps::RecordOps;
    QList<int> reportedIds;
    bool refuse = false;
    bool GenerateReport(int, int id, QString &, QString &message) override
    {
        // A refusal returns before the id is noted, so `reportedIds` holds only reports that count
        // as written.
        if (refuse) {
            message = QStringLiteral("report not written");
            return false;
        }
        reportedIds << id;
        return true;
    }
};

class PrintReportCommands : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.ChannelFrames[Ch] = &frame;
        engine.services().records = &records;
    }
    bool run(const QString &line)
    {
        bool wait = false;
        return engine.ProcessLine(Ch, line, message, wait);
    }

    TestEngine engine;
    PellState frame;
    // Must stay below `engine`: members are built in declaration order, and this one takes the
    // engine.
    NotedReports records{engine};
    QString message = QStringLiteral("unchanged");
};

TEST_F(PrintReportCommands, OnErrorPrintOptionsKeepsTheWorkingLine)
{
    ASSERT_TRUE(run(QStringLiteral("OnErrorPrintOptions #fail.lbl#1#@123")));
    // The whole line is kept, command word included, in upper case.
    EXPECT_EQ(frame.OnErrorPrintOptions, QStringLiteral("ONERRORPRINTOPTIONS #FAIL.LBL#1#@123"));
    EXPECT_EQ(frame.GetDefaultPrintOptions(), frame.OnErrorPrintOptions);
    // A later line replaces the earlier one.
    ASSERT_TRUE(run(QStringLiteral("ONERRORPRINTOPTIONS #other.lbl")));
    EXPECT_EQ(frame.OnErrorPrintOptions, QStringLiteral("ONERRORPRINTOPTIONS #OTHER.LBL"));
}

TEST_F(PrintReportCommands, GenerateReportOnlyWhenConfiguredAndNotAlreadyFailed)
{
    struct Case
    {
        const char *title;
        bool onPass, onFail, failDisconnected, refuse;
        bool passes, written;
    };
    // Either option alone is enough to write a report, even the one for failures on a passing
    // line. FailDisconnected suppresses it with both options on, yet the line passes; a refused
    // report fails the line.
    const Case cases[] = {
        {"NoReportConfigured", false, false, false, false, true, false},
        {"ReportOnPass", true, false, false, false, true, true},
        {"ReportOnFailOnly", false, true, false, false, true, true},
        {"FailurePathAlreadyRan", true, true, true, false, true, false},
        {"ReportRefused", true, false, false, true, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.title);
        engine.GenerateReportOnPass = c.onPass;
        engine.GenerateReportOnFail = c.onFail;
        frame.FailDisconnected = c.failDisconnected;
        records.refuse = c.refuse;
        records.reportedIds.clear();
        message = QStringLiteral("unchanged");
        EXPECT_EQ(run(QStringLiteral("GENERATEREPORT")), c.passes);
        // Exactly one id counts as written, so a report generated twice by one line fails here
        // too.
        EXPECT_EQ(records.reportedIds.size() == 1, c.written);
        if (c.refuse) {
            EXPECT_EQ(message, QStringLiteral("report not written"));
        }
    }
}

} // namespace
