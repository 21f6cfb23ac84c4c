// Read and verify lines of a unit's script against a simulated programmer on a
// pseudo-terminal: an image written and read back into a file (a named pipe and a device
// among them), a typed check with its result, a block whose reply is lost on the way, and a
// verify that finds a changed byte.

#include "formats/Hexfile.h"
#include "jobs/ProgrammingData.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "link/ProtocolConstants.h"

#include "SimBus.h"

#include "TransferTestSupport.h"
#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "common/SimBusPort.h"
#include "common/SpecialFiles.h"
#include "common/TestEngine.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>

#include <sys/stat.h>

namespace {

constexpr int Node = 2;

class ReadDataSim : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.addProgrammer(Node);
        bus.edit(Node, [](SimProgrammer &p) {
            p.systemState = SimState::NimbusMode;
            p.testFamily = 7;
            p.testFlashUnit = 512;
        });
        ASSERT_TRUE(startBusFor(bus, engine, 200, 3));
        frame.SetAddressNode(Node);
        frame.MicroType = QChar(7);
        frame.DeviceFlashAlign = 512;
        engine.ChannelFrames[0] = &frame;
        engine.ScriptPath = dir.path();
        engine.AutoProgram = true;
    }
    void TearDown() override { stopBusFor(bus, engine); }

    // The image as image.bin in the script folder, written to the target's flash.
    void writeImage(const QByteArray &image)
    {
        QFile source(dir.filePath(QStringLiteral("image.bin")));
        ASSERT_TRUE(source.open(QIODevice::WriteOnly));
        source.write(image);
        source.close();
        ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0 -1 FILE #image.bin#"))) << message.toStdString();
    }

    bool run(const QString &line)
    {
        bool wait = false;
        message.clear();
        return engine.ProcessLine(0, line, message, wait) && !wait;
    }

    ScopedConfigHome config;
    QTemporaryDir dir;
    SimBus bus;
    TestEngine engine;
    PellState frame;
    QString message;
};

} // namespace

TEST_F(ReadDataSim, WrittenImageComesBackWhole)
{
    const QByteArray image = randomImage(0x500, 31);
    writeImage(image);
    if (HasFatalFailure())
        return;
    // The second read request is lost: the block is asked again after a new pointer.
    bus.edit(Node, [](SimProgrammer &p) { p.failNthCommand(WireCommand::NmbFlashRead, 2, false); });
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHREAD 0 0x500 FILE #back.bin#"))) << message.toStdString();
    QFile back(dir.filePath(QStringLiteral("back.bin")));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    EXPECT_EQ(back.readAll(), image);

    EXPECT_TRUE(run(QStringLiteral("NMBFLASHREAD 0x10 1 BYTE =0x") + QString::number(std::uint8_t(image[0x10]), 16)))
        << message.toStdString();
    EXPECT_FALSE(run(QStringLiteral("NMBFLASHREAD 0x10 1 BYTE <>0x") + QString::number(std::uint8_t(image[0x10]), 16)));
    EXPECT_TRUE(message.startsWith(QStringLiteral("Verify Error - read BYTE"))) << message.toStdString();
}

