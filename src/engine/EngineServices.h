#pragma once
// The least the script engine needs of its neighbours: the production records and the
// programmer link, as interfaces so that the engine builds and is tested on its own; the
// subsystems that own them provide the real ones.

#include <QByteArray>
#include <QDateTime>
#include <QString>


// Production records, as far as the runner and line processing use them.
class RecordStore
{
public:
    virtual ~RecordStore() = default;
    virtual bool IsDatabaseOK() const = 0;
    // True when the main-table record of the channel's ID has Status "ABORT".
    virtual bool Aborted(int channel) = 0;
    // The unit's test summary, or empty; failedOrSkipped receives FAIL plus SKIP rows.
    virtual QString GetTestResultsSummary(int recordId, int &failedOrSkipped) = 0;
    virtual void UpdateErrorMessage(int channel) = 0;
};

// The shared programmer link, as far as the command dispatcher uses it: one request with
// its tries, answered by the acknowledge byte or by data; error receives the link's comms
// error code (0 none, 25 time-out).
class ProgrammerLink
{
public:
    virtual ~ProgrammerLink() = default;
    virtual bool WaitForAck(int code, char address, const QByteArray &data, quint8 &error) = 0;
    // expectedLength -1 takes any length.
    virtual bool WaitForData(int code, char address, const QByteArray &data, QByteArray &reply,
                             int expectedLength, quint8 &error) = 0;
    virtual int Timeout() const = 0;
};
