// The reply parser's error codes, the retrying requests, line silencing, broadcasts, the
// port-error latch and the busy guard.

#include "LinkRig.h"

#include "common/QtPrinters.h"
#include "link/ProtocolConstants.h"

#include <QTimer>

#include <gtest/gtest.h>

#include <array>

using namespace LinkTest;

namespace {

// dataCount is what GetResponse returns, which on a failure is the number of data bytes stored
// before it gave up.
struct ReplyCase
{
    const char *name;
    QByteArray reply;
    quint8 error;
    int dataCount;
};

} // namespace

// A refused reply still reports its partial count, so callers must judge by the error code and not
// by the count.
TEST(BrixReply, ParserErrorCodes)
{
    // The frame adds five bytes to the data: address, STX, ETX and two checksum characters. So
    // 2041 data bytes make exactly 2046 raw bytes. 'A' needs no escape, which keeps that sum
    // exact.
    const QByteArray bigData(2041, 'A');
    const ReplyCase cases[] = {
        {"good", replyFrame('5', "xyz"), 0, 3},
        {"other address", replyFrame('6', "xyz"), TBrixComs::CommsBadAddress, 0},
        {"no STX", bytes({'5', 'x', 0x02, 'y', 0x03, '0', '0'}), TBrixComs::CommsBadFrame, 0},
        {"raw 0x00 in data", bytes({'5', 0x02, 'a', 0x00, 'b', 0x03, '0', '0'}), TBrixComs::CommsCorruptData, 1},
        {"raw 0x01 in data", bytes({'5', 0x02, 'a', 0x01, 0x03, '0', '0'}), TBrixComs::CommsCorruptData, 1},
        {"raw 0x02 in data", bytes({'5', 0x02, 0x02, 0x03, '0', '0'}), TBrixComs::CommsCorruptData, 0},
        {"raw 0x04 in data", bytes({'5', 0x02, 'a', 'b', 0x04}), TBrixComs::CommsCorruptData, 2},
        {"bad checksum", replyFrame('5', "xyz").chopped(1) + 'Z', TBrixComs::CommsBadChecksum, 3},
        {"silence", QByteArray(), TBrixComs::CommsTimeout, 0},
        {"cut short", replyFrame('5', "xyz").left(4), TBrixComs::CommsTimeout, 2},
        // 2046 raw bytes is the longest reply; at 2047 it is refused even when complete.
        {"2046 raw bytes", replyFrame('5', bigData), 0, 2041},
        {"2047 raw bytes", replyFrame('5', bigData + 'A'), TBrixComs::CommsCorruptData, 2042},
        {"2047 raw bytes, no end", bytes({'5', 0x02}) + QByteArray(3000, 'B'), TBrixComs::CommsCorruptData, 2045},
    };
    for (const ReplyCase &c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh rig for each case starts the error counter at zero, as the check on ErrorCount
        // below needs.
        LinkRig rig;
        rig.answerWith({c.reply});
        // Larger than the longest reply sent here, so the refusals near 2047 come from the
        // raw-byte limit and not from a full buffer.
        std::vector<quint8> buffer(4096);
        // 0xEE is none of the expected codes, so it shows whether the call really wrote 0 on
        // success.
        quint8 error = 0xEE;
        ASSERT_TRUE(rig.link.SendMessageW('5', 6, nullptr, 0));
        EXPECT_EQ(rig.link.GetResponse('5', buffer, error), c.dataCount);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(rig.link.ErrorCount(), c.error == 0 ? 0 : 1);
    }
}

TEST(BrixReply, UnescapedEtxEndsTheDataAndTheNextTwoBytesAreTheChecksum)
{
    // Data "ab", then ETX, then the checksum; the bytes after it stay unread.
    LinkRig rig;
    const QByteArray good = withChecksum(bytes({'2', 0x02, 'a', 'b', 0x03}));
    rig.answerWith({good + "tail"});
    std::array<quint8, 64> buffer{};
    quint8 error = 0xEE;
    ASSERT_TRUE(rig.link.SendMessageW('2', 6, nullptr, 0));
    EXPECT_EQ(rig.link.GetResponse('2', buffer, error), 2);
    EXPECT_EQ(error, 0);
    EXPECT_EQ(rig.link.InBuffUsed(), 4);
}

