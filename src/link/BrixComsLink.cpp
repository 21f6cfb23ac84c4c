/*
 * Passes the script engine's acknowledge and data requests on to a TBrixComs, which the adapter
 * holds by plain reference and which must therefore outlive it.
 */
#include "link/BrixComsLink.h"

#include "link/BrixComs.h"
#include "script/BrixScript.h"

#include <vector>

bool BrixComsLink::WaitForAck(int code, char address, const QByteArray &data, quint8 &error)
{
    return m_coms.WaitForAck(quint8(code), address, reinterpret_cast<const quint8 *>(data.constData()),
                             int(data.size()), error);
}

bool BrixComsLink::WaitForData(int code, char address, const QByteArray &data, QByteArray &reply,
                               int expectedLength, quint8 &error)
{
    // A reply can never be longer than the link accepts, so this buffer bounds it.
    std::vector<quint8> buffer(TBrixComs::MaxReplyRawBytes);
    const bool ok = m_coms.WaitForData(quint8(code), address, reinterpret_cast<const quint8 *>(data.constData()),
                                       int(data.size()), buffer, expectedLength, error);
    // Clamps the reported count so that the copy below cannot run past the buffer.
    const int n = std::min<int>(m_coms.BytesReturned(), int(buffer.size()));
    // A failed request hands back an empty reply, whatever bytes arrived.
    reply = ok ? QByteArray(reinterpret_cast<const char *>(buffer.data()), n) : QByteArray();
    return ok;
}

int BrixComsLink::Timeout() const
{
    return m_coms.Timeout();
}

void TBrixScript::AttachComs(TBrixComs *coms)
{
    Coms = coms;
    // A null pointer drops the present link, so the script is left without one.
    if (coms)
        setLink(std::make_unique<BrixComsLink>(*coms));
    else
        setLink(nullptr);
}
