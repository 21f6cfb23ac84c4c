/*
 * Turns plain values into baud lists, numbers and report text, keeping no state between calls.
 */
#include "dialogs/SetupCommsRules.h"

namespace CommsRules {

QStringList fastBaudRates(int channelCount)
{
    // Highest first: the Communications tab falls back to the first entry when a rate is no longer
    // offered.
    QStringList rates = {QStringLiteral("115200"), QStringLiteral("76800"), QStringLiteral("57600"),
                         QStringLiteral("38400")};
    if (channelCount == 1)
        rates.prepend(QStringLiteral("230400"));
    return rates;
}

int baudOf(const QString &text)
{
    bool ok = false;
    const int baud = text.trimmed().toInt(&ok);
    // Empty text also gives 38400, but a number that is not in the list is passed through.
    return ok ? baud : BaseBaud;
}

QString testReport(const TestFacts &f)
{
    QString text = QStringLiteral("Operation:\tTest communications with attached programmer\nResult:\t\tPass\n\n");
    text += QStringLiteral("Com Port:\tCOM") + QString::number(f.port) + QLatin1Char('\n');
    text += QStringLiteral("Baud Rate:\t") + QString::number(f.baud) + QLatin1Char('\n');
    text += QStringLiteral("Address\t\t") + QString::number(f.address) + QLatin1Char('\n');
    if (f.serial)
        text += QStringLiteral("Serial Number:\t") + QString::number(*f.serial) + QLatin1Char('\n');
    text += QStringLiteral("Type:\t\t") + f.description + QLatin1Char('\n');
    if (f.multiplexer)
        text += QStringLiteral("MUX Channels:\t") + QString::number(f.muxCount) + QLatin1Char('\n');
    // The second space-separated word: "Version 3.10L" gives "3.10L", and text without a space
    // gives nothing.
    text += QStringLiteral("Firmware:\t") + f.version.section(QLatin1Char(' '), 1, 1) + QStringLiteral("\n\n");
    // A system error takes the place of the status line.
    if (!f.systemError.isEmpty())
        text += QStringLiteral("However there is currently a system error:\n") + f.systemError + QLatin1Char('.');
    else
        text += QStringLiteral("Current Status is '") + f.stateText + QStringLiteral("'.");
    return text;
}

int editableMuxChannels(const QString &type)
{
    // Matches the exact text muxRow() builds, so "Wren-MUX3" gives 0.
    if (type == QLatin1String("Wren-MUX2"))
        return 2;
    if (type == QLatin1String("Wren-MUX4"))
        return 4;
    if (type == QLatin1String("Wren-MUX8"))
        return 8;
    return 0;
}

} // namespace CommsRules
