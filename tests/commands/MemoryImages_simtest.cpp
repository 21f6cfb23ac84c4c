// Images on their way into the target and back, over a simulated programmer on a
// pseudo-terminal, checked byte for byte against its memories: hex and S-record images
// written and verified at their own addresses on flash and EEPROM, ending at their last byte
// in a memory preloaded around them, a boot loader and application pair in both orders, an
// image written away from its addresses failing verify, polled writes landing where the
// other writes do, ranges that hold none of a file's data (around it or in a hole
// between its records) refused before anything is sent, binary files whose length -1 ends at
// their last byte, a hex record outside the image failing the line, and an image with holes
// written and read page by page where it holds data, keeping the target's bytes in between.

#include "CommandsSimFixture.h"

#include "engine/ScriptFile.h"
#include "formats/Hexfile.h"
#include "jobs/TransferTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

constexpr int FlashPage = 256;
constexpr int EepromPage = 16;

class MemoryImagesSim : public CommandsSimTest
{
protected:
    void SetUp() override
    {
        CommandsSimTest::SetUp();
        program([](SimProgrammer &p) {
            p.systemState = SimState::NimbusMode;
            p.testFamily = 7;
            p.testFlashUnit = FlashPage;
            p.testEepromUnit = EepromPage;
            // The diagnostics read after each write report the same device and pages.
            p.diagnostics[47] = char(7);
            p.diagnostics[48] = char(EepromPage);
            p.diagnostics[49] = char((FlashPage / 2) >> 8);
            p.diagnostics[50] = char((FlashPage / 2) & 0xFF);
        });
        frame.MicroType = QChar(7);
        frame.DeviceFlashAlign = FlashPage;
        frame.DeviceEepromAlign = EepromPage;
        engine.AutoProgram = true;
    }

    // The lines as the runner steps through them: a waiting line runs again after the
    // tick's status poll, from the script where a polled write leaves its continuation.
    bool runLines(const QStringList &lines)
    {
        QStringList &script = engine.ScriptLines[0];
        script = lines;
        for (int i = 0; i < script.size(); ++i) {
            engine.CurrentLine[0] = i;
            bool ok = run(script.at(i));
            for (int tick = 0; ok && wait && tick < 2000; ++tick) {
                engine.programmer().GetSystemStatus(0, 1, false);
                ok = run(script.at(i));
            }
            if (!ok || wait)
                return false;
        }
        return true;
    }

    QString path(const QString &name) const { return QDir(dir.path()).filePath(name); }
    void writeFile(const QString &name, const QByteArray &content) const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(content);
    }
    void hexFile(const QString &name, int address, const QByteArray &data) const
    {
        ASSERT_TRUE(SaveHexFile(path(name), reinterpret_cast<const std::uint8_t *>(data.constData()),
                                int(data.size()), address));
    }
    // Pages of the given size that the bytes [address, address + size) touch.
    static int pagesOf(int address, int size, int page)
    {
        return (address + size + page - 1) / page - address / page;
    }
    // A pattern of bytes in [from, to) of a memory, none of them 0xFF; it is returned.
    QByteArray preload(bool toFlash, int from, int to, quint32 seed)
    {
        const QByteArray pattern = randomImage(to - from, seed);
        program([&](SimProgrammer &p) {
            SimMemory &m = toFlash ? p.targetFlash : p.targetEeprom;
            m.erase();
            m.write(std::uint32_t(from), pattern);
        });
        return pattern;
    }
    QByteArray flash(int address, int count) const { return programmer().targetFlash.read(address, count); }
    QByteArray eeprom(int address, int count) const { return programmer().targetEeprom.read(address, count); }
    void setFlash(const QByteArray &content)
    {
        program([&](SimProgrammer &p) {
            p.targetFlash.erase();
            p.targetFlash.write(0, content);
        });
    }
};

