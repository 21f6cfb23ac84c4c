// The NVR area a Z-Wave chip hands back, explained line by line for the operator. Input
// shorter than the area is filled with 0xFF, as an erased area reads; bit 0 of the first
// byte writes the true CRC into the area first, so that both verdicts are reached.
//
// Oracles: the raw form is the plain form behind one "Raw Data=" line of every byte and two
// empty lines; every line is "name=value" or empty; the CRC line is the one but last and
// says "OK (PASS)" exactly when the stored CRC is the computed one; the last line is the
// hardware version byte.

#include "FuzzSupport.h"

#include "formats/ZWaveNvr.h"
#include "link/BrixInfo.h"

#include <array>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte();
    const QByteArray bytes = in.take(ZWaveNvrSize);
    std::array<std::uint8_t, ZWaveNvrSize> area;
    area.fill(0xFF);
    std::copy(bytes.begin(), bytes.end(), area.begin());
    std::uint16_t stored = 0;
    std::uint16_t computed = 0;
    CalculateNVRChecksum(area, stored, computed);
    if (mode & 1) {
        area[126] = std::uint8_t(computed >> 8);
        area[127] = std::uint8_t(computed);
    }
    const bool match = CalculateNVRChecksum(area, stored, computed) && stored == computed;
    const QByteArray detail = QByteArray(reinterpret_cast<const char *>(area.data()), ZWaveNvrSize).toHex(' ');

    QStringList plain;
    QStringList raw;
    DecodeNVRBytes(area, plain, false);
    DecodeNVRBytes(area, raw, true);

    FUZZ_CHECK(raw.size() == plain.size() + 3 && raw.mid(3) == plain, detail);
    FUZZ_CHECK(raw.at(1).isEmpty() && raw.at(2).isEmpty(), detail);
    QString rawLine = QStringLiteral("Raw Data=");
    for (const std::uint8_t b : area)
        rawLine += QStringLiteral("[%1]").arg(b, 2, 16, QLatin1Char('0')).toUpper();
    FUZZ_CHECK(raw.at(0) == rawLine, detail + " -> " + raw.at(0).toUtf8());
    for (const QString &line : plain)
        FUZZ_CHECK(line.isEmpty() || line.indexOf(QLatin1Char('=')) > 0 || line == QLatin1String("NVR layout rev not supported"),
                   detail + " -> " + line.toUtf8());

    FUZZ_CHECK(plain.size() >= 2, detail);
    const QString &crcLine = plain.at(plain.size() - 2);
    FUZZ_CHECK(crcLine.startsWith(QLatin1String("CRC16 Checksum=0x")), detail);
    FUZZ_CHECK(crcLine.endsWith(QLatin1String(" OK (PASS)")) == match, detail + " -> " + crcLine.toUtf8());
    // The hardware version byte follows the CRC.
    FUZZ_CHECK(plain.last().compare(QStringLiteral("Hardware Version=0x%1").arg(area[128], 2, 16, QLatin1Char('0')),
                                    Qt::CaseInsensitive) == 0,
               detail + " -> " + plain.last().toUtf8());
    return 0;
}
