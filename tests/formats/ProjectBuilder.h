// Emits the bytes of a project file from its fields, block by block, so loader tests can
// describe a project instead of carrying one. Independent of the loader's own code.

#pragma once

#include <QByteArray>
#include <QFile>
#include <QString>

#include <cstdint>

struct ProjectBuilder
{
    QByteArray mark = "VANT";
    QByteArray name = "Unit project";
    std::uint16_t pageSize = 256;     // header page size; 264 makes flash blocks 267 bytes
    std::uint32_t programmerType = 3;
    std::uint16_t flashStart = 3;     // store pages of the configuration image
    int flashPages = 2;
    int eepromPages = 1;
    int padBlocks = 0;
    int blockCountAdjust = 0;         // added to the header's block count
    QByteArray projectName = "UNIT-ID";
    // The header's other bytes (block count, mark, name, programmer type and page size go
    // over them); empty: zeros.
    QByteArray headerBase;
    // The configuration image's other bytes (the name and page addresses go over them) and
    // the fuse image; empty: zeros and an erased fuse image.
    QByteArray configBase;
    QByteArray fuse;

    int crcBlocks() const { return (flashPages + eepromPages + 255) / 256; }

    static QByteArray block(QByteArray data, int dataSize, std::uint16_t number)
    {
        data.resize(dataSize, '\0');
        data.append(char(number >> 8));
        data.append(char(number & 0xFF));
        int sum = 0;
        for (char c : data)
            sum += std::uint8_t(c);
        data.append(char((256 - sum % 256) % 256));
        return data;
    }

    QByteArray header() const
    {
        QByteArray h = headerBase.leftJustified(249, '\0', true);
        const int count = 3 + flashPages + eepromPages + crcBlocks() + padBlocks + blockCountAdjust;
        for (int i = 0; i < 4; ++i)
            h[i] = char(std::uint32_t(count) >> (8 * i));
        h.replace(4, 4, mark.left(4));
        h.replace(8, name.size(), name);
        for (int i = 0; i < 4; ++i)
            h[119 + i] = char(programmerType >> (8 * i));
        h[233] = char(pageSize & 0xFF);
        h[234] = char(pageSize >> 8);
        return h;
    }

    QByteArray config() const
    {
        QByteArray c = configBase.leftJustified(186, '\0', true);
        c.replace(0, projectName.size(), projectName);
        auto put = [&c](int at, int value) {
            c[at] = char((value >> 8) & 0xFF);
            c[at + 1] = char(value & 0xFF);
        };
        put(122, flashStart);
        put(124, flashStart + flashPages);
        put(126, flashStart + flashPages + eepromPages);
        return c;
    }

    // Page j of a memory holds its tag and j in every byte pair, so a misplaced block shows.
    static QByteArray page(char tag, int j, int size)
    {
        QByteArray p(size, tag);
        for (int i = 1; i < size; i += 2)
            p[i] = char(j);
        return p;
    }

    QByteArray bytes() const
    {
        QByteArray out = block(header(), 256, 0) + block(config(), 256, 1) + block(fuse.isEmpty() ? QByteArray(256, char(0xFF)) : fuse, 256, 2);
        std::uint16_t n = 3;
        const int flashData = pageSize == 264 ? 264 : 256;
        for (int j = 0; j < flashPages; ++j)
            out += block(page('F', j, flashData), flashData, n++);
        for (int j = 0; j < eepromPages; ++j)
            out += block(page('E', j, 256), 256, n++);
        for (int j = 0; j < crcBlocks(); ++j)
            out += block(page('C', j, 256), 256, n++);
        for (int j = 0; j < padBlocks; ++j)
            out += block(QByteArray(256, char(0xFF)), 256, n++);
        return out;
    }

    bool writeTo(const QString &path) const
    {
        QFile f(path);
        const QByteArray out = bytes();
        return f.open(QIODevice::WriteOnly) && f.write(out) == out.size();
    }
};
