// The multiplexer channel dialog offscreen: the supervisor's clicks reach the state, the
// type list fits the boxes, OK and Cancel give their results, and the window lays out
// without clipped or overlapping controls.

#include "dialogs/EditMUX.h"

#include "common/QtPrinters.h"

#include <QCheckBox>
#include <QComboBox>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <gtest/gtest.h>

#include <functional>

namespace {

QCheckBox *box(TfMUXEdit &dialog, int n)
{
    return dialog.findChild<QCheckBox *>(QStringLiteral("chChannel%1").arg(n));
}

QComboBox *typeList(TfMUXEdit &dialog)
{
    return dialog.findChild<QComboBox *>(QStringLiteral("cbMUXType"));
}

int shownBoxes(TfMUXEdit &dialog)
{
    int shown = 0;
    for (int n = 1; n <= 8; ++n)
        shown += box(dialog, n)->isVisibleTo(&dialog) ? 1 : 0;
    return shown;
}

TEST(TfMUXEdit, ShowsWhatItWasGiven)
{
    TfMUXEdit dialog;
    EXPECT_EQ(dialog.windowTitle(), QStringLiteral("Setup MUX Channels"));
    EXPECT_EQ(dialog.size(), QSize(339, 222));
    QComboBox *list = typeList(dialog);
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isEnabled());
    EXPECT_EQ(dialog.findChild<QLabel *>(QStringLiteral("labProgType"))->buddy(), list);

    dialog.SetMUXCount(4);
    dialog.SetChannelEnabled(3, true);
    dialog.SetChannelEnabled(6, true);
    dialog.show();
    EXPECT_EQ(list->currentText(), QStringLiteral("Wren-MUX4"));
    EXPECT_EQ(shownBoxes(dialog), 4);
    EXPECT_TRUE(box(dialog, 3)->isChecked());
    EXPECT_TRUE(box(dialog, 6)->isChecked()); // hidden, yet its mark is kept
    EXPECT_FALSE(dialog.GetChannelEnabled(6));

    // The supervisor's clicks are what the dialog hands back.
    QTest::mouseClick(box(dialog, 3), Qt::LeftButton);
    QTest::mouseClick(box(dialog, 1), Qt::LeftButton);
    EXPECT_FALSE(dialog.GetChannelEnabled(3));
    EXPECT_TRUE(dialog.GetChannelEnabled(1));
}

TEST(TfMUXEdit, ChoosingATypeShowsItsChannels)
{
    TfMUXEdit dialog;
    dialog.SetMUXCount(2);
    dialog.SetChannelEnabled(5, true);
    dialog.show();
    QComboBox *list = typeList(dialog);

    // Not allowed: the list stays closed to the keyboard as well.
    list->setFocus();
    QTest::keyClick(list, Qt::Key_Down);
    EXPECT_EQ(dialog.GetMUXCount(), 2);
    EXPECT_EQ(shownBoxes(dialog), 2);

    dialog.SetAllowTypeChange(true);
    EXPECT_TRUE(list->isEnabled());
    const struct
    {
        Qt::Key key;
        int count;
    } steps[] = {{Qt::Key_Down, 4}, {Qt::Key_Down, 8}, {Qt::Key_Home, 2}, {Qt::Key_End, 8}};
    for (const auto &step : steps) {
        QTest::keyClick(list, step.key);
        EXPECT_EQ(dialog.GetMUXCount(), step.count);
        EXPECT_EQ(shownBoxes(dialog), step.count);
        EXPECT_EQ(dialog.GetChannelEnabled(5), step.count == 8);
    }
}

// Runs act once the dialog's modal loop is running. A dialog that act leaves open is
// closed with a result of its own after a while, so the test fails instead of hanging.
constexpr int LeftOpen = 99;
void whenShown(TfMUXEdit &dialog, std::function<void()> act)
{
    QTimer::singleShot(0, &dialog, [&dialog, act] {
        EXPECT_TRUE(dialog.isVisible());
        act();
    });
    QTimer::singleShot(5000, &dialog, [&dialog] { dialog.done(LeftOpen); });
}

TEST(TfMUXEdit, OkAndCancelGiveTheirResults)
{
    struct Case
    {
        const char *action;
        std::function<void(TfMUXEdit &)> act;
        int result;
    };
    const auto click = [](const char *name) {
        return [name](TfMUXEdit &d) {
            QTest::mouseClick(d.findChild<QPushButton *>(QLatin1String(name)), Qt::LeftButton);
        };
    };
    const auto key = [](Qt::Key k) { return [k](TfMUXEdit &d) { QTest::keyClick(&d, k); }; };
    const Case cases[] = {
        {"OK", click("btnOK"), QDialog::Accepted},
        {"Cancel", click("btnCancel"), QDialog::Rejected},
        {"Enter", key(Qt::Key_Return), QDialog::Accepted},
        {"Escape", key(Qt::Key_Escape), QDialog::Rejected},
        {"close", [](TfMUXEdit &d) { d.close(); }, QDialog::Rejected},
    };
    for (const Case &c : cases) {
        TfMUXEdit dialog;
        dialog.SetMUXCount(8);
        dialog.SetChannelEnabled(8, true);
        whenShown(dialog, [&dialog, &c] { c.act(dialog); });
        EXPECT_EQ(dialog.exec(), c.result) << c.action;
        // Either way the dialog still holds what was chosen; the caller decides.
        EXPECT_TRUE(dialog.GetChannelEnabled(8)) << c.action;
    }
}

TEST(TfMUXEdit, LaysOutWithoutClippingOrOverlap)
{
    TfMUXEdit dialog;
    dialog.SetMUXCount(8);
    dialog.SetAllowTypeChange(true);
    dialog.show();
    const QImage image = dialog.grab().toImage();
    EXPECT_EQ(image.size(), QSize(339, 222) * image.devicePixelRatio());
    image.save(QStringLiteral("/tmp/corvane-mux-edit.png"));

    QList<QWidget *> controls{dialog.findChild<QLabel *>(QStringLiteral("labProgType")),
                              typeList(dialog),
                              dialog.findChild<QPushButton *>(QStringLiteral("btnOK")),
                              dialog.findChild<QPushButton *>(QStringLiteral("btnCancel"))};
    for (int n = 1; n <= 8; ++n)
        controls.append(box(dialog, n));
    QList<QRect> areas;
    for (QWidget *w : controls) {
        ASSERT_NE(w, nullptr);
        const QRect area(w->mapTo(&dialog, QPoint(0, 0)), w->size());
        EXPECT_TRUE(dialog.rect().contains(area)) << w->objectName().toStdString();
        EXPECT_GE(w->width(), w->sizeHint().width()) << w->objectName().toStdString();
        EXPECT_GE(w->height(), w->minimumSizeHint().height()) << w->objectName().toStdString();
        for (int i = 0; i < areas.size(); ++i)
            EXPECT_FALSE(areas[i].intersects(area))
                << w->objectName().toStdString() << " overlaps "
                << controls[i]->objectName().toStdString();
        areas.append(area);
    }
    // Two columns: 1 to 4 on the left, 5 to 8 beside them in the same rows.
    for (int n = 1; n <= 4; ++n) {
        EXPECT_LT(box(dialog, n)->x(), box(dialog, n + 4)->x());
        EXPECT_EQ(box(dialog, n)->y(), box(dialog, n + 4)->y());
    }
}

} // namespace
