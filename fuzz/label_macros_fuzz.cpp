// Label templates and print lines as a script or a template file holds them: the macro list
// of a print line, the sub-string forms of a serial macro and the "%CHECKSUM%" macro. The
// first input byte chooses: bit 0 builds the template from the words these forms are made
// of (so that the fuzzer reaches them), bit 1 keeps the value to hexadecimal digits.
//
// Oracles: every macro of a print line is NAME=value, at most two for each "#" field; a
// template without the serial key comes back as it was; a single "#STRIPDASHES" form
// between plain text is the value without dashes, whatever forms the value itself holds
// (an inserted value is never expanded); only the 5-decimal encoding may refuse a value;
// no "%CHECKSUM%" is left, and one in front of plain data is its check digits.

#include "FuzzSupport.h"

#include "formats/LabelMacros.h"
#include "formats/ZWaveQRCode.h"
#include "platform/UtilsVCL.h"

namespace {

const QString SerialKey = QStringLiteral("%SERIAL#");
const QString Checksum = QStringLiteral("%CHECKSUM%");

// The pieces of a label line.
QString fromPieces(const QByteArray &bytes)
{
    return Fuzz::fromPieces(
        bytes, {QLatin1String("%SERIAL#"), QLatin1String("%SERIAL%"), QLatin1String("STRIPDASHES"),
                QLatin1String("ENCODE16BITSTO5DECIMALS"), QLatin1String("HEXTOASCII"), QLatin1String("SUB="),
                QLatin1String("#"), QLatin1String("%"), QLatin1String(","), QLatin1String("0"), QLatin1String("1"),
                QLatin1String("2"), QLatin1String("7"), QLatin1String("-"), QLatin1String("A"), QLatin1String("@"),
                QLatin1String("%CHECKSUM%"), QLatin1String("%checksum%"), QLatin1String("^FD"), QLatin1String("\r\n"),
                QLatin1String(" "), QLatin1String("Table.Field"), QLatin1String("%SERIAL2#"), QLatin1String("x")});
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte();
    const QByteArray valueBytes = in.chunk(300);
    const QByteArray plainBytes = in.chunk(300);
    const QByteArray rest = in.rest();
    const QString text = (mode & 1) ? fromPieces(rest) : QString::fromUtf8(rest);
    const QString value = (mode & 2) ? Fuzz::fromAlphabet(valueBytes, QLatin1String("0123456789ABCDEFabcdef-"))
                                     : QString::fromUtf8(valueBytes);
    // Text that holds no macro sign and no line or command end.
    const QString plain = Fuzz::fromAlphabet(plainBytes, QLatin1String("ABCXYZ019-_.:;=# /@"));
    const QByteArray detail = (text + QStringLiteral(" | ") + value).left(2000).toUtf8();

    // The print line: fields from the third on, each NAME=value.
    const MacroList macros = MacroListFromPrintLine(text);
    FUZZ_CHECK(macros.size() <= 2 * text.count(QLatin1Char('#')), detail);
    for (const QString &macro : macros)
        FUZZ_CHECK(macro.contains(QLatin1Char('=')), detail + " -> " + macro.toUtf8());

    // The serial macro's forms over the whole template.
    try {
        const QString expanded = ReplaceWithSerialSubString(text, QStringLiteral("%SERIAL%"), value);
        if (!text.contains(SerialKey))
            FUZZ_CHECK(expanded == text, detail);
    } catch (const EConvertError &) {
        FUZZ_CHECK(text.contains(QLatin1String("ENCODE16BITSTO5DECIMALS")), detail);
    }
    QString noDashes = value;
    noDashes.remove(QLatin1Char('-'));
    const QString single = ReplaceWithSerialSubString(plain + SerialKey + QStringLiteral("STRIPDASHES%") + plain,
                                                      QStringLiteral("%SERIAL%"), value);
    FUZZ_CHECK(single == plain + noDashes + plain, detail + " -> " + single.toUtf8());

    // The checksum macro: none stays, and in front of plain data it is that data's digits.
    const QString summed = ReplaceChecksum(text);
    FUZZ_CHECK(!summed.contains(Checksum), detail + " -> " + summed.toUtf8());
    if (!text.contains(Checksum))
        FUZZ_CHECK(summed == text, detail);
    const QString line = ReplaceChecksum(plain + Checksum + plain + QStringLiteral("^FS"));
    FUZZ_CHECK(line == plain + ZWaveQR::checkDigits(plain.left(1000)) + plain + QStringLiteral("^FS"),
               plain.toUtf8() + " -> " + line.toUtf8());
    return 0;
}
