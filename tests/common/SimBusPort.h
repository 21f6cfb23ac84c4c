#pragma once
// A port on a simulated bus over a pseudo-terminal. startBusFor() starts the bus (its
// programmers added before) and points the port at its slave at 38400 baud with a short
// time-out; for an engine it also keeps boxes away and empties the programmer identity
// cache, so that no earlier test's programmer answers from it. stopBusFor() undoes it.

#include "SimBus.h"

#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"
#include "link/BrixComs.h"

#include <gtest/gtest.h>

inline ::testing::AssertionResult startBusFor(SimBus &bus, TBrixComs &port, int timeoutMs, int attempts)
{
    QString error;
    if (!bus.start(&error))
        return ::testing::AssertionFailure() << "simulated bus not started: " << error.toStdString();
    port.setDevicePath(bus.slavePath());
    port.setBaud(38400);
    port.setTimeout(timeoutMs);
    port.SetAttempts(attempts);
    port.setFlushDelay(1);
    return ::testing::AssertionSuccess();
}

inline ::testing::AssertionResult startBusFor(SimBus &bus, TBrixScript &engine, int timeoutMs, int attempts)
{
    engine.NoDialogs = true;
    ProgrammerOps::ClearCache();
    return startBusFor(bus, engine.Coms, timeoutMs, attempts);
}

inline void stopBusFor(SimBus &bus, TBrixScript &engine)
{
    ProgrammerOps::ClearCache();
    engine.programmer().CloseComPort();
    bus.stop();
}
