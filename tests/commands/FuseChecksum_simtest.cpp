// Fuse and lock bytes written, read and verified, and checksums validated, against the
// simulated programmer on a pseudo-terminal.

#include "formats/FuseImage.h"

#include "CommandsSimFixture.h"
#include "formats/ProjectBuilder.h"

#include <QDir>
#include <QFile>

namespace {

// fromHex skips the spaces, so entries can be written as separate byte pairs.
QByteArray entry(const char *hex)
{
    return QByteArray::fromHex(hex);
}

// Tests here go through a real project file and the simulated programmer, so they check both the
// engine's frame and what the target holds afterwards.
class FuseChecksumSim : public CommandsSimTest
{
protected:
    // A project of the family with fuse entries put at their offsets, loaded as the
    // channel's configuration.
    void loadProject(const QString &name, int family, const QList<std::pair<int, QByteArray>> &entries)
    {
        ProjectBuilder project;
        // The family is read from byte 52 of the configuration block. The fuse block is 256 bytes,
        // and each entry replaces as many bytes as it has, so the block keeps its length and later
        // offsets stay right.
        project.configBase = QByteArray(186, '\0');
        project.configBase[52] = char(family);
        project.fuse = QByteArray(256, '\0');
        for (const auto &[at, bytes] : entries)
            project.fuse.replace(at, bytes.size(), bytes);
        // A failed ASSERT leaves only this function; the calling test goes on to its own checks.
        ASSERT_TRUE(project.writeTo(QDir(dir.path()).filePath(name)));
        ASSERT_TRUE(run(QStringLiteral("LoadConfig #") + name)) << message.toStdString();
    }
};

} // namespace

