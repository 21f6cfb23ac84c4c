#pragma once
// A station with its setup dialog, made as the main window makes them: the dialog is
// refilled from the configuration after each load.

#include "StationRig.h"
#include "dialogs/Setup.h"
#include "shell/MainLoop.h"
#include "shell/SetupBinding.h"
#include "shell/Startup.h"

#include <QByteArray>
#include <QFile>

#include <memory>

namespace shelltest {

// A file's bytes; empty when it cannot be read.
inline QByteArray bytesOf(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

class SetupStation
{
public:
    ~SetupStation() { closeStation(); }

    // Loads the configuration the rig's Corvane.INI names; false when the load fails.
    bool startStation(const StationRig &rig, Tdm &dm)
    {
        closeStation();
        station = std::make_unique<Station>(dm, rig.dataFolder(), rig.programFolder());
        station->FormCreate({});
        station->timerStartup.stop();
        loop = std::make_unique<MainLoop>(*station);
        host = std::make_unique<StationSetup>(*station, *loop);
        setup = std::make_unique<TfSetup>(*host);
        station->onConfigurationLoaded = [this] { setup->refreshFromModel(station->SetupCaption); };
        return station->ReadData();
    }
    void closeStation()
    {
        setup.reset();
        host.reset();
        loop.reset();
        if (station)
            station->onConfigurationLoaded = nullptr;
        station.reset();
    }

    // The dialog's control of that object name, null when there is none of type W.
    template <class W>
    W *control(const char *name) const
    {
        return setup->findChild<W *>(QLatin1String(name));
    }

    std::unique_ptr<Station> station;
    std::unique_ptr<MainLoop> loop;
    std::unique_ptr<StationSetup> host;
    std::unique_ptr<TfSetup> setup;
};

} // namespace shelltest
