/*
 * Exercises the lists that PellState keeps for one programmer frame: the info rows, the channel
 * rows of a multiplexer and the test results. The tests call the state's methods as the engine or
 * a click would, then read captions, values, images and styles straight from the rows, without any
 * window. Many rows have a fixed meaning by index, so the numbers used here are part of what is
 * checked. The channel list has two shapes: one row per channel after SetMUXCount with a positive
 * count, or one channel whose message is spread over several rows after a count of 0.
 */
#include "engine/PellState.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Column 0 of every channel row, top to bottom.
QStringList statuses(const PellState &s)
{
    QStringList out;
    for (const PellListRow &r : s.lvChannels.rows)
        out << r.value(0);
    return out;
}

// Column 1 of every channel row, which holds the message, or one line of it on a single channel.
QStringList messages(const PellState &s)
{
    QStringList out;
    for (const PellListRow &r : s.lvChannels.rows)
        out << r.value(1);
    return out;
}

TEST(PellLists, InfoListStartsWithElevenRows)
{
    PellState s;
    ASSERT_EQ(s.lvInfo.count(), 11);
    EXPECT_EQ(s.lvInfo.rows[0].caption, QStringLiteral("Programmer Name"));
    EXPECT_EQ(s.lvInfo.rows[1].caption, QStringLiteral("Script Name"));
    // Built with false, the state has no info rows, and calls that would write to them must do
    // nothing.
    PellState ownerless(false);
    EXPECT_EQ(ownerless.lvInfo.count(), 0);
    ownerless.SetDisplayParameter(QStringLiteral("A=1")); // no rows: nothing to do
    EXPECT_EQ(ownerless.GetBarcodeValue(), QString());
}

TEST(PellLists, ParameterRowsKeepThreeNames)
{
    PellState s;
    // Named parameters live in rows 9 to 11. The list starts with rows 0 to 10, so the third name
    // adds row 11 and makes the count 12. The fourth finds no free row and takes row 9, replacing
    // A.
    for (const char *p : {"A=1", "B=2", "C=3", "D=4"})
        s.SetDisplayParameter(QString::fromLatin1(p));
    ASSERT_EQ(s.lvInfo.count(), 12);
    EXPECT_EQ(s.lvInfo.rows[9].caption, QStringLiteral("D"));
    EXPECT_EQ(s.lvInfo.rows[10].caption, QStringLiteral("B"));
    EXPECT_EQ(s.lvInfo.rows[11].caption, QStringLiteral("C"));
    // The barcode value is whatever stands in row 9, here the value of D.
    EXPECT_EQ(s.GetBarcodeValue(), QStringLiteral("4"));

    // A known name is updated where it is and does not push out another.
    s.SetDisplayParameter(QStringLiteral("B=22"));
    EXPECT_EQ(s.lvInfo.rows[10].value(0), QStringLiteral("22"));

    // An empty parameter clears all three rows but leaves them in the list.
    s.SetDisplayParameter(QString());
    for (int r = 9; r <= 11; ++r) {
        EXPECT_EQ(s.lvInfo.rows[r].caption, QString());
        EXPECT_EQ(s.lvInfo.rows[r].value(0), QString());
    }
}

TEST(PellLists, BareParameterValuesGoToTheFirstRowWithoutName)
{
    PellState s;
    s.SetDisplayParameter(QStringLiteral("0123456789"));
    EXPECT_EQ(s.lvInfo.rows[9].caption, QString());
    EXPECT_EQ(s.GetBarcodeValue(), QStringLiteral("0123456789"));
    // Row 9 still has no name after the first bare value, so the second one overwrites it instead
    // of moving on to row 10.
    s.SetDisplayParameter(QStringLiteral("9876"));
    EXPECT_EQ(s.GetBarcodeValue(), QStringLiteral("9876"));
    EXPECT_EQ(s.lvInfo.count(), 11);

    PellState t;
    t.SetDisplayParameter(QStringLiteral("A=1"));
    t.SetDisplayParameter(QStringLiteral("B=2"));
    // Rows 9 and 10 are named by now, so the value goes to row 11, which is added for it.
    t.SetDisplayParameter(QStringLiteral("bare"));
    ASSERT_EQ(t.lvInfo.count(), 12);
    EXPECT_EQ(t.lvInfo.rows[11].value(0), QStringLiteral("bare"));
}

