// Barcode entries as a scanner or an operator types them, checked against the rules a
// script gives the prompt (lengths, part, HEX or INTEGER, a value or a range, the format).
// The first bytes make the rules; the format is either raw text or, with bit 0 of the mode
// byte, one string conversion built from a flag, a width and a precision between plain text.
//
// Oracles: a refusal always says why; an accepted entry is the trimmed text, meets the
// required and the final length, and its part holds only the type's characters and lies
// within the limits; a built conversion formats exactly as its flag, width and precision say.

#include "FuzzSupport.h"

#include "dialogs/BarcodeValidation.h"
#include "formats/ValueFormats.h"

#include <algorithm>
#include <limits>
#include <optional>

namespace {

// The part's value as the rules read it, independently of the validator: nothing for a
// character the type does not allow or a number too large.
std::optional<qint64> valueOf(const QString &type, const QString &part)
{
    bool ok = false;
    if (type == QLatin1String("HEX")) {
        const qint64 v = qint64(part.toULongLong(&ok, 16));
        const bool digits = std::all_of(part.begin(), part.end(), [](QChar c) { return c.isDigit() || QStringLiteral("abcdefABCDEF").contains(c); });
        return ok && digits ? std::optional<qint64>(v) : std::nullopt;
    }
    const qint64 v = part.toLongLong(&ok, 10);
    const bool digits = std::all_of(part.begin(), part.end(), [](QChar c) { return c >= QLatin1Char('0') && c <= QLatin1Char('9'); });
    return ok && digits ? std::optional<qint64>(v) : std::nullopt;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const std::uint8_t mode = in.byte();
    OperatorPrompts::BarcodeRequest rules;
    rules.requiredLength = int(in.byte() % 24) - 2;
    rules.finalLength = int(in.byte() % 24) - 2;
    rules.partStart = int(in.byte() % 20) - 2;
    rules.partLength = int(in.byte() % 20) - 2;
    const std::uint8_t typeByte = in.byte() % 3;
    rules.type = typeByte == 0 ? QString() : typeByte == 1 ? QStringLiteral("HEX") : QStringLiteral("INTEGER");
    // Limits near the edges of the signed range as often as small ones.
    auto limit = [&in]() -> qint64 {
        const std::uint8_t kind = in.byte() % 4;
        const qint64 n = in.word() | qint64(in.word()) << 16;
        return kind == 0 ? -1 : kind == 1 ? n : kind == 2 ? std::numeric_limits<qint64>::max() - n : qint64(n) << 32;
    };
    rules.minimum = limit();
    rules.maximum = limit();

    // The built conversion: flag, width and precision, with plain text around it.
    const bool leftFlag = in.byte() & 1;
    const int width = in.byte() % 40;
    const int precision = int(in.byte() % 40) - 1;
    const QString before = Fuzz::fromAlphabet(in.chunk(20), QLatin1String("ABC-_ 0"));
    const QString after = Fuzz::fromAlphabet(in.chunk(20), QLatin1String("XYZ.: 9"));
    const QString built = before + QLatin1Char('%') + (leftFlag ? QStringLiteral("-") : QString())
                          + (width ? QString::number(width) : QString())
                          + (precision >= 0 ? QLatin1Char('.') + QString::number(precision) : QString())
                          + QLatin1Char('s') + after;
    const QString rawFormat = QString::fromUtf8(in.chunk(200));
    rules.format = (mode & 1) ? built : rawFormat;
    QString entry = QString::fromUtf8(in.rest());
    if (mode & 2)
        entry = QStringLiteral("  ") + entry + QStringLiteral("\t ");
    const QByteArray detail = (rules.format + QStringLiteral(" | ") + entry).left(2000).toUtf8();

    const BarcodeVerdict verdict = validateBarcode(rules, entry);
    FUZZ_CHECK(verdict.accepted != !verdict.error.isEmpty(), detail);
    if (verdict.accepted) {
        const QString &raw = verdict.raw;
        FUZZ_CHECK(raw.size() <= entry.size() && entry.contains(raw), detail);
        if (!raw.isEmpty())
            FUZZ_CHECK(raw.front().unicode() > 0x20 && raw.back().unicode() > 0x20, detail);
        if (rules.requiredLength >= 1)
            FUZZ_CHECK(raw.size() == rules.requiredLength, detail);
        if (rules.finalLength >= 1)
            FUZZ_CHECK(verdict.formatted.size() == rules.finalLength, detail);
        const QString part = rules.partStart >= 1 && rules.partLength >= 1
                                 ? raw.mid(rules.partStart - 1, rules.partLength) : raw;
        if (!rules.type.isEmpty()) {
            const std::optional<qint64> value = valueOf(rules.type, part);
            // A number too large to read passes as -1, as the prompt always did; a readable one
            // must lie within the limits.
            if (value) {
                if (rules.minimum > -1)
                    FUZZ_CHECK(*value >= rules.minimum, detail);
                if (rules.maximum > -1)
                    FUZZ_CHECK(*value <= rules.maximum, detail);
            }
            for (const QChar c : part)
                FUZZ_CHECK(rules.type == QLatin1String("HEX") ? QStringLiteral("0123456789abcdefABCDEF").contains(c)
                                                              : (c >= QLatin1Char('0') && c <= QLatin1Char('9')),
                           detail);
        }
    }

    // The built conversion, applied to the entry, is plain text around the padded part.
    const QString part = entry.left(100);
    const QString kept = precision >= 0 ? part.left(precision) : part;
    const QString pad(std::max<qsizetype>(0, width - kept.size()), QLatin1Char(' '));
    const std::optional<QString> formatted = formatBarcode(built, part);
    FUZZ_CHECK(formatted && *formatted == before + (leftFlag ? kept + pad : pad + kept) + after,
               built.toUtf8() + " | " + part.toUtf8());
    // Any other format either has its one conversion or is refused; its width is capped, so
    // a script cannot make the value grow without bound.
    if (const std::optional<QString> other = formatBarcode(rawFormat, part))
        FUZZ_CHECK(other->size() <= rawFormat.size() + part.size() + 1000000, rawFormat.toUtf8());
    return 0;
}
