// The Z-Wave chip commands: home id reads and writes through the fuse requests, the NVR
// checksum in its modes, and decoding a saved NVR image into the record.

#include "CommandsFixture.h"
#include "RegistrySources.h"

#include "common/ScopedConfigHome.h"

#include "engine/ScriptCodes.h"

#include <QFile>
#include <QTemporaryDir>

#include <map>

namespace {

// CRC-16/AUG-CCITT written out bit by bit, independent of the station's table.
std::uint16_t referenceCrc(const std::uint8_t *data, int count)
{
    // The start value is part of the checksum's definition; another one gives different results
    // for the same bytes.
    std::uint16_t crc = 0x1D0F;
    for (int i = 0; i < count; ++i) {
        // Each byte enters at the top, so its most significant bit is handled first.
        crc ^= std::uint16_t(data[i] << 8);
        // A set top bit is shifted out and the polynomial 0x1021 is applied; otherwise the value
        // only shifts. From 0x1D0F with a zero byte the first steps give 0x3A1E, 0x743C and
        // 0xE878; the fourth has the top bit set and gives 0xD0F0 ^ 0x1021 = 0xC0D1. The casts
        // drop what the int arithmetic carries above 16 bits.
        for (int bit = 0; bit < 8; ++bit)
            crc = (crc & 0x8000) ? std::uint16_t((crc << 1) ^ 0x1021) : std::uint16_t(crc << 1);
    }
    return crc;
}

class ZWaveCommands : public CommandsTest
{
protected:
    // Record writes noted by reference; a reference in `refuse` fails.
    struct Fields : RecordOps
    {
        using RecordOps::RecordOps;
        // Keyed by the reference as the command passes it on, which is in upper case even when the
        // script line is not.
        std::map<QString, QString> values;
        QString refuse;
        bool TransferReadData(int, int, const QString &reference, const QString &value, QString &message) override
        {
            // Refused before anything is noted, so a refused value does not appear in `values`.
            if (reference == refuse) {
                message = QStringLiteral("Unable to transfer data to database.\n");
                return false;
            }
            values[reference] = value;
            return true;
        }
    };

    void SetUp() override
    {
        // The base fixture goes first; the lines below replace parts of what it sets up.
        CommandsTest::SetUp();
        engine.services().records = &fields;
        state.MicroType = QChar(25); // a Z-Wave chip: its second memory is the NVR
        // The EEPROM sub-lines act on an NVR image held here.
        engine.Commands().setHandler(ScriptCode::NMBEEPROMREAD, [this](CommandContext &ctx) {
            subLines << ctx.line;
            // Fills the first 128 bytes of the channel's data block, where the checksum command
            // picks up what its read sub-line fetched.
            std::copy(nvr.begin(), nvr.end(), ctx.engine.DataBlock[ctx.channel].begin());
            return true;
        });
        // Only notes the line and leaves `nvr` as it is, so a test of the write mode looks at the
        // sub-line's text.
        engine.Commands().setHandler(ScriptCode::NMBEEPROMWRITE, [this](CommandContext &ctx) {
            subLines << ctx.line;
            return true;
        });
        // Gives the checksummed range 16 to 125 varied content, cut to 8 bits: byte 40 becomes 280
        // - 256 = 24. The bytes outside this range stay zero until storeCrc() sets the last two.
        for (int i = 16; i < 126; ++i)
            nvr[std::size_t(i)] = std::uint8_t(i * 7);
    }

    std::uint16_t nvrCrc() const { return referenceCrc(nvr.data() + 16, 110); }
    void storeCrc(std::uint16_t crc)
    {
        nvr[126] = std::uint8_t(crc >> 8);
        nvr[127] = std::uint8_t(crc);
    }
    // The expected form of a value in texts and records: four upper-case digits, padded with
    // zeros, behind a lower-case 0x. Hex digits contain no X, so the second replacement touches
    // only the prefix.
    static QString hex4(std::uint16_t v) { return QStringLiteral("0x%1").arg(v, 4, 16, QLatin1Char('0')).toUpper().replace(QLatin1String("0X"), QLatin1String("0x")); }