TEST(PellLists, ProjectRowsAndAutoProgramPasses)
{
    PellState s;
    // Each entry between commas gets a row of its own, from row 3 on.
    s.SetProjectDescriptions(QStringLiteral("Boot=BootLoader,App=Application,Data=Calib"));
    EXPECT_EQ(s.lvInfo.rows[3].caption, QStringLiteral("Selected Projects"));
    EXPECT_EQ(s.lvInfo.rows[3].value(0), QStringLiteral("Boot=BootLoader"));
    EXPECT_EQ(s.lvInfo.rows[5].value(0), QStringLiteral("Data=Calib"));

    // The pass is matched with the part after "=" and without regard to case, so "application"
    // finds "App=Application" in row 4. The mark is a second value in that row, and it turns the
    // text green.
    s.AddAutoProgramPass(QStringLiteral("application"));
    EXPECT_EQ(s.lvInfo.rows[4].values.size(), 2);
    EXPECT_EQ(s.lvInfo.rows[3].values.size(), 1);
    EXPECT_EQ(s.InfoValueStyle(4).text, QColor(0, 128, 0));
    EXPECT_FALSE(s.InfoValueStyle(3).text.isValid());

    // New descriptions drop the pass marks.
    s.SetProjectDescriptions(QStringLiteral("Boot=BootLoader,App=Application"));
    EXPECT_EQ(s.lvInfo.rows[4].values.size(), 1);
    // There are only two entries now; the row of the third must be emptied, not left with
    // "Data=Calib".
    EXPECT_EQ(s.lvInfo.rows[5].value(0), QString());

    s.SetAutoProgramProject(QStringLiteral("Application"));
    EXPECT_EQ(s.lvInfo.rows[6].caption, QStringLiteral("Now Auto Programming"));
    EXPECT_EQ(s.lvInfo.rows[6].value(0), QStringLiteral("Application"));
    // An empty name takes away the caption too, so row 6 looks unused between projects.
    s.SetAutoProgramProject(QString());
    EXPECT_EQ(s.lvInfo.rows[6].caption, QString());
    EXPECT_EQ(s.lvInfo.rows[6].value(0), QString());
}

TEST(PellLists, FileRowsShowTheFileNameAndOfferDoubleClick)
{
    PellState s;
    int nvr = 0;
    int control = 0;
    s.OnNVRParameterFileClick = [&nvr](TPell *, int) { ++nvr; };
    s.OnProductionControlFileClick = [&control](TPell *, int) { ++control; };
    // The handler is bound, but no file has been set yet, so the double click on row 7 is not
    // passed on.
    s.lvInfoDblClick(7);
    EXPECT_EQ(nvr, 0);

    // Only the file name is shown, whichever separator the path uses: backslashes here, slashes in
    // the next call.
    s.SetPromptNVRFileName(QStringLiteral("C:\\Data\\Params\\unit.nvr"));
    s.SetProductionControlFile(QStringLiteral("/srv/control/line.pcf"));
    EXPECT_EQ(s.lvInfo.rows[7].value(0), QStringLiteral("unit.nvr"));
    EXPECT_EQ(s.lvInfo.rows[7].caption, QStringLiteral("NVR Parameter File"));
    EXPECT_EQ(s.lvInfo.rows[8].value(0), QStringLiteral("line.pcf"));
    EXPECT_EQ(s.lvInfo.rows[8].caption, QStringLiteral("Production Control File"));
    s.lvInfoDblClick(7);
    s.lvInfoDblClick(8);
    // A row outside the list is ignored, and the counts below stay at 1.
    s.lvInfoDblClick(42);
    EXPECT_EQ(nvr, 1);
    EXPECT_EQ(control, 1);

    // The file tips only while the channel is neither idle nor running.
    EXPECT_EQ(s.lvInfoInfoTip(1, QStringLiteral("old")), QStringLiteral("Login and double-click to change script"));
    EXPECT_EQ(s.lvInfoInfoTip(7, QStringLiteral("old")), QStringLiteral("old"));
    s.SetConnectionState(csConnect);
    EXPECT_EQ(s.lvInfoInfoTip(7, QStringLiteral("old")), QStringLiteral("Double-click to change NVR Parameter File"));
    EXPECT_EQ(s.lvInfoInfoTip(8, QString()), QStringLiteral("Double-click to change Production Control File"));
    EXPECT_EQ(s.lvInfoInfoTip(2, QStringLiteral("old")), QStringLiteral("old"));
}

