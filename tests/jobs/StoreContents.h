// Puts projects into a simulated programmer's store page by page, the way a store holds
// them: block i of a project at store page start + i, a flash block of a 264-byte-page
// project as one 264-byte page. Also the allocation table page.

#pragma once

#include "formats/ProjectBuilder.h"
#include "SimProgrammer.h"

#include <cstdint>
#include <utility>
#include <vector>

namespace StoreContents {

inline void putProject(SimProgrammer &p, const ProjectBuilder &b, int start)
{
    const QByteArray bytes = b.bytes();
    const int wideBlocks = b.pageSize == 264 ? b.flashPages : 0;
    qsizetype at = 0;
    int page = start;
    while (at < bytes.size()) {
        const bool wide = page >= start + 3 && page < start + 3 + wideBlocks;
        const int size = wide ? 267 : 259;
        p.setStorePage(page++, bytes.mid(at, size - 3));
        at += size;
    }
}

inline void putTable(SimProgrammer &p, const std::vector<std::pair<std::uint16_t, std::uint16_t>> &entries)
{
    QByteArray table(256, char(0xFF));
    for (std::size_t e = 0; e < entries.size(); ++e) {
        table[int(4 * e)] = char(entries[e].first & 0xFF);
        table[int(4 * e + 1)] = char(entries[e].first >> 8);
        table[int(4 * e + 2)] = char(entries[e].second & 0xFF);
        table[int(4 * e + 3)] = char(entries[e].second >> 8);
    }
    p.setStorePage(0, table);
}

} // namespace StoreContents