TEST_F(MemoryImagesSim, ImagesAreWrittenAndVerifiedAtTheirOwnAddresses)
{
    const struct
    {
        const char *name;
        bool flash;
        int address;
        int size;
    } cases[] = {
        {"at100.hex", true, 0x100, 0x300},
        {"unaligned.hex", true, 0x1F0, 0x30},  // inside pages that hold other data
        {"across64k.hex", true, 0xFFF8, 0x40}, // extended segment records
        {"at20000.hex", true, 0x20000, 0x200}, // extended linear records
        {"mixed.s19", false, 0x10, 0x30},
    };
    const QByteArray around = randomImage(0x400, 40);
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        const QByteArray image = randomImage(c.size, quint32(c.address));
        if (name.endsWith(QLatin1String(".s19")))
            writeFile(name, sRecords(c.address, image));
        else
            hexFile(name, c.address, image);
        // The pages around the image hold data of their own, which the write keeps.
        const int pageStart = c.address & ~(FlashPage - 1);
        program([&](SimProgrammer &p) {
            (c.flash ? p.targetFlash : p.targetEeprom).write(std::uint32_t(pageStart), around.left(c.address - pageStart));
        });
        const QString memory = c.flash ? QStringLiteral("FLASH") : QStringLiteral("EEPROM");
        ASSERT_TRUE(runLines({QStringLiteral("NMB%1WRITE -1 -1 HEXFILE -1 #%2#").arg(memory, name)}))
            << message.toStdString();
        const QByteArray stored = c.flash ? flash(c.address, c.size) : eeprom(c.address, c.size);
        EXPECT_EQ(stored, image);
        EXPECT_EQ(c.flash ? flash(pageStart, c.address - pageStart) : eeprom(pageStart, c.address - pageStart),
                  around.left(c.address - pageStart));

        const QString verify = QStringLiteral("QDK%1VERIFY ").arg(memory);
        for (const QString &range : {QStringLiteral("-1 -1"), QStringLiteral("%1 %2").arg(c.address).arg(c.size),
                                     QStringLiteral("%1 %2").arg(c.address + 3).arg(c.size - 5)}) {
            SCOPED_TRACE(range.toStdString());
            EXPECT_TRUE(run(verify + range + QStringLiteral(" FILE #") + name + QLatin1Char('#')))
                << message.toStdString();
            EXPECT_EQ(message, QStringLiteral("Verify PASS"));
        }
    }
}

TEST_F(MemoryImagesSim, ImagesEndAtTheirLastByte)
{
    // Each image written and verified at its own addresses (start and length -1) in a
    // memory that holds data all around it: only the image's bytes change, one write request
    // goes out per page the image touches and the verify reads those pages only.
    const struct
    {
        const char *name;
        char sRecord; // the S-record data type, or 0 for Intel HEX
        bool flash;
        bool polled;
        int address;
        int size;
    } cases[] = {
        {"polled.hex", 0, true, true, 0x300, 0x80},
        {"across64k.hex", 0, true, false, 0xFFF8, 0x40}, // extended segment records
        {"above64k.s28", '2', true, false, 0x2F0C0, 0x180},
        {"above1m.s37", '3', true, false, 0x123480, 0x100},
        {"above1m.hex", 0, true, true, 0x1F0010, 0x230}, // extended linear records
        {"eeprom.hex", 0, false, false, 0x13, 0x2A},
        {"eeprom.s19", '1', false, true, 0x47, 0x19},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const QString name = QLatin1String(c.name);
        const QByteArray image = randomImage(c.size, quint32(c.address));
        if (c.sRecord)
            writeFile(name, sRecords(c.address, image, c.sRecord));
        else
            hexFile(name, c.address, image);
        const int page = c.flash ? FlashPage : EepromPage;
        const int from = std::max(0, c.address - 0x800);
        const int to = c.address + c.size + 0x800;
        QByteArray expected = preload(c.flash, from, to, quint32(c.size));
        expected.replace(c.address - from, c.size, image);

        const QString memory = c.flash ? QStringLiteral("FLASH") : QStringLiteral("EEPROM");
        const int writes = programmer().blockWrites;
        ASSERT_TRUE(runLines({QStringLiteral("NMB%1%2WRITE -1 -1 HEXFILE -1 #%3#")
                                  .arg(c.polled ? QStringLiteral("POLLED") : QString(), memory, name)}))
            << message.toStdString();
        EXPECT_EQ(c.flash ? flash(from, to - from) : eeprom(from, to - from), expected);
        EXPECT_EQ(programmer().blockWrites - writes, pagesOf(c.address, c.size, page));

        const int reads = programmer().blockReads;
        EXPECT_TRUE(run(QStringLiteral("QDK%1VERIFY -1 -1 FILE #%2#").arg(memory, name))) << message.toStdString();
        EXPECT_EQ(message, QStringLiteral("Verify PASS"));
        EXPECT_EQ(programmer().blockReads - reads, pagesOf(c.address, c.size, page));
    }
}