// The second byte should have been STX. Parsing ends on it, so two of the four bytes have been
// taken and 'y' and 'z' remain.
TEST(BrixReply, BadFramingStopsAtOnceAndTheNextSendDiscardsTheRest)
{
    LinkRig rig;
    rig.serial->onWrite = [](const QByteArray &) { return bytes({'5', 'X', 'y', 'z'}); };
    std::array<quint8, 64> buffer{};
    quint8 error = 0;
    ASSERT_TRUE(rig.link.SendMessageW('5', 6, nullptr, 0));
    rig.link.GetResponse('5', buffer, error);
    EXPECT_EQ(error, TBrixComs::CommsBadFrame);
    EXPECT_EQ(rig.link.InBuffUsed(), 2);

    // With no answer to the next write, an empty input afterwards can only mean that the send
    // itself cleared the two leftover bytes.
    rig.serial->onWrite = nullptr;
    ASSERT_TRUE(rig.link.SendMessageW('5', 6, nullptr, 0));
    EXPECT_EQ(rig.link.InBuffUsed(), 0);
}

// The window is four bytes in the middle of a larger array. Its neighbours, byte 0 and bytes 5 to
// 11, hold 0xAA as guards, so a write on either side is caught. The first four characters are kept
// and the fifth causes the refusal.
TEST(BrixReply, ReplyLongerThanTheBufferIsRefusedWithoutOverrun)
{
    LinkRig rig;
    rig.answerWith({replyFrame('1', "0123456789")});
    std::array<quint8, 12> storage;
    storage.fill(0xAA);
    std::span<quint8> window(storage.data() + 1, 4);
    quint8 error = 0;
    ASSERT_TRUE(rig.link.SendMessageW('1', 6, nullptr, 0));
    EXPECT_EQ(rig.link.GetResponse('1', window, error), 4);
    EXPECT_EQ(error, TBrixComs::CommsCorruptData);
    EXPECT_EQ(storage[0], 0xAA);
    EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(storage.data() + 1), 4), "0123");
    for (std::size_t i = 5; i < storage.size(); ++i)
        EXPECT_EQ(storage[i], 0xAA) << i;

    // The acknowledge wait reads into a buffer of its own size.
    rig.answerWith({replyFrame('1', QByteArray(TBrixComs::AckBufferSize + 1, '\x06'))});
    EXPECT_FALSE(rig.link.WaitForAck(3, '1', nullptr, 0, error));
    EXPECT_EQ(error, TBrixComs::CommsCorruptData);
}

// The time is measured on the rig's fake clock. The wait must be strictly longer than the timeout,
// and the 20 ms above it leaves room for the steps in which the wait advances.
TEST(BrixReply, TimeOutWaitsTimeoutSinceTheLastByteAndRaisesTheEvent)
{
    LinkRig rig;
    rig.link.setTimeout(300);
    int events = 0;
    rig.link.OnCommsError = [&](TBrixComs *sender) {
        EXPECT_EQ(sender, &rig.link);
        ++events;
    };
    std::array<quint8, 64> buffer{};
    quint8 error = 0;
    ASSERT_TRUE(rig.link.SendMessageW('1', 6, nullptr, 0));
    const qint64 start = rig.clock.nowMs();
    EXPECT_EQ(rig.link.GetResponse('1', buffer, error), 0);
    const qint64 waited = rig.clock.nowMs() - start;
    EXPECT_EQ(error, TBrixComs::CommsTimeout);
    EXPECT_GT(waited, 300);
    EXPECT_LT(waited, 320);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(rig.link.ErrorCount(), 1);

    // Without a handler the error is still counted: the counter does not depend on the event. No
    // request is sent first, since GetResponse can wait on its own.
    rig.link.OnCommsError = nullptr;
    rig.link.GetResponse('1', buffer, error);
    EXPECT_EQ(events, 1);
    EXPECT_EQ(rig.link.ErrorCount(), 2);
}