    QString writeFile(const QString &name, const QByteArray &data)
    {
        const QString path = dir.filePath(name);
        QFile f(path);
        // EXPECT rather than ASSERT, because ASSERT cannot be used in a function that returns a
        // value. The file is closed and flushed when `f` goes out of scope, before the caller runs
        // a command on it.
        EXPECT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(data);
        return path;
    }

    Fields fields{engine};
    std::array<std::uint8_t, 128> nvr{};
    QStringList subLines;
    QTemporaryDir dir;
};

// Proves the reference against a known value first, since the checksum tests below judge the
// engine by it.
TEST(NvrCrc, ReferenceMatchesThePublishedCheckValue)
{
    const QByteArray check("123456789");
    EXPECT_EQ(referenceCrc(reinterpret_cast<const std::uint8_t *>(check.constData()), 9), 0xE5CC);
}

TEST_F(ZWaveCommands, GetHomeIdReadsTheIdMostSignificantFirst)
{
    // An acknowledged reply is 0x06 followed by the four id bytes.
    link.answers = {FakeLink::Answer{true, 0, bytes({0x06, 0xC0, 0xFF, 0xEE, 0x01})}};
    EXPECT_TRUE(run(QStringLiteral("GETHOMEID")));
    EXPECT_EQ(quint32(state.HomeID), 0xC0FFEE01u);
    EXPECT_EQ(message, QStringLiteral("unchanged"));
    ASSERT_EQ(link.requests.size(), 1);
    EXPECT_EQ(link.requests[0].code, WireCommand::NmbFuseRead);
    EXPECT_TRUE(link.requests[0].data.isEmpty());
}

TEST_F(ZWaveCommands, GetHomeIdFailsWithoutAnAcknowledgedFullReply)
{
    // No answer at all, a full reply that starts with 0x15 instead of 0x06, and an acknowledged
    // reply with two id bytes instead of four.
    const FakeLink::Answer cases[] = {
        {false, 25, {}},
        {true, 0, bytes({0x15, 1, 2, 3, 4})},
        {true, 0, bytes({0x06, 1, 2})},
    };
    for (const FakeLink::Answer &answer : cases) {
        // A marker value: a failed read must leave the earlier id in place.
        state.HomeID = 77;
        link.answers = {answer};
        EXPECT_FALSE(run(QStringLiteral("GETHOMEID")));
        EXPECT_EQ(message, QStringLiteral("Failed to read Home ID!"));
        EXPECT_EQ(state.HomeID, 77);
    }
}

TEST_F(ZWaveCommands, SetHomeIdWritesTheValueAndChecksTheReadBack)
{
    struct Case
    {
        const char *line;
        QByteArray sent;
    };
    // 4660 is 0x1234, so decimal, $ and 0x spellings of one number must send the same four bytes,
    // high byte first.
    const Case cases[] = {
        {"SETHOMEID 4660", bytes({0, 0, 0x12, 0x34})},
        {"SETHOMEID $1234", bytes({0, 0, 0x12, 0x34})},
        {"SETHOMEID 0x1234", bytes({0, 0, 0x12, 0x34})},
        {"SETHOMEID 0xC0FFEE01", bytes({0xC0, 0xFF, 0xEE, 0x01})},
        {"SETHOMEID nonsense", bytes({0, 0, 0, 0})}, // no number writes 0, kept on purpose
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.line);
        // Emptied in each round, so the count of two below is this line's own write and read-back.
        link.requests.clear();
        // Answers are used in order: the first acknowledges the write, the second returns the same
        // bytes to the read-back.
        link.answers = {FakeLink::Answer{true, 0, bytes({0x06, 0})},
                        FakeLink::Answer{true, 0, QByteArray(1, char(0x06)) + c.sent}};
        message = QStringLiteral("unchanged");
        EXPECT_TRUE(run(QLatin1String(c.line)));
        EXPECT_EQ(message, QStringLiteral("unchanged"));
        ASSERT_EQ(link.requests.size(), 2);
        EXPECT_EQ(link.requests[0].code, WireCommand::NmbFuseWrite);
        EXPECT_EQ(link.requests[0].data, c.sent);
        EXPECT_EQ(link.requests[1].code, WireCommand::NmbFuseRead);
    }
}