TEST(PellLists, InfoRowStyles)
{
    PellState s;
    EXPECT_EQ(s.InfoRowStyle(0).background, QColor(240, 240, 240));
    EXPECT_FALSE(s.InfoRowStyle(1).background.isValid());
    EXPECT_FALSE(s.InfoRowStyle(4).background.isValid());
    // The second argument changes the font in large mode: 600 gives 12 points and 800 gives 14.
    s.SetSizeMode(PellSizeMode::Large, 600);
    EXPECT_EQ(s.InfoValueStyle(1).pointSize, 12);
    EXPECT_TRUE(s.InfoValueStyle(1).bold);
    EXPECT_EQ(s.InfoValueStyle(9).pointSize, 12);
    s.SetSizeMode(PellSizeMode::Large, 800);
    EXPECT_EQ(s.InfoValueStyle(10).pointSize, 14);
    EXPECT_EQ(s.InfoValueStyle(6).text, QColor(Qt::blue));
}

TEST(PellLists, MultiplexerRowsFromCountAndEnabledList)
{
    PellState s;
    // The count is limited to 16 rows, and GetMUXCount returns the limited number, not the 20 that
    // was asked for.
    s.SetMUXCount(20);
    EXPECT_EQ(s.lvChannels.count(), 16);
    EXPECT_EQ(s.GetMUXCount(), 16);
    EXPECT_EQ(s.GetCurrentMUXChannel(), -1);
    EXPECT_TRUE(s.panChannelsTop.visible);

    // The list has to be set first, because SetMUXCount builds the rows from it. It has two
    // entries for three channels; the channel without an entry counts as enabled.
    s.MUXEnabledList = QStringLiteral("1,0");
    s.SetMUXCount(3);
    EXPECT_EQ(statuses(s), (QStringList{QString(), QStringLiteral("DISABLED"), QString()}));
    EXPECT_TRUE(s.GetMUXChannelEnabled(0));
    EXPECT_FALSE(s.GetMUXChannelEnabled(1));
    EXPECT_TRUE(s.GetMUXChannelEnabled(2));
    // Channels count from 0, so 3 is past the last row and reports as not enabled. Captions count
    // from 1.
    EXPECT_FALSE(s.GetMUXChannelEnabled(3));
    EXPECT_EQ(s.lvChannels.rows[2].caption, QStringLiteral("3"));

    // An entry that is neither 0 nor 1 counts as enabled, so channel 1 is the only one left: it is
    // the first, and none follows it.
    s.MUXEnabledList = QStringLiteral("0,x,0");
    s.SetMUXCount(3);
    EXPECT_EQ(s.GetFirstMUXChannel(), 1);
    s.SetCurrentMUXChannel(1);
    EXPECT_EQ(s.GetNextMUXChannel(), -1);

    // A count of 0 means no multiplexer: five rows, only the first of them numbered. The enabled
    // list no longer matters, since channel 0 is enabled although the list begins with 0.
    s.SetMUXCount(0);
    ASSERT_EQ(s.lvChannels.count(), 5);
    EXPECT_EQ(s.lvChannels.rows[0].caption, QStringLiteral("1"));
    EXPECT_EQ(s.lvChannels.rows[1].caption, QString());
    EXPECT_FALSE(s.panChannelsTop.visible);
    EXPECT_TRUE(s.panChannels.visible);
    EXPECT_TRUE(s.GetMUXChannelEnabled(0));
}

