// The simulated programmer's command handlers and its fault switches.

#include "SimProgrammer.h"

#include "common/QtPrinters.h"
#include "link/ProtocolConstants.h"

#include <gtest/gtest.h>

#include <initializer_list>

namespace {

// Taking ints lets callers mix hex, decimal, characters and int variables such as expectedFlags in
// one list; a list of char would reject those variables as narrowing. Each value is cut to its low
// byte.
QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// Every request is addressed to node 0. The identity test sends one to node 3 and still expects an
// answer, so these tests call the handler without regard to addressing.
SimFrame::Request request(std::uint8_t command, const QByteArray &data = {})
{
    SimFrame::Request r;
    r.address = '0';
    r.command = command;
    r.data = data;
    return r;
}

// Payload only: handle() returns the data part of a reply, and shapeReply() puts the address, STX,
// ETX and checksum around it.
const QByteArray ack = bytes({0x06});
const QByteArray resetGuard = bytes({Protocol::ResetGuard0, Protocol::ResetGuard1});

// A reply frame is good when every byte from the address through ETX plus the value of
// the two checksum characters adds up to 0 mod 256.
bool checksumMatches(const QByteArray &frame)
{
    // The shortest frame has five bytes: address, STX, ETX and two checksum characters, as in the
    // MissingDataByte case.
    if (frame.size() < 5)
        return false;
    unsigned sum = 0;
    for (int i = 0; i < frame.size() - 2; ++i)
        sum += std::uint8_t(frame[i]);
    // The two characters are hex text, not raw bytes. For the good ACK frame, 30+02+06+03 is 3B,
    // and 3B plus C5 is 100, which leaves 0 in the low byte. Text that isn't hex converts to 0.
    const int value = QByteArray(frame.right(2)).toInt(nullptr, 16);
    return ((sum + unsigned(value)) & 0xFF) == 0;
}

} // namespace

TEST(SimProgrammer, StatusReplyCarriesCodesAndTheTargetFlag)
{
    struct Case
    {
        int otherFlags;
        bool connected;
        int expectedFlags;
    };
    // Bit 6 of the reply comes from targetConnected alone: 0x81 with a target gives 0xC1, while a
    // stored 0x40 without one is masked out to 0x00.
    const Case cases[] = {
        {0x00, false, 0x00},
        {0x00, true, 0x40},
        {0x81, true, 0xC1},
        {0x40, false, 0x00}, // bit 6 says only whether a target is connected
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.otherFlags);
        SimProgrammer p;
        p.commsError = 12;
        p.systemError = 41;
        p.systemState = 23;
        p.otherFlags = std::uint8_t(c.otherFlags);
        p.targetConnected = c.connected;
        // handle() returns an optional, so this comparison also fails when there is no reply. The
        // four bytes are comms error, system error, state and flags, in that order.
        EXPECT_EQ(p.handle(request(SimCommand::SystemStatus)), bytes({12, 41, 23, c.expectedFlags}));
    }
}

TEST(SimProgrammer, VersionReplyIsThreeDigitsAndTheModelLetter)
{
    SimProgrammer p;
    ASSERT_TRUE(p.setFirmware(QStringLiteral("4.07")));
    p.setModelLetter('N');
    EXPECT_EQ(p.handle(request(SimCommand::Version)), QByteArray("407N"));
    EXPECT_EQ(p.firmware(), QStringLiteral("4.07"));

    // One bad form each: a missing decimal, a missing point, letters for digits, a decimal too
    // many, and nothing at all.
    for (const char *bad : {"5.3", "53", "x.yz", "5.333", ""}) {
        SCOPED_TRACE(bad);
        EXPECT_FALSE(p.setFirmware(QString::fromLatin1(bad)));
    }
    // A refused version must leave the earlier one in force.
    EXPECT_EQ(p.handle(request(SimCommand::Version)), QByteArray("407N"));
}

