// A target whose signature reads wrong for its first programming-mode entries and right
// once it has been reset and entered again often enough: what a host's signature check
// must recover from.

#include "SimProgrammer.h"

void SimProgrammer::enterProgrammingMode()
{
    m_misreading = signatureMisreads > 0;
    if (m_misreading)
        --signatureMisreads;
}

std::uint64_t SimProgrammer::readSignature() const
{
    return m_misreading ? misreadSignature : targetSignature;
}