TEST_F(ZWaveCommands, SetHomeIdTakesTheNextValueOfAnIncrementalSource)
{
    ScopedConfigHome home;
    engine.IncrementalFromRegistry = true;
    // The source stands at 4660 and ends with 4661. The first run sends 4660, which is 0x1234, and
    // moves it to 4661; the second uses up 4661; the third finds 4662, past the end.
    cmdtest::defineRegistrySource(QStringLiteral("INC1"), "4660", false, "4661");
    link.answers = {FakeLink::Answer{true, 0, bytes({0x06, 0})}, FakeLink::Answer{true, 0, bytes({0x06, 0, 0, 0x12, 0x34})}};
    EXPECT_TRUE(run(QStringLiteral("SETHOMEID #INC1"))) << message.toStdString();
    ASSERT_FALSE(link.requests.isEmpty());
    EXPECT_EQ(link.requests[0].data, bytes({0, 0, 0x12, 0x34}));
    EXPECT_EQ(cmdtest::registrySourceValue(QStringLiteral("INC1")), QStringLiteral("4661"));

    // A failed read-back does not give the value back.
    link.requests.clear();
    // The read-back is zero while 4661 was written, so the verify fails, yet the source has
    // already moved on to 4662.
    link.answers = {FakeLink::Answer{true, 0, bytes({0x06, 0})}, FakeLink::Answer{true, 0, bytes({0x06, 0, 0, 0, 0})}};
    EXPECT_FALSE(run(QStringLiteral("SETHOMEID #INC1")));
    EXPECT_EQ(message, QStringLiteral("Verify Home ID failed"));
    EXPECT_EQ(cmdtest::registrySourceValue(QStringLiteral("INC1")), QStringLiteral("4662"));

    // At the end of the batch the source's own text, and nothing is written.
    link.requests.clear();
    EXPECT_FALSE(run(QStringLiteral("SETHOMEID #INC1")));
    EXPECT_TRUE(message.endsWith(QStringLiteral(". This batch is now complete!"))) << message.toStdString();
    EXPECT_TRUE(link.requests.isEmpty());
}

TEST_F(ZWaveCommands, SetHomeIdFailures)
{
    struct Case
    {
        QList<FakeLink::Answer> answers;
        const char *text;
    };
    // In order: the write is refused, the write gets no answer, the read-back gets no answer, and
    // the read-back differs in its last byte, 0x35 instead of 0x34. The text tells which of the
    // three steps failed.
    const Case cases[] = {
        {{FakeLink::Answer{true, 0, bytes({0x15, 0})}}, "Failed to write Home ID!"},
        {{FakeLink::Answer{false, 25, {}}}, "Failed to write Home ID!"},
        {{FakeLink::Answer{true, 0, bytes({0x06, 0})}, FakeLink::Answer{false, 25, {}}}, "Failed to verify Home ID!"},
        {{FakeLink::Answer{true, 0, bytes({0x06, 0})}, FakeLink::Answer{true, 0, bytes({0x06, 0, 0, 0x12, 0x35})}},
         "Verify Home ID failed"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.text);
        link.answers = c.answers;
        EXPECT_FALSE(run(QStringLiteral("SETHOMEID 4660")));
        EXPECT_EQ(message, QLatin1String(c.text));
    }
}

TEST_F(ZWaveCommands, ChecksumWithoutModeStoresItEvenWhenTheChipDisagrees)
{
    // Flipping all 16 bits guarantees that the stored value differs from the computed one.
    storeCrc(std::uint16_t(nvrCrc() ^ 0xFFFF));
    message = QStringLiteral("before");
    EXPECT_TRUE(run(QStringLiteral("CALCSIGMANVRCHECKSUM @Sigma.NVR_CRC")));
    EXPECT_EQ(state.EepromCRC, nvrCrc());
    EXPECT_EQ(fields.values[QStringLiteral("SIGMA.NVR_CRC")], hex4(nvrCrc()));
    // A single sub-line, the read: without a mode nothing is written to the chip.
    EXPECT_EQ(subLines, QStringList{QStringLiteral("NMBEepromRead 0 128 BUFFER #")});
}

