// Replies that come after their request's time-out: a programmer (or a loaded host) that
// answers late must never have that answer taken for the answer to a later request.

#include "LinkRig.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

#include <array>
#include <deque>
#include <utility>

using namespace LinkTest;

namespace {

// A port whose replies arrive a given time after their request, on the fake clock.
class DelayedSerial : public ScriptedSerial
{
public:
    explicit DelayedSerial(FakeClock &clock) : m_clock(clock)
    {
        onWrite = [this](const QByteArray &block) -> QByteArray {
            if (!isSilencingBurst(block) && !schedule.empty()) {
                if (!schedule.front().second.isEmpty())
                    m_due.emplace_back(m_clock.nowMs() + schedule.front().first, schedule.front().second);
                schedule.pop_front();
            }
            return {};
        };
    }
    QByteArray takeInput() override
    {
        release();
        return ScriptedSerial::takeInput();
    }
    bool waitForInput(int) override
    {
        release();
        return !input.isEmpty();
    }

    // For each request in turn: after how many ms its reply arrives, and the reply (none
    // when empty).
    std::deque<std::pair<qint64, QByteArray>> schedule;

private:
    void release()
    {
        // Replies leave the programmer in the order of their requests.
        while (!m_due.empty() && m_due.front().first <= m_clock.nowMs()) {
            input += m_due.front().second;
            m_due.pop_front();
        }
    }

    FakeClock &m_clock;
    std::deque<std::pair<qint64, QByteArray>> m_due;
};

struct LateRig
{
    FakeClock clock;
    Clock::ScopedSource clockScope{&clock};
    TBrixComs link;
    DelayedSerial *serial = nullptr;

    explicit LateRig(int attempts)
    {
        auto backend = std::make_unique<DelayedSerial>(clock);
        serial = backend.get();
        link.setBackend(std::move(backend));
        link.setTimeout(Timeout);
        link.SetAttempts(attempts);
    }
    static constexpr int Timeout = 100;
};

QByteArray status(quint8 state)
{
    return replyFrame('3', bytes({0, 0, state, 0}));
}

TEST(BrixLateReply, AnswerToAnEarlierAttemptIsNotTakenForTheNextRequest)
{
    LateRig rig(3);
    // The first attempt's reply comes after its time-out, during the second attempt; the
    // second attempt's reply comes after the request has been answered.
    rig.serial->schedule = {{LateRig::Timeout + 30, status(1)}, {40, status(1)}, {0, status(2)}};
    std::array<quint8, 8> reply{};
    quint8 error = 0xEE;
    ASSERT_TRUE(rig.link.WaitForData(1, '3', nullptr, 0, reply, 4, error));
    EXPECT_EQ(reply[2], 1);

    reply.fill(0);
    ASSERT_TRUE(rig.link.WaitForData(1, '3', nullptr, 0, reply, 4, error));
    EXPECT_EQ(reply[2], 2) << "the next request has its own answer, not the second attempt's";
}

TEST(BrixLateReply, LateAcknowledgeIsNotTakenForTheNextRequestsToTheSameProgrammer)
{
    // One attempt per exchange, as the page write loop makes them: a block whose acknowledge
    // comes late, then the next request to the same programmer, which it refuses.
    LateRig rig(1);
    const QByteArray ack = replyFrame('3', bytes({0x06}));
    const QByteArray nak = replyFrame('3', bytes({0x15}));
    rig.serial->schedule = {{LateRig::Timeout + 30, ack}, {0, nak}};
    quint8 error = 0xEE;
    EXPECT_FALSE(rig.link.WaitForAck(30, '3', nullptr, 0, error));
    EXPECT_EQ(error, TBrixComs::CommsTimeout);
    EXPECT_FALSE(rig.link.WaitForAck(30, '3', nullptr, 0, error)) << "the late acknowledge answered it";

    // A late reply is only waited for before a request to the programmer that owes it: a
    // silent programmer costs the others nothing.
    LateRig other(1);
    other.serial->schedule = {{0, QByteArray()}, {0, replyFrame('4', bytes({0x06}))}};
    EXPECT_FALSE(other.link.WaitForAck(30, '3', nullptr, 0, error));
    const qint64 before = other.clock.nowMs();
    EXPECT_TRUE(other.link.WaitForAck(30, '4', nullptr, 0, error));
    EXPECT_LT(other.clock.nowMs() - before, LateRig::Timeout);
}

} // namespace
