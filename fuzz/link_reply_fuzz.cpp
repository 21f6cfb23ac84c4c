// The link's reply parsing for every kind of request: status and data reads, acknowledges,
// reads of any length, page reads, the barcode pass-through and the text protocol, and the
// bare reply parser, over a scripted port and a fake clock. The input chooses the request
// and then lists the replies the line carries, one per request frame, each preceded by its
// length; the trace is on for half the inputs.
//
// Oracle: a strict reading of the reply rules written here, apart from the link. Whatever
// the link accepts as good, the strict reading accepts with the same data, and the last
// attempt of a request fails only where the strict reading refuses its reply too. A caller's
// buffer is never written past its end.

#include "FuzzSupport.h"
#include "ScriptedLink.h"

#include "engine/ProgrammerOps.h"
#include "link/ProtocolConstants.h"

#include <QDir>

#include <array>
#include <optional>
#include <vector>

namespace {

constexpr quint8 kGuard = 0xA5;
constexpr std::size_t kGuardBytes = 16;
constexpr int kRawLimit = 2047; // a reply this long is refused

int upperHex(quint8 c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

// The data of a good reply to address that fits capacity, or nothing.
std::optional<QByteArray> strictReply(const QByteArray &wire, char address, std::size_t capacity)
{
    if (wire.size() < 5 || wire.at(0) != address || quint8(wire.at(1)) != Protocol::STX)
        return std::nullopt;
    quint8 sum = quint8(address) + Protocol::STX;
    QByteArray data;
    for (qsizetype i = 2; i < wire.size(); ++i) {
        const quint8 b = quint8(wire.at(i));
        sum += b;
        if (b == Protocol::ESC) {
            if (++i >= wire.size())
                return std::nullopt;
            data.append(wire.at(i));
            sum += quint8(wire.at(i));
        } else if (b == Protocol::ETX) {
            if (i + 2 >= wire.size())
                return std::nullopt;
            const int high = upperHex(quint8(wire.at(i + 1)));
            const int low = upperHex(quint8(wire.at(i + 2)));
            if (high < 0 || low < 0 || quint8(sum + high * 16 + low) != 0 || i + 3 >= kRawLimit)
                return std::nullopt;
            if (std::size_t(data.size()) > capacity)
                return std::nullopt;
            return data;
        } else if (b == 0x00 || b == 0x01 || b == Protocol::STX || b == Protocol::EOT) {
            return std::nullopt;
        } else {
            data.append(char(b));
        }
    }
    return std::nullopt;
}

// A caller's buffer with guard bytes on both sides.
struct Guarded
{
    explicit Guarded(std::size_t capacity) : storage(capacity + 2 * kGuardBytes, kGuard), size(capacity) {}
    std::span<quint8> span() { return {storage.data() + kGuardBytes, size}; }
    QByteArray first(int n) const
    {
        return QByteArray(reinterpret_cast<const char *>(storage.data() + kGuardBytes), n);
    }
    bool intact() const
    {
        for (std::size_t i = 0; i < kGuardBytes; ++i)
            if (storage[i] != kGuard || storage[kGuardBytes + size + i] != kGuard)
                return false;
        return true;
    }
    std::vector<quint8> storage;
    std::size_t size;
};

QByteArray show(const QByteArray &wire, const char *what)
{
    return QByteArray(what) + ": " + wire.toHex(' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const int kind = in.byte() % 7;
    const quint8 setup = in.byte();
    const char address = Protocol::nodeAddress(setup % 32);
    const int attempts = 1 + (setup >> 5) % 3;
    const quint8 options = in.byte();

    QByteArrayList replies;
    while (!in.atEnd() && replies.size() < 64)
        replies << in.chunk(4096);

    Fuzz::ScriptedLink link(20, attempts);
    TBrixComs &coms = link.coms;
    ScriptedSerial *serial = link.serial;
    coms.setStopChatter(options & 1);
    const bool tracing = options & 2;
    const QString traceFolder = Fuzz::scratchFolder() + QStringLiteral("/trace");
    if (tracing) {
        QDir().mkpath(traceFolder);
        coms.SetDebug(true);
        coms.SetLogFile(traceFolder + QStringLiteral("/Debug_%s.txt"));
    }

    // Each request frame takes the next reply; what the last one was is what the oracle reads.
    int served = 0;
    QByteArray last;
    serial->onWrite = [&](const QByteArray &block) -> QByteArray {
        if (block == QByteArray(4, char(Protocol::EOT)))
            return {};
        last = served < replies.size() ? replies.at(served) : QByteArray();
        ++served;
        return last;
    };

    quint8 error = 0xEE;
    switch (kind) {
    case 0: { // a status or data read of fixed length
        const int expected = 1 + options % 8;
        Guarded reply(1024);
        const bool ok = coms.WaitForData(WireCommand::SystemStatus, address, nullptr, 0, reply.span(), expected, error);
        const auto strict = strictReply(last, address, reply.size);
        const bool strictOk = strict && strict->size() == expected;
        FUZZ_CHECK(reply.intact(), show(last, "buffer overrun"));
        FUZZ_CHECK(!ok || (strictOk && *strict == reply.first(expected)), show(last, "accepted a bad reply"));
        FUZZ_CHECK(ok || !strictOk, show(last, "refused a good reply"));
        break;
    }
    case 1: { // an acknowledge
        const bool ok = coms.WaitForAck(quint8(options % 85), address, nullptr, 0, error);
        const auto strict = strictReply(last, address, TBrixComs::AckBufferSize);
        const bool strictOk = strict && *strict == QByteArray(1, char(Protocol::ACK));
        FUZZ_CHECK(ok == strictOk, show(last, ok ? "accepted a bad acknowledge" : "refused a good acknowledge"));
        break;
    }
    case 2: { // any length, into a buffer of the input's size
        Guarded reply(1 + options * 4);
        const bool ok = coms.WaitForData(WireCommand::CommsPassthroughRead, address, nullptr, 0, reply.span(), -1, error);
        const auto strict = strictReply(last, address, reply.size);
        FUZZ_CHECK(reply.intact(), show(last, "buffer overrun"));
        FUZZ_CHECK(coms.BytesReturned() >= 0 && std::size_t(coms.BytesReturned()) <= reply.size, show(last, "count"));
        FUZZ_CHECK(!ok || (strict && !strict->isEmpty() && *strict == reply.first(coms.BytesReturned())),
                   show(last, "accepted a bad reply"));
        if (attempts == 1)
            FUZZ_CHECK(ok || !strict || strict->isEmpty(), show(last, "refused a good reply"));
        break;
    }
    case 3: { // a page of the project store
        const int pageSize = options & 4 ? 264 : 256;
        const int page = in.word();
        Guarded buffer(pageSize == 264 ? 264 : 259);
        const bool ok = ProgrammerOps::ReadPage(coms, address, buffer.span(), page, pageSize);
        const auto strict = strictReply(last, address, std::size_t(pageSize));
        const bool strictOk = strict && strict->size() == pageSize;
        FUZZ_CHECK(buffer.intact(), show(last, "page buffer overrun"));
        FUZZ_CHECK(ok == strictOk, show(last, ok ? "accepted a bad page" : "refused a good page"));
        if (ok && pageSize == 256) {
            FUZZ_CHECK(buffer.first(256) == *strict, show(last, "page data"));
            quint8 sum = 0;
            for (quint8 b : buffer.span())
                sum += b;
            FUZZ_CHECK(sum == 0 && buffer.span()[256] == quint8(page >> 8) && buffer.span()[257] == quint8(page),
                       show(last, "block trailer"));
        }
        break;
    }
    case 4: { // a barcode through the multiplexer
        QString barcode, errorText;
        const bool ok = ProgrammerOps::OldReadBarcode(coms, address, options % 6, barcode, errorText);
        if (ok) {
            const auto strict = strictReply(last, address, 512);
            FUZZ_CHECK(strict.has_value(), show(last, "barcode from a bad reply"));
            QString text;
            for (char c : *strict) {
                if (c == 0)
                    break;
                if (quint8(c) > 20)
                    text += QLatin1Char(c);
            }
            FUZZ_CHECK(text != QLatin1String("1 NR") && barcode == text.mid(2), show(last, "barcode text"));
        } else {
            FUZZ_CHECK(!errorText.isEmpty(), show(last, "barcode failed without a reason"));
        }
        break;
    }
    case 5: { // the text protocol: two tries, each reading what came back within a second
        QString message;
        const bool ok = ProgrammerOps::SimpleComms(coms, address, false, message);
        auto answers = [&](int i) {
            QByteArray text;
            for (char c : i < replies.size() ? replies.at(i) : QByteArray())
                if (quint8(c) >= 1 && quint8(c) <= 127)
                    text += c;
            return text == "OK\r\n";
        };
        FUZZ_CHECK(ok == (answers(0) || answers(1)), show(replies.value(0) + "|" + replies.value(1), "text answer"));
        break;
    }
    default: { // the bare parser into a buffer of the input's size
        Guarded reply(options % 64);
        coms.SendMessageW(address, WireCommand::SystemStatus, nullptr, 0);
        const int count = coms.GetResponse(address, reply.span(), error);
        const auto strict = strictReply(last, address, reply.size);
        FUZZ_CHECK(reply.intact() && count >= 0 && std::size_t(count) <= reply.size, show(last, "buffer overrun"));
        FUZZ_CHECK((error == 0) == strict.has_value(), show(last, "verdict differs"));
        FUZZ_CHECK(error != 0 || reply.first(count) == *strict, show(last, "data differs"));
        break;
    }
    }
    // The codes the parser itself gives.
    static const QList<int> known = {0, 10, 12, 13, 14, 25};
    const bool direct = kind == 0 || kind == 1 || kind == 2 || kind == 6;
    FUZZ_CHECK(!direct || known.contains(error), QByteArray::number(error));
    if (tracing)
        QDir(traceFolder).removeRecursively();
    return 0;
}
