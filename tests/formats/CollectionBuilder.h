// Emits the bytes of a project collection file from its projects, path slots and table,
// so loader tests can describe a collection instead of carrying one. Written apart from
// the collection reader: it shares no code with it.

#pragma once

#include "ProjectBuilder.h"

#include <QByteArray>

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

struct CollectionBuilder
{
    std::vector<ProjectBuilder> projects;
    std::vector<QByteArray> paths;   // slot texts by project
    int startup = 0;                 // byte 16383
    // Table entries (start page, chain word); by default consecutive from page 1.
    std::optional<std::vector<std::pair<std::uint16_t, std::uint16_t>>> entries;
    bool corruptTable = false;

    static int blocksOf(const ProjectBuilder &p)
    {
        return 3 + p.flashPages + p.eepromPages + p.crcBlocks() + p.padBlocks + p.blockCountAdjust;
    }

    std::vector<std::pair<std::uint16_t, std::uint16_t>> table() const
    {
        if (entries)
            return *entries;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> out;
        std::uint16_t page = 1;
        for (const ProjectBuilder &p : projects) {
            out.emplace_back(page, page);
            page = std::uint16_t(page + blocksOf(p));
        }
        return out;
    }

    QByteArray tableBytes() const
    {
        QByteArray t(256, char(0xFF));
        int e = 0;
        for (const auto &entry : table()) {
            t[4 * e] = char(entry.first & 0xFF);
            t[4 * e + 1] = char(entry.first >> 8);
            t[4 * e + 2] = char(entry.second & 0xFF);
            t[4 * e + 3] = char(entry.second >> 8);
            ++e;
        }
        return t;
    }

    QByteArray bytes() const
    {
        QByteArray out(16384, '\0');
        for (std::size_t n = 0; n < paths.size(); ++n)
            out.replace(qsizetype(n) * 256, paths[n].size(), paths[n]);
        out[16383] = char(startup);
        QByteArray block = ProjectBuilder::block(tableBytes(), 256, 0);
        if (corruptTable)
            block[10] = char(block[10] ^ 0x40);
        out += block;
        for (const ProjectBuilder &p : projects)
            out += p.bytes();
        return out;
    }
};
