// The simulator's frame codec against frames worked out by hand.

#include "SimFrame.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <initializer_list>
#include <vector>

using SimFrame::RequestDecoder;
using Event = RequestDecoder::Event;

namespace {

// Taking int values and casting each one lets a test write 0xFF without a narrowing error, and a
// 0x00 in the middle is kept, which a plain string literal would end at.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// What one feedAll call saw. A frame that decodes adds to both lists, so a test can check that
// nothing else was reported beside the request.
struct Fed
{
    std::vector<Event> events; // every event other than None, in order
    std::vector<SimFrame::Request> requests;
};

// Feeds the bytes one at a time, as they would arrive on the line. The decoder is the caller's, so
// a frame left half done, or the recovery after a bad one, carries over into the next call.
Fed feedAll(RequestDecoder &decoder, const QByteArray &input)
{
    Fed fed;
    for (char c : input) {
        const Event event = decoder.feed(std::uint8_t(c));
        if (event == Event::None)
            continue;
        fed.events.push_back(event);
        // The request is copied out at its own event, before another byte reaches the decoder, so
        // several frames in one input are each kept.
        if (event == Event::Request)
            fed.requests.push_back(decoder.request());
    }
    return fed;
}

// SYSTEM_STATUS to node 0: checksum "DA" is the two's complement of 0x21 + 0x02 + 0x03.
const QByteArray statusToNode0 = bytes({0x04, 0x04, 0x30, 0x30, 0x21, 0x02, 0x03, 0x44, 0x41});

} // namespace

TEST(SimFrameDecoder, DecodesTheGoldenStatusRequest)
{
    RequestDecoder decoder;
    const Fed fed = feedAll(decoder, statusToNode0);
    ASSERT_EQ(fed.requests.size(), 1u);
    EXPECT_EQ(fed.events, std::vector<Event>{Event::Request});
    EXPECT_EQ(fed.requests[0].address, '0');
    // The command travels with an offset of 0x20: 0x21 on the wire is command 1.
    EXPECT_EQ(fed.requests[0].command, 1);
    EXPECT_TRUE(fed.requests[0].data.isEmpty());
}

TEST(SimFrameDecoder, UnescapesDataAndSumsBothBytesOfEachPair)
{
    // EEPROM_WRITE (7) to node 'B' with data 00 05 06 04: every byte up to 0x05 travels
    // behind 0x05; 0x06 goes as it is. Sum 27+02+05+00+05+05+06+05+04+03 = 4A, check B6.
    const QByteArray frame = bytes({0x04, 0x04, 'B', 'B', 0x27, 0x02, 0x05, 0x00, 0x05, 0x05, 0x06,
                                    0x05, 0x04, 0x03, 'B', '6'});
    RequestDecoder decoder;
    const Fed fed = feedAll(decoder, frame);
    ASSERT_EQ(fed.requests.size(), 1u);
    EXPECT_EQ(fed.requests[0].address, 'B');
    EXPECT_EQ(fed.requests[0].command, 7);
    EXPECT_EQ(fed.requests[0].data, bytes({0x00, 0x05, 0x06, 0x04}));
}

// The values 3 and 4 matter most: behind an ESC they must not end the frame as ETX or count as
// EOT. For 3 the sum is 21+02+05+03+03 = 2E, check D2.
TEST(SimFrameDecoder, EveryEscapableByteRoundTrips)
{
    for (int value = 0; value <= 5; ++value) {
        SCOPED_TRACE(value);
        // cmd 0x21, STX, ESC, value, ETX
        const int sum = 0x21 + 0x02 + 0x05 + value + 0x03;
        const QByteArray check = SimFrame::checksumChars(std::uint8_t(sum));
        QByteArray frame = bytes({0x04, 0x04, '3', '3', 0x21, 0x02, 0x05, value, 0x03});
        frame.append(check);
        RequestDecoder decoder;
        const Fed fed = feedAll(decoder, frame);
        ASSERT_EQ(fed.requests.size(), 1u);
        EXPECT_EQ(fed.requests[0].data, bytes({value}));
    }
}

