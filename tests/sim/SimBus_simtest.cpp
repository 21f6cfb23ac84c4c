// The simulated bus over a real pseudo-terminal, driven the way the program drives a serial
// port: hand-made request frames written to the slave side, replies read back from it.
//
// "No reply" is shown without waiting out a time-out: the bus serves requests in order, so
// a request to the sentinel node sent afterwards must be answered first.

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "link/ProtocolConstants.h"

#include <QDateTime>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <initializer_list>
#include <memory>
#include <vector>
#include <thread>

namespace {

using SteadyClock = std::chrono::steady_clock;

// Takes ints so that values above 0x7F, such as 0xFE, and character literals can stand in one list
// without a narrowing error where char is signed.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// A request frame built by hand: EOT EOT addr addr cmd+0x20 STX escaped-data ETX checksum.
QByteArray requestFrame(char address, int command, const QByteArray &data = {})
{
    // The checksum covers only what is gathered here, command to ETX; the two EOTs and the doubled
    // address are added afterwards, outside the sum.
    QByteArray body;
    body.append(char(command + 0x20));
    body.append(char(0x02));
    for (char c : data) {
        // A data byte from 0 to 5 would read as a control character, so an 0x05 goes before it: 03
        // is sent as 05 03, and both bytes count in the sum. The cast keeps bytes from 0x80 up,
        // negative in a signed char, from being escaped too.
        if (std::uint8_t(c) <= 0x05)
            body.append(char(0x05));
        body.append(c);
    }
    body.append(char(0x03));
    unsigned sum = 0;
    for (char c : body)
        sum += std::uint8_t(c);
    // Two's complement of the sum as two upper-case hex digits: a sum ending in FB leaves 5 and is
    // sent as "05". The outer mask turns 0x100 into 0 when the sum's low byte is zero.
    const QByteArray check = QByteArray::number((0x100 - (sum & 0xFF)) & 0xFF, 16).toUpper().rightJustified(2, '0');
    return QByteArray(2, char(0x04)) + QByteArray(2, address) + body + check;
}

// Command numbers before the 0x20 offset that requestFrame adds: 1 crosses the line as 0x21.
constexpr int Status = 1;
constexpr int ClearCommsErrors = 2;
constexpr int Version = 29;
constexpr int ReadTopFlash = 49;

// ACK from node 0 and from node 1: sums 3B and 3C.
const QByteArray ackFrom0 = bytes({0x30, 0x02, 0x06, 0x03, 'C', '5'});
const QByteArray ackFrom1 = bytes({0x31, 0x02, 0x06, 0x03, 'C', '4'});

// Two programmers on one line, with the test holding the slave side as a serial port. Node 1
// doubles as the sentinel, so a test that calls expectOnlySentinelAnswers must leave it able to
// answer within the read time-out.
class SimBusTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.addProgrammer(0);
        bus.addProgrammer(1);
        QString error;
        // A failure here skips the test body but not TearDown, which therefore has to cope with fd
        // still at -1.
        ASSERT_TRUE(bus.start(&error)) << error.toStdString();
        openSlave();
    }

    void TearDown() override
    {
        if (fd >= 0)
            ::close(fd);
        bus.stop();
    }

    void openSlave(speed_t speed = B38400)
    {
        // O_NOCTTY keeps the terminal from becoming the test process's controlling one. O_NONBLOCK
        // means a read with nothing there returns at once, so waiting is left to poll.
        fd = ::open(bus.slavePath().toLocal8Bit().constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
        ASSERT_GE(fd, 0);
        setSpeed(speed);
    }

    void setSpeed(speed_t speed)
    {
        // Raw mode is needed because frames are full of control bytes: a cooked terminal would
        // take 03 as an interrupt and 04 as end of input, and would echo replies back to the bus.
        termios tio{};
        ASSERT_EQ(::tcgetattr(fd, &tio), 0);
        ::cfmakeraw(&tio);
        ::cfsetispeed(&tio, speed);
        ::cfsetospeed(&tio, speed);
        ASSERT_EQ(::tcsetattr(fd, TCSANOW, &tio), 0);
    }

    void send(const QByteArray &frame)
    {
        // A short write fails as well, since half a frame would make the checks that follow
        // meaningless.
        ASSERT_EQ(::write(fd, frame.constData(), std::size_t(frame.size())), frame.size());
    }

    // Reads until count bytes have come or timeoutMs has passed without a byte.
    QByteArray readBytes(int count, int timeoutMs = 2000)
    {
        // The time-out starts afresh with each piece, so a trickling reply may take longer in all.
        // On silence, hang-up or error the bytes so far are returned, and the caller's comparison
        // shows what is absent.
        QByteArray got;
        while (got.size() < count) {
            pollfd in{fd, POLLIN, 0};
            if (::poll(&in, 1, timeoutMs) <= 0 || !(in.revents & POLLIN))
                break;
            char buffer[256];
            // Asks for no more than is still wanted, so the bytes of a following reply stay in the
            // terminal for the next call.
            const ssize_t n = ::read(fd, buffer, std::min<std::size_t>(sizeof buffer, std::size_t(count - got.size())));
            if (n <= 0)
                break;
            got.append(buffer, int(n));
        }
        return got;
    }

    // Node 1 is answered, and nothing came before its answer.
    void expectOnlySentinelAnswers()
    {
        // Only the first six bytes are read: an unwanted reply from node 0 would put 30 where the
        // sentinel's 31 belongs and fail the comparison.
        send(requestFrame('1', ClearCommsErrors));
        EXPECT_EQ(readBytes(ackFrom1.size()), ackFrom1);
    }

    // For bus counters that move while the test waits. The condition is looked at again after each
    // sleep and before the deadline, so a change during the last sleep still counts.
    template<class Predicate>
    static bool waitFor(Predicate done)
    {
        const auto end = SteadyClock::now() + std::chrono::seconds(2);
        while (!done()) {
            if (SteadyClock::now() > end)
                return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return true;
    }

    SimBus bus;
    // -1 means no open descriptor; TearDown closes anything else.
    int fd = -1;
};

} // namespace

