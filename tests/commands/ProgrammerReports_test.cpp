// The target's serial pass-through, the programmer's time, current and version reports, and
// the programmer identity and version checks, against the fake link.

#include "CommandsFixture.h"

#include "common/ScriptedPrompts.h"
#include "platform/UtilsVCL.h"

namespace {

// Each test queues the fake link's answers, runs a script line, and compares the returned flag,
// the message and the request that was sent. Version reads are the exception: they take their text
// from the fixture's firmware field, and an empty field makes them fail. SetUp swaps in a record
// service that lists its writes, so storing a reply needs no record behind it. Commands also leave
// results in the engine's data block and in the frame, which some tests fill beforehand to show
// what is cleared or kept.
class ProgrammerReports : public CommandsTest
{
protected:
    void SetUp() override
    {
        // The base fixture is set up first, so it cannot put its own record service back over the
        // one assigned next.
        CommandsTest::SetUp();
        engine.services().records = &fieldRecords;
    }
    // FirmwareVersionConditions switches the separator to a comma. Without this, tests that run
    // later in the same process would print 5,12 where they expect 5.12.
    void TearDown() override { SetDecimalSeparator(separator); }

    // Notes the record writes of the read-back instead of making them.
    struct FieldRecords : RecordOps
    {
        using RecordOps::RecordOps;
        QStringList writes;
        bool ok = true;
        // The write is noted before ok is looked at, so a refused one is listed too. On success
        // message is left alone, and the caller's own text stays in it.
        bool TransferReadData(int, int byteIndex, const QString &reference, const QString &value,
                              QString &message) override
        {
            writes << QString::number(byteIndex) + QLatin1Char(' ') + reference + QLatin1Char('=') + value;
            if (!ok)
                message = QStringLiteral("no record");
            return ok;
        }
    };

    // The identity record a READ_TOP_FLASH answers with, bootloader bytes 25 to 27 given.
    static QByteArray identity(char b25, char b26, char b27, quint32 serial = 4242)
    {
        // The serial number sits in bytes 4 to 7, low byte first: 123456 is 0x0001E240 and is
        // stored as 40 E2 01 00. Bytes not set here stay zero.
        QByteArray record(32, '\0');
        for (int i = 0; i < 4; ++i)
            record[4 + i] = char((serial >> (8 * i)) & 0xFF);
        // The three characters are the digit before the point and the two after it, so '2', '1',
        // '5' stands for 2.15.
        record[25] = b25;
        record[26] = b26;
        record[27] = b27;
        return record;
    }

    // Read while the fixture is being constructed, before a test can change the separator.
    QChar separator = GetDecimalSeparator();
    FieldRecords fieldRecords{engine};
};

} // namespace

TEST_F(ProgrammerReports, PassThroughInitAndWriteForms)
{
    // A number is sent as 16 bits, high byte first: 9600 is 0x2580, and 70000 is 0x11170, of which
    // 0x1170 is left. 96OO is spelt with letters and is refused before anything is sent. Written
    // text goes out in upper case with a carriage return, but <esc> becomes the single byte 27
    // without one.
    struct Case {
        const char *line;
        bool acknowledged;
        bool ok;
        QByteArray sent; // empty: nothing sent
        const char *message;
    } cases[] = {
        {"CommsPassthroughInit", true, false, {}, "No Data Word format and Baud Rate have been passed."},
        {"CommsPassthroughInit 96OO", true, false, {}, "Invalid Pata Word format and Baud Rate has been passed."},
        {"CommsPassthroughInit $1234", true, true, bytes({0x12, 0x34}), "Initialised Comms Passthrough."},
        {"CommsPassthroughInit 70000", true, true, bytes({0x11, 0x70}), "Initialised Comms Passthrough."},
        {"CommsPassthroughInit 9600", false, false, bytes({0x25, 0x80}), "Failed to Initialise Comms Pass Through!"},
        {"CommsPassthroughWrite", true, false, {}, "No Data has been sent to write!"},
        {"CommsPassthroughWrite <esc>", true, true, bytes({27}), "Written Pass Through Data OK."},
        {"CommsPassthroughWrite hello", true, true, QByteArray("HELLO\r"), "Written Pass Through Data OK."},
        {"CommsPassthroughWrite AT", false, false, QByteArray("AT\r"), "Failed to Write Comms Pass through data!"},
    };
    for (const Case &c : cases) {
        // Emptied so that the count and the first entry below belong to this case alone.
        link_->requests.clear();
        // Assigned rather than added: a case that sends nothing leaves its answer unused, and the
        // next case would otherwise receive it.
        link_->answers = {FakeLink::Answer{c.acknowledged, quint8(c.acknowledged ? 0 : 25), {}}};
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
        if (c.sent.isEmpty()) {
            EXPECT_TRUE(link_->requests.isEmpty()) << c.line;
            continue;
        }
        // Has to be an ASSERT, since the lines below index the first request.
        ASSERT_EQ(link_->requests.size(), 1) << c.line;
        EXPECT_EQ(link_->requests[0].data, c.sent) << c.line;
        EXPECT_FALSE(link_->requests[0].wantsData) << c.line;
        // The address is the character '5', not the number 5.
        EXPECT_EQ(link_->requests[0].address, '5');
    }
    // One code is left although several lines sent something, because the requests are emptied for
    // each case.
    EXPECT_EQ(codes(), QList<int>{23});
}

