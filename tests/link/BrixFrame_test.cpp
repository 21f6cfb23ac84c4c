// Request and reply frames: layout, escapes and checksums, pinned to the golden frames.

#include "GoldenFrames.h"
#include "LinkRig.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

#include <array>

using namespace LinkTest;

// The whole frame must leave in a single write, so the recorded write can be compared byte for
// byte.
TEST(BrixFrame, StatusRequestToNodeZeroIsTheGoldenFrame)
{
    LinkRig rig;
    ASSERT_TRUE(rig.link.SendMessageW('0', 1, nullptr, 0));
    ASSERT_EQ(rig.serial->written.size(), 1);
    EXPECT_EQ(rig.serial->written.at(0), bytes(Golden::StatusRequestNode0));
}

TEST(BrixFrame, EscapedRequestIsTheGoldenFrame)
{
    LinkRig rig;
    ASSERT_TRUE(rig.link.SendMessageW('A', 11, Golden::EscapedRequestNodeAData, 3));
    ASSERT_EQ(rig.serial->written.size(), 1);
    EXPECT_EQ(rig.serial->written.at(0), bytes(Golden::EscapedRequestNodeA));
}

// Bytes 0x00 to 0x05 are sent as 0x05 followed by the byte itself; 0x06 is the first that goes out
// unchanged. 0x15 shows that NAK needs no escape either.
TEST(BrixFrame, RequestEscapesLowBytesAndSumsBothBytesOfEachPair)
{
    struct Case
    {
        quint8 data;
        QByteArray wireData;
    };
    const Case cases[] = {
        {0x00, bytes({0x05, 0x00})}, {0x01, bytes({0x05, 0x01})}, {0x02, bytes({0x05, 0x02})},
        {0x03, bytes({0x05, 0x03})}, {0x04, bytes({0x05, 0x04})}, {0x05, bytes({0x05, 0x05})},
        {0x06, bytes({0x06})},       {0x15, bytes({0x15})},       {0xFF, bytes({0xFF})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.data));
        LinkRig rig;
        ASSERT_TRUE(rig.link.SendMessageW('7', 8, &c.data, 1));
        // 0x28 is command 8 plus the offset 0x20. The sum runs from here through ETX and leaves
        // out the two leading 0x04 bytes and the doubled address. For data 0x00 it is 0x28 + 0x02
        // + 0x05 + 0x00 + 0x03 = 0x32, so the frame ends in "CE".
        const QByteArray body = bytes({0x28, 0x02}) + c.wireData + bytes({0x03});
        quint8 sum = 0;
        for (char b : body)
            sum += quint8(b);
        EXPECT_EQ(rig.serial->written.at(0), bytes({0x04, 0x04, '7', '7'}) + body + checksumText(sum));
    }
}

// Command 84 is the highest that has a name; with the offset it becomes 0x74.
TEST(BrixFrame, RequestNodeAddressAndCommandOffset)
{
    LinkRig rig;
    const quint8 data[] = {0x10, 0x20, 0x30};
    ASSERT_TRUE(rig.link.SendMessageW('V', 84, data, 3));
    const QByteArray frame = rig.serial->written.at(0);
    EXPECT_EQ(frame.left(5), bytes({0x04, 0x04, 'V', 'V', 84 + 0x20}));
    // 0x74 + 2 + 0x10 + 0x20 + 0x30 + 3 = 0xD9, two's complement 0x27.
    EXPECT_EQ(frame.mid(5), bytes({0x02, 0x10, 0x20, 0x30, 0x03, '2', '7'}));
}

// Checks the reading side against fixed bytes, independent of the helper that builds replies for
// the other tests.
TEST(BrixFrame, GoldenRepliesParse)
{
    LinkRig rig;
    rig.answerWith({bytes(Golden::AckReplyNode0)});
    quint8 error = 0xEE;
    EXPECT_TRUE(rig.link.WaitForAck(3, '0', nullptr, 0, error));
    EXPECT_EQ(error, 0);

    rig.answerWith({bytes(Golden::StatusReplyNode0)});
    std::array<quint8, 16> reply{};
    EXPECT_TRUE(rig.link.WaitForData(1, '0', nullptr, 0, reply, 3, error));
    EXPECT_EQ(error, 0);
    ASSERT_EQ(rig.link.BytesReturned(), 3);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(reply.data()), 3),
              bytes(Golden::StatusReplyNode0Data));
}