TEST_F(SimBusTest, NodeAnswersTheGoldenStatusRequest)
{
    bus.edit(0, [](SimProgrammer &p) {
        p.commsError = 0;
        p.systemError = 41;
        p.systemState = 1;
        p.targetConnected = true;
    });
    // Spelled out by hand, so the test does not lean on requestFrame: 21 + 02 + 03 = 26, and 100 -
    // 26 = DA, sent as 44 41.
    send(bytes({0x04, 0x04, 0x30, 0x30, 0x21, 0x02, 0x03, 0x44, 0x41}));
    // 30 02 [05 00] 29 [05 01] 40 03: sum 0x30+2+5+0+0x29+5+1+0x40+3 = 0xA9, check 57
    EXPECT_EQ(readBytes(11), bytes({0x30, 0x02, 0x05, 0x00, 0x29, 0x05, 0x01, 0x40, 0x03, '5', '7'}));
}

TEST_F(SimBusTest, TwoNodesOnOneBusAnswerForThemselves)
{
    bus.edit(0, [](SimProgrammer &p) { p.setModelLetter('N'); });
    bus.edit(1, [](SimProgrammer &p) {
        p.setModelLetter('k');
        p.setFirmware(QStringLiteral("4.12"));
    });
    send(requestFrame('1', Version));
    // Nine bytes are address, STX, four data characters, ETX and two check digits. The data is the
    // firmware without its point, then the model letter: 4.12 and k give "412k".
    EXPECT_EQ(readBytes(9), SimFrame::encodeReply('1', "412k"));
    send(requestFrame('0', Version));
    EXPECT_EQ(readBytes(9), SimFrame::encodeReply('0', "533N"));
    send(requestFrame('1', ReadTopFlash));
    const QByteArray record = SimFrame::encodeReply('1', bus.programmer(1).identityRecord());
    EXPECT_EQ(readBytes(int(record.size())), record);
}

TEST_F(SimBusTest, BroadcastsAreCarriedOutButNeverAnswered)
{
    for (int node : {0, 1})
        bus.edit(node, [](SimProgrammer &p) { p.commsError = 12; });
    for (char address : {Protocol::BroadcastAddress, Protocol::BroadcastAddressAlt}) {
        SCOPED_TRACE(address);
        send(requestFrame(address, ClearCommsErrors));
        // The sentinel's answer also proves the broadcast has been served, so node 0 can be looked
        // at without a wait. Node 1's own error proves nothing here, as the sentinel request
        // clears it too.
        expectOnlySentinelAnswers();
        EXPECT_EQ(bus.programmer(0).commsError, 0);
        // Sets the error again for the second broadcast address, which would otherwise find it
        // already cleared.
        bus.edit(0, [](SimProgrammer &p) { p.commsError = 12; });
    }
}

