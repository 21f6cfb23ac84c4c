/*
 * Builds a real TPell on a shown parent widget, changes it through the PellState behind it, and
 * reads the outcome from the frame's labels, buttons, lists and pictures. FrameFixture puts the
 * frame into a connected, running state, and the size and multiplexer count given to it decide
 * which size mode a test sees. From there a test sets state values or clicks the frame's own
 * buttons and compares texts, colours, visibility and geometry. Several tests also save a picture
 * through render, where a failed save counts as a test failure.
 */
#include "shell/PellFrame.h"

#include "common/QtPrinters.h"

#include <QApplication>
#include <QFile>
#include <QImage>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTreeWidget>
#include <QWidget>

#include <gtest/gtest.h>

namespace {

// Renders the frame into the test's temporary folder and keeps a copy in /tmp for a look.
QImage render(TPell &frame, const QString &mode)
{
    // One folder serves the whole test run: it is made on the first call and removed when the
    // program ends. The mode is the only part of the file name that varies, so two calls with the
    // same mode would write the same file.
    static QTemporaryDir dir;
    const QImage image = frame.grab().toImage();
    const QString file = dir.path() + QStringLiteral("/pell-") + mode + QStringLiteral(".png");
    EXPECT_TRUE(image.save(file));
    // QFile::copy refuses to overwrite, so the picture of an earlier run has to go first. The
    // results of both calls are left unchecked, and a /tmp that cannot be written does not fail a
    // test.
    QFile::remove(QStringLiteral("/tmp/pell-") + mode + QStringLiteral(".png"));
    QFile::copy(file, QStringLiteral("/tmp/pell-") + mode + QStringLiteral(".png"));
    return image;
}

// A frame on a parent, as the main window keeps them, filled like a running channel.
struct FrameFixture
{
    QWidget owner;
    // Owned by the parent widget, which deletes it when the fixture goes out of scope. It must not
    // be deleted by hand, and references to it or its state are valid only as long as the fixture.
    TPell *frame;

