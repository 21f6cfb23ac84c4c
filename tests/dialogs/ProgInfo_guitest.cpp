// The programmer information dialog offscreen over three simulated programmers: the channel
// choice, the list and its colours, a silent programmer, and the programmer report, which
// the text viewer then shows formatted.

#include "platform/FileVersion.h"
#include "dialogs/ProgInfo.h"

#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "common/SimulatedBus.h"
#include "common/TestEngine.h"
#include "platform/Clock.h"
#include "shell/ModalEdit.h"

#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QTreeWidget>

#include <gtest/gtest.h>

#include <array>
#include <functional>

namespace {

// Opens the information dialog against a simulated bus and checks what an operator would see, down
// to the painted colours. The tests go through the display helper, which waits until the list is
// filled, runs the test's actions inside the modal dialog, closes it and returns the detected
// model. Faults and memory values are set on the bus before the dialog opens, because it reads its
// programmer while being shown. The scripted prompts stand in for the save dialog and messages,
// and the report test finally loads a written file into the viewer.
class ProgInfoDialog : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.attachChannels(engine, frames);
        // A short timeout keeps the test with the silent programmer from waiting long for answers
        // that never come.
        engine.Coms.setTimeout(20);
        ASSERT_TRUE(scratch.isValid());
        // The report's save dialog is expected to start in the "reports" folder below this path.
        engine.ScriptPath = scratch.path();
    }

    // The cast is unchecked: it relies on the test engine's backend being a ScriptedSerial.
    ScriptedSerial &serial() { return *static_cast<ScriptedSerial *>(engine.Coms.backend()); }

    // Shows the dialog through Display and runs act while it is open; the model it hands
    // back. A dialog that act leaves open is closed after a while, failing the test.
    TProgTypes display(int count, int channel, const std::function<void(TfProgInfo &)> &act)
    {
        // The dialog reads its programmer as it is shown, pumping events meanwhile: act once
        // the list is filled.
        bool acted = false;
        QTimer poll;
        poll.setInterval(5);
        QObject::connect(&poll, &QTimer::timeout, [&] {
            // The pointer is null until the dialog exists, and the list is empty until the read is
            // done. Acting earlier would test a half-filled dialog.
            if (!fProgInfo || fProgInfo->lvInfo->topLevelItemCount() == 0)
                return;
            // Stopped before act runs, because act may process events itself and another tick
            // would then start it a second time.
            poll.stop();
            EXPECT_TRUE(fProgInfo->isVisible());
            act(*fProgInfo);
            acted = true;
            // Display blocks until the dialog closes. If act has not closed it, OK is clicked here
            // so that the helper can go on.
            if (fProgInfo && fProgInfo->isVisible())
                QTest::mouseClick(fProgInfo->btnOK, Qt::LeftButton);
        });
        poll.start();
        // Without this guard a list that never fills would hang the run, as nothing else would
        // close the dialog.
        QTimer::singleShot(10000, [] {
            if (fProgInfo) {
                ADD_FAILURE() << "the dialog was left open";
                fProgInfo->reject();
            }
        });
        // A starting value that no test expects back, so a Display that leaves the model alone is
        // noticed.
        TProgTypes model = ptHarrow103;
        TfProgInfo::Display(&engine, count, channel, model);
        // Catches a dialog that closed before its list was filled. The checks inside act would
        // otherwise be skipped without a sign.
        EXPECT_TRUE(acted);
        EXPECT_EQ(fProgInfo, nullptr) << "freed after Display";
        return model;
    }

    static QStringList captions(const TfProgInfo &dialog)
    {
        QStringList texts;
        for (int i = 0; i < dialog.lvInfo->topLevelItemCount(); ++i)
            texts << dialog.lvInfo->topLevelItem(i)->text(0);
        return texts;
    }

    static int rowOf(const TfProgInfo &dialog, const QString &caption)
    {
        for (int i = 0; i < dialog.lvInfo->topLevelItemCount(); ++i)
            if (dialog.lvInfo->topLevelItem(i)->text(0) == caption)
                return i;
        // No such row. Callers have to rule this out before using the result as an index.
        return -1;
    }

    // Pixels of a cell close to a colour: the text as it was painted.
    static int pixelsOf(TfProgInfo &dialog, int row, int column, QColor colour)
    {
        // The viewport is grabbed rather than the whole tree, because visualRect gives viewport
        // coordinates; the header would shift the rows.
        const QImage image = dialog.lvInfo->viewport()->grab().toImage();
        const QRect cell = dialog.lvInfo->visualRect(dialog.lvInfo->model()->index(row, column));
        int count = 0;
        // Both ends are inclusive, since QRect's bottom and right are its last pixels.
        for (int y = cell.top(); y <= cell.bottom(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x) {
                const QColor c = image.pixelColor(x, y);
                // Smoothed glyph edges blend with the background, so a channel may differ by up to
                // 39. For the green 00 80 00 that accepts a green part from 89 to 167, with red
                // and blue below 40.
                if (qAbs(c.red() - colour.red()) < 40 && qAbs(c.green() - colour.green()) < 40
                    && qAbs(c.blue() - colour.blue()) < 40)
                    ++count;
            }
        return count;
    }

    FakeClock clock;
    // Declared after the clock it points to, so the override is lifted before that clock is
    // destroyed.
    Clock::ScopedSource clockScope{&clock};
    ScriptedPrompts prompts;
    SimulatedBus bus;
    TestEngine engine;
    std::array<PellState, 3> frames;
    QTemporaryDir scratch;
};