TEST_F(FuseChecksumSim, FusesWrittenReadAndVerifiedFromAProjectFile)
{
    // Entries are ten bytes apart. In the first, byte 0 names fuse 1, byte 3 is the value 0x62,
    // byte 8 the mask 0xFF and byte 9 the masked value.
    loadProject(QStringLiteral("unit.prj"), 1,
                {{FuseImage::DefaultTable, entry("01 00 00 62 00 00 00 00 FF 62")},
                 {FuseImage::DefaultTable + 10, entry("02 00 00 D9 00 00 00 00 FF D9")}});

    // In a fuse write the value list follows the fourth '#'. Its single value goes to the first
    // entry in place of the project's 0x62.
    ASSERT_TRUE(run(QStringLiteral("NMBFuseWrite #unit.prj###0x64"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("Written new Fuse Bytes OK.."));
    EXPECT_EQ(programmer().fuses[0], 0x64);
    EXPECT_EQ(programmer().fuses[1], 0) << "no value for the second entry: not sent";
    EXPECT_EQ(engine.Coms.Timeout(), TimeoutMs);

    // Without a list the project's own values are written, so 0x62 replaces the 0x64 from above
    // and the second fuse gets its 0xD9.
    ASSERT_TRUE(run(QStringLiteral("NMBFuseWrite #unit.prj"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("NMBFuseRead #unit.prj#fuses.bin"))) << message.toStdString();
    EXPECT_EQ(block(2), entry("62 D9"));
    EXPECT_EQ(frame.FuseCount, 2);
    QFile out(QDir(dir.path()).filePath(QStringLiteral("FUSES.BIN")));
    ASSERT_TRUE(out.open(QIODevice::ReadOnly));
    EXPECT_EQ(out.readAll(), entry("62 D9 00 00 00 00"));

    // The arguments go in pairs, an expected value and its mask, against the two bytes just read.
    EXPECT_TRUE(run(QStringLiteral("NMBFuseVerify 0x62 0xFF 0xD9 0xFF")));
    EXPECT_TRUE(run(QStringLiteral("NMBPreEraseFuseVerify #unit.prj")));
    EXPECT_EQ(message, QLatin1String("Fuse Verify Pass"));

    // The target takes another value; the project's check no longer holds.
    ASSERT_TRUE(run(QStringLiteral("NMBFuseWrite #unit.prj###0x64")));
    // The data block has to be filled again before the verify: it then starts with 0x64, while the
    // project still expects 0x62 there.
    ASSERT_TRUE(run(QStringLiteral("NMBFuseRead #unit.prj")));
    EXPECT_FALSE(run(QStringLiteral("NMBPreEraseFuseVerify #unit.prj")));
    EXPECT_EQ(message, QLatin1String("Fuse Verify Fail"));
}

TEST_F(FuseChecksumSim, RefusedFuseWriteFailsAndPutsTheTimeoutBack)
{
    loadProject(QStringLiteral("unit.prj"), 1,
                {{FuseImage::DefaultTable, entry("01 00 00 62 00 00 00 00 FF 62")},
                 {FuseImage::DefaultTable + 10, entry("02 00 00 D9 00 00 00 00 FF D9")}});
    // The message counts entries from 0, so the refused entry named 2 is reported as byte 1.
    program([](SimProgrammer &p) { p.refusedEntry = 2; });
    EXPECT_FALSE(run(QStringLiteral("NMBFuseWrite #unit.prj")));
    EXPECT_EQ(message, QLatin1String("Failed to write Fuse Byte 1"));
    EXPECT_EQ(programmer().fuses[0], 0x62) << "the entry before was written";
    EXPECT_EQ(engine.Coms.Timeout(), TimeoutMs);
    EXPECT_FALSE(run(QStringLiteral("NMBFuseRead #unit.prj")));
    EXPECT_EQ(message, QLatin1String("Failed to read Fuse Bytes!"));
    // The read is refused at the same entry, and the count keeps the one byte that came before it.
    EXPECT_EQ(frame.FuseCount, 1);
}

TEST_F(FuseChecksumSim, Families7And8RepeatTheMarkedFirstEntry)
{
    // Family 7 takes its entries from the pre-lock table. The first is the marked one; the second
    // is an ordinary entry for fuse 1 with the value 0x3F.
    loadProject(QStringLiteral("f7.prj"), 7,
                {{FuseImage::PreLockTable, entry("04 00 00 00 00 00 00 00 00 11")},
                 {FuseImage::PreLockTable + 10, entry("01 00 00 3F 00 00 00 00 FF 3F")}});
    ASSERT_TRUE(run(QStringLiteral("NMBFuseWrite #f7.prj"))) << message.toStdString();
    EXPECT_EQ(programmer().fuseWrites, 7) << "six times the marked entry, once the next";
    // The count follows the replies, so the repeated writes are counted too: 6 + 1 = 7.
    EXPECT_EQ(frame.FuseCount, 7);
    ASSERT_TRUE(run(QStringLiteral("NMBFuseRead #f7.prj"))) << message.toStdString();
    EXPECT_EQ(programmer().fuseReads, 1) << "the read skips the marked entry";
    EXPECT_EQ(block(1), entry("3F"));
}

TEST_F(FuseChecksumSim, XmegaDropsTheBytesOfValuesWithoutOperand)
{
    program([](SimProgrammer &p) {
        p.fuses[0] = 0xA1;
        p.fuses[1] = 0xB2;
        p.fuses[2] = 0xC3;
        p.fuses[3] = 0xD4;
    });
    // An entry covers two fuses, with the operands in bytes 2 and 7. The first entry's byte 2 is
    // 0, so 0xA1 is dropped and 0xB2 kept; both operands of the second are 0xFF, so 0xC3 and 0xD4
    // stay.
    loadProject(QStringLiteral("xm.prj"), 20,
                {{FuseImage::PostEraseTable, entry("01 00 00 00 00 00 00 FF 00 00")},
                 {FuseImage::PostEraseTable + 10, entry("03 00 FF 00 00 00 00 FF 00 00")}});
    ASSERT_TRUE(run(QStringLiteral("NMBFuseRead #xm.prj"))) << message.toStdString();
    EXPECT_EQ(frame.FuseCount, 3);
    EXPECT_EQ(block(3), entry("B2 C3 D4"));
}

TEST_F(FuseChecksumSim, LockBytesFromALiteral)
{
    // The literal is one nine-byte entry with value and mask 0xFF. The value after the third '#'
    // replaces its 0xFF, so no project file is needed.
    ASSERT_TRUE(run(QStringLiteral("NMBLockWrite 010000FF00000000FF ###0x3C"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("Written new Lock Bytes OK.."));
    EXPECT_EQ(programmer().locks[0], 0x3C);
    ASSERT_TRUE(run(QStringLiteral("NMBLockRead 010000FF00000000FF"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("Read Lock Bytes OK"));
    EXPECT_TRUE(run(QStringLiteral("NMBLockVerify #0x3C")));
    EXPECT_FALSE(run(QStringLiteral("NMBLockVerify #0x3D")));
}

TEST_F(FuseChecksumSim, ChecksumsStartedReadAndValidated)
{
    program([](SimProgrammer &p) {
        p.flashChecksum = 0x1234;
        p.eepromChecksum = 0x12345678;
    });
    // The checksum takes three lines in this order: one starts it, one reads the result into the
    // frame, and one compares the frame's value with the argument.
    ASSERT_TRUE(run(QStringLiteral("NMBFlashChecksum"))) << message.toStdString();
    EXPECT_EQ(message, QLatin1String("Initiated NMB Checksum Check OK"));
    ASSERT_TRUE(run(QStringLiteral("ReadFlashChecksum"))) << message.toStdString();
    EXPECT_EQ(frame.FlashCRC, 0x1234u);
    EXPECT_TRUE(run(QStringLiteral("ValidateFlashChecksum 0x1234")));
    EXPECT_FALSE(run(QStringLiteral("ValidateFlashChecksum 0x1235")));
    EXPECT_EQ(message, QLatin1String("Invalid Flash CRC calculated expected 0x1235, returned 0x1234"));

    // Four-byte replies are needed for the EEPROM value, since 0x12345678 does not fit in two
    // bytes.
    program([](SimProgrammer &p) { p.checksumBytes = 4; });
    ASSERT_TRUE(run(QStringLiteral("NMBEepromChecksum"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("ReadEepromChecksum"))) << message.toStdString();
    EXPECT_EQ(frame.EepromCRC, 0x12345678u);
    EXPECT_TRUE(run(QStringLiteral("ValidateEepromChecksum $12345678")));
}

TEST_F(FuseChecksumSim, CalibrationByteAndPageLocks)
{
    program([](SimProgrammer &p) {
        p.oscCalBytes = {0x10, 0x20, 0x9C, 0x40};
        p.pageLocks = {0x0F, 0x00, 0xFF, 0x12};
    });
    ASSERT_TRUE(run(QStringLiteral("NMBOscalRead 2"))) << message.toStdString();
    EXPECT_EQ(frame.OscCalByte, 0x9C);
    EXPECT_EQ(programmer().lastOscCalIndex, 2u);
    // Index 9 lies past the four bytes. The failed read also sets the byte to 0, so the earlier
    // 0x9C cannot pass for a new result.
    EXPECT_FALSE(run(QStringLiteral("NMBOscalRead 9")));
    EXPECT_EQ(frame.OscCalByte, 0);

    ASSERT_TRUE(run(QStringLiteral("NMBReadPageLockBits"))) << message.toStdString();
    EXPECT_EQ(frame.NMBPageLockBits, QLatin1String("[0x0F][0x00][0xFF][0x12]"));
    // Page locks that are not valid do not fail the line; only the text in the frame tells.
    program([](SimProgrammer &p) { p.pageLocksValid = false; });
    ASSERT_TRUE(run(QStringLiteral("NMBReadPageLockBits")));
    EXPECT_EQ(frame.NMBPageLockBits, QLatin1String("Not Valid"));
}
