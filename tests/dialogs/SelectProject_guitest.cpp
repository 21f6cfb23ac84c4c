// The project picker offscreen on a three-project collection.

#include "dialogs/SelectProject.h"

#include "ProjectPickerFixture.h"
#include "PromptTestSupport.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "platform/KWMessageDlg.h"

#include <QApplication>
#include <QHeaderView>
#include <QImage>
#include <QPushButton>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using picker::PickerCollection;

// Drives the real picker window and checks what it shows and what it hands back through its
// reference arguments. A test passes display a callback, which runs while Display is still
// waiting, works the form and must close it by OK, Cancel, double click or reject. Display then
// returns, and the test compares the fixture's members with the chosen row or with their starting
// values. The ids and rows are those of the three-project collection: BETA, ALPHA_1, GAMMA.
class PickerWindow : public PickerCollection
{
protected:
    // Display with the outputs of the fixture; act runs once the window shows.
    bool display(const QString &preselect, bool targetRunOnly, bool skipTypeCheck,
                 std::function<void(TfSelectProject &)> act, const QString &file = {})
    {
        // The same variable carries the preselection in and the chosen id out.
        uniqueId = preselect;
        bool acted = false;
        // The callback is registered before Display because Display does not return until the form
        // is closed.
        whenShown<TfSelectProject>(fSelectProject, [&acted, act](TfSelectProject &form) {
            acted = true;
            act(form);
        });
        const bool ok = TfSelectProject::Display(QStringLiteral("Select the test project"),
                                                 file.isEmpty() ? collectionFile : file, uniqueId, folder,
                                                 endsInProgMode, signature, targetRunOnly, skipTypeCheck);
        // Without this check, a callback that never ran would pass unnoticed along with the
        // expectations inside it.
        EXPECT_TRUE(acted);
        // The global form pointer must be null again, since a set pointer marks a picker as
        // showing.
        EXPECT_EQ(fSelectProject, nullptr);
        return ok;
    }

    // The old selection is cleared first because the list allows several selected rows and the
    // topmost one counts. The row must exist, as the item is used without a null check.
    static void selectRow(TfSelectProject &form, int row)
    {
        form.lvProjects->clearSelection();
        form.lvProjects->topLevelItem(row)->setSelected(true);
    }

    QString uniqueId;
    // These starting values differ from what the collection yields, so the Cancel test can tell an
    // untouched output from a written one.
    QString folder = QStringLiteral("old folder/");
    bool endsInProgMode = false;
    std::int64_t signature = 77;
    ScriptedPrompts boxes;
};

// The id passed in is ALPHA_2 and the id returned is ALPHA_1: the output is the full id of the
// matched row, not the text that was searched for.
TEST_F(PickerWindow, ListsTheProjectsPreselectsAndReturnsTheChosenOne)
{
    EXPECT_TRUE(display(QStringLiteral("ALPHA_2"), false, false, [this](TfSelectProject &form) {
        EXPECT_EQ(form.windowTitle(), QStringLiteral("Select the test project"));
        QTreeWidget *list = form.lvProjects;
        ASSERT_EQ(list->topLevelItemCount(), 3);
        EXPECT_EQ(list->columnCount(), 18);
        // Columns 0 to 16 are visible; column 17 is filled like the others but hidden.
        for (int c = 0; c < 17; ++c)
            EXPECT_FALSE(list->isColumnHidden(c)) << c;
        EXPECT_TRUE(list->isColumnHidden(17));
        EXPECT_EQ(list->headerItem()->text(16), QStringLiteral("Project ends in programming mode"));
        EXPECT_EQ(list->columnWidth(3), 120);
        // The cells are compared with the form's own State, so this covers the copying into the
        // list, not the texts themselves.
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 18; ++c)
                EXPECT_EQ(list->topLevelItem(r)->text(c), form.State().rows()[std::size_t(r)].texts[c]) << r << ',' << c;
        EXPECT_EQ(form.SelectedRow(), 1);
        EXPECT_EQ(list->currentItem(), list->topLevelItem(1));
        EXPECT_TRUE(form.btnOK->isEnabled());
        // The first selected row is the one that counts.
        list->topLevelItem(2)->setSelected(true);
        EXPECT_EQ(form.SelectedRow(), 1);
        form.btnOK->click();
    }));
    EXPECT_EQ(uniqueId, QStringLiteral("ALPHA_1"));
    EXPECT_EQ(folder, projectFolder());
    EXPECT_TRUE(endsInProgMode);
    EXPECT_EQ(signature, 0x1E9702);
}