TEST_F(ProgInfoDialog, ThreeProgrammersOfferTheirChannels)
{
    const TProgTypes model = display(3, 0, [&](TfProgInfo &dialog) {
        EXPECT_EQ(dialog.windowTitle(), "Programmer Info...");
        EXPECT_TRUE(dialog.panChannel->isVisible());
        // The ampersand marks the label's keyboard shortcut and is part of its text.
        EXPECT_EQ(dialog.labSelectWhichChannel->text(),
                  "&Select Programmer Channel/Node Address (3 Programmers attached):");
        ASSERT_EQ(dialog.cbSelectChannel->count(), 3);
        EXPECT_EQ(dialog.cbSelectChannel->itemText(2), "Channel 2");
        EXPECT_EQ(dialog.cbSelectChannel->currentIndex(), 0);
        EXPECT_TRUE(dialog.labHeading->text().endsWith("\nNode address:\t0"));
        EXPECT_EQ(dialog.lvInfo->topLevelItem(0)->text(1), "100000");
        EXPECT_TRUE(dialog.labVersion->text().endsWith(QStringLiteral(" - ") + FileVersion::programVersionText()));

        // Choosing "Channel 2" reads that programmer and replaces the list.
        dialog.cbSelectChannel->setFocus();
        // End jumps to the last of the three entries, index 2, by way of the keyboard as an
        // operator might.
        QTest::keyClick(dialog.cbSelectChannel, Qt::Key_End);
        EXPECT_EQ(dialog.State().channel(), 2);
        EXPECT_TRUE(dialog.labHeading->text().endsWith("\nNode address:\t2"));
        // Checked together with the first row's new serial number, 100002 in place of 100000: the
        // old rows must be replaced, not added to.
        EXPECT_EQ(dialog.lvInfo->topLevelItemCount(), 14);
        EXPECT_EQ(dialog.lvInfo->topLevelItem(0)->text(1), "100002");
        // One read of this kind on node 2 shows that the choice triggered a single pass over the
        // programmer.
        EXPECT_EQ(bus.count('2', WireCommand::ReadTopFlash), 1);
        dialog.grab().save(QStringLiteral("/tmp/corvane-prog-info.png"));
    });
    EXPECT_EQ(model, ptWren);
}

