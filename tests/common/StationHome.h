#pragma once
// A station program's own home for tests and benchmarks that start real station processes:
// its folders, a packed script, a demo line of its own (SimBus with a programmer a channel,
// SimDemo bringing units), a configuration whose channels all run that script on the given
// database, and Corvane.INI naming the line's terminal and the configuration. What a harness
// needs beyond that it writes into kfg() itself.

#include "SimBus.h"
#include "SimDemo.h"
#include "platform/IniFile.h"

#include <QDir>
#include <QFile>
#include <QString>

#include <functional>
#include <memory>

struct StationHome
{
    QString home;
    std::unique_ptr<SimBus> bus;
    std::unique_ptr<SimDemo> demo;
    QString configuration;

    QString kfg() const { return home + QLatin1Char('/') + configuration + QStringLiteral(".KFG"); }
    QString dataFolder() const { return home + QStringLiteral("/data/Vantora/Corvane"); }

    struct Layout
    {
        QString home;
        QString configuration;     // the .KFG's name without its extension
        QString scriptFile;        // the script's file name in the home's scripts folder
        QByteArray packedScript;
        int channels = 4;
        SimDemo::Settings line;
        std::function<QString(int)> channelName;
        QString connection;        // the database
    };

    bool prepare(const Layout &l, QString &error)
    {
        home = l.home;
        configuration = l.configuration;
        const QString scripts = home + QStringLiteral("/scripts");
        QDir().mkpath(scripts);
        QDir().mkpath(dataFolder());
        QFile vsf(scripts + QLatin1Char('/') + l.scriptFile);
        if (!vsf.open(QIODevice::WriteOnly) || vsf.write(l.packedScript) != l.packedScript.size()) {
            error = vsf.fileName() + QStringLiteral(" cannot be written");
            return false;
        }
        vsf.close();
        bus = std::make_unique<SimBus>();
        for (int i = 0; i < l.channels; ++i)
            bus->addProgrammer(i);
        demo = std::make_unique<SimDemo>(l.line);
        demo->attach(*bus);
        if (!bus->start(&error))
            return false;

        const QString general = QStringLiteral("General");
        IniFile config(kfg());
        config.WriteString(general, QStringLiteral("No of Pell"), QString::number(l.channels));
        config.WriteString(general, QStringLiteral("COM Port"), QStringLiteral("COM1"));
        config.WriteString(general, QStringLiteral("Timeout"), QStringLiteral("300"));
        config.WriteString(general, QStringLiteral("Script Path"), scripts);
        config.WriteString(general, QStringLiteral("Autoprogram Startup"), QStringLiteral("1"));
        for (int i = 0; i < l.channels; ++i) {
            const QString section = QStringLiteral("Pell Module %1").arg(i);
            config.WriteString(section, QStringLiteral("Name"), l.channelName(i));
            config.WriteString(section, QStringLiteral("Address"), QString::number(i));
            config.WriteString(section, QStringLiteral("Enabled"), QStringLiteral("Enabled"));
            config.WriteString(section, QStringLiteral("Script File"), l.scriptFile);
        }
        config.WriteString(QStringLiteral("DB"), QStringLiteral("Connection"), l.connection);
        IniFile ini(dataFolder() + QStringLiteral("/Corvane.INI"));
        ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM1"), bus->slavePath());
        ini.WriteString(QStringLiteral("Startup"), QStringLiteral("DataPath"), home + QLatin1Char('/'));
        ini.WriteString(QStringLiteral("Startup"), QStringLiteral("UseData"), configuration);
        return true;
    }
};
