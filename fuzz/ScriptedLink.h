#pragma once
// The program's link over a scripted port, on a fake clock that only moves when the link
// waits: replies arrive at once, and a time-out costs no real time.

#include "common/ScriptedSerial.h"
#include "link/BrixComs.h"
#include "platform/Clock.h"

#include <memory>

namespace Fuzz {

struct ScriptedLink
{
    ScriptedLink(int timeoutMs, int attempts)
    {
        auto backend = std::make_unique<ScriptedSerial>();
        serial = backend.get();
        coms.setBackend(std::move(backend));
        coms.setTimeout(timeoutMs);
        coms.SetAttempts(attempts);
    }

    FakeClock clock;
    Clock::ScopedSource clockScope{&clock};
    TBrixComs coms;
    ScriptedSerial *serial = nullptr;
};

} // namespace Fuzz