TEST_F(SimBusTest, AnAbsentNodeAndABadChecksumGetNothing)
{
    send(requestFrame('5', Status));
    QByteArray bad = requestFrame('0', Status);
    // The right check is "DA", so the frame now ends in "DB" and is wrong by one.
    bad[bad.size() - 1] = 'B';
    send(bad);
    expectOnlySentinelAnswers();
    // Only the altered frame counts as bad; the one for absent node 5 is well formed and merely
    // has no taker.
    EXPECT_EQ(bus.badFrameCount(), 1);
}

TEST_F(SimBusTest, ReplyFaultsGoOnTheWireAsSet)
{
    struct Case
    {
        SimFault fault;
        QByteArray expected;
    };
    // Only the first case has a wrong checksum. In the last three the check fits the altered
    // bytes: with 7E added the sum is 3B + 7E = B9, giving 47, and without the 06 it is 35, giving
    // CB. A receiver cannot find those by checksum.
    const Case cases[] = {
        {SimFault::CorruptChecksum, bytes({0x30, 0x02, 0x06, 0x03, 'C', '4'})},
        {SimFault::LineNoise, bytes({0x7F, 0xFE, 0xAA}) + ackFrom0},
        {SimFault::UnescapedControl, bytes({0x30, 0x02, 0x01, 0x06, 0x03, 'C', '4'})},
        {SimFault::ExtraDataByte, bytes({0x30, 0x02, 0x06, 0x7E, 0x03, '4', '7'})},
        {SimFault::MissingDataByte, bytes({0x30, 0x02, 0x03, 'C', 'B'})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.fault));
        bus.edit(0, [&](SimProgrammer &p) { p.faults.set(c.fault, 1); });
        send(requestFrame('0', ClearCommsErrors));
        EXPECT_EQ(readBytes(int(c.expected.size())), c.expected);
        send(requestFrame('0', ClearCommsErrors));
        EXPECT_EQ(readBytes(ackFrom0.size()), ackFrom0) << "the fault was for one reply only";
    }
}

TEST_F(SimBusTest, DroppedReplyStillCarriesOutTheCommand)
{
    bus.edit(0, [](SimProgrammer &p) {
        p.commsError = 12;
        p.faults.set(SimFault::DropReply, 1);
    });
    send(requestFrame('0', ClearCommsErrors));
    // Needed before the state is read: once node 1 has answered, the earlier request has been
    // carried out.
    expectOnlySentinelAnswers();
    EXPECT_EQ(bus.programmer(0).commsError, 0);
}

TEST_F(SimBusTest, SilentNodeNeitherAnswersNorActsUntilSwitchedBack)
{
    bus.edit(0, [](SimProgrammer &p) {
        p.commsError = 12;
        // Set without a count, the fault lasts until it is cleared, unlike the one-reply faults
        // above.
        p.faults.set(SimFault::Silent);
    });
    send(requestFrame('0', ClearCommsErrors));
    send(requestFrame(';', ClearCommsErrors));
    expectOnlySentinelAnswers();
    EXPECT_EQ(bus.programmer(0).commsError, 12);

    bus.edit(0, [](SimProgrammer &p) { p.faults.clear(SimFault::Silent); });
    send(requestFrame('0', ClearCommsErrors));
    EXPECT_EQ(readBytes(ackFrom0.size()), ackFrom0);
}

TEST_F(SimBusTest, SlowReplyComesLate)
{
    bus.edit(0, [](SimProgrammer &p) { p.faults.setReplyDelayMs(150); });
    const auto start = SteadyClock::now();
    send(requestFrame('0', ClearCommsErrors));
    send(requestFrame('1', ClearCommsErrors));
    EXPECT_EQ(readBytes(ackFrom1.size()), ackFrom1) << "the quick node overtakes the slow one";
    EXPECT_EQ(readBytes(ackFrom0.size()), ackFrom0);
    // Only a lower bound is checked, as a busy machine may add any delay; the clock therefore
    // starts before the first send.
    EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(150));
}

