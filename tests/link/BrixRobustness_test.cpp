// Random and mutated replies, some with a valid checksum, fed through the port: the parser
// must always come back, with a known code and never more bytes than the buffer holds.

#include "LinkRig.h"

#include "common/QtPrinters.h"
#include "link/ProtocolConstants.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

using namespace LinkTest;

namespace {

constexpr quint8 kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 16;

QByteArray randomBytes(std::mt19937 &rng, int length)
{
    std::uniform_int_distribution<int> byte(0, 255);
    std::uniform_int_distribution<int> pick(0, 9);
    QByteArray out;
    for (int i = 0; i < length; ++i) {
        // Lean towards the control bytes that steer the parser.
        const int p = pick(rng);
        out.append(char(p < 4 ? p + 2 : byte(rng)));
    }
    return out;
}

QByteArray mutate(std::mt19937 &rng, QByteArray frame)
{
    std::uniform_int_distribution<int> kind(0, 4);
    std::uniform_int_distribution<int> byte(0, 255);
    const int times = 1 + int(rng() % 3);
    for (int t = 0; t < times && !frame.isEmpty(); ++t) {
        const int at = int(rng() % quint32(frame.size()));
        switch (kind(rng)) {
        case 0: frame[at] = char(byte(rng)); break;
        case 1: frame.remove(at, 1); break;
        case 2: frame.insert(at, char(byte(rng) % 6)); break;
        case 3: frame.truncate(at); break;
        case 4: frame.insert(at, randomBytes(rng, 1 + int(rng() % 8))); break;
        }
    }
    return frame;
}

} // namespace

TEST(BrixRobustness, RandomAndMutatedRepliesNeverOverrunOrHang)
{
    LinkRig rig;
    rig.link.setTimeout(6);
    std::mt19937 rng(20260305);
    const std::vector<int> known = {0, 10, 12, 13, 14, 25};
    int good = 0;
    int refusedAsTooLong = 0;

    for (int round = 0; round < 4000; ++round) {
        SCOPED_TRACE(round);
        const char address = Protocol::nodeAddress(int(rng() % 32));
        const QByteArray data = randomBytes(rng, int(rng() % 48));
        QByteArray reply;
        switch (round % 4) {
        case 0: reply = randomBytes(rng, round % 100 == 0 ? 2100 : int(rng() % 80)); break;
        case 1: reply = mutate(rng, replyFrame(address, data)); break;
        case 2: {
            // A mangled body that still carries the checksum it needs.
            QByteArray body = mutate(rng, replyFrame(address, data).chopped(2));
            reply = withChecksum(body);
            break;
        }
        case 3: reply = replyFrame(address, data); break;
        }

        const std::size_t capacity = 1 + rng() % 40;
        std::vector<quint8> storage(capacity + 2 * kGuardBytes, kGuard);
        std::span<quint8> buffer(storage.data() + kGuardBytes, capacity);

        rig.serial->onWrite = [reply](const QByteArray &) { return reply; };
        // Each round on a line opened afresh: a garbled round leaves its programmer owing an
        // answer, and the next answer of that programmer would not be taken.
        rig.link.setOpen(false);
        ASSERT_TRUE(rig.link.SendMessageW(address, 6, nullptr, 0));
        quint8 error = 0xEE;
        const int count = rig.link.GetResponse(address, buffer, error);

        ASSERT_GE(count, 0);
        ASSERT_LE(std::size_t(count), capacity);
        ASSERT_NE(std::find(known.begin(), known.end(), int(error)), known.end()) << int(error);
        for (std::size_t i = 0; i < kGuardBytes; ++i) {
            ASSERT_EQ(storage[i], kGuard);
            ASSERT_EQ(storage[kGuardBytes + capacity + i], kGuard);
        }
        if (round % 4 == 3) {
            // An intact reply either arrives whole or is refused for the buffer's size.
            if (std::size_t(data.size()) <= capacity) {
                EXPECT_EQ(error, 0);
                EXPECT_EQ(QByteArray(reinterpret_cast<const char *>(buffer.data()), count), data);
                ++good;
            } else {
                EXPECT_EQ(error, TBrixComs::CommsCorruptData);
                ++refusedAsTooLong;
            }
        }
    }
    // Both outcomes of an intact reply were met, so the checks above did run.
    EXPECT_GT(good, 0);
    EXPECT_GT(refusedAsTooLong, 0);
}
