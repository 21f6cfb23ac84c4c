// Reading a programmer's project store page by page into a collection: the allocation
// table at page 0, then per project its header, configuration image and (for the full
// read) its fuse image and page blocks.

#include "formats/BPCReader.h"

#include "formats/ConfigImage.h"

#include <QtEndian>

#include <vector>

namespace {

constexpr int kPageSize = 256;
constexpr int kWidePageSize = 264;

} // namespace

// A project joins the collection only once the pages wanted from it have been read. A later
// failure leaves the earlier projects in the list and skips SetPAT. noChecks drops the tests of
// the table and the name, but a failed page read still ends the call.
int TBPCReader::ReadFromProgrammer(const PageRead &readPage, bool headersOnly, bool noChecks)
{
    // The single-page reads share this buffer, so a page must be copied out through bytes before
    // the next read overwrites it.
    std::vector<quint8> block(TPRJReader::WideBlockSize, 0);
    auto bytes = [&](int count) { return QByteArray(reinterpret_cast<const char *>(block.data()), count); };

    if (!readPage(0, kPageSize, block))
        return StoreReadFailed;
    const QByteArray table = bytes(PATSize);
    // An entry is two little-endian words, so 64 entries fill the 256-byte table. Entry 2 has its
    // start page at bytes 8 and 9, its chain word at 10 and 11.
    auto start = [&](int e) { return int(qFromLittleEndian<quint16>(table.constData() + 4 * e)); };
    auto chain = [&](int e) { return int(qFromLittleEndian<quint16>(table.constData() + 4 * e + 2)); };

    int entries = 0;
    // A start of 0xFFFF ends the list; a full table has no such mark, hence the bound.
    while (entries < MaxProjects && start(entries) != 0xFFFF) {
        if (!noChecks && chain(entries) != 0 && chain(entries) != start(entries))
            return StoreInconsistent;
        ++entries;
    }
    if (!noChecks)
        for (int a = 0; a < entries; ++a)
            for (int b = a + 1; b < entries; ++b)
                if (start(a) == start(b))
                    return StoreInconsistent;

    int total = 0;
    if (entries > 0) {
        if (!readPage(start(entries - 1), kPageSize, block))
            return StoreReadFailed;
        // Used for progress only: a last project starting at page 300 whose header page begins
        // with the number 40 gives 340.
        total = start(entries - 1) + qFromLittleEndian<qint32>(block.data());
    }

    int k = 0;
    auto progress = [&] { TriggerOnPageProgressEvent(k++, total); };
    for (int e = 0; e < entries; ++e) {
        const int s = start(e);
        progress();
        if (!readPage(s, kPageSize, block))
            return StoreReadFailed;
        const QByteArray header = bytes(TPRJReader::HeaderSize);
        progress();
        // The progress handler may have set CancelPreview during the call above; a cancel is
        // reported like a failed read.
        if (CancelPreview)
            return StoreReadFailed;
        if (!readPage(s + 1, kPageSize, block))
            return StoreReadFailed;
        const QByteArray config = bytes(TPRJReader::ConfigSize);
        if (!noChecks) {
            // The test takes in all 32 bytes, also those behind a terminating zero, which name()
            // drops.
            const QByteArray name = config.left(32);
            for (char c : name)
                if (std::uint8_t(c) > 0x7F)
                    return StoreInconsistent;
            if (ConfigImage(config).name().toUpper().trimmed().isEmpty())
                return StoreInconsistent;
        }

        auto project = std::make_unique<TPRJReader>();
        if (headersOnly) {
            project->LoadFromProgrammer(header, config);
        } else {
            progress();
            if (!readPage(s + 2, kPageSize, block))
                return StoreReadFailed;
            const QByteArray fuse = bytes(TPRJReader::FuseSize);
            const ConfigImage image(config);
            const int flashStart = image.word(ConfigImage::ExtFlashCodeStart);
            const int eepromStart = image.word(ConfigImage::ExtFlashDataStart);
            const int end = image.word(ConfigImage::ExtFlashImageEnd);
            // The words are page numbers with an exclusive end, so their differences are page
            // counts: 103, 110 and 112 give 7 flash and 2 EEPROM pages. With s at 100 these are
            // read from pages 103 and 110, and the CRC page from 112.
            const int f = eepromStart - flashStart;
            const int eCount = end - eepromStart;
            const bool wide = qFromLittleEndian<quint16>(header.constData() + TPRJReader::HeaderPageSizeOffset)
                              == kWidePageSize;
            // Each kind of page goes into its own buffer, block j at j × the block size;
            // a 259-byte block keeps the trailer the page read appended.
            auto pages = [&](QByteArray &buffer, int count, int firstPage, int blockSize, int pageSize,
                             bool cancellable) {
                for (int j = 0; j < count; ++j) {
                    if (cancellable && CancelPreview)
                        return false;
                    progress();
                    auto *into = reinterpret_cast<quint8 *>(buffer.data()) + qsizetype(j) * blockSize;
                    if (!readPage(firstPage + j, pageSize, std::span<quint8>(into, std::size_t(blockSize))))
                        return false;
                }
                return true;
            };
            if (f > 0) {
                const int blockSize = wide ? TPRJReader::WideBlockSize : TPRJReader::BlockSize;
                QByteArray &flash = project->AllocateFlashBuffer(f, f * blockSize);
                if (!pages(flash, f, s + 3, blockSize, wide ? kWidePageSize : kPageSize, true))
                    return StoreReadFailed;
            }
            if (eCount > 0) {
                QByteArray &eeprom = project->AllocateEepromBuffer(eCount, eCount * TPRJReader::BlockSize);
                if (!pages(eeprom, eCount, s + 3 + std::max(f, 0), TPRJReader::BlockSize, kPageSize, true))
                    return StoreReadFailed;
            }
            // One CRC page is read per 256 data pages, rounded up: 9 need 1, 300 need 2. A
            // negative count is taken as 0.
            const int c = (std::max(f, 0) + std::max(eCount, 0) + 255) / 256;
            if (c > 0) {
                QByteArray &crc = project->AllocateCRCBuffer(c, c * TPRJReader::BlockSize);
                // CancelPreview is not tested during these pages, so a cancel this late takes
                // effect at the next project's header.
                if (!pages(crc, c, s + 3 + std::max(f, 0) + std::max(eCount, 0), TPRJReader::BlockSize, kPageSize,
                           false))
                    return StoreReadFailed;
            }
            project->LoadFromProgrammer(header, config, fuse);
        }
        AddProjectToList(std::move(project), -1, QString());
    }
    // The table read from page 0 was a local copy; the collection's own is set once the projects
    // are in.
    SetPAT();
    return StoreRead;
}
