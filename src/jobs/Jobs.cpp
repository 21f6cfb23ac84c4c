/*
 * Creates an engine's job set on first request and routes the label job's Brother prints to the
 * Brother job beside it.
 */
#include "jobs/Jobs.h"

#include "engine/BrixScript.h"

Jobs::Jobs(TBrixScript &engine)
    : programming(engine), projects(engine), sources(engine), brother(engine), labels(engine), barcode(engine)
{
    labels.BrotherPrint = [this](int channel, const QString &printer, const QString &templ, MacroList macros,
                                 QString &message) {
        return brother.BrotherPrint(channel, printer, templ, std::move(macros), message);
    };
}

Jobs &Jobs::of(TBrixScript &engine)
{
    if (!engine.jobs())
        engine.setJobs(std::make_unique<Jobs>(engine));
    // The cast is unchecked, so whatever setJobs was given must be a Jobs.
    return static_cast<Jobs &>(*engine.jobs());
}
