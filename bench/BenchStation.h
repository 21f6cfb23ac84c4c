#pragma once
// The parts of a benchmark station's configuration that every station bench writes alike:
// the channel rows of its .KFG and the Corvane.INI that maps COM1 to the simulator's line and
// names the configuration.

#include "platform/IniFile.h"

#include <QString>

namespace bench {

// Channels 0..channels-1 at node addresses of the same number, each enabled, running script.
inline void writeChannelRows(IniFile &kfg, int channels, const QString &namePrefix, const QString &script)
{
    for (int i = 0; i < channels; ++i) {
        const QString section = QStringLiteral("Pell Module %1").arg(i);
        kfg.WriteString(section, QStringLiteral("Name"), namePrefix + QString::number(i + 1));
        kfg.WriteString(section, QStringLiteral("Address"), QString::number(i));
        kfg.WriteString(section, QStringLiteral("Enabled"), QStringLiteral("Enabled"));
        kfg.WriteString(section, QStringLiteral("Script File"), script);
    }
}

// COM1 on linePath, and the configuration bench.KFG in home.
inline void writeStationIni(const QString &dataFolder, const QString &linePath, const QString &home)
{
    IniFile ini(dataFolder + QStringLiteral("/Corvane.INI"));
    ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM1"), linePath);
    ini.WriteString(QStringLiteral("Startup"), QStringLiteral("DataPath"), home + QLatin1Char('/'));
    ini.WriteString(QStringLiteral("Startup"), QStringLiteral("UseData"), QStringLiteral("bench"));
}

} // namespace bench