TEST_F(MemoryImagesSim, ALengthOfMinusOneEndsAtTheImagesLastByte)
{
    // A start of its own with length -1 takes the image from that address to its end.
    const QByteArray image = randomImage(0x300, 9);
    hexFile(QStringLiteral("app.hex"), 0x100, image);
    QByteArray expected = preload(true, 0, 0x1000, 10);
    expected.replace(0x200, 0x200, image.mid(0x100));
    ASSERT_TRUE(runLines({QStringLiteral("NMBFLASHWRITE 0x200 -1 HEXFILE -1 #app.hex#")})) << message.toStdString();
    EXPECT_EQ(flash(0, 0x1000), expected);

    const int reads = programmer().blockReads;
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY 0x200 -1 FILE #app.hex#"))) << message.toStdString();
    EXPECT_EQ(programmer().blockReads - reads, 2);
}

TEST_F(MemoryImagesSim, BootLoaderAndApplicationPairInBothOrders)
{
    // Each written at its own addresses keeps the other, whichever goes first; the second
    // pair shares a page, which the later write reads back.
    const struct
    {
        int split; // where the application ends and the boot loader begins
    } pairs[] = {{0x600}, {0x5C0}};
    for (const auto &pair : pairs) {
        const QByteArray application = randomImage(pair.split - 0x100, 1);
        const QByteArray bootLoader = randomImage(0x800 - pair.split, 2);
        hexFile(QStringLiteral("app.hex"), 0x100, application);
        hexFile(QStringLiteral("boot.hex"), pair.split, bootLoader);
        const QString app = QStringLiteral("NMBFLASHWRITE -1 -1 HEXFILE -1 #app.hex#|Application");
        const QString boot = QStringLiteral("NMBFLASHWRITE -1 -1 HEXFILE -1 #boot.hex#|Boot loader");
        for (const QStringList &writes : {QStringList{app, boot}, QStringList{boot, app}}) {
            SCOPED_TRACE(
                QStringLiteral("split 0x%1, %2 first").arg(pair.split, 0, 16).arg(writes.first()).toStdString());
            QByteArray expected = preload(true, 0, 0x1000, 3);
            expected.replace(0x100, int(application.size()), application);
            expected.replace(pair.split, int(bootLoader.size()), bootLoader);
            ASSERT_TRUE(runLines(writes + QStringList{QStringLiteral("QDKFLASHVERIFY -1 -1 FILE #app.hex#"),
                                                      QStringLiteral("QDKFLASHVERIFY -1 -1 FILE #boot.hex#")}))
                << message.toStdString();
            EXPECT_EQ(flash(0, 0x1000), expected);
        }
    }
}