TEST_F(SimBusTest, FourEotsCancelAReplyStillToCome)
{
    // The delays are staggered so that a reply not cancelled would show: node 0's would come at
    // about 100 ms, ahead of the sentinel's at 200 ms.
    bus.edit(0, [](SimProgrammer &p) { p.faults.setReplyDelayMs(100); });
    bus.edit(1, [](SimProgrammer &p) { p.faults.setReplyDelayMs(200); });
    send(requestFrame('0', ClearCommsErrors));
    send(QByteArray(4, char(0x04)));
    expectOnlySentinelAnswers();
    EXPECT_EQ(bus.stopChatterCount(), 1);
}

TEST_F(SimBusTest, HeldRepliesArriveTogetherAndInOrder)
{
    // Unlike a node's own reply delay, the hold applies to the whole line, so node 1 cannot
    // overtake node 0.
    bus.holdReplies(150);
    const auto start = SteadyClock::now();
    send(requestFrame('0', ClearCommsErrors));
    send(requestFrame('1', ClearCommsErrors));
    EXPECT_EQ(readBytes(ackFrom0.size() + ackFrom1.size()), ackFrom0 + ackFrom1)
        << "a line that delivers late keeps the order of the replies";
    EXPECT_GE(SteadyClock::now() - start, std::chrono::milliseconds(150));
    EXPECT_EQ(bus.requestsServed(), 2) << "the requests were served while their replies were held";
    expectOnlySentinelAnswers();
}

TEST_F(SimBusTest, LineNoiseKeepsComingUntilSwitchedOff)
{
    bus.setLineNoise(5, 'Z');
    EXPECT_EQ(readBytes(4), QByteArray("ZZZZ")) << "the noise needs no request";
    bus.setLineNoise(0);
    // Drains up to eight bytes, or until 50 ms pass in silence. The result is dropped on purpose;
    // without this a straggling Z would fail the next check.
    readBytes(8, 50); // a byte already on its way
    EXPECT_EQ(readBytes(1, 50), QByteArray()) << "switched off, the line falls quiet";
    expectOnlySentinelAnswers();
}

TEST_F(SimBusTest, PacedRepliesTakeTheirTimeOnTheLine)
{
    bus.setPaceBaud(9600);
    const QByteArray record = SimFrame::encodeReply('0', bus.programmer(0).identityRecord());
    const auto start = SteadyClock::now();
    send(requestFrame('0', ReadTopFlash));
    EXPECT_EQ(readBytes(int(record.size())), record);
    // Ten bit times a byte at 9600 baud.
    EXPECT_GE(SteadyClock::now() - start, std::chrono::microseconds(record.size() * 10 * 1'000'000LL / 9600));
}

TEST_F(SimBusTest, BurstRepliesLandWholeWhenTheirLastByteWouldHave)
{
    bus.setPaceBaud(9600);
    bus.setBurst(true);
    const QByteArray record = SimFrame::encodeReply('0', bus.programmer(0).identityRecord());
    const QByteArray request = requestFrame('0', ReadTopFlash);
    // Started before the send because the request's line time counts as well: its nine bytes take
    // 9375 microseconds at 9600 baud.
    const auto start = SteadyClock::now();
    send(request);
    pollfd in{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&in, 1, 5000), 1);
    const auto landed = SteadyClock::now();
    // The one read takes the whole reply: nothing of it was there before.
    char buffer[512];
    // A single plain read, not readBytes, which would gather the pieces of a split reply and hide
    // the split.
    EXPECT_EQ(QByteArray(buffer, int(::read(fd, buffer, sizeof buffer))), record);
    // The request and the reply each cross the line first, ten bit times a byte.
    EXPECT_GE(landed - start, std::chrono::microseconds((request.size() + record.size()) * 10 * 1'000'000LL / 9600));
}

TEST_F(SimBusTest, RequestsAtAnotherRateAreLost)
{
    bus.setExpectedBaud(38400);
    setSpeed(B9600);
    EXPECT_EQ(bus.lineBaud(), 9600);
    const QByteArray frame = requestFrame('0', ClearCommsErrors);
    send(frame);
    // All nine bytes must be counted as ignored before the speed goes back, or some could still be
    // unread when the rate matches again.
    ASSERT_TRUE(waitFor([&] { return bus.ignoredByteCount() == frame.size(); }));
    setSpeed(B38400);
    expectOnlySentinelAnswers();
    // The one request served is the sentinel's.
    EXPECT_EQ(bus.requestsServed(), 1);
}

