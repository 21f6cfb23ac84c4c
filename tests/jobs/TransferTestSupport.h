#pragma once
// Small makers of test data for the memory transfer tests.

#include "engine/RecordOps.h"

#include <QByteArray>
#include <QMap>
#include <QRandomGenerator>
#include <QStringList>

#include <cstdint>
#include <initializer_list>

inline QByteArray bytes(std::initializer_list<int> values)
{
    QByteArray out;
    for (int v : values)
        out.append(char(v));
    return out;
}

// One Intel hex data record at a 16-bit address, with its checksum and a line break.
inline QByteArray intelRecord(int address, const QByteArray &data)
{
    QByteArray record = bytes({int(data.size()), (address >> 8) & 0xFF, address & 0xFF, 0}) + data;
    int sum = 0;
    for (char c : record)
        sum += quint8(c);
    record.append(char((0x100 - (sum & 0xFF)) & 0xFF));
    return ':' + record.toHex().toUpper() + "\r\n";
}

// S-records of 16 bytes with their header and end record: S1, S2 or S3 data records with
// 2, 3 or 4 address bytes.
inline QByteArray sRecords(int address, const QByteArray &data, char type = '1')
{
    const auto line = [](char kind, const QByteArray &body) {
        QByteArray record = QByteArray(1, char(body.size() + 1)) + body;
        int sum = 0;
        for (char c : record)
            sum += std::uint8_t(c);
        record.append(char(~sum & 0xFF));
        return QByteArray("S") + kind + record.toHex().toUpper() + "\r\n";
    };
    const int addressBytes = type - '0' + 1;
    const auto addressField = [&](int at) {
        QByteArray field;
        for (int shift = 8 * (addressBytes - 1); shift >= 0; shift -= 8)
            field.append(char((at >> shift) & 0xFF));
        return field;
    };
    QByteArray text = line('0', QByteArray("\0\0HDR", 5));
    for (int i = 0; i < data.size(); i += 16)
        text += line(type, addressField(address + i) + data.mid(i, 16));
    return text + line(char('9' - (addressBytes - 2)), addressField(0));
}

// An image of random bytes; with noBlank it holds no 0xFF, so that no block of it is blank
// by chance.
inline QByteArray randomImage(int size, quint32 seed, bool noBlank = true)
{
    QRandomGenerator random(seed);
    QByteArray image(size, '\0');
    for (char &b : image)
        b = char(random.bounded(0, noBlank ? 0xFF : 0x100));
    return image;
}

// Record fields from a table of the test's own; stores are noted.
struct TableRecords : RecordOps
{
    using RecordOps::RecordOps;
    QMap<QString, QString> fields;
    QStringList stored;

    bool GetWriteData(int, QString &value, const QString &reference, QString &message) override
    {
        if (!fields.contains(reference)) {
            message = QStringLiteral("No data found at ") + reference;
            return false;
        }
        value = fields.value(reference);
        return true;
    }
    bool DBData(bool, int, QString table, QString field, const QString &value, bool &, QString &) override
    {
        stored << table + QLatin1Char('.') + field + QLatin1Char('=') + value;
        return true;
    }
    bool LogDiagnosticInfo(int, QString &) override { return true; }
};
