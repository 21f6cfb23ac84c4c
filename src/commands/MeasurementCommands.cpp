// Measurements at the test fixture through the programmer's A/D converter, the fixture's
// lid switch, and a plausibility check of the programmer's own supply calibration tables.
//
// A measured value is written to the record before its window is checked, so that a unit
// that fails on its value keeps the value that failed it.

#include "commands/CommandPattern.h"
#include "commands/ProgrammerReportCommands.h"
#include "commands/CommandSupport.h"

#include "engine/BrixScript.h"
#include "engine/ScriptCodes.h"
#include "engine/ProgrammerOps.h"
#include "engine/RecordOps.h"
#include "engine/Waits.h"
#include "link/ProgrammerLink.h"
#include "link/ProtocolConstants.h"
#include "platform/UtilsVCL.h"
#include "records/RecordStore.h"

#include <QDir>

#include <array>

namespace {

constexpr int TargetVoltageChannel = 2;
constexpr double FailedReading = -1.0;

// Readings no calibrated supply gives: the erased word and anything above the A/D range.
constexpr quint16 ErasedWord = 0xFFFF;
constexpr quint16 HighestReading = 1023;

struct CalibrationTable
{
    const char *name; // as the texts name the supply
    quint16 address;  // in the programmer's EEPROM
    int bytes;        // read, the checksum word included
    int values;       // words before the checksum word
    bool equalHead;   // words 1 to 11 repeat word 0
    int orderFrom;    // the first word that must not rise above the word before it
};

constexpr CalibrationTable kTvcc{"TVCC", 0x0010, 102, 50, true, 13};
constexpr CalibrationTable kTvpp{"TVPP", 0x0600, 142, 70, false, 1};
constexpr int EqualHeadWords = 12;
constexpr int CalibrationBufferSize = 256;

QString voltageText(int adChannel, double volts)
{
    const char *label = "Voltage:\t";
    switch (adChannel) {
    case 2:
        label = "Target Voltage:\t";
        break;
    case 3:
        label = "External Vcc Input Voltage:\t";
        break;
    case 4:
        label = "External Vcc Output Voltage:\t";
        break;
    }
    return QLatin1String(label) + CommandText::localFloat(volts, 3) + QStringLiteral(" V");
}

// Writes a measured value into the record field of at-sign field 2, when the line names one.
bool storeValue(CommandContext &ctx, double value)
{
    const QString reference = gGetWord(ctx.work, 2, QStringLiteral("@")).trimmed();
    if (reference.isEmpty())
        return true;
    QString table, field;
    RecordText::splitReference(reference, table, field);
    return ctx.records().DBData(false, ctx.channel, table, field, CommandText::localFloat(value), ctx.wait,
                                ctx.message);
}

void console(CommandContext &ctx, const QString &text)
{
    ctx.engine.WriteLine(text, ctx.channel, true, false);
}

// The window check of a measurement; false with the reason appended to the message. A
// nominal value or tolerance of 0 or less checks nothing.
bool inWindow(CommandContext &ctx, double value, double nominal, double tolerance, const char *quantity,
              const QString &range)
{
    if (nominal <= 0 || tolerance <= 0)
        return true;
    const char *fault = value > nominal + tolerance ? " read out of range, too high."
                        : value < nominal - tolerance ? " read out of range, too low."
                                                      : nullptr;
    if (!fault)
        return true;
    ctx.message += QLatin1Char('\n') + QLatin1String(quantity) + QLatin1String(fault);
    console(ctx, QStringLiteral("Error : ") + ctx.message);
    ctx.message += QLatin1Char('\n') + range;
    console(ctx, range);
    return false;
}

} // namespace

bool cmdMeasureVoltage(CommandContext &ctx)
{
    TProgTypes model = ptUnknown;
    if (!ctx.programmer().GetVersion(ctx.channel, model, false, false)) {
        ctx.message = QStringLiteral("ERROR - Failed to get version number");
        return false;
    }
    QString list = ctx.word(2);
    if (list.isEmpty())
        list = QString::number(TargetVoltageChannel);
    const double nominal = gStrToFloat(ctx.word(3), 0.0);
    const double tolerance = gStrToFloat(ctx.word(4), 0.0) * 0.001;
    for (int i = 1;; ++i) {
        const QString item = gGetWord(list, i, QStringLiteral(",")).trimmed();
        if (item.isEmpty())
            break;
        const int adChannel = CommandText::toIntDef(item, TargetVoltageChannel) & 0xFF;
        const double volts = ctx.programmer().MeasureVoltage(ctx.channel, model, adChannel, false);
        if (volts == FailedReading) {
            ctx.message = QStringLiteral("Error - Failed to read voltage");
            return false;
        }
        ctx.message = voltageText(adChannel, volts);
        if (!storeValue(ctx, volts))
            return false;
        console(ctx, ctx.message);
        if (adChannel == TargetVoltageChannel
            && !inWindow(ctx, volts, nominal, tolerance, "Target Voltage",
                         QStringLiteral("Expected Range ") + CommandText::localFloat(nominal - tolerance, 3)
                             + QStringLiteral("V - ") + CommandText::localFloat(nominal + tolerance, 3)
                             + QLatin1Char('V')))
            return false;
    }
    return true;
}