    // Takes the state through the steps of a connection. The multiplexer count is set before the
    // sizes, because the size mode depends on width, height and count together.
    FrameFixture(int width, int height, int mux)
    {
        frame = new TPell(&owner);
        PellState &s = frame->State();
        s.SetIdent(0);
        s.SetMUXCount(mux);
        frame->resize(width, height);
        owner.resize(width, height);
        // isVisible is true only when the parents are shown as well, so without this call the
        // visibility checks of the tests would fail even for controls the layout shows.
        owner.show();
        s.SetMachineName(QStringLiteral("Programmer 1"));
        s.SetTitle(QStringLiteral("Widget Controller"));
        // The text holds a backslash followed by the letter n, not a line break. The normal-size
        // test expects the part before it in labNotes and the part after it in labNotes2.
        s.SetDisplayNotes(QStringLiteral("Fit the board\\nPress start"));
        s.SetScriptName(QStringLiteral("Controller.VSF"));
        s.SetManualConnect(true);
        s.SetCommsErrorStatus(0);
        s.SetSystemErrorStatus(0);
        // With this status and no error set, the tests read "Programming flash memory" in the
        // status line.
        s.SetSystemStatus(23);
        s.SetConnectionState(csConnect);
        s.ConnectButtonClick();
        s.SetUnitUnderWay(true); // the connection wait has seen the unit
        s.SetScriptTimeLabel(QStringLiteral("00:42"));
        // A name and a value joined by an equals sign. The large-frame test finds them split over
        // the two columns of one row in the info list.
        s.SetDisplayParameter(QStringLiteral("Barcode=SN-000123"));
    }
};

// At 185 x 275 both sides are below the limits of the normal mode. The tiny frame hides the script
// time label, so the time has to appear as the tooltip of the Connect button instead.
TEST(PellFrame, TinyFrameShowsStatusAndRunningButtons)
{
    FrameFixture f(185, 275, 0);
    TPell &frame = *f.frame;
    EXPECT_EQ(frame.State().sizeMode(), PellSizeMode::Tiny);
    EXPECT_EQ(frame.labName->text(), QStringLiteral("Programmer 1"));
    EXPECT_EQ(frame.labCurrentStatus->text(), QStringLiteral("Programming flash memory"));
    EXPECT_TRUE(frame.labCurrentStatus->isVisible());
    EXPECT_FALSE(frame.lvInfo->isVisible());
    EXPECT_FALSE(frame.labScriptTime->isVisible());
    EXPECT_EQ(frame.btnConnect->toolTip(), QStringLiteral("00:42"));
    EXPECT_FALSE(frame.btnConnect->isEnabled());
    EXPECT_TRUE(frame.btnAbort->isVisible());
    EXPECT_TRUE(frame.btnAbort->isEnabled());
    ASSERT_TRUE(frame.Image1->pixmap().isNull() == false);
    EXPECT_EQ(frame.Image1->pixmap().size(), QSize(175, 140));
    const QImage image = render(frame, QStringLiteral("tiny"));
    // grab delivers device pixels, so this equality holds at a device pixel ratio of 1.
    EXPECT_EQ(image.size(), QSize(185, 275));

    // The operator aborts: the frame's own button drives the state.
    frame.btnAbort->click();
    // click runs the connected code before it returns, so the state can be read at once without an
    // event loop. It would do nothing on a disabled button, which is why the enabled state is
    // checked first.
    EXPECT_TRUE(frame.State().Aborted);
    EXPECT_EQ(frame.btnAbort->text(), QStringLiteral("Aborting"));
    EXPECT_FALSE(frame.btnAbort->isEnabled());
}

// A width of 420 lies between the tiny and the large mode. The error code must reach four places:
// the status line, the error line, the program state and the first row of the channel list.
TEST(PellFrame, NormalFrameShowsErrorsInRed)
{
    FrameFixture f(420, 480, 0);
    TPell &frame = *f.frame;
    PellState &s = frame.State();
    EXPECT_EQ(s.sizeMode(), PellSizeMode::Normal);
    s.SetSystemErrorStatus(47);
    EXPECT_EQ(frame.labCurrentStatus->text(), QStringLiteral("Error (47)"));
    EXPECT_EQ(frame.labErrorMess->text(), QStringLiteral("Flash memory program failure"));
    EXPECT_EQ(frame.labCurrentStatus->palette().color(QPalette::WindowText), QColor(Qt::red));
    EXPECT_EQ(s.GetProgramState(), psPhoneError);
    EXPECT_TRUE(frame.labScriptTime->isVisible());
    EXPECT_EQ(frame.labScriptTime->text(), QStringLiteral("00:42"));
    EXPECT_EQ(frame.labNotes->text(), QStringLiteral("Fit the board"));
    EXPECT_EQ(frame.labNotes2->text(), QStringLiteral("Press start"));
    // topLevelItem returns null for a row that does not exist, so the test has to stop here if the
    // count is wrong. Five rows are expected although the frame has no multiplexer.
    ASSERT_EQ(frame.lvChannels->topLevelItemCount(), 5);
    EXPECT_EQ(frame.lvChannels->topLevelItem(0)->text(1), QStringLiteral("IN PROGRESS"));
    EXPECT_EQ(frame.lvChannels->topLevelItem(0)->text(2), QStringLiteral("Error (47)"));

    // Only the caption changes to the new connection state: the button stays disabled, and the
    // notes turn red.
    s.SetConnectionState(csDisconnect);
    EXPECT_EQ(frame.btnConnect->text(), QStringLiteral("Disconnect"));
    EXPECT_FALSE(frame.btnConnect->isEnabled());
    EXPECT_EQ(frame.labNotes->palette().color(QPalette::WindowText), QColor(Qt::red));
    render(frame, QStringLiteral("normal"));
}

TEST(PellFrame, AChangedListRowIsAnnouncedOnceForTheWholeRow)
{
    FrameFixture f(420, 480, 0);
    TPell &frame = *f.frame;
    QAbstractItemModel *model = frame.lvChannels->model();
    const int lastColumn = frame.lvChannels->columnCount() - 1;
    QList<QPair<QModelIndex, QModelIndex>> notices;
    // Connected after the fixture has filled the frame, so the changes made during setup are not
    // recorded.
    QObject::connect(model, &QAbstractItemModel::dataChanged,
                     [&](const QModelIndex &from, const QModelIndex &to) { notices.append({from, to}); });
    // The status column and its colour change with one refresh.
    frame.State().SetSystemErrorStatus(47);
    ASSERT_FALSE(notices.isEmpty());
    // The number of notices is left open, but every one must stay in one row and span it from
    // column 0 to the last. A notice for a single cell would fail here.
    for (const auto &[from, to] : notices) {
        EXPECT_EQ(from.row(), to.row());
        EXPECT_EQ(from.column(), 0);
        EXPECT_EQ(to.column(), lastColumn);
    }
    EXPECT_EQ(frame.lvChannels->topLevelItem(0)->text(2), QStringLiteral("Error (47)"));
    // Nothing changed: nothing announced.
    notices.clear();
    frame.State().SetSystemErrorStatus(47);
    EXPECT_TRUE(notices.isEmpty());
}

TEST(PellFrame, FailureTextAndMessagesFitTheirSpace)
{
    // The demo's frame size, and a failure text longer than the error line holds.
    FrameFixture f(388, 960, 0);
    TPell &frame = *f.frame;
    PellState &s = frame.State();
    EXPECT_EQ(s.sizeMode(), PellSizeMode::Normal);
    // Eight lines by the line breaks alone, before any wrapping. At this frame height the layout
    // gives the error line room for five, so the text has to be shortened.
    const QString text = QStringLiteral("AUTOPROGRAM project FAIL -Flash memory program failure\nSystem Error 47\n"
                                        "Failed at script line:21\nTargetAutoProg 1\nWait State=AUTO_PROG_FINISH\n"
                                        "Vantora Corvane Version 1.0 (Build 0)\nOne line more\nAnd another");
    s.SetSystemErrorStatus(47);
    s.SetCurrentErrorMessage(text);
    QLabel &error = *frame.labErrorMess;
    const QString shown = error.text();
    const QFontMetrics fm(error.font());
    // Measures the height the shown text would take when wrapped at the label's width. The 10000
    // pixels only keep the measuring rectangle from limiting the result.
    const QRect needed = fm.boundingRect(QRect(0, 0, error.width(), 10000), Qt::TextWordWrap, shown);
    EXPECT_LE(needed.height(), error.height()) << "no line is cut through";
    EXPECT_TRUE(shown.endsWith(QChar(0x2026))) << "the text goes on: " << shown.toStdString();
    // Drops the ellipsis and compares the first remaining line with the start of the full text.
    // This also holds if the cut falls within that first line.
    EXPECT_TRUE(text.startsWith(shown.left(shown.size() - 1).section(QLatin1Char('\n'), 0, 0)));
    EXPECT_EQ(error.toolTip(), text);

    // A text that fits stays as it is.
    s.SetCurrentErrorMessage(QStringLiteral("Flash Verify Failure"));
    EXPECT_EQ(error.text(), QStringLiteral("Flash Verify Failure"));

    // The messages take the room the other columns leave; the id keeps its width, also
    // after the window has laid the frames out again.
    frame.resize(300, 960);
    frame.resize(388, 960);
    QTreeWidget &list = *frame.lvChannels;
    int columns = 0;
    for (int c = 0; c < list.columnCount(); ++c)
        columns += list.columnWidth(c);
    // The columns may fall short of the viewport by at most one pixel for each column, and they
    // may not be wider than it, or part of the list would lie out of sight.
    EXPECT_GE(columns, list.viewport()->width() - list.columnCount());
    EXPECT_LE(columns, list.viewport()->width());
    // Column 2 holds the messages and column 3 the id.
    EXPECT_GT(list.columnWidth(2), list.columnWidth(3));
    render(frame, QStringLiteral("failure-text"));
}

// A long write on the frame sizes of one, four and 32 channels on a 1280 x 1024 screen: the
// status line and, where the list shows, the running row keep the file name's end and the
// page count in sight.
TEST(PellFrame, ALongWritesPageCountIsReadableAtEveryChannelCount)
{
    struct Case
    {
        const char *name;
        int width, height, mux;
        bool list; // the multiplexer list is shown
    };
    // Only the 925-pixel frame is large; the other three are below 370 pixels and therefore tiny,
    // with or without a multiplexer.
    const Case cases[] = {{"write-1", 925, 900, 0, true},
                          {"write-4", 309, 900, 0, false},
                          {"write-4-mux", 309, 900, 4, false},
                          {"write-32", 185, 240, 0, false}};
    const QString page = QStringLiteral("Writing to location 0x01F000 (Page 125 of 256)");
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        FrameFixture f(c.width, c.height, c.mux);
        TPell &frame = *f.frame;
        PellState &s = frame.State();
        // The flags are assigned directly, so the frame is asked to lay itself out again
        // afterwards. With the limit of 300, the 240-pixel frame loses its pictures and the
        // 900-pixel frames keep them.
        if (!c.list) {
            s.ShowChannelOverview = false;
            s.ShowImages = c.height > 300;
            frame.RepositonControls();
        }
        s.SetCurrentMUXChannel(c.mux > 0 ? 1 : 0);
        // The caption has three lines, but the narrow frames are expected to show just two: the
        // operation, and a last line that ends in the page count appended below.
        s.SetCurrentStatusCaption(
            QStringLiteral("Operation: Writing to Flash - 'Application image'\n"
                           "File name: /home/station/scripts/line 4/images/controller_application_v2.hex\n"
                           "Programming from 0x000000 to 0x03FFFF\n"));
        s.AppendMUXChannelStatus(s.GetCurrentMUXChannel(), page);
        // Delivers pending layout and paint events, so that the widths measured below are the
        // final ones.
        QApplication::processEvents();
        render(frame, QLatin1String(c.name));

        if (s.sizeMode() != PellSizeMode::Large) {
            const QLabel &status = *frame.labCurrentStatus;
            ASSERT_TRUE(status.isVisible());
            const QStringList lines = status.text().split(QLatin1Char('\n'));
            ASSERT_EQ(lines.size(), 2);
            EXPECT_TRUE(lines.first().startsWith(QStringLiteral("Operation:"))) << lines.first().toStdString();
            EXPECT_TRUE(lines.last().endsWith(QStringLiteral("(Page 125 of 256)"))) << lines.last().toStdString();
            const QFontMetrics fm(status.font());
            // Each line must fit the label's inner width as it stands, since a wider one would be
            // clipped and could lose the page count.
            for (const QString &line : lines)
                EXPECT_LE(fm.horizontalAdvance(line), status.contentsRect().width()) << line.toStdString();
        }
        if (c.list) {
            const QTreeWidget &list = *frame.lvChannels;
            ASSERT_TRUE(list.isVisible());
            EXPECT_EQ(list.textElideMode(), Qt::ElideMiddle);
            // Without a multiplexer the running message is in the last row but one; with one it
            // would be in row 1, the current channel set above.
            const int row = c.mux > 0 ? 1 : list.topLevelItemCount() - 2;
            const QString message = list.topLevelItem(row)->text(2);
            // The item returns its full text, so the shortening is repeated here with the list's
            // own elide mode. The 8 pixels leave some room for the cell's margins.
            const QString shown = list.fontMetrics().elidedText(message, Qt::ElideMiddle, list.columnWidth(2) - 8);
            EXPECT_TRUE(shown.endsWith(QStringLiteral("(Page 125 of 256)"))) << shown.toStdString();
            const QString fileLine = list.topLevelItem(1)->text(2);
            EXPECT_TRUE(list.fontMetrics()
                            .elidedText(fileLine, Qt::ElideMiddle, list.columnWidth(2) - 8)
                            .endsWith(QStringLiteral("v2.hex")));
        }
    }
}

