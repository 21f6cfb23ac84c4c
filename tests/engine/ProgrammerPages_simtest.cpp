// Page reads with their block trailer, the barcode pass-through and the ASCII text mode,
// against the simulator.

#include "ProgrammerRig.h"

#include "platform/Clock.h"
#include "engine/ProgrammerOps.h"

#include <vector>

namespace {

using PagesSim = ProgrammerRig;

// Fills a store so that neighbouring bytes differ: index 0 gives 3, index 1 gives 10, index 36
// gives 255 and index 37 wraps round to 6. Data shifted by one byte therefore fails the
// comparison.
QByteArray patternStore(int bytes)
{
    QByteArray store(bytes, '\0');
    for (int i = 0; i < bytes; ++i)
        store[i] = char((i * 7 + 3) & 0xFF);
    return store;
}

TEST_F(PagesSim, PageReadAppendsPageNumberAndChecksum)
{
    // The two bytes of this page number differ, so the checks on block[256] and block[257] also
    // prove that the high byte comes first.
    const int page = 0x0102;
    const QByteArray store = patternStore((page + 1) * 256);
    program(0, [&](SimProgrammer &p) { p.projectStore = store; });
    // 256 data bytes, two for the page number and one for the checksum make 259.
    std::vector<quint8> block(259, 0xEE);
    ASSERT_TRUE(ProgrammerOps::ReadPage(coms, '0', block, page, 256));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(block.data()), 256), store.mid(page * 256, 256));
    EXPECT_EQ(block[256], 0x01);
    EXPECT_EQ(block[257], 0x02);
    quint8 sum = 0;
    for (quint8 b : block)
        sum = quint8(sum + b);
    // Worked through: the data holds each byte value once and sums to 128 modulo 256, the page
    // number adds 3, so the checksum has to be 125 to reach 256.
    EXPECT_EQ(sum, 0) << "the trailer makes the block sum to zero";
}

TEST_F(PagesSim, LongPageReadAppendsNothing)
{
    const QByteArray store = patternStore(3 * 264);
    program(0, [&](SimProgrammer &p) { p.projectStore = store; });
    // Three bytes more than the page, filled with 0xEE, would reveal a trailer. A 264-byte page
    // must leave them as they were.
    std::vector<quint8> block(267, 0xEE);
    ASSERT_TRUE(ProgrammerOps::ReadPage(coms, '0', block, 2, 264));
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(block.data()), 264), store.mid(2 * 264, 264));
    EXPECT_EQ(block[264], 0xEE);
    EXPECT_EQ(block[265], 0xEE);
    EXPECT_EQ(block[266], 0xEE);
}

TEST_F(PagesSim, PageReadNeverWritesPastASmallBuffer)
{
    std::vector<quint8> block(258, 0xEE);
    const int before = bus.requestsServed();
    // The span is two bytes short of the 259 needed, and the byte just behind it serves as a
    // guard. The size is checked first, so not even a request goes out on the bus.
    EXPECT_FALSE(ProgrammerOps::ReadPage(coms, '0', std::span<quint8>(block).first(257), 0, 256));
    EXPECT_EQ(block[257], 0xEE);
    EXPECT_EQ(bus.requestsServed(), before);
}