TEST_F(SimBusTest, ServesAgainAfterThePortIsClosedAndReopened)
{
    ::close(fd);
    fd = -1;
    openSlave();
    send(requestFrame('0', ClearCommsErrors));
    EXPECT_EQ(readBytes(ackFrom0.size()), ackFrom0);
}

TEST_F(SimBusTest, VanishedPortFailsTheNextRead)
{
    // Fetched while the terminal still exists, for the attempt to reopen it below.
    const QByteArray path = bus.slavePath().toLocal8Bit();
    bus.vanish();
    pollfd in{fd, POLLIN, 0};
    ASSERT_EQ(::poll(&in, 1, 1000), 1);
    EXPECT_TRUE(in.revents & (POLLHUP | POLLERR));
    char byte = 0;
    // End of file (0) and an error (-1) both count as failure.
    EXPECT_LE(::read(fd, &byte, 1), 0);
    const int again = ::open(path.constData(), O_RDWR | O_NOCTTY | O_NONBLOCK);
    EXPECT_LT(again, 0) << "the terminal is gone";
    if (again >= 0)
        ::close(again);
}

TEST_F(SimBusTest, PacedRequestsTakeTheirTimeAndTheWireIsCounted)
{
    bus.setPaceBaud(9600);
    bus.edit(0, [](SimProgrammer &p) { p.programDelayUs = 20000; });
    // 0x55 needs no escape, so the frame is 200 + 9 = 209 bytes. With the six of the acknowledge
    // that is 215 bytes, 223958 microseconds at 9600 baud, and 243958 with the programming delay.
    const QByteArray frame = requestFrame('0', SimCommand::NmbFlashWrite, QByteArray(200, '\x55'));
    const auto start = SteadyClock::now();
    send(frame);
    EXPECT_EQ(readBytes(ackFrom0.size()), ackFrom0);
    // The request and the reply each take ten bit times a byte, and the page its programming.
    const auto least = std::chrono::microseconds((frame.size() + ackFrom0.size()) * 10 * 1'000'000LL / 9600 + 20000);
    EXPECT_GE(SteadyClock::now() - start, least);
    EXPECT_EQ(bus.bytesFromHost(), frame.size());
    EXPECT_EQ(bus.bytesToHost(), ackFrom0.size());
    EXPECT_EQ(bus.programmer(0).targetFlash.read(0, 200), QByteArray(200, '\x55'));
}

TEST_F(SimBusTest, HostGapsAreMeasuredFromEachReplyToTheNextRequest)
{
    // So long a threshold that a pause of a slow machine is not taken for idle time, which would
    // lower the count and split the burst.
    bus.hostGaps().setIdleThreshold(std::chrono::seconds(60));
    for (int i = 0; i < 3; ++i) {
        send(requestFrame('0', ClearCommsErrors));
        EXPECT_EQ(readBytes(ackFrom0.size()), ackFrom0);
    }
    send(requestFrame(';', ClearCommsErrors)); // a broadcast: a gap of its own, then none after it
    send(requestFrame('1', ClearCommsErrors));
    EXPECT_EQ(readBytes(ackFrom1.size()), ackFrom1);
    // The reply is counted once its last byte is out, which the reader may see first.
    EXPECT_TRUE(waitFor([&] { return bus.hostGaps().summary().burstBytes == bus.bytesFromHost() + bus.bytesToHost(); }));
    const auto s = bus.hostGaps().summary();
    // Two gaps between the first three exchanges and one before the broadcast; the request to node
    // 1 follows no reply and adds none.
    EXPECT_EQ(s.count, 3);
    EXPECT_EQ(s.bursts, 1);
}

namespace {

QString terminalNumber(const Pty &pty)
{
    // Gives the form used in lock file names: /dev/pts/5 becomes pts_5, and its lock is
    // /tmp/LCK..pts_5.
    return pty.slavePath().mid(QStringLiteral("/dev/").size()).replace(QLatin1Char('/'), QLatin1Char('_'));
}

// A non-zero age sets the modification time back, so a stale lock can be had without waiting.
bool writeLock(const QString &path, const QByteArray &content, qint64 ageMs = 0)
{
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(content) != content.size())
        return false;
    return ageMs == 0
        || file.setFileTime(QDateTime::currentDateTime().addMSecs(-ageMs), QFileDevice::FileModificationTime);
}