TEST(SimProgrammer, IdentityRecordHoldsTheSerialNumberLittleEndian)
{
    SimProgrammer p(3);
    p.setSerialNumber(0x12345678u);
    const auto reply = p.handle(request(SimCommand::ReadTopFlash));
    // The assertions stop the test before an empty optional is dereferenced or a short record is
    // sliced.
    ASSERT_TRUE(reply.has_value());
    ASSERT_EQ(reply->size(), 32);
    // The serial number takes bytes 4 to 7 of the 32-byte record, lowest byte first.
    EXPECT_EQ(reply->mid(4, 4), bytes({0x78, 0x56, 0x34, 0x12}));
    EXPECT_EQ(p.serialNumber(), 0x12345678u);

    // A short record is filled up to 32 bytes, and the old serial number must not survive in the
    // part the new record didn't supply.
    p.setIdentityRecord(bytes({109, 'A'}));
    EXPECT_EQ(p.identityRecord().size(), 32);
    EXPECT_EQ(p.serialNumber(), 0u);
}

TEST(SimProgrammer, SupplyCurrentReportIsTwoWordsHighByteFirst)
{
    SimProgrammer p;
    p.preProgCurrent = 0x0102;
    p.supplyCurrent = 250;
    // 250 is 0x00FA, so its high byte goes out as 00 before FA.
    EXPECT_EQ(p.handle(request(SimCommand::SupplyCurrent)), bytes({0x01, 0x02, 0x00, 0xFA}));
    // Even a single zero byte counts as data here: the command goes unanswered and the cause is
    // kept in commsError.
    EXPECT_FALSE(p.handle(request(SimCommand::SupplyCurrent, bytes({0}))));
    EXPECT_EQ(p.commsError, SimCommsError::BadLength);
}

TEST(SimProgrammer, TargetPassThroughOnAProgrammerNode)
{
    SimProgrammer p;
    EXPECT_EQ(p.handle(request(SimCommand::CommsPassthroughInit, bytes({0x25, 0x80}))), ack);
    EXPECT_EQ(p.passthroughFormat, bytes({0x25, 0x80}));
    EXPECT_FALSE(p.textMode) << "two bytes open the target's interface, not the text protocol";
    EXPECT_EQ(p.handle(request(SimCommand::CommsPassthroughWrite, QByteArray("AT\r"))), ack);
    // 27 is the escape character, 0x1B. It must be appended to the earlier text, not replace it,
    // as the next check shows.
    EXPECT_EQ(p.handle(request(SimCommand::CommsPassthroughWrite, bytes({27}))), ack);
    EXPECT_EQ(p.passthroughWritten, QByteArray("AT\r\x1B"));
    // With no answer waiting, a read still gets a reply of one zero byte, which differs from
    // getting no reply.
    EXPECT_EQ(p.handle(request(SimCommand::CommsPassthroughRead)), bytes({0})) << "the target said nothing";
    p.targetAnswer = QByteArray("OK\r\n");
    EXPECT_EQ(p.handle(request(SimCommand::CommsPassthroughRead)), QByteArray("OK\r\n"));

    SimProgrammer scanner;
    scanner.barcodeDevice = true;
    scanner.scannerText[1] = "1 ABC";
    EXPECT_EQ(scanner.handle(request(SimCommand::CommsPassthroughWrite, QByteArray("\x01<1>"))), ack);
    // The explicit length 6 takes in the literal's terminating NUL, so the expected reply is the
    // five characters of text followed by a zero byte.
    EXPECT_EQ(scanner.handle(request(SimCommand::CommsPassthroughRead, bytes({1}))), QByteArray("1 ABC", 6))
        << "a barcode node keeps its port forms";
}