TEST(BrixReply, ASlowPassDeclaresNoTimeOut)
{
    // A pass that takes 50 ms or more (a long event handler) is not a time-out, however long
    // the silence: a reply that came in meanwhile still counts. Once the next pass is short
    // and nothing came, the silence is the line's. The handler's time is the fake clock's,
    // so that how fast the machine runs the wait's passes decides nothing.
    struct Case
    {
        const char *name;
        bool replyDuringHandler;
        int dataCount;
        quint8 error;
    };
    const Case cases[] = {
        {"the reply came while the handler ran", true, 2, 0},
        {"nothing came", false, 0, TBrixComs::CommsTimeout},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        // The handler's 500 ms is well past this limit, so a wait that looked only at elapsed
        // silence would fail the first case.
        rig.link.setTimeout(100);
        ASSERT_TRUE(rig.link.SendMessageW('1', 6, nullptr, 0));
        // Run by the first events the reply wait takes.
        int handled = 0;
        // The queued call is tied to this object, so if it never ran it would be dropped when the
        // object goes, before the variables it refers to.
        QObject context;
        QMetaObject::invokeMethod(
            &context,
            [&] {
                ++handled;
                rig.clock.advance(500);
                if (c.replyDuringHandler)
                    rig.serial->input.append(replyFrame('1', "ok"));
            },
            Qt::QueuedConnection);
        std::array<quint8, 64> buffer{};
        quint8 error = 0xEE;
        EXPECT_EQ(rig.link.GetResponse('1', buffer, error), c.dataCount);
        EXPECT_EQ(error, c.error);
        // Shows that the slow handler did run inside the wait; otherwise the second case would
        // pass as an ordinary time-out.
        EXPECT_EQ(handled, 1);
    }
}