TEST_F(MemoryImagesSim, AnImageWrittenAwayFromItsAddressesFailsAtItsFirstByte)
{
    const QByteArray image = randomImage(0x100, 3);
    hexFile(QStringLiteral("app.hex"), 0x100, image);
    // Without the file offset -1 the image's own range is taken from its offset 0, where the
    // file holds nothing: the line fails before anything is sent.
    const int served = bus.requestsServed();
    EXPECT_FALSE(run(QStringLiteral("NMBFLASHWRITE -1 -1 HEXFILE #app.hex#")));
    EXPECT_EQ(message, QStringLiteral("Error - File offset 0x000000 is outside the data of '") + path("app.hex")
                           + QStringLiteral("'."));
    EXPECT_EQ(bus.requestsServed(), served);

    // Written 0x100 bytes further on, it fails verify at its first byte.
    ASSERT_TRUE(runLines({QStringLiteral("NMBFLASHWRITE 0x200 0x100 HEXFILE 0x100 #app.hex#")}))
        << message.toStdString();
    ASSERT_EQ(flash(0x200, 0x100), image);
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY -1 -1 FILE #app.hex#")));
    EXPECT_EQ(message, QStringLiteral("FLASH Verify FAIL\nStart Address:\t\t0x0100\nEnd Address:\t\t0x01FF\n\n"
                                      "Verify Error at byte:\t0x0100\nBuffer = 0x")
                           + QString::asprintf("%02X", std::uint8_t(image[0])) + QStringLiteral(" and Target = 0xFF"));
}

TEST_F(MemoryImagesSim, AHoleOfTheImageIsNoData)
{
    // The file holds 0x1000-0x10FF and 0x2000-0x20FF.
    const QByteArray low = randomImage(0x100, 11);
    const QByteArray high = randomImage(0x100, 12);
    writeFile(QStringLiteral("HOLE.HEX"), sRecords(0x1000, low) + sRecords(0x2000, high));
    const QByteArray before = preload(true, 0, 0x3000, 13);
    const QString outside = QStringLiteral("Error - File offset 0x001800 is outside the data of '")
                            + path(QStringLiteral("HOLE.HEX")) + QStringLiteral("'.");
    const struct
    {
        const char *line;
        QString message;
    } refused[] = {
        {"NMBFLASHWRITE 0x1800 0x10 HEXFILE 0x1800 #HOLE.HEX#", outside},
        {"NMBPOLLEDFLASHWRITE 0x1800 0x10 HEXFILE 0x1800 #HOLE.HEX#", outside},
        {"NMBFLASHWRITE 0x1800 -1 HEXFILE 0x2100 #HOLE.HEX#",
         QStringLiteral("Error - File offset 0x002100 is outside the data of '") + path(QStringLiteral("HOLE.HEX"))
             + QStringLiteral("'.")},
        {"NMBFLASHWRITE 0x1000 0 HEXFILE -1 #HOLE.HEX#",
         QStringLiteral("Error - A length of 0 at file offset 0x001000 takes no data of '")
             + path(QStringLiteral("HOLE.HEX")) + QStringLiteral("'.")},
        {"QDKFLASHVERIFY 0x1800 0x10 FILE #HOLE.HEX#",
         QStringLiteral("Error - Nothing to compare: the verify range 0x001800 to 0x00180F holds no data of '")
             + path(QStringLiteral("HOLE.HEX")) + QStringLiteral("'.")},
    };
    for (const auto &c : refused) {
        SCOPED_TRACE(c.line);
        const int served = bus.requestsServed();
        EXPECT_FALSE(run(QLatin1String(c.line)));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(bus.requestsServed(), served);
        EXPECT_EQ(flash(0, 0x3000), before);
    }

    // A range that takes some of the file's bytes writes them and the rest of the range
    // blank; the page around it keeps its data.
    QByteArray expected = before;
    expected.replace(0x10F0, 0x20, low.right(0x10) + QByteArray(0x10, char(0xFF)));
    ASSERT_TRUE(runLines({QStringLiteral("NMBFLASHWRITE 0x10F0 0x20 HEXFILE -1 #HOLE.HEX#")})) << message.toStdString();
    EXPECT_EQ(flash(0, 0x3000), expected);
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY 0x10F0 0x20 FILE #HOLE.HEX#"))) << message.toStdString();
}

