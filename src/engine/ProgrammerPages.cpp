// Page reads of a programmer's project store, the barcode multiplexer's pass-through and
// the programmers' ASCII text protocol: operations on the link itself, kept as static
// members of TBrixScript.

#include "engine/ProgrammerOps.h"

#include "engine/BrixScript.h"

#include "link/BrixComs.h"
#include "link/ComsLink.h"
#include "link/ProtocolConstants.h"
#include "platform/Clock.h"

#include <array>

namespace {


// Talks to programmers over a link passed in by the caller, in two ways: framed requests with a
// command and an address, and bare text once a programmer is in ASCII mode. Page reads and the
// barcode exchange use frames. SimpleComms crosses between the two, switching text mode on with a
// framed request and off with a text command sent through SendSimpleText. Failures come back as
// false, in the barcode and mode-switch methods together with a message for the operator.
constexpr int kPageSize = 256;
constexpr int kLongPageSize = 264;
constexpr int kBlockTrailer = 3;
constexpr quint8 kBarcodeReady = 0x04;
// Replies of the scanner ports are short texts; the link refuses longer ones.
constexpr int kPassthroughBufferSize = 512;
constexpr int kTextWindowMs = 999;
constexpr int kTextPollMs = 10;
// Time a pass counts for when the port returned at once without the clock moving.
constexpr int kTextIdleStepMs = 50;

} // namespace

// A size of 264 selects the long read; any other size is treated as 256.
bool ProgrammerOps::ReadPage(ProgrammerLink &link, char address, std::span<quint8> buffer, int page, int size)
{
    QByteArray request(2, '\0');
    // The page number goes high byte first: page 300 is sent as 0x01, 0x2C. Only its low 16 bits
    // are used.
    request[0] = char((page >> 8) & 0xFF);
    request[1] = char(page & 0xFF);
    quint8 error = 0;
    QByteArray reply;
    const bool wide = size == kLongPageSize;
    const int dataSize = wide ? kLongPageSize : kPageSize;
    // Checked before anything is sent. A 256-byte page needs 259 bytes of room, because the
    // trailer is added here and does not come from the programmer.
    if (buffer.size() < std::size_t(wide ? kLongPageSize : kPageSize + kBlockTrailer))
        return false;
    // A reply of any other length is refused, and the caller's buffer is untouched until a full
    // page has arrived.
    if (!link.WaitForData(wide ? WireCommand::PageRead264 : WireCommand::PageRead, address, request, reply, dataSize,
                          error)
        || reply.size() != dataSize)
        return false;
    std::copy(reply.cbegin(), reply.cend(), buffer.begin());
    if (wide)
        return true;
    buffer[kPageSize] = quint8(request[0]);
    buffer[kPageSize + 1] = quint8(request[1]);
    quint8 sum = 0;
    for (int i = 0; i < kPageSize + 2; ++i)
        sum = quint8(sum + buffer[std::size_t(i)]);
    // The negated sum makes all 259 bytes add up to 0 modulo 256. For page 300 with all-zero data
    // the sum is 1 + 44 = 45, so the checksum is 211.
    buffer[kPageSize + 2] = quint8(-sum);
    return true;
}

bool ProgrammerOps::ReadPage(TBrixComs &coms, char address, std::span<quint8> buffer, int page, int size)
{
    ComsLink link(coms);
    return ReadPage(link, address, buffer, page, size);
}

bool ProgrammerOps::GetBarcodeStatus(TBrixComs &coms, char address, quint8 &error, std::span<quint8, 6> reply)
{
    return coms.WaitForData(WireCommand::SystemStatus, address, nullptr, 0, reply, 6, error);
}

