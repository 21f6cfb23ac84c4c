// The target measurements with their windows, the jig switch scan on the fake clock and the
// calibration table checks, against the fake link.

#include "CommandsFixture.h"

#include "engine/ProgrammerOps.h"
#include "platform/UtilsVCL.h"

#include <QFile>
#include <QTemporaryDir>

#include <optional>
#include <vector>

namespace {

class Measurement : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        // Model letter B reads raw x 10 mV, so that raw 480 is 4.8 V.
        firmware = QStringLiteral("Version 5.33B");
        engine.programmer().PortOpen = true;
        engine.services().records = &valueRecords;
        engine.ConsoleRun = true;
        // Collects console texts one per entry, so a test can look for a whole line.
        engine.OnConsoleWrite = [this](const QString &text, int, bool, bool) { console << text; };
    }
    // Puts back the process-wide separator that was read when the fixture was built, also after a
    // test that failed halfway.
    void TearDown() override { SetDecimalSeparator(separator); }

    // Notes the record writes instead of making them.
    struct ValueRecords : RecordOps
    {
        using RecordOps::RecordOps;
        QStringList writes;
        bool ok = true;
        // Writes down what would be stored, even when it then reports a failure, so a test can
        // tell a refused write from one that was not tried.
        bool DBData(bool wait, int, QString table, QString field, const QString &value, bool &,
                    QString &message) override
        {
            // Gives "TABLE.FIELD=value", with "wait " in front if the caller asked to wait. An
            // expected text without that prefix therefore also checks that it did not.
            writes << QStringLiteral("%1%2.%3=%4").arg(wait ? QStringLiteral("wait ") : QString(), table, field, value);
            if (!ok)
                message = QStringLiteral("Failed updating DB record");
            return ok;
        }
    };

    void a2d(int raw) { link_->answers.append({true, 0, bytes({raw >> 8, raw & 0xFF})}); }

    // A line run on one A/D reading.
    struct Reading
    {
        const char *line;
        int raw;
        bool ok;
        const char *message;
    };
    // Each case queues one reading and runs its line. Exactly one request may go out, so a second
    // read or a model query over the link would show up here.
    void expectReadings(std::initializer_list<Reading> readings)
    {
        for (const Reading &c : readings) {
            link_->requests.clear();
            a2d(c.raw);
            EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
            EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
            ASSERT_EQ(link_->requests.size(), 1) << c.line;
            EXPECT_EQ(link_->requests[0].code, 52);
        }
    }

    QChar separator = GetDecimalSeparator();
    ValueRecords valueRecords{engine};
    QStringList console;
};

} // namespace

TEST_F(Measurement, VoltageWindowOnTheTargetChannel)
{
    // The window is 5 V plus or minus 250 mV, that is 4.750 to 5.250 V. It applies to channel 2
    // alone: 9 V passes on channels 4 and 7. A channel that is no number is taken as channel 2,
    // window included.
    expectReadings({
        {"MeasureVoltage 2 5 250", 480, true, "Target Voltage:\t4.800 V"},
        {"MeasureVoltage 2 5 250", 520, true, "Target Voltage:\t5.200 V"},
        {"MeasureVoltage 2 5 250", 530, false,
         "Target Voltage:\t5.300 V\nTarget Voltage read out of range, too high.\nExpected Range 4.750V - 5.250V"},
        {"MeasureVoltage 2 5 250", 470, false,
         "Target Voltage:\t4.700 V\nTarget Voltage read out of range, too low.\nExpected Range 4.750V - 5.250V"},
        {"MeasureVoltage", 900, true, "Target Voltage:\t9.000 V"},       // only reports
        {"MeasureVoltage 2 5", 900, true, "Target Voltage:\t9.000 V"},   // no tolerance
        {"MeasureVoltage 2 5,0 250", 520, true, "Target Voltage:\t5.200 V"},
        {"MeasureVoltage 4 5 250", 900, true, "External Vcc Output Voltage:\t9.000 V"},
        {"MeasureVoltage 7 5 250", 900, true, "Voltage:\t9.000 V"},
        {"MeasureVoltage x 5 250", 530, false,
         "Target Voltage:\t5.300 V\nTarget Voltage read out of range, too high.\nExpected Range 4.750V - 5.250V"},
    });
    // The list is searched for a whole entry, so the range has to reach the console as a line of
    // its own.
    EXPECT_TRUE(console.contains(QLatin1String("Expected Range 4.750V - 5.250V")));

    // From here on the station writes a comma: the values in the messages follow it, and the
    // window in the line may use either sign.
    SetDecimalSeparator(QLatin1Char(','));
    a2d(530);
    EXPECT_FALSE(run(QStringLiteral("MeasureVoltage 2 5,0 250")));
    EXPECT_EQ(message, QLatin1String("Target Voltage:\t5,300 V\nTarget Voltage read out of range, too high.\n"
                                     "Expected Range 4,750V - 5,250V"));
    a2d(520);
    EXPECT_TRUE(run(QStringLiteral("MeasureVoltage 2 5.0 250"))) << "either separator in the window";
    EXPECT_TRUE(valueRecords.writes.isEmpty()) << "no record reference, no write";
}

