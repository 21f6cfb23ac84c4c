// Replies that come after their request's time-out: a programmer (or a loaded host) that
// answers late must never have that answer taken for the answer to a later request; and
// the guard against it must cost nothing where no late reply can come: a programmer that
// never answers, a reply that came whole but garbled, a line that never falls quiet.
// Everything runs on the fake clock: costs are counted in its milliseconds.

#include "LinkRig.h"

#include "common/LogCapture.h"
#include "common/QtPrinters.h"

#include <gtest/gtest.h>

#include <QStringList>

#include <array>
#include <deque>
#include <functional>
#include <utility>
#include <vector>

using namespace LinkTest;

namespace {

// A port whose replies arrive a given time after their request, on the fake clock, in the
// order of the requests (a reply due early waits behind an earlier one that is late, as on
// a line that delivers late). A noise byte may come every few ms as well.
class DelayedSerial : public ScriptedSerial
{
public:
    explicit DelayedSerial(FakeClock &clock) : m_clock(clock)
    {
        onWrite = [this](const QByteArray &block) -> QByteArray {
            if (isSilencingBurst(block))
                return {};
            std::pair<qint64, QByteArray> reply;
            if (answer) {
                reply = answer(block);
            } else if (!schedule.empty()) {
                reply = schedule.front();
                schedule.pop_front();
            }
            if (!reply.second.isEmpty())
                m_due.emplace_back(m_clock.nowMs() + reply.first, reply.second);
            if (!followUp.second.isEmpty())
                m_due.emplace_back(m_clock.nowMs() + reply.first + followUp.first, std::exchange(followUp, {}).second);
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
        // A loaded host: each wait for input returns this much later.
        m_clock.advance(slowWaitMs);
        release();
        return !input.isEmpty();
    }
    void clearInput() override
    {
        release();
        input.clear();
    }

    // For each request in turn: after how many ms its reply arrives, and the reply (none
    // when empty). Used when answer is not set.
    std::deque<std::pair<qint64, QByteArray>> schedule;
    std::function<std::pair<qint64, QByteArray>(const QByteArray &request)> answer;
    qint64 slowWaitMs = 0;

    // One more reply that follows the next request's, ms after it.
    std::pair<qint64, QByteArray> followUp;

    // One byte every everyMs from now until untilMs (fake clock).
    void noise(char byte, qint64 everyMs, qint64 untilMs)
    {
        m_noiseByte = byte;
        m_noiseEvery = everyMs;
        m_noiseNext = m_clock.nowMs() + everyMs;
        m_noiseUntil = untilMs;
    }

private:
    void release()
    {
        for (;;) {
            const qint64 now = m_clock.nowMs();
            const bool replyDue = !m_due.empty() && m_due.front().first <= now;
            const bool noiseDue = m_noiseEvery > 0 && m_noiseNext <= std::min(now, m_noiseUntil);
            if (noiseDue && (!replyDue || m_noiseNext < m_due.front().first)) {
                input += m_noiseByte;
                m_noiseNext += m_noiseEvery;
            } else if (replyDue) {
                // Replies leave the programmer in the order of their requests.
                input += m_due.front().second;
                m_due.pop_front();
            } else {
                return;
            }
        }
    }

    FakeClock &m_clock;
    std::deque<std::pair<qint64, QByteArray>> m_due;
    char m_noiseByte = 0;
    qint64 m_noiseEvery = 0;
    qint64 m_noiseNext = 0;
    qint64 m_noiseUntil = 0;
};

struct LateRig
{
    FakeClock clock;
    Clock::ScopedSource clockScope{&clock};
    TBrixComs link;
    DelayedSerial *serial = nullptr;

    explicit LateRig(int attempts, int timeout = Timeout)
    {
        auto backend = std::make_unique<DelayedSerial>(clock);
        serial = backend.get();
        link.setBackend(std::move(backend));
        link.setTimeout(timeout);
        link.SetAttempts(attempts);
    }
    static constexpr int Timeout = 100;