TEST(SimProgrammer, ResetNeedsTheGuardBytes)
{
    SimProgrammer p;
    p.systemError = 47;
    p.systemState = 23;

    // Right length but swapped order: the reset must not happen, and system error 47 must stay.
    EXPECT_FALSE(p.handle(request(SimCommand::ResetBrix, bytes({Protocol::ResetGuard1, Protocol::ResetGuard0}))));
    EXPECT_EQ(p.systemError, 47);
    EXPECT_EQ(p.commsError, 0) << "a wrong guard is not a wrong length";

    EXPECT_FALSE(p.handle(request(SimCommand::ResetBrix, bytes({Protocol::ResetGuard0}))));
    EXPECT_EQ(p.commsError, SimCommsError::BadLength);

    // The refused request above left BadLength in commsError, so the zero checked below shows that
    // a reset clears that error too.
    EXPECT_EQ(p.handle(request(SimCommand::ResetBrix, resetGuard)), ack);
    EXPECT_EQ(p.systemError, 0);
    EXPECT_EQ(p.systemState, 0);
    EXPECT_EQ(p.commsError, 0);
}

TEST(SimProgrammer, ErrorClearsClearWhatTheirNamesSay)
{
    SimProgrammer p;
    p.commsError = 14;
    p.systemError = 41;
    EXPECT_EQ(p.handle(request(SimCommand::ClearCommsErrors)), ack);
    EXPECT_EQ(p.commsError, 0);
    // The system error must outlast the first command, both as a check on it and so that
    // ResetErrors below still has a 41 to clear.
    EXPECT_EQ(p.systemError, 41);

    p.commsError = 14;
    EXPECT_EQ(p.handle(request(SimCommand::ResetErrors)), ack);
    EXPECT_EQ(p.commsError, 0);
    EXPECT_EQ(p.systemError, 0);
}

TEST(SimProgrammer, AcknowledgeOnlyCommandsAckWithoutDataAndRefuseData)
{
    for (int code : {2, 3, 14, 15, 16, 17, 18, 19, 20, 25, 27}) {
        SCOPED_TRACE(code);
        // A fresh programmer for each code keeps the BadLength left by one pass from satisfying
        // the check in the next.
        SimProgrammer p;
        EXPECT_EQ(p.handle(request(std::uint8_t(code))), ack);
        EXPECT_FALSE(p.handle(request(std::uint8_t(code), bytes({0x01}))));
        EXPECT_EQ(p.commsError, SimCommsError::BadLength);
    }
}

TEST(SimProgrammer, DataCommandsGivenDataReportBadLength)
{
    // A single zero byte is enough to make each of these refuse, leaving the error code as the
    // only trace.
    for (int code : {1, 29, 49}) {
        SCOPED_TRACE(code);
        SimProgrammer p;
        EXPECT_FALSE(p.handle(request(std::uint8_t(code), bytes({0x00}))));
        EXPECT_EQ(p.commsError, SimCommsError::BadLength);
    }
}

TEST(SimProgrammer, UnknownCommandsGetNoReply)
{
    for (int code : {50, 85, 86, 0xDF}) {
        SCOPED_TRACE(code);
        SimProgrammer p;
        EXPECT_FALSE(p.handle(request(std::uint8_t(code))));
        // Silence for an unknown code leaves commsError at 0, unlike a known command with the
        // wrong length.
        EXPECT_EQ(p.commsError, 0);
    }
}

TEST(SimProgrammer, NodeAddresses)
{
    // Nodes 0 to 9 use the digits and later ones the letters from 'A', so node 31 is 'A' + 21,
    // which is 'V'.
    EXPECT_EQ(SimProgrammer(0).address(), '0');
    EXPECT_EQ(SimProgrammer(9).address(), '9');
    EXPECT_EQ(SimProgrammer(10).address(), 'A');
    EXPECT_EQ(SimProgrammer(31).address(), 'V');
}

