// The diagnostics block a programmer sends after a failure, decoded with the channel's
// device facts (taken from the input too), and the diagnostic-bytes text read back from a
// record. The data block is never written past its end; the bytes text holds the reply's
// bytes exactly; a text read back never fills more than its buffer.

#include "FuzzSupport.h"

#include "link/BrixDiagnostics.h"

#include <vector>

namespace {

constexpr std::uint8_t kGuard = 0x5A;
constexpr std::size_t kGuardBytes = 16;

bool intact(const std::vector<std::uint8_t> &storage, std::size_t size)
{
    for (std::size_t i = 0; i < kGuardBytes; ++i)
        if (storage[i] != kGuard || storage[kGuardBytes + size + i] != kGuard)
            return false;
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    using namespace BrixDiagnostics;
    Fuzz::Input in(data, size);
    DecodeContext context;
    context.systemError = in.byte();
    context.microType = in.byte();
    context.subSetAlgorithm = int(in.byte()) - 1;
    const std::uint8_t flags = in.byte();
    context.canUseAutoInit = flags & 1;
    context.brix7Family = flags & 2;
    context.initFailureText = flags & 4;
    context.readSignature = flags & 8;
    context.readJtagId = flags & 16;
    context.flashPageSize = 1 + in.word() % 4096;
    context.eepromPageSize = 1 + in.byte();
    context.signature = in.word();
    context.errorMessage = QString::fromLatin1(in.chunk(256));
    const std::size_t blockSize = in.byte() + 64;
    const QByteArray reply = in.rest();

    std::vector<std::uint8_t> block(blockSize + 2 * kGuardBytes, kGuard);
    const Diagnostics d = decode(reply, context, std::span(block.data() + kGuardBytes, blockSize));
    FUZZ_CHECK(intact(block, blockSize), "data block overrun");

    // The bytes text gives back what came, up to the reply buffer's size.
    const int length = int(std::min<qsizetype>(reply.size(), ReplyBufferSize));
    std::vector<std::uint8_t> back(ReplyBufferSize + 2 * kGuardBytes, kGuard);
    const int count = bytesToBuffer(d.bytes, std::span(back.data() + kGuardBytes, std::size_t(ReplyBufferSize)));
    FUZZ_CHECK(intact(back, ReplyBufferSize), "bytes text buffer overrun");
    FUZZ_CHECK(count == length && QByteArray(reinterpret_cast<const char *>(back.data() + kGuardBytes), count)
                                      == reply.left(length),
               d.bytes.left(400).toLatin1());

    // The same text as a record would hand it back: any text at all, into a small buffer.
    std::vector<std::uint8_t> small(32 + 2 * kGuardBytes, kGuard);
    const int read = bytesToBuffer(QString::fromLatin1(reply), std::span(small.data() + kGuardBytes, std::size_t(32)));
    FUZZ_CHECK(intact(small, 32) && read >= 0 && read <= 32, "text read back overruns");
    return 0;
}