TEST_F(ProgInfoDialog, ListColoursFollowTheValues)
{
    // Changed on programmer 1 only. Programmer 0 keeps its setting, so the two displays below show
    // opposite values in the same row.
    bus.programmer(1).eeprom[0x0E] = char(0x00); // the keypad unlocked
    display(0, 0, [&](TfProgInfo &dialog) {
        EXPECT_FALSE(dialog.panChannel->isVisible());
        const int keypad = rowOf(dialog, QStringLiteral("Lock keypad (TTL Control mode)"));
        const int firmware = rowOf(dialog, QStringLiteral("Firmware"));
        ASSERT_GE(keypad, 0);
        EXPECT_EQ(dialog.lvInfo->topLevelItem(keypad)->text(1), "Enabled");
        EXPECT_GT(pixelsOf(dialog, keypad, 1, QColor(0x00, 0x80, 0x00)), 5) << "Enabled is green";
        // The firmware row is the counter-check: its value must be black, with no trace of green
        // or red, so the colour follows the value and not the column.
        EXPECT_EQ(pixelsOf(dialog, firmware, 1, QColor(0x00, 0x80, 0x00)), 0);
        EXPECT_GT(pixelsOf(dialog, firmware, 1, QColor(Qt::black)), 5);
        EXPECT_EQ(pixelsOf(dialog, firmware, 1, QColor(0xFF, 0x00, 0x00)), 0);
        // The light grey of odd rows.
        EXPECT_GT(pixelsOf(dialog, 1, 1, QColor(0xEB, 0xEB, 0xEB)), 50);

        QTest::keyClick(dialog.cbSelectChannel, Qt::Key_Down); // hidden: nothing happens
        EXPECT_EQ(dialog.State().channel(), 0);
    });
    display(0, 1, [&](TfProgInfo &dialog) {
        const int keypad = rowOf(dialog, QStringLiteral("Lock keypad (TTL Control mode)"));
        ASSERT_GE(keypad, 0);
        EXPECT_EQ(dialog.lvInfo->topLevelItem(keypad)->text(1), "Disabled");
        EXPECT_GT(pixelsOf(dialog, keypad, 1, QColor(0xFF, 0x00, 0x00)), 5) << "Disabled is red";
        // If the caption is missing, rowOf gives -1 and topLevelItem returns null, which the
        // assertion below catches.
        const QTreeWidgetItem *options = dialog.lvInfo->topLevelItem(rowOf(dialog, QStringLiteral("Programmer Options:")));
        ASSERT_NE(options, nullptr);
        // A heading row: it has a caption but no value.
        EXPECT_TRUE(options->text(1).isEmpty());
    });
}

TEST_F(ProgInfoDialog, SilentProgrammerShowsTwoFailureRowsAndNoModel)
{
    bus.programmer(1).faults.set(SimFault::Silent);
    const TProgTypes model = display(0, 1, [&](TfProgInfo &dialog) {
        EXPECT_EQ(captions(dialog), QStringList({"Failed to read back any data.", "Please check comms. settings."}));
        for (int row : {0, 1}) {
            const ProgInfoState::Row &r = dialog.State().rows().at(row);
            EXPECT_FALSE(r.hasValue);
            // Asked of the state as well as of the screen, because bold type is hard to prove from
            // pixels while the colour is easy to count.
            const ProgInfoState::Look look = ProgInfoState::rowLook(r, row, false);
            EXPECT_TRUE(look.bold);
            EXPECT_EQ(look.text, QColor(Qt::black));
            EXPECT_GT(pixelsOf(dialog, row, 0, QColor(Qt::black)), 5);
        }
    });
    // The helper passed in ptHarrow103, so a failed read must actively reset the model rather than
    // leave the caller's value.
    EXPECT_EQ(model, ptUnknown);
}