// The plain bytes on either side show that an escape covers exactly one byte and that the data
// after it stays in step.
TEST(BrixFrame, ReplyUnescapesEveryLowByteAndSumsTheEscapeBytes)
{
    for (int value = 0x00; value <= 0x06; ++value) {
        SCOPED_TRACE(value);
        const QByteArray data = bytes({0x41, value, 0x42});
        LinkRig rig;
        rig.answerWith({replyFrame('3', data)});
        std::array<quint8, 8> reply{};
        quint8 error = 0xEE;
        ASSERT_TRUE(rig.link.SendMessageW('3', 6, nullptr, 0));
        ASSERT_EQ(rig.link.GetResponse('3', reply, error), 3);
        EXPECT_EQ(error, 0);
        EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(reply.data()), 3), data);
    }
}

// With the escape byte the sum is 0x3B and the checksum "C5"; without it they are 0x36 and "CA".
// The two always differ by 5 for each escape, so leaving it out cannot pass by chance here.
TEST(BrixFrame, ReplyChecksumThatLeavesOutTheEscapeByteIsBad)
{
    // Address '0', STX, escaped 0x01, ETX: a checksum computed without the escape byte.
    const QByteArray body = bytes({'0', 0x02, 0x05, 0x01, 0x03});
    const QByteArray withoutEscape = bytes({'0', 0x02, 0x01, 0x03});
    quint8 sum = 0;
    for (char b : withoutEscape)
        sum += quint8(b);
    LinkRig rig;
    rig.answerWith({body + checksumText(sum)});
    std::array<quint8, 8> reply{};
    quint8 error = 0;
    ASSERT_TRUE(rig.link.SendMessageW('0', 6, nullptr, 0));
    rig.link.GetResponse('0', reply, error);
    EXPECT_EQ(error, TBrixComs::CommsBadChecksum);
}

// The sum 0x30 + 0x02 + 0x06 + 0x03 is 0x3B, whose two's complement is 0xC5. "BL" would give 11 *
// 16 + 21 = 197 = 0xC5, and "c5" gives 44 * 16 + 5 = 709, which is also 0xC5 in eight bits.
TEST(BrixFrame, ChecksumCharactersAreUpperCaseHexDigitsOnly)
{
    // The reply below needs 0xC5. Converting each character alone (its code minus 55 at or
    // above 'A', else minus 48) also reaches it from "BL", "<5" and "c5": line noise there
    // must not pass as a good reply.
    struct Case
    {
        QByteArray check;
        quint8 error;
    };
    const Case cases[] = {{"C5", 0},
                          {"BL", TBrixComs::CommsBadChecksum},
                          {"<5", TBrixComs::CommsBadChecksum},
                          {"c5", TBrixComs::CommsBadChecksum},
                          {"C4", TBrixComs::CommsBadChecksum}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.check.toStdString());
        LinkRig rig;
        rig.answerWith({bytes({'0', 0x02, 0x06, 0x03}) + c.check});
        std::array<quint8, 8> reply{};
        quint8 error = 0xEE;
        ASSERT_TRUE(rig.link.SendMessageW('0', 3, nullptr, 0));
        // The data byte is counted even when the checksum is refused.
        EXPECT_EQ(rig.link.GetResponse('0', reply, error), 1);
        EXPECT_EQ(error, c.error);
    }
}

// The nine fixed bytes are two 0x04, two addresses, command, STX, ETX and two checksum characters.
// The limit applies after escaping: 1015 plain bytes make 1024, while 507 zeros make 9 + 2 * 507 =
// 1023 and 508 escaped bytes make 1025.
TEST(BrixFrame, LongestRequestIsSentAndOneByteMoreIsRefused)
{
    struct Case
    {
        int length;
        quint8 fill;
        bool sent;
    };
    // A frame is 9 bytes plus the escaped data; 1024 bytes at most.
    const Case cases[] = {{1015, 0x41, true}, {1016, 0x41, false}, {507, 0x00, true}, {508, 0x05, false}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.length);
        LinkRig rig;
        const QByteArray data(c.length, char(c.fill));
        EXPECT_EQ(rig.link.SendMessageW('0', 30, data), c.sent);
        // An oversized request is refused whole: nothing is written, not even a shortened frame.
        EXPECT_EQ(rig.serial->written.size(), c.sent ? 1 : 0);
        if (!c.sent) {
            EXPECT_TRUE(rig.link.CommPortErrorMessage().contains(QLatin1String("1024")));
        }
    }
}
