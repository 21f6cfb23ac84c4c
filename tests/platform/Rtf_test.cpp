// RTF in and out: a file as word processors write it, read as text and formats; what the
// writer writes reads back the same; and broken, hostile or random input is refused or
// read without a crash, a hang or a read past its end.

#include "platform/CodePage.h"
#include "platform/RtfReader.h"
#include "platform/RtfWriter.h"

#include "common/QtPrinters.h"

#include <QColor>
#include <QElapsedTimer>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>
#include <QTextFragment>

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <cstring>
#include <functional>
#include <random>

namespace {

// As WordPad and Word write it: tables with their odd entries, generator and document
// information, a header, a picture, a hyperlink field, hidden text, a second code page.
const char kWordProcessorFile[] =
    "{\\rtf1\\ansi\\ansicpg1252\\deff0\\nouicompat\\deflang2057{\\fonttbl{\\f0\\fswiss\\fprq2\\fcharset0 Arial;}"
    "{\\f1\\froman\\fprq2\\fcharset0{\\*\\panose 02020603050405020304}Times New Roman;}"
    "{\\f2\\fmodern\\fcharset204 Courier New CYR;}}\r\n"
    "{\\colortbl ;\\red255\\green0\\blue0;\\red0\\green0\\blue255;\\red255\\green255\\blue0;}\r\n"
    "{\\*\\generator Riched20 10.0.19041}{\\info{\\author Line Supervisor}{\\title Fixture}}\r\n"
    "{\\header \\pard\\plain Header text\\par}\r\n"
    "\\viewkind4\\uc1 \r\n"
    "\\pard\\sa200\\sl276\\slmult1\\qc\\b\\f0\\fs32 Test Title\\b0\\par\r\n"
    "\\pard\\ql\\fs22 Normal \\b bold\\b0 , \\i italic\\i0 , \\ul underlined\\ulnone , "
    "\\strike struck\\strike0  and \\cf1 red\\cf0  with \\highlight3 highlight\\highlight0 .\\par\r\n"
    "\\f1 Caf\\'e9 costs \\u8364? 5\\tab tabbed\\line next line\\par\r\n"
    "{\\pict{\\*\\picprop}\\wmetafile8\\picw1000\\pich1000 0100090000037c000000000017000000\r\n"
    "00000000ffff{\\*\\blipuid 0123}}\\par\r\n"
    "{\\field{\\*\\fldinst{HYPERLINK \"https://example.com/\"}}{\\fldrslt{\\ul\\cf2 Example link}}}\\par\r\n"
    "\\f2\\'cf\\'f0\\'e8\\'e2\\'e5\\'f2\\f0\\par\r\n"
    "{\\v hidden words}{\\object\\objemb{\\*\\objdata 01050000}{\\result{\\pict 00ff}}}\\par\r\n"
    "}\r\n";

// Failure is reported without ending the test, so the caller's own checks still run. Reading
// replaces what the document held, which lets a test use one document for several inputs.
QTextDocument *readOk(QByteArrayView rtf, QTextDocument &doc)
{
    const RtfReader::Result r = RtfReader::read(rtf, doc);
    EXPECT_TRUE(r.ok()) << r.error.toStdString();
    return &doc;
}

QStringList blocks(const QTextDocument &doc)
{
    QStringList out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next())
        out << b.text();
    return out;
}

// The format of the last character of the first place the text shows.
QTextCharFormat formatOf(const QTextDocument &doc, const QString &text)
{
    // The match is found without regard to case and comes back as a selection whose position is
    // its end; charFormat() describes the character before that position, hence the last one
    // matched.
    const QTextCursor c = doc.find(text);
    EXPECT_FALSE(c.isNull()) << text.toStdString();
    return c.charFormat();
}

Qt::Alignment alignmentOf(const QTextDocument &doc, const QString &text)
{
    return doc.find(text).block().blockFormat().alignment();
}

