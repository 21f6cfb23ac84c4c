// Z-Wave provisioning QR strings as a scanner or a hand edit gives them, and the hexadecimal
// text the five-digit groups come from. The first input byte chooses: with bit 0 set the
// string gets its true checksum first, so that the block scan behind the checksum is
// reached at all. The explanation grows no faster than the string; a string is valid only
// with its true checksum, and a string with its true checksum never reads as "Invalid CRC".
// Hexadecimal text of up to 256 bytes turned into groups and back is the same text.

#include "FuzzSupport.h"

#include "formats/ZWaveQRCode.h"
#include "platform/UtilsVCL.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte();
    const QByteArray hexSource = in.chunk(600);
    QString qr = QString::fromUtf8(in.rest());
    if ((mode & 1) && qr.size() >= 9)
        qr.replace(4, 5, ZWaveQR::checksum(qr));
    const QByteArray detail = qr.left(2000).toUtf8();

    RichLines view;
    QString typeText;
    const bool valid = DecodeQRCode(view, qr, typeText);
    FUZZ_CHECK(view.count() >= 1 && view.count() <= 40 + 16 * (qr.size() / 4 + 1), detail);
    if (valid && !qr.isEmpty())
        FUZZ_CHECK(qr.size() >= 40 && qr.mid(4, 5) == ZWaveQR::checksum(qr), detail);
    if (qr.size() >= 40 && qr.mid(4, 5) == ZWaveQR::checksum(qr))
        FUZZ_CHECK(!view.texts().contains(QStringLiteral("ERROR - Invalid CRC")), detail);

    // Whatever comes, the groups decode: at most eight hexadecimal digits for five characters.
    FUZZ_CHECK(Decode16BitsTo5Decimals(qr).size() <= (qr.size() / 5 + 1) * 8, detail);

    // Pairs of hexadecimal digits: encoded and decoded again, the same text in upper case,
    // an odd last byte filled to a word with zeros.
    QString hex = Fuzz::fromAlphabet(hexSource, QLatin1String("0123456789ABCDEFabcdef"));
    hex.truncate(hex.size() & ~1);
    QString expected = hex.toUpper();
    if (expected.size() % 4 == 2)
        expected += QLatin1String("00");
    try {
        const QString encoded = Encode16BitsTo5Decimals(hex);
        FUZZ_CHECK(hex.size() / 2 <= ZWaveQR::MaxEncodedBytes, hex.toLatin1());
        FUZZ_CHECK(encoded.size() == (hex.size() / 2 + 1) / 2 * 5, hex.toLatin1());
        FUZZ_CHECK(Decode16BitsTo5Decimals(encoded) == expected, hex.toLatin1() + " -> " + encoded.toLatin1());
    } catch (const EConvertError &) {
        FUZZ_CHECK(hex.size() / 2 > ZWaveQR::MaxEncodedBytes, hex.toLatin1());
    }
    return 0;
}
