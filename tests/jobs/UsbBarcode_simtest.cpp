// GetBarcode with the USB scanner (definition 2): a CDC scanner's line and a keyboard-mode
// scanner's keys, each on a pseudo-terminal behind a sysfs tree of the test's own, shown
// on the channel's frame; and the component's reason when no scanner is there.

#include "Pty.h"

#include "common/FakeUsbTree.h"
#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "engine/PellState.h"
#include "jobs/BarcodeInput.h"
#include "jobs/Jobs.h"

#include <QTimer>

#include <linux/input.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace {

class UsbBarcode : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(tree.isValid());
        ASSERT_TRUE(cdc.open());
        ASSERT_TRUE(keys.open());
        tree.addCdc(0, 1, cdc.slavePath(), {});
        tree.addKeyboard(4, 2, keys.slavePath(), QStringLiteral("Symbol Bar Code Scanner"), QStringLiteral("05e0"), {});
        engine.ChannelFrames[0] = &frame;
        engine.BarcodeScannerType = 2;
        barcode().usbServiceFactory = [this] { return std::make_unique<UsbScannerService>(tree.roots()); };
    }

    BarcodeInput &barcode() { return Jobs::of(engine).barcode; }

    // Bytes the scanner sends shortly after the read has triggered it.
    void sendSoon(const Pty &pty, const QByteArray &bytes)
    {
        QTimer::singleShot(100, [fd = pty.masterFd(), bytes] {
            (void)::write(fd, bytes.constData(), size_t(bytes.size()));
        });
    }

    FakeUsbTree tree;
    Pty cdc, keys;
    TestEngine engine;
    PellState frame;
};

TEST_F(UsbBarcode, ACdcScannersLineShowsOnTheFrame)
{
    engine.BarcodeAddress1 = QStringLiteral("1"); // the USB scanner id
    sendSoon(cdc, "USB-0042\r\n");
    EXPECT_TRUE(barcode().GetBarcode(0));
    EXPECT_EQ(frame.GetBarcodeValue(), QStringLiteral("USB-0042"));
    EXPECT_TRUE(frame.BarcodeOK);
    EXPECT_EQ(frame.GetOverrideError(), oeNone);
}

TEST_F(UsbBarcode, AKeyboardModeScannersKeysShowOnTheFrame)
{
    engine.BarcodeAddress1 = QStringLiteral("2");
    QByteArray bytes;
    for (const auto &[code, value] : {std::pair<quint16, qint32>{KEY_7, 1}, {KEY_7, 0}, {KEY_Z, 1}, {KEY_ENTER, 1}}) {
        input_event ev{};
        ev.type = EV_KEY;
        ev.code = code;
        ev.value = value;
        bytes.append(reinterpret_cast<const char *>(&ev), sizeof ev);
    }
    sendSoon(keys, bytes);
    EXPECT_TRUE(barcode().GetBarcode(0));
    EXPECT_EQ(frame.GetBarcodeValue(), QStringLiteral("7z"));
    EXPECT_TRUE(frame.BarcodeOK);
}

TEST_F(UsbBarcode, WithoutAScannerTheFrameShowsWhy)
{
    FakeUsbTree empty;
    barcode().usbServiceFactory = [&] { return std::make_unique<UsbScannerService>(empty.roots()); };
    EXPECT_FALSE(barcode().GetBarcode(0));
    EXPECT_EQ(frame.GetBarcodeValue(),
              QStringLiteral("No Motorola Barcode Scanner found.  Plesae ensure it is running in SNAPI mode"));
    EXPECT_FALSE(frame.BarcodeOK);
    EXPECT_EQ(frame.labBarcode.textColor, QColor(Qt::red));
    EXPECT_EQ(frame.GetOverrideError(), oeBarcode);
}

} // namespace
