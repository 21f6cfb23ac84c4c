// The four scanner presets written at start-up, and the parity read by its first letter.

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "formats/ScannerDefinitions.h"
#include "platform/Registry.h"


#include <gtest/gtest.h>

namespace {

namespace SD = ScannerDefinitions;

// Each test gets its own pair of these members. Order matters: home is built before store and
// destroyed after it, so the store is opened and released while home exists.
class Presets : public ::testing::Test
{
protected:
    QString read(int scanner, const char *key) const
    {
        return store->ReadString(SD::section(scanner), QLatin1String(key), QStringLiteral("<none>"));
    }

    ScopedConfigHome home;
    std::unique_ptr<RegIniFile> store = std::make_unique<RegIniFile>(QStringLiteral("Software\\Vantora\\Barcode"));
};

TEST_F(Presets, FewerThanFourDefinitionsGetAllFourPresetsAgain)
{
    // A count of 3 is one short of the four presets, which is what makes SetDefaultScanners write
    // them.
    store->WriteInteger(SD::countSection(), SD::countKey(), 3);
    // The name here and the baud rate of scanner 1 must be overwritten. The seeds for scanners 2
    // and 3 equal the values expected below, so those two hold whether the key is rewritten or
    // kept.
    store->WriteString(SD::section(0), QStringLiteral("Name"), QStringLiteral("My Scanner"));
    store->WriteString(SD::section(1), QStringLiteral("Baud"), QStringLiteral("9600"));
    store->WriteString(SD::section(2), QStringLiteral("Baud"), QStringLiteral("9600"));
    store->WriteString(SD::section(3), QStringLiteral("Ignore If"), QStringLiteral("NONE"));
    SD::SetDefaultScanners(*store);

    EXPECT_EQ(store->ReadInteger(SD::countSection(), SD::countKey(), 0), 4);
    const struct
    {
        int scanner;
        const char *key, *value;
    } expected[] = {
        {0, "Name", "Welch Allyn Fixed Barcode"}, {0, "Baud", "4800"}, {0, "DataBits", "8"}, {0, "StopBits", "1"},
        {0, "Parity", "None"}, {0, "Command", "<1>"}, {0, "Ack Char", "13"}, {0, "Send Command", "1"},
        {0, "Ignore Bytes", "2"}, {0, "Ignore If", "1 NR"}, {0, "ScannerID", "<none>"},
        {1, "Name", "Welch Allyn Hand Held 232"}, {1, "Baud", "4800"}, {1, "Send Command", "0"},
        {1, "Ignore If", "1 NR"},
        {2, "Name", "Motorola DS457 Barcode Scanner"}, {2, "ScannerID", "1"}, {2, "Baud", "9600"},
        {2, "Command", "<none>"},
        {3, "Name", "Custom Scanner"}, {3, "Send Command", "0"}, {3, "Command", "<1>"}, {3, "Ignore Bytes", "<none>"},
        {3, "Ignore If", "NONE"},
    };
    for (const auto &e : expected)
        EXPECT_EQ(read(e.scanner, e.key), QLatin1String(e.value)) << e.scanner << " " << e.key;
}

TEST_F(Presets, FourOrMoreDefinitionsAreLeftAlone)
{
    store->WriteInteger(SD::countSection(), SD::countKey(), 5);
    store->WriteString(SD::section(0), QStringLiteral("Name"), QStringLiteral("My Scanner"));
    SD::SetDefaultScanners(*store);
    EXPECT_EQ(read(0, "Name"), QStringLiteral("My Scanner"));
    EXPECT_EQ(read(1, "Name"), QStringLiteral("<none>"));
    EXPECT_EQ(store->ReadInteger(SD::countSection(), SD::countKey(), 0), 5);
}

// The match is case-sensitive: "E" alone is enough for item 2, while "mark", an unknown letter and
// an empty text give -1.
TEST(ScannerDefinitions, ParityByTheFirstLetter)
{
    const struct
    {
        const char *stored;
        int item;
        SerialParity parity;
    } cases[] = {
        {"None", 0, SerialParity::None}, {"Odd", 1, SerialParity::Odd},   {"E", 2, SerialParity::Even},
        {"Mark", 3, SerialParity::Mark}, {"Space", 4, SerialParity::Space}, {"", -1, SerialParity::None},
        {"mark", -1, SerialParity::None}, {"Xyz", -1, SerialParity::None},
    };
    for (const auto &c : cases) {
        EXPECT_EQ(SD::parityItem(QLatin1String(c.stored)), c.item) << c.stored;
        // An item of -1 has no place in the list, so there is nothing to convert back and the
        // parity of such a row is not compared.
        if (c.item >= 0) {
            EXPECT_EQ(SD::parityOfItem(c.item), c.parity) << c.stored;
        }
    }
}

} // namespace
