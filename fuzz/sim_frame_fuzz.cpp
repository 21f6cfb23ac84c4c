// The simulator's request decoder, fed the input as the bytes the PC sends. Every request
// it takes in goes to a simulated programmer at that address; the reply, shaped with no
// fault switched on, must be a frame the program's link reads as good with the same data.
// And every request taken in, sent again by the program's link, decodes to itself.

#include "FuzzSupport.h"
#include "ScriptedLink.h"

#include "SimFrame.h"
#include "SimProgrammer.h"

#include "link/ProtocolConstants.h"

#include <map>
#include <vector>

namespace {

QByteArray describe(const SimFrame::Request &r)
{
    return "address " + QByteArray::number(quint8(r.address)) + " command " + QByteArray::number(r.command)
           + " data " + r.data.toHex(' ');
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::ScriptedLink link(20, 1);
    TBrixComs &coms = link.coms;
    ScriptedSerial *serial = link.serial;

    std::map<int, SimProgrammer> programmers;
    SimFrame::RequestDecoder decoder;
    int requests = 0;
    for (std::size_t i = 0; i < size && requests < 64; ++i) {
        if (decoder.feed(data[i]) != SimFrame::RequestDecoder::Event::Request)
            continue;
        ++requests;
        const SimFrame::Request request = decoder.request();
        FUZZ_CHECK(SimFrame::escape(request.data).size() <= SimFrame::MaxEscapedRequestData, describe(request));

        // The same request from the program's side decodes to itself.
        serial->written.clear();
        if (coms.SendMessageW(request.address, request.command, request.data)) {
            SimFrame::RequestDecoder again;
            bool found = false;
            for (char c : serial->written.join())
                found = again.feed(std::uint8_t(c)) == SimFrame::RequestDecoder::Event::Request;
            FUZZ_CHECK(found && again.request().address == request.address
                           && again.request().command == request.command && again.request().data == request.data,
                       describe(request));
        }

        if (Protocol::isBroadcast(request.address))
            continue;
        int node = -1;
        for (int n = 0; n < 32; ++n)
            if (Protocol::nodeAddress(n) == request.address)
                node = n;
        if (node < 0)
            continue;
        SimProgrammer &programmer = programmers.try_emplace(node, node).first->second;
        const auto reply = programmer.handle(request);
        if (!reply)
            continue;
        const auto wire = programmer.faults.shapeReply(programmer.address(), *reply);
        FUZZ_CHECK(wire.has_value(), describe(request) + ": reply lost with no fault switched on");

        serial->input = *wire;
        std::vector<quint8> buffer(4096);
        quint8 error = 0xEE;
        const int count = coms.GetResponse(request.address, buffer, error);
        FUZZ_CHECK(error == 0 && QByteArray(reinterpret_cast<const char *>(buffer.data()), count) == *reply,
                   describe(request) + " -> error " + QByteArray::number(error) + " wire " + wire->toHex(' '));
    }
    return 0;
}