TEST_F(ProgrammerReports, PassThroughReadTakesTextUpToTheFirstControlByte)
{
    // Filled with a non-zero byte so that the check after the loop can tell a cleared block from
    // an untouched one.
    engine.DataBlock[Ch].fill(0x41);
    // The text ends before the first control byte, so "OK 12\r\nmore" gives "OK 12". A reply that
    // starts with a carriage return has no text and counts as a failed read. Without a control
    // byte the whole reply is taken, as with V=3. A parameter that is neither SHOW nor a reference
    // changes nothing.
    struct Case {
        const char *line;
        FakeLink::Answer answer;
        bool ok;
        const char *message;
    } cases[] = {
        {"CommsPassthroughRead", {true, 0, QByteArray("OK 12\r\nmore")}, true, "OK 12"},
        {"CommsPassthroughRead", {true, 0, QByteArray("\rOK")}, false, "Comms Passthrough Read Fail!"},
        {"CommsPassthroughRead", {true, 0, QByteArray("\x0D", 1)}, false, "Comms Passthrough Read Fail!"},
        {"CommsPassthroughRead", {false, 25, {}}, false, "Failed to Read Comms Passthrough!"},
        {"CommsPassthroughRead anything", {true, 0, QByteArray("V=3")}, true, "V=3"},
    };
    for (const Case &c : cases) {
        link_->answers = {c.answer};
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
    }
    // The last reply, V=3, fills bytes 0 to 2. Byte 3 would still hold something from the fill or
    // an earlier reply if the block were not cleared.
    EXPECT_EQ(engine.DataBlock[Ch][3], 0) << "the block is cleared before the read";
    EXPECT_TRUE(fieldRecords.writes.isEmpty());
}

TEST_F(ProgrammerReports, PassThroughReadShowsOrStoresTheText)
{
    ScriptedPrompts prompts;
    // Queued before the line runs, because the command asks its question while it is being
    // processed.
    prompts.answerMessage(OperatorPrompts::ResultOk);
    link_->answers = {{true, 0, QByteArray("SN 77\n")}};
    EXPECT_TRUE(run(QStringLiteral("CommsPassthroughRead SHOW #Target says")));
    ASSERT_EQ(prompts.asked().size(), 1);
    // The caption loses its # and is in upper case, as the line was, and the target's text follows
    // after a space.
    EXPECT_EQ(prompts.asked()[0].text, QLatin1String("TARGET SAYS SN 77"));
    EXPECT_EQ(prompts.asked()[0].type, OperatorPrompts::MessageType::Information);
    EXPECT_EQ(message, QLatin1String("SN 77"));

    link_->answers = {{true, 0, QByteArray("SN 78\n")}};
    EXPECT_TRUE(run(QStringLiteral("CommsPassthroughRead @ProgInfo.Signature ")));
    // The reference arrives in upper case without its trailing space, and the byte index is -1.
    EXPECT_EQ(fieldRecords.writes, QStringList{QStringLiteral("-1 PROGINFO.SIGNATURE=SN 78")});
    EXPECT_EQ(message, QLatin1String("SN 78"));

    // When the record refuses the text, the command fails and the record's message takes the place
    // of the target's reply.
    fieldRecords.ok = false;
    link_->answers = {{true, 0, QByteArray("SN 79\n")}};
    EXPECT_FALSE(run(QStringLiteral("CommsPassthroughRead @Barcode1")));
    EXPECT_EQ(message, QLatin1String("no record"));
}

