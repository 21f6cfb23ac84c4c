#pragma once
// A collection file of three projects for the project picker, with companion files:
//   0 BETA     a Target Run project with the SFM module, no companion file, no build date
//   1 ALPHA_1  ends in programming mode, a JTAG family, chained to the next project,
//              companion ALPHA.BRIX naming its device
//   2 GAMMA    remote start-stop alone (no project type), companion without the key
// The station's locale is British English while a test runs, so dates read one way.

#include "formats/CollectionBuilder.h"

#include <QDir>
#include <QFile>
#include <QLocale>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <cstring>

namespace picker {

// Header bytes under the builder's fields: version, author, interface, build date, minimum
// firmware and tools build.
inline QByteArray headerBase(const QByteArray &version, const QByteArray &author, std::uint8_t interfaceCode,
                             const QByteArray &buildDate, const QByteArray &minFirmware, const QByteArray &toolsBuild)
{
    QByteArray h(249, '\0');
    h.replace(40, 4, version);
    h.replace(54, author.size(), author);
    h[123] = char(interfaceCode);
    h.replace(131, 8, buildDate);
    h.replace(227, minFirmware.size(), minFirmware);
    h.replace(239, toolsBuild.size(), toolsBuild);
    return h;
}

// The day-count form of a build date.
inline QByteArray dayCount(double days)
{
    QByteArray out(8, '\0');
    std::uint64_t raw = 0;
    std::memcpy(&raw, &days, sizeof raw);
    for (int i = 0; i < 8; ++i)
        out[i] = char(raw >> (8 * i));
    return out;
}

// The "P" form: day, month, year (little-endian), hour, minute, second.
inline QByteArray stamped(int day, int month, int year, int hour, int minute, int second)
{
    QByteArray out(8, '\0');
    out[0] = 'P';
    out[1] = char(day);
    out[2] = char(month);
    out[3] = char(year & 0xFF);
    out[4] = char(year >> 8);
    out[5] = char(hour);
    out[6] = char(minute);
    out[7] = char(second);
    return out;
}

// Configuration bytes under the builder's fields: family, signature bytes 96.., flag words.
inline QByteArray configBase(std::uint8_t family, const QByteArray &signatureBytes, std::uint16_t flags0,
                             std::uint16_t flags1)
{
    QByteArray c(186, '\0');
    c[52] = char(family);
    c.replace(96, signatureBytes.size(), signatureBytes);
    c[128] = char(flags0 >> 8);
    c[129] = char(flags0 & 0xFF);
    c[130] = char(flags1 >> 8);
    c[131] = char(flags1 & 0xFF);
    return c;
}

class PickerCollection : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        m_locale = QLocale();
        QLocale::setDefault(QLocale(QLocale::English, QLocale::UnitedKingdom));

        ProjectBuilder beta;
        beta.projectName = "BETA";
        beta.name = "Beta board";
        beta.headerBase = headerBase(QByteArray("\x01\x00\x00\x07", 4), "Ann", 15, dayCount(0.0), "", "1.0");
        beta.configBase = configBase(0, QByteArray("\x1E\x95\x0F", 3), 0x0000, 0x4400);

        ProjectBuilder alpha;
        alpha.projectName = "ALPHA_1";
        alpha.name = "Alpha board";
        alpha.headerBase = headerBase(QByteArray("\x02\x0A\xFF\x00", 4), "Bob Smith", 5,
                                      stamped(14, 3, 2024, 9, 5, 30), "4.12", "1234567890");
        // Family 9: a 3-byte signature, then a 32-bit JTAG id with its top bit set.
        alpha.configBase = configBase(9, QByteArray("\x1E\x97\x02\x89\x70\x20\x3F", 7), 0x8000, 0x0000);
        alpha.fuse = QByteArray(256, char(0xFF));
        alpha.fuse[150] = 0x00;
        alpha.fuse[151] = 0x20;

        ProjectBuilder gamma;
        gamma.projectName = "GAMMA";
        gamma.name = "Gamma";
        gamma.headerBase = headerBase(QByteArray("\x00\x00\x00\x01", 4), "", 99, dayCount(45365.5), "1.0", "");
        gamma.configBase = configBase(0, QByteArray("\x00\x00\x42", 3), 0x0000, 0x0800);
        gamma.padBlocks = 2;

        CollectionBuilder collection;
        collection.projects = {beta, alpha, gamma};
        collectionFile = dir.filePath(QStringLiteral("Line.BPC"));
        ASSERT_TRUE(write(collectionFile, collection.bytes()));
        ASSERT_TRUE(write(dir.filePath(QStringLiteral("ALPHA.BRIX")), "[Target]\r\nDevice Name=ATmega2560\r\n"));
        ASSERT_TRUE(write(dir.filePath(QStringLiteral("GAMMA.BRIX")), "[Target]\r\nFamily=AVR\r\n"));
    }

    void TearDown() override { QLocale::setDefault(m_locale); }

    static bool write(const QString &path, const QByteArray &bytes)
    {
        QFile f(path);
        return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
    }

    QString projectFolder() const { return QDir(dir.path()).absolutePath() + QLatin1Char('/'); }

    QTemporaryDir dir;
    QString collectionFile;

private:
    QLocale m_locale;
};

} // namespace picker