// With four channels the large mode needs more height than without a multiplexer, and 760 is
// enough. The row results, the report button and the summary are all fed by the channel states set
// here.
TEST(PellFrame, LargeFrameShowsInfoListRecordAndMultiplexer)
{
    FrameFixture f(820, 760, 4);
    TPell &frame = *f.frame;
    PellState &s = frame.State();
    EXPECT_EQ(s.sizeMode(), PellSizeMode::Large);
    s.SetId(1234);
    s.SetCurrentMUXChannel(1);
    // The second argument goes with the status text: 0 with PASS, -1 with IN PROGRESS, 1 with
    // FAIL. The fourth channel is left as it was.
    s.SetMUXChannelStatus(0, 0, QStringLiteral("PASS"), QStringLiteral("Done"), 1233, true);
    s.SetMUXChannelStatus(1, -1, QStringLiteral("IN PROGRESS"), QStringLiteral("Programming"), 1234, false);
    s.SetMUXChannelStatus(2, 1, QStringLiteral("FAIL"), QStringLiteral("Signature"), 1232, true);
    s.SetProjectDescriptions(QStringLiteral("Boot=Loader,App=Main"));
    s.AddAutoProgramPass(QStringLiteral("Loader"));
    s.SetAutoProgramProject(QStringLiteral("Main"));

    EXPECT_TRUE(frame.lvInfo->isVisible());
    EXPECT_FALSE(frame.labName->isVisible());
    EXPECT_TRUE(frame.labTitle->isVisible());
    EXPECT_EQ(frame.labTitle->text(), QStringLiteral("Widget Controller"));
    EXPECT_TRUE(frame.panID->isVisible());
    EXPECT_EQ(frame.labID->text(), QStringLiteral("1234"));
    EXPECT_EQ(frame.labDatabaseID->text(), QStringLiteral("Database ID"));
    EXPECT_EQ(frame.labScriptTime2->text(), QStringLiteral("Script Time: 00:42"));
    EXPECT_TRUE(frame.labLargeCurrentStatus->isVisible());
    EXPECT_EQ(frame.labLargeCurrentStatus->text(), QStringLiteral("Status: Programming flash memory"));
    // The script name from the fixture with the id set above added to it.
    EXPECT_EQ(frame.lvInfo->topLevelItem(1)->text(1), QStringLiteral("Controller.VSF(Id=1234)"));
    EXPECT_EQ(frame.lvInfo->topLevelItem(9)->text(0), QStringLiteral("Barcode"));
    EXPECT_EQ(frame.lvInfo->topLevelItem(9)->text(1), QStringLiteral("SN-000123"));
    ASSERT_EQ(frame.lvChannels->topLevelItemCount(), 4);
    EXPECT_EQ(frame.lvChannels->topLevelItem(2)->text(1), QStringLiteral("FAIL"));
    EXPECT_EQ(frame.lvChannels->topLevelItem(2)->background(1).color(), QColor(Qt::red));
    EXPECT_TRUE(frame.panChannelsTop->isVisible());
    EXPECT_TRUE(frame.btnReport->isVisible());
    EXPECT_EQ(frame.btnAbort->width(), 130);

    int reported = 0;
    // The handler gets the frame, a channel number and a record id. The channel stays 0 although
    // row 2 is selected; the selected row shows in the id, 1232.
    s.OnTriggerReport = [&](TPell *sender, int channel, int id) {
        EXPECT_EQ(sender, &frame);
        EXPECT_EQ(channel, 0);
        reported = id;
    };
    frame.lvChannels->topLevelItem(2)->setSelected(true);
    // Rows count from 0 and captions from 1, so row 2 reads Ch3.
    EXPECT_EQ(frame.btnReport->text(), QStringLiteral("Report - Ch3"));
    frame.btnReport->click();
    EXPECT_EQ(reported, 1232);

    s.GenerateMUXSummary(true);
    // One of the three channels set above has passed, hence PASSED=1.
    EXPECT_TRUE(frame.labSummary->text().startsWith(QStringLiteral("Programming Summary:\n\tPASSED=1")));
    render(frame, QStringLiteral("large"));
}