TEST_F(ProgrammerReports, TimeCurrentAndVersionReports)
{
    // Multi-byte fields come high byte first: four bytes of total time (0, 0, 1, 0 is 256), four
    // of flash time (200), one for the worst page (7), four of EEPROM time (0, 1, 0, 0 is 65536)
    // and one for the worst byte (3).
    link_->answers = {{true, 0, bytes({0, 0, 1, 0, 0, 0, 0, 200, 7, 0, 1, 0, 0, 3})}};
    ASSERT_TRUE(run(QStringLiteral("TimeElapsed")));
    EXPECT_EQ(message, QLatin1String("Total Programming time is 256 ms\n"
                                     "Total Flash Programming time is 200 ms\n"
                                     "Worst case successful flash page write time is 7 ms\n"
                                     "Total Eeprom Programming time is 65536ms\n"
                                     "Worst case successful Eeprom byte write time is 3ms\n"));
    EXPECT_EQ(engine.DataBlock[Ch][2], 1) << "the reply is kept in the data block";

    // Two 16-bit words, high byte first: 0x0102 is 258 and 0x00FA is 250.
    link_->answers = {{true, 0, bytes({0x01, 0x02, 0x00, 0xFA})}};
    ASSERT_TRUE(run(QStringLiteral("SupplyCurrent")));
    EXPECT_EQ(message, QLatin1String("Pre-programming current was 258mA, Supply current was 250mA."));

    // The fixture's programmer answers VERSION with its firmware field.
    firmware = QStringLiteral("Version 5.12k");
    // Text put there beforehand, to show that this report adds to message where the other two
    // replace it.
    message = QStringLiteral("Programmer: ");
    ASSERT_TRUE(run(QStringLiteral("Version")));
    EXPECT_EQ(message, QLatin1String("Programmer: Version 5.12k")) << "the version is appended";
    EXPECT_EQ(versionReads, 1);
    EXPECT_EQ(engine.DataBlock[Ch][3], quint8('k'));
    // The version read leaves no code among the requests; versionReads counts it instead.
    EXPECT_EQ(codes(), (QList<int>{26, 28}));

    const struct {
        const char *line;
        const char *failure;
    } failures[] = {
        {"TimeElapsed", "Failed to Get Time Elapsed!"},
        {"SupplyCurrent", "Failed to Get Supply current!"},
        {"Version", "Failed to Get Brix Version!"},
    };
    // The refused answer fails the first two commands, and the empty field fails Version.
    firmware.clear();
    for (const auto &f : failures) {
        link_->answers = {{false, 25, {}}};
        EXPECT_FALSE(run(QLatin1String(f.line)));
        EXPECT_EQ(message, QLatin1String(f.failure)) << "no time-out advice: " << f.line;
    }
}

TEST_F(ProgrammerReports, ProgrammerSerialNumber)
{
    link_->answers = {{true, 0, identity('1', '0', '4', 123456)}};
    ASSERT_TRUE(run(QStringLiteral("GetProgrammerSerialNumber")));
    EXPECT_EQ(message, QLatin1String("Retrieved Serial Number Successfully"));
    EXPECT_EQ(state.SerialNo, 123456);

    // Four 0xFF bytes are what erased memory holds, so the read itself succeeds and the number is
    // still refused.
    link_->answers = {{true, 0, identity('1', '0', '4', 0xFFFFFFFF)}};
    EXPECT_FALSE(run(QStringLiteral("GetProgrammerSerialNumber")));
    EXPECT_EQ(message, QLatin1String("Failed to get Serial Number")) << "an erased serial number";

    // A value from an earlier read, to show that a failed one resets the number to -1 and does not
    // leave the old one standing.
    state.SerialNo = 5;
    link_->answers = {{false, 25, {}}};
    EXPECT_FALSE(run(QStringLiteral("GetProgrammerSerialNumber")));
    EXPECT_EQ(message, QLatin1String("Failed to get Serial Number"));
    EXPECT_EQ(state.SerialNo, -1);
}

