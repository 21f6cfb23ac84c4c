// Images on their way into the target and back, over a simulated programmer on a
// pseudo-terminal, checked byte for byte against its memories: hex and S-record images
// written and verified at their own addresses on flash and EEPROM, a boot loader and
// application pair, an image written away from its addresses failing verify, polled writes
// landing where the other writes do, and a file offset that chooses no data.

#include "CommandsSimFixture.h"

#include "formats/Hexfile.h"
#include "jobs/TransferTestSupport.h"

#include <QFile>

#include <gtest/gtest.h>

namespace {

constexpr int FlashPage = 256;
constexpr int EepromPage = 16;

// S1 records of 16 bytes with their header and end record.
QByteArray sRecords(int address, const QByteArray &data)
{
    const auto line = [](char type, const QByteArray &body) {
        QByteArray record = QByteArray(1, char(body.size() + 1)) + body;
        int sum = 0;
        for (char c : record)
            sum += std::uint8_t(c);
        record.append(char(~sum & 0xFF));
        return QByteArray("S") + type + record.toHex().toUpper() + "\r\n";
    };
    QByteArray text = line('0', QByteArray("\0\0HDR", 5));
    for (int i = 0; i < data.size(); i += 16) {
        const int at = address + i;
        text += line('1', QByteArray(1, char(at >> 8)) + char(at & 0xFF) + data.mid(i, 16));
    }
    return text + line('9', QByteArray(2, '\0'));
}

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

TEST_F(MemoryImagesSim, BootLoaderAndApplicationPair)
{
    // The application's own range (-1 -1: from its first byte, as far as its end offset)
    // reaches over the boot loader that is written after it.
    const QByteArray application = randomImage(0x800, 1);
    const QByteArray bootLoader = randomImage(0x400, 2);
    hexFile(QStringLiteral("app.hex"), 0x400, application);
    hexFile(QStringLiteral("boot.hex"), 0xC00, bootLoader);
    ASSERT_TRUE(runLines({QStringLiteral("NMBFLASHWRITE -1 -1 HEXFILE -1 #app.hex#|Application"),
                          QStringLiteral("NMBFLASHWRITE -1 -1 HEXFILE -1 #boot.hex#|Boot loader"),
                          QStringLiteral("QDKFLASHVERIFY -1 -1 FILE #app.hex#|Application"),
                          QStringLiteral("QDKFLASHVERIFY -1 -1 FILE #boot.hex#|Boot loader")}))
        << message.toStdString();
    EXPECT_EQ(flash(0, 0x400), QByteArray(0x400, char(0xFF)));
    EXPECT_EQ(flash(0x400, 0x800), application);
    EXPECT_EQ(flash(0xC00, 0x400), bootLoader);
}

TEST_F(MemoryImagesSim, AnImageWrittenAwayFromItsAddressesFailsAtItsFirstByte)
{
    const QByteArray image = randomImage(0x100, 3);
    hexFile(QStringLiteral("app.hex"), 0x100, image);
    // Without the file offset -1 the image is taken from its offset 0: its data land 0x100
    // bytes further on.
    ASSERT_TRUE(runLines({QStringLiteral("NMBFLASHWRITE -1 -1 HEXFILE #app.hex#")})) << message.toStdString();
    ASSERT_EQ(flash(0x200, 0x100), image);
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY -1 -1 FILE #app.hex#")));
    EXPECT_EQ(message, QStringLiteral("FLASH Verify FAIL\nStart Address:\t\t0x0100\nEnd Address:\t\t0x02FF\n\n"
                                      "Verify Error at byte:\t0x0100\nBuffer = 0x")
                           + QString::asprintf("%02X", std::uint8_t(image[0])) + QStringLiteral(" and Target = 0xFF"));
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
