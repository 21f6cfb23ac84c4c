#pragma once
// Small makers of test data for the memory transfer tests.

#include "engine/RecordOps.h"

#include <QByteArray>
#include <QMap>
#include <QRandomGenerator>
#include <QStringList>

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
