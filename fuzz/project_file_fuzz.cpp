// Project files (.PRJ) and the projects inside a collection as a disk, a download or another
// tool left them. The first input byte says whether the three leading blocks get their mark
// and checksums set (so that the counts behind them are reached); the rest is the project.
// A load never reads past the bytes given, its counts and sizes agree with each other and
// with what it kept, and loading without the buffers yields the same counts.

#include "FuzzSupport.h"

#include "formats/PRJReader.h"

#include <algorithm>
#include <memory>

namespace {

QByteArray describe(const TPRJReader &p)
{
    return "flash " + QByteArray::number(p.FlashPageCount()) + "x" + QByteArray::number(p.ProgrammerFlashBufferPageSize())
           + " eeprom " + QByteArray::number(p.EepromPageCount()) + " crc " + QByteArray::number(p.CRCPageCount())
           + " pad " + QByteArray::number(p.PadPageCount()) + " total "
           + QByteArray::number(p.TotalProjectByteSize());
}

void sealLeadingBlocks(QByteArray &bytes)
{
    if (bytes.size() >= 8)
        bytes.replace(4, 4, "VANT");
    for (int b = 0; b < 3 && (b + 1) * TPRJReader::BlockSize <= bytes.size(); ++b)
        TPRJReader::ValidateData(bytes.data() + b * TPRJReader::BlockSize, true, TPRJReader::BlockSize);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const bool seal = in.byte() & 1;
    // A copy of exactly the project's bytes, so that the sanitizers see any read past them.
    const QByteArray given = in.rest();
    QByteArray bytes(given);
    if (seal)
        sealLeadingBlocks(bytes);
    std::unique_ptr<char[]> exact(new char[std::size_t(bytes.size()) + 1]);
    std::copy(bytes.begin(), bytes.end(), exact.get());

    TPRJReader kept;
    const bool ok = kept.LoadFromBuffer(exact.get(), bytes.size(), true, false);
    TPRJReader counted;
    FUZZ_CHECK(counted.LoadFromBuffer(exact.get(), bytes.size(), false, false) == ok, describe(kept));
    if (!ok)
        return 0;

    FUZZ_CHECK(kept.FlashPageCount() >= 0 && kept.EepromPageCount() >= 0 && kept.CRCPageCount() >= 0,
               describe(kept));
    FUZZ_CHECK(kept.ProgrammerFlashBufferPageSize() == TPRJReader::BlockSize
                   || kept.ProgrammerFlashBufferPageSize() == TPRJReader::WideBlockSize,
               describe(kept));
    const qint64 pages = qint64(kept.FlashProjectSize()) + kept.EepromProjectSize() + kept.CRCProjetctSize();
    FUZZ_CHECK(TPRJReader::LeadingBlocksSize + pages <= bytes.size(), describe(kept));
    FUZZ_CHECK(kept.TotalProjectByteSize()
                   == pages + qint64(TPRJReader::BlockSize) * kept.PadPageCount() + TPRJReader::LeadingBlocksSize,
               describe(kept));
    const auto keptSize = [](const QByteArray *buffer) { return buffer ? buffer->size() : 0; };
    FUZZ_CHECK(keptSize(kept.GetFlashBuffer()) == (kept.FlashPageCount() > 0 ? kept.FlashProjectSize() : 0),
               describe(kept));
    FUZZ_CHECK(keptSize(kept.GetEepromBuffer()) == (kept.EepromPageCount() > 0 ? kept.EepromProjectSize() : 0),
               describe(kept));
    FUZZ_CHECK(keptSize(kept.GetCRCBuffer()) == (kept.CRCPageCount() > 0 ? kept.CRCProjetctSize() : 0),
               describe(kept));
    FUZZ_CHECK(!counted.GetFlashBuffer() && !counted.GetEepromBuffer() && !counted.GetCRCBuffer(), describe(counted));
    FUZZ_CHECK(describe(counted) == describe(kept), describe(counted) + " / " + describe(kept));
    FUZZ_CHECK(kept.GetConfigImage() == bytes.mid(TPRJReader::BlockSize, TPRJReader::ConfigSize), describe(kept));
    return 0;
}
