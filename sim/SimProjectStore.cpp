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

void SimProgrammer::storeProject(int start, const QByteArray &name)
{
    constexpr int flashPages = 2;
    constexpr int eepromPages = 1;
    constexpr int crcPages = 1;
    constexpr int programmerType = 3;
    QByteArray table(kPageSize, char(0xFF));
    table[0] = char(start & 0xFF);
    table[1] = char(start >> 8);
    table[2] = 0; // no chained entry
    table[3] = 0;
    setStorePage(0, table);

    // Header: the block count and programmer type little-endian, the page size at 233.
    QByteArray header(kPageSize, '\0');
    const int blocks = 3 + flashPages + eepromPages + crcPages;
    for (int i = 0; i < 4; ++i) {
        header[i] = char(blocks >> (8 * i));
        header[119 + i] = char(programmerType >> (8 * i));
    }
    header.replace(4, 4, "VANT");
    header.replace(8, name.size(), name);
    header[233] = char(kPageSize & 0xFF);
    header[234] = char(kPageSize >> 8);
    // Configuration image: its name, then where its flash, EEPROM and end lie, as pages
    // from the project's start, high byte first.
    QByteArray config(kPageSize, '\0');
    config.replace(0, name.size(), name);
    const int marks[] = {3, 3 + flashPages, 3 + flashPages + eepromPages};
    for (int i = 0; i < 3; ++i) {
        config[122 + 2 * i] = char(marks[i] >> 8);
        config[123 + 2 * i] = char(marks[i] & 0xFF);
    }
    int page = start;
    setStorePage(page++, header);
    setStorePage(page++, config);
    setStorePage(page++, QByteArray(kPageSize, char(0xFF))); // fuses left erased
    for (int j = 0; j < flashPages + eepromPages + crcPages; ++j)
        setStorePage(page++, QByteArray(kPageSize, char(0x40 + j)));
}