// WaitForAck makes three attempts by default. It silences the line after a damaged or wrongly
// addressed reply, but not after silence or after a well-formed reply that is not a single 0x06.
// The rig repeats its last listed reply, so one entry is enough to fail all three attempts.
TEST(BrixAck, AttemptsAndSilencing)
{
    const QByteArray ack = replyFrame('4', bytes({0x06}));
    // 'Z' is not a hex digit, so this checksum is wrong whatever the right one is.
    const QByteArray corrupt = replyFrame('4', bytes({0x06})).chopped(1) + 'Z';
    struct Case
    {
        const char *name;
        QByteArrayList replies;
        bool result;
        quint8 error;
        int requests;
        int bursts;
    };
    const Case cases[] = {
        {"first try", {ack}, true, 0, 1, 0},
        {"after a bad checksum", {corrupt, ack}, true, 0, 2, 1},
        {"corrupt every time", {corrupt}, false, TBrixComs::CommsBadChecksum, 3, 3},
        {"wrong address", {bytes({'5'})}, false, TBrixComs::CommsBadAddress, 3, 3},
        // The unread rest of a refused reply answers the first burst, so a second follows.
        {"wrong address, rest unread", {replyFrame('5', bytes({0x06}))}, false, TBrixComs::CommsBadAddress, 3, 6},
        {"silence", {}, false, TBrixComs::CommsTimeout, 3, 0},
        {"NAK", {replyFrame('4', bytes({0x15}))}, false, 0, 3, 0},
        {"two bytes", {replyFrame('4', bytes({0x06, 0x06}))}, false, 0, 3, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        rig.answerWith(c.replies);
        quint8 error = 0xEE;
        EXPECT_EQ(rig.link.WaitForAck(12, '4', nullptr, 0, error), c.result);
        // A NAK and a two-byte reply fail with error 0, because the frame itself was good. The
        // returned bool, not the code, says whether the request was acknowledged.
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(rig.requestsWritten(), c.requests);
        EXPECT_EQ(rig.burstsWritten(), c.bursts);
    }
}

TEST(BrixReply, EveryAwaitedReplyIsAnnouncedAfterItsRequestLeftAndBeforeItIsRead)
{
    // The station does its display work there: the request must be out, and the reply
    // not yet taken, or the work would delay the next request.
    const QByteArray ack = replyFrame('4', bytes({0x06}));
    const QByteArray corrupt = ack.chopped(1) + 'Z';
    LinkRig rig;
    rig.answerWith({corrupt, ack});
    QList<int> requestsOut;
    QList<int> bytesTaken;
    rig.link.OnAwaitReply = [&] {
        requestsOut << rig.requestsWritten();
        bytesTaken << rig.link.BufferedInput();
    };
    quint8 error = 0xEE;
    EXPECT_TRUE(rig.link.WaitForAck(12, '4', nullptr, 0, error));
    // The first reply has a bad checksum, so there are two attempts and two announcements. Counts
    // of 1 and 2 show that each request was already written when its announcement came.
    EXPECT_EQ(requestsOut, QList<int>({1, 2}));
    // Zero bytes were buffered both times, so no part of the reply had been read yet.
    EXPECT_EQ(bytesTaken, QList<int>({0, 0}));

    // A broadcast awaits nothing.
    EXPECT_TRUE(rig.link.WaitForAck(12, Protocol::BroadcastAddress, nullptr, 0, error));
    EXPECT_EQ(requestsOut.size(), 2);
}

// With no attempts the loop body never runs, so the error argument keeps whatever the caller had
// in it.
TEST(BrixAck, NoAttemptsSendsNothing)
{
    LinkRig rig;
    rig.link.SetAttempts(0);
    quint8 error = 0xEE;
    EXPECT_FALSE(rig.link.WaitForAck(12, '4', nullptr, 0, error));
    EXPECT_TRUE(rig.serial->written.isEmpty());
    EXPECT_EQ(error, 0xEE);
}

// An expected length of -1 accepts any length except zero. A wrong length is retried like a failed
// reply but leaves error 0, and BytesReturned still tells how many bytes the last reply held.
TEST(BrixData, ExpectedLengthRules)
{
    struct Case
    {
        const char *name;
        QByteArrayList replies;
        int expected;
        bool result;
        quint8 error;
        int bytesReturned;
        int requests;
    };
    const Case cases[] = {
        {"exact length", {replyFrame('9', "abcd")}, 4, true, 0, 4, 1},
        {"wrong length keeps error 0", {replyFrame('9', "abc")}, 4, false, 0, 3, 3},
        {"any length", {replyFrame('9', "abcdefg")}, -1, true, 0, 7, 1},
        {"any length, empty reply fails", {replyFrame('9', "")}, -1, false, 0, 0, 3},
        // A reply cut short by noise does not fix the length for the later attempts.
        {"any length after a corrupt short reply",
         {bytes({'9', 0x02, 'a', 'b', 0x00}), replyFrame('9', "abcdefg")}, -1, true, 0, 7, 2},
        {"any length, the first good reply fixes it", {replyFrame('9', "abc")}, -1, true, 0, 3, 1},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LinkRig rig;
        rig.answerWith(c.replies);
        std::array<quint8, 64> reply{};
        quint8 error = 0xEE;
        EXPECT_EQ(rig.link.WaitForData(31, '9', nullptr, 0, reply, c.expected, error), c.result);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(rig.link.BytesReturned(), c.bytesReturned);
        EXPECT_EQ(rig.requestsWritten(), c.requests);
    }
}

// Each bad reply here ends at the byte that gets it refused, so nothing is left to answer the
// burst. That gives exactly one burst for each of the two attempts.
TEST(BrixData, CorruptRepliesSilenceTheLineButTimeOutsDoNot)
{
    struct Case
    {
        QByteArray reply;
        quint8 error;
        int bursts;
    };
    const Case cases[] = {
        {replyFrame('8', "ab").chopped(1) + 'Z', TBrixComs::CommsBadChecksum, 2},
        {bytes({'8', 0x02, 0x01}), TBrixComs::CommsCorruptData, 2},
        {bytes({'8', 'x'}), TBrixComs::CommsBadFrame, 2},
        {bytes({'7'}), TBrixComs::CommsBadAddress, 2},
        {QByteArray(), TBrixComs::CommsTimeout, 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.error));
        LinkRig rig;
        rig.link.SetAttempts(2);
        rig.answerWith({c.reply});
        std::array<quint8, 64> reply{};
        quint8 error = 0;
        EXPECT_FALSE(rig.link.WaitForData(31, '8', nullptr, 0, reply, 2, error));
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(rig.burstsWritten(), c.bursts);
        // Each burst follows a request: the line is silenced before the next attempt.
        if (c.bursts > 0) {
            // The first write must be the request and the second the burst; the total alone would
            // not show the order.
            EXPECT_FALSE(isSilencingBurst(rig.serial->written.at(0)));
            EXPECT_TRUE(isSilencingBurst(rig.serial->written.at(1)));
        }
    }
}