TEST_F(MemoryImagesSim, AVerifyThatComparesNothingFails)
{
    const QByteArray image = randomImage(0x300, 14);
    hexFile(QStringLiteral("C100.HEX"), 0x100, image);
    program([&](SimProgrammer &p) { p.targetFlash.write(0x100, image); });
    const QString file = path(QStringLiteral("C100.HEX"));
    const struct
    {
        const char *line;
        QString message;
    } cases[] = {
        {"QDKFLASHVERIFY 0x1000 0x10 FILE #C100.HEX#",
         QStringLiteral("Error - Nothing to compare: the verify range 0x001000 to 0x00100F holds no data of '") + file
             + QStringLiteral("'.")},
        {"QDKFLASHVERIFY 0 0x100 FILE #C100.HEX#",
         QStringLiteral("Error - Nothing to compare: the verify range 0x000000 to 0x0000FF holds no data of '") + file
             + QStringLiteral("'.")},
        // From the image's end on, length -1 leaves nothing of it.
        {"QDKFLASHVERIFY 0x400 -1 FILE #C100.HEX#",
         QStringLiteral("Error - Nothing to compare: the verify range at 0x000400 is empty.")},
        {"QDKFLASHVERIFY 0x100 0 FILE #C100.HEX#",
         QStringLiteral("Error - Nothing to compare: the verify range at 0x000100 is empty.")},
        {"QDKEEPROMVERIFY 0x20 0 HEXSTRING #",
         QStringLiteral("Error - Nothing to compare: the verify range at 0x000020 is empty.")},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        const int served = bus.requestsServed();
        EXPECT_FALSE(run(QLatin1String(c.line)));
        EXPECT_EQ(message, c.message);
        EXPECT_EQ(bus.requestsServed(), served);
    }
    // A range that holds one byte of the image compares it.
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY 0xF0 0x11 FILE #C100.HEX#"))) << message.toStdString();
    program([&](SimProgrammer &p) { p.flipTargetBits(SimProgrammer::Memory::Flash, 0x100, 0x01); });
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY 0xF0 0x11 FILE #C100.HEX#")));
    EXPECT_TRUE(message.contains(QStringLiteral("Verify Error at byte:\t0x0100"))) << message.toStdString();
}

TEST_F(MemoryImagesSim, PolledWritesLandWhereTheOtherWritesDo)
{
    const QByteArray before = randomImage(0x800, 4);
    hexFile(QStringLiteral("odd.hex"), 0x2F0, randomImage(0x30, 5));
    writeFile(QStringLiteral("await.bin"), randomImage(0x120, 6));
    const struct
    {
        const char *line; // with %1 for the write's keyword
        int address;
        QByteArray data;
    } cases[] = {
        {"NMB%1 0x103 4 DWORD 0x11223344", 0x103, bytes({0x11, 0x22, 0x33, 0x44})},
        {"NMB%1 -1 -1 HEXFILE -1 #odd.hex#", 0x2F0, randomImage(0x30, 5)},
        // A file name with "wait" in it is a write, not the continuation of one.
        {"NMB%1 0x1E0 -1 FILE #await.bin#", 0x1E0, randomImage(0x120, 6)},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.line);
        setFlash(before);
        ASSERT_TRUE(runLines({QString::fromLatin1(c.line).arg(QLatin1String("FLASHWRITE"))})) << message.toStdString();
        const QByteArray written = flash(0, 0x800);
        EXPECT_EQ(written.mid(c.address, int(c.data.size())), c.data);
        EXPECT_EQ(written.left(c.address), before.left(c.address));

        setFlash(before);
        ASSERT_TRUE(runLines({QString::fromLatin1(c.line).arg(QLatin1String("POLLEDFLASHWRITE"))}))
            << message.toStdString();
        EXPECT_EQ(flash(0, 0x800), written);
    }

    // The second memory alike.
    program([&](SimProgrammer &p) { p.targetEeprom.write(0, before.left(0x40)); });
    ASSERT_TRUE(runLines({QStringLiteral("NMBPOLLEDEEPROMWRITE 0x13 2 WORD 0x1234")})) << message.toStdString();
    EXPECT_EQ(eeprom(0, 0x40), before.left(0x13) + bytes({0x34, 0x12}) + before.mid(0x15, 0x2B));
}