TEST(SimFrameDecoder, FourEotsSilenceTheLineAndDropAPartialFrame)
{
    RequestDecoder decoder;
    // The start of a status request, the silence, then the rest of the same request.
    const Fed fed = feedAll(decoder, bytes({0x04, 0x04, 0x30, 0x30, 0x21, 0x02, 0x04, 0x04, 0x04, 0x04,
                                            0x03, 0x44, 0x41}));
    EXPECT_TRUE(fed.requests.empty());
    ASSERT_FALSE(fed.events.empty());
    // Only the last event is checked, so a report about the broken-off frame may come before it.
    // The trailing 03 44 41 must raise no event at all, or StopChatter would not be last.
    EXPECT_EQ(fed.events.back(), Event::StopChatter);

    // The decoder is ready for the next request straight away.
    const Fed next = feedAll(decoder, statusToNode0);
    EXPECT_EQ(next.requests.size(), 1u);
}

TEST(SimFrameDecoder, RepeatedSilencesEachCount)
{
    RequestDecoder decoder;
    const Fed fed = feedAll(decoder, QByteArray(12, char(0x04)));
    // Twelve EOTs are three groups of four. The count starts afresh after each silence; a count
    // that ran on would report once, or again at every further EOT.
    EXPECT_EQ(fed.events, std::vector<Event>(3, Event::StopChatter));
}

// The ESC before each EOT breaks up the run, so four of them in the data never make a silence. The
// sum is 21+02+24+03 = 4A, where 24 is the four pairs of 09, and the check is B6.
TEST(SimFrameDecoder, EscapedEotsAreDataNotASilence)
{
    RequestDecoder decoder;
    const int sum = 0x21 + 0x02 + 4 * (0x05 + 0x04) + 0x03;
    QByteArray frame = bytes({0x04, 0x04, '0', '0', 0x21, 0x02, 0x05, 0x04, 0x05, 0x04, 0x05, 0x04, 0x05, 0x04, 0x03});
    frame.append(SimFrame::checksumChars(std::uint8_t(sum)));
    const Fed fed = feedAll(decoder, frame);
    ASSERT_EQ(fed.events, std::vector<Event>{Event::Request});
    EXPECT_EQ(fed.requests[0].data, QByteArray(4, char(0x04)));
}

// With the two EOTs that open statusToNode0, the last noise byte makes three in a row, one short
// of a silence. Only the requests are checked, since the noise may raise events of its own.
TEST(SimFrameDecoder, FindsAFrameAfterLineNoiseAndExtraEots)
{
    RequestDecoder decoder;
    QByteArray input = bytes({0xFF, 0x31, 0x7E, 0x04});
    input.append(bytes({0x31})); // a lone EOT does not open a frame
    input.append(bytes({0x04})); // three EOTs before the address still do
    input.append(statusToNode0);
    const Fed fed = feedAll(decoder, input);
    ASSERT_EQ(fed.requests.size(), 1u);
    EXPECT_EQ(fed.requests[0].address, '0');
}

