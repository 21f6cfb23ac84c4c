// The USB scanner component: its XML readers and data-label conversion as tables, its
// messages, and the time-out of a read whose barcode comes too late.

#include "common/FakeUsbTree.h"
#include "common/QtPrinters.h"
#include "jobs/MotorolaScanner.h"
#include "platform/Clock.h"

#include <gtest/gtest.h>

namespace {

// The odd rows fix how bad input comes out: a token without the 0x prefix ("41") and one whose
// digits are not hex ("0xZZ") each become the single character U+FFFF instead of being dropped.
// One digit is enough ("0x4" gives U+0004), digits past the second are ignored ("0x414243" gives
// only "A"), and doubled or trailing spaces add no character.
TEST(MotorolaScanner, ConvertDataLabelTakesTwoHexDigitsPerToken)
{
    const struct
    {
        const char *label;
        QString text;
    } cases[] = {
        {"0x41 0x42", "AB"},
        {"0x31  0x32 ", "12"},
        {"0x4", "\x04"},
        {"0x41 41 0xZZ", QStringLiteral("A") + QChar(char16_t(0xFFFF)) + QChar(char16_t(0xFFFF))},
        {"0xb0", QString(QChar(char16_t(0xB0)))},
        {"0x414243", "A"},
        {"", ""},
    };
    for (const auto &c : cases)
        EXPECT_EQ(TMotorolaScanner::ConvertDataLabel(QLatin1String(c.label)), c.text) << c.label;
}

// The label counts only on the path outArgs, arg-xml, scandata, datalabel. An event that is well
// formed but lacks that path leaves the stored barcode alone, while one that does not parse
// empties it, even though in the last row a complete label of 0x31 comes before the mismatched
// closing tag.
TEST(MotorolaScanner, BarcodeEventsTakeTheDataLabelOnlyWhereTheServicePutsIt)
{
    const struct
    {
        const char *name;
        const char *xml;
        QString barcode; // what the component holds after the event, starting from "old"
    } cases[] = {
        {"a barcode", "<outArgs><scannerID>1</scannerID><arg-xml><scandata><datatype>8</datatype>"
                      "<datalabel>0x53 0x4e</datalabel></scandata></arg-xml></outArgs>", "SN"},
        {"no data label", "<outArgs><arg-xml><scandata><rawdata>0x31</rawdata></scandata></arg-xml></outArgs>", "old"},
        {"another root", "<inArgs><arg-xml><scandata><datalabel>0x31</datalabel></scandata></arg-xml></inArgs>", "old"},
        {"a label not inside scandata", "<outArgs><arg-xml><datalabel>0x31</datalabel></arg-xml></outArgs>", "old"},
        {"a parse error", "<outArgs><arg-xml><scandata><datalabel>0x31</datalabel></scandata></outArgs>", ""},
    };
    for (const auto &c : cases) {
        // A new scanner for each row keeps one row's barcode out of the next. The seed label 0x6f
        // 0x6c 0x64 spells "old", and it is asserted first because a row expecting "old" proves
        // nothing unless the seed was stored.
        TMotorolaScanner scanner;
        scanner.BarcodeEvent(1, QStringLiteral("<outArgs><arg-xml><scandata><datalabel>0x6f 0x6c 0x64"
                                               "</datalabel></scandata></arg-xml></outArgs>"));
        ASSERT_EQ(scanner.Barcode(), QStringLiteral("old"));
        scanner.BarcodeEvent(1, QLatin1String(c.xml));
        EXPECT_EQ(scanner.Barcode(), c.barcode) << c.name;
    }
}

// The second scanner gives its firmware before its ID and has no serial number, so fields are
// found by element name and a missing one reads as empty. An index outside the list, on either
// side, returns nullptr.
TEST(MotorolaScanner, AddScannersReadsEachChildOfTheRoot)
{
    TMotorolaScanner scanner;
    scanner.AddScanners(QStringLiteral(
        "<scanners><scanner type=\"CDC\"><scannerID>1</scannerID><serialnumber>S1</serialnumber>"
        "<modelnumber>DS457</modelnumber><firmware>1.05</firmware><VID>1504</VID></scanner>"
        "<scanner type=\"USBHIDKB\"><firmware>2.00</firmware><scannerID>2</scannerID></scanner></scanners>"));
    ASSERT_EQ(scanner.GetScannerCount(), 2);
    const TScannerType *first = scanner.GetScanner(0);
    EXPECT_EQ(first->ScannerType, QStringLiteral("CDC"));
    EXPECT_EQ(first->ScannerID, QStringLiteral("1"));
    EXPECT_EQ(first->SerialNumber, QStringLiteral("S1"));
    EXPECT_EQ(first->ModelNumber, QStringLiteral("DS457"));
    EXPECT_EQ(first->Firmware, QStringLiteral("1.05"));
    EXPECT_EQ(scanner.GetScanner(1)->ScannerType, QStringLiteral("USBHIDKB"));
    EXPECT_EQ(scanner.GetScanner(1)->SerialNumber, QString());
    EXPECT_EQ(scanner.GetScanner(2), nullptr);
    EXPECT_EQ(scanner.GetScanner(-1), nullptr);

    // A parse error ends the list where it failed; a new list replaces the old one.
    scanner.AddScanners(QStringLiteral("<scanners><scanner type=\"CDC\"><scannerID>7</scannerID></scanner>"
                                       "<scanner type=\"CDC\"><scannerID>8</scanner></scanners>"));
    // Scanner 7 was complete before the error and is kept; scanner 8, whose scannerID is closed by
    // the wrong tag, is not added. A count of 1 also shows that the two scanners of the earlier
    // list are gone.
    ASSERT_EQ(scanner.GetScannerCount(), 1);
    EXPECT_EQ(scanner.GetScanner(0)->ScannerID, QStringLiteral("7"));
}

TEST(MotorolaScanner, InitialiseFailsWithTheComponentsMessages)
{
    FakeUsbTree empty;
    // The factory captures the tree by reference, so the tree is declared before the scanner and
    // outlives it.
    TMotorolaScanner none([&] { return std::make_unique<UsbScannerService>(empty.roots()); });
    QString message;
    EXPECT_FALSE(none.Initialise(message));
    EXPECT_EQ(message, QStringLiteral("No Motorola Barcode Scanner found.  Plesae ensure it is running in SNAPI mode"));
    EXPECT_FALSE(none.Initialized());

    FakeUsbTree unreadable;
    unreadable.addCdc(0, 1, QString(), {});
    TMotorolaScanner blocked([&] { return std::make_unique<UsbScannerService>(unreadable.roots()); });
    QString result;
    EXPECT_FALSE(blocked.GetBarcode(QStringLiteral("1"), result)) << "a read initialises first";
    // Only the start of the text is compared exactly; the device name is then looked for anywhere
    // in the remainder.
    EXPECT_TRUE(result.startsWith(QStringLiteral("Error creating connectio to Scanner Core Services, please ensure "
                                                 "you have installed Motorola_CoreScanner_Driver \r\nNo USB scanner "
                                                 "can be read: ")))
        << result.toStdString();
    EXPECT_TRUE(result.contains(QLatin1String("ttyACM0"))) << result.toStdString();
}

TEST(MotorolaScanner, ABarcodeAfterTheTimeOutBelongsToNoRead)
{
    FakeClock clock;
    // Nothing in the test moves the fake clock, so the wait inside GetBarcode has to advance it.
    // The bounds below put the default time-out at 3000 ms, with less than 400 ms on top for the
    // last step of the wait.
    Clock::ScopedSource useClock(&clock);
    FakeUsbTree tree;
    tree.addCdc(0, 1, QStringLiteral("/dev/null"), {});
    TMotorolaScanner scanner([&] { return std::make_unique<UsbScannerService>(tree.roots()); });
    QString message;
    ASSERT_TRUE(scanner.Initialise(message)) << message.toStdString();
    ASSERT_EQ(scanner.GetScannerCount(), 1);

    const qint64 start = clock.nowMs();
    // Starting from "x" shows that a failed read empties the caller's string.
    QString result = QStringLiteral("x");
    EXPECT_FALSE(scanner.GetBarcode(QStringLiteral("1"), result));
    EXPECT_EQ(result, QString());
    EXPECT_GE(clock.nowMs() - start, 3000);
    EXPECT_LT(clock.nowMs() - start, 3400);

    scanner.BarcodeEvent(1, QStringLiteral("<outArgs><arg-xml><scandata><datalabel>0x4c</datalabel></scandata>"
                                           "</arg-xml></outArgs>"));
    EXPECT_EQ(scanner.Barcode(), QStringLiteral("L")) << "stored";
    // With no time to wait, the read could succeed only by handing out the stored "L", which came
    // from the late event.
    scanner.setTimeout(0);
    EXPECT_FALSE(scanner.GetBarcode(QStringLiteral("1"), result)) << "the next read clears it before its trigger";
    EXPECT_EQ(result, QString());

    EXPECT_FALSE(scanner.GetBarcode(QStringLiteral("9"), result)) << "an unknown scanner is not triggered";
}

} // namespace
