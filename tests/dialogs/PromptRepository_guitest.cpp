// The incremental source prompt offscreen over the registry store: the list, the
// preselection, a source at its maximum refused, and the ways out.

#include "dialogs/PromptRepository.h"
#include "dialogs/QtOperatorPrompts.h"

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "dialogs/PromptTestSupport.h"
#include "platform/Registry.h"

#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>

#include <gtest/gtest.h>

namespace {

using OP = OperatorPrompts;

// Each test starts from three sources written to the registry store and asks through
// QtOperatorPrompts, so the whole way from the request to the answer is covered, not just the
// window.
class RepositoryPrompt : public ::testing::Test
{
protected:
    // Three sources; the second has passed its maximum.
    void SetUp() override
    {
        // Current value against maximum: 41 of 100000 is free, 256 is over 255, and 0x10 (16) has
        // a maximum of 0, which does not block it.
        const struct
        {
            const char *description, *current, *max, *format;
        } sources[] = {{"Serial number", "41", "100000", "SN%05u"},
                       {"MAC address", "256", "255", "%012LX"},
                       {"Batch", "0x10", "0", "B%u"}};
        int n = 0;
        for (const auto &s : sources) {
            // n is raised before use, so the sections are INC1 to INC3, the same names a request
            // preselects and an answer returns.
            const QString section = QStringLiteral("INC%1").arg(++n);
            store.WriteString(section, QStringLiteral("Description"), QLatin1String(s.description));
            store.WriteString(section, QStringLiteral("Current Value"), QLatin1String(s.current));
            store.WriteString(section, QStringLiteral("Max"), QLatin1String(s.max));
            store.WriteString(section, QStringLiteral("Format"), QLatin1String(s.format));
        }
        // After the loop n is the number of sources written, so the count follows the table when a
        // row is added.
        store.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), n);
    }

    OP::RepositoryRequest request(const char *preselect, bool hexView = false) const
    {
        OP::RepositoryRequest r;
        r.parameterName = QStringLiteral("Serial");
        r.preselect = QLatin1String(preselect);
        r.hexView = hexView;
        return r;
    }

    static QStringList rowTexts(QTreeWidget *list, int row)
    {
        QStringList texts;
        for (int column = 0; column < list->columnCount(); ++column)
            texts << list->topLevelItem(row)->text(column);
        return texts;
    }

    static void selectRow(TfPromptRepository &d, int row)
    {
        d.lvIncValues->setCurrentItem(d.lvIncValues->topLevelItem(row));
    }

    // An item view takes a double click only on the item that was last pressed, so a plain click
    // on the row has to come first. That click also makes the row current.
    static void doubleClickRow(TfPromptRepository &d, int row)
    {
        QWidget *viewport = d.lvIncValues->viewport();
        // visualItemRect is in the viewport's coordinates, so the events go to the viewport and
        // not to the list widget.
        const QPoint at = d.lvIncValues->visualItemRect(d.lvIncValues->topLevelItem(row)).center();
        QTest::mouseClick(viewport, Qt::LeftButton, {}, at);
        QTest::mouseDClick(viewport, Qt::LeftButton, {}, at);
    }

    // Declared before the store, so it is in place when the store is constructed and outlasts it.
    ScopedConfigHome home;
    RegIniFile store{IncrementalRegistryKey};
    QtOperatorPrompts dialogs;
};

TEST_F(RepositoryPrompt, ListsTheSourcesWithThePreselectionChosen)
{
    QString title, description;
    QStringList headers;
    QList<QStringList> rows;
    // Both start at the opposite of what is expected, so a callback that never ran fails the
    // checks.
    bool ok = false, notice = true;
    whenShown<TfPromptRepository>(fPromptRepository, [&](TfPromptRepository &d) {
        title = d.windowTitle();
        description = d.labDesc->text();
        for (int column = 0; column < d.lvIncValues->columnCount(); ++column)
            headers << d.lvIncValues->headerItem()->text(column);
        for (int row = 0; row < d.lvIncValues->topLevelItemCount(); ++row)
            rows << rowTexts(d.lvIncValues, row);
        ok = d.btnOK->isEnabled();
        notice = d.labMax->isVisible();
        d.grab().save(QStringLiteral("/tmp/corvane-repository-prompt.png"));
        // Return on the list accepts the row already selected. Nothing else was chosen, so the
        // answer INC3 comes from the preselection.
        QTest::keyClick(d.lvIncValues, Qt::Key_Return);
    });
    const OP::RepositoryAnswer a = dialogs.askRepository(request("INC3", true));
    EXPECT_EQ(fPromptRepository, nullptr) << "freed after the prompt";
    EXPECT_TRUE(a.chosen);
    EXPECT_EQ(a.choice, QStringLiteral("INC3"));
    EXPECT_EQ(title, QStringLiteral("Select the required Incremental Source to use for the Serial parameter"));
    EXPECT_TRUE(description.startsWith(QLatin1String("This script requires the use of an ' Incremental Source'")));
    EXPECT_EQ(headers, (QStringList{"No.", "Description", "Current Value", "Preview"}));
    ASSERT_EQ(rows.size(), 3);
    // The hex view changes the value column alone: 41 becomes 0x29, but the preview still formats
    // the number itself, giving SN00041.
    EXPECT_EQ(rows[0], (QStringList{"INC1", "Serial number", "0x29", "SN00041"}));
    // Hex values are shown with an even number of digits: 256 is 0x0100, not 0x100.
    EXPECT_EQ(rows[1], (QStringList{"INC2", "MAC address", "0x0100", "000000000100"}));
    // The stored text 0x10 is read as hexadecimal, so %u previews it as B16.
    EXPECT_EQ(rows[2], (QStringList{"INC3", "Batch", "0x10", "B16"}));
    EXPECT_TRUE(ok);
    EXPECT_FALSE(notice);
}