TEST_F(PickerWindow, PaintsChainedRowsRedAndOddRowsGrey)
{
    display(QString(), false, false, [](TfSelectProject &form) {
        form.lvProjects->clearSelection();
        // A selected row loses its grey and a current item may be drawn differently, so both are
        // cleared and the pending repaint is processed before the picture is taken.
        form.lvProjects->selectionModel()->clearCurrentIndex();
        QApplication::processEvents();
        const QImage shot = form.lvProjects->viewport()->grab().toImage();
        auto rowPixels = [&](int row) {
            const QRect r = form.lvProjects->visualItemRect(form.lvProjects->topLevelItem(row));
            int red = 0;
            int grey = 0;
            // From the second column on: the row pictures have grey edges of their own.
            const int left = form.lvProjects->columnViewportPosition(1);
            for (int y = r.top(); y <= r.bottom(); ++y)
                for (int x = left; x < qMin(r.right(), 600); ++x) {
                    const QColor c = shot.pixelColor(x, y);
                    // The comparison adds 0 or 1 per pixel. Red is matched loosely because
                    // smoothed letter edges blend with the background, grey exactly because a
                    // painted row is one flat colour.
                    red += c.red() > 150 && c.green() < 90 && c.blue() < 90;
                    grey += c == QColor(240, 240, 240);
                }
            return std::pair<int, int>(red, grey);
        };
        const auto row0 = rowPixels(0);
        const auto row1 = rowPixels(1);
        const auto row2 = rowPixels(2);
        EXPECT_EQ(row0.first, 0);
        // Smoothed text edges may hit the grey now and then; a painted row is grey throughout.
        EXPECT_LT(row0.second, 50);
        // Text covers few pixels, so 20 red ones suffice, while a grey row must fill over 1000.
        // Row 2 is red as the successor of the chained row 1 but, being even, not grey.
        EXPECT_GT(row1.first, 20);
        EXPECT_GT(row1.second, 1000);
        EXPECT_GT(row2.first, 20);
        EXPECT_LT(row2.second, 50);
        form.btnCancel->click();
    });
}

// ALPHA is not a Target Run project, so the first OK raises the error box and leaves the window
// open. After the move to BETA in row 0 the same button accepts, and the outputs are BETA's.
TEST_F(PickerWindow, TargetRunOnlyRefusesOtherProjectsUntilOneFits)
{
    boxes.answerMessage(mrOk, QStringLiteral("cannot be selected as a Target Run project"));
    EXPECT_TRUE(display(QStringLiteral("ALPHA"), true, false, [](TfSelectProject &form) {
        form.btnOK->click();
        EXPECT_TRUE(form.isVisible());
        selectRow(form, 0);
        form.btnOK->click();
    }));
    ASSERT_EQ(boxes.asked().size(), 1);
    EXPECT_EQ(boxes.asked()[0].text, SelectProjectState::kWrongType);
    EXPECT_EQ(boxes.asked()[0].type, OperatorPrompts::MessageType::Error);
    EXPECT_EQ(uniqueId, QStringLiteral("BETA"));
    EXPECT_FALSE(endsInProgMode);
    EXPECT_EQ(signature, 0x1E950F);
}

// GAMMA has an empty project type, so target-run mode would refuse it without the skip flag.
TEST_F(PickerWindow, SkipTypeCheckAcceptsAnyProject)
{
    EXPECT_TRUE(display(QStringLiteral("GAMMA"), true, true, [](TfSelectProject &form) { form.btnOK->click(); }));
    EXPECT_EQ(uniqueId, QStringLiteral("GAMMA"));
}

// An empty id preselects nothing, which leaves OK disabled until a row is selected. The signal is
// emitted directly, so no mouse position is involved.
TEST_F(PickerWindow, DoubleClickActsAsOk)
{
    EXPECT_TRUE(display(QString(), false, false, [](TfSelectProject &form) {
        EXPECT_FALSE(form.btnOK->isEnabled());
        selectRow(form, 2);
        EXPECT_TRUE(form.btnOK->isEnabled());
        emit form.lvProjects->itemDoubleClicked(form.lvProjects->topLevelItem(2), 0);
    }));
    EXPECT_EQ(uniqueId, QStringLiteral("GAMMA"));
}

// The inner call returns false at once, leaves its id alone and does not replace the global form
// pointer, so the first window can still be finished with OK.
TEST_F(PickerWindow, ASecondPickerWhileOneShowsIsRefused)
{
    EXPECT_TRUE(display(QStringLiteral("BETA"), false, false, [this](TfSelectProject &form) {
        QString id = QStringLiteral("GAMMA");
        EXPECT_FALSE(TfSelectProject::Display(QStringLiteral("Again"), collectionFile, id, folder, endsInProgMode,
                                              signature, false, false));
        EXPECT_EQ(id, QStringLiteral("GAMMA"));
        EXPECT_EQ(fSelectProject, &form);
        EXPECT_TRUE(form.isVisible());
        form.btnOK->click();
    }));
    EXPECT_EQ(uniqueId, QStringLiteral("BETA"));
}

// The id is still the preselected "ALPHA", not the matched row's "ALPHA_1", so nothing is written
// back before OK.
TEST_F(PickerWindow, CancelKeepsTheOutputs)
{
    EXPECT_FALSE(display(QStringLiteral("ALPHA"), false, false, [](TfSelectProject &form) { form.btnCancel->click(); }));
    EXPECT_EQ(uniqueId, QStringLiteral("ALPHA"));
    EXPECT_EQ(folder, QStringLiteral("old folder/"));
    EXPECT_FALSE(endsInProgMode);
    EXPECT_EQ(signature, 77);
}

TEST_F(PickerWindow, EmptyListLeavesOnlyCancel)
{
    EXPECT_FALSE(display(QStringLiteral("ALPHA"), false, false,
                         [](TfSelectProject &form) {
                             EXPECT_EQ(form.lvProjects->topLevelItemCount(), 0);
                             EXPECT_FALSE(form.btnOK->isEnabled());
                             // Qt ignores click() on a disabled button, so the form stays open and
                             // has to be closed with reject().
                             form.btnOK->click();
                             EXPECT_TRUE(form.isVisible());
                             form.reject();
                         },
                         dir.filePath(QStringLiteral("Missing.BPC"))));
    EXPECT_EQ(uniqueId, QStringLiteral("ALPHA"));
}

} // namespace
