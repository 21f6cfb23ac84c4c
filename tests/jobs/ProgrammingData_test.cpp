// The transfer primitives: the address pointer's bytes, block sizes, the fast commands, the
// write buffer and the 259-byte block checksum.

#include "jobs/ProgrammingData.h"

#include "engine/PellState.h"
#include "link/ProtocolConstants.h"

#include "commands/FakeLink.h"
#include "TransferTestSupport.h"
#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "jobs/Jobs.h"

#include <gtest/gtest.h>

#include <array>
#include <numeric>

namespace {

// Checks the building blocks of a transfer one by one: address bytes, block sizes, fast commands,
// memory names, the write buffer and the block checksum. The stateful ones run on channel 2 with
// address node 7, so code that fell back on channel 0 or mixed up channel and node would show. The
// static ones need no engine and are tested from tables outside the fixture.
class PrimitivesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.services().link = &link;
        frame.SetAddressNode(7);
        engine.ChannelFrames[Ch] = &frame;
    }

    static constexpr int Ch = 2;
    TestEngine engine;
    FakeLink link;
    PellState frame;
    ProgrammingData &data = ProgrammingData::of(engine);
};

TEST_F(PrimitivesTest, InstalledWithTheCommandsAndReachedThroughTheEngine)
{
    ASSERT_NE(engine.jobs(), nullptr);
    EXPECT_EQ(engine.jobs(), &Jobs::of(engine));
    EXPECT_EQ(&ProgrammingData::of(engine), &Jobs::of(engine).programming);
}

// The address is divided by the unit and sent high byte first, so 0x1000 with a unit of 2 becomes
// 08 00. Family 25 switches to four bytes above 0xFFFF, while family 0 keeps two and sends just
// the low 16 bits, turning 0x10000 into 00 00.
TEST_F(PrimitivesTest, AddressPointerBytes)
{
    struct Case
    {
        int address;
        int unit;
        int family;
        QByteArray sent;
    };
    const Case cases[] = {
        {0xFFFF, 1, 25, bytes({0xFF, 0xFF})},
        {0x10000, 1, 25, bytes({0x00, 0x01, 0x00, 0x00})},
        {0x10000, 1, 0, bytes({0x00, 0x00})},
        {0x1000, 2, 0, bytes({0x08, 0x00})},
        {0x123456, 1, 25, bytes({0x00, 0x12, 0x34, 0x56})},
        {0x3000, 0, 0, bytes({0x30, 0x00})}, // a unit of 0 counts as 1
    };
    for (const Case &c : cases) {
        link.requests.clear();
        frame.MicroType = QChar(c.family);
        EXPECT_TRUE(data.NMBSetAddress(Ch, c.address, c.unit));
        ASSERT_EQ(link.requests.size(), 1);
        EXPECT_EQ(link.requests[0].code, WireCommand::NmbSetAddress);
        EXPECT_EQ(link.requests[0].address, '7');
        EXPECT_EQ(link.requests[0].data, c.sent) << c.address << " / " << c.unit;
    }
    // A refusal by the link has to reach the caller as false, since a block written after it would
    // land at the old address.
    link.answers = {FakeLink::Answer{false, 25, {}}};
    EXPECT_FALSE(data.NMBSetAddress(Ch, 0, 1));
}

// Family 25 takes 256 whatever the alignment, and the second-memory commands of families 26, 29,
// 30 and 31 take 8. Elsewhere the alignment often is the size, with 64 for an alignment of 1;
// flash with an alignment of 2 also gets 64, though the same alignment gives 2 for command 32.
TEST(TransferPrimitives, BlockSizes)
{
    struct Case
    {
        int command;
        int alignment;
        int family;
        int size;
    };
    const Case cases[] = {
        {30, 2, 0, 64},   {30, 2, 24, 2},   {30, 1, 24, 2},   {30, 3, 0, 3},   {30, 264, 0, 264},
        {31, 512, 0, 512}, {54, 256, 0, 256}, {32, 1, 0, 64},   {32, 2, 0, 2},   {32, 16, 26, 8},
        {33, 1, 29, 8},   {53, 4, 30, 8},   {32, 4, 31, 8},   {83, 128, 0, 64}, {84, 1, 0, 64},
        {30, 2, 25, 256}, {32, 1, 25, 256}, {83, 1, 25, 256}, {74, 4, 0, 64},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgrammingData::SetBlockSize(c.command, c.alignment, c.family), c.size)
            << c.command << " " << c.alignment << " " << c.family;
}

