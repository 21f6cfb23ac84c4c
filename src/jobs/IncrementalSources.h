#pragma once
// The run time of the incremental sources: every per-unit value that must never repeat
// (serial numbers, MAC addresses, HomeIds, date codes) is taken here, for one channel,
// from the engine's store (registry or the shared Repository table). GETSERIALNUMBER,
// SETHOMEID, INCREMENTREPOSITORY, PROMPTFORREPOSITORY, the memory write's "#" source and the
// main window's repository display all come through GetIncrementalData.
//
// The engine owns it (Jobs::of(engine).sources).

#include "jobs/IncrementalStores.h"
#include "formats/ValueFormats.h"

#include <QString>

#include <functional>
#include <optional>

class TBrixScript;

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

    // The failure path of the channel's unit: the values it holds of sources that advance on
    // success go back, and the first of them becomes the next value a unit gets.
    void releaseReservations(int ch);

    // The clock, random numbers and locale of the formats; tests fix them.
    ValueFormats &formats() { return m_formats; }

private:
    enum class Outcome { Done, Failed, Retry };
    struct Taken
    {
        IncrementalSource source;
        bool handOut = false; // the engine and the log are told once the store kept it
    };
    // Runs one step between the store's begin and end, again while another station wins.
    Outcome withStore(const std::function<Outcome(SourceStore &)> &step, const QString &name, QString &msg);
    Outcome takeOnce(SourceStore &store, int ch, bool update, bool atEnd, const QString &name, QString &description,
                     QString &value, QString &msg, Taken &taken);
    // The unit's passing run uses its held value.
    Outcome useValue(SourceStore &store, const IncrementalSource &source, const SourceMark &mine, SourceMarks &marks,
                     QString &msg);
    Outcome releaseOnce(SourceStore &store, qint64 owner, const QString &name);
    // Nothing when the store kept the write; otherwise how the step ends.
    static std::optional<Outcome> unlessStored(SourceStore::Write written, const QString &name, const QString &error,
                                               QString &msg);
    static Outcome storeFailed(const QString &name, const QString &error, QString &msg);
    // The record id of the channel's open unit; 0 or below when it has none.
    qint64 ownerOf(int ch) const;
    // The ProgRepository row for a value handed to the channel's record, when the database
    // keeps such rows; false when it could not be written.
    bool logValue(int ch, const IncrementalSource &source, const QString &value);
    // A value taken by a consuming call: the engine hears of it and the log gets its row.
    Outcome handOut(int ch, const IncrementalSource &source, const QString &value, QString &msg);

    TBrixScript &m_engine;
    ValueFormats m_formats;
};
