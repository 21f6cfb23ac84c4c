/*
 * Turns a flat map of slash-separated keys into ini text in memory; nothing here touches a file.
 * The keys are regrouped by section, then each value passes two stages: it becomes a text, with a
 * type tag where it needs one, and that text is escaped and quoted as it is appended. The second
 * stage recognises binary data by the tag the first one wrote, so the two must change together.
 */
#include "platform/SettingsText.h"

#include <QDataStream>
#include <QIODevice>
#include <QStringList>

namespace {

const char kHex[] = "0123456789ABCDEF";

// A section or key name: letters, digits, '_', '-' and '.' as they are, '/' as '\', every
// other character as %XX or %UXXXX.
void appendName(const QString &name, QByteArray &out)
{
    // Works on UTF-16 units: a blank becomes %20, U+20AC becomes %U20AC, and a character outside
    // the BMP becomes two %U groups, one for each surrogate.
    for (const QChar c : name) {
        const char16_t ch = c.unicode();
        if (ch == u'/') {
            out += '\\';
        } else if ((ch >= u'a' && ch <= u'z') || (ch >= u'A' && ch <= u'Z') || (ch >= u'0' && ch <= u'9') || ch == u'_'
                   || ch == u'-' || ch == u'.') {
            out += char(ch);
        } else if (ch <= 0xFF) {
            out += '%';
            out += kHex[ch / 16];
            out += kHex[ch % 16];
        } else {
            out += "%U";
            for (int shift = 12; shift >= 0; shift -= 4)
                out += kHex[(ch >> shift) & 0xF];
        }
    }
}

// One value's text: escapes for control characters, quotes around a text holding ';', ','
// or '=', or starting or ending with a blank. Binary data (a text of Latin-1 characters)
// has every character from 0x7F up escaped; other text is UTF-8.
void appendValueText(const QString &text, QByteArray &out)
{
    // Only variantText's own tags match here: it doubles the '@' of an ordinary text, so a string
    // "@ByteArray(x" arrives as "@@ByteArray(x" and is written as text.
    const bool binary = text.startsWith(QLatin1String("@ByteArray(")) || text.startsWith(QLatin1String("@Variant("));
    const qsizetype start = out.size();
    bool quote = false;
    // A numeric escape has no end mark, so a hex digit right after it would be read as part of it.
    // Such digits are escaped too, and the flag stays set through a run of them: U+0001 followed
    // by "AB" gives \x1\x41\x42.
    bool escapeNextIfHexDigit = false;
    for (qsizetype i = 0; i < text.size(); ++i) {
        const char16_t ch = text.at(i).unicode();
        if (ch == u';' || ch == u',' || ch == u'=')
            quote = true;
        const bool hexDigit = (ch >= u'0' && ch <= u'9') || (ch >= u'a' && ch <= u'f') || (ch >= u'A' && ch <= u'F');
        if (escapeNextIfHexDigit && hexDigit) {
            out += "\\x" + QByteArray::number(ch, 16);
            continue;
        }
        escapeNextIfHexDigit = false;
        switch (ch) {
        case u'\0':
            out += "\\0";
            escapeNextIfHexDigit = true;
            break;
        case u'\a': out += "\\a"; break;
        case u'\b': out += "\\b"; break;
        case u'\f': out += "\\f"; break;
        case u'\n': out += "\\n"; break;
        case u'\r': out += "\\r"; break;
        case u'\t': out += "\\t"; break;
        case u'\v': out += "\\v"; break;
        case u'"':
        case u'\\':
            out += '\\';
            out += char(ch);
            break;
        default:
            if (ch <= 0x1F || (ch >= 0x7F && binary)) {
                out += "\\x" + QByteArray::number(ch, 16);
                escapeNextIfHexDigit = true;
            } else if (binary || ch < 0x80) {
                out += char(ch);
            } else if (text.at(i).isHighSurrogate() && i + 1 < text.size()) {
                // The two halves are converted together, since a lone surrogate has no UTF-8 form.
                out += text.mid(i, 2).toUtf8();
                ++i;
            } else {
                out += QString(text.at(i)).toUtf8();
            }
        }
    }
    // Looks only at the bytes added since start, as out already holds the key and any earlier list
    // items. An empty text stays unquoted.
    if (quote || (start < out.size() && (out.at(start) == ' ' || out.back() == ' '))) {
        out.insert(start, '"');
        out += '"';
    }
}

QString variantText(const QVariant &value)
{
    switch (value.metaType().id()) {
    case QMetaType::UnknownType:
        return QStringLiteral("@Invalid()");
    case QMetaType::QByteArray:
        // Latin-1 maps each byte to one character, which lets appendValueText escape the data byte
        // by byte.
        return QLatin1String("@ByteArray(") + QLatin1String(value.toByteArray()) + QLatin1Char(')');
    case QMetaType::QString:
    case QMetaType::Int:
    case QMetaType::UInt:
    case QMetaType::LongLong:
    case QMetaType::ULongLong:
    case QMetaType::Bool:
    case QMetaType::Double: {
        QString text = value.toString();
        if (text.contains(QChar::Null))
            return QLatin1String("@String(") + text + QLatin1Char(')');
        // A leading '@' announces a type tag, so a text's own is doubled: "@home" is stored as
        // "@@home".
        if (text.startsWith(QLatin1Char('@')))
            text.prepend(QLatin1Char('@'));
        return text;
    }
    default: {
        // Whatever else a hand-edited file held comes back as QSettings stores it.
        QByteArray bytes;
        QDataStream stream(&bytes, QIODevice::WriteOnly);
        // The stream format is part of the stored value: a reader has to decode with the same
        // version.
        stream.setVersion(QDataStream::Qt_4_0);
        stream << value;
        return QLatin1String("@Variant(") + QLatin1String(bytes) + QLatin1Char(')');
    }
    }
}

void appendValue(const QVariant &value, QByteArray &out)
{
    const int type = value.metaType().id();
    // A QVariantList of one item goes on to variantText and is stored whole as @Variant, because a
    // single item written bare would read back as a plain value and not as a list.
    if (type == QMetaType::QStringList || (type == QMetaType::QVariantList && value.toList().size() != 1)) {
        const QVariantList items = value.toList();
        if (items.isEmpty())
            out += "@Invalid()";
        for (qsizetype i = 0; i < items.size(); ++i) {
            if (i > 0)
                out += ", ";
            appendValueText(variantText(items.at(i)), out);
        }
        return;
    }
    appendValueText(variantText(value), out);
}

} // namespace