TEST_F(ProgInfoDialog, ReportsOpenThePortOnceAndOpenFormattedInTheViewer)
{
    // The apostrophe is deliberate: the success message puts the path in single quotes and doubles
    // any inside it, so "it's.RTF" must appear as "it''s.RTF".
    const QString first = scratch.path() + QStringLiteral("/one/it's.RTF");
    const QString second = scratch.path() + QStringLiteral("/one/second.RTF");
    ASSERT_TRUE(QDir().mkpath(scratch.path() + QStringLiteral("/one")));
    display(3, 0, [&](TfProgInfo &dialog) {
        // Showing the dialog may already have opened the port, so the opens are counted from here.
        const int opens = serial().openCount;
        prompts.answerFile(first, QStringLiteral("Save Programmer Report"))
            .answerMessage(OperatorPrompts::ResultOk,
                           QStringLiteral("Created Programmer Report successfully\n'")
                               + QString(first).replace(QStringLiteral("'"), QStringLiteral("''")) + QStringLiteral("'."));
        QTest::mouseClick(dialog.btnText, Qt::LeftButton);
        EXPECT_EQ(serial().openCount, opens + 1) << "the first report opens the port again";
        // Prompts are recorded in order: 0 is the first file choice, 1 its success message and 2
        // the second file choice, used further down.
        const OperatorPrompts::FileRequest &asked = prompts.asked().at(0).fileRequest;
        EXPECT_EQ(asked.folder, scratch.path() + QStringLiteral("/reports"));
        EXPECT_TRUE(asked.confirmOverwrite);
        EXPECT_EQ(asked.defaultExtension, "RTF");

        prompts.answerFile(second).answerMessage(OperatorPrompts::ResultOk, QStringLiteral("second.RTF"));
        QTest::mouseClick(dialog.btnText, Qt::LeftButton);
        EXPECT_EQ(serial().openCount, opens + 1) << "a second report keeps the port";
        // The second save dialog starts where the first report was saved, no longer in the default
        // folder.
        EXPECT_EQ(prompts.asked().at(2).fileRequest.folder, scratch.path() + QStringLiteral("/one"));
        EXPECT_FALSE(QApplication::overrideCursor()) << "the hourglass is gone";

        // A cancelled choice shows nothing.
        prompts.answerFile(std::nullopt);
        // No message answer is queued for this click, as a cancelled save is not expected to
        // report anything.
        QTest::mouseClick(dialog.btnText, Qt::LeftButton);
    });
    ASSERT_TRUE(QFile::exists(second));

    TfModalEdit viewer(nullptr);
    ASSERT_TRUE(viewer.OpenFile(second));
    QTextDocument *shown = viewer.Editor->document();
    const QTextCursor heading = shown->find(QStringLiteral("Programmer Report"));
    // A search that finds nothing gives a null cursor, whose format would say nothing about the
    // text.
    ASSERT_FALSE(heading.isNull());
    EXPECT_EQ(heading.charFormat().fontWeight(), QFont::Bold);
    const QTextCursor row = shown->find(QStringLiteral("Serial Number"));
    ASSERT_FALSE(row.isNull());
    EXPECT_NE(row.charFormat().fontWeight(), QFont::Bold);
    // The caption is padded to 50 characters, here 13 letters and spaces plus 37 blanks, then a
    // tab and the value. The file has to keep those blanks for the columns to line up.
    EXPECT_EQ(row.block().text(), QStringLiteral("Serial Number").leftJustified(50) + QStringLiteral("\t100000"));
    viewer.resize(640, 420);
    viewer.show();
    viewer.grab().save(QStringLiteral("/tmp/corvane-prog-report.png"));
}

TEST_F(ProgInfoDialog, PortThatCannotBeOpenedGivesNoReport)
{
    display(0, 0, [&](TfProgInfo &dialog) {
        // Set only after the dialog has read its programmer, so the list fills normally and just
        // the report's own opening of the port fails.
        serial().failOpen = true;
        prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Unable to use COM1.\nPlease change to another serial port.\n"));
        QTest::mouseClick(dialog.btnText, Qt::LeftButton);
        EXPECT_FALSE(dialog.State().portReady());
        // The one prompt is the error message: the port is tried before a file name is asked for.
        EXPECT_EQ(prompts.asked().size(), 1) << "no save dialog";
        // Put back before the helper closes the dialog, so the failure stays limited to the
        // report.
        serial().failOpen = false;
    });
}

} // namespace
