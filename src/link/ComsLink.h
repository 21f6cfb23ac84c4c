#pragma once
// The programmer link over the shared serial line: every request the engine and the
// commands send goes through here. A port that has gone away is one more way of getting no
// reply: the request gives false (and the link's time-out code) instead of an exception,
// and onPortError tells the owner of the port that it is missing.

#include "link/ProgrammerLink.h"

#include <functional>

class TBrixComs;

class ComsLink : public ProgrammerLink
{
public:
    explicit ComsLink(TBrixComs &coms) : m_coms(coms) {}

    bool WaitForAck(int code, char address, const QByteArray &data, quint8 &error) override;
    bool WaitForData(int code, char address, const QByteArray &data, QByteArray &reply, int expectedLength,
                     quint8 &error) override;
    int Timeout() const override;
    void SetTimeout(int ms) override;
    int Attempts() const override;
    void SetAttempts(int attempts) override;
    void SetTraceHidden(bool hidden) override;
    bool TraceHidden() const override;

    // Raised when a request finds the port missing (the serial component's "bad id").
    std::function<void()> onPortError;

private:
    template<typename Exchange>
    bool guarded(Exchange &&exchange, quint8 &error);

    TBrixComs &m_coms;
};