    // A status request: the state byte of the reply taken, or -1 when none was.
    int status(char address, quint8 *code = nullptr)
    {
        std::array<quint8, 8> reply{};
        quint8 error = 0xEE;
        const bool ok = link.WaitForData(1, address, nullptr, 0, reply, 4, error);
        if (code)
            *code = error;
        return ok ? reply[2] : -1;
    }
    // The same, and its cost on the fake clock.
    qint64 timedStatus(char address, int *state = nullptr, quint8 *code = nullptr)
    {
        const qint64 start = clock.nowMs();
        const int got = status(address, code);
        if (state)
            *state = got;
        return clock.nowMs() - start;
    }
};

QByteArray status(quint8 state, char address = '3')
{
    return replyFrame(address, bytes({0, 0, state, 0}));
}

TEST(BrixLateReply, AnswerToAnEarlierAttemptIsNotTakenForTheNextRequest)
{
    LateRig rig(3);
    // The first attempt's reply comes after its time-out, during the second attempt; the
    // second attempt's reply comes after the request has been answered.
    rig.serial->schedule = {{LateRig::Timeout + 30, status(1)}, {40, status(1)}, {0, status(2)}};
    EXPECT_EQ(rig.status('3'), 1);
    EXPECT_EQ(rig.status('3'), 2) << "the next request has its own answer, not the second attempt's";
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

TEST(BrixLateReply, LateRepliesOfEveryAttemptAreNeverTakenByTheNextRequests)
{
    // A line that delivers late for a while (a loaded host): the three attempts of one
    // request are answered, but the answers come in one after another, each an attempt's
    // time after the last, long after their time-outs. Each of the next requests must have
    // its own answer or none, never one of those.
    struct Case
    {
        const char *name;
        qint64 lateBy;
        bool together; // held back on the way and let through at once, after lateBy
        int first;     // what the request itself gets
    };
    const Case cases[] = {
        {"all three after the request was given up", LateRig::Timeout * 7 / 2, false, -1},
        {"the first to the last attempt, two after the request", LateRig::Timeout * 5 / 2, false, 1},
        {"much later", LateRig::Timeout * 6, false, -1},
        {"all at once, after the next request went out", LateRig::Timeout * 6, true, -1},
        {"all at once, long after", LateRig::Timeout * 20, true, -1},
    };
    // The programmer has not answered before (a station starting on a slow line), or it
    // has, and the line became slow.
    for (bool answeredBefore : {false, true}) {
        for (const Case &c : cases) {
            SCOPED_TRACE(c.name);
            SCOPED_TRACE(answeredBefore ? "answered before" : "first request");
            LateRig rig(3);
            quint8 state = 0;
            qint64 lateBy = 0;
            qint64 releaseAt = -1;
            rig.serial->answer = [&](const QByteArray &) {
                return std::pair(releaseAt >= 0 ? std::max<qint64>(0, releaseAt - rig.clock.nowMs()) : lateBy,
                                 status(state));
            };
            if (answeredBefore) {
                EXPECT_EQ(rig.status('3'), 0);
            }
            state = 1;
            lateBy = c.lateBy;
            if (c.together)
                releaseAt = rig.clock.nowMs() + c.lateBy;
            EXPECT_EQ(rig.status('3'), c.first);
            lateBy = 0;
            releaseAt = -1;
            int answered = 0;
            for (state = 2; state <= 12; ++state) {
                const int got = rig.status('3');
                EXPECT_TRUE(got == state || got == -1) << "request " << int(state) << " took the answer to " << got;
                answered = got == state ? answered + 1 : 0;
            }
            EXPECT_GE(answered, 3) << "the line answers again";
        }
    }
}

TEST(BrixLateReply, LateRepliesSpacedLikeTheirAttemptsAreAllWaitedFor)
{
    // The line is a little slower than the time-out: the first attempt's answer is taken by
    // the second attempt (the same request), and the second attempt's answer follows one
    // attempt later, after the request has ended.
    LateRig rig(3);
    quint8 state = 1;
    qint64 lateBy = LateRig::Timeout * 13 / 10;
    rig.serial->answer = [&](const QByteArray &) { return std::pair(lateBy, status(state)); };
    EXPECT_EQ(rig.status('3'), 1);
    lateBy = 0;
    state = 2;
    EXPECT_EQ(rig.status('3'), 2) << "the second attempt's late answer is not the next request's";
}

TEST(BrixLateReply, LateRepliesOfAttemptsASlowPassApartAreAllWaitedForAtAShortTimeOut)
{
    // A 20 ms time-out on a loaded host: every polling pass takes 45 ms, so each time-out is
    // declared that late and the attempts go out 45 ms apart; their answers come as far
    // apart, long after the request has failed. The next request, on a host no longer
    // loaded, must take neither of them.
    constexpr int timeout = 20;
    LateRig rig(2, timeout);
    quint8 state = 0;
    qint64 lateBy = 0;
    rig.serial->answer = [&](const QByteArray &) { return std::pair(lateBy, status(state)); };
    EXPECT_EQ(rig.status('3'), 0);
    state = 1;
    lateBy = 5 * timeout;
    rig.serial->slowWaitMs = 45;
    EXPECT_EQ(rig.status('3'), -1);
    rig.serial->slowWaitMs = 0;
    lateBy = 0;
    for (state = 2; state <= 4; ++state) {
        const int got = rig.status('3');
        EXPECT_TRUE(got == state || got == -1) << "request " << int(state) << " took the answer to " << got;
    }
    EXPECT_EQ(rig.status('3'), 5) << "the line answers again";
}

TEST(BrixLateReply, AnswerAfterItsPollTimedOutIsNotTakenByTheNextPoll)
{
    // A programmer that has not answered yet (just switched on, or slow to start) answers
    // its first poll after that poll's time-out; the next poll goes out at once.
    LateRig rig(1);
    rig.serial->schedule = {{LateRig::Timeout * 3 / 2, status(1)}, {0, status(2)}, {0, status(3)}, {0, status(4)}};
    EXPECT_EQ(rig.status('3'), -1);
    const int second = rig.status('3');
    EXPECT_NE(second, 1) << "the first poll's answer is not the second poll's";
    const int third = rig.status('3');
    EXPECT_TRUE(third == 3 || (second == 2 && third == -1)) << "third poll took " << third;
    EXPECT_EQ(rig.status('3'), 4) << "from then on every poll has its answer";
}

TEST(BrixLateReply, TheLateAnswerOfALostAttemptIsNeverTakenForTheNextRequest)
{
    // The first attempt's answer was not lost but late: it came during the retry and was
    // taken there (the same request), so the retry's own answer is still owed. It comes an
    // attempt later, right behind, or while another programmer is being asked. The next
    // request must take its own answer or none, and costs no more than one window from
    // the programmer's last late answer.
    constexpr qint64 window = LateRig::Timeout * 3 / 2;
    struct Case
    {
        const char *name;
        qint64 firstLateBy;
        qint64 secondLateBy;
        bool otherAsked;
    };
    const Case cases[] = {
        {"spaced like their attempts", LateRig::Timeout + 20, LateRig::Timeout + 20, false},
        {"the second right behind the first", LateRig::Timeout + 20, 0, false},
        {"a slow programmer", LateRig::Timeout * 2 - 10, LateRig::Timeout * 2 - 10, false},
        {"the second while another programmer is asked", LateRig::Timeout + 20, LateRig::Timeout + 20, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LateRig rig(2);
        rig.serial->schedule = {{0, status(7)}};
        EXPECT_EQ(rig.status('3'), 7);
        std::deque<std::pair<qint64, QByteArray>> replies = {{c.firstLateBy, status(1)}, {c.secondLateBy, status(1)}};
        std::vector<qint64> sentAt;
        rig.serial->answer = [&](const QByteArray &) {
            sentAt.push_back(rig.clock.nowMs());
            auto reply = replies.empty() ? std::pair(qint64(0), QByteArray()) : replies.front();
            if (!replies.empty())
                replies.pop_front();
            return reply;
        };
        EXPECT_EQ(rig.status('3'), 1);
        ASSERT_EQ(sentAt.size(), 2u) << "the first attempt's answer was taken by the retry";
        // Replies leave in order: the retry's comes after the first attempt's.
        const qint64 lastHeard = std::max(sentAt[1] + c.secondLateBy, sentAt[0] + c.firstLateBy);
        if (c.otherAsked) {
            // Its late frame arrives in the middle of the other programmer's exchange: that
            // one fails its attempt (a wrong address) and its retry is answered.
            replies = {{20, status(4, '4')}, {0, status(4, '4')}};
            rig.clock.advance(lastHeard - 10 - rig.clock.nowMs());
            EXPECT_EQ(rig.status('4'), 4) << "a late answer of programmer 3 was taken for programmer 4's";
        }
        replies = {{0, status(2)}, {0, status(2)}, {0, status(2)}};
        const int got = rig.status('3');
        EXPECT_TRUE(got == 2 || got == -1) << "the next request took the answer to " << got;
        EXPECT_LE(rig.clock.nowMs(), lastHeard + window + LateRig::Timeout / 4)
            << "the late answer cost the next request more than one window: " << rig.clock.nowMs() - lastHeard;
        EXPECT_EQ(rig.status('3'), 2) << "the line answers again";
    }
}

TEST(BrixLateReply, ALostReplyMendedByItsRetryCostsTheNextRequestOneWindowAtMost)
{
    // The first attempt's reply is lost for good, the retry's comes at once: a late answer
    // of the first attempt may still come within a window, and nothing else. The next
    // request to that programmer costs what is left of that window and no more: nothing
    // once the window was spent on other programmers, and its good answer is never held
    // for another one. A poll (one attempt) whose reply was lost the same, once another
    // programmer has answered since: the line has nothing of it left on the way.
    constexpr qint64 window = LateRig::Timeout * 3 / 2;
    struct Case
    {
        const char *name;
        int attempts;
        qint64 othersFor; // how long other programmers are served in between
    };
    const Case cases[] = {
        {"the next request at once", 2, 0},
        {"other programmers served for half the window", 2, window / 2},
        {"other programmers served for the whole window", 2, window},
        {"a lost poll, others served for half the window", 1, window / 2},
        {"a lost poll, others served for the whole window", 1, window},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LateRig rig(c.attempts);
        rig.serial->answer = [&](const QByteArray &request) {
            return std::pair(qint64(0), status(7, request.at(2)));
        };
        EXPECT_EQ(rig.status('3'), 7);
        rig.serial->answer = nullptr;
        rig.serial->schedule = {{0, QByteArray()}, {0, status(1)}};
        EXPECT_EQ(rig.status('3'), c.attempts == 1 ? -1 : 1);
        const qint64 answeredAt = rig.clock.nowMs();
        rig.serial->answer = [&](const QByteArray &request) {
            return std::pair(qint64(0), status(request.at(2) == '3' ? 2 : 4, request.at(2)));
        };
        while (rig.clock.nowMs() - answeredAt < c.othersFor) {
            EXPECT_EQ(rig.status('4'), 4);
            rig.clock.advance(10);
        }
        const qint64 windowLeft = std::max<qint64>(0, window - (rig.clock.nowMs() - answeredAt));
        int state = -1;
        EXPECT_LE(rig.timedStatus('3', &state), windowLeft + LateRig::Timeout / 4);
        EXPECT_EQ(state, 2);
    }
}

TEST(BrixLateReply, ALateAnswerLetThroughWithTheNextRequestsOwnIsNotTaken)
{
    // After a lost reply the window passes quiet, but the way held the late answer back: it
    // comes right in front of the next request's own answer, in one burst or a moment
    // apart. Neither is taken (which one is which cannot be told); the retry's answer is.
    struct Case
    {
        const char *name;
        qint64 ownAfter; // ms after the late answer; 0: in the same burst
    };
    const Case cases[] = {{"one burst", 0}, {"a moment apart", 2}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LateRig rig(2);
        rig.serial->schedule = {{0, status(7)}, {0, QByteArray()}, {0, status(1)}};
        EXPECT_EQ(rig.status('3'), 7);
        EXPECT_EQ(rig.status('3'), 1);
        if (c.ownAfter == 0) {
            rig.serial->schedule = {{0, status(1) + status(2)}, {0, status(3)}};
        } else {
            rig.serial->schedule = {{0, status(1)}, {0, status(3)}};
            rig.serial->followUp = {c.ownAfter, status(2)};
        }
        const int got = rig.status('3');
        EXPECT_TRUE(got == 3 || got == -1) << "the next request took the answer to " << got;
    }
}

TEST(BrixLateReply, AnAbsentProgrammerCostsOneTimeOutPerPoll)
{
    // Four channels, the fourth never answers: it is identified (in vain) and then polled
    // with the others in every tick, one attempt each.
    LateRig rig(1);
    rig.serial->answer = [](const QByteArray &request) {
        const char address = request.at(2);
        return std::pair(qint64(0), address == '3' ? QByteArray() : status(7, address));
    };
    qint64 worst = 0;
    for (int tick = 0; tick < 5; ++tick) {
        worst = std::max(worst, rig.timedStatus('3'));
        for (char address : {'0', '1', '2'}) {
            int state = -1;
            EXPECT_LT(rig.timedStatus(address, &state), LateRig::Timeout / 10);
            EXPECT_EQ(state, 7);
        }
        worst = std::max(worst, rig.timedStatus('3'));
    }
    EXPECT_LT(worst, LateRig::Timeout * 11 / 10) << "a poll of the absent programmer waited for more than its reply";

    // The same after a programmer that answered has gone silent: the poll after its first
    // time-out waits for a late answer, those after time-outs in a row do not.
    LateRig gone(1);
    gone.serial->schedule = {{0, status(1)}};
    EXPECT_EQ(gone.status('3'), 1);
    EXPECT_EQ(gone.status('3'), -1);
    EXPECT_EQ(gone.status('3'), -1);
    for (int poll = 0; poll < 3; ++poll)
        EXPECT_LT(gone.timedStatus('3'), LateRig::Timeout * 11 / 10);

    // And after the port was closed and opened again, nothing from before is waited for.
    LateRig reopened(2);
    reopened.serial->schedule = {{0, QByteArray()}, {0, status(1)}, {0, status(2)}};
    EXPECT_EQ(reopened.status('3'), 1) << "answered at the second attempt: a late answer may follow";
    reopened.link.setOpen(false);
    int state = -1;
    EXPECT_LT(reopened.timedStatus('3', &state), LateRig::Timeout / 10);
    EXPECT_EQ(state, 2);
}

TEST(BrixLateReply, GarbledRepliesMendedByARetryCostNoTimeOut)
{
    // 100 polls with two attempts, every tenth reply with a bad checksum or a data byte
    // too many: the programmer answered whole, nothing of it can come later. Or a noise
    // byte comes first and the answer never does (the programmer dropped it when the line
    // was silenced): told to stop, it sends nothing late.
    struct Case
    {
        const char *name;
        QByteArray garbled;
    };
    const Case cases[] = {
        {"bad checksum", status(9).chopped(1) + 'Z'},
        {"wrong length", replyFrame('3', bytes({0, 0, 9, 0, 0}))},
        {"noise, the answer dropped", QByteArray("\x7F")},
        {"noise, the answer thrown away", QByteArray("\x7F") + status(9)},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LateRig rig(2);
        int request = 0;
        rig.serial->answer = [&](const QByteArray &) {
            return std::pair(qint64(0), ++request % 11 == 10 ? c.garbled : status(9));
        };
        const qint64 start = rig.clock.nowMs();
        for (int i = 0; i < 100; ++i)
            EXPECT_EQ(rig.status('3'), 9);
        EXPECT_EQ(request, 110) << "ten garbled replies, each mended by the second attempt";
        EXPECT_LT(rig.clock.nowMs() - start, LateRig::Timeout) << "the garbled replies cost a time-out";
    }
}

TEST(BrixLateReply, ALineThatNeverFallsQuietHoldsNoRequestLongerThanThreeTimeOuts)
{
    // The second attempt answered after the first timed out, so a late answer may follow;
    // then a byte arrives every 20 ms for a long time: noise, or the programmer chattering
    // its own address.
    struct Case
    {
        const char *name;
        char byte;
        int attempts;
        bool answered;
    };
    const Case cases[] = {
        {"noise, one attempt", '\x7F', 1, true},
        {"noise, three attempts", '\x7F', 3, true},
        {"chatter, one attempt", '3', 1, false},
        {"chatter, three attempts", '3', 3, true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        LogCapture warnings("corvane.link", QtWarningMsg);
        LateRig rig(2);
        rig.serial->schedule = {{0, QByteArray()}, {0, status(1)}};
        EXPECT_EQ(rig.status('3'), 1);
        rig.link.SetAttempts(c.attempts);
        int commsErrors = 0;
        rig.link.OnCommsError = [&](TBrixComs *) { ++commsErrors; };
        const int errorsBefore = rig.link.ErrorCount();
        rig.serial->schedule = {{0, status(2)}, {0, status(2)}, {0, status(2)}, {0, status(3)}};
        rig.serial->noise(c.byte, 20, rig.clock.nowMs() + 100 * LateRig::Timeout);
        int state = -1;
        quint8 code = 0;
        EXPECT_LE(rig.timedStatus('3', &state, &code), 3 * LateRig::Timeout);
        if (c.answered) {
            EXPECT_EQ(state, 2);
        } else {
            EXPECT_EQ(state, -1);
            EXPECT_EQ(code, TBrixComs::CommsCorruptData) << "the line did not fall quiet: a comms error";
            EXPECT_GE(rig.link.ErrorCount() - errorsBefore, 1);
            EXPECT_GE(commsErrors, 1);
            EXPECT_FALSE(warnings.lines().isEmpty()) << "the log says why the request did not go out";
        }
    }
}

} // namespace