TEST(PellLists, FinishedRowsKeepTheirResultUnlessOverridden)
{
    PellState s;
    s.SetMUXCount(2);
    // The arguments are channel, result, status, message, record id and override. A result of 0
    // gives image 0 and 1 gives image 1. The last argument allows a finished row to be written
    // again.
    s.SetMUXChannelStatus(0, 1, QStringLiteral("FAIL"), QStringLiteral("bad"), 11, true);
    s.SetMUXChannelStatus(0, 0, QStringLiteral("PASS"), QStringLiteral("good"), 12, false);
    EXPECT_EQ(s.lvChannels.rows[0].value(0), QStringLiteral("FAIL"));
    EXPECT_EQ(s.lvChannels.rows[0].value(1), QStringLiteral("bad"));
    EXPECT_EQ(s.lvChannels.rows[0].value(2), QStringLiteral("11"));
    // The summary takes the new message even though the row refused it, so the two can differ.
    EXPECT_EQ(s.labSummary.caption, QStringLiteral("Now Processing Channel 1\r\n\r\nCurrent Status:\r\ngood"));

    // An id of -1 means no record and leaves the id column empty.
    s.SetMUXChannelStatus(0, 0, QStringLiteral("PASS"), QStringLiteral("good"), -1, true);
    EXPECT_EQ(s.lvChannels.rows[0].value(0), QStringLiteral("PASS"));
    EXPECT_EQ(s.lvChannels.rows[0].value(2), QString());
    EXPECT_EQ(s.lvChannels.rows[0].image, 0);

    // -2 finishes only a running row.
    s.SetMUXChannelStatus(1, -1, QStringLiteral("IN PROGRESS"), QStringLiteral("line1\nline2"), 5, false);
    // A channel has a single row here, so a line break in the message is replaced by a full stop
    // and two spaces.
    EXPECT_EQ(s.lvChannels.rows[1].value(1), QStringLiteral("line1.  line2"));
    s.SetMUXChannelStatus(1, -2, QStringLiteral("FAIL"), QStringLiteral("done"), 5, false);
    EXPECT_EQ(s.lvChannels.rows[1].value(0), QStringLiteral("FAIL"));
    EXPECT_EQ(s.lvChannels.rows[1].image, 1);
    EXPECT_TRUE(s.AnyMUXErrors());

    s.SetMUXChannelStatus(5, 0, QStringLiteral("PASS"), QString(), 1, true); // outside the rows
    EXPECT_EQ(s.lvChannels.count(), 2);

    s.ClearMUXStatus();
    EXPECT_EQ(statuses(s), (QStringList{QString(), QString()}));
    EXPECT_EQ(s.lvChannels.rows[1].image, -1);
    // Clearing also moves the selection to the first row.
    EXPECT_EQ(s.lvChannels.selected, 0);
    EXPECT_FALSE(s.AnyMUXErrors());
}

TEST(PellLists, SummaryIsLeftAloneWhileWaitingForDisconnection)
{
    PellState s;
    s.SetMUXCount(1);
    s.SetConnectionState(csDisconnect);
    // Read after the state change, so that only the status call could alter it.
    const QString before = s.labSummary.caption;
    s.SetMUXChannelStatus(0, -1, QStringLiteral("IN PROGRESS"), QStringLiteral("x"), 1, false);
    EXPECT_EQ(s.labSummary.caption, before);
}

TEST(PellLists, DatabaseWaitWrapsEveryMessage)
{
    PellState s;
    s.SetMUXCount(2);
    s.SetOverrideError(oeDBWait);
    s.SetMUXChannelStatus(1, -1, QStringLiteral("IN PROGRESS"), QStringLiteral("Storing"), 1, false);
    // The wrapping is done as the message is stored; the caller passes the plain text and both the
    // row and the summary show it wrapped.
    EXPECT_EQ(s.lvChannels.rows[1].value(1), QStringLiteral("Waiting for Database (Storing)"));
    EXPECT_TRUE(s.labSummary.caption.endsWith(QStringLiteral("Waiting for Database (Storing)")));
}