TEST_F(ProgrammerReports, FirmwareVersionConditions)
{
    firmware = QStringLiteral("Version 5.12k");
    const QString ok = QStringLiteral("Retrieved Firmware Version Number Successfully");
    const QString prefix = QStringLiteral("Programmer Firmware Version Check Failure, expected version ");
    // An empty condition, a lone "=", a number without an operator and the unknown "!" all pass
    // without a comparison. 5.1 means 5.10 and so differs from 5.12, and a comma is read as a
    // decimal point. Text that is no number counts as 0.00, which is why >=ABC passes and <ABC
    // fails. The failure text names the operator except for "=".
    struct Case {
        const char *condition;
        bool ok;
        const char *failure; // after the prefix
    } cases[] = {
        {"", true, nullptr},
        {"=", true, nullptr},
        {"5.50", true, nullptr},
        {">=5.00", true, nullptr},
        {">=5.12", true, nullptr},
        {"=5.12", true, nullptr},
        {"=5,12", true, nullptr},
        {"<=5.12", true, nullptr},
        {"<6", true, nullptr},
        {"=5.1", false, "5.10, but found version 5.12"},
        {">5.12", false, "> 5.12, but found version 5.12"},
        {">=6", false, ">= 6.00, but found version 5.12"},
        {"<5.12", false, "< 5.12, but found version 5.12"},
        {"<=5.11", false, "<= 5.11, but found version 5.12"},
        {">=ABC", true, nullptr},
        {"<ABC", false, "< 0.00, but found version 5.12"},
        {"!5", true, nullptr},
    };
    for (const Case &c : cases) {
        const QString line = QStringLiteral("GetProgrammerFirmwareVersion ") + QLatin1String(c.condition);
        EXPECT_EQ(run(line), c.ok) << c.condition;
        // The failure text is null in the passing rows and is used only when a case is expected to
        // fail.
        EXPECT_EQ(message, c.ok ? ok : prefix + QLatin1String(c.failure)) << c.condition;
    }
    // The frame keeps the whole text with its letter, although the comparisons use just the
    // number.
    EXPECT_EQ(state.GetVersionNumber(), QLatin1String("Version 5.12k"));

    // The separator changes how versions are printed, while a point in the script line is still
    // understood.
    SetDecimalSeparator(QLatin1Char(','));
    EXPECT_FALSE(run(QStringLiteral("GetProgrammerFirmwareVersion =5.1")));
    EXPECT_EQ(message, prefix + QLatin1String("5,10, but found version 5,12"));
    EXPECT_TRUE(run(QStringLiteral("GetProgrammerFirmwareVersion >=5.1")));

    // A version that cannot be read fails with its own text, before the condition matters.
    firmware.clear();
    EXPECT_FALSE(run(QStringLiteral("GetProgrammerFirmwareVersion >=1")));
    EXPECT_EQ(message, QLatin1String("Failed to get Firmware Version"));
}

TEST_F(ProgrammerReports, BootloaderVersionFromTheIdentityRecord)
{
    const QString prefix = QStringLiteral("Programmer Bootloader Version Check Failure, expected version ");
    // A first byte of 0xFF gives version 1.04 whatever follows, as the row with '9', '9' shows. A
    // space in the last place leaves 2.1, which is printed as 2.10.
    struct Case {
        QByteArray record;
        const char *condition;
        bool ok;
        const char *failure; // after the prefix
    } cases[] = {
        {identity(char(0xFF), char(0xFF), char(0xFF)), ">=1.04", true, nullptr},
        {identity(char(0xFF), '9', '9'), ">1.04", false, "> 1.04, but found version 1.04"},
        {identity('2', '1', ' '), "=2.1", true, nullptr},
        {identity('2', '1', ' '), "<2.1", false, "< 2.10, but found version 2.10"},
        {identity('2', '1', '5'), "=2.15", true, nullptr},
        {identity('2', '1', '5'), ">2.14", true, nullptr},
        {identity('2', 'x', '5'), "=1.04", true, nullptr}, // "2.x5" is no number
        {identity('3', '0', '0'), "", true, nullptr},
    };
    for (const Case &c : cases) {
        link_->answers = {{true, 0, c.record}};
        // Old text, to show that this check replaces message both when it passes and when it
        // fails.
        message = QStringLiteral("before");
        EXPECT_EQ(run(QStringLiteral("BootloaderVersionCheck ") + QLatin1String(c.condition)), c.ok) << c.condition;
        EXPECT_EQ(message, c.ok ? QStringLiteral("Read back 32 bytes OK") : prefix + QLatin1String(c.failure))
            << c.condition;
    }
    // One read for each case, the one with the empty condition included.
    EXPECT_EQ(codes(), QList<int>(std::size(cases), 49));

    link_->answers = {{false, 25, {}}};
    EXPECT_FALSE(run(QStringLiteral("BootloaderVersionCheck >=1")));
    EXPECT_EQ(message, QLatin1String("Error failed to read Bootloader Version from programmer"));
}