TEST(SimFaults, EachFaultShapesTheReplyAsNamed)
{
    // ACK from node 0 is 30 02 06 03 "C5".
    const QByteArray good = bytes({0x30, 0x02, 0x06, 0x03, 'C', '5'});
    struct Case
    {
        SimFault fault;
        QByteArray expected;
        bool checksumValid; // the frame after any noise has a matching checksum
    };
    const Case cases[] = {
        {SimFault::LineNoise, bytes({0x7F, 0xFE, 0xAA}) + good, false},
        // 30 02 01 06 03: sum 3C, check C4
        {SimFault::UnescapedControl, bytes({0x30, 0x02, 0x01, 0x06, 0x03, 'C', '4'}), true},
        // 30 02 06 7E 03: sum B9, check 47
        {SimFault::ExtraDataByte, bytes({0x30, 0x02, 0x06, 0x7E, 0x03, '4', '7'}), true},
        // 30 02 03: sum 35, check CB
        {SimFault::MissingDataByte, bytes({0x30, 0x02, 0x03, 'C', 'B'}), true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(int(c.fault));
        SimFaults faults;
        faults.set(c.fault, 1);
        const auto wire = faults.shapeReply('0', ack);
        ASSERT_TRUE(wire.has_value());
        EXPECT_EQ(*wire, c.expected);
        // checksumMatches() sums from the first byte, so the leading noise would spoil it:
        // 7F+FE+AA adds 0x27 to the low byte. That case relies on the exact comparison above.
        if (c.checksumValid) {
            EXPECT_TRUE(checksumMatches(*wire));
        }
        // The count of 1 was used up by the first reply, so the second must be the untouched
        // frame.
        EXPECT_EQ(faults.shapeReply('0', ack), good) << "a one-shot fault is spent";
    }

    SimFaults faults;
    faults.set(SimFault::CorruptChecksum, 1);
    const auto corrupt = faults.shapeReply('0', ack);
    ASSERT_TRUE(corrupt.has_value());
    // Only the two checksum characters may differ: address, STX, ACK and ETX stay, and so does the
    // length. The exact wrong characters are left open.
    EXPECT_EQ(corrupt->left(4), good.left(4));
    EXPECT_EQ(corrupt->size(), good.size());
    EXPECT_FALSE(checksumMatches(*corrupt));
    // Shows that the helper accepts the good frame, so the rejection above means something.
    EXPECT_TRUE(checksumMatches(good));
}

TEST(SimFaults, CountsAndPersistentSwitches)
{
    SimFaults faults;
    // A count of 2 swallows exactly two replies; the third gets through and the switch then reads
    // as off.
    faults.set(SimFault::DropReply, 2);
    EXPECT_FALSE(faults.shapeReply('0', ack));
    EXPECT_FALSE(faults.shapeReply('0', ack));
    EXPECT_TRUE(faults.shapeReply('0', ack));
    EXPECT_FALSE(faults.isSet(SimFault::DropReply));

    // Set without a count, a fault stays on however often it is taken, until it is cleared.
    faults.set(SimFault::Silent);
    for (int i = 0; i < 5; ++i)
        EXPECT_TRUE(faults.takeSilent());
    faults.clear(SimFault::Silent);
    EXPECT_FALSE(faults.takeSilent());

    faults.set(SimFault::DropReply);
    faults.setReplyDelayMs(50);
    // clearAll() must end the persistent fault and also put the reply delay back to 0.
    faults.clearAll();
    EXPECT_TRUE(faults.shapeReply('0', ack));
    EXPECT_EQ(faults.replyDelayMs(), 0);
}

// The simulator keeps its own list of commands; every command it serves must carry the name
// the program's wire table gives that code.
TEST(SimProgrammer, ServedCommandsAgreeWithTheProgramsWireTable)
{
    int served = 0;
    // The counter is an int because a std::uint8_t would wrap from 255 to 0 and the loop would
    // never end.
    for (int code = 0; code < 256; ++code) {
        const QString simName = QString::fromLatin1(SimProgrammer::commandName(std::uint8_t(code)));
        if (simName.isEmpty())
            continue;
        ++served;
        const char *programName = WireCommand::nameOf(std::uint8_t(code));
        ASSERT_NE(programName, nullptr) << "the program has no command " << code;
        EXPECT_EQ(simName, QString::fromLatin1(programName)) << "code " << code;
    }
    // Without this, a simulator that named no commands would pass, since the loop would compare
    // nothing.
    EXPECT_GT(served, 0);
}