// A text a script saved by a Windows editor writes into the target: the bytes its file holds
// (the euro sign, curly quotes, a dash, s with caron as their Windows-1252 bytes), written and
// verified, its lines read by the station's own script reader.
TEST_F(MemoryImagesSim, AScriptsWindowsLettersAreWrittenAsItsBytes)
{
    const QByteArray text = "Lot\x80\x93" "A\x94\x96\x9A\xE9";
    QByteArray stored;
    QString said;
    const QByteArray length = QByteArray::number(text.size());
    ASSERT_TRUE(ScriptFile::pack(";VSFHeader|lot\r\nNMBEEPROMWRITE 0x10 -1 STRING " + text
                                     + "\r\nQDKEEPROMVERIFY 0x10 " + length + " STRING #" + text + "#\r\n",
                                 stored, said))
        << said.toStdString();
    writeFile(QStringLiteral("lot.VSF"), stored);
    QStringList lines;
    ASSERT_TRUE(ScriptFile::loadChannelScript(path(QStringLiteral("lot.VSF")), lines, said)) << said.toStdString();
    program([](SimProgrammer &p) { p.targetEeprom.erase(); });
    ASSERT_TRUE(runLines(lines)) << message.toStdString();
    EXPECT_EQ(eeprom(0x10, int(text.size())), text);
    EXPECT_EQ(eeprom(0x10 + int(text.size()), 1), QByteArray(1, char(0xFF))) << "nothing past the text";
}

TEST_F(MemoryImagesSim, ABinaryFileWithAGivenStartEndsAtItsLastByte)
{
    // With the file offset -1 the file is read from the start's position on, so length -1
    // takes its bytes from there to its last; with an offset of its own, from that offset.
    const QByteArray file = randomImage(0x200, 21);
    writeFile(QStringLiteral("B200.BIN"), file);
    const struct
    {
        const char *line;
        int address;
        int from; // file position of the first byte written
        int size;
    } writes[] = {
        {"NMBFLASHWRITE 0x100 -1 HEXFILE -1 #B200.BIN#", 0x100, 0x100, 0x100},
        {"NMBPOLLEDFLASHWRITE 0x100 -1 HEXFILE -1 #B200.BIN#", 0x100, 0x100, 0x100},
        {"NMBFLASHWRITE 0x180 -1 FILE -1 #B200.BIN#", 0x180, 0x180, 0x80},
        {"NMBFLASHWRITE 0x300 -1 FILE 0x40 #B200.BIN#", 0x300, 0x40, 0x1C0},
        {"NMBFLASHWRITE 0x300 -1 FILE 0 #B200.BIN#", 0x300, 0, 0x200},
    };
    for (const auto &c : writes) {
        SCOPED_TRACE(c.line);
        QByteArray expected = preload(true, 0, 0x1000, 22);
        expected.replace(c.address, c.size, file.mid(c.from, c.size));
        const int before = programmer().blockWrites;
        ASSERT_TRUE(runLines({QLatin1String(c.line)})) << message.toStdString();
        EXPECT_EQ(flash(0, 0x1000), expected);
        EXPECT_EQ(programmer().blockWrites - before, pagesOf(c.address, c.size, FlashPage));
    }

    // The verify lays the file from the base offset ('#' field 3) on: length -1 ends where the
    // file's last byte lies. The file is at 0 and again at 0x400; the rest holds other data.
    QByteArray target = preload(true, 0, 0x1000, 23);
    target.replace(0, 0x200, file);
    target.replace(0x400, 0x200, file);
    setFlash(target);
    const struct
    {
        const char *line;
        int reads;
    } verifies[] = {
        {"QDKFLASHVERIFY 0x100 -1 FILE #B200.BIN#", 1},
        {"QDKFLASHVERIFY 0x180 -1 FILE #B200.BIN#", 1},
        {"QDKFLASHVERIFY 0x500 -1 FILE #B200.BIN#0x400#", 1},
        {"QDKFLASHVERIFY 0x400 -1 FILE #B200.BIN#0x400#", 2},
    };
    for (const auto &c : verifies) {
        SCOPED_TRACE(c.line);
        const int before = programmer().blockReads;
        EXPECT_TRUE(run(QLatin1String(c.line))) << message.toStdString();
        EXPECT_EQ(programmer().blockReads - before, c.reads);
    }
    // From the file's end on there is nothing left to compare.
    const int served = bus.requestsServed();
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY 0x200 -1 FILE #B200.BIN#")));
    EXPECT_EQ(message, QStringLiteral("Error - Nothing to compare: the verify range at 0x000200 is empty."));
    EXPECT_EQ(bus.requestsServed(), served);
}

