/*
 * Fills one combo box without and then with the user defined type, and looks up entries by id.
 */
#include "dialogs/ConnectionTypeCombo.h"

#include "common/QtPrinters.h"

#include <QComboBox>

#include <gtest/gtest.h>

namespace {

TEST(ConnectionTypes, ComboBoxCarriesIdsAndIsRefilled)
{
    QComboBox combo;
    combo.addItem(QStringLiteral("stale entry"), 5);
    AddConnectionTypes(&combo, false);
    ASSERT_EQ(combo.count(), 10);
    EXPECT_EQ(combo.itemText(0), QStringLiteral("Brix Auto-detect -> Brix Auto-disconnect"));
    EXPECT_EQ(combo.itemData(3).toInt(), 12);
    // Id 5 is not among these ten entries, so the lookup falls back to index 0; with the eleventh
    // entry it finds 7.
    EXPECT_EQ(SetConnectionMethodIndex(&combo, 5), 0);
    EXPECT_EQ(SetConnectionMethodIndex(&combo, 4), 8);

    AddConnectionTypes(&combo, true);
    ASSERT_EQ(combo.count(), 11);
    EXPECT_EQ(SetConnectionMethodIndex(&combo, 5), 7);
    EXPECT_EQ(combo.itemText(7), QStringLiteral("Global - user defined"));
    EXPECT_EQ(SetConnectionMethodIndex(&combo, 13), 0);
}

} // namespace
