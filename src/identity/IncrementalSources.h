#pragma once
// The run time of the incremental sources: every per-unit value that must never repeat
// (serial numbers, MAC addresses, HomeIds, date codes) is taken here, for one channel,
// from the engine's store (registry or the shared Repository table). GETSERIALNUMBER,
// SETHOMEID, INCREMENTREPOSITORY, PROMPTFORREPOSITORY, the memory write's "#" source and the
// main window's repository display all come through GetIncrementalData.
//
// The engine holds it in services().incrementalSources; installCommands creates it.

#include "identity/ValueFormats.h"

#include <QString>

class TBrixScript;
class SourceStore;
struct IncrementalSource;

class IncrementalSources
{
public:
    explicit IncrementalSources(TBrixScript &engine) : m_engine(engine) {}

    // Takes the value of the source `name` ("INC<n>", or "INC_PROMPT" for the source the
    // operator chose for the parameter in `description`) for channel ch. With update the
    // caller consumes it: the source advances when atEnd equals its IncrementOnSuccess, the
    // engine's OnIncRespUpdate fires and the value is logged in ProgRepository for the
    // channel's record. description receives the source's description, value the value
    // (also at a limit), msg the text for the frame. False at a limit or on an error.
    bool GetIncrementalData(int ch, bool update, bool atEnd, QString name, QString &description, QString &value,
                            QString &msg);

    // The clock, random numbers and locale of the formats; tests fix them.
    ValueFormats &formats() { return m_formats; }

private:
    enum class Outcome { Done, Failed, Retry };
    Outcome takeOnce(SourceStore &store, int ch, bool update, bool atEnd, const QString &name, QString &description,
                     QString &value, QString &msg);
    // The ProgRepository row for a value handed to the channel's record, when the database
    // keeps such rows; false when it could not be written.
    bool logValue(int ch, const IncrementalSource &source, const QString &value);
    // A value taken by a consuming call: the engine hears of it and the log gets its row.
    Outcome handOut(int ch, const IncrementalSource &source, const QString &value, QString &msg);

    TBrixScript &m_engine;
    ValueFormats m_formats;
};
