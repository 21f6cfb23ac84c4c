// Label macros: the macro list of a print line, the sub-string forms and the checksum macro.

#include "formats/LabelMacros.h"

#include "formats/ZWaveQRCode.h"
#include "platform/UtilsVCL.h"

#include <QList>

#include <algorithm>
#include <optional>
#include <utility>

namespace {

// How much text behind a macro's key is searched for the "%" that closes its options.
constexpr int OptionWindow = 10000;
// How much text behind "%CHECKSUM%" is hashed, at most.
constexpr int ChecksumWindow = 1000;

// An option's number; -1 when it is not one.
int optionNumber(const QString &text)
{
    bool ok = false;
    const int n = text.toInt(&ok);
    return ok ? n : -1;
}

// The class library's Copy: from position start (from 1; below 1 counts as 1), length
// characters, fewer at the end.
QString copy(const QString &value, int start, int length)
{
    start = std::max(start, 1);
    if (start > value.size() || length < 1)
        return {};
    return value.mid(start - 1, length);
}

// The value an occurrence with these options stands for; nothing when the options end the
// expansion (an empty list, or a start or length that is missing or negative).
std::optional<QString> transformed(const QStringList &options, QString value)
{
    if (options.isEmpty() || options.first().isEmpty())
        return std::nullopt;
    for (const QString &option : options) {
        if (option == QLatin1String("STRIPDASHES")) {
            value.remove(QLatin1Char('-'));
        } else if (option == QLatin1String("ENCODE16BITSTO5DECIMALS")) {
            value = Encode16BitsTo5Decimals(value);
        } else if (option == QLatin1String("HEXTOASCII")) {
            value = HexToASCII(value);
        } else if (option.startsWith(QLatin1String("SUB"))) {
            const qsizetype eq = option.indexOf(QLatin1Char('='));
            const QString range = eq < 0 ? QString() : option.mid(eq + 1);
            const int start = optionNumber(gGetWord(range, 1, QStringLiteral(",")));
            const int length = optionNumber(gGetWord(range, 2, QStringLiteral(",")));
            if (start < 0 || length < 0)
                return std::nullopt;
            value = copy(value, start, length);
        } else {
            // The short form #start#length admits no other option.
            const int start = optionNumber(options.value(0));
            const int length = optionNumber(options.value(1));
            if (start < 0 || length < 0)
                return std::nullopt;
            return copy(value, start, length);
        }
    }
    return value;
}

} // namespace

MacroList MacroListFromPrintLine(const QString &line)
{
    const QString hash = QStringLiteral("#");
    const QString at = QStringLiteral("@");
    MacroList list;
    for (int n = 3;; ++n) {
        const QString item = gGetWord(line, n, hash).trimmed();
        if (item.isEmpty())
            break;
        const QString name = gGetWord(item, 1, at).trimmed();
        const QString value = gGetWord(item, 2, at).trimmed();
        if (!name.isEmpty()) {
            list << name + QLatin1Char('=') + value;
            continue;
        }
        list << QStringLiteral("%SERIAL%=") + value;
        const QString second = gGetWord(item, 3, at).trimmed();
        if (!second.isEmpty())
            list << QStringLiteral("%SERIAL2%=") + second;
    }
    return list;
}

QString ReplaceWithSerialSubString(const QString &text, const QString &macro, const QString &value)
{
    QString key = macro;
    if (key.endsWith(QLatin1Char('%')))
        key.chop(1);
    if (!key.endsWith(QLatin1Char('#')))
        key += QLatin1Char('#');

    // Occurrences expanded so far, with their values: an identical occurrence further on
    // takes the same value, also behind the occurrence that ends the expansion. Text that
    // was inserted is never searched again.
    QList<std::pair<QString, QString>> expanded;
    auto expandedAt = [&expanded](QStringView rest) -> const std::pair<QString, QString> * {
        for (const auto &e : expanded)
            if (rest.startsWith(e.first))
                return &e;
        return nullptr;
    };

    QString done;
    QString rest = text;
    for (;;) {
        const qsizetype pos = rest.indexOf(key);
        if (pos < 0)
            break;
        QString occurrence;
        QString replacement;
        if (const auto *e = expandedAt(QStringView(rest).sliced(pos))) {
            occurrence = e->first;
            replacement = e->second;
        } else {
            const QString window = rest.mid(pos + key.size(), OptionWindow);
            const qsizetype close = window.indexOf(QLatin1Char('%'));
            if (close < 0)
                break;
            const std::optional<QString> v = transformed(window.left(close).split(QLatin1Char('#')), value);
            if (!v)
                break;
            occurrence = key + window.left(close + 1);
            replacement = *v;
            expanded.append({occurrence, replacement});
        }
        done += QStringView(rest).first(pos);
        done += replacement;
        rest.remove(0, pos + occurrence.size());
    }

    qsizetype p = 0;
    for (qsizetype q = rest.indexOf(key); q >= 0; q = rest.indexOf(key, p)) {
        if (const auto *e = expandedAt(QStringView(rest).sliced(q))) {
            done += QStringView(rest).sliced(p, q - p);
            done += e->second;
            p = q + e->first.size();
        } else {
            done += QStringView(rest).sliced(p, q - p + 1);
            p = q + 1;
        }
    }
    done += QStringView(rest).sliced(p);
    return done;
}

QString ReplaceChecksum(const QString &text, const QString &macro)
{
    if (macro.isEmpty())
        return text;
    QString result = text;
    for (qsizetype pos = result.indexOf(macro); pos >= 0;) {
        QString data = result.mid(pos + macro.size(), ChecksumWindow);
        // The data ends with its line (a label line ends in CR LF) and before the next
        // printer command.
        for (QChar end : {QLatin1Char('\n'), QLatin1Char('\r'), QLatin1Char('^')}) {
            const qsizetype cut = data.indexOf(end);
            if (cut >= 0)
                data.truncate(cut);
        }
        const QString digits = ZWaveQR::checkDigits(data);
        // The digits go where the data was hashed for: an earlier "%checksum%" in other
        // letter case is no macro and stays.
        result.replace(pos, macro.size(), digits);
        pos = result.indexOf(macro, pos + digits.size());
    }
    return result;
}