QByteArray lockNaming(pid_t pid)
{
    return QByteArray::number(pid) + "\ncorvane\nhost\n";
}

}  // namespace

// A lock keeps its terminal from a port while it names a live process (a killed one not yet
// reaped too) or, naming none, is fresh; a lock whose process is gone opens like no lock.
TEST(Pty, ALockHoldsItsTerminalOnlyWhileThePortsOwnLockWould)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    const pid_t child = ::fork();
    ASSERT_GE(child, 0);
    if (child == 0)
        ::_exit(0);
    siginfo_t info{};
    // WNOWAIT waits for the child's end but leaves it unreaped, so its process number still exists
    // while the cases run.
    ASSERT_EQ(::waitid(P_PID, static_cast<id_t>(child), &info, WEXITED | WNOWAIT), 0);  // ended, not reaped

    struct Case { const char *name; QByteArray content; qint64 ageMs; bool holds; };
    const std::vector<Case> cases = {
        {"this process", lockNaming(::getpid()), 0, true},
        {"killed, not reaped", lockNaming(child), 0, true},
        {"no process, fresh", QByteArray(), 0, true},
        {"no number, fresh", "station\n", 0, true},
        {"no process, older than a port's lock lives", QByteArray(), Pty::StaleLockMs + 60000, false},
    };
    for (const Case &c : cases) {
        const QString path = dir.filePath(QString::fromLatin1(c.name));
        ASSERT_TRUE(writeLock(path, c.content, c.ageMs)) << c.name;
        EXPECT_EQ(Pty::lockHolds(path), c.holds) << c.name;
    }
    EXPECT_FALSE(Pty::lockHolds(dir.filePath(QStringLiteral("none"))));

    // Reaping the child is the only change: the same file with the same content now stops holding.
    ASSERT_EQ(::waitpid(child, nullptr, 0), child);
    EXPECT_FALSE(Pty::lockHolds(dir.filePath(QStringLiteral("killed, not reaped"))))
        << "the same lock once its station is reaped";
}

// A station killed outright leaves its port's lock file; while that lock's process is not yet
// reaped, a terminal with the same number could not be opened by the next station. Locks of
// stations long gone (a test run leaves many) hold nothing: however many there are, they do
// not use up the search and hand out a terminal a live lock names.
TEST(Pty, PassesOverATerminalNumberALiveLockNamesBehindManyStaleOnes)
{
    constexpr int Stale = 6;
    constexpr int Live = 7;
    QStringList numbers;
    {
        // All thirteen are open at once, so their numbers differ; leaving the block closes them
        // and frees the numbers to be handed out again.
        std::vector<std::unique_ptr<Pty>> taken;
        for (int i = 0; i < Stale + Live; ++i) {
            taken.push_back(std::make_unique<Pty>());
            ASSERT_TRUE(taken.back()->open());
            numbers << terminalNumber(*taken.back());
        }
    }
    const pid_t gone = ::fork();
    ASSERT_GE(gone, 0);
    if (gone == 0)
        ::_exit(0);
    // Reaped straight away, unlike the child in the test above, so the stale locks name a process
    // that no longer exists.
    ASSERT_EQ(::waitpid(gone, nullptr, 0), gone);

    QStringList written;
    for (int i = 0; i < Stale + Live; ++i) {
        const QString path = QStringLiteral("/tmp/LCK..") + numbers[i];
        // A file passed over here is not listed in written either, so the clean-up leaves it
        // alone.
        if (i < Stale && QFile::exists(path))
            continue; // another's, stale or not
        ASSERT_TRUE(writeLock(path, lockNaming(i < Stale ? gone : ::getpid()))) << path.toStdString();
        written << path;
    }
    Pty second;
    const bool opened = second.open();
    // The locks are removed before the result is asserted: a failed ASSERT leaves the test at
    // once, and the live ones would go on blocking terminals for as long as this process runs.
    for (const QString &path : std::as_const(written))
        QFile::remove(path);
    ASSERT_TRUE(opened);
    // From index 6 on are the seven numbers under live locks; getting one of the six stale ones is
    // allowed.
    EXPECT_FALSE(numbers.mid(Stale).contains(terminalNumber(second)))
        << terminalNumber(second).toStdString() << ": a terminal a live lock names";
}
