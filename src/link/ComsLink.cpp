/*
 * Runs the link's requests on the shared TBrixComs and turns its port exceptions into ordinary
 * failures. Both request methods pass their exchange as a lambda to guarded, which presets the
 * error code, runs it and catches ComPortError. The settings are forwarded to TBrixComs and not
 * kept here, so a change outlasts the request that needed it.
 */
#include "link/ComsLink.h"

#include "link/BrixComs.h"

#include <algorithm>
#include <array>
#include <span>

namespace {

// Large enough for any reply the link accepts.
constexpr int ReplyBufferSize = 1024;

} // namespace

template<typename Exchange>
bool ComsLink::guarded(Exchange &&exchange, quint8 &error)
{
    // Set before the exchange runs, so that one cut short by an exception before it writes error
    // still reports a time-out.
    error = TBrixComs::CommsTimeout;
    try {
        return exchange();
    } catch (const ComPortError &e) {
        qCWarning(lcLink).noquote() << "programmer request failed:" << e.message();
        // Other kinds of port error are logged and give false too, but do not raise the callback.
        if (e.kind() == ComPortError::Kind::BadId && onPortError)
            onPortError();
        return false;
    }
}

bool ComsLink::WaitForAck(int code, char address, const QByteArray &data, quint8 &error)
{
    return guarded([&] {
        return m_coms.WaitForAck(quint8(code), address, reinterpret_cast<const quint8 *>(data.constData()),
                                 int(data.size()), error);
    }, error);
}

bool ComsLink::WaitForData(int code, char address, const QByteArray &data, QByteArray &reply, int expectedLength,
                           quint8 &error)
{
    // A reply of a known length gets a buffer of exactly that size, so that a longer one is
    // refused as corrupt data rather than taken.
    std::array<quint8, ReplyBufferSize> buffer{};
    const std::span<quint8> room(
        buffer.data(), expectedLength > 0 ? std::min<std::size_t>(expectedLength, buffer.size()) : buffer.size());
    // Cleared only once the exchange has returned, with or without success; an exception leaves it
    // true and the reply empty.
    bool portFailed = true;
    const bool ok = guarded(
        [&] {
            const bool replied
                = m_coms.WaitForData(quint8(code), address, reinterpret_cast<const quint8 *>(data.constData()),
                                     int(data.size()), room, expectedLength, error);
            portFailed = false;
            return replied;
        },
        error);
    // A failed exchange that did not throw still hands over its bytes, at most room.size(): 4 for
    // an expectedLength of 4.
    reply = portFailed ? QByteArray()
                       : QByteArray(reinterpret_cast<const char *>(buffer.data()),
                                    qBound(0, m_coms.BytesReturned(), int(room.size())));
    return ok;
}

int ComsLink::Timeout() const
{
    return m_coms.Timeout();
}

void ComsLink::SetTimeout(int ms)
{
    m_coms.setTimeout(ms);
}

int ComsLink::Attempts() const
{
    return m_coms.Attempts();
}

void ComsLink::SetAttempts(int attempts)
{
    m_coms.SetAttempts(attempts);
}

void ComsLink::SetTraceHidden(bool hidden)
{
    m_coms.setTraceHideAllData(hidden);
}

bool ComsLink::TraceHidden() const
{
    return m_coms.TraceHideAllData();
}