TEST(PellFrame, PicturesAlternateAndCustomListsReplaceThem)
{
    FrameFixture f(185, 275, 0);
    TPell &frame = *f.frame;
    frame.State().SetProgramState(psSuccess);
    const QImage first = frame.Image1->pixmap().toImage();
    const QImage second = frame.Image2->pixmap().toImage();
    EXPECT_NE(first, second);
    const QColor notes = frame.State().labNotes.textColor;
    frame.FlashBitmap(true);
    EXPECT_EQ(frame.State().labNotes.textColor, notes); // only target failures blink
    frame.FlashBitmap(false);
    EXPECT_EQ(frame.State().labNotes.textColor, notes);

    // Stopped shows the same picture twice.
    frame.State().SetProgramState(psStopped);
    EXPECT_EQ(frame.Image1->pixmap().toImage(), frame.Image2->pixmap().toImage());

    QList<QPixmap> custom;
    // The red value is ten times the index, so a pixel tells which picture is shown: 120 is
    // picture 12 and 130 is picture 13, the pair for psCommsError.
    for (int i = 0; i < 18; ++i) {
        QPixmap pm(10, 10);
        pm.fill(QColor(i * 10, 0, 0));
        custom.append(pm);
    }
    frame.SetImageList(&custom);
    frame.State().SetProgramState(psCommsError);
    EXPECT_EQ(frame.Image1->pixmap().toImage().pixelColor(0, 0), QColor(120, 0, 0));
    EXPECT_EQ(frame.Image2->pixmap().toImage().pixelColor(0, 0), QColor(130, 0, 0));
    // A list set or taken away shows at once, in the state the frame is in.
    frame.SetImageList(nullptr);
    EXPECT_NE(frame.Image1->pixmap().toImage().size(), QSize(10, 10));
    frame.SetImageList(&custom);
    EXPECT_EQ(frame.Image1->pixmap().toImage().pixelColor(0, 0), QColor(120, 0, 0));
    // Locals are destroyed in reverse order, the list before the fixture, so it is taken away from
    // the frame while it still exists.
    frame.SetImageList(nullptr);
}

// setEnabled alone must hide the pictures and set the window title, and enabling the frame must
// bring the pictures back.
TEST(PellFrame, DisabledFrameHidesPictures)
{
    FrameFixture f(420, 480, 0);
    TPell &frame = *f.frame;
    frame.setEnabled(false);
    EXPECT_FALSE(frame.Image1->isVisible());
    EXPECT_EQ(frame.windowTitle(), QStringLiteral("Disabled"));
    frame.setEnabled(true);
    EXPECT_TRUE(frame.Image1->isVisible());
}

} // namespace
