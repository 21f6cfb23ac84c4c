/*
 * Reads an ini file into a list of lines, answers lookups from it and writes the list back,
 * keeping the text of lines it did not change. Lookups and edits first go through refresh, which
 * loads the file again when needed, then through an index of line numbers built on demand; an edit
 * that shifts lines must drop that index. An edit ends in commit, which saves at once in
 * WriteThrough mode and leaves Buffered changes for UpdateFile. The form that decode finds is
 * remembered so that encode can write it again, and static helpers turn values into numbers and
 * back.
 */
#include "platform/IniFile.h"

#include "platform/AtomicFile.h"
#include "platform/CodePage.h"
#include "platform/Secrets.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QRegularExpression>
#include <QStringEncoder>

#include <sys/stat.h>

#include <algorithm>
#include <cmath>

namespace {

Q_LOGGING_CATEGORY(lcIni, "corvane.platform.ini")

bool isBlank(QChar c)
{
    // Only ASCII white space: in Windows-1252 bytes 0x85 and 0xA0 are text ("…" and the
    // no-break space), and QString::trimmed would cut them.
    const ushort u = c.unicode();
    return u == ' ' || (u >= 0x09 && u <= 0x0D);
}

QString trimBlanks(QStringView s)
{
    qsizetype b = 0, e = s.size();
    while (b < e && isBlank(s[b]))
        ++b;
    while (e > b && isBlank(s[e - 1]))
        --e;
    return s.mid(b, e - b).toString();
}

// Names compare as QString::compare without case does: each code point folded on its own
// (QString::toCaseFolded may fold one into several).
QString foldedName(const QString &name)
{
    // ASCII names are folded in place in one pass. The first letter beyond ASCII ends that pass,
    // and the half-folded copy is dropped and built again from name.
    QString out = name;
    bool ascii = true;
    for (QChar &c : out) {
        const ushort u = c.unicode();
        if (u >= 0x80) {
            ascii = false;
            break;
        }
        if (u >= 'A' && u <= 'Z')
            c = QChar(u + ('a' - 'A'));
    }
    if (ascii)
        return out;
    out.clear();
    for (char32_t c : QStringView(name).toUcs4())
        out.append(QChar::fromUcs4(QChar::toCaseFolded(c)));
    return out;
}

const QByteArray kUtf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");

} // namespace

IniFile::IniFile(const QString &fileName, Mode mode, Encoding encoding)
    : m_fileName(fileName), m_localName(QFile::encodeName(fileName)), m_mode(mode), m_encoding(encoding)
{
    load();
}

// Sorts a line into section, key or neither and keeps its text as read, so that a save can give it
// back. A header runs to the last closing bracket, so [a]b] is named a]b, and an opening bracket
// without a closing one makes no header. Text before the first = is the key name, which may be
// empty.
IniFile::Line IniFile::parseLine(const QString &text)
{
    Line line;
    line.text = text;
    const QString t = trimBlanks(text);
    if (t.isEmpty() || t.startsWith(QLatin1Char(';')))
        return line;
    if (t.startsWith(QLatin1Char('['))) {
        const qsizetype close = t.lastIndexOf(QLatin1Char(']'));
        if (close > 0) {
            line.kind = Kind::Section;
            line.name = trimBlanks(QStringView(t).mid(1, close - 1));
        }
        return line;
    }
    const qsizetype eq = t.indexOf(QLatin1Char('='));
    if (eq >= 0) {
        line.kind = Kind::Key;
        line.name = trimBlanks(QStringView(t).left(eq));
    }
    return line;
}

// Expects a key line; the value begins after the first =, so a=b=c reads as b=c. One pair of equal
// quotes is taken off after trimming, which lets a quoted value keep blanks at its ends. A lone
// quote is shorter than two characters and stays.
QString IniFile::valueOf(const Line &line)
{
    const qsizetype eq = line.text.indexOf(QLatin1Char('='));
    QString v = trimBlanks(QStringView(line.text).mid(eq + 1));
    if (v.size() >= 2) {
        const QChar first = v.front();
        if ((first == QLatin1Char('"') || first == QLatin1Char('\'')) && v.back() == first)
            v = v.mid(1, v.size() - 2);
    }
    return v;
}

