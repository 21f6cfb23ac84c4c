#pragma once
// The engine's view of the programmer link (ProgrammerLink) over the real TBrixComs, so
// that script commands and the status operations share one serial link.

#include "script/EngineServices.h"

class TBrixComs;

class BrixComsLink : public ProgrammerLink
{
public:
    explicit BrixComsLink(TBrixComs &coms) : m_coms(coms) {}
    bool WaitForAck(int code, char address, const QByteArray &data, quint8 &error) override;
    bool WaitForData(int code, char address, const QByteArray &data, QByteArray &reply,
                     int expectedLength, quint8 &error) override;
    int Timeout() const override;

private:
    TBrixComs &m_coms;
};