TEST_F(ZWaveCommands, ChecksumWriteRunsTheWordWrite)
{
    // The empty field between the two @ is the record reference, so the checksum goes to the chip
    // and not to the record.
    EXPECT_TRUE(run(QStringLiteral("CALCSIGMANVRCHECKSUM @@WRITE")));
    ASSERT_EQ(subLines.size(), 2);
    // A WORD write stores the low byte first; the chip keeps its CRC high byte first.
    const std::uint16_t swapped = std::uint16_t(nvrCrc() << 8 | nvrCrc() >> 8);
    // For a checksum of 0x1234 the shifts give 0x123412, cut to 0x3412. Stored low byte first,
    // that puts 0x12 at 126 and 0x34 at 127.
    EXPECT_EQ(subLines[1], QStringLiteral("NMBEepromWrite 126 2 WORD ") + QString::number(swapped));
    EXPECT_TRUE(fields.values.empty());
}

TEST_F(ZWaveCommands, ChecksumValidation)
{
    const std::uint16_t good = nvrCrc();
    // Changes one bit in each byte, so the expected and the found value differ in both halves.
    const std::uint16_t bad = std::uint16_t(good ^ 0x0101);
    const QString failure = QStringLiteral("Validate target NVR CRC failed\nExpected ") + hex4(good)
                            + QStringLiteral(", but found ") + hex4(bad);
    struct Case
    {
        bool matches;
        const char *tail;
        bool result;
        QString text;
    };
    // The fields after the mode are an operator text, IGNORE_ERROR and the reference for the
    // result. The operator text goes in front of the failure, with its \n turned into a line
    // break. IGNORE_ERROR makes the command succeed but keeps the failure text, and it counts only
    // in upper case.
    const Case cases[] = {
        {true, "@@@RESULT.NVR", true, QString()},
        {false, "@@@RESULT.NVR", false, failure},
        {false, "@Line one\\nLine two@@RESULT.NVR", false, QStringLiteral("Line one\nLine two\n") + failure},
        {false, "@@IGNORE_ERROR@RESULT.NVR", true, failure},
        {false, "@@ignore_error@RESULT.NVR", false, failure},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.tail);
        storeCrc(c.matches ? good : bad);
        fields.values.clear();
        message = QStringLiteral("before");
        EXPECT_EQ(run(QStringLiteral("CALCSIGMANVRCHECKSUM @Sigma.NVR_CRC@VALIDATE") + QLatin1String(c.tail)), c.result);
        // A matching checksum replaces the marker with an empty message.
        EXPECT_EQ(message, c.text);
        // The result records the comparison itself, so an ignored error is still a FAIL.
        EXPECT_EQ(fields.values[QStringLiteral("RESULT.NVR")], c.matches ? QStringLiteral("PASS") : QStringLiteral("FAIL"));
        // The record gets the computed checksum even when the chip holds another one.
        EXPECT_EQ(fields.values[QStringLiteral("SIGMA.NVR_CRC")], hex4(good));
    }
}

TEST_F(ZWaveCommands, ChecksumRecordFailuresFailTheCommand)
{
    fields.refuse = QStringLiteral("SIGMA.NVR_CRC");
    // The image holds no stored checksum at this point, yet the message is the record's text
    // alone.
    EXPECT_FALSE(run(QStringLiteral("CALCSIGMANVRCHECKSUM @Sigma.NVR_CRC@VALIDATE")));
    EXPECT_EQ(message, QStringLiteral("Unable to transfer data to database.\n"));
    fields.refuse = QStringLiteral("RESULT.NVR");
    // Here the checksum matches, so the refused result is the only reason left for the failure.
    storeCrc(nvrCrc());
    EXPECT_FALSE(run(QStringLiteral("CALCSIGMANVRCHECKSUM @@VALIDATE@@@RESULT.NVR")));
    EXPECT_EQ(message, QStringLiteral("Unable to transfer data to database.\n"));
}

