#pragma once
// A station with its setup dialog, made as the main window makes them: the dialog is
// refilled from the configuration after each load.

#include "StationRig.h"
#include "dialogs/Setup.h"
#include "shell/MainLoop.h"
#include "shell/SetupBinding.h"
#include "shell/Startup.h"

#include <memory>

namespace shelltest {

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

    std::unique_ptr<Station> station;
    std::unique_ptr<MainLoop> loop;
    std::unique_ptr<StationSetup> host;
    std::unique_ptr<TfSetup> setup;
};

} // namespace shelltest
