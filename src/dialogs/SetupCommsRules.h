#pragma once
// The Communications and MUX Options tabs' rules without a window: the fast baud list, the
// "&Test " report and the multiplexer rows.

#include <QString>
#include <QStringList>

#include <array>
#include <optional>

namespace CommsRules {

inline constexpr int BaseBaud = 38400;

// The fast rates offered: 230400 only with one channel.
QStringList fastBaudRates(int channelCount);
// A rate from the list's text, 38400 when it is not a number.
int baudOf(const QString &text);

// What "&Test " found out about one programmer.
struct TestFacts
{
    int port = 1;
    int baud = BaseBaud;
    int address = 0;
    std::optional<quint32> serial;
    QString description; // the model's description
    bool multiplexer = false;
    int muxCount = 0;
    QString version; // the frame's version text ("Version 3.10L")
    QString systemError; // empty without a system error
    QString stateText;
};
QString testReport(const TestFacts &facts);

// One row of the multiplexer list.
inline const QString NoProgrammer = QStringLiteral("No programmer detected");
inline const QString NotPresent = QStringLiteral("-");
inline constexpr int MuxCells = 8;
struct MuxRow
{
    QString type;
    std::array<QString, MuxCells> cells;
};
// typeText: the model's description, or NoProgrammer; muxCount: the frame's count;
// channelOn(j): Channel<j> of the programmer's section.
template <class ChannelOn>
MuxRow muxRow(const QString &typeText, int muxCount, ChannelOn channelOn)
{
    MuxRow row;
    int m = muxCount;
    if (typeText.contains(QLatin1String("MUX")) && m > 0)
        row.type = QStringLiteral("Wren-MUX") + QString::number(m);
    else {
        row.type = typeText;
        m = 0;
    }
    for (int j = 0; j < MuxCells; ++j)
        row.cells[size_t(j)] = j < m ? (channelOn(j) ? QStringLiteral("Enabled") : QStringLiteral("Disabled")) : NotPresent;
    return row;
}
// The channels of an editable type ("Wren-MUX2", "Wren-MUX4", "Wren-MUX8"); 0 otherwise.
int editableMuxChannels(const QString &type);

} // namespace CommsRules