TEST_F(PagesSim, PageReadFromASilentProgrammerFails)
{
    program(0, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    std::vector<quint8> block(259, 0);
    EXPECT_FALSE(ProgrammerOps::ReadPage(coms, '0', block, 0, 256));
}

// Adds a programmer with a barcode device at node 5 and runs the waits on a fake clock. useClock
// is declared after clock so that it is destroyed first, while the clock it points to still
// exists.
class BarcodeSim : public ProgrammerRig
{
protected:
    void SetUp() override
    {
        ProgrammerRig::SetUp();
        bus.addProgrammer(5);
        program(5, [](SimProgrammer &p) { p.barcodeDevice = true; });
    }
    FakeClock clock;
    Clock::ScopedSource useClock{&clock};
};

TEST_F(BarcodeSim, ScannerRepliesBecomeBarcodesOrErrors)
{
    struct Case
    {
        QByteArray scanner;
        int delayPolls;
        bool ok;
        QString barcode;
        QString error;
    };
    // The leading "1 " is removed from an answer, and so are line breaks inside it. NR is reported
    // as no data. An answer held back for one poll is still accepted, but one held back for five
    // is a timeout.
    const Case cases[] = {
        {"1 ABC123", 0, true, "ABC123", ""},
        {"1 AB\r\nC12", 1, true, "ABC12", ""},
        {"1 NR", 0, false, "", "Read No Data"},
        {"1 X", 5, false, "", "Barcode Read timeout..."},
    };
    for (const Case &c : cases) {
        program(5, [&](SimProgrammer &p) {
            p.scannerText[2] = c.scanner;
            p.scannerDelayPolls = c.delayPolls;
            // Text already waiting from an earlier scan must be discarded; it may not turn up in
            // the barcode.
            p.scannerWaiting[2] = "stale";
        });
        QString barcode = "before";
        QString error;
        EXPECT_EQ(ProgrammerOps::OldReadBarcode(coms, '5', 2, barcode, error), c.ok) << c.scanner.constData();
        // The barcode is compared only after a success, so its content after a failed read is left
        // open.
        if (c.ok) {
            EXPECT_EQ(barcode, c.barcode);
        }
        EXPECT_EQ(error, c.error) << c.scanner.constData();
    }
}

TEST_F(BarcodeSim, SilentBarcodeNodeReportsTheCommsError)
{
    program(5, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    QString barcode;
    QString error;
    EXPECT_FALSE(ProgrammerOps::OldReadBarcode(coms, '5', 0, barcode, error));
    // A node that does not answer gives the link's own timeout text, which differs from the
    // scanner's "Barcode Read timeout...".
    EXPECT_EQ(error, coms.GetCommsError(TBrixComs::CommsTimeout));
}

TEST_F(PagesSim, TextModeOnAndOff)
{
    FakeClock clock;
    Clock::ScopedSource useClock(&clock);
    QString message;
    ASSERT_TRUE(ProgrammerOps::SimpleComms(coms, '1', true, message));
    EXPECT_EQ(message, "Switched to ASCII Text Communications Protocol successfully.");
    EXPECT_TRUE(programmer(1).textMode);

    ASSERT_TRUE(ProgrammerOps::SimpleComms(coms, '1', false, message));
    EXPECT_EQ(message, "Switched off ASCII Text Communications Protocol successfully.");
    EXPECT_FALSE(programmer(1).textMode);
    ASSERT_TRUE(engine.programmer().GetSystemStatus(1, 1, true)) << "framed requests are answered again";
}

TEST_F(PagesSim, TextModeSwitchFailsOnASilentProgrammer)
{
    program(1, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    QString message;
    EXPECT_FALSE(ProgrammerOps::SimpleComms(coms, '1', true, message));
    EXPECT_EQ(message, "Failed to switch ASCII Text Communications Protocol on.");
}

TEST_F(PagesSim, UnmatchedTextAnswerWaitsTwoWindowsAndHandsBackWhatCame)
{
    FakeClock clock;
    Clock::ScopedSource useClock(&clock);
    program(0, [](SimProgrammer &p) { p.textMode = true; });
    QString received = "x";
    const qint64 start = clock.nowMs();
    EXPECT_FALSE(ProgrammerOps::SendSimpleText(coms, '0', "GO BINARY\r\n", "READY\r\n", received));
    EXPECT_EQ(received, "") << "the second try got nothing back: the first answer ended text mode";
    // The two tries wait at least 2000 ms between them, measured on the fake clock.
    EXPECT_GE(clock.nowMs() - start, 2000);
}

} // namespace
