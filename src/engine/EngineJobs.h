#pragma once
// The jobs that drive the engine from the layer above it (jobs/Jobs.h): the engine
// owns them, so they live exactly as long as it does, but it never sees their type. Jobs::of
// makes them on first use.

class EngineJobs
{
public:
    virtual ~EngineJobs() = default;
};
