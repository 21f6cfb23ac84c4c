// The simulated programmer's project store as an upload fills it: block by block, each at
// the store page its block number names.

#include "SimProgrammer.h"

#include <algorithm>

namespace {

constexpr int kPageSize = 256;
constexpr int kWidePageSize = 264;
constexpr int kTrailer = 3;

bool checksumOk(const QByteArray &block)
{
    std::uint8_t sum = 0;
    for (char c : block)
        sum = std::uint8_t(sum + std::uint8_t(c));
    return sum == 0;
}

} // namespace

void SimProgrammer::setStorePage(int page, const QByteArray &data)
{
    if (page < 0)
        return;
    if (data.size() == kWidePageSize) {
        widePages[page] = data;
        return;
    }
    const qsizetype at = qsizetype(page) * kPageSize;
    if (projectStore.size() < at + kPageSize)
        projectStore.append(QByteArray(at + kPageSize - projectStore.size(), char(0xFF)));
    projectStore.replace(at, kPageSize, data.left(kPageSize).leftJustified(kPageSize, char(0xFF)));
}

bool SimProgrammer::loadStoreUpload(const QByteArray &upload)
{
    qsizetype at = 0;
    int highest = 0;
    while (at < upload.size()) {
        const std::uint8_t kind = std::uint8_t(upload[at]);
        if (kind > 1)
            return false;
        const int dataSize = kind == 1 ? kWidePageSize : kPageSize;
        const QByteArray block = upload.mid(at + 1, dataSize + kTrailer);
        if (block.size() != dataSize + kTrailer || !checksumOk(block))
            return false;
        const int page = std::uint8_t(block[dataSize]) << 8 | std::uint8_t(block[dataSize + 1]);
        setStorePage(page, block.left(dataSize));
        highest = std::max(highest, page);
        storedProjects = std::max(storedProjects, highest);
        at += 1 + block.size();
    }
    return true;
}
