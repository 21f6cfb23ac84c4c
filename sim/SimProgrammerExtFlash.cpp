#include "SimProgrammer.h"

namespace {
constexpr int ExtFlashPatternLength = 256;
}

// TEST_EXT_FLASH: 256 bytes of one value, written to the programmer's external flash as
// test data; reply ACK. Another length is a bad message; a programmer whose flash is not
// fitted does not answer.
SimProgrammer::Reply SimProgrammer::testExtFlash(const QByteArray &data)
{
    if (data.size() != ExtFlashPatternLength)
        return badLength();
    if (!extFlashFitted)
        return std::nullopt;
    extFlashPattern = data;
    return ack();
}