bool cmdMeasureCurrent(CommandContext &ctx)
{
    const double nominal = gStrToFloat(ctx.word(2), 0.0);
    const double tolerance = gStrToFloat(ctx.word(3), 0.0);
    const double milliamps = ctx.programmer().MeasureCurrent(ctx.channel, false);
    if (milliamps == FailedReading) {
        ctx.message = QStringLiteral("Error - failed to read target current");
        console(ctx, ctx.message);
        return false;
    }
    if (!storeValue(ctx, milliamps))
        return false;
    ctx.message = QStringLiteral("Target Current:\t") + CommandText::localFloat(milliamps, 1) + QStringLiteral(" mA");
    // "%3.2f": never narrower than its four characters anyway.
    const QString range = QStringLiteral("Expected Range ") + CommandText::localFloat(nominal - tolerance, 2)
                          + QStringLiteral("mA - ") + CommandText::localFloat(nominal + tolerance, 2)
                          + QStringLiteral("mA");
    if (!inWindow(ctx, milliamps, nominal, tolerance, "Target Current", range))
        return false;
    console(ctx, ctx.message);
    return true;
}

// Holds its line for the sampling time while the switch is read once per tick; the start
// of the sampling is kept in the running line (Waits::ScanJIGSwitch). A programmer that
// does not answer ends the line and passes it.
bool cmdScanJigSwitch(CommandContext &ctx)
{
    const int sampleMs = CommandText::toIntDef(ctx.word(2), 0);
    bool set = false;
    if (!ctx.waits().ScanJIGSwitch(ctx.channel, sampleMs, ctx.wait, set, ctx.message))
        return true;
    if (ctx.wait)
        console(ctx, ctx.message);
    else
        console(ctx, set ? QStringLiteral("JIG Switch is OPEN") : QStringLiteral("JIG Switch is CLOSED"));
    return true;
}

bool cmdCalibrationCheck(CommandContext &ctx)
{
    const CalibrationTable &table = ctx.code == ScriptCode::TVPPPOWERSUPPLYCALIBRATIONCHECK ? kTvpp : kTvcc;
    const QString name = QLatin1String(table.name);
    std::array<quint8, CalibrationBufferSize> buffer{};
    QByteArray request;
    request.append(char(table.address >> 8));
    request.append(char(table.address & 0xFF));
    request.append(char(table.bytes));
    QByteArray reply;
    quint8 error = 0;
    ProgrammerLink *link = ctx.engine.Link();
    if (!link || !link->WaitForData(WireCommand::EepromRead, ctx.address, request, reply, table.bytes, error)) {
        ctx.message = QStringLiteral("Failed to read ") + name + QStringLiteral(" Calibration data from EEPROM");
        return false;
    }
    std::copy_n(reply.constData(), std::min<qsizetype>(reply.size(), table.bytes), buffer.begin());

    const QString dumpName = gGetWord(ctx.line, 2, QStringLiteral("#")).trimmed();
    if (!dumpName.isEmpty()
        && !CommandOps::writeOutputFile(ctx, dumpName,
                                        QByteArray(reinterpret_cast<const char *>(buffer.data()), table.bytes)))
        return false;

    const auto word = [&](int i) { return quint16(buffer[std::size_t(2 * i)] | buffer[std::size_t(2 * i + 1)] << 8); };
    const QString invalid = QStringLiteral("Invalid ") + name + QStringLiteral(" Calibration data");
    for (int i = 0; i < table.values; ++i) {
        if (word(i) >= HighestReading) {
            ctx.message = invalid + (word(i) == ErasedWord ? QStringLiteral(", 0xFF found, probbaly never calibrated")
                                                           : QStringLiteral(", found value > 1023"));
            return false;
        }
    }
    if (table.equalHead) {
        for (int i = 1; i < EqualHeadWords; ++i) {
            if (word(i) != word(0)) {
                ctx.message = invalid + QStringLiteral(" - mismatch first 12 bytes");
                return false;
            }
        }
    }
    for (int i = table.orderFrom; i < table.values; ++i) {
        if (word(i) > word(i - 1)) {
            ctx.message = invalid + QStringLiteral(" - value greater than previous");
            return false;
        }
    }
    quint16 sum = 0;
    for (int i = 0; i < table.values; ++i)
        sum = quint16(sum + word(i));
    if (sum != word(table.values)) {
        ctx.message = invalid + QStringLiteral(" - invalid CRC");
        return false;
    }
    ctx.message = name + QStringLiteral(" Calibration data PASS");
    return true;
}