// The address is not part of a request's sum, so the frame with differing addresses still carries
// DA. The one without STX sums to 21+06+03 = 2A, check D6, which leaves the broken rule as the
// only ground for refusal.
TEST(SimFrameDecoder, IgnoresBadFramesAndRecovers)
{
    // Each frame breaks one rule and has a checksum that would otherwise match.
    struct Case
    {
        const char *name;
        QByteArray frame;
    };
    const Case cases[] = {
        {"wrong checksum", bytes({0x04, 0x04, 0x30, 0x30, 0x21, 0x02, 0x03, 0x44, 0x42})},
        {"lower-case checksum", bytes({0x04, 0x04, 0x30, 0x30, 0x21, 0x02, 0x03, 'd', 'a'})},
        {"addresses differ", bytes({0x04, 0x04, 0x30, 0x31, 0x21, 0x02, 0x03, 0x44, 0x41})},
        {"no STX", bytes({0x04, 0x04, 0x30, 0x30, 0x21, 0x06, 0x03, 'D', '6'})},
        {"command below the offset", bytes({0x04, 0x04, 0x30, 0x30, 0x01, 0x02, 0x03, 'F', 'A'})},
        {"unescaped 0x01 in the data", bytes({0x04, 0x04, 0x30, 0x30, 0x21, 0x02, 0x01, 0x03, 'D', '9'})},
        {"bare EOT in the data", bytes({0x04, 0x04, 0x30, 0x30, 0x21, 0x02, 0x04, 0x03, 'D', '6'})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        RequestDecoder decoder;
        const Fed bad = feedAll(decoder, c.frame);
        EXPECT_TRUE(bad.requests.empty());
        // BadFrame is searched for anywhere in the list, because the bytes left over after the
        // offending one still go through the decoder. The good frame then goes to the same decoder
        // to prove it has recovered.
        EXPECT_NE(std::find(bad.events.begin(), bad.events.end(), Event::BadFrame), bad.events.end());
        const Fed good = feedAll(decoder, statusToNode0);
        EXPECT_EQ(good.requests.size(), 1u);
    }
}

TEST(SimFrameDecoder, RefusesDataLongerThanTheProgramsFrameBuffer)
{
    // The filler 'x' needs no escape, so length is also the number of data bytes on the wire. The
    // sum is cut to its low eight bits and stays correct for any length, so only the length can
    // get a frame refused.
    auto frameWithData = [](int length) {
        QByteArray frame = bytes({0x04, 0x04, '0', '0', 0x3F, 0x02});
        frame.append(QByteArray(length, 'x'));
        frame.append(char(0x03));
        const int sum = 0x3F + 0x02 + length * 'x' + 0x03;
        frame.append(SimFrame::checksumChars(std::uint8_t(sum)));
        return frame;
    };
    RequestDecoder decoder;
    // The limit itself is still accepted; one byte more is not.
    EXPECT_EQ(feedAll(decoder, frameWithData(SimFrame::MaxEscapedRequestData)).requests.size(), 1u);
    EXPECT_TRUE(feedAll(decoder, frameWithData(SimFrame::MaxEscapedRequestData + 1)).requests.empty());
}

// Unlike a request, a reply carries its address once and counts it in the sum: 30+02+06+03 = 3B.
TEST(SimFrameEncoder, AckReplyFromNode0)
{
    // 30 02 06 03: sum 3B, check C5.
    EXPECT_EQ(SimFrame::encodeReply('0', bytes({0x06})), bytes({0x30, 0x02, 0x06, 0x03, 'C', '5'}));
}

TEST(SimFrameEncoder, EscapesLowBytesAndSumsTheEscapes)
{
    // 30 02 05 00 05 05 06 41 03: sum 8B, check 75.
    EXPECT_EQ(SimFrame::encodeReply('0', bytes({0x00, 0x05, 0x06, 0x41})),
              bytes({0x30, 0x02, 0x05, 0x00, 0x05, 0x05, 0x06, 0x41, 0x03, '7', '5'}));
    for (int value = 0; value <= 5; ++value) {
        SCOPED_TRACE(value);
        EXPECT_EQ(SimFrame::escape(bytes({value})), bytes({0x05, value}));
    }
    // 0x06 is the first value that goes without an escape, so ACK and NAK travel as single bytes.
    EXPECT_EQ(SimFrame::escape(bytes({0x06, 0x15, 0xFF})), bytes({0x06, 0x15, 0xFF}));
}

// The check is the two's complement of the sum in eight bits, so a sum of 00 gives 00 and not 100.
// F0 gives 10, which would read 01 if the nibbles were swapped.
TEST(SimFrameEncoder, ChecksumCharactersAreUpperCaseHighNibbleFirst)
{
    EXPECT_EQ(SimFrame::checksumChars(0x26), QByteArray("DA"));
    EXPECT_EQ(SimFrame::checksumChars(0x00), QByteArray("00"));
    EXPECT_EQ(SimFrame::checksumChars(0x01), QByteArray("FF"));
    EXPECT_EQ(SimFrame::checksumChars(0xF0), QByteArray("10"));
}