// A page goes fast while its index is below the count minus 2. With three pages that is page 0
// alone, and with two pages none. Commands without a fast form come back unchanged.
TEST(TransferPrimitives, FastCommands)
{
    EXPECT_EQ(ProgrammingData::GetFastCommand(30, 0, 3), 71);
    EXPECT_EQ(ProgrammingData::GetFastCommand(30, 1, 3), 30);
    EXPECT_EQ(ProgrammingData::GetFastCommand(32, 0, 3), 72);
    EXPECT_EQ(ProgrammingData::GetFastCommand(32, 2, 3), 32);
    for (int page = 0; page < 2; ++page) {
        EXPECT_EQ(ProgrammingData::GetFastCommand(30, page, 2), 30);
        EXPECT_EQ(ProgrammingData::GetFastCommand(32, page, 2), 32);
    }
    for (int command : {53, 54, 83})
        EXPECT_EQ(ProgrammingData::GetFastCommand(command, 0, 10), command);
}

TEST_F(PrimitivesTest, SecondMemoryNames)
{
    const std::pair<int, const char *> cases[] = {
        {25, "NVR"}, {26, "Erase Sector"}, {29, "Erase Sector"}, {30, "Erase Sector"},
        {31, "Erase Sector"}, {24, "Eeprom"}, {0, "Eeprom"}, {27, "Eeprom"},
    };
    for (const auto &[family, name] : cases) {
        frame.MicroType = QChar(family);
        EXPECT_EQ(data.GetEeepromDescription(Ch), QLatin1String(name)) << family;
    }
}

TEST_F(PrimitivesTest, WriteBufferGrowsToAtLeastFourKilobytesAndOnlyGrows)
{
    QString message;
    const QByteArray &buffer = engine.WriteBuffer[Ch];
    ASSERT_TRUE(buffer.isEmpty());
    ASSERT_TRUE(data.CreateWriteBuffer(Ch, 100, message));
    // The size is the request, raised to at least 4096, plus a margin of 512: 100 gives 4608, and
    // 10000 gives 10512 below.
    EXPECT_EQ(buffer.size(), 4608);
    EXPECT_EQ(buffer.count(char(0xFF)), 4608) << "the margin is 0xFF too";

    // A smaller write keeps the buffer and refills only what it asks for.
    engine.WriteBuffer[Ch].fill('\x11');
    ASSERT_TRUE(data.CreateWriteBuffer(Ch, 10, message));
    EXPECT_EQ(buffer.size(), 4608);
    EXPECT_EQ(buffer.left(10), QByteArray(10, char(0xFF)));
    EXPECT_EQ(buffer.at(10), '\x11');

    ASSERT_TRUE(data.CreateWriteBuffer(Ch, 10000, message));
    EXPECT_EQ(buffer.size(), 10512);
    EXPECT_EQ(buffer.count(char(0xFF)), 10512);
    EXPECT_TRUE(message.isEmpty());
}

TEST_F(PrimitivesTest, WriteBufferFailures)
{
    QString message;
    EXPECT_FALSE(data.CreateWriteBuffer(Ch, 0, message));
    EXPECT_EQ(message, QStringLiteral("Failed to open create write data buffer."));
    // The largest int leaves no room for the 512-byte margin, so the size has to be refused before
    // it is computed in an int. Neither failure may leave a partly made buffer behind.
    EXPECT_FALSE(data.CreateWriteBuffer(Ch, std::numeric_limits<int>::max(), message));
    EXPECT_EQ(message, QStringLiteral("Failed to create write data buffer."));
    EXPECT_TRUE(engine.WriteBuffer[Ch].isEmpty());
}

TEST(TransferPrimitives, BlockChecksum)
{
    std::array<std::uint8_t, ProgrammingData::CheckedBlockSize> block{};
    EXPECT_TRUE(ProgrammingData::ValidateData(block, false)) << "259 zero bytes are a valid block";
    block[17] = 1;
    EXPECT_FALSE(ProgrammingData::ValidateData(block, false));
    EXPECT_TRUE(ProgrammingData::ValidateData(block, true));
    // The checksum in byte 258 brings the sum of the block to a multiple of 256: a single 1 needs
    // 255. Passing true stores it, passing false just tests.
    EXPECT_EQ(block[258], 0xFF);
    EXPECT_TRUE(ProgrammingData::ValidateData(block, false));

    // The values wrap after 255, so bytes 256 and 257 hold 0 and 1. Flipping a bit in byte 256
    // then shifts the sum by one, which the test must notice.
    std::iota(block.begin(), block.begin() + 258, 0);
    ASSERT_TRUE(ProgrammingData::ValidateData(block, true));
    EXPECT_EQ(std::accumulate(block.begin(), block.end(), 0u) % 256u, 0u);
    block[256] ^= 0x01;
    EXPECT_FALSE(ProgrammingData::ValidateData(block, false)) << "the block number is covered";
}

} // namespace