TEST_F(Measurement, VoltageListMeasuresEachChannelWithTheWindowOnTwoOnly)
{
    // The readings are served in the order queued: 5.0 V to channel 2, inside its window, and 9.0
    // V to channel 3, which has none.
    a2d(500);
    a2d(900);
    ASSERT_TRUE(run(QStringLiteral("MeasureVoltage 2,3 5 250")));
    // Each channel overwrites the message, so after a list that passes only the last one is left.
    EXPECT_EQ(message, QLatin1String("External Vcc Input Voltage:\t9.000 V"));
    ASSERT_EQ(link_->requests.size(), 2);
    EXPECT_EQ(link_->requests[0].data, bytes({2}));
    EXPECT_EQ(link_->requests[1].data, bytes({3}));

    link_->requests.clear();
    // The first reading goes to channel 3 and the second to channel 2, which fails at 5.3 V. None
    // is queued for channel 4 because it must not be asked.
    a2d(900);
    a2d(530);
    EXPECT_FALSE(run(QStringLiteral("MeasureVoltage 3,2,4 5 250")));
    EXPECT_TRUE(message.startsWith(QLatin1String("Target Voltage:\t5.300 V\n"))) << message.toStdString();
    EXPECT_EQ(link_->requests.size(), 2) << "the list stops at the failing channel";

    link_->requests.clear();
    a2d(500);
    EXPECT_TRUE(run(QStringLiteral("MeasureVoltage 2,,3")));
    EXPECT_EQ(link_->requests.size(), 1) << "an empty item ends the list";
}

TEST_F(Measurement, VoltageFailuresComeBeforeAnyWrite)
{
    // Without a version there is no model letter and so no scale for the reading; the line has to
    // stop before it reports or writes a value.
    firmware.clear();
    EXPECT_FALSE(run(QStringLiteral("MeasureVoltage 2 5 250 @Target_Voltage")));
    EXPECT_EQ(message, QLatin1String("ERROR - Failed to get version number"));

    // The version is back, so the next failure can only come from the A/D read.
    firmware = QStringLiteral("Version 5.33B");
    link_->requests.clear();
    link_->answers = {{false, 25, {}}};
    EXPECT_FALSE(run(QStringLiteral("MeasureVoltage 2 5 250 @Target_Voltage")));
    EXPECT_EQ(message, QLatin1String("Error - Failed to read voltage"));
    EXPECT_TRUE(valueRecords.writes.isEmpty());
}

