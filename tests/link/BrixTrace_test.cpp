// The link trace: daily file, header, frame entries and the text lines of each request.

#include "GoldenFrames.h"
#include "LinkRig.h"

#include "common/QtPrinters.h"
#include "platform/Paths.h"

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <sys/stat.h>

#include <array>

using namespace LinkTest;

namespace {

// Day, month, hour and milliseconds all need zero padding here (042 for 42 ms), so a stamp that
// loses its padding no longer matches kStamp.
const QDateTime kWhen(QDate(2026, 3, 5), QTime(14, 7, 9, 42));
const QByteArray kStamp = "05/03/2026\t14:07:09:042";
// The line of dashes that opens an entry written with LogDebugEx(true, ...), and so each new
// request.
const QByteArray kRule(87, '-');

// A rig whose trace goes to its own temporary folder under a clock the test controls. Since every
// stamp then equals kStamp, tests can compare whole files byte for byte.
struct TraceRig : LinkRig
{
    QTemporaryDir dir;
    QDateTime now = kWhen;

    TraceRig()
    {
        // The clock reads the member at each call, so a test moves the link to another day just by
        // assigning now.
        link.setTraceClock([this]() { return now; });
        // Debug is still off at this point. Switching it on first would make SetLogFile write the
        // start-up header, and the exact comparisons in the tests would fail.
        link.SetLogFile(dir.filePath(QStringLiteral("link.log")));
        link.SetDebug(true);
    }

    QString file(const QDate &day = kWhen.date()) const { return link.traceFilePath(day); }

    // Returns the whole file of that day, or an empty array if it can't be opened, so a missing
    // file and an empty one look the same to the caller.
    QByteArray trace(const QDate &day = kWhen.date()) const
    {
        QFile f(file(day));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
    }
};

// Builds the head of a transmit entry. The command is printed in decimal here, while the dump
// below it shows hex: command 11 appears as 11 in the head and as 0B in the dump. dataLength
// counts the data bytes before any escapes are added.
QByteArray transmitHead(char address, int command, const char *name, int dataLength)
{
    return "\nTransmit: " + kStamp + "\nAt address " + address + ", Command = "
           + QByteArray::number(command) + '(' + name + ") Sent " + QByteArray::number(dataLength)
           + " Data Byte(s)\n";
}

// Starts with a line break because it follows the byte count of a receive head directly. The port
// settings belong to the time-out text alone; the other errors in these tests show just their
// name.
const QByteArray kTimeoutText =
    "\nComms Error - TIMEOUT, Current Settings are COM Port:COM1, Baud Rate:38400, Timeout:1000ms, Stop Bits: 1";

} // namespace

TEST(BrixTrace, TimeStampFormat)
{
    EXPECT_EQ(traceTimeStamp(kWhen), QString::fromLatin1(kStamp));
    EXPECT_EQ(traceTimeStamp(QDateTime(QDate(2026, 12, 31), QTime(23, 59, 59, 999))),
              QStringLiteral("31/12/2026\t23:59:59:999"));
}