TEST_F(ZWaveCommands, ChecksumFromFileReadsOnlyTheFile)
{
    // A short file: its missing bytes count as zero, not as what an earlier read left.
    QByteArray image(126, '\0');
    for (int i = 16; i < 126; ++i)
        image[i] = char(i * 7);
    storeCrc(nvrCrc());
    const std::uint16_t crc = nvrCrc();
    // 127 bytes: the high byte of the checksum is there and the low byte is not, so the value
    // found is the checksum with a zero low byte.
    const QString path = writeFile(QStringLiteral("nvr.bin"), image + QByteArray(1, char(crc >> 8)));
    // Leftovers from an earlier read: if they were used, the low byte found would be 0xAA instead
    // of 0x00.
    engine.DataBlock[Ch].fill(0xAA);

    EXPECT_FALSE(run(QStringLiteral("CALCSIGMANVRCHECKSUM @") + path + QStringLiteral("@VALIDATEFROMFILE")));
    EXPECT_EQ(message, QStringLiteral("Validate target NVR CRC failed\nExpected ") + hex4(crc)
                           + QStringLiteral(", but found ") + hex4(std::uint16_t(crc & 0xFF00)));
    EXPECT_TRUE(subLines.isEmpty()) << "the chip is not read";
    EXPECT_TRUE(fields.values.empty()) << "field 2 is the file";

    const QString whole = writeFile(QStringLiteral("whole.bin"), image + QByteArray(1, char(crc >> 8)) + QByteArray(1, char(crc)));
    EXPECT_TRUE(run(QStringLiteral("CALCSIGMANVRCHECKSUM @") + whole + QStringLiteral("@VALIDATEFROMFILE")));
    EXPECT_EQ(message, QString());

    const QString missing = dir.filePath(QStringLiteral("Missing.bin"));
    EXPECT_FALSE(run(QStringLiteral("CALCSIGMANVRCHECKSUM @") + missing + QStringLiteral("@VALIDATEFROMFILE")));
    EXPECT_EQ(message, QStringLiteral("ERROR - File does not exist '") + missing + QLatin1Char('\''));
}

TEST_F(ZWaveCommands, DecodeSigmaFileWritesTheFirst256Bytes)
{
    // 300 bytes: the 44 behind the first 256 have another value, so any of them in the decoded
    // text would show as [22].
    const QString path = writeFile(QStringLiteral("image.bin"), QByteArray(256, char(0x11)) + QByteArray(44, char(0x22)));
    EXPECT_TRUE(run(QStringLiteral("DECODESIGMAFILE #") + path + QStringLiteral("#Sigma.NVR")));
    const QString text = fields.values[QStringLiteral("SIGMA.NVR")];
    EXPECT_TRUE(text.startsWith(QStringLiteral("Raw Data=[11][11]")));
    EXPECT_FALSE(text.contains(QStringLiteral("[22]")));
    EXPECT_TRUE(text.endsWith(QLatin1Char('\n')));
    EXPECT_EQ(message, QStringLiteral("unchanged"));
}

TEST_F(ZWaveCommands, DecodeSigmaFileEdges)
{
    EXPECT_TRUE(run(QStringLiteral("DECODESIGMAFILE #") + dir.filePath(QStringLiteral("none.bin")) + QStringLiteral("#Sigma.NVR")));
    EXPECT_TRUE(fields.values.empty()) << "a missing file decodes nothing";

    // The same absent file now gives an error, because no record reference follows it.
    EXPECT_FALSE(run(QStringLiteral("DECODESIGMAFILE #") + dir.filePath(QStringLiteral("none.bin"))));
    EXPECT_EQ(message, QStringLiteral("Decode Sigma File Error - no database specified"));

    fields.refuse = QStringLiteral("SIGMA.NVR");
    // Ten bytes are enough to reach the record write, whose refusal then fails the command.
    const QString path = writeFile(QStringLiteral("image.bin"), QByteArray(10, char(1)));
    EXPECT_FALSE(run(QStringLiteral("DECODESIGMAFILE #") + path + QStringLiteral("#Sigma.NVR")));
    EXPECT_EQ(message, QStringLiteral("Unable to transfer data to database.\n"));
}

} // namespace