TEST_F(Measurement, ValueIsWrittenBeforeTheWindowFailsIt)
{
    a2d(530);
    EXPECT_FALSE(run(QStringLiteral("MeasureVoltage 2 5 250 @ProgInfo.Target_Voltage")));
    // The names arrive in capitals and the value without trailing zeros, 5.3 and not the 5.300 of
    // the message.
    EXPECT_EQ(valueRecords.writes, QStringList{QStringLiteral("PROGINFO.TARGET_VOLTAGE=5.3")});
    EXPECT_TRUE(message.contains(QLatin1String("too high"))) << message.toStdString();

    valueRecords.writes.clear();
    a2d(100);
    ASSERT_TRUE(run(QStringLiteral("MeasureCurrent 50 10 @Target_Current")));
    // Without a dot the name comes in the table argument and the field stays empty, which is why
    // the point stands before the equals sign.
    EXPECT_EQ(valueRecords.writes, QStringList{QStringLiteral("TARGET_CURRENT.=53.3")})
        << "a bare name is a field of the main table";

    valueRecords.ok = false;
    // 5.3 V would also fail the window, so the message shows which of the two checks ended the
    // line.
    a2d(530);
    EXPECT_FALSE(run(QStringLiteral("MeasureVoltage 2 5 250 @Target_Voltage")));
    EXPECT_EQ(message, QLatin1String("Failed updating DB record")) << "a failed write ends before the window";
}

TEST_F(Measurement, CurrentWindow)
{
    // A count is 0.533 mA, so 100 reads 53.3 mA and 1000 reads 533.0 mA. The tolerance is in mA:
    // 60 and 2.5 give 57.50 to 62.50. A tolerance of 0 switches the window off, as does leaving
    // both numbers out.
    expectReadings({
        {"MeasureCurrent 53 1", 100, true, "Target Current:\t53.3 mA"},
        {"MeasureCurrent 50 2", 100, false,
         "Target Current:\t53.3 mA\nTarget Current read out of range, too high.\nExpected Range 48.00mA - 52.00mA"},
        {"MeasureCurrent 60 2.5", 100, false,
         "Target Current:\t53.3 mA\nTarget Current read out of range, too low.\nExpected Range 57.50mA - 62.50mA"},
        {"MeasureCurrent 50 0", 1000, true, "Target Current:\t533.0 mA"},
        {"MeasureCurrent", 1000, true, "Target Current:\t533.0 mA"},
    });
    EXPECT_EQ(versionReads, 0) << "the current needs no model";
    EXPECT_EQ(link_->requests[0].data, bytes({0})) << "A/D channel 0";

    link_->answers = {{false, 25, {}}};
    EXPECT_FALSE(run(QStringLiteral("MeasureCurrent 50 2")));
    EXPECT_EQ(message, QLatin1String("Error - failed to read target current"));
}