TEST(PellLists, SingleChannelSpreadsMessageLinesOverTheRows)
{
    PellState s;
    s.SetMUXCount(0);
    s.SetMUXChannelStatus(0, -1, QStringLiteral("IN PROGRESS"), QStringLiteral("a\r\nb"), 1, false);
    EXPECT_EQ(messages(s), (QStringList{QStringLiteral("a"), QStringLiteral("b"), QString(), QString(), QString()}));

    // \n, \r and \r\n each count as one break, so this gives seven lines. Two rows are added to
    // the usual five, and they have no caption.
    s.SetMUXChannelStatus(0, -1, QStringLiteral("IN PROGRESS"), QStringLiteral("1\n2\r3\r\n4\n5\n6\n7"), 1, false);
    ASSERT_EQ(s.lvChannels.count(), 7);
    EXPECT_EQ(messages(s).last(), QStringLiteral("7"));
    EXPECT_EQ(s.lvChannels.rows[6].caption, QString());

    s.SetMUXChannelStatus(0, -1, QStringLiteral("IN PROGRESS"), QStringLiteral("only"), 1, false);
    // The added rows stay: six separators mean seven rows. A shorter message must blank the rest,
    // or lines of the previous one would remain below it.
    EXPECT_EQ(messages(s).join(QLatin1Char('|')), QStringLiteral("only||||||"));
}

TEST(PellLists, AppendedProgressReplacesItsEarlierCopy)
{
    PellState s;
    s.SetMUXCount(2);
    s.SetMUXChannelStatus(1, -1, QStringLiteral("IN PROGRESS"), QStringLiteral("Flash"), 1, false);
    s.AppendMUXChannelStatus(1, QStringLiteral("Programming block 0001 of 0100"));
    EXPECT_EQ(s.lvChannels.rows[1].value(1), QStringLiteral("Flash Programming block 0001 of 0100"));
    // Only the block number differs from the text already there, so it replaces that text.
    // "Verifying" below is different and is added after a space.
    s.AppendMUXChannelStatus(1, QStringLiteral("Programming block 0002 of 0100"));
    EXPECT_EQ(s.lvChannels.rows[1].value(1), QStringLiteral("Flash Programming block 0002 of 0100"));
    s.AppendMUXChannelStatus(1, QStringLiteral("Verifying"));
    EXPECT_EQ(s.lvChannels.rows[1].value(1), QStringLiteral("Flash Programming block 0002 of 0100 Verifying"));

    // Channel -1 is channel 0; on a single channel the text goes to the next-to-last row.
    PellState single;
    single.SetMUXCount(0);
    single.AppendMUXChannelStatus(-1, QStringLiteral("progress"));
    ASSERT_EQ(single.lvChannels.count(), 5);
    EXPECT_EQ(single.lvChannels.rows[3].value(1), QStringLiteral("progress"));
    // Channel 7 does not exist here, so nothing is written. Joining all messages shows that no
    // other row received the text.
    single.AppendMUXChannelStatus(7, QStringLiteral("ignored"));
    EXPECT_EQ(messages(single).join(QString()), QStringLiteral("progress"));
}

struct SummaryCase
{
    QStringList results;
    bool autoMux;
    const char *successMessage;
    const char *text;
    // An invalid colour stands for a summary that must leave the text colour as it was.
    QColor color;
};