// A burst is repeated only if the line answered the one before, so n noisy bursts give n + 1 in
// total, capped at five. Four and nine noisy bursts therefore both end at five.
TEST(BrixSilence, StopAllChatterRepeatsWhileTheLineAnswersAtMostFiveTimes)
{
    struct Case
    {
        int noisyBursts;
        int bursts;
    };
    const Case cases[] = {{0, 1}, {1, 2}, {4, 5}, {9, 5}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.noisyBursts);
        LinkRig rig;
        int seen = 0;
        rig.serial->onWrite = [&](const QByteArray &) {
            return ++seen <= c.noisyBursts ? QByteArray("noise") : QByteArray();
        };
        rig.link.StopAllChatter();
        EXPECT_EQ(rig.burstsWritten(), c.bursts);
        // Together with the count above, this shows that nothing but bursts was written.
        EXPECT_EQ(rig.serial->written.size(), c.bursts);
    }
}

// The pauses are counted on the fake clock: 2 * 7 ms for the burst that was answered and 7 ms for
// the quiet one, 21 ms in all.
TEST(BrixSilence, FlushDelaySleepsWithoutPumping)
{
    LinkRig rig;
    rig.link.setFlushDelay(7);
    int seen = 0;
    rig.serial->onWrite = [&](const QByteArray &) { return ++seen == 1 ? QByteArray("n") : QByteArray(); };
    const qint64 start = rig.clock.nowMs();
    rig.link.StopAllChatter();
    // Two bursts: the noisy one sleeps twice, the quiet one once.
    EXPECT_EQ(rig.clock.nowMs() - start, 3 * 7);
}

// The first request counts as a change of address, so it is preceded by a burst. The second to the
// same node is not, and moving to node '1' brings the total to two.
TEST(BrixSilence, StopChatterSilencesOnlyWhenTheAddressChanges)
{
    LinkRig rig;
    rig.link.setStopChatter(true);
    rig.answerWith({replyFrame('0', bytes({0x06})), replyFrame('0', bytes({0x06})),
                    replyFrame('1', bytes({0x06}))});
    quint8 error = 0;
    ASSERT_TRUE(rig.link.WaitForAck(2, '0', nullptr, 0, error));
    ASSERT_TRUE(rig.link.WaitForAck(2, '0', nullptr, 0, error));
    EXPECT_EQ(rig.burstsWritten(), 1);
    EXPECT_TRUE(isSilencingBurst(rig.serial->written.at(0)));
    ASSERT_TRUE(rig.link.WaitForAck(2, '1', nullptr, 0, error));
    EXPECT_EQ(rig.burstsWritten(), 2);

    // With the switch off the last address is not followed.
    rig.link.setStopChatter(false);
    // Had this call recorded '5', the next one would see a change back to '1' and write a third
    // burst.
    rig.link.CheckStopChatter('5');
    rig.link.setStopChatter(true);
    rig.link.CheckStopChatter('1');
    EXPECT_EQ(rig.burstsWritten(), 2);
}