QByteArray settingsText(const QMap<QString, QVariant> &values)
{
    QMap<QString, QMap<QString, QVariant>> sections;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        // Only the first slash splits: "Group/Sub/Name" goes to section "Group" as "Sub/Name",
        // which appendName writes as Sub\Name.
        const qsizetype slash = it.key().indexOf(QLatin1Char('/'));
        if (slash < 0)
            sections[QString()].insert(it.key(), it.value());
        else
            sections[it.key().left(slash)].insert(it.key().mid(slash + 1), it.value());
    }
    QByteArray out;
    for (auto section = sections.cbegin(); section != sections.cend(); ++section) {
        if (section != sections.cbegin())
            out += '\n';
        QByteArray name;
        appendName(section.key(), name);
        // The empty section sorts first and takes the name [General]; a section really called
        // "general", in whatever case, gets the % form so that the two stay apart.
        if (name.isEmpty())
            out += "[General]";
        else if (name.compare("general", Qt::CaseInsensitive) == 0)
            out += "[%General]";
        else
            out += '[' + name + ']';
        out += '\n';
        for (auto it = section.value().cbegin(); it != section.value().cend(); ++it) {
            appendName(it.key(), out);
            out += '=';
            appendValue(it.value(), out);
            out += '\n';
        }
    }
    return out;
}