TEST(PellLists, ProgrammingSummary)
{
    const QString P = QStringLiteral("PASS");
    const QString F = QStringLiteral("FAIL");
    const QString D = QStringLiteral("DISABLED");
    // With autoMux the finished channels are counted, and disabled ones are left out: three PASS
    // and one FAIL give 75 %, while one PASS beside a disabled channel gives 100 %. The rate is
    // padded to three places. With nothing finished there is no rate and no verdict, which also
    // avoids a division by zero. Without autoMux only the verdict is given, and a success message
    // replaces it only when every channel passed.
    const SummaryCase cases[] = {
        {{P, P, P, F}, true, "",
         "Programming Summary:\r\n\tPASSED=3\r\n\tFAILED=1\r\n\tPASS RATE= 75 %\r\nFAIL  - Some Channels have FAILED",
         QColor(Qt::red)},
        {{F, F, D}, true, "",
         "Programming Summary:\r\n\tPASSED=0\r\n\tFAILED=2\r\n\tPASS RATE=  0 %\r\nFAIL  - All Channels have FAILED",
         QColor(Qt::red)},
        {{P, D}, true, "",
         "Programming Summary:\r\n\tPASSED=1\r\n\tFAILED=0\r\n\tPASS RATE=100 %\r\nPASS  - All Channels have programmed correctly",
         QColor(Qt::black)},
        {{QString(), D}, true, "", "Programming Summary:\r\n\tPASSED=0\r\n\tFAILED=0", QColor()},
        {{P, P}, false, "", "Programming Summary:\r\n\tPASSED", QColor()},
        {{P, F}, false, "All good", "Programming Summary:\r\n\tFAILED", QColor()},
        {{P, P}, false, "All good", "All good", QColor()},
    };
    for (const SummaryCase &c : cases) {
        PellState s;
        s.SetMUXCount(int(c.results.size()));
        s.SuccessMessage = QString::fromLatin1(c.successMessage);
        // The result number is 0 for every channel, even those with FAIL, so the summary must be
        // counting the status texts. Disabled channels are set through their own call.
        for (int i = 0; i < c.results.size(); ++i)
            if (c.results[i] == D)
                s.SetMUXChannelEnabled(i, false);
            else
                s.SetMUXChannelStatus(i, 0, c.results[i], QString(), 1, true);
        // Made invalid again, so the check below can tell whether the summary set a colour.
        s.labSummary.textColor = QColor();
        s.GenerateMUXSummary(c.autoMux);
        EXPECT_EQ(s.labSummary.caption, QString::fromLatin1(c.text));
        EXPECT_EQ(s.labSummary.textColor, c.color) << c.text;
    }

    PellState single; // without a multiplexer there is no summary
    single.GenerateMUXSummary(true);
    EXPECT_EQ(single.labSummary.caption, QStringLiteral("Programming Summary:"));
}

TEST(PellLists, ChannelCellColours)
{
    PellState s;
    s.SetMUXCount(4);
    s.SetMUXChannelStatus(0, 0, QStringLiteral("PASS"), QString(), 1, true);
    s.SetMUXChannelStatus(1, 1, QStringLiteral("FAIL"), QString(), 1, true);
    s.SetMUXChannelStatus(2, -1, QStringLiteral("IN PROGRESS"), QString(), 1, true);
    s.SetMUXChannelEnabled(3, false);
    EXPECT_EQ(s.ChannelValueStyle(0, false).background, QColor(0, 128, 0));
    EXPECT_EQ(s.ChannelValueStyle(1, false).background, QColor(Qt::red));
    EXPECT_EQ(s.ChannelValueStyle(2, false).background, QColor(Qt::blue));
    EXPECT_EQ(s.ChannelValueStyle(2, false).text, QColor(Qt::white));
    EXPECT_EQ(s.ChannelRowStyle(3, false).background, QColor(240, 240, 240));
    EXPECT_FALSE(s.ChannelValueStyle(3, false).text.isValid());
    // Being the current channel outranks being disabled: the cell that had no colours of its own
    // turns blue.
    s.SetCurrentMUXChannel(3);
    EXPECT_EQ(s.ChannelValueStyle(3, false).background, QColor(Qt::blue));
    EXPECT_EQ(s.ChannelRowStyle(0, false).background, QColor(240, 240, 240));
    EXPECT_FALSE(s.ChannelRowStyle(1, false).background.isValid());

    PellState single;
    // On a single channel row 0 does not get the grey that it has with a multiplexer.
    EXPECT_FALSE(single.ChannelRowStyle(0, false).background.isValid());
}