TEST_F(MemoryImagesSim, ARecordOutsideTheImageFailsTheLineBeforeAnythingIsSent)
{
    // An image at 0x100-0x1FF and one record at linear address 0x02000010, past the 16 MiB
    // image: every line that loads the file fails, naming that record and the file.
    QByteArray text = intelRecord(0x100, randomImage(0x80, 31)) + intelRecord(0x180, randomImage(0x80, 32));
    text += ":020000040200F8\r\n" + intelRecord(0x10, bytes({1, 2})) + ":00000001FF\r\n";
    writeFile(QStringLiteral("FAR.HEX"), text);
    const QString expected = QStringLiteral("Hex file Read - The record at address 0x2000010 lies outside the image "
                                            "0x000000 to 0xFFFFFF of '")
                             + path(QStringLiteral("FAR.HEX")) + QStringLiteral("'.");
    const QByteArray before = preload(true, 0, 0x3000, 33);
    for (const bool skipBlank : {false, true}) {
        frame.SkipBlankPageWrite = skipBlank;
        for (const char *line : {"NMBFLASHWRITE 0x100 0x100 HEXFILE -1 #FAR.HEX#", "NMBFLASHWRITE -1 -1 HEXFILE -1 #FAR.HEX#",
                                 "NMBPOLLEDFLASHWRITE -1 -1 HEXFILE -1 #FAR.HEX#", "QDKFLASHVERIFY -1 -1 FILE #FAR.HEX#"}) {
            SCOPED_TRACE(std::string(line) + (skipBlank ? " skipping blank pages" : ""));
            const int served = bus.requestsServed();
            ASSERT_FALSE(run(QLatin1String(line)));
            EXPECT_EQ(message, expected);
            EXPECT_EQ(bus.requestsServed(), served);
            EXPECT_EQ(flash(0, 0x3000), before);
        }
    }
}