TEST(RtfReader, WordProcessorFileGivesItsTextAndFormats)
{
    QTextDocument doc;
    readOk(kWordProcessorFile, doc);
    // The header, the document information and the generator leave no text. The picture leaves
    // none either, but its \par still ends a paragraph, hence the empty string. \line stays inside
    // its paragraph as U+2028, the last font's character set turns the six escaped bytes into
    // Cyrillic, and text marked hidden is kept.
    EXPECT_EQ(blocks(doc), (QStringList{QStringLiteral("Test Title"),
                                        QStringLiteral("Normal bold, italic, underlined, struck and red with highlight."),
                                        QStringLiteral("Caf\u00e9 costs \u20ac 5\ttabbed\u2028next line"),
                                        QString(), QStringLiteral("Example link"),
                                        QStringLiteral("\u041f\u0440\u0438\u0432\u0435\u0442"),
                                        QStringLiteral("hidden words")}));

    const QTextCharFormat title = formatOf(doc, QStringLiteral("Title"));
    EXPECT_EQ(title.fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")});
    // \fs counts half points: 32 gives 16 here, and 22 gives 11 for the next paragraph.
    EXPECT_EQ(title.fontPointSize(), 16.0);
    EXPECT_EQ(title.fontWeight(), QFont::Bold);
    EXPECT_EQ(alignmentOf(doc, QStringLiteral("Title")), Qt::AlignHCenter);
    EXPECT_EQ(alignmentOf(doc, QStringLiteral("Normal")), Qt::AlignLeft);

    const QTextCharFormat normal = formatOf(doc, QStringLiteral("Normal"));
    EXPECT_EQ(normal.fontPointSize(), 11.0);
    EXPECT_EQ(normal.fontWeight(), QFont::Normal);
    EXPECT_FALSE(normal.fontItalic() || normal.fontUnderline() || normal.fontStrikeOut());
    EXPECT_FALSE(normal.hasProperty(QTextFormat::ForegroundBrush));
    EXPECT_EQ(formatOf(doc, QStringLiteral("bold")).fontWeight(), QFont::Bold);
    EXPECT_TRUE(formatOf(doc, QStringLiteral("italic")).fontItalic());
    EXPECT_TRUE(formatOf(doc, QStringLiteral("underlined")).fontUnderline());
    EXPECT_TRUE(formatOf(doc, QStringLiteral("struck")).fontStrikeOut());
    // The longer search text moves the checked character to the d of "and", which stands after
    // \strike0.
    EXPECT_FALSE(formatOf(doc, QStringLiteral("struck and")).fontStrikeOut());
    // The colour table opens with a bare semicolon, so entry 0 is empty and means no colour; \cf1
    // is then the red entry and \highlight3 the yellow one.
    EXPECT_EQ(formatOf(doc, QStringLiteral("red")).foreground().color(), QColor(255, 0, 0));
    EXPECT_EQ(formatOf(doc, QStringLiteral("highlight")).background().color(), QColor(255, 255, 0));
    EXPECT_FALSE(formatOf(doc, QStringLiteral("highlight.")).hasProperty(QTextFormat::BackgroundBrush));

    EXPECT_EQ(formatOf(doc, QStringLiteral("Caf\u00e9")).fontFamilies().toStringList(),
              QStringList{QStringLiteral("Times New Roman")});
    const QTextCharFormat link = formatOf(doc, QStringLiteral("Example link"));
    EXPECT_TRUE(link.fontUnderline());
    EXPECT_EQ(link.foreground().color(), QColor(0, 0, 255));
    EXPECT_EQ(formatOf(doc, QStringLiteral("\u0432\u0435\u0442")).fontFamilies().toStringList(),
              QStringList{QStringLiteral("Courier New CYR")});
}

TEST(RtfReader, PlainsTogglesCodePagesAndNamedCharacters)
{
    struct Case
    {
        const char *rtf;
        const char16_t *text;
    };
    const Case cases[] = {
        // \'80 is the euro sign in Windows-1252, not a C1 control.
        {"{\\rtf1 a\\'80b}", u"a\u20acb"},
        {"{\\rtf1\\ansi\\ansicpg1251 \\'c0}", u"\u0410"},
        {"{\\rtf1\\ansi\\ansicpg932 \\'82\\'a0}", u"\u3042"},
        {"{\\rtf1\\uc2 \\u20320\\'c4\\'e3!}", u"\u4f60!"},
        {"{\\rtf1\\uc0 \\u-10179\\u-8704 }", u"\U0001f600"},
        {"{\\rtf1 {\\uc0 x}\\u8364?}", u"x\u20ac"},
        {"{\\rtf1 \\{\\}\\\\ \\~\\_\\-\\emdash\\lquote\\rdblquote}", u"{}\\ \u00a0\u2011\u2014\u2018\u201d"},
        {"{\\rtf1 a\\unknownword42  b\\*\\weird c}", u"a b"},
        {"{\\rtf1 a{\\*\\weird hidden}b}", u"ab"},
        {"{\\rtf1 a\\bin4 {}\\\\b}", u"ab"},
        // Structure characters and controls that would break the document's blocks.
        {"{\\rtf1 a\\u8233?b\\u65532?\\u64976?\\'0a\\'00c}", u"a\u2028bc"},
        {"   {\\rtf1 lead}", u"lead"},
        {"{\\rtf1 cut \\'4", u"cut 4"},
        {"{\\rtf1 cut\\", u"cut"},
        {"{\\rtf1 {\\b open", u"open"},
        {"{\\rtf1 done} after", u"done"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rtf);
        QTextDocument doc;
        readOk(c.rtf, doc);
        // toRawText() keeps U+2028 and the no-break space as they are, where toPlainText() would
        // turn them into a newline and a space.
        EXPECT_EQ(doc.toRawText(), QString::fromUtf16(c.text));
    }
}

TEST(RtfReader, ParagraphEndsAndGroupScopedFormats)
{
    QTextDocument doc;
    // A \par at the very end adds no empty paragraph; two at the end leave one.
    readOk("{\\rtf1 one\\par two\\par}", doc);
    EXPECT_EQ(blocks(doc), (QStringList{"one", "two"}));
    readOk("{\\rtf1 one\\par\\par}", doc);
    EXPECT_EQ(blocks(doc), (QStringList{"one", ""}));
    // Formats end with their group; \plain and \pard reset; alignment is the one in force
    // at the paragraph's end.
    readOk("{\\rtf1{\\fonttbl{\\f0 Arial;}{\\f1 Tahoma;}}{\\b\\f1 in}out \\b\\i x\\plain y\\qc\\par \\qr r\\pard z\\par}", doc);
    EXPECT_EQ(formatOf(doc, QStringLiteral("in")).fontWeight(), QFont::Bold);
    EXPECT_EQ(formatOf(doc, QStringLiteral("in")).fontFamilies().toStringList(), QStringList{"Tahoma"});
    EXPECT_EQ(formatOf(doc, QStringLiteral("out")).fontWeight(), QFont::Normal);
    // No \f and no \deff applies here, so the text takes font 0.
    EXPECT_EQ(formatOf(doc, QStringLiteral("out")).fontFamilies().toStringList(), QStringList{"Arial"});
    EXPECT_TRUE(formatOf(doc, QStringLiteral("x")).fontItalic());
    EXPECT_FALSE(formatOf(doc, QStringLiteral("y")).fontItalic());
    EXPECT_EQ(formatOf(doc, QStringLiteral("y")).fontWeight(), QFont::Normal);
    // \qc comes after the y but before its \par, so the whole paragraph is centred.
    EXPECT_EQ(alignmentOf(doc, QStringLiteral("y")), Qt::AlignHCenter);
    // \qr is in force when r is read, but \pard resets it before \par, so r and z share a
    // left-aligned paragraph.
    EXPECT_EQ(alignmentOf(doc, QStringLiteral("rz")), Qt::AlignLeft);
    // Loading is no step to undo.
    EXPECT_FALSE(doc.isUndoAvailable());
}

TEST(RtfReader, OutOfRangeNumbersAreBounded)
{
    struct Case
    {
        const char *rtf;
        const char16_t *text;
        double points;
    };
    const Case cases[] = {
        {"{\\rtf1\\fs99999999999999999999 big}", u"big", 1638.0},
        {"{\\rtf1\\fs-40 neg}", u"neg", 12.0},
        {"{\\rtf1\\fs0 zero}", u"zero", 12.0},
        {"{\\rtf1\\u99999999999? w}", u"\ufffd w", 12.0},
        {"{\\rtf1\\u-99999999999? w}", u"\ufffd w", 12.0},
        {"{\\rtf1\\uc2147483647\\u65? skipped to the group's end}", u"A", 12.0},
        {"{\\rtf1 x\\bin99999999999 {\\b y}}", u"x", 12.0},
        {"{\\rtf1 x\\bin-5 y}", u"xy", 12.0},
        {"{\\rtf1{\\colortbl;\\red999\\green-4\\blue7;}\\cf1 c\\cf99999999 d\\highlight-3 e}", u"cde", 12.0},
        {"{\\rtf1 a\\fffffffffffffffffffffffffffffffffffffffffffffffffff  b}", u"a b", 12.0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rtf);
        QTextDocument doc;
        readOk(c.rtf, doc);
        EXPECT_EQ(doc.toRawText(), QString::fromUtf16(c.text));
        QTextCursor at(&doc);
        // At position 0 there is no character before the cursor; one step right makes charFormat()
        // describe the first character.
        at.movePosition(QTextCursor::NextCharacter);
        EXPECT_EQ(at.charFormat().fontPointSize(), c.points);
    }
    QTextDocument doc;
    readOk("{\\rtf1{\\colortbl;\\red999\\green-4\\blue7;}\\cf1 c\\cf99999999 d}", doc);
    // Each colour part is held to 0..255: 999 becomes 255, -4 becomes 0 and 7 stays.
    EXPECT_EQ(formatOf(doc, QStringLiteral("c")).foreground().color(), QColor(255, 0, 7));
    EXPECT_FALSE(formatOf(doc, QStringLiteral("d")).hasProperty(QTextFormat::ForegroundBrush));
}

TEST(RtfReader, FontNamesLoseControlCharactersAndRewriteTheSame)
{
    // Bytes 0, 1 and a tab inside a font table entry: the name is read without them, so
    // writing the document and reading it again gives the same font.
    static const char text[] = "{\\rtf1{\\fonttbl{\\f0 Ar\0i\1al\t;}{\\f1 \\u1?Cour\\tab ier;}}\\f0 a\\f1 b}";
    // The length is given explicitly because the text holds a zero byte, where a length found by
    // searching for the terminator would stop; the minus one leaves out the terminator itself.
    const QByteArray rtf(text, sizeof text - 1);
    QTextDocument doc;
    readOk(rtf, doc);
    EXPECT_EQ(formatOf(doc, QStringLiteral("a")).fontFamilies().toStringList(), QStringList{QStringLiteral("Arial")});
    EXPECT_EQ(formatOf(doc, QStringLiteral("b")).fontFamilies().toStringList(), QStringList{QStringLiteral("Courier")});
    const QByteArray written = RtfWriter::write(doc);
    QTextDocument back;
    readOk(written, back);
    EXPECT_EQ(RtfWriter::write(back), written);
}

TEST(RtfReader, RefusesWhatIsNotRtfTooLargeOrTooDeepAndKeepsTheDocument)
{
    RtfReader::Limits limits;
    // Small limits let short inputs reach each refusal. The case with 300 braces each way is 607
    // bytes, under maxBytes, so it is the depth that refuses it.
    limits.maxBytes = 1000;
    limits.maxDepth = 50;
    limits.maxRuns = 10;
    // One group from the header and 49 more make exactly 50 levels, the deepest still accepted;
    // the case with 50 extra braces makes 51 and is refused.
    const QByteArray deep = "{\\rtf1" + QByteArray(49, '{') + "x" + QByteArray(50, '}');
    struct Case
    {
        QByteArray rtf;
        RtfReader::Status status;
        const char *error;
    };
    // Each {\b x}y adds two formatted runs: five of them make 10 and pass, six make 12 and fail.
    // Eleven \par exceed the same limit through paragraphs.
    const Case cases[] = {
        {"", RtfReader::Status::NotRtf, "The text is not RTF."},
        {"Plain report\r\n{\\rtf1}", RtfReader::Status::NotRtf, "The text is not RTF."},
        {"{\\rt", RtfReader::Status::NotRtf, "The text is not RTF."},
        {"{\\rtf1 " + QByteArray(1000, 'x') + "}", RtfReader::Status::TooLarge,
         "The RTF text is larger than 1000 bytes."},
        {"{\\rtf1" + QByteArray(50, '{') + "x", RtfReader::Status::TooDeep,
         "The RTF groups are nested deeper than 50 levels."},
        {"{\\rtf1" + QByteArray(300, '{') + QByteArray(300, '}') + "}", RtfReader::Status::TooDeep,
         "The RTF groups are nested deeper than 50 levels."},
        // Each paragraph and each change of format costs the document far more than its bytes.
        {"{\\rtf1 " + QByteArray("{\\b x}y").repeated(6) + "}", RtfReader::Status::TooLarge,
         "The RTF text has more than 10 paragraphs and formatted runs."},
        {"{\\rtf1 " + QByteArray("\\par ").repeated(11) + "x}", RtfReader::Status::TooLarge,
         "The RTF text has more than 10 paragraphs and formatted runs."},
        {"{\\rtf1 " + QByteArray("{\\b x}y").repeated(5) + "}", RtfReader::Status::Ok, ""},
        {deep, RtfReader::Status::Ok, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.rtf.left(60).toStdString());
        QTextDocument doc;
        // Known content from before the read, to tell a refusal that leaves the document alone
        // from one that empties or half fills it.
        doc.setPlainText(QStringLiteral("kept"));
        const RtfReader::Result r = RtfReader::read(c.rtf, doc, limits);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.error, QLatin1String(c.error));
        if (!r.ok())
            EXPECT_EQ(doc.toPlainText(), QStringLiteral("kept"));
        else
            EXPECT_TRUE(doc.toPlainText().startsWith(QLatin1Char('x')));
    }
    // The default depth takes what word processors nest and refuses a flood of braces.
    QTextDocument doc;
    EXPECT_EQ(RtfReader::read("{\\rtf1" + QByteArray(100000, '{'), doc).status, RtfReader::Status::TooDeep);
}