TEST_F(Measurement, JigSwitchScanHoldsItsLineForTheSamplingTime)
{
    clock.set(10'000);
    // The switch is bit 0x20 of the third byte; set means open.
    const auto io = [&](bool open) { link_->answers.append({true, 0, bytes({0, 0, open ? 0x20 : 0})}); };
    io(true);
    ASSERT_TRUE(runAsScript({QStringLiteral("ScanJigSwitch 500")}));
    EXPECT_TRUE(wait);
    EXPECT_EQ(message, QLatin1String("Waiting for lid switch to open (debouncing) - 500ms"));
    // The start time is appended to the script line itself. The repeated line reads it from there,
    // so the remaining time counts from 10000 and not from the latest pass.
    EXPECT_EQ(engine.ScriptLines[Ch].at(0), QLatin1String("ScanJigSwitch 500 10000"));

    // At 10250 and at 10500 the line still waits: the sampling ends only once more than 500 ms
    // have passed, not at exactly 500.
    for (int step : {250, 250}) {
        clock.advance(step);
        io(false);
        ASSERT_TRUE(run(engine.ScriptLines[Ch].at(0)));
        EXPECT_TRUE(wait) << "the switch state does not end the sampling";
    }
    EXPECT_EQ(message, QLatin1String("Waiting for lid switch to close (debouncing) - 0ms"));
    // 501 ms after the start, the first moment at which the result is taken. The switch reads open
    // again, and this last reading is the one reported.
    clock.advance(1);
    io(true);
    // A marker text: the final pass reports on the console only and must leave the message alone.
    message = QStringLiteral("kept");
    console.clear();
    ASSERT_TRUE(run(engine.ScriptLines[Ch].at(0)));
    EXPECT_FALSE(wait);
    EXPECT_EQ(message, QLatin1String("kept"));
    EXPECT_EQ(console.last(), QLatin1String("JIG Switch is OPEN"));

    io(false);
    // With a time of 0 the first reading decides, so the line neither waits nor gets a start time
    // appended.
    ASSERT_TRUE(runAsScript({QStringLiteral("ScanJigSwitch 0")}));
    EXPECT_FALSE(wait);
    EXPECT_EQ(message, QLatin1String("kept"));
    EXPECT_EQ(console.last(), QLatin1String("JIG Switch is CLOSED"));
    EXPECT_EQ(engine.ScriptLines[Ch].at(0), QLatin1String("ScanJigSwitch 0"));

    console.clear();
    link_->answers = {{false, 25, {}}};
    EXPECT_TRUE(runAsScript({QStringLiteral("ScanJigSwitch 500")})) << "a failed read passes";
    EXPECT_FALSE(wait);
    EXPECT_EQ(message, QLatin1String("kept"));
    EXPECT_TRUE(console.isEmpty());
}

namespace {

// A calibration table as the programmer's EEPROM holds it: little-endian words and, after
// the values, their 16-bit sum.
QByteArray table(std::vector<quint16> values, std::optional<quint16> sum = std::nullopt)
{
    // Cut back to 16 bits at each step, so a larger total wraps around as a word in the table
    // would.
    quint16 total = 0;
    for (quint16 v : values)
        total = quint16(total + v);
    // A sum passed in replaces the computed one, which is how the cases with a wrong sum are made.
    values.push_back(sum.value_or(total));
    QByteArray out;
    for (quint16 v : values) {
        out.append(char(v & 0xFF));
        out.append(char(v >> 8));
    }
    return out;
}

// A TVCC table that passes: twelve equal words, then falling from word 12 on.
std::vector<quint16> goodTvcc()
{
    std::vector<quint16> w(12, 800);
    // Word 12 is still 800, word 13 is 790 and word 49 is 430. With the sum that makes 51 words,
    // or 102 bytes.
    for (int i = 12; i < 50; ++i)
        w.push_back(quint16(800 - (i - 12) * 10));
    return w;
}

std::vector<quint16> goodTvpp()
{
    std::vector<quint16> w;
    // Falls from the first word on, from 1000 to 655, with no flat start. The 70 words and their
    // sum make 142 bytes.
    for (int i = 0; i < 70; ++i)
        w.push_back(quint16(1000 - i * 5));
    return w;
}

// Changes a copy of a good table. The sum is taken afterwards in table(), so it matches the
// changed words and the case can only fail on the change itself.
template <typename F>
std::vector<quint16> with(std::vector<quint16> w, F change)
{
    change(w);
    return w;
}

} // namespace

TEST_F(Measurement, CalibrationTables)
{
    const QString tvcc = QStringLiteral("TVCCPowerSupplyCalibrationCheck");
    const QString tvpp = QStringLiteral("TVPPPowerSupplyCalibrationCheck");
    // The cases also fix the order of the checks. Erased bytes are named before the range, though
    // 0xFFFF is above 1023 too, and the range before the equal first twelve, as word 5 set to 1023
    // shows. The comparison with the previous word starts at word 13: 900 in word 12 after 800
    // passes.
    struct Case {
        QString line;
        QByteArray reply;
        const char *message;
    } cases[] = {
        {tvcc, table(goodTvcc()), "TVCC Calibration data PASS"},
        {tvcc, QByteArray(102, char(0xFF)), "Invalid TVCC Calibration data, 0xFF found, probbaly never calibrated"},
        {tvcc, table(with(goodTvcc(), [](auto &w) { w[5] = 1023; })),
         "Invalid TVCC Calibration data, found value > 1023"},
        {tvcc, table(with(goodTvcc(), [](auto &w) { w[40] = 2000; })),
         "Invalid TVCC Calibration data, found value > 1023"},
        {tvcc, table(with(goodTvcc(), [](auto &w) { w[11] = 799; })),
         "Invalid TVCC Calibration data - mismatch first 12 bytes"},
        {tvcc, table(with(goodTvcc(), [](auto &w) { w[13] = 801; })),
         "Invalid TVCC Calibration data - value greater than previous"},
        {tvcc, table(with(goodTvcc(), [](auto &w) { w[12] = 900; w[13] = 890; })), "TVCC Calibration data PASS"},
        {tvcc, table(goodTvcc(), quint16(1)), "Invalid TVCC Calibration data - invalid CRC"},
        {tvpp, table(goodTvpp()), "TVPP Calibration data PASS"},
        {tvpp, table(with(goodTvpp(), [](auto &w) { w[1] = 1001; })),
         "Invalid TVPP Calibration data - value greater than previous"},
        {tvpp, QByteArray(142, char(0xFF)), "Invalid TVPP Calibration data, 0xFF found, probbaly never calibrated"},
        {tvpp, table(goodTvpp(), quint16(0)), "Invalid TVPP Calibration data - invalid CRC"},
    };
    for (const Case &c : cases) {
        link_->requests.clear();
        link_->answers = {{true, 0, c.reply}};
        // The expected result is read off the message, so a new case that should pass needs a text
        // ending in PASS.
        const bool pass = QLatin1String(c.message).endsWith(QLatin1String("PASS"));
        EXPECT_EQ(run(c.line), pass) << c.message;
        EXPECT_EQ(message, QLatin1String(c.message));
        ASSERT_EQ(link_->requests.size(), 1);
        EXPECT_EQ(link_->requests[0].code, 8);
        // The last byte asked for is the length of the whole table, sum included: 102 or 142.
        EXPECT_EQ(link_->requests[0].data, c.line == tvcc ? bytes({0x00, 0x10, 102}) : bytes({0x06, 0x00, 142}));
    }

    link_->answers = {{false, 25, {}}};
    EXPECT_FALSE(run(tvpp));
    EXPECT_EQ(message, QLatin1String("Failed to read TVPP Calibration data from EEPROM"));
}

TEST_F(Measurement, CalibrationDumpFile)
{
    QTemporaryDir dir;
    ASSERT_TRUE(dir.isValid());
    engine.ScriptPath = dir.path();
    const QByteArray raw = table(goodTvcc());
    QFile old(dir.filePath(QStringLiteral("Tvcc.bin")));
    ASSERT_TRUE(old.open(QIODevice::WriteOnly));
    // Longer than the 102 bytes of the table, so a dump that did not truncate the file would leave
    // a tail and fail the comparison.
    old.write(QByteArray(500, 'x'));
    old.close();

    link_->answers = {{true, 0, raw}};
    ASSERT_TRUE(run(QStringLiteral("TVCCPowerSupplyCalibrationCheck #Tvcc.bin")));
    QFile dumped(dir.filePath(QStringLiteral("Tvcc.bin")));
    ASSERT_TRUE(dumped.open(QIODevice::ReadOnly));
    EXPECT_EQ(dumped.readAll(), raw) << "the file is replaced by the raw table";

    const QByteArray erased(102, char(0xFF));
    link_->answers = {{true, 0, erased}};
    // The blanks around the name are dropped and the backslash becomes a slash. The folder "sub"
    // does not exist, so the file cannot be created.
    EXPECT_FALSE(run(QStringLiteral("TVCCPowerSupplyCalibrationCheck # sub\\New.BIN ")));
    EXPECT_EQ(message, QLatin1String("Failed to create file ") + dir.filePath(QStringLiteral("sub/New.BIN"))
                           + QLatin1String("\nNo such file or directory"))
        << "a file that cannot be made fails the check before the table is looked at";

    link_->answers = {{true, 0, erased}};
    // The same erased table with a name that can be created: now the table's own fault is
    // reported, after the dump.
    EXPECT_FALSE(run(QStringLiteral("TVCCPowerSupplyCalibrationCheck #Erased.bin")));
    EXPECT_TRUE(message.contains(QLatin1String("never calibrated")));
    QFile second(dir.filePath(QStringLiteral("Erased.bin")));
    ASSERT_TRUE(second.open(QIODevice::ReadOnly));
    EXPECT_EQ(second.readAll(), erased) << "a table that fails is dumped all the same";
}