// Both broadcast addresses are tried. Nobody is expected to answer, so the request counts as done
// once it is sent, and the reply buffer and error argument keep the caller's values.
TEST(BrixBroadcast, SendsOnceAndReadsNothing)
{
    for (char address : {';', ':'}) {
        SCOPED_TRACE(address);
        LinkRig rig;
        // Any answer stays in the input buffer untouched.
        rig.serial->onWrite = [](const QByteArray &) { return QByteArray("ignored"); };
        std::array<quint8, 64> reply;
        reply.fill(0xAA);
        quint8 error = 0xEE;
        EXPECT_TRUE(rig.link.WaitForData(0, address, nullptr, 0, reply, 4, error));
        EXPECT_EQ(rig.link.BytesReturned(), 0);
        EXPECT_EQ(reply[0], 0xAA);
        EXPECT_EQ(error, 0xEE);
        // The seven characters of "ignored" are still waiting, so the call did not read them.
        EXPECT_EQ(rig.link.InBuffUsed(), 7);
        EXPECT_TRUE(rig.link.WaitForAck(0, address, nullptr, 0, error));
        // One write for each of the two calls: neither retried although no valid reply was taken.
        EXPECT_EQ(rig.serial->written.size(), 2);
        EXPECT_EQ(error, 0xEE);
        EXPECT_EQ(rig.link.ErrorCount(), 0);
    }
}

// The zero shows a caller that the buffer holds nothing from this request, even though the three
// bytes of the earlier reply may still be in it.
TEST(BrixBroadcast, BytesReturnedIsClearedByTheNextRequest)
{
    LinkRig rig;
    rig.answerWith({replyFrame('0', "abc")});
    std::array<quint8, 64> reply{};
    quint8 error = 0;
    ASSERT_TRUE(rig.link.WaitForData(31, '0', nullptr, 0, reply, 3, error));
    ASSERT_EQ(rig.link.BytesReturned(), 3);
    ASSERT_TRUE(rig.link.WaitForData(0, ';', nullptr, 0, reply, 3, error));
    EXPECT_EQ(rig.link.BytesReturned(), 0);
}

// The first failure to open throws, and later ones only return false until a send succeeds. This
// keeps a polling caller from getting an exception on each pass.
TEST(BrixPortError, UnopenablePortRaisesOnceThenOnlyFails)
{
    LinkRig rig;
    rig.serial->failOpen = true;
    // Caught by hand instead of with EXPECT_THROW so that the kind of error can be checked.
    try {
        rig.link.SendMessageW('0', 1, nullptr, 0);
        FAIL() << "the first failure must reach the caller";
    } catch (const ComPortError &e) {
        EXPECT_EQ(e.kind(), ComPortError::Kind::BadId);
    }
    EXPECT_FALSE(rig.link.Open());
    // The busy flag must be released when the exception leaves the send; if it stayed set, later
    // requests would be refused as nested.
    EXPECT_FALSE(rig.link.Busy());

    EXPECT_FALSE(rig.link.SendMessageW('0', 1, nullptr, 0));
    EXPECT_TRUE(rig.link.CommPortErrorMessage().contains(QLatin1String("ie_BadId")));

    // A good send clears the latch: the next run of failures raises again.
    rig.serial->failOpen = false;
    EXPECT_TRUE(rig.link.SendMessageW('0', 1, nullptr, 0));
    // The port has to be closed first: failOpen matters only when the next send has to open it.
    rig.link.setOpen(false);
    rig.serial->failOpen = true;
    EXPECT_THROW(rig.link.SendMessageW('0', 1, nullptr, 0), ComPortError);
}

