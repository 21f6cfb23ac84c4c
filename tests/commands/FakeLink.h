#pragma once
// A programmer link double: records every request and answers from a queue. A responder
// may answer some requests first (a fixture's programmer status, say); what it answers is
// neither recorded nor taken from the queue.

#include "link/ProgrammerLink.h"

#include <QList>

#include <functional>
#include <optional>

struct FakeLink : ProgrammerLink
{
    struct Request
    {
        int code;
        char address;
        QByteArray data;
        bool wantsData;
        bool traceHidden = false; // the link was told to leave its data out of the trace
    };
    struct Answer
    {
        bool ok = true;
        quint8 error = 0;
        QByteArray reply;
    };

    QList<Request> requests;
    QList<Answer> answers; // taken in order; an empty queue answers ok
    std::function<std::optional<Answer>(const Request &)> responder;
    int timeout = 1000;
    int attempts = 3;
    // Every attempt count set, in order, so that a test sees a command's change and its undo.
    QList<int> attemptsSet;
    bool traceHidden = false;

    Answer next(Request request)
    {
        request.traceHidden = traceHidden;
        if (responder)
            if (const std::optional<Answer> answer = responder(request))
                return *answer;
        requests.append(request);
        return answers.isEmpty() ? Answer{} : answers.takeFirst();
    }
    bool WaitForAck(int code, char address, const QByteArray &data, quint8 &error) override
    {
        const Answer a = next({code, address, data, false});
        error = a.error;
        return a.ok;
    }
    bool WaitForData(int code, char address, const QByteArray &data, QByteArray &reply, int, quint8 &error) override
    {
        const Answer a = next({code, address, data, true});
        error = a.error;
        reply = a.reply;
        return a.ok;
    }
    int Timeout() const override { return timeout; }
    void SetTimeout(int ms) override { timeout = ms; }
    int Attempts() const override { return attempts; }
    void SetAttempts(int n) override
    {
        attempts = n;
        attemptsSet.append(n);
    }
    void SetTraceHidden(bool hidden) override { traceHidden = hidden; }
    bool TraceHidden() const override { return traceHidden; }
};
