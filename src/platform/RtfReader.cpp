/*
 * Turns RTF bytes into the content of a QTextDocument in two phases. A Parser first walks the
 * input once and collects paragraphs of runs together with a font and a colour table. Only when
 * that ends well does fill() replace the document's content, and only then are the font and colour
 * numbers kept in the runs looked up. Formatting state is copied at '{' and restored at '}'. Raw
 * text bytes gather in a buffer and must be decoded before the state they were read under changes,
 * which is why flushBytes() precedes the state changes.
 */
#include "platform/RtfReader.h"

#include "platform/CodePage.h"

#include <QColor>
#include <QTextBlockFormat>
#include <QTextCharFormat>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <charconv>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string_view>
#include <unordered_map>
#include <vector>

namespace {

// Where the text of a group goes.
enum class Dest : quint8 { Text, FontTable, ColorTable, Skip };

// Font and colours stay table numbers here and are resolved in format(). The defaulted comparison
// decides in appendText() whether new text joins the previous run, so a field added here takes
// part in that at once but also has to be applied in format().
struct CharProps
{
    int font = -1; // \fN; -1 the document's default font (\deffN)
    // 24 half-points are 12 points, the same size \fs falls back to without a positive number.
    int halfPoints = 24;
    int color = 0; // \cfN into the colour table; 0 the automatic colour
    int highlight = 0;
    bool bold = false;
    bool italic = false;
    bool underline = false;
    bool strike = false;
    bool operator==(const CharProps &) const = default;
};

// Everything a '{' saves and its '}' brings back, copied as a whole through m_stack. Alignment is
// part of it, so a \qc inside a group stops counting when the group closes.
struct Group
{
    CharProps chr;
    Qt::Alignment align = Qt::AlignLeft;
    Dest dest = Dest::Text;
    int uc = 1; // fallback characters after \uN
};

struct Run
{
    QString text;
    CharProps props;
};

// The alignment follows the latest text added or the \par that ends the paragraph, so an alignment
// word placed after some text still applies to the whole paragraph.
struct Paragraph
{
    Qt::Alignment align = Qt::AlignLeft;
    std::vector<Run> runs;
};

struct Font
{
    QString name;
    int codePage = 0; // 0: the document's
};

// Several control words share one value where they act alike: \sect, \page and \row end a
// paragraph just as \par does.
enum class Word : quint8 {
    SkipDest, FontTable, ColorTable, Par, Line, Tab, Char, Plain, Bold, Italic, Underline,
    UnderlineNone, Strike, FontSize, FontNumber, Color, Highlight, Pard, AlignLeft, AlignCenter,
    AlignRight, AlignJustify, Unicode, UnicodeSkip, DefaultFont, AnsiCodePage, Ansi, Mac, Pc, Pca,
    Binary, Charset, Red, Green, Blue,
};

struct WordInfo
{
    Word word;
    char16_t ch = 0; // Word::Char
};

// Built once, on the first call. The keys are views of string literals, which live as long as the
// program, so a key made from a temporary string must not be added. emplace() keeps the first
// entry if a name is listed twice.
const std::unordered_map<std::string_view, WordInfo> &words()
{
    static const std::unordered_map<std::string_view, WordInfo> table = [] {
        std::unordered_map<std::string_view, WordInfo> t;
        // Destinations whose text is not part of the document: the control shows none of it.
        for (const char *d :
             {"info", "stylesheet", "header", "headerl", "headerr", "headerf", "footer", "footerl",
              "footerr", "footerf", "pict", "object", "objdata", "result", "fldinst", "filetbl",
              "revtbl", "listtable", "listoverridetable", "rsidtbl", "generator", "xmlnstbl",
              "themedata", "colorschememapping", "latentstyles", "datastore", "mmathPr", "pgdsctbl",
              "footnote", "annotation", "atnid", "atnauthor", "private", "nonshppict", "shp",
              "shpinst", "shprslt", "sp", "sn", "sv", "bkmkstart", "bkmkend", "xe", "tc", "txe",
              "userprops", "docvar", "pn", "pntxta", "pntxtb", "template", "ftnsep", "ftnsepc",
              "ftncn", "aftnsep", "aftnsepc", "aftncn", "do", "fchars", "lchars", "blipuid",
              "wgrffmtfilter", "passwordhash", "protusertbl"})
            t.emplace(d, WordInfo{Word::SkipDest});
        // Tables come out as plain text: a tab after each cell and a paragraph end after each row.
        const std::pair<const char *, Word> plain[] = {
            {"fonttbl", Word::FontTable}, {"colortbl", Word::ColorTable}, {"par", Word::Par},
            {"sect", Word::Par}, {"page", Word::Par}, {"row", Word::Par}, {"line", Word::Line},
            {"tab", Word::Tab}, {"cell", Word::Tab}, {"nestcell", Word::Tab},
            {"plain", Word::Plain}, {"b", Word::Bold}, {"i", Word::Italic},
            {"ulnone", Word::UnderlineNone}, {"strike", Word::Strike}, {"striked", Word::Strike},
            {"fs", Word::FontSize}, {"f", Word::FontNumber}, {"cf", Word::Color},
            {"highlight", Word::Highlight}, {"pard", Word::Pard}, {"ql", Word::AlignLeft},
            {"qc", Word::AlignCenter}, {"qr", Word::AlignRight}, {"qj", Word::AlignJustify},
            {"u", Word::Unicode}, {"uc", Word::UnicodeSkip}, {"deff", Word::DefaultFont},
            {"ansicpg", Word::AnsiCodePage}, {"ansi", Word::Ansi}, {"mac", Word::Mac},
            {"pc", Word::Pc}, {"pca", Word::Pca}, {"bin", Word::Binary},
            {"fcharset", Word::Charset}, {"red", Word::Red}, {"green", Word::Green},
            {"blue", Word::Blue},
        };
        for (const auto &[name, word] : plain)
            t.emplace(name, WordInfo{word});
        // Every underline style shows as an underline.
        for (const char *u : {"ul", "uld", "uldash", "uldashd", "uldashdd", "uldb", "ulhwave",
                              "ulldash", "ulth", "ulthd", "ulthdash", "ulthdashd", "ulthdashdd",
                              "ulthldash", "ululdbwave", "ulw", "ulwave"})
            t.emplace(u, WordInfo{Word::Underline});
        const std::pair<const char *, char16_t> chars[] = {
            {"emdash", 0x2014}, {"endash", 0x2013}, {"emspace", 0x2003}, {"enspace", 0x2002},
            {"qmspace", 0x2005}, {"bullet", 0x2022}, {"lquote", 0x2018}, {"rquote", 0x2019},
            {"ldblquote", 0x201C}, {"rdblquote", 0x201D}, {"zwj", 0x200D}, {"zwnj", 0x200C},
            {"ltrmark", 0x200E}, {"rtlmark", 0x200F},
        };
        for (const auto &[name, ch] : chars)
            t.emplace(name, WordInfo{Word::Char, ch});
        return t;
    }();
    return table;
}

// Longer names are still read to their end, so that no part of them shows as text, and are then
// dropped without reaching word().
constexpr int kMaxWordLength = 32;
constexpr int kMaxHalfPoints = 3276; // 1638 points, the largest size word processors allow

// Plain comparisons do not depend on the locale and are defined for bytes above 0x7F, which are
// negative where char is signed.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool isDigit(char c)
{
    return c >= '0' && c <= '9';
}

// Keeps only pointers into the input, so the input must outlive the parser. Call parse() once,
// then fill() if the status is Ok.
class Parser
{
public:
    Parser(QByteArrayView input, const RtfReader::Limits &limits)
        : m_p(input.data()), m_end(input.data() + input.size()), m_maxDepth(limits.maxDepth),
          m_maxRuns(limits.maxRuns)
    {
        // There is one paragraph from the start, so appendText() and endParagraph() can use
        // m_paragraphs.back() without a check.
        m_paragraphs.emplace_back();
    }