TEST_F(MemoryImagesSim, OnlyThePagesThatHoldTheImageAreWrittenAndRead)
{
    // Start and length -1 write and verify the pages that hold bytes of the image and no
    // other; a page the image holds in part keeps the target's bytes around the image's.
    struct Span
    {
        int address;
        int size;
    };
    const struct
    {
        const char *name;
        bool flash;
        bool polled;
        std::vector<Span> spans;
        int pages;     // that hold image bytes
        int readBacks; // pages held in part, read back before the write
    } cases[] = {
        {"two pages apart", true, false, {{0x1000, 0x100}, {0x2000, 0x100}}, 2, 0},
        {"two pages apart, polled", true, true, {{0x1000, 0x100}, {0x2000, 0x100}}, 2, 0},
        {"holes inside pages", true, false, {{0x3010, 0x10}, {0x3080, 0x10}, {0x3400, 0x100}, {0x37F0, 0x20}}, 4, 3},
        {"holes inside pages, polled", true, true, {{0x3010, 0x10}, {0x3080, 0x10}, {0x37F0, 0x20}}, 3, 3},
        {"EEPROM pages", false, false, {{0x13, 0x5}, {0x60, 0x20}, {0x95, 0x3}}, 4, 2},
    };
    for (const bool skipBlank : {false, true}) {
        frame.SkipBlankPageWrite = skipBlank;
        for (const auto &c : cases) {
            SCOPED_TRACE(std::string(c.name) + (skipBlank ? ", skipping blank pages" : ""));
            QByteArray text;
            const int end = c.spans.back().address + c.spans.back().size;
            QByteArray expected = preload(c.flash, 0, end + 0x1000, quint32(end));
            for (const Span &span : c.spans) {
                const QByteArray data = randomImage(span.size, quint32(span.address));
                text += sRecords(span.address, data);
                expected.replace(span.address, span.size, data);
            }
            writeFile(QStringLiteral("SPANS.HEX"), text);
            const QString memory = c.flash ? QStringLiteral("FLASH") : QStringLiteral("EEPROM");
            const int writes = programmer().blockWrites;
            const int reads = programmer().blockReads;
            ASSERT_TRUE(runLines({QStringLiteral("NMB%1%2WRITE -1 -1 HEXFILE -1 #SPANS.HEX#")
                                      .arg(c.polled ? QStringLiteral("POLLED") : QString(), memory)}))
                << message.toStdString();
            EXPECT_EQ(c.flash ? flash(0, int(expected.size())) : eeprom(0, int(expected.size())), expected);
            EXPECT_EQ(programmer().blockWrites - writes, c.pages);
            EXPECT_EQ(programmer().blockReads - reads, c.readBacks);

            const int verifyReads = programmer().blockReads;
            EXPECT_TRUE(run(QStringLiteral("QDK%1VERIFY -1 -1 FILE #SPANS.HEX#").arg(memory)))
                << message.toStdString();
            EXPECT_EQ(programmer().blockReads - verifyReads, c.pages);
        }
    }

    // A range the line gives is written whole: the image's bytes, and 0xFF in its holes.
    frame.SkipBlankPageWrite = false;
    writeFile(QStringLiteral("SPANS.HEX"), sRecords(0x1000, randomImage(0x100, 1)) + sRecords(0x2000, randomImage(0x100, 2)));
    QByteArray expected = preload(true, 0, 0x3000, 34);
    expected.replace(0x1000, 0x1100, randomImage(0x100, 1) + QByteArray(0xF00, char(0xFF)) + randomImage(0x100, 2));
    const int writes = programmer().blockWrites;
    ASSERT_TRUE(runLines({QStringLiteral("NMBFLASHWRITE 0x1000 0x1100 HEXFILE -1 #SPANS.HEX#")})) << message.toStdString();
    EXPECT_EQ(flash(0, 0x3000), expected);
    EXPECT_EQ(programmer().blockWrites - writes, 17);
}

TEST_F(MemoryImagesSim, AFileOffsetOutsideTheImageSendsNothing)
{
    const QByteArray nvr = randomImage(0x40, 7);
    program([&](SimProgrammer &p) { p.targetEeprom.write(0, nvr); });
    hexFile(QStringLiteral("file.hex"), 0, randomImage(0x40, 8));
    const int served = bus.requestsServed();
    EXPECT_FALSE(run(QStringLiteral("NMBEEPROMWRITE 0 16 HEXFILE 0xFFFFF0 #file.hex#")));
    EXPECT_EQ(message, QStringLiteral("Error - File offset 0xFFFFF0 is outside the data of '") + path("file.hex")
                           + QStringLiteral("'."));
    EXPECT_EQ(bus.requestsServed(), served);
    EXPECT_EQ(eeprom(0, 0x40), nvr);
}

} // namespace
