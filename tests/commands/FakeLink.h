#pragma once
// A programmer link double: records every request and answers from a queue.

#include "engine/EngineServices.h"

#include <QList>

struct FakeLink : ProgrammerLink
{
    struct Request
    {
        int code;
        char address;
        QByteArray data;
        bool wantsData;
    };
    struct Answer
    {
        bool ok = true;
        quint8 error = 0;
        QByteArray reply;
    };

    QList<Request> requests;
    QList<Answer> answers; // taken in order; an empty queue answers ok
    int timeout = 1000;

    Answer next()
    {
        return answers.isEmpty() ? Answer{} : answers.takeFirst();
    }
    bool WaitForAck(int code, char address, const QByteArray &data, quint8 &error) override
    {
        requests.append({code, address, data, false});
        const Answer a = next();
        error = a.error;
        return a.ok;
    }
    bool WaitForData(int code, char address, const QByteArray &data, QByteArray &reply, int, quint8 &error) override
    {
        requests.append({code, address, data, true});
        const Answer a = next();
        error = a.error;
        reply = a.reply;
        return a.ok;
    }
    int Timeout() const override { return timeout; }
};