TEST_F(RepositoryPrompt, ASourceAtItsMaximumIsRefused)
{
    bool okAtMax = true, noticeAtMax = false, openAfterDoubleClick = false, okOther = false, noticeOther = true;
    QColor valueColour;
    whenShown<TfPromptRepository>(fPromptRepository, [&](TfPromptRepository &d) {
        okAtMax = d.btnOK->isEnabled();
        noticeAtMax = d.labMax->isVisible();
        d.grab().save(QStringLiteral("/tmp/corvane-repository-prompt-maximum.png"));
        // Row 1 is the preselected source over its maximum. The double click must leave the window
        // open, as the steps after it still need it.
        doubleClickRow(d, 1);
        openAfterDoubleClick = d.isVisible();
        // Moves the selection off row 1, so that its value is painted in its own colour and not in
        // that of a selected row.
        selectRow(d, 0);
        okOther = d.btnOK->isEnabled();
        noticeOther = d.labMax->isVisible();
        // The unselected source at its maximum draws its value in red.
        const QImage image = d.lvIncValues->viewport()->grab().toImage();
        // Row 1, column 2 is the current value of the MAC address source, in the viewport's
        // coordinates like the image grabbed from it.
        const QRect cell = d.lvIncValues->visualRect(d.lvIncValues->model()->index(1, 2));
        // Looks for one clearly red pixel in the cell. The break leaves the row and the valid
        // colour then ends the outer loop; if none is found the colour stays invalid and the check
        // below fails.
        for (int y = cell.top(); y <= cell.bottom() && !valueColour.isValid(); ++y)
            for (int x = cell.left(); x <= cell.right(); ++x)
                if (const QColor c = image.pixelColor(x * image.devicePixelRatio(), y * image.devicePixelRatio());
                    c.red() > 200 && c.green() < 80 && c.blue() < 80) {
                    // Stores pure red and not the pixel found, since smoothed text edges vary in
                    // shade and the check compares exactly.
                    valueColour = Qt::red;
                    break;
                }
        // Has to come last, as it accepts the source and closes the window.
        doubleClickRow(d, 0);
    });
    const OP::RepositoryAnswer a = dialogs.askRepository(request("INC2"));
    EXPECT_FALSE(okAtMax);
    EXPECT_TRUE(noticeAtMax);
    EXPECT_TRUE(openAfterDoubleClick) << "a double click on a source at its maximum does nothing";
    EXPECT_TRUE(okOther);
    EXPECT_FALSE(noticeOther);
    EXPECT_EQ(valueColour, QColor(Qt::red));
    EXPECT_TRUE(a.chosen) << "a double click on another source takes it";
    EXPECT_EQ(a.choice, QStringLiteral("INC1"));
}

// Opens a new prompt for each way out, with a source that could be taken already selected, and
// expects an answer with nothing chosen and no name in it.
TEST_F(RepositoryPrompt, CancelEscapeAndTheCloseBoxChooseNothing)
{
    struct Case
    {
        const char *how;
        std::function<void(TfPromptRepository &)> act;
    } cases[] = {
        {"Cancel", [](TfPromptRepository &d) { d.btnCancel->click(); }},
        {"Escape", [](TfPromptRepository &d) { QTest::keyClick(d.lvIncValues, Qt::Key_Escape); }},
        {"close box", [](TfPromptRepository &d) { d.close(); }},
    };
    for (const Case &c : cases) {
        int selected = -1;
        whenShown<TfPromptRepository>(fPromptRepository, [&](TfPromptRepository &d) {
            // Row 0 being selected shows that there was a source to return, so the empty answer is
            // due to the way out and not to an empty selection.
            selected = d.State().selected();
            c.act(d);
        });
        const OP::RepositoryAnswer a = dialogs.askRepository(request("INC1"));
        EXPECT_EQ(selected, 0) << c.how;
        EXPECT_FALSE(a.chosen) << c.how;
        EXPECT_EQ(a.choice, QString()) << c.how;
    }
}

// With no rows OK is disabled and Return must not choose anything, which leaves Cancel as the way
// out.
TEST_F(RepositoryPrompt, AnEmptyStoreCanOnlyBeCancelled)
{
    // Removes the sources that SetUp wrote for this test.
    Registry().DeleteKey(IncrementalRegistryKey);
    int rows = -1;
    bool ok = true;
    whenShown<TfPromptRepository>(fPromptRepository, [&](TfPromptRepository &d) {
        rows = d.lvIncValues->topLevelItemCount();
        ok = d.btnOK->isEnabled();
        // Return is tried first. If it leaves the window open, as it should, Cancel has to end it,
        // or askRepository would never return.
        QTest::keyClick(d.lvIncValues, Qt::Key_Return);
        if (d.isVisible())
            d.btnCancel->click();
    });
    EXPECT_FALSE(dialogs.askRepository(request("INC1")).chosen);
    EXPECT_EQ(rows, 0);
    EXPECT_FALSE(ok);
}

} // namespace