// The exception must pass through the retry loop to the caller instead of being turned into an
// error code.
TEST(BrixPortError, RequestThroughAnUnopenablePortRaisesToItsCaller)
{
    LinkRig rig;
    rig.serial->failOpen = true;
    quint8 error = 0;
    EXPECT_THROW(rig.link.WaitForAck(2, '0', nullptr, 0, error), ComPortError);
    EXPECT_FALSE(rig.link.Busy());
    // The latch is set now: the same request only fails, with the port's code.
    rig.link.setComNumber(3);
    EXPECT_FALSE(rig.link.WaitForAck(2, '0', nullptr, 0, error));
    EXPECT_EQ(error, 102);
}

// The code is kept in eight bits, so it wraps: port 157 gives 256, stored as 0, and port 200 gives
// 299 - 256 = 43. Since 0 also means no error, the result has to be read from the returned bool.
TEST(BrixPortError, FailedSendsGiveNinetyNinePlusTheComNumber)
{
    struct Case
    {
        int com;
        quint8 code;
    };
    const Case cases[] = {{1, 100}, {12, 111}, {157, 0}, {200, 43}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.com);
        LinkRig rig;
        rig.link.setComNumber(c.com);
        rig.serial->failWrite = true;
        std::array<quint8, 64> reply{};
        quint8 error = 0xEE;
        EXPECT_FALSE(rig.link.WaitForData(31, '0', nullptr, 0, reply, 2, error));
        EXPECT_EQ(error, c.code);
        // The port is closed after each failed send and opened again by the next.
        EXPECT_EQ(rig.serial->openCount, 3);
        EXPECT_FALSE(rig.link.Open());
        EXPECT_FALSE(rig.link.CommPortErrorMessage().isEmpty());

        error = 0xEE;
        EXPECT_FALSE(rig.link.WaitForAck(2, '0', nullptr, 0, error));
        EXPECT_EQ(error, c.code);
    }
}

// The outer wait runs the event loop, so a timer can call back into the link in the middle of a
// request. The guard refuses such calls at once, before they can write to the line or take bytes
// from the outer reply.
TEST(BrixBusy, NestedRequestsAreRefusedWithTheTimeOutCode)
{
    LinkRig rig;
    rig.link.setTimeout(50);
    QObject context;
    // These start at the opposite of what is expected, so the test fails if the timer never fires.
    bool nestedAck = true;
    bool nestedSend = true;
    quint8 nestedError = 0;
    int nestedCount = -1;
    bool busyInside = false;
    QTimer::singleShot(0, &context, [&]() {
        busyInside = rig.link.Busy();
        nestedAck = rig.link.WaitForAck(2, '1', nullptr, 0, nestedError);
        nestedSend = rig.link.SendMessageW('1', 2, nullptr, 0);
        std::array<quint8, 8> buffer{};
        quint8 e = 0;
        nestedCount = rig.link.GetResponse('1', buffer, e);
        EXPECT_EQ(e, TBrixComs::CommsTimeout);
        // Must write nothing either; the count of writes below would show a burst.
        rig.link.StopAllChatter();
    });
    // A single attempt, so the outer request accounts for exactly one write and one error.
    rig.link.SetAttempts(1);
    quint8 error = 0;
    EXPECT_FALSE(rig.link.WaitForAck(2, '0', nullptr, 0, error));
    EXPECT_TRUE(busyInside);
    EXPECT_FALSE(nestedAck);
    EXPECT_EQ(nestedError, TBrixComs::CommsTimeout);
    EXPECT_FALSE(nestedSend);
    EXPECT_EQ(nestedCount, 0);
    // Only the outer request reached the wire; refusals are not comms errors.
    EXPECT_EQ(rig.serial->written.size(), 1);
    EXPECT_EQ(rig.link.ErrorCount(), 1);
    EXPECT_FALSE(rig.link.Busy());
}