bool ProgrammerOps::OldReadBarcode(TBrixComs &coms, char address, int port, QString &barcode, QString &error)
{
    quint8 code = 0;
    std::array<quint8, 6> status{};
    // Captures by reference, so the text is made from the code left by whichever request failed
    // last.
    auto fail = [&] {
        error = coms.GetCommsError(code);
        return false;
    };
    // A port outside the status reply can never report ready.
    const int readyByte = 1 + port;
    // The status content is not looked at here; this only establishes that the programmer answers
    // before the scanner is triggered.
    if (!GetBarcodeStatus(coms, address, code, status))
        return fail();
    const quint8 portByte = quint8(port);
    std::array<quint8, kPassthroughBufferSize> data{};
    // Text the port still holds is read and dropped, so it cannot be mistaken for the new barcode.
    if (!coms.WaitForData(WireCommand::CommsPassthroughRead, address, &portByte, 1, data, -1, code))
        return fail();
    const quint8 trigger[4] = {portByte, '<', '1', '>'};
    if (!coms.WaitForAck(WireCommand::CommsPassthroughWrite, address, trigger, 4, code))
        return fail();
    bool ready = false;
    // Each poll waits 165 ms before asking, so ten attempts give the scanner about 1.7 seconds
    // plus the request times.
    for (int poll = 0; poll < coms.Attempts() && !ready; ++poll) {
        Clock::waitPumping(3 * 55);
        if (!GetBarcodeStatus(coms, address, code, status))
            return fail();
        // Port 0 is looked up in status byte 1 and port 4 in byte 5. Port 5 would need byte 6,
        // outside the reply, so it runs into the timeout.
        ready = readyByte >= 0 && readyByte < int(status.size()) && (status[std::size_t(readyByte)] & kBarcodeReady);
    }
    if (!ready) {
        error = QStringLiteral("Barcode Read timeout...");
        return false;
    }
    data.fill(0);
    if (!coms.WaitForData(WireCommand::CommsPassthroughRead, address, &portByte, 1, data, -1, code))
        return fail();
    const int count = std::min<int>(coms.BytesReturned(), int(data.size()));
    QString text;
    // The text ends at the first zero byte, and codes up to 20, which include carriage return and
    // line feed, are dropped so that the comparison below can match.
    for (int i = 0; i < count && data[std::size_t(i)] != 0; ++i)
        if (data[std::size_t(i)] > 20)
            text += QLatin1Char(char(data[std::size_t(i)]));
    if (text == QStringLiteral("1 NR")) {
        error = QStringLiteral("Read No Data");
        return false;
    }
    // The first two characters are a prefix and not part of the code: "1 ABC" gives "ABC".
    barcode = text.mid(2);
    return true;
}

bool ProgrammerOps::SimpleComms(TBrixComs &coms, char address, bool on, QString &message)
{
    if (on) {
        const quint8 guard = Protocol::AsciiModeGuard;
        quint8 error = 0;
        const bool ok = coms.WaitForAck(WireCommand::CommsPassthroughInit, address, &guard, 1, error);
        message = ok ? QStringLiteral("Switched to ASCII Text Communications Protocol successfully.")
                     : QStringLiteral("Failed to switch ASCII Text Communications Protocol on.");
        return ok;
    }
    QString received;
    // In text mode the programmer is addressed by plain text, so leaving it cannot use a framed
    // request.
    const bool ok = SendSimpleText(coms, address, QStringLiteral("GO BINARY\r\n"), QStringLiteral("OK\r\n"), received);
    message = ok ? QStringLiteral("Switched off ASCII Text Communications Protocol successfully.")
                 : QStringLiteral("Failed to switch off ASCII Text Communications Protocol.");
    return ok;
}

bool ProgrammerOps::SendSimpleText(TBrixComs &coms, char address, const QString &text, const QString &expected,
                                 QString &received)
{
    Q_UNUSED(address); // text mode has no frames, so no address either
    if (coms.Busy()) {
        // Started from an event while another exchange is on the wire: the text would
        // interleave with its frames.
        qCWarning(lcLink) << "text exchange refused while the link is busy";
        received.clear();
        return false;
    }
    // Lives until the function returns, so it covers both attempts and the event pumping between
    // reads.
    TBrixComs::TextExchange hold(coms);
    for (int attempt = 0; attempt < 2; ++attempt) {
        try {
            // Leftover input would stand before the reply and spoil the exact comparison.
            coms.FlushInBuffer();
            coms.FlushOutBuffer();
            if (!coms.Open())
                coms.setOpen(true);
        } catch (...) {
            received = QStringLiteral("Failed to open port");
            return false;
        }
        coms.PutBlock(text.toLatin1());
        coms.WaitForOutputDrained(400);
        // Emptied for each attempt, so a partial first reply does not prefix the second.
        received.clear();
        const qint64 start = Clock::nowMs();
        while (Clock::nowMs() - start <= kTextWindowMs) {
            const qint64 passStart = Clock::nowMs();
            if (coms.InBuffUsed() == 0)
                coms.WaitForInput(kTextPollMs);
            const QByteArray bytes = coms.GetBlock(coms.InBuffUsed());
            // Zero bytes and bytes above 127 are skipped before comparing.
            for (const char c : bytes)
                if (quint8(c) >= 1 && quint8(c) <= 127)
                    received += QLatin1Char(c);
            // The whole text must match, but it may arrive in pieces: "OK" followed by "\r\n"
            // matches on the second pass. Extra characters prevent a match and the window runs
            // out.
            if (received == expected)
                return true;
            Clock::pumpEvents();
            // A port that returns at once, or a clock that only moves when slept on, must
            // still end the window.
            if (Clock::nowMs() == passStart)
                Clock::sleepMs(kTextIdleStepMs);
        }
    }
    // After two unsuccessful windows, received still holds what the second attempt brought in.
    return received == expected;
}