// The date goes in front of the last extension, or .txt is added when there is none. Names without
// a folder path from the root end up under the user data folder, and backslashes become slashes.
TEST(BrixTrace, DailyFileNameFromTheLogFileName)
{
    QTemporaryDir dir;
    const QString d = dir.path();
    const QString data = Paths::userDataFolder();
    struct Case
    {
        QString name;
        QString pattern;
        QString file;
    };
    // In the "/100%s/" case only the %s that SetLogFile added takes the date. One in the folder
    // name has to stay as it is, so filling in the pattern can't be a plain replacement of every
    // %s.
    const Case cases[] = {
        {d + "/link.log", d + "/link_%s.log", d + "/link_2026_03_05.log"},
        {d + "/link", d + "/link_%s.txt", d + "/link_2026_03_05.txt"},
        {d + "/link.tar.gz", d + "/link.tar_%s.gz", d + "/link.tar_2026_03_05.gz"},
        {d + "/100%s/x.log", d + "/100%s/x_%s.log", d + "/100%s/x_2026_03_05.log"},
        {QString(), "Debug_%s.txt", data + "/Debug_2026_03_05.txt"},
        {"trace.log", "trace_%s.log", data + "/trace_2026_03_05.log"},
        {"sub\\x.log", "sub/x_%s.log", data + "/sub/x_2026_03_05.log"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TBrixComs link;
        link.SetLogFile(c.name);
        EXPECT_EQ(link.LogFile(), c.pattern);
        EXPECT_EQ(link.traceFilePath(kWhen.date()), c.file);
    }
    EXPECT_EQ(TBrixComs().LogFile(), QStringLiteral("Debug_%s.txt"));
}

// SetLogFile writes the header at once, and only if Debug is already on. Switching Debug on later
// doesn't make up for it, so the first file must not exist.
TEST(BrixTrace, HeaderOnlyWhenDebugIsOnAtSetLogFile)
{
    QTemporaryDir dir;
    TBrixComs link;
    link.setTraceClock([]() { return kWhen; });
    link.setTimeout(1000);
    link.SetLogFile(dir.filePath(QStringLiteral("quiet.log")));
    link.SetDebug(true);
    EXPECT_FALSE(QFile::exists(link.traceFilePath(kWhen.date())));

    struct Case
    {
        bool stopChatter;
        QByteArray flushing;
    };
    // The flush delay is set to 4 in both cases but is printed only when flushing is on.
    const Case cases[] = {{false, ", Flushing:OFF"}, {true, ", Flushing:ON, Flush Delay:4"}};
    for (const Case &c : cases) {
        SCOPED_TRACE(c.stopChatter);
        // Both settings have to be in place before SetLogFile, which puts their current values
        // into the header.
        link.setStopChatter(c.stopChatter);
        link.setFlushDelay(4);
        const QString name = dir.filePath(c.stopChatter ? QStringLiteral("on.log") : QStringLiteral("off.log"));
        link.SetLogFile(name);
        QFile f(link.traceFilePath(kWhen.date()));
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        const QByteArray text = f.readAll();
        QString program = QCoreApplication::applicationFilePath();
        // The header wraps the program path in single quotes, so a quote inside the path is
        // doubled.
        program.replace(QLatin1Char('\''), QStringLiteral("''"));
        const QByteArray expected = '\n' + QByteArray(106, '*') + "\nStarting '" + program.toUtf8() + "', "
                                    + QByteArray(CORVANE_VERSION) + " at " + kStamp
                                    + "\nCom Port:COM1, Baud Rate:38400, Timeout:1000ms, Stop Bits: 1"
                                    + c.flushing + "\nCommand Line Arguments: ";
        // The arguments depend on how the test program was started, so only the text up to them is
        // compared exactly.
        EXPECT_TRUE(text.startsWith(expected)) << text.toStdString();
        // Every argument is followed by one space, so the line always ends in one.
        EXPECT_TRUE(text.endsWith(" \n\n")) << text.toStdString();
    }
}

TEST(BrixTrace, TextEntriesWithAndWithoutRule)
{
    TraceRig rig;
    rig.link.SetDebug(false); // the entry points write whatever Debug says
    // With true the entry is the rule, a line break, the text and one line break. With false it is
    // a blank line, the text and two line breaks. The percent signs must come out unchanged, which
    // shows that the text isn't used as a format string.
    rig.link.LogDebugEx(true, QByteArray("first"));
    rig.link.LogDebugEx(false, QByteArray("100% %s %d"));
    EXPECT_EQ(rig.trace(), kRule + "\nfirst\n" + "\n100% %s %d\n\n");
}

// Follows one request through its four entries in file order: the announcement with its rule, the
// transmit dump, the receive dump and the verdict. Attempts count from 0. The reply's checksum is
// dumped as the two characters sent: 30+02+06+03 is 3B, its two's complement is C5, and that shows
// as [43][35].
TEST(BrixTrace, AcknowledgedRequestIsTracedCompletely)
{
    TraceRig rig;
    rig.answerWith({bytes(Golden::AckReplyNode0)});
    quint8 error = 0;
    ASSERT_TRUE(rig.link.WaitForAck(3, '0', nullptr, 0, error));
    const QByteArray expected =
        kRule + "\nSending command RESET_ERRORS to address 0, waiting for ACK - Attempt 0\n"
        + transmitHead('0', 3, "RESET_ERRORS", 0) + "[EOT][EOT][Addr:30][Addr:30][Command:03][STX][ETX][44][38]\n"
        + "\nReceive: " + kStamp + "\nAt address 0, Returned 1 Data Byte, returned [ACK]\n"
        + "[Addr:30][STX][D0:06][ETX][43][35]\n" + "\nCommunications PASS - Received ACK\n\n";
    EXPECT_EQ(rig.trace(), expected);
}

TEST(BrixTrace, StatusRequestTransmitEntry)
{
    TraceRig rig;
    // SendMessageW on its own writes just the transmit entry; the rule and the "Sending command"
    // line come from the waiting calls.
    ASSERT_TRUE(rig.link.SendMessageW('0', 1, nullptr, 0));
    EXPECT_EQ(rig.trace(), transmitHead('0', 1, "SYSTEM_STATUS", 0)
                               + "[EOT][EOT][Addr:30][Addr:30][Command:01][STX][ETX][44][41]\n");
}

TEST(BrixTrace, TransmitDumpUnescapesData)
{
    TraceRig rig;
    // The dump numbers the data bytes, not the bytes on the line: three bytes go in and D0 to D2
    // come out, with the escapes left out.
    ASSERT_TRUE(rig.link.SendMessageW('A', 11, Golden::EscapedRequestNodeAData, 3));
    EXPECT_EQ(rig.trace(), transmitHead('A', 11, "TARGET_IO_WRITE", 3)
                               + "[EOT][EOT][Addr:41][Addr:41][Command:0B][STX][D0:05][D1:06][D2:00][ETX][42][42]\n");
}

// A single data byte is named in the head (ACK, NACK or its hex value), while several are only
// counted. An error adds a line below the count, and whatever arrived is still dumped.
TEST(BrixTrace, ReceiveHeadEndingAndErrorText)
{
    struct Case
    {
        const char *name;
        QByteArray reply;
        QByteArray head;
        QByteArray dump;
    };
    // The failing replies each stop the parser at a different point: a wrong address, x where STX
    // is due, 01 inside the data, then a false checksum. For the last, 30+02+03 is 35, so CB would
    // be right and "00" is not. The corrupt reply still counts the byte received before the fault.
    const Case cases[] = {
        {"ack", replyFrame('0', bytes({0x06})), "Returned 1 Data Byte, returned [ACK]", "[Addr:30][STX][D0:06][ETX][43][35]"},
        {"nack", replyFrame('0', bytes({0x15})), "Returned 1 Data Byte, returned [NACK]", "[Addr:30][STX][D0:15][ETX][42][36]"},
        {"other byte", replyFrame('0', bytes({0x41})), "Returned 1 Data Byte, returned [41]", "[Addr:30][STX][D0:41][ETX][38][41]"},
        {"two bytes", replyFrame('0', bytes({0x07, 0x08})), "Returned 2 Data Bytes", "[Addr:30][STX][D0:07][D1:08][ETX][42][43]"},
        {"escaped data", bytes(Golden::StatusReplyNode0), "Returned 3 Data Bytes", "[Addr:30][STX][D0:00][D1:0A][D2:04][ETX][42][33]"},
        {"bad address", bytes({'7'}), "Returned 0 Data Bytes\nComms Error - BAD_ADDRESS", "[Addr:37]"},
        {"bad frame", bytes({'0', 'x'}), "Returned 0 Data Bytes\nComms Error - BAD_FRAME", "[Addr:30][78]"},
        {"corrupt", bytes({'0', 0x02, 'a', 0x01}), "Returned 1 Data Byte, returned [61]\nComms Error - CORRUPT_DATA", "[Addr:30][STX][D0:61][01]"},
        {"bad checksum", bytes({'0', 0x02, 0x03, '0', '0'}), "Returned 0 Data Bytes\nComms Error - BAD_CRC", "[Addr:30][STX][ETX][30][30]"},
        {"time-out", QByteArray(), "Returned 0 Data Bytes" + kTimeoutText, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TraceRig rig;
        ASSERT_TRUE(rig.link.SendMessageW('0', 6, nullptr, 0));
        // Drops the transmit entry, so that the file holds the receive entry alone.
        QFile::remove(rig.file());
        // The reply is put in after the send, because input already waiting at that point could be
        // flushed as stale.
        rig.serial->input = c.reply;
        std::array<quint8, 16> buffer{};
        quint8 error = 0;
        rig.link.GetResponse('0', buffer, error);
        EXPECT_EQ(rig.trace(), "\nReceive: " + kStamp + "\nAt address 0, " + c.head + '\n' + c.dump + '\n');
    }
}

TEST(BrixTrace, InputAndTransmitFlushes)
{
    TraceRig rig;
    // The dump drops an escape and names the control value after it like any other.
    rig.serial->input = bytes({'a', 0x02, 0x05, 0x03, 0x04, 0x03});
    rig.link.setOpen(true);
    ASSERT_TRUE(rig.link.SendMessageW('0', 1, nullptr, 0));
    // The flush entry must come before the transmit entry, which follows it in the file and isn't
    // compared here.
    EXPECT_TRUE(rig.trace().startsWith("\nCOM Port Input Flush: " + kStamp
                                       + "\nCOM port input buffer is not empty, flushing...\n"
                                       + "[61][STX][ETX][EOT][ETX]\n"));

    // A fresh file lets the stop command's entries be compared whole, from the rule to the
    // completion stamp.
    QFile::remove(rig.file());
    rig.link.StopAllChatter();
    EXPECT_EQ(rig.trace(), kRule + "\nSending command to STOP all chatter on all programmers\n"
                               + "Transmit Flush: " + kStamp + "\n[EOT][EOT][EOT][EOT]\n"
                               + "\nFlush Completed at " + kStamp + "\n\n");
}

TEST(BrixTrace, DataRequestLines)
{
    TraceRig rig;
    rig.answerWith({bytes(Golden::StatusReplyNode0)});
    std::array<quint8, 16> reply{};
    quint8 error = 0;
    ASSERT_TRUE(rig.link.WaitForData(1, '0', nullptr, 0, reply, 3, error));
    const QByteArray text = rig.trace();
    EXPECT_TRUE(text.startsWith(kRule + "\nSending command SYSTEM_STATUS to address 0, waiting for 3 bytes - Attempt 0\n"));
    // The three status bytes 00, 0A and 04 are also spelt out as text, between the receive dump
    // and the verdict.
    EXPECT_TRUE(text.endsWith("\n\nCommsErrStatus = NONE\nSystemErrStatus = System has re-booted!"
                              "\nSystemStatus = Target sensing mode\n\nCommunications PASS - Received 3 bytes\n\n"));

    QFile::remove(rig.file());
    rig.answerWith({replyFrame('0', "")});
    // An expected length of -1 accepts any reply that has data: the empty one fails here, the five
    // bytes further down pass. The -1 is printed as it is.
    rig.link.SetAttempts(2);
    EXPECT_FALSE(rig.link.WaitForData(31, '0', nullptr, 0, reply, -1, error));
    const QByteArray failed = rig.trace();
    // Each of the two attempts writes its own failure line.
    EXPECT_EQ(failed.count("\nCommunications ERROR - only received 0 byte(s), expected -1 byte(s)\n\n"), 2);
    EXPECT_TRUE(failed.contains("waiting for -1 bytes - Attempt 1\n"));

    QFile::remove(rig.file());
    rig.answerWith({replyFrame('0', "abcde")});
    ASSERT_TRUE(rig.link.WaitForData(31, '0', nullptr, 0, reply, -1, error));
    EXPECT_TRUE(rig.trace().endsWith("\nCommunications PASS - Received 5 bytes\n\n"));
}

TEST(BrixTrace, AckRequestLines)
{
    struct Case
    {
        int command;
        QByteArray data;
        QByteArray name;
    };
    // The address is read low byte first: 34 12 gives 0x1234, and 78 56 34 F2 gives 0xF2345678,
    // printed unsigned although its top bit is set. Four bytes make a 32-bit address; with three,
    // the last one is ignored.
    const Case cases[] = {
        {2, {}, "CLEAR_COMMS_ERRORS"},
        {34, bytes({0x34, 0x12}), "NMB_SET_ADDRESS(0x1234)"},
        {34, bytes({0x34, 0x12, 0x99}), "NMB_SET_ADDRESS(0x1234)"},
        {34, bytes({0x78, 0x56, 0x34, 0xF2}), "NMB_SET_ADDRESS(0xF2345678)"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name.toStdString());
        TraceRig rig;
        // No answer is prepared, so both attempts run out, and each must write its own
        // announcement and failure line.
        rig.link.SetAttempts(2);
        quint8 error = 0;
        EXPECT_FALSE(rig.link.WaitForAck(quint8(c.command), 'B', reinterpret_cast<const quint8 *>(c.data.constData()),
                                         int(c.data.size()), error));
        const QByteArray text = rig.trace();
        for (int attempt : {0, 1})
            EXPECT_TRUE(text.contains(kRule + "\nSending command " + c.name + " to address B, waiting for ACK - Attempt "
                                      + QByteArray::number(attempt) + '\n'));
        EXPECT_EQ(text.count("\nCommunications ERROR - Failed to receive ACK\n\n"), 2);
    }
}

TEST(BrixTrace, BroadcastAndSendFailureLines)
{
    TraceRig rig;
    quint8 error = 0;
    // Address ';' is the broadcast. No answer is prepared and yet the call succeeds, and its line
    // names neither an ACK nor an attempt.
    ASSERT_TRUE(rig.link.WaitForAck(0, ';', Golden::EscapedRequestNodeAData, 2, error));
    EXPECT_TRUE(rig.trace().startsWith(kRule + "\nSending command RESET_BRIX as BROADCAST Message, no data is returned\n"));

    QFile::remove(rig.file());
    // When the write itself fails, the request ends with the send failure line instead of the one
    // about a missing ACK.
    rig.serial->failWrite = true;
    rig.link.SetAttempts(1);
    EXPECT_FALSE(rig.link.WaitForAck(2, '0', nullptr, 0, error));
    EXPECT_TRUE(rig.trace().endsWith("\nCommunications ERROR - Send Message Failure\n\n"));
}

TEST(BrixTrace, HiddenCommandsShowNoData)
{
    TraceRig rig;
    // Hiding goes by command number and covers both directions, the request's data and the
    // reply's.
    rig.link.setTraceHiddenCommands({70});
    rig.answerWith({replyFrame('0', bytes({0x06, 0xC3}))});
    const quint8 key[] = {0xDE, 0xAD, 0x01};
    std::array<quint8, 16> reply{};
    quint8 error = 0;
    ASSERT_TRUE(rig.link.WaitForData(70, '0', key, 3, reply, 2, error));
    const QByteArray text = rig.trace();
    // Each hidden byte keeps its label, so the length can still be read while the value can't.
    EXPECT_TRUE(text.contains("[STX][D0:**][D1:**][D2:**][ETX]")) << text.toStdString();
    EXPECT_TRUE(text.contains("[Addr:30][STX][D0:**][D1:**][ETX]")) << text.toStdString();
    // This searches the whole trace, not just the dump, so a capital "DE" in any other text, such
    // as a command name, would fail it too.
    EXPECT_FALSE(text.contains("DE")) << text.toStdString();
    EXPECT_FALSE(text.contains("C3")) << text.toStdString();

    // Other commands keep their data.
    QFile::remove(rig.file());
    rig.answerWith({replyFrame('0', bytes({0x06}))});
    ASSERT_TRUE(rig.link.WaitForAck(7, '0', key, 3, error));
    EXPECT_TRUE(rig.trace().contains("[STX][D0:DE][D1:AD][D2:01][ETX]"));
}

TEST(BrixTrace, NewDayNewFileAndOwnerOnlyPermissions)
{
    TraceRig rig;
    rig.link.LogDebugEx(false, QByteArray("one"));
    rig.link.LogDebugEx(false, QByteArray("two"));
    // The file is chosen from the clock at each write, so the third entry goes to the next day's
    // file without another call to SetLogFile.
    rig.now = kWhen.addDays(1);
    rig.link.LogDebugEx(false, QByteArray("three"));
    EXPECT_EQ(rig.trace(), "\none\n\n\ntwo\n\n");
    EXPECT_EQ(rig.trace(kWhen.date().addDays(1)), "\nthree\n\n");

    struct stat info {};
    ASSERT_EQ(::stat(QFile::encodeName(rig.file()).constData(), &info), 0);
    // The mask removes the file type bits from the mode; 0600 leaves reading and writing to the
    // owner alone.
    EXPECT_EQ(info.st_mode & 0777, 0600u);
}

TEST(BrixTrace, AnUnwritableTraceEntryIsDropped)
{
    TBrixComs link;
    // The folder doesn't exist and isn't created for the trace. Logging must then return normally
    // and simply lose the entry.
    link.SetLogFile(QStringLiteral("/nonexistent-folder/deeper/link.log"));
    link.SetDebug(true);
    link.LogDebugEx(true, QByteArray("lost"));
    EXPECT_FALSE(QFile::exists(link.traceFilePath(QDate::currentDate())));
}

TEST(BrixTrace, NestedRequestRefusalIsTraced)
{
    TraceRig rig;
    rig.link.SetAttempts(1);
    QObject context;
    // The timer can fire only while the outer WaitForAck below runs the event loop, so this second
    // request arrives while the link is busy. It has to be refused, not mixed into the exchange
    // under way.
    QTimer::singleShot(0, &context, [&]() {
        quint8 e = 0;
        rig.link.WaitForAck(2, '1', nullptr, 0, e);
    });
    quint8 error = 0;
    // Neither result is checked, as the test is about the trace line that the refused inner call
    // leaves behind.
    rig.link.WaitForAck(2, '0', nullptr, 0, error);
    EXPECT_TRUE(rig.trace().contains("\nCommunications ERROR - link busy, nested request refused\n\n"));
}