    RtfReader::Status parse();
    void fill(QTextDocument &document) const;

private:
    void controlWord();
    void controlSymbol(char c);
    void word(std::string_view name, bool hasParam, int param);
    bool openGroup();
    bool closeGroup();
    // One character unit of the text: a raw byte, \'hh, a named character. False while
    // the fallback of a \uN is being skipped.
    bool takeUnit();
    void textByte(char c);
    void textChar(QChar c);
    void flushBytes();
    void appendText(const QString &text);
    void endParagraph();
    void commitFont();
    void commitColor();
    int codePageOf(int font) const;
    CodePage::Decoder &decoder(int codePage);
    QTextCharFormat format(const CharProps &p) const;

    const char *m_p;
    const char *m_end;
    const int m_maxDepth;
    const qsizetype m_maxRuns;
    // Counts runs and added paragraphs together; parse() compares it with m_maxRuns.
    qsizetype m_runs = 0;
    std::vector<Group> m_stack; // the groups around the current one
    Group m_g;
    QByteArray m_bytes; // text bytes not decoded yet, all under the current state
    int m_skip = 0;
    // A paragraph has ended but the next one is not made yet; see endParagraph().
    bool m_pendingPar = false;
    int m_docCodePage = CodePage::Windows1252;
    int m_defaultFont = 0;
    std::map<int, Font> m_fonts;
    // An entry without a value is the automatic colour.
    std::vector<std::optional<QColor>> m_colors;
    std::vector<Paragraph> m_paragraphs;
    std::map<int, std::unique_ptr<CodePage::Decoder>> m_decoders;
    // The font table entry being read.
    int m_tableFont = 0;
    // -1 until the entry names a \fcharset; it is then treated as charset 0.
    int m_tableCharset = -1;
    QString m_tableName;
    // The colour table entry being read.
    int m_red = 0, m_green = 0, m_blue = 0;
    // Tells black, written as \red0\green0\blue0; from the automatic colour, written as a lone
    // ';'.
    bool m_colorSet = false;
};

// Ends when the outermost group closes, so anything behind it is ignored, or when the input runs
// out. The limit is tested before each token and once more on leaving, because the last flush can
// still add a paragraph and a run.
RtfReader::Status Parser::parse()
{
    while (m_p < m_end) {
        if (m_runs > m_maxRuns)
            return RtfReader::Status::TooLarge;
        const char c = *m_p++;
        switch (c) {
        case '{':
            if (!openGroup())
                return RtfReader::Status::TooDeep;
            break;
        case '}':
            if (!closeGroup()) // the document's own group has ended
                return m_runs > m_maxRuns ? RtfReader::Status::TooLarge : RtfReader::Status::Ok;
            break;
        case '\\':
            controlWord();
            break;
        // Line ends in the file only wrap the RTF source. Breaks in the text come from control
        // words or from a backslash in front of the line end.
        case '\r':
        case '\n':
            break;
        default:
            // Runs through skipped text in one go. It still has to stop at braces, to find where
            // the group ends, and at backslashes, so that escaped braces and \bin data are not
            // mistaken for group marks.
            if (m_g.dest == Dest::Skip) {
                while (m_p < m_end && *m_p != '{' && *m_p != '}' && *m_p != '\\')
                    ++m_p;
            } else {
                textByte(c);
            }
        }
    }
    flushBytes();
    return m_runs > m_maxRuns ? RtfReader::Status::TooLarge : RtfReader::Status::Ok;
}

// The buffered bytes belong to the state before the brace, so they are decoded first. The inner
// group starts with a copy of the outer state. With a limit of 256, the 257th nested '{' fails.
bool Parser::openGroup()
{
    flushBytes();
    m_skip = 0;
    if (int(m_stack.size()) >= m_maxDepth)
        return false;
    m_stack.push_back(m_g);
    return true;
}

// Returns false once no group is left open. In "{\rtf1 {a} b}" the first '}' leaves one saved
// state and returns true, the second empties the stack and returns false. The flush and the font
// entry come before the restore because both need the inner group's destination and font.
bool Parser::closeGroup()
{
    flushBytes();
    m_skip = 0;
    if (m_g.dest == Dest::FontTable && !m_tableName.isEmpty())
        commitFont(); // an entry in a group of its own may leave out its ';'
    if (m_stack.empty())
        return false;
    m_g = m_stack.back();
    m_stack.pop_back();
    return !m_stack.empty();
}

// Takes a name, an optional signed number and one closing space: "\fs28 Hi" gives the name fs and
// the number 28 and leaves "Hi". A backslash as the very last byte is ignored.
void Parser::controlWord()
{
    if (m_p >= m_end)
        return;
    if (!isLetter(*m_p)) {
        controlSymbol(*m_p++);
        return;
    }
    const char *start = m_p;
    while (m_p < m_end && isLetter(*m_p))
        ++m_p;
    const std::string_view name(start, size_t(m_p - start));
    bool negative = false;
    // A '-' belongs to the word only when a digit follows. In "\b-x" it stays in the input and
    // shows as text.
    if (m_p + 1 < m_end && *m_p == '-' && isDigit(m_p[1])) {
        negative = true;
        ++m_p;
    }
    bool hasParam = false;
    qint64 value = 0;
    while (m_p < m_end && isDigit(*m_p)) {
        hasParam = true;
        if (value < 10'000'000'000LL) // saturate; the words take no more than 32 bits
            value = value * 10 + (*m_p - '0');
        // Digits past the saturation point are still consumed, or they would appear as text.
        ++m_p;
    }
    // Only one space is the delimiter; a second one is part of the text.
    if (m_p < m_end && *m_p == ' ')
        ++m_p;
    if (negative)
        value = -value;
    // Brings the number into int range before the cast: 99999999999 becomes 2147483647.
    value = std::clamp<qint64>(value, std::numeric_limits<int>::min(), std::numeric_limits<int>::max());
    if (name.size() > size_t(kMaxWordLength))
        return;
    word(name, hasParam, int(value));
}

void Parser::controlSymbol(char c)
{
    switch (c) {
    case '\'': {
        // Two hex digits; an escape cut short leaves what follows as text.
        unsigned byte = 0;
        const char *end = m_p + std::min<std::ptrdiff_t>(2, m_end - m_p);
        // Both digits must be there. "\'e9" gives the byte 0xE9, while in "\'4z" only one digit
        // matches, so m_p stays put and "4z" is read as text.
        if (const auto r = std::from_chars(m_p, end, byte, 16); r.ec == std::errc() && r.ptr - m_p == 2) {
            m_p += 2;
            // takeUnit() comes first so that the escape uses up a fallback unit even in a
            // destination that drops its byte.
            if (takeUnit() && (m_g.dest == Dest::Text || m_g.dest == Dest::FontTable))
                m_bytes.append(char(byte));
        }
        break;
    }
    case '\\':
    case '{':
    case '}':
        textByte(c);
        break;
    case '*':
        // Decode before the switch, since appendText() discards everything once the destination is
        // Skip. The rest of the group stays skipped even if a known word follows: the font and
        // colour table words leave Skip alone.
        flushBytes();
        m_g.dest = Dest::Skip;
        break;
    case '~':
        textChar(QChar(0x00A0));
        break;
    case '_':
        textChar(QChar(0x2011));
        break;
    // A backslash before a line end means \par. With "\r\n" the '\r' is taken here and parse()
    // ignores the '\n'.
    case '\r':
    case '\n':
        word("par", false, 0);
        break;
    case '\t':
        textChar(QLatin1Char('\t'));
        break;
    default: // \- (optional hyphen), \| \: and unknown symbols show nothing
        takeUnit();
    }
}

// Works in stages: binary data, the fallback count, words that act in every destination, then the
// words of the font table, the colour table and the text. Each stage returns before the next, so a
// \b in a font table or a skipped group changes no formatting.
void Parser::word(std::string_view name, bool hasParam, int param)
{
    const auto &table = words();
    const auto it = table.find(name);
    if (it == table.end()) {
        // An unknown word shows nothing but still counts as one fallback unit.
        takeUnit();
        return;
    }
    const WordInfo info = it->second;
    // Binary data is skipped whatever the destination, so that its bytes are never taken
    // for braces or text.
    if (info.word == Word::Binary) {
        // A missing or negative count skips nothing, and one beyond the input stops at its end.
        const qint64 count = std::clamp<qint64>(hasParam ? param : 0, 0, m_end - m_p);
        m_p += count;
        return;
    }
    if (!takeUnit())
        return;
    // The bytes so far must be decoded before the word changes the font, code page or destination
    // they depend on.
    flushBytes();
    // "\b" and "\b1" switch on, "\b0" switches off.
    const bool on = !hasParam || param != 0;
    switch (info.word) {
    case Word::SkipDest:
        m_g.dest = Dest::Skip;
        return;
    case Word::FontTable:
        if (m_g.dest != Dest::Skip)
            m_g.dest = Dest::FontTable;
        return;
    case Word::ColorTable:
        if (m_g.dest != Dest::Skip) {
            m_g.dest = Dest::ColorTable;
            // A later table replaces an earlier one. Runs hold only numbers that are looked up in
            // fill(), so the last table colours the whole document.
            m_colors.clear();
        }
        return;
    case Word::AnsiCodePage:
        if (hasParam && param > 0)
            m_docCodePage = param;
        return;
    case Word::Ansi:
        m_docCodePage = CodePage::Windows1252;
        return;
    case Word::Mac:
        m_docCodePage = 10000;
        return;
    case Word::Pc:
        m_docCodePage = 437;
        return;
    case Word::Pca:
        m_docCodePage = 850;
        return;
    case Word::DefaultFont:
        m_defaultFont = param;
        return;
    case Word::UnicodeSkip:
        m_g.uc = std::max(0, param);
        return;
    default:
        break;
    }
    if (m_g.dest == Dest::FontTable) {
        if (info.word == Word::FontNumber) {
            // A new \fN closes an entry whose ';' is missing; otherwise two font names would run
            // together.
            if (!m_tableName.isEmpty())
                commitFont();
            m_tableFont = param;
        } else if (info.word == Word::Charset) {
            m_tableCharset = param;
        } else if (info.word == Word::Unicode) {
            textChar(QChar(char16_t(param < 0 ? param + 0x10000 : param)));
            m_skip = m_g.uc;
        }
        return;
    }
    if (m_g.dest == Dest::ColorTable) {
        const int v = std::clamp(param, 0, 255);
        switch (info.word) {
        // One component is enough to make the entry a real colour; those not given stay 0.
        case Word::Red: m_red = v; m_colorSet = true; break;
        case Word::Green: m_green = v; m_colorSet = true; break;
        case Word::Blue: m_blue = v; m_colorSet = true; break;
        default: break;
        }
        return;
    }
    if (m_g.dest != Dest::Text)
        return;
    CharProps &p = m_g.chr;
    switch (info.word) {
    case Word::Par: endParagraph(); break;
    case Word::Line: textChar(QChar::LineSeparator); break;
    case Word::Tab: textChar(QLatin1Char('\t')); break;
    case Word::Char: textChar(QChar(info.ch)); break;
    // \plain resets the character formatting only. Alignment is left to \pard, which in turn
    // leaves the character formatting alone.
    case Word::Plain: p = CharProps(); break;
    case Word::Bold: p.bold = on; break;
    case Word::Italic: p.italic = on; break;
    case Word::Underline: p.underline = on; break;
    case Word::UnderlineNone: p.underline = false; break;
    case Word::Strike: p.strike = on; break;
    case Word::FontSize:
        // "\fs28" is 14 points; a missing, zero or negative size gives 12.
        p.halfPoints = hasParam && param > 0 ? std::min(param, kMaxHalfPoints) : 24;
        break;
    case Word::FontNumber: p.font = param; break;
    case Word::Color: p.color = std::max(0, param); break;
    case Word::Highlight: p.highlight = std::max(0, param); break;
    case Word::Pard: m_g.align = Qt::AlignLeft; break;
    case Word::AlignLeft: m_g.align = Qt::AlignLeft; break;
    case Word::AlignCenter: m_g.align = Qt::AlignHCenter; break;
    case Word::AlignRight: m_g.align = Qt::AlignRight; break;
    case Word::AlignJustify: m_g.align = Qt::AlignJustify; break;
    case Word::Unicode: {
        // A signed 16-bit number; characters beyond it come as surrogate pairs.
        const int code = param < 0 ? param + 0x10000 : param;
        textChar(code >= 0 && code <= 0xFFFF ? QChar(char16_t(code)) : QChar(QChar::ReplacementCharacter));
        m_skip = m_g.uc;
        break;
    }
    default: break;
    }
}

bool Parser::takeUnit()
{
    if (m_skip <= 0)
        return true;
    --m_skip;
    return false;
}

void Parser::textByte(char c)
{
    switch (m_g.dest) {
    case Dest::Skip:
        return;
    case Dest::ColorTable:
        // Between colour words only the ';' has a meaning; spaces and other bytes are dropped.
        if (c == ';')
            commitColor();
        return;
    case Dest::FontTable:
        if (c == ';') {
            // The last bytes of the name are still undecoded and must reach m_tableName before the
            // entry is stored.
            flushBytes();
            commitFont();
            return;
        }
        break;
    case Dest::Text:
        break;
    }
    if (takeUnit())
        m_bytes.append(c);
}

void Parser::textChar(QChar c)
{
    if (m_g.dest == Dest::Skip || m_g.dest == Dest::ColorTable || !takeUnit())
        return;
    // Buffered bytes come earlier in the text, so they have to be added before this character.
    flushBytes();
    appendText(QString(c));
}

// Decodes the buffered bytes in one piece, because in a multi-byte code page one character can be
// split over two \'hh escapes.
void Parser::flushBytes()
{
    if (m_bytes.isEmpty())
        return;
    // A font name is decoded with its own entry's charset, text with the code page of the current
    // font. A 0 from either means the document's code page.
    const int cp = m_g.dest == Dest::FontTable ? CodePage::forCharset(std::max(0, m_tableCharset))
                                               : codePageOf(m_g.chr.font);
    const QString text = decoder(cp ? cp : m_docCodePage).decode(m_bytes);
    m_bytes.clear();
    appendText(text);
}

void Parser::appendText(const QString &raw)
{
    if (m_g.dest == Dest::FontTable) {
        m_tableName += raw;
        return;
    }
    if (m_g.dest != Dest::Text)
        return;
    // Characters the document would take as structure (block and frame marks) or that a
    // text view cannot show are left out.
    QString text;
    text.reserve(raw.size());
    for (const QChar c : raw) {
        const char16_t u = c.unicode();
        // A paragraph separator would start a new block when inserted, so it is turned into a line
        // break inside the paragraph.
        if (u == QChar::ParagraphSeparator)
            text += QChar(QChar::LineSeparator);
        else if ((u < 0x20 && u != '\t') || u == 0xFDD0 || u == 0xFDD1 || u == QChar::ObjectReplacementCharacter)
            continue;
        else
            text += c;
    }
    // Text that was filtered away entirely must neither bring out a held-back break nor leave an
    // empty run.
    if (text.isEmpty())
        return;
    if (m_pendingPar) {
        m_paragraphs.emplace_back();
        ++m_runs;
        m_pendingPar = false;
    }
    Paragraph &p = m_paragraphs.back();
    p.align = m_g.align;
    // Text with equal formatting joins the last run, so "{\b a}{\b b}" is stored as one run "ab"
    // and counts once against the limit.
    if (!p.runs.empty() && p.runs.back().props == m_g.chr) {
        p.runs.back().text += text;
    } else {
        p.runs.push_back({text, m_g.chr});
        ++m_runs;
    }
}

// The break is kept back until more text follows: like the rich-edit control, a \par at
// the very end of the document adds no empty paragraph.
void Parser::endParagraph()
{
    // A second break with no text between makes the first one real. "a\par\par b" gives three
    // paragraphs, the middle one empty.
    if (m_pendingPar) {
        m_paragraphs.emplace_back();
        ++m_runs;
    }
    m_paragraphs.back().align = m_g.align;
    m_pendingPar = true;
}

// Stores the entry under m_tableFont, replacing an earlier one with that number. The name must be
// left empty here, since closeGroup() and a new \fN take a non-empty name as an entry not yet
// stored.
void Parser::commitFont()
{
    // No font is named with control characters; kept, they would not survive a rewrite.
    m_tableName.removeIf([](QChar c) { return c.unicode() < 0x20 || c.unicode() == 0x7F; });
    QString name = m_tableName.trimmed();
    m_tableName.clear();
    m_fonts[m_tableFont] = Font{name, CodePage::forCharset(std::max(0, m_tableCharset))};
    m_tableCharset = -1;
}

// For "\colortbl ;\red255\green0\blue0;" the first ';' stores an entry without a colour at index 0
// and the second stores red at index 1, so \cf1 is red.
void Parser::commitColor()
{
    m_colors.push_back(m_colorSet ? std::optional<QColor>(QColor(m_red, m_green, m_blue)) : std::nullopt);
    m_red = m_green = m_blue = 0;
    m_colorSet = false;
}

// A font missing from the table gives 0, which flushBytes() turns into the document's code page.
int Parser::codePageOf(int font) const
{
    const auto it = m_fonts.find(font < 0 ? m_defaultFont : font);
    return it == m_fonts.end() ? 0 : it->second.codePage;
}

CodePage::Decoder &Parser::decoder(int codePage)
{
    // The lookup inserts an empty pointer for a code page not met before, and the next lines fill
    // it.
    auto &d = m_decoders[codePage];
    if (!d)
        d = std::make_unique<CodePage::Decoder>(codePage);
    return *d;
}

QTextCharFormat Parser::format(const CharProps &p) const
{
    QTextCharFormat f;
    const auto font = m_fonts.find(p.font < 0 ? m_defaultFont : p.font);
    // Without a table entry or a name the family stays unset, and the document's default font
    // applies.
    if (font != m_fonts.end() && !font->second.name.isEmpty())
        f.setFontFamilies({font->second.name});
    f.setFontPointSize(p.halfPoints / 2.0);
    f.setFontWeight(p.bold ? QFont::Bold : QFont::Normal);
    f.setFontItalic(p.italic);
    f.setFontUnderline(p.underline);
    f.setFontStrikeOut(p.strike);
    const auto color = [this](int index) -> std::optional<QColor> {
        // Index 0 is the automatic colour and is not looked up. An index beyond the table sets no
        // colour either.
        return index > 0 && size_t(index) < m_colors.size() ? m_colors[size_t(index)] : std::nullopt;
    };
    if (const auto c = color(p.color))
        f.setForeground(*c);
    if (const auto c = color(p.highlight))
        f.setBackground(*c);
    return f;
}

void Parser::fill(QTextDocument &document) const
{
    const bool undo = document.isUndoRedoEnabled();
    document.setUndoRedoEnabled(false); // loading is no step the operator can undo
    document.clear();
    QTextCursor cursor(&document);
    // One change for the views: a shown document is laid out once, not after every run.
    cursor.beginEditBlock();
    bool first = true;
    for (const Paragraph &p : m_paragraphs) {
        QTextBlockFormat block;
        block.setAlignment(p.align);
        // A cleared document still has one empty block. The first paragraph reuses it; inserting a
        // block instead would leave a blank line at the top.
        if (first)
            cursor.setBlockFormat(block);
        else
            cursor.insertBlock(block);
        first = false;
        for (const Run &r : p.runs)
            cursor.insertText(r.text, format(r.props));
    }
    cursor.endEditBlock();
    document.setUndoRedoEnabled(undo);
}

// Returns the number of leading blanks, which is the full size for a text of blanks only; slicing
// there gives an empty view.
qsizetype skipBlanks(QByteArrayView text)
{
    qsizetype i = 0;
    while (i < text.size() && (text[i] == ' ' || text[i] == '\t' || text[i] == '\r' || text[i] == '\n'))
        ++i;
    return i;
}

} // namespace

// Compares the opening only, so the version digit in "{\rtf1" does not matter and the rest may
// still be malformed.
bool RtfReader::isRtf(QByteArrayView text)
{
    return text.sliced(skipBlanks(text)).startsWith("{\\rtf");
}

RtfReader::Result RtfReader::read(QByteArrayView rtf, QTextDocument &document, const Limits &limits)
{
    // The size is checked before any of the content is looked at.
    if (rtf.size() > limits.maxBytes)
        return {Status::TooLarge,
                QStringLiteral("The RTF text is larger than %1 bytes.").arg(limits.maxBytes)};
    if (!isRtf(rtf))
        return {Status::NotRtf, QStringLiteral("The text is not RTF.")};
    // The blanks are cut off so that parsing starts at the first '{'.
    Parser parser(rtf.sliced(skipBlanks(rtf)), limits);
    switch (parser.parse()) {
    case Status::TooDeep:
        return {Status::TooDeep,
                QStringLiteral("The RTF groups are nested deeper than %1 levels.").arg(limits.maxDepth)};
    case Status::TooLarge:
        return {Status::TooLarge,
                QStringLiteral("The RTF text has more than %1 paragraphs and formatted runs.").arg(limits.maxRuns)};
    default:
        break;
    }
    // The document is not touched before this point, so the early returns above leave it
    // unchanged.
    parser.fill(document);
    return {};
}
