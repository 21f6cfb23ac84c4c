#pragma once
// The jobs that drive one engine, made together and owned by it (TBrixScript::jobs()): the
// programming data, each channel's project list, the incremental sources, label printing
// and barcode input. Commands, dialogs and the shell reach them through Jobs::of(engine);
// the engine itself calls only the hooks installCommands binds in its services.

#include "engine/EngineJobs.h"
#include "jobs/BarcodeInput.h"
#include "jobs/BrotherPrint.h"
#include "jobs/IncrementalSources.h"
#include "jobs/LabelPrinting.h"
#include "jobs/ProgrammingData.h"
#include "jobs/ProjectList.h"

class TBrixScript;

class Jobs final : public EngineJobs
{
public:
    explicit Jobs(TBrixScript &engine);
    Jobs(const Jobs &) = delete;
    Jobs &operator=(const Jobs &) = delete;

    // The engine's jobs, made on first use.
    static Jobs &of(TBrixScript &engine);

    // Built in this order and taken down in the reverse: the barcode input goes first.
    ProgrammingData programming;
    ProjectList projects;
    IncrementalSources sources;
    BrotherPrinting brother; // the printer of labels.BrotherPrint
    LabelPrinting labels;
    BarcodeInput barcode;
};
