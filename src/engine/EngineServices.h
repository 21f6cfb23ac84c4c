#pragma once
// What the engine takes from outside: the programmer link, the production records, the
// operator's answers and the time. The engine fills in its own (the link over its port, the
// records over its data module, the program's prompts and clock); a host or a test puts
// others in their place through TBrixScript::services(). Whoever does so keeps them alive
// as long as the engine uses them.
//
// The hooks are the engine's own calls into the jobs above it (jobs/Jobs.h), bound by
// installCommands; each does nothing while unbound. Everything else reaches the jobs
// directly through Jobs::of(engine).

#include <functional>

class ClockSource;
class OperatorPrompts;
class ProgrammerLink;
class RecordOps;
class ReportWriter;

struct EngineServices
{
    ProgrammerLink *link = nullptr;
    RecordOps *records = nullptr;
    OperatorPrompts *prompts = nullptr; // nullptr: the program's (OperatorPrompts::instance())
    ClockSource *clock = nullptr;       // nullptr: the program's (Clock::source())

    // The failure path: the failing unit's held values of sources that advance on success
    // go back, and then, once the record is written, its on-error label is printed.
    std::function<void(int channel)> releaseReservations;
    std::function<void(int channel)> printOnError;
    // The barcode wait: one read for the channel from the station's barcode source.
    std::function<bool(int channel)> getBarcode;
    // The record's report: its Z-Wave chip and printing sections.
    std::function<void(ReportWriter &out, int id, int databaseVersion)> writeReportZWaveSections;
};