// A hex image written, read back into a hex file and verified against it, then a byte of
// the target changed behind the host's back and reported with its address and both values.
TEST_F(ReadDataSim, WrittenHexImageVerifiesUntilTheTargetChanges)
{
    const QByteArray image = randomImage(0x600, 21);
    ASSERT_TRUE(SaveHexFile(dir.filePath(QStringLiteral("image.hex")),
                            reinterpret_cast<const std::uint8_t *>(image.constData()), int(image.size()), 0));

    ASSERT_TRUE(run(QStringLiteral("NMBFLASHWRITE 0 -1 FILE #image.hex#"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHREAD 0 0x600 HEXFILE #back.hex#"))) << message.toStdString();
    ASSERT_TRUE(run(QStringLiteral("QDKFLASHVERIFY -1 -1 FILE #back.hex#|Image"))) << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("Verify PASS"));
    EXPECT_TRUE(run(QStringLiteral("QDKFLASHVERIFY 0 0x600 FILE #image.hex#"))) << message.toStdString();

    std::uint8_t changed = 0;
    bus.edit(Node, [&](SimProgrammer &p) { changed = p.flipTargetBits(SimProgrammer::Memory::Flash, 0x345, 0x24); });
    EXPECT_FALSE(run(QStringLiteral("QDKFLASHVERIFY 0 0x600 FILE #image.hex#")));
    EXPECT_EQ(message, QStringLiteral("FLASH Verify FAIL\nStart Address:\t\t0x0000\nEnd Address:\t\t0x05FF\n\n"
                                      "Verify Error at byte:\t0x0345\nBuffer = 0x")
                           + QString::asprintf("%02X", std::uint8_t(image[0x345])) + QStringLiteral(" and Target = 0x")
                           + QString::asprintf("%02X", changed));
    EXPECT_EQ(engine.Coms.Attempts(), 3);
}

// A read into a named pipe that a site's tool reads: the tool gets the whole image, as a
// file of the same line holds it, and the pipe stays a pipe; a pipe nobody reads fails the
// line at once with the reason; a read thrown away into a device leaves the device as it is.
TEST_F(ReadDataSim, AReadIntoAPipeReachesItsReaderWholeAndADeviceStaysADevice)
{
    const QByteArray image = randomImage(0x600, 41);
    writeImage(image);
    if (HasFatalFailure())
        return;
    ASSERT_TRUE(run(QStringLiteral("NMBFLASHREAD 0 0x600 HEXFILE #back.hex#"))) << message.toStdString();
    QFile back(dir.filePath(QStringLiteral("back.hex")));
    ASSERT_TRUE(back.open(QIODevice::ReadOnly));
    const QByteArray hex = back.readAll();

    const QString pipe = dir.filePath(QStringLiteral("pipe"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(pipe).constData(), 0644), 0);
    struct stat before {}, after {};
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &before), 0);
    {
        specialfiles::PipeReader tool(pipe);
        ASSERT_TRUE(tool.isOpen());
        EXPECT_TRUE(run(QStringLiteral("NMBFLASHREAD 0 0x600 HEXFILE #%1#").arg(pipe))) << message.toStdString();
        EXPECT_TRUE(tool.finish() == hex) << "the tool did not get the image";
    }
    {
        specialfiles::LateReader guard(pipe);
        EXPECT_FALSE(run(QStringLiteral("NMBFLASHREAD 0 0x600 HEXFILE #%1#").arg(pipe)));
        EXPECT_FALSE(guard.callOff()) << "the line waited for a reader of the pipe";
        EXPECT_EQ(message, QStringLiteral("Failed to save to hexfile.\nNo such device or address"));
    }
    ASSERT_EQ(::lstat(QFile::encodeName(pipe).constData(), &after), 0);
    EXPECT_TRUE(S_ISFIFO(after.st_mode) && after.st_ino == before.st_ino) << "the pipe was replaced";

    const QString nullDevice = dir.filePath(QStringLiteral("nulldev"));
    if (!specialfiles::makeNullDevice(nullDevice, 0666))
        GTEST_SKIP() << "only root may make a device node: " << std::strerror(errno);
    ASSERT_EQ(::lstat(QFile::encodeName(nullDevice).constData(), &before), 0);
    EXPECT_TRUE(run(QStringLiteral("NMBFLASHREAD 0 0x600 FILE #%1#").arg(nullDevice))) << message.toStdString();
    ASSERT_EQ(::lstat(QFile::encodeName(nullDevice).constData(), &after), 0);
    EXPECT_TRUE(S_ISCHR(after.st_mode) && after.st_rdev == before.st_rdev && after.st_ino == before.st_ino)
        << "the device was replaced";
}