TEST(PellLists, TestResultsUpdateTheirRowInPlace)
{
    PellState s;
    // An empty status is shown as "IN PROGRESS", without an image.
    s.AddTestResults(QStringLiteral("T1"), QStringLiteral("Voltage"), QString(), QString(), QString());
    s.AddTestResults(QStringLiteral("T2"), QStringLiteral("Current"), QStringLiteral("PASS"), QStringLiteral("ok"),
                     QStringLiteral("1.2"));
    ASSERT_EQ(s.lvTests.count(), 2);
    EXPECT_EQ(s.lvTests.rows[0].value(0), QStringLiteral("IN PROGRESS"));
    EXPECT_EQ(s.lvTests.rows[0].image, -1);
    EXPECT_EQ(s.lvTests.rows[1].image, 0);

    // The same test name and description lead back to the first row, so a result replaces the
    // entry made at the start and the count stays 2.
    s.AddTestResults(QStringLiteral("T1"), QStringLiteral("Voltage"), QStringLiteral("FAIL"), QStringLiteral("low"),
                     QStringLiteral("0.5"));
    ASSERT_EQ(s.lvTests.count(), 2);
    const PellListRow &row = s.lvTests.rows[0];
    EXPECT_EQ(row.caption, QStringLiteral("2"));
    // The status is stored first, ahead of the name and description, unlike the order of the
    // arguments.
    EXPECT_EQ(row.values, (QStringList{QStringLiteral("FAIL"), QStringLiteral("T1"), QStringLiteral("Voltage"),
                                       QStringLiteral("low"), QStringLiteral("0.5")}));
    EXPECT_EQ(row.image, 1);
    EXPECT_EQ(s.lvTests.selected, 0);

    s.ClearTestResults();
    EXPECT_EQ(s.lvTests.count(), 0);
}

TEST(PellLists, ReportRequestsCarryTheRowsRecordId)
{
    PellState s;
    s.SetIdent(3);
    s.SetMUXCount(0);
    std::vector<std::pair<int, int>> reports;
    std::vector<int> prints;
    s.miGenerateReportClick(); // unbound: nothing happens
    EXPECT_EQ(s.lvChannels.selected, -1);
    s.OnTriggerReport = [&reports](TPell *, int channel, int id) { reports.emplace_back(channel, id); };
    s.OnPrint = [&prints](TPell *, int, int id) { prints.push_back(id); };

    // A single channel reports its one row; an empty id asks for the latest record.
    s.miGenerateReportClick();
    s.SetMUXChannelStatus(0, 0, QStringLiteral("PASS"), QString(), 44, true);
    s.miGenerateReportClick();
    s.btnPrintClick();
    ASSERT_EQ(reports.size(), 2u);
    // The channel number is the one given to SetIdent, not the row.
    EXPECT_EQ(reports[0], std::make_pair(3, -1));
    EXPECT_EQ(reports[1], std::make_pair(3, 44));
    EXPECT_EQ(prints, std::vector<int>{44});

    // With a multiplexer the selected row counts, and double-clicking it asks too.
    s.SetMUXCount(3);
    s.SetMUXChannelStatus(2, 0, QStringLiteral("PASS"), QString(), 77, true);
    s.lvChannelsSelectItem(2);
    EXPECT_EQ(s.btnReport.caption, QStringLiteral("Report - Ch3"));
    EXPECT_TRUE(s.btnReport.enabled);
    EXPECT_TRUE(s.miGenerateReport.enabled);
    s.miGenerateReportClick();
    EXPECT_EQ(reports.back(), std::make_pair(3, 77));
    // A double click on a row stores its record id for GetId and then asks for the report, which
    // is the fourth in all.
    s.lvChannelsDblClick();
    EXPECT_EQ(s.GetId(), 77);
    EXPECT_EQ(reports.size(), 4u);

    s.lvChannelsSelectItem(1); // its id is empty
    // Unlike the single channel, a multiplexer row without an id asks for nothing on a double
    // click; only the stored id changes, to -1.
    s.lvChannelsDblClick();
    EXPECT_EQ(s.GetId(), -1);
    EXPECT_EQ(reports.size(), 4u);

    // With no row selected there is nothing to report on, so both ways to ask are disabled.
    s.lvChannelsSelectItem(-1);
    EXPECT_FALSE(s.btnReport.enabled);
    EXPECT_FALSE(s.miGenerateReport.enabled);
}

TEST(PellLists, PrintButtonOnlyInLargeSingleChannelFrames)
{
    PellState s;
    s.SetDefaultPrintOptions(QStringLiteral("Label=1"));
    EXPECT_FALSE(s.btnPrint.visible);
    s.SetSizeMode(PellSizeMode::Large, 800);
    // The options are given again after the size change, so the test does not rely on the size
    // change alone to show the button.
    s.SetDefaultPrintOptions(QStringLiteral("Label=1"));
    EXPECT_TRUE(s.btnPrint.visible);
    s.SetDefaultPrintOptions(QString());
    EXPECT_FALSE(s.btnPrint.visible);
}

} // namespace
