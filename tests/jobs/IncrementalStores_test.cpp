// The registry store as the repository dialog and prompt list it and save it.

#include "common/QtPrinters.h"
#include "jobs/IncrementalStores.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

namespace {

// Checks how rows of a RepositoryList turn into numbered INC sections of a registry key and back.
// The tests fill the key through write or the store itself, then compare the column texts that
// ReadFromRegistry builds, or save a list with SaveToRegistry and look at what the key holds. They
// share one key, so SetUp and TearDown delete it around each test. The store member is built
// before SetUp runs, so its writes must still work after the key has been removed.
class RegistryStore : public ::testing::Test
{
protected:
    void SetUp() override { Registry().DeleteKey(IncrementalRegistryKey); }
    void TearDown() override { Registry().DeleteKey(IncrementalRegistryKey); }

    void write(const char *section, const char *name, const char *value)
    {
        store.WriteString(QLatin1String(section), QLatin1String(name), QLatin1String(value));
    }

    RegIniFile store{IncrementalRegistryKey};
};

TEST_F(RegistryStore, ListReaderDefaultsAndCount)
{
    // Count decides how far the sections are read: with 3, INC1 to INC3 are listed and INC5 is
    // left out although it exists.
    store.WriteInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 3);
    // INC1 has nothing but a description: the list shows a maximum of 100000 and "%u".
    write("INC1", "Description", "Serial");
    // Numbers may be stored in hex or decimal: 0x64 is listed as 100 and 0x00FF as 255. The
    // increment is 2^64 - 1, the top of the unsigned 64-bit range.
    write("INC2", "Current Value", "0x64");
    write("INC2", "Increment", "18446744073709551615");
    write("INC2", "Max", "0x00FF");
    write("INC2", "Format", "%d");
    write("INC2", "Increment On Success", "1");
    write("INC3", "Current Value", "2147483648");
    // The maximum lies below the current value, 2147483646 against 2147483648, which turns the
    // last column to YES.
    write("INC3", "Max", "2147483646");
    write("INC5", "Current Value", "5"); // beyond Count

    RepositoryList list;
    ReadFromRegistry(store, list, false, true);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[0].Caption, QStringLiteral("INC1"));
    EXPECT_EQ(list[0].Texts, (QStringList{"Serial", "0", "0", "1", "0", "100000", "%u", "NO", "NO"}));
    EXPECT_EQ(list[1].Texts,
              (QStringList{"", "100", "100", "18446744073709551615", "0", "255", "%d", "YES", "NO"}));
    // "%u" and "%d" part ways at 2^31; the limit flag is the run time's upper test.
    EXPECT_EQ(list[2].Texts, (QStringList{"", "2147483648", "2147483648", "1", "0", "2147483646", "%u", "NO", "YES"}));

    // Reading into a filled list replaces its rows, so the size stays 3. With the two flags
    // swapped a row has four columns, and the current value appears in hex and in its own format.
    ReadFromRegistry(store, list, true, false);
    ASSERT_EQ(list.size(), 3);
    EXPECT_EQ(list[1].Texts, (QStringList{"", "0x64", "100", "NO"}));
    EXPECT_EQ(list[2].Texts, (QStringList{"", "0x80000000", "2147483648", "YES"}));
}

TEST_F(RegistryStore, SaveRenumbersByPosition)
{
    RepositoryList list = {
        {QStringLiteral("INC1"), {"Serial", "0x0010", "16", "1", "0", "100000", "%u", "NO", "NO"}},
        {QStringLiteral("INC4"), {"MAC", "18446744073709551615", "x", "18446744073709551615", "5", "0", "%08X", "YES",
                                  "NO"}},
    };
    write("INC3", "Description", "Left from an earlier save");
    SaveToRegistry(store, list);
    // Saving also renames the rows in the caller's list, so the second row, INC4 before, is INC2
    // afterwards.
    EXPECT_EQ(list[1].Caption, QStringLiteral("INC2"));
    EXPECT_EQ(store.ReadInteger(QStringLiteral("Incrementals"), QStringLiteral("Count"), 0), 2);
    EXPECT_EQ(store.ReadSectionValues(QStringLiteral("INC2")),
              (QStringList{"Current Value=18446744073709551615", "Description=MAC", "Format=%08X",
                           "Increment=18446744073709551615", "Increment On Success=1", "Max=0", "Min=5"}));

    RepositoryList back;
    ReadFromRegistry(store, back, false, true);
    ASSERT_EQ(back.size(), 2);
    EXPECT_EQ(back[0].Texts, (QStringList{"Serial", "16", "16", "1", "0", "100000", "%u", "NO", "NO"}));
    // The third column is built anew from value and format: 2^64 - 1 through %08X gives its low 32
    // bits, FFFFFFFF, not the x that was saved.
    EXPECT_EQ(back[1].Texts, (QStringList{"MAC", "18446744073709551615", "FFFFFFFF", "18446744073709551615", "5",
                                          "0", "%08X", "YES", "NO"}));
    EXPECT_TRUE(store.KeyExists(QStringLiteral("INC3"))); // sections above Count may stay
}

TEST_F(RegistryStore, EmptySaveErasesTheWholeStore)
{
    write("Location", "Registry", "0");
    write("View", "Hex", "1");
    write("INC1", "Current Value", "1");
    EXPECT_FALSE(RegistryIsDefaultStore());

    RepositoryList empty;
    SaveToRegistry(store, empty);
    EXPECT_TRUE(store.ReadSections().isEmpty());
    EXPECT_TRUE(RegistryIsDefaultStore());
    // The stored 1 went with its section, so the default passed here comes back.
    EXPECT_FALSE(store.ReadBool(QStringLiteral("View"), QStringLiteral("Hex"), false));

    // The dialog may save again into the same key.
    RepositoryList one = {{QStringLiteral("INC7"), {"A", "1", "1", "1", "0", "0", "%d", "NO", "NO"}}};
    SaveToRegistry(store, one);
    EXPECT_EQ(store.ReadString(QStringLiteral("INC1"), QStringLiteral("Description"), QString()), QStringLiteral("A"));
}

} // namespace
