#pragma once
// The failure path of a channel run (FailurePath.cpp): the record's closing state, the
// default error handler that brings the programmer and the fixture to a safe end, the
// manual abort and the restart for the next multiplexer channel; and a failed line inside
// a retry or test section (FailureSections.cpp), where the operator may repeat the section,
// abandon it or fail the unit.

#include <QString>

class TBrixScript;

class FailurePath
{
public:
    explicit FailurePath(TBrixScript &engine) : m_engine(engine) {}
    FailurePath(const FailurePath &) = delete;
    FailurePath &operator=(const FailurePath &) = delete;

    // programmerAnswers false: the channel's programmer did not answer its last poll, and is
    // not asked for its state or diagnostics (each request would cost it a time-out).
    bool FailDisconnect(int channel, bool aborted, bool programmerAnswers = true);
    void AddDefaultErrorHandler(int channel);
    void AbortChannel(int channel, bool programmerAnswers = true);
    // True while the channel is enabled and its unit is under way (UnitLives, never the
    // record's Status): an operator's abort, Shutdown, the close or a lost line has
    // something to end. A unit that has its verdict (waiting to be taken off) is not.
    bool UnitUnderWay(int channel);
    // The operator's abort of one channel: only a unit under way is marked (Aborted, the
    // frame aborting), which its line, or the write, read or verify loop at its next poll,
    // takes. Only marks: safe inside any wait. False when there was nothing to abort.
    bool MarkAborted(int channel);
    // A mark taken when no unit is under way any more (it ended between the click and its
    // line) is dropped: true then, and the unit's verdict stands.
    bool DropEndedAbort(int channel);
    // A unit that cannot go on although none of its lines failed (its programmer line is
    // gone): it fails as a failed line does, with message as its error text.
    void FailUnit(int channel, const QString &message);
    bool NotLastMUXChannel(int channel);
    bool IsMUXChannel(int channel) const;
    void ResetConnect(int channel);
    void DoDisconnect(int channel);

    // A failed line inside an open retry or test section; true when the runner's call ends
    // there (retried, aborted, or a test that may fail was skipped).
    bool SectionFailureEndsCall(int channel, const QString &message, const QString &errorText);

private:
    bool retrySectionFailure(int channel, const QString &message, const QString &errorText);
    bool testSectionFailure(int channel, const QString &message, const QString &errorText);
    int askOperator(const QString &message, const QString &errorText, const QString &question, int attempt,
                    int offered);

    TBrixScript &m_engine;
};