// Every byte of the input sits right before a page the process may not read, so a read
// past the input's end is a crash, not a silent success.
class GuardedInput
{
public:
    // Rounds the capacity up to whole pages, because protection works on whole pages, and adds one
    // more as the guard. With 4096-byte pages, 5000 bytes become 8192 of data and 12288 in all.
    explicit GuardedInput(qsizetype capacity)
    {
        const long page = sysconf(_SC_PAGESIZE);
        m_dataBytes = size_t((capacity + page - 1) / page * page);
        m_size = m_dataBytes + size_t(page);
        void *p = mmap(nullptr, m_size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
        EXPECT_NE(p, MAP_FAILED);
        m_base = static_cast<char *>(p);
        // Takes all access from the last page; from here a read at offset m_dataBytes ends the
        // process.
        EXPECT_EQ(mprotect(m_base + m_dataBytes, size_t(page), PROT_NONE), 0);
    }
    ~GuardedInput() { munmap(m_base, m_size); }
    // A copy would unmap the same memory a second time.
    GuardedInput(const GuardedInput &) = delete;
    GuardedInput &operator=(const GuardedInput &) = delete;

    // Copies the bytes so that their last one touches the guard page: with 8192 data bytes, an
    // input of 100 starts at offset 8092. No terminator follows, so code relying on one would hit
    // the guard. The input must not exceed m_dataBytes, and the view's content lasts only until
    // the next call overwrites it.
    QByteArrayView place(const QByteArray &bytes)
    {
        char *start = m_base + m_dataBytes - size_t(bytes.size());
        std::memcpy(start, bytes.constData(), size_t(bytes.size()));
        return QByteArrayView(start, bytes.size());
    }

private:
    char *m_base = nullptr;
    size_t m_dataBytes = 0;
    size_t m_size = 0;
};

TEST(RtfReader, CutMutatedAndRandomInputNeverCrashesHangsOrReadsPastTheEnd)
{
    const QByteArray fixture(kWordProcessorFile);
    // Room for the largest input: eight edits add at most 80 bytes to the fixture, and 199 pieces
    // of at most 10 bytes make 1990 plus a short header.
    GuardedInput guarded(4 * fixture.size() + 8192);
    QTextDocument doc;
    // Success and refusal are both accepted; what is checked is that an error text comes with a
    // refusal and not with a success. The document is shared, so each read also starts from
    // whatever the last one left.
    const auto readGuarded = [&](const QByteArray &bytes) {
        const RtfReader::Result r = RtfReader::read(guarded.place(bytes), doc);
        EXPECT_EQ(r.ok(), r.error.isEmpty());
    };

    // Every cut of the fixture, as a file broken off in a copy or a transfer.
    for (qsizetype n = 0; n <= fixture.size(); ++n)
        readGuarded(fixture.left(n));

    // Mutations and random bytes, weighted to what the reader treats specially; bounded in
    // count and in time so that a slow case shows as a failure, not a stuck test.
    static const QByteArray pieces[] = {"{", "}", "\\", "\\'", "\\u", "\\uc", "\\bin", "\\*", "\\par ",
                                        "\\fs", "-", "9999999999", "\\f", ";", "\\fonttbl", "\\colortbl",
                                        "\\pict", "\\'ff", "\\u-1", "\r\n", QByteArray(1, '\0')};
    // A fixed seed gives the same sequence of inputs on each run, so a failure can be repeated.
    std::mt19937 rng(3611);
    QElapsedTimer clock;
    clock.start();
    int done = 0;
    for (; done < 6000 && clock.elapsed() < 20000; ++done) {
        QByteArray bytes;
        if (done % 3 == 0) {
            // A valid opening, without which the reader would refuse the input before parsing the
            // rest.
            bytes = "{\\rtf1 ";
            // From 0 to 199 parts, each with even odds a special piece or one random byte.
            const int count = int(rng() % 200);
            for (int i = 0; i < count; ++i)
                bytes += rng() % 2 ? pieces[rng() % std::size(pieces)] : QByteArray(1, char(rng()));
        } else {
            bytes = fixture;
            const int edits = 1 + int(rng() % 8);
            for (int e = 0; e < edits; ++e) {
                // The size plus one lets the position equal the size, so that an insertion can
                // also append; the overwrite below has to rule that position out.
                const qsizetype at = qsizetype(rng() % quint32(bytes.size() + 1));
                switch (rng() % 3) {
                case 0: bytes.insert(at, pieces[rng() % std::size(pieces)]); break;
                case 1: bytes.remove(at, qsizetype(rng() % 40)); break;
                default:
                    if (at < bytes.size())
                        bytes[at] = char(rng());
                }
            }
        }
        readGuarded(bytes);
    }
    EXPECT_EQ(done, 6000) << "the random inputs took longer than 20 s";
}

// What a run of text shows.
struct Look
{
    QString family;
    double points;
    bool bold, italic, underline, strike;
    QColor foreground, background; // invalid: none
    bool operator==(const Look &) const = default;
};

struct Span
{
    QString text;
    Look look;
};

// Found by the test framework through argument-dependent lookup, so a failed comparison of two
// looks prints readable fields.
void PrintTo(const Look &l, std::ostream *os)
{
    *os << l.family.toStdString() << ' ' << l.points << (l.bold ? " b" : "") << (l.italic ? " i" : "")
        << (l.underline ? " u" : "") << (l.strike ? " s" : "") << ' ' << l.foreground.name().toStdString() << ' '
        << l.background.name().toStdString();
}

// The paragraphs' alignments and runs, neighbours with the same look joined.
std::vector<std::pair<Qt::Alignment, std::vector<Span>>> paragraphsOf(const QTextDocument &doc)
{
    std::vector<std::pair<Qt::Alignment, std::vector<Span>>> out;
    for (QTextBlock b = doc.begin(); b.isValid(); b = b.next()) {
        // Added before looking at the fragments, so a paragraph without text still counts and
        // keeps its alignment.
        out.push_back({b.blockFormat().alignment(), {}});
        std::vector<Span> &spans = out.back().second;
        for (auto it = b.begin(); !it.atEnd(); ++it) {
            const QTextCharFormat f = it.fragment().charFormat();
            // What the format leaves unset is filled from the document's default font, so a run
            // that names no font can be compared with one that names the same font outright.
            const QFont font = f.font().resolve(doc.defaultFont());
            const Look look{font.family(), font.pointSizeF(), font.bold(), font.italic(), font.underline(),
                            font.strikeOut(),
                            f.hasProperty(QTextFormat::ForegroundBrush) ? f.foreground().color() : QColor(),
                            f.hasProperty(QTextFormat::BackgroundBrush) ? f.background().color() : QColor()};
            if (!spans.empty() && spans.back().look == look)
                spans.back().text += it.fragment().text();
            else
                spans.push_back({it.fragment().text(), look});
        }
    }
    return out;
}

TEST(RtfWriter, WhatItWritesReadsBackWithTheSameTextAndFormats)
{
    QTextDocument doc;
    // Differs from the default of the document read into, Serif 9, so runs without a font of their
    // own match only if the RTF itself carries Tahoma 16.
    doc.setDefaultFont(QFont(QStringLiteral("Tahoma"), 16));
    QTextCursor c(&doc);
    const auto run = [&c](const QString &text, const std::function<void(QTextCharFormat &)> &look) {
        QTextCharFormat f;
        look(f);
        c.insertText(text, f);
    };
    const auto block = [&c](Qt::Alignment a) {
        QTextBlockFormat b;
        b.setAlignment(a);
        c.insertBlock(b);
    };
    // A new document already has one block; it is given its alignment in place, as inserting one
    // would leave an empty paragraph in front.
    c.setBlockFormat([] { QTextBlockFormat b; b.setAlignment(Qt::AlignHCenter); return b; }());
    run(QStringLiteral("Heading"), [](QTextCharFormat &f) {
        f.setFontFamilies({QStringLiteral("Arial")});
        f.setFontWeight(QFont::Bold);
        f.setForeground(QColor(Qt::blue));
    });
    block(Qt::AlignLeft);
    run(QStringLiteral("plain "), [](QTextCharFormat &) {});
    run(QStringLiteral("italic "), [](QTextCharFormat &f) { f.setFontItalic(true); });
    run(QStringLiteral("under "), [](QTextCharFormat &f) { f.setFontUnderline(true); });
    run(QStringLiteral("struck "), [](QTextCharFormat &f) { f.setFontStrikeOut(true); });
    // 10.5 points is 21 half points, so this size survives only if it is not rounded to whole
    // points on the way.
    run(QStringLiteral("marked"), [](QTextCharFormat &f) {
        f.setBackground(QColor(255, 255, 0));
        f.setForeground(QColor(128, 0, 0));
        f.setFontPointSize(10.5);
    });
    block(Qt::AlignRight);
    run(QStringLiteral("Caf\u00e9 \u20ac \u041f\u0440\u0438 \u6f22\u5b57 \U0001f600 \\{braces}\ttab\u2028line"),
        [](QTextCharFormat &f) { f.setFontFamilies({QStringLiteral("Courier New")}); f.setFontPointSize(10); });
    // A justified paragraph without any run: its alignment must survive with no text to carry it.
    block(Qt::AlignJustify);
    block(Qt::AlignLeft);
    run(QStringLiteral("all at once"), [](QTextCharFormat &f) {
        f.setFontFamilies({QStringLiteral("Odd;Name")});
        f.setFontWeight(QFont::Bold);
        f.setFontItalic(true);
        f.setFontUnderline(true);
        f.setFontStrikeOut(true);
        f.setFontPointSize(72);
        f.setForeground(QColor(Qt::blue));
        f.setBackground(QColor(0, 255, 0));
    });

    const QByteArray rtf = RtfWriter::write(doc);
    // 7-bit text only: every other character is escaped.
    for (const char ch : rtf)
        ASSERT_TRUE(uchar(ch) < 0x80) << rtf.toStdString();
    EXPECT_TRUE(rtf.contains("Caf\\'e9 \\'80 \\u1055?\\u1088?\\u1080? \\u28450?\\u23383? \\u-10179?\\u-8704? "
                             "\\\\\\{braces\\}\\tab tab\\line line"))
        << rtf.toStdString();

    QTextDocument back;
    back.setDefaultFont(QFont(QStringLiteral("Serif"), 9));
    readOk(rtf, back);
    const auto expected = paragraphsOf(doc);
    const auto got = paragraphsOf(back);
    ASSERT_EQ(got.size(), expected.size());
    for (size_t i = 0; i < got.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(got[i].first, expected[i].first);
        ASSERT_EQ(got[i].second.size(), expected[i].second.size());
        for (size_t j = 0; j < got[i].second.size(); ++j) {
            const Span &e = expected[i].second[j];
            SCOPED_TRACE(e.text.toStdString());
            EXPECT_EQ(got[i].second[j].text, e.text);
            Look look = e.look;
            look.family.remove(QLatin1Char(';')); // a ';' cannot stand in a font table name
            EXPECT_EQ(got[i].second[j].look, look);
        }
    }
    // And it settles: what was read writes the same bytes again.
    back.setDefaultFont(doc.defaultFont());
    EXPECT_EQ(RtfWriter::write(back), rtf);
}

TEST(CodePage, Windows1252BothWays)
{
    const QString high = CodePage::fromWindows1252("\x80\x81\x9f\xa0\xe9\xff");
    // 0x81 has no character in Windows-1252 and is read as U+0081, so that it can be turned back
    // into the same byte below.
    EXPECT_EQ(high, QStringLiteral("\u20ac\u0081\u0178\u00a0\u00e9\u00ff"));
    QByteArray bytes;
    EXPECT_TRUE(CodePage::toWindows1252(high, bytes));
    EXPECT_EQ(bytes, QByteArray("\x80\x81\x9f\xa0\xe9\xff"));
    // bytes still holds six bytes from the call above; a character that does not fit must empty
    // it, without leaving the a that did fit.
    EXPECT_FALSE(CodePage::toWindows1252(QStringLiteral("a\u6f22"), bytes));
    EXPECT_TRUE(bytes.isEmpty());
    // A code page the system cannot convert reads as Windows-1252.
    CodePage::Decoder unknown(123456);
    EXPECT_EQ(unknown.codePage(), CodePage::Windows1252);
    EXPECT_EQ(unknown.decode("\x80"), QStringLiteral("\u20ac"));
}

} // namespace