// A file that stat cannot reach gives a Stamp with its initial values. Inode and device are
// included so that a file swapped for another of equal size and time still counts as changed.
IniFile::Stamp IniFile::currentStamp() const
{
    Stamp s;
    struct stat st;
    if (::stat(m_localName.constData(), &st) != 0)
        return s;
    s.exists = true;
    s.size = st.st_size;
    s.mtimeNs = qint64(st.st_mtim.tv_sec) * 1'000'000'000 + st.st_mtim.tv_nsec;
    s.inode = st.st_ino;
    s.device = st.st_dev;
    return s;
}

void IniFile::load() const
{
    m_lines.clear();
    m_bom.clear();
    m_utf8 = false;
    m_ascii = true;
    m_utf16Read8Bit = false;
    dropIndex();
    // Taken before the bytes are read: a change that lands in between then differs from this
    // stamp, and a later refresh in WriteThrough mode reads again.
    m_stamp = currentStamp();
    m_stale = false;
    QFile f(m_fileName);
    if (!f.exists())
        return;
    if (!f.open(QIODevice::ReadOnly)) {
        qCWarning(lcIni) << "cannot read" << m_fileName << f.errorString();
        return;
    }
    const QByteArray bytes = f.readAll();
    m_ascii = std::none_of(bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    m_lines = splitLines(decode(bytes, m_encoding, m_utf8WhenNeeded, &m_bom, &m_utf8));
    m_utf16Read8Bit = m_encoding == Encoding::Latin1 && (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF"));
}

// A UTF-8 mark decides first, whatever encoding was asked for; then, with asWritten, the bytes
// themselves; then the given encoding. mark and utf8 report the form found, which load keeps for
// encode.
QString IniFile::decode(const QByteArray &bytes, Encoding encoding, bool asWritten, QByteArray *mark, bool *utf8)
{
    mark->clear();
    *utf8 = false;
    if (bytes.startsWith(kUtf8Mark)) {
        *mark = kUtf8Mark;
        *utf8 = true;
        return QString::fromUtf8(QByteArrayView(bytes).sliced(kUtf8Mark.size()));
    }
    // Read as written: UTF-8 without a mark (as editors on Linux save it) is told by its
    // bytes, since 8-bit text with letters beyond ASCII is hardly ever valid UTF-8 as well;
    // other 8-bit text is Windows-1252.
    if (asWritten && bytes.isValidUtf8()
        && std::any_of(bytes.cbegin(), bytes.cend(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; })) {
        *utf8 = true;
        return QString::fromUtf8(bytes);
    }
    if (encoding == Encoding::Latin1)
        return asWritten ? CodePage::fromWindows1252(bytes) : QString::fromLatin1(bytes);
    for (const char *utf16 : {"\xFF\xFE", "\xFE\xFF"})
        if (bytes.startsWith(utf16))
            *mark = utf16;
    return CodePage::decodeTextFile(bytes);
}

std::vector<IniFile::Line> IniFile::splitLines(const QString &text)
{
    // CR, LF or CR LF ends a line: a value can then never hold a line break, which no
    // write could give back.
    std::vector<Line> lines;
    qsizetype start = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text.at(i) != QLatin1Char('\r') && text.at(i) != QLatin1Char('\n'))
            continue;
        lines.push_back(parseLine(text.mid(start, i - start)));
        if (text.at(i) == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
            ++i;
        start = i + 1;
    }
    // The final line break ends the last line, it does not start one.
    if (start < text.size())
        lines.push_back(parseLine(text.mid(start)));
    return lines;
}

// Follows the form decode found. UTF-8 text gets m_bom in front, which is empty for a file read
// without a mark, so that file stays without one.
QByteArray IniFile::encode(const QString &text) const
{
    if (m_utf8)
        return m_bom + text.toUtf8();
    if (m_encoding == Encoding::Latin1 && !m_utf8WhenNeeded)
        return text.toLatin1();
    if (m_bom.isEmpty()) {
        QByteArray out = CodePage::encodeWindows1252(text);
        // Read as written, 8-bit text whose bytes also make valid UTF-8 ("Ã©") would come back
        // as other letters ("é"): such a file goes over to UTF-8 with its mark instead.
        if (!m_utf8WhenNeeded || !out.isValidUtf8()
            || std::none_of(out.cbegin(), out.cend(), [](char c) { return static_cast<unsigned char>(c) >= 0x80; }))
            return out;
        qCInfo(lcIni).noquote() << m_fileName << "is written as UTF-8 from now on: its 8-bit text would read back"
                                << "as other letters";
        m_bom = kUtf8Mark;
        m_utf8 = true;
        return m_bom + text.toUtf8();
    }
    // What is left has a UTF-16 mark, whose first byte tells the byte order: FF FE is
    // little-endian. The encoder adds no mark itself, so m_bom goes in front.
    QStringEncoder encoder(m_bom.startsWith('\xFF') ? QStringConverter::Utf16LE : QStringConverter::Utf16BE);
    return m_bom + QByteArray(encoder.encode(text));
}

QString IniFile::textOf(const QByteArray &bytes, Encoding encoding, bool asWritten)
{
    QByteArray mark;
    bool utf8 = false;
    return decode(bytes, encoding, asWritten, &mark, &utf8);
}

// A stale list is read again whatever the mode. Otherwise the disk is looked at in WriteThrough
// mode alone, and not while m_batches is other than zero, so a batch goes on with the lines it
// has.
void IniFile::refresh() const
{
    if (m_stale || (m_mode == Mode::WriteThrough && m_batches == 0 && currentStamp() != m_stamp))
        load();
}

// Judges bytes without loading an IniFile. The first part of the Verdict is the reason to refuse
// them, empty for readable text; the second lists oddities that do not stop the reading.
IniFile::Verdict IniFile::examine(const QByteArray &bytes, Encoding encoding)
{
    static const QString utf16 = QStringLiteral("the file is UTF-16 text, not the 8-bit text of an ini file");
    if (bytes.isEmpty())
        return {QStringLiteral("the file is empty"), {}};
    if (encoding == Encoding::Latin1 && (bytes.startsWith("\xFF\xFE") || bytes.startsWith("\xFE\xFF")))
        return {utf16, {}};
    const QString text = textOf(bytes, encoding);
    // The test for a zero is needed because a file of line breaks alone would also pass all_of,
    // and that one is not refused here.
    if (text.contains(QChar(0))
        && std::all_of(text.cbegin(), text.cend(), [](QChar c) { return c.isNull() || c == u'\r' || c == u'\n'; }))
        return {QStringLiteral("the file holds only zero bytes, no text"), {}};
    const std::vector<Line> lines = splitLines(text);

    // A zero byte is binary data where a line is no key: in a section header, a comment or a
    // junk line. A key may hold one (scanned data does, and a key line is read whole), and
    // zero bytes that end a line are padding (what a crash leaves after the text): neither
    // stops the reader, and a write, which only adds, changes or drops whole key lines and
    // sections, keeps every other line as it was.
    for (size_t n = 0; n < lines.size(); ++n) {
        const QString &t = lines[n].text;
        const qsizetype zero = lines[n].kind == Kind::Key ? -1 : t.indexOf(QChar(0));
        if (zero < 0 || std::all_of(t.cbegin() + zero, t.cend(), [](QChar c) { return c.isNull(); }))
            continue;
        // Text of 8-bit characters in UTF-16 without its mark: every other byte is zero.
        const QByteArrayView head = QByteArrayView(bytes).first(std::min<qsizetype>(bytes.size(), 64) & ~1);
        // low counts pairs whose second byte is zero (little-endian), high those whose first byte
        // is. Nine pairs in ten must agree: of 64 bytes, 29 of the 32 pairs are enough, as 29 * 20
        // = 580 reaches 64 * 9 = 576, while 28 give 560.
        qsizetype low = 0, high = 0;
        for (qsizetype i = 0; i < head.size(); i += 2) {
            low += head[i] != 0 && head[i + 1] == 0;
            high += head[i] == 0 && head[i + 1] != 0;
        }
        if (head.size() >= 4 && std::max(low, high) * 2 * 10 >= head.size() * 9)
            return {utf16, {}};
        return {QStringLiteral("the file holds binary data (a zero byte in line %1), not text").arg(n + 1), {}};
    }

    QStringList odd;
    qsizetype outside = 0;
    for (const Line &l : lines) {
        if (l.kind == Kind::Section)
            break;
        outside += l.kind == Kind::Key;
    }
    if (outside > 0)
        odd << QStringLiteral("%1 key line(s) outside any [section], not read").arg(outside);
    qsizetype padding = 0;
    while (padding < text.size() && text.at(text.size() - 1 - padding).isNull())
        ++padding;
    if (padding > 0)
        odd << QStringLiteral("%1 zero bytes after the text").arg(padding);
    return {{}, odd.join(QStringLiteral("; "))};
}

bool IniFile::save()
{
    // Left as it is: the reader said why it cannot read it (examine), and a write would break it.
    if (m_utf16Read8Bit) {
        m_error = QStringLiteral("Cannot write %1: the file is UTF-16 text, not the 8-bit text of an ini file")
                      .arg(m_fileName);
        qCWarning(lcIni).noquote() << m_error;
        return false;
    }
    // Lines are joined with CR LF whatever break they were read with, and the last one gets a
    // break too.
    QString text;
    for (const Line &l : m_lines) {
        text += l.text;
        text += QStringLiteral("\r\n");
    }
    const QByteArray out = encode(text);
    // A configuration with a sealed password is made readable by its user alone; a file that
    // exists keeps the mode it was given.
    const QFileInfo info(m_fileName);
    if (text.contains(QLatin1String(Secrets::kProtectedMarker)) && !info.exists() && info.absoluteDir().exists()
        && !Secrets::preparePrivateFile(m_fileName, false))
        qCWarning(lcIni) << "cannot make private" << m_fileName;
    QString reason;
    if (!AtomicFile::replace(m_fileName, out, &reason)) {
        m_error = QStringLiteral("Cannot write %1: %2").arg(m_fileName, reason);
        qCWarning(lcIni) << m_error;
        return false;
    }
    m_error.clear();
    // The write changed the file; a fresh stamp keeps the next refresh from taking it for a change
    // from outside.
    m_stamp = currentStamp();
    return true;
}

// The last step of an edit. Buffered mode reports success with nothing written yet. After a failed
// save the stale mark makes the next refresh load the file, which drops the edit from memory.
bool IniFile::commit()
{
    if (m_mode == Mode::Buffered)
        return true;
    if (save())
        return true;
    m_stale = true; // what is on disk stays the truth
    return false;
}

bool IniFile::UpdateFile()
{
    if (m_mode == Mode::WriteThrough) {
        refresh();
        return true;
    }
    return save();
}

// Maps folded names to line numbers. Where a name occurs twice the first one wins, and keys are
// filed under the line of their own header, so keys below a repeated [A] do not turn up in lookups
// of A. Keys before the first header are skipped. The numbers are positions in m_lines, so
// inserting or erasing in front of an indexed line makes them wrong.
void IniFile::buildIndex() const
{
    m_sectionIndex.clear();
    m_keyIndex.clear();
    int header = -1;
    for (size_t i = 0; i < m_lines.size(); ++i) {
        const Line &l = m_lines[i];
        if (l.kind == Kind::Section) {
            header = int(i);
            const QString name = foldedName(l.name);
            if (!m_sectionIndex.contains(name))
                m_sectionIndex.insert(name, header);
        } else if (l.kind == Kind::Key && header >= 0) {
            std::pair<int, QString> name(header, foldedName(l.name));
            if (!m_keyIndex.contains(name))
                m_keyIndex.insert(std::move(name), int(i));
        }
    }
    m_indexed = true;
}

int IniFile::findSection(const QString &section) const
{
    if (!m_indexed)
        buildIndex();
    return m_sectionIndex.value(foldedName(section), -1);
}

// Gives the line after the section's last one, which is the size of the list for the final
// section. Callers rule out a header of -1 first.
int IniFile::sectionEnd(int header) const
{
    size_t i = size_t(header) + 1;
    while (i < m_lines.size() && m_lines[i].kind != Kind::Section)
        ++i;
    return int(i);
}

int IniFile::findKey(int header, const QString &key) const
{
    if (header < 0)
        return -1;
    if (!m_indexed)
        buildIndex();
    return m_keyIndex.value(std::pair(header, foldedName(key)), -1);
}

QString IniFile::ReadString(const QString &section, const QString &key, const QString &def) const
{
    refresh();
    const int k = findKey(findSection(section), key);
    return k < 0 ? def : valueOf(m_lines[size_t(k)]);
}

int IniFile::ReadInteger(const QString &section, const QString &key, int def) const
{
    // The empty default is not a number, so toInteger gives def for a missing key and for an empty
    // value alike.
    return toInteger(ReadString(section, key, QString()), def);
}

bool IniFile::ReadBool(const QString &section, const QString &key, bool def) const
{
    return toBool(ReadString(section, key, QString()), def);
}

// The two words match in upper or lower case, and other text is read as an integer: 2 is true, 0
// is false, and yes is no number, so it gives def.
bool IniFile::toBool(const QString &text, bool def)
{
    const QString word = text.trimmed();
    if (word.compare(QLatin1String("true"), Qt::CaseInsensitive) == 0)
        return true;
    if (word.compare(QLatin1String("false"), Qt::CaseInsensitive) == 0)
        return false;
    return toInteger(text, def ? 1 : 0) != 0;
}

double IniFile::ReadFloat(const QString &section, const QString &key, double def,
                          QChar decimalSeparator) const
{
    double v = 0;
    return toDouble(ReadString(section, key, QString()), decimalSeparator, v) ? v : def;
}

bool IniFile::isUtf8() const
{
    refresh();
    return m_utf8;
}

void IniFile::setUtf8WhenNeeded(bool on)
{
    if (on == m_utf8WhenNeeded)
        return;
    m_utf8WhenNeeded = on;
    // Text beyond ASCII is read again by the rule that now holds.
    if (!m_ascii)
        m_stale = true;
}

// Checks section, key and value in turn and returns why the file cannot hold them, or an empty
// string. widen becomes true when a letter fits only after a move to UTF-8, which WriteString then
// makes.
QString IniFile::unwritable(const QString &section, const QString &key, const QString &value, bool *widen) const
{
    *widen = false;
    const QString *texts[] = {&section, &key, &value};
    for (int i = 0; i < 3; ++i) {
        const QString &t = *texts[i];
        const auto where = [&] {
            return i == 0 ? QStringLiteral("the section name [%1]").arg(section)
                 : i == 1 ? QStringLiteral("the key name %1 of [%2]").arg(key, section)
                          : QStringLiteral("the value of %1 in [%2]").arg(key, section);
        };
        if (t.contains(QLatin1Char('\r')) || t.contains(QLatin1Char('\n')))
            return where() + QStringLiteral(" holds a line break, which a line of an ini file cannot hold");
        if (i == 0 && t.contains(QChar(0)))
            return where() + QStringLiteral(" holds a zero byte, which a section header cannot hold");
        // Text in UTF-8 or UTF-16 takes any letter.
        const bool anyLetter = m_utf8 || !m_bom.isEmpty();
        if (anyLetter || m_utf8WhenNeeded) {
            // A lone half has no valid UTF-8 or UTF-16 form. Files still in 8-bit text are tested
            // too if they may move to UTF-8, since the move could not carry it.
            if (!QStringView(t).isValidUtf16())
                return where() + QStringLiteral(" holds half of a UTF-16 surrogate pair");
            if (anyLetter)
                continue;
        }
        const bool latin1 = m_encoding == Encoding::Latin1 && !m_utf8WhenNeeded;
        // A settings file's 8-bit text is read as Windows-1252 here and as Latin-1 by the
        // builds before: it keeps only letters both read alike.
        const bool bothRead = m_encoding == Encoding::Latin1 && m_utf8WhenNeeded;
        // With bothRead, é passes because its byte E9 equals its code U+00E9. The euro sign does
        // not: its Windows-1252 byte is 80 and its code U+20AC, so it widens the file.
        for (const QChar c : t) {
            char byte = 0;
            if (latin1 ? c.unicode() <= 0xFF
                       : CodePage::toWindows1252(c, byte) && (!bothRead || static_cast<unsigned char>(byte) == c.unicode()))
                continue;
            if (m_utf8WhenNeeded) {
                *widen = true;
                // Ends the scan of this text alone; the texts after it still have to pass the line
                // break and surrogate checks.
                break;
            }
            return where()
                   + QStringLiteral(" holds the character U+%1 (\"%2\"), which this file's %3 text has no byte for")
                         .arg(QString::number(c.unicode(), 16).toUpper().rightJustified(4, QLatin1Char('0')), c,
                              latin1 ? QStringLiteral("Latin-1") : QStringLiteral("Windows-1252"));
        }
    }
    return {};
}

bool IniFile::WriteString(const QString &section, const QString &key, const QString &value)
{
    refresh();
    bool widen = false;
    if (const QString reason = unwritable(section, key, value, &widen); !reason.isEmpty()) {
        m_error = QStringLiteral("Cannot write %1: %2").arg(m_fileName, reason);
        qCWarning(lcIni).noquote() << m_error;
        return false;
    }
    const int header = findSection(section);
    const int k = findKey(header, key);
    // Compared as read back, not as written: a quoted "5" over a stored 5 changes nothing, so no
    // write takes place.
    if (k >= 0 && valueOf(m_lines[size_t(k)]) == valueOf(parseLine(key + QLatin1Char('=') + value)))
        return true; // reads back the same: leave the file alone
    // The whole file goes over to UTF-8; a write the disk refuses leaves it as it was on
    // disk, and the next read takes its form from there.
    if (widen) {
        qCInfo(lcIni).noquote() << m_fileName << "is written as UTF-8 from now on: the value of" << key << "in"
                                << section << "has a letter its 8-bit text has no byte for";
        m_bom = kUtf8Mark;
        m_utf8 = true;
    }
    if (k >= 0) {
        // The name keeps the spelling it has in the file: writing 2 to port where the line is
        // Port=1 gives Port=2. Name and position stay the same, so the index remains right.
        Line &line = m_lines[size_t(k)];
        line.text = line.name + QLatin1Char('=') + value;
    } else if (header >= 0) {
        // After the section's last key, so that comments that lead into the next section
        // stay in front of it.
        int at = header + 1;
        const int end = sectionEnd(header);
        for (int i = header + 1; i < end; ++i)
            if (m_lines[size_t(i)].kind == Kind::Key)
                at = i + 1;
        const bool atEnd = size_t(at) == m_lines.size();
        m_lines.insert(m_lines.begin() + at, parseLine(key + QLatin1Char('=') + value));
        // A file written key by key grows at its end: the index then just takes the line.
        if (atEnd && m_lines.back().kind == Kind::Key) {
            std::pair<int, QString> added(header, foldedName(m_lines.back().name));
            if (!m_keyIndex.contains(added))
                m_keyIndex.insert(std::move(added), at);
        } else {
            dropIndex();
        }
    } else {
        if (!m_lines.empty() && !trimBlanks(m_lines.back().text).isEmpty())
            m_lines.push_back(Line());
        m_lines.push_back(parseLine(QLatin1Char('[') + section + QLatin1Char(']')));
        m_lines.push_back(parseLine(key + QLatin1Char('=') + value));
        dropIndex();
    }
    return commit();
}

bool IniFile::WriteInteger(const QString &section, const QString &key, int value)
{
    return WriteString(section, key, QString::number(value));
}

bool IniFile::WriteBool(const QString &section, const QString &key, bool value)
{
    return WriteString(section, key, value ? QStringLiteral("1") : QStringLiteral("0"));
}

bool IniFile::WriteFloat(const QString &section, const QString &key, double value,
                         QChar decimalSeparator)
{
    return WriteString(section, key, fromDouble(value, decimalSeparator));
}

bool IniFile::SectionExists(const QString &section) const
{
    refresh();
    return findSection(section) >= 0;
}

bool IniFile::ValueExists(const QString &section, const QString &key) const
{
    refresh();
    return findKey(findSection(section), key) >= 0;
}

// Lists key names in file order, in their first spelling. A missing section and one without keys
// both give an empty list, and of a repeated section the first copy alone is read.
QStringList IniFile::ReadSection(const QString &section) const
{
    refresh();
    QStringList names;
    const int header = findSection(section);
    if (header < 0)
        return names;
    const int end = sectionEnd(header);
    for (int i = header + 1; i < end; ++i) {
        const Line &l = m_lines[size_t(i)];
        if (l.kind == Kind::Key && !names.contains(l.name, Qt::CaseInsensitive))
            names << l.name;
    }
    return names;
}

QStringList IniFile::ReadSections() const
{
    refresh();
    QStringList names;
    for (const Line &l : m_lines)
        if (l.kind == Kind::Section && !names.contains(l.name, Qt::CaseInsensitive))
            names << l.name;
    return names;
}

QStringList IniFile::ReadSectionValues(const QString &section) const
{
    QStringList out;
    const QStringList names = ReadSection(section);
    // ReadSection has just refreshed, and no second refresh is made here, so these line numbers
    // belong to the same lines as the names and findKey finds each name again.
    const int header = findSection(section);
    for (const QString &n : names)
        out << n + QLatin1Char('=') + valueOf(m_lines[size_t(findKey(header, n))]);
    return out;
}

bool IniFile::EraseSection(const QString &section)
{
    refresh();
    bool changed = false;
    // Every copy goes: erasing only the first would bring a duplicate's values to light.
    for (int header = findSection(section); header >= 0; header = findSection(section)) {
        // Takes the header and what follows up to the next one, comments included. The index has
        // to go before findSection looks for the next copy, or it would return the erased line
        // again.
        m_lines.erase(m_lines.begin() + header, m_lines.begin() + sectionEnd(header));
        dropIndex();
        changed = true;
    }
    return changed ? commit() : true;
}

bool IniFile::DeleteKey(const QString &section, const QString &key)
{
    refresh();
    const int header = findSection(section);
    bool changed = false;
    // Goes on until the section has no copy left, as the next duplicate would otherwise become the
    // value. A key that is not there counts as success and writes nothing.
    for (int k = findKey(header, key); k >= 0; k = findKey(header, key)) {
        m_lines.erase(m_lines.begin() + k);
        dropIndex();
        changed = true;
    }
    return changed ? commit() : true;
}

int IniFile::toInteger(const QString &text, int def)
{
    QStringView s(text);
    bool negative = false;
    if (!s.isEmpty() && (s[0] == QLatin1Char('+') || s[0] == QLatin1Char('-'))) {
        negative = s[0] == QLatin1Char('-');
        s = s.mid(1);
    }
    int base = 10;
    if (s.startsWith(QLatin1Char('$'))) {
        base = 16;
        s = s.mid(1);
    } else if (s.size() > 2 && s.startsWith(QLatin1String("0x"), Qt::CaseInsensitive)) {
        base = 16;
        s = s.mid(2);
    }
    if (s.isEmpty())
        return def;
    quint64 v = 0;
    for (QChar c : s) {
        const ushort u = c.unicode();
        int digit = -1;
        if (u >= '0' && u <= '9')
            digit = u - '0';
        else if (base == 16 && u >= 'a' && u <= 'f')
            digit = u - 'a' + 10;
        else if (base == 16 && u >= 'A' && u <= 'F')
            digit = u - 'A' + 10;
        if (digit < 0)
            return def;
        v = v * quint64(base) + quint64(digit);
        // Tested after each digit, so v is below 2^32 before the next step and multiplying by 16
        // cannot overflow 64 bits.
        if (v > 0xFFFF'FFFFull)
            return def;
    }
    if (base == 16) {
        // Hexadecimal covers the full 32 bits and wraps: $FFFFFFFF is -1, and -$FFFFFFFF is 1. The
        // negation is done unsigned because negating the lowest int would overflow.
        const qint32 wrapped = qint32(quint32(v));
        return negative ? qint32(0u - quint32(wrapped)) : wrapped;
    }
    // The negative side reaches one further: -2147483648 is accepted, while 2147483648 gives def.
    if (negative ? v > 0x8000'0000ull : v > 0x7FFF'FFFFull)
        return def;
    return negative ? int(-qint64(v)) : int(v);
}

// The pattern settles the form before Qt converts: with a point as sep, 5. and .5 pass, while inf,
// nan and 1,5 do not. out is left alone on failure.
bool IniFile::toDouble(const QString &text, QChar sep, double &out)
{
    const QString t = trimBlanks(text);
    const QString d = QRegularExpression::escape(QString(sep));
    const QRegularExpression re(QStringLiteral("^[+-]?(\\d+(%1\\d*)?|%1\\d+)([eE][+-]?\\d+)?$").arg(d));
    if (t.isEmpty() || !re.match(t).hasMatch())
        return false;
    QString c = t;
    c.replace(sep, QLatin1Char('.'));
    bool ok = false;
    const double v = c.toDouble(&ok);
    if (!ok)
        return false;
    out = v;
    return true;
}

QString IniFile::fromDouble(double value, QChar sep)
{
    if (!std::isfinite(value))
        return value != value ? QStringLiteral("NAN")
                              : (value > 0 ? QStringLiteral("INF") : QStringLiteral("-INF"));
    if (value == 0)
        return QStringLiteral("0");
    // Fifteen significant digits, then the class library's layout: fixed notation from
    // 0.00001 up to fifteen integer digits, otherwise "1.5E-7" style.
    const QString e = QString::number(value, 'e', 14);
    const qsizetype ePos = e.indexOf(QLatin1Char('e'));
    const bool negative = e.startsWith(QLatin1Char('-'));
    // For -1234.5, e is -1.23450000000000e+03, so the digits shrink to 12345 and exp is 3: four
    // digits go before sep, and the sign is put back at the end.
    QString digits = e.left(ePos).remove(QLatin1Char('-')).remove(QLatin1Char('.'));
    const int exp = e.mid(ePos + 1).toInt();
    while (digits.size() > 1 && digits.endsWith(QLatin1Char('0')))
        digits.chop(1);
    QString out;
    if (exp < -5 || exp >= 15) {
        out = digits.left(1);
        if (digits.size() > 1)
            out += sep + digits.mid(1);
        out += QLatin1Char('E') + QString::number(exp);
    } else if (exp >= 0) {
        // Zeros cut off above are put back where the integer part needs them: 1200 has digits 12
        // and exp 3 and is filled up to four places.
        out = digits.left(exp + 1).leftJustified(exp + 1, QLatin1Char('0'));
        if (digits.size() > exp + 1)
            out += sep + digits.mid(exp + 1);
    } else {
        // 0.05 has digits 5 and exp -2, so one zero stands between sep and the digits.
        out = QLatin1Char('0') + QString(sep) + QString(-exp - 1, QLatin1Char('0')) + digits;
    }
    return negative ? QLatin1Char('-') + out : out;
}
