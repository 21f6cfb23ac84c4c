/*
 * Checks how INI text is read, rewritten and refused. Most tests put raw bytes in a temporary
 * folder, act on them through an IniFile and compare both the values read and the exact bytes left
 * on disk. A write-through object stores a change at once, where other objects on the same path
 * see it; a buffered one works on its own copy until UpdateFile. The later tests cover encodings:
 * Latin-1 or Windows-1252 as the caller chooses, UTF-8 behind its mark, and the change to UTF-8
 * that setUtf8WhenNeeded permits. IniFile::examine judges bytes without a file and has to agree
 * with what a reader then makes of them.
 */
#include "platform/IniFile.h"
#include "platform/AtomicFile.h"
#include "platform/Secrets.h"
#include "common/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QStringEncoder>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

#include <sys/stat.h>

namespace {

// Every test gets a folder of its own, which is removed along with the fixture, so no test sees
// files left by another.
class IniFileTest : public ::testing::Test
{
protected:
    QString path(const char *name = "test.ini") const
    {
        return m_dir.path() + QLatin1Char('/') + QLatin1String(name);
    }
    // Replaces the whole file. The QFile closes on return, so the bytes are on disk before an
    // IniFile looks. A failed ASSERT leaves this helper but not the test that called it.
    void put(const QByteArray &bytes, const char *name = "test.ini") const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    // The text "<missing>" keeps a file that is absent or cannot be opened apart from an empty
    // one.
    QByteArray get(const char *name = "test.ini") const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
};

// Lines end in a bare LF here, and the last section repeats the first in another case. The order
// counts, because of two equal names the first is the one that is read.
const QByteArray kSample =
    "; written by hand\n"
    "[General]\n"
    "Name=  Value with spaces  \n"
    "Quoted=\"  keep inner  \"\n"
    "Single='single'\n"
    "Twice=\"\"double\"\"\n"
    "Mismatch=\"abc'\n"
    "Lone=\"\n"
    "Equals=a=b=c\n"
    "  Key With Spaces   =  x y  \n"
    "Dup=first\n"
    "Dup=second\n"
    ";Commented=no\n"
    "\n"
    "[ Spaced Section ]  \n"
    "k=v\n"
    "[general]\n"
    "Hidden=in the duplicate section\n";

// The default "<default>" is found nowhere in the sample, so getting it back proves that the key
// was not found. Blanks around a value go before its quotes do, which is why the blanks inside "
// keep inner  " survive.
TEST_F(IniFileTest, ReadsValuesByTheWindowsRules)
{
    put(kSample);
    IniFile ini(path());
    struct Case { const char *section, *key, *expected; } cases[] = {
        {"general", "NAME", "Value with spaces"},
        {"GENERAL", "quoted", "  keep inner  "},
        {"General", "Single", "single"},
        {"General", "Twice", "\"double\""},     // only one pair goes
        {"General", "Mismatch", "\"abc'"},      // quotes that do not pair stay
        {"General", "Lone", "\""},
        {"General", "Equals", "a=b=c"},         // the first '=' ends the key
        {"General", "key with spaces", "x y"},
        {"General", "Dup", "first"},            // the first duplicate wins
        {"General", ";Commented", "<default>"},
        {"General", "Hidden", "<default>"},     // the duplicate section is not read
        {"spaced section", "K", "v"},
        {"Missing", "k", "<default>"},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ini.ReadString(QLatin1String(c.section), QLatin1String(c.key), QStringLiteral("<default>")),
                  QLatin1String(c.expected))
            << c.section << "/" << c.key;

    EXPECT_TRUE(ini.SectionExists(QStringLiteral("SPACED SECTION")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Spaced")));
    EXPECT_TRUE(ini.ValueExists(QStringLiteral("general"), QStringLiteral("dup")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("General"), QStringLiteral("Commented")));
    // A section that occurs twice is listed once, in the spelling of its first header and without
    // the blanks inside the brackets.
    EXPECT_EQ(ini.ReadSections(), (QStringList{"General", "Spaced Section"}));
    // The repeated key is listed once; the commented line and the key of the second [general] do
    // not appear.
    EXPECT_EQ(ini.ReadSection(QStringLiteral("general")),
              (QStringList{"Name", "Quoted", "Single", "Twice", "Mismatch", "Lone", "Equals",
                           "Key With Spaces", "Dup"}));
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("General")).filter(QStringLiteral("Dup")),
              QStringList{"Dup=first"});
}

TEST_F(IniFileTest, IntegersAndBooleansFollowTheClassLibrary)
{
    // A buffered object keeps these many small writes in memory. No file exists at this path, and
    // none is made, as UpdateFile is not called.
    IniFile ini(path(), IniFile::Mode::Buffered);
    // The default 7 marks text that is not taken as a number. Hexadecimal may fill all 32 bits, so
    // 0xFFFFFFFF reads as -1, while 0x100000000 needs a 33rd bit and falls back. Decimal has to
    // fit a signed int: 2147483647 is taken and 2147483648 is not.
    struct Case { const char *text; int expected; } ints[] = {
        {"42", 42}, {" 9 ", 9}, {"-5", -5}, {"+5", 5}, {"0x1F", 31}, {"0X1f", 31}, {"$ff", 255},
        {"-$10", -16}, {"0xFFFFFFFF", -1}, {"2147483647", INT_MAX}, {"-2147483648", INT_MIN},
        {"2147483648", 7}, {"0x100000000", 7}, {"abc", 7}, {"12abc", 7}, {"1.5", 7}, {"", 7},
        {"0x", 7}, {"$", 7}, {"-", 7}, {"1 2", 7},
    };
    for (const auto &c : ints) {
        ASSERT_TRUE(ini.WriteString(QStringLiteral("N"), QStringLiteral("v"), QLatin1String(c.text)));
        EXPECT_EQ(ini.ReadInteger(QStringLiteral("N"), QStringLiteral("v"), 7), c.expected) << c.text;
    }
    EXPECT_EQ(ini.ReadInteger(QStringLiteral("N"), QStringLiteral("absent"), 7), 7);

    // Numbers other than 0 count as true, -1 included. In the first seven rows the default is the
    // opposite of the result, so falling back to it cannot pass for reading the text. The last two
    // rows, "yes" and empty text, expect the default itself.
    struct BoolCase { const char *text; bool def, expected; } bools[] = {
        {"1", false, true}, {"0", true, false}, {"2", false, true}, {"-1", false, true},
        {"true", false, true}, {"False", true, false}, {" TRUE ", false, true}, {"yes", true, true},
        {"", true, true},
    };
    for (const auto &c : bools) {
        ini.WriteString(QStringLiteral("B"), QStringLiteral("v"), QLatin1String(c.text));
        EXPECT_EQ(ini.ReadBool(QStringLiteral("B"), QStringLiteral("v"), c.def), c.expected) << c.text;
    }
    ini.WriteBool(QStringLiteral("B"), QStringLiteral("on"), true);
    ini.WriteBool(QStringLiteral("B"), QStringLiteral("off"), false);
    ini.WriteInteger(QStringLiteral("B"), QStringLiteral("n"), -12);
    // Booleans are stored as 1 and 0, not as words; reading them as strings shows the stored text
    // itself.
    EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("on"), {}), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("off"), {}), QStringLiteral("0"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("n"), {}), QStringLiteral("-12"));
}

TEST_F(IniFileTest, FloatsUseTheGivenDecimalSeparator)
{
    IniFile ini(path(), IniFile::Mode::Buffered);
    // The default -1 marks text that is refused. The separator is strict: "1,5" reads as 1.5 with
    // a comma and is refused with a point, and "1.5" the other way round. A number followed by
    // other text is refused as a whole, not read up to that text.
    struct Case { const char *text; char sep; double expected; } reads[] = {
        {"1.5", '.', 1.5}, {"1,5", '.', -1}, {"1,5", ',', 1.5}, {"1.5", ',', -1},
        {"-.5", '.', -0.5}, {"2.", '.', 2.0}, {"1E3", '.', 1000}, {"2.5e-2", '.', 0.025},
        {"abc", '.', -1}, {"", '.', -1}, {"1.5x", '.', -1}, {"1.2.3", '.', -1},
    };
    for (const auto &c : reads) {
        ini.WriteString(QStringLiteral("F"), QStringLiteral("v"), QLatin1String(c.text));
        EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("F"), QStringLiteral("v"), -1, QLatin1Char(c.sep)),
                         c.expected)
            << c.text << " with '" << c.sep << "'";
    }

    // The shortest usual form is written, without trailing zeros. The sum 0.1 + 0.2 is
    // 0.30000000000000004 in a double and is stored as "0.3". 0.00001 is still written out, while
    // 1.5e-7 and 1e20 take an exponent with neither a plus sign nor padding.
    struct Format { double value; char sep; const char *text; } writes[] = {
        {2.28, '.', "2.28"}, {4.0, '.', "4"}, {-0.5, '.', "-0.5"}, {1.5, ',', "1,5"},
        {0.1 + 0.2, '.', "0.3"}, {123456.789, '.', "123456.789"}, {0.00001, '.', "0.00001"},
        {1.5e-7, '.', "1.5E-7"}, {1e20, '.', "1E20"}, {0.0, '.', "0"},
    };
    for (const auto &c : writes) {
        ini.WriteFloat(QStringLiteral("F"), QStringLiteral("w"), c.value, QLatin1Char(c.sep));
        EXPECT_EQ(ini.ReadString(QStringLiteral("F"), QStringLiteral("w"), {}), QLatin1String(c.text));
        // EXPECT_DOUBLE_EQ allows a few units in the last place. The 0.3 row needs that, since 0.3
        // read back is not the same double as 0.1 + 0.2.
        EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("F"), QStringLiteral("w"), -1, QLatin1Char(c.sep)), c.value);
    }
}

// A rewrite changes just the lines it has to, but gives all of them CR LF, including a last line
// that had no break.
TEST_F(IniFileTest, RewriteKeepsCommentsOrderAndGeneralAndWritesCrLf)
{
    put("; top comment\n"
        "[General]\n"
        "A = 1\n"
        "; about B\n"
        "B=2\n"
        "\n"
        "; leads into Second\n"
        "[Second]\n"
        "x=1");
    IniFile ini(path());
    // The key is looked up regardless of case and keeps the spelling of the file: writing "a"
    // turns "A = 1" into "A=one", without the blanks around the equals sign.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("general"), QStringLiteral("a"), QStringLiteral("one")));
    // A new key goes right after the last key of its section. Placed at the section's very end it
    // would stand below the blank line and the comment that lead into [Second].
    ASSERT_TRUE(ini.WriteString(QStringLiteral("General"), QStringLiteral("C"), QStringLiteral("3")));
    // A new section goes to the end of the file behind a blank line. Its value holds an equals
    // sign, which is harmless because the first one on the line ends the key.
    ASSERT_TRUE(ini.WriteString(QStringLiteral("Third"), QStringLiteral("Key With Spaces"), QStringLiteral("v=w")));
    EXPECT_EQ(get(), QByteArray("; top comment\r\n"
                                "[General]\r\n"
                                "A=one\r\n"
                                "; about B\r\n"
                                "B=2\r\n"
                                "C=3\r\n"
                                "\r\n"
                                "; leads into Second\r\n"
                                "[Second]\r\n"
                                "x=1\r\n"
                                "\r\n"
                                "[Third]\r\n"
                                "Key With Spaces=v=w\r\n"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("THIRD"), QStringLiteral("key with spaces"), {}), QStringLiteral("v=w"));
}

TEST_F(IniFileTest, Latin1BytesRoundTripUnchanged)
{
    QByteArray high;
    // The counter is an int, so that it can pass 0xFF and end the loop. All 128 high bytes go
    // through, with 0x80 first and 0xFF last in the value.
    for (int b = 0x80; b <= 0xFF; ++b)
        high += char(b);
    // 0x85 and 0xA0 are text in Windows-1252 and must not be trimmed away.
    put("[S]\r\nraw=" + high + "\r\nedge=\x85 mid \xA0\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("raw"), {}).toLatin1(), high);
    // As Latin-1 these two bytes become U+0085 and U+00A0, which Qt counts as white space, so a
    // plain QString::trimmed() would cut both ends off this value.
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("edge"), {}).toLatin1(), QByteArray("\x85 mid \xA0"));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("copy"), QString::fromLatin1(high)));
    EXPECT_EQ(get(), "[S]\r\nraw=" + high + "\r\nedge=\x85 mid \xA0\r\ncopy=" + high + "\r\n");
}

TEST_F(IniFileTest, WriteThroughSharesTheFileAndBufferedWaitsForUpdate)
{
    // Both objects are made before the file exists. The first write creates it, and each object
    // then reads what the other has stored.
    IniFile a(path());
    IniFile b(path());
    ASSERT_TRUE(a.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("1")));
    EXPECT_EQ(get(), QByteArray("[S]\r\nk=1\r\n"));
    EXPECT_EQ(b.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("1"));
    ASSERT_TRUE(b.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("22")));
    EXPECT_EQ(a.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("22"));

    IniFile mem(path(), IniFile::Mode::Buffered);
    ASSERT_TRUE(mem.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("333")));
    // Erasing a section that is not there counts as success.
    ASSERT_TRUE(mem.EraseSection(QStringLiteral("Nothing")));
    EXPECT_EQ(a.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("22"));
    b.WriteString(QStringLiteral("Other"), QStringLiteral("k"), QStringLiteral("x")); // not seen by the copy
    EXPECT_FALSE(mem.SectionExists(QStringLiteral("Other")));
    // The whole buffered copy replaces the file, so [Other], added in the meantime by another
    // object, is lost. Whoever updates last wins; nothing is merged.
    ASSERT_TRUE(mem.UpdateFile());
    EXPECT_EQ(get(), QByteArray("[S]\r\nk=333\r\n"));
}

TEST_F(IniFileTest, MissingFileReadsEmptyAndMissingFolderIsAnError)
{
    IniFile absent(path("absent.ini"));
    EXPECT_TRUE(absent.ReadSections().isEmpty());
    EXPECT_EQ(absent.ReadInteger(QStringLiteral("S"), QStringLiteral("k"), 5), 5);
    EXPECT_FALSE(QFile::exists(path("absent.ini"))); // reading creates nothing

    const QString inMissing = path("no/such/folder/x.ini");
    // The folder is missing, so the write fails at once, gives its reason in errorString and does
    // not create the folder.
    IniFile direct(inMissing);
    EXPECT_FALSE(direct.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(direct.errorString().isEmpty());
    // A write that did not reach the disk is not kept either.
    EXPECT_EQ(direct.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_FALSE(QDir(path("no")).exists());

    IniFile buffered(inMissing, IniFile::Mode::Buffered);
    // In buffered mode the write only changes memory and succeeds; the missing folder shows up no
    // earlier than UpdateFile. A caller has to check that result too.
    EXPECT_TRUE(buffered.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(buffered.UpdateFile());
    EXPECT_FALSE(buffered.errorString().isEmpty());
    EXPECT_FALSE(QDir(path("no")).exists());
}

// A file made to hold a sealed password is its user's alone; one without, or one that
// exists already, keeps the mode it has.
TEST_F(IniFileTest, ANewFileWithASealedValueIsPrivate)
{
    // A failed stat gives 07777, which equals none of the modes expected below, so a missing file
    // cannot pass.
    const auto mode = [this](const char *name) {
        struct stat st {};
        return ::stat(QFile::encodeName(path(name)).constData(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    };
    // The modes below depend on the umask, which belongs to the whole process. It is fixed at 022
    // for the writes, so that an ordinary new file gets 0666 without 022, that is 0644, and is
    // then put back.
    const mode_t savedMask = ::umask(022);
    const QString sealed = QLatin1String(Secrets::kProtectedMarker) + QStringLiteral("AAAA");
    IniFile plain(path("plain.KFG"));
    ASSERT_TRUE(plain.WriteString(QStringLiteral("DB"), QStringLiteral("Name"), QStringLiteral("x")));
    IniFile secret(path("secret.KFG"));
    // The sealed text stands in the middle of a longer value, so a check of how the value begins
    // would miss it.
    ASSERT_TRUE(secret.WriteString(QStringLiteral("DB"), QStringLiteral("Connection"),
                                   QStringLiteral("Provider=PostgreSQL;Password=") + sealed));
    put("[Zip]\r\n", "shared.KFG");
    // 0604 is neither the private 0600 nor the usual 0644, so finding it after the write proves
    // that the mode was kept and not set anew.
    QFile::setPermissions(path("shared.KFG"), QFile::ReadOwner | QFile::WriteOwner | QFile::ReadOther);
    IniFile shared(path("shared.KFG"));
    ASSERT_TRUE(shared.WriteString(QStringLiteral("Zip"), QStringLiteral("Password"), sealed));
    ::umask(savedMask);
    EXPECT_EQ(mode("plain.KFG"), 0644u);
    EXPECT_EQ(mode("secret.KFG"), 0600u);
    EXPECT_TRUE(get("secret.KFG").contains(sealed.toLatin1()));
    EXPECT_EQ(mode("shared.KFG"), 0604u);
}

TEST_F(IniFileTest, AtomicWriteLeavesOnlyTheFile)
{
    put("[S]\r\nold=1\r\n");
    QFile::setPermissions(path(), QFile::ReadOwner | QFile::WriteOwner);
    IniFile ini(path());
    for (int i = 0; i < 5; ++i)
        ASSERT_TRUE(ini.WriteInteger(QStringLiteral("S"), QStringLiteral("n"), i));
    // Hidden files are listed too, so a temporary file left by any of the five writes would show
    // up here.
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"test.ini"});
    // The replacement keeps the mode of the file it replaces.
    const auto ownerGroupOther = QFile::Permissions(0xF0FF);
    // The mask leaves out Qt's "user" bits, which describe the user running the test and would
    // repeat the owner's rights.
    EXPECT_EQ(QFile::permissions(path()) & ownerGroupOther, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(IniFileTest, EraseAndDeleteRemoveEveryCopy)
{
    put("[A]\r\nk=1\r\nk=2\r\nj=3\r\n[B]\r\nb=1\r\n[a]\r\nk=4\r\n; trailing\r\n");
    IniFile ini(path());
    // Both k=1 and k=2 have to go. As the first duplicate wins, removing just one would bring the
    // other to light and the key would still exist.
    ASSERT_TRUE(ini.DeleteKey(QStringLiteral("a"), QStringLiteral("K")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("k")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("j"), {}), QStringLiteral("3"));
    // This removes [A] and the later [a], with the comment that follows it. If only the first
    // went, the second would become the section that is read.
    ASSERT_TRUE(ini.EraseSection(QStringLiteral("A")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("a")));
    EXPECT_EQ(get(), QByteArray("[B]\r\nb=1\r\n"));
    // Deleting a key that is not there succeeds, as erasing an absent section does.
    EXPECT_TRUE(ini.DeleteKey(QStringLiteral("B"), QStringLiteral("none")));
}

TEST_F(IniFileTest, LookupsFollowEveryChangeOfTheLines)
{
    // Latin-1 names fold their case beyond ASCII; a key added to a section in front of
    // another moves that section's lines.
    put("[\xC4rger]\r\n\xD6l=1\r\n[B]\r\nb=2\r\n[C]\r\nc=3\r\n");
    // The second pass needs the same start, so the loop ends by putting the original bytes back.
    for (const IniFile::Mode mode : {IniFile::Mode::WriteThrough, IniFile::Mode::Buffered}) {
        IniFile ini(path(), mode);
        EXPECT_EQ(ini.ReadString(QStringLiteral("\u00E4RGER"), QStringLiteral("\u00F6L"), {}), QStringLiteral("1"));
        // The new key pushes [C] one line down. Positions remembered from before this write would
        // be wrong for the reads that follow.
        ASSERT_TRUE(ini.WriteString(QStringLiteral("b"), QStringLiteral("new"), QStringLiteral("n")));
        EXPECT_EQ(ini.ReadString(QStringLiteral("C"), QStringLiteral("c"), {}), QStringLiteral("3"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("NEW"), {}), QStringLiteral("n"));
        ASSERT_TRUE(ini.WriteString(QStringLiteral("C"), QStringLiteral("last"), QStringLiteral("l")));
        ASSERT_TRUE(ini.WriteString(QStringLiteral("D"), QStringLiteral("d"), QStringLiteral("4")));
        // This was the section's last key, yet its header stays in the file, as the expected bytes
        // below show.
        ASSERT_TRUE(ini.DeleteKey(QStringLiteral("\u00C4rger"), QStringLiteral("\u00D6l")));
        EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("c")), (QStringList{"c=3", "last=l"}));
        EXPECT_EQ(ini.ReadString(QStringLiteral("d"), QStringLiteral("D"), {}), QStringLiteral("4"));
        // Now the lines of [C] move up, the opposite shift to the one above.
        ASSERT_TRUE(ini.EraseSection(QStringLiteral("B")));
        EXPECT_EQ(ini.ReadString(QStringLiteral("C"), QStringLiteral("last"), {}), QStringLiteral("l"));
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("B"), QStringLiteral("b")));
        ASSERT_TRUE(ini.UpdateFile());
        // A blank line stands before [D] because writing a new section adds one; the sections that
        // came with the file gain none.
        EXPECT_EQ(get(), QByteArray("[\xC4rger]\r\n[C]\r\nc=3\r\nlast=l\r\n\r\n[D]\r\nd=4\r\n"));
        put("[\xC4rger]\r\n\xD6l=1\r\n[B]\r\nb=2\r\n[C]\r\nc=3\r\n");
    }
}

TEST_F(IniFileTest, AReadBatchSeesOneStateAndTheNextReadTheFileAgain)
{
    put("[S]\r\nk=1\r\n");
    IniFile ini(path());
    {
        // While the batch lives, reads come from the state it holds, so the value stays 1 though
        // the file already says 22. The inner braces end the batch, and the next read looks at the
        // disk again.
        const IniFile::ReadBatch batch(ini);
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("1"));
        put("[S]\r\nk=22\r\n");
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("1"));
    }
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("22"));
    put("[S]\r\nk=333\r\n");
    // The file has changed since the last read, so a new batch must take in the current file when
    // it starts or at its first read, not carry on with the state loaded before.
    const IniFile::ReadBatch batch(ini);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("333"));
}

// A write either stores text that reads back as it was written, in a file that still reads,
// or is refused with its reason and changes nothing: a pasted GS1 separator or any other
// control character is kept; a line break, a zero byte in a name and a character the file's
// text has no byte for are refused.
TEST_F(IniFileTest, AWriteReadsBackTheSameOrIsRefusedWithItsReason)
{
    // The angle brackets keep the control characters away from the ends of the value. A tab at an
    // edge would be trimmed as a blank, and the value would not read back the same.
    QString controls = QStringLiteral("<");
    for (char16_t c = 0; c < 0x20; ++c)
        if (c != '\r' && c != '\n')
            controls.append(QChar(c));
    controls.append(QChar(0x7F)).append(u'>');
    const QString gs1 = QStringLiteral("]d2\u001D0109501101530003\u001D17140704\u001D10AB-12");
    const QByteArray mark = "\xEF\xBB\xBF";
    struct Case
    {
        const char *name;
        QByteArray file; // before the write
        IniFile::Encoding encoding;
        QString section, key, value;
        const char *refused; // empty: written
        QByteArray stored = {}; // the line written, where it matters
    };
    const auto L = IniFile::Encoding::Latin1;
    const auto W = IniFile::Encoding::Windows1252;
    // A zero byte is taken inside a key's name but refused in a section's. Literals such as
    // "\xC3\xB3" "d" are split because \x takes in all the hexadecimal digits that follow, and d
    // is one of them.
    const std::vector<Case> cases = {
        {"a GS1 barcode", "[S]\r\n", L, "S", "Name", gs1, ""},
        {"every control character", "[S]\r\n", L, "S", "Name", controls, ""},
        {"a GS1 barcode, Windows-1252", "[S]\r\n", W, "S", "Name", gs1, ""},
        {"Latin-1 letters", "[S]\r\n", L, "S", "Name", QStringLiteral("Bay \u00E9\u00FF"), "", "Name=Bay \xE9\xFF\r\n"},
        {"the euro in Windows-1252", "[S]\r\n", W, "S", "Name", QStringLiteral("5 \u20AC"), "", "Name=5 \x80\r\n"},
        {"any letter in a file with the mark of UTF-8", mark + "[S]\r\n", L, "S", "Name", QStringLiteral("\u0141\u00F3d\u017A"),
         "", "Name=\xC5\x81\xC3\xB3" "d\xC5\xBA\r\n"},
        {"a zero byte in a key's name", "[S]\r\n", L, "S", QStringLiteral("a").append(QChar(0)).append(u'b'),
         QStringLiteral("v"), ""},
        {"a line break and a section", "[S]\r\nName=a\r\n", L, "S", "Name", QStringLiteral("a\r\n[Evil]\r\nx=1"),
         "line break"},
        {"a carriage return", "[S]\r\n", L, "S", "Name", QStringLiteral("scan\r"), "line break"},
        {"a line break in a key", "[S]\r\n", L, "S", QStringLiteral("a\nb"), QStringLiteral("v"), "line break"},
        {"a zero byte in a section", "[S]\r\n", L, QStringLiteral("S").append(QChar(0)), "k", QStringLiteral("v"),
         "zero byte"},
        {"the euro in Latin-1", "[S]\r\n", L, "S", "Name", QStringLiteral("5 \u20AC"), "U+20AC"},
        {"a letter Windows-1252 has not", "[S]\r\n", W, "S", "Name", QStringLiteral("\u0141\u00F3d\u017A"), "U+0141"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const IniFile::Mode mode : {IniFile::Mode::WriteThrough, IniFile::Mode::Buffered}) {
            put(c.file);
            IniFile ini(path(), mode, c.encoding);
            // Either call may report the refusal. Both have to succeed for the value to count as
            // written, which lets one line serve both modes.
            const bool written = ini.WriteString(c.section, c.key, c.value) && ini.UpdateFile();
            if (*c.refused != '\0') {
                EXPECT_FALSE(written);
                EXPECT_TRUE(ini.errorString().contains(QLatin1String(c.refused))) << ini.errorString().toStdString();
                EXPECT_TRUE(ini.errorString().contains(path())) << ini.errorString().toStdString();
                // The value with "[Evil]" in it would add a second section if its line breaks got
                // through, so finding S alone shows that they did not.
                EXPECT_EQ(ini.ReadSections(), QStringList{"S"});
                // A refused write must leave the object usable: the update succeeds and stores the
                // old content, byte for byte.
                ASSERT_TRUE(ini.UpdateFile());
                EXPECT_EQ(get(), c.file);
                continue;
            }
            ASSERT_TRUE(written) << ini.errorString().toStdString();
            const QByteArray bytes = get();
            // The stored bytes must still pass as text. A value full of control characters may not
            // make the whole file count as binary data.
            EXPECT_EQ(IniFile::examine(bytes, c.encoding).unreadable, QString());
            // A new object reads the value from disk. Asking ini itself could return what it still
            // holds in memory.
            EXPECT_EQ(IniFile(path(), IniFile::Mode::Buffered, c.encoding).ReadString(c.section, c.key, {}), c.value);
            EXPECT_TRUE(c.stored.isEmpty() || bytes.endsWith(c.stored)) << bytes.toStdString();
            // Requiring "[S]" right after the mark shows that the mark was kept and not written a
            // second time.
            EXPECT_TRUE(!c.file.startsWith(mark) || bytes.startsWith(mark + "[S]\r\n"));
        }
    }
}

// A file only this system reads is read as written and takes a letter its 8-bit text has no
// byte for: UTF-8 without a mark is UTF-8, other 8-bit text Windows-1252 (0x80 to 0x9F are
// its letters, not control characters); 8-bit text goes over to UTF-8 with its mark, every
// letter it held kept and none encoded twice; a file that needs no new letter stays byte for
// byte as it was, and a write the disk refused leaves it so.
TEST_F(IniFileTest, AFileThatMayTurnUtf8KeepsAnyLetterAndEveryLetterItHeld)
{
    const QByteArray mark = "\xEF\xBB\xBF";
    const QString polish = QStringLiteral("Stanowisko \u010D1");
    // The letter U+010D is in neither Latin-1 nor Windows-1252; in UTF-8 it is the two bytes C4
    // 8D. The literal is split because the digit 1 would otherwise be read as part of \x8D.
    const QByteArray polishUtf8 = "Name=Stanowisko \xC4\x8D" "1\r\n";
    struct Case
    {
        const char *name;
        QByteArray file;
        IniFile::Encoding encoding;
        QString old; // what the file's key reads
        QString value;
        QByteArray written; // the whole file after the write
    };
    const auto L = IniFile::Encoding::Latin1;
    const auto W = IniFile::Encoding::Windows1252;
    const QString cafe = QStringLiteral("Caf\u00E9");
    const QString prices = QStringLiteral("5 \u20AC \u201A \u201E \u2122");
    // The same four signs in both forms: one byte each here, three bytes each in the UTF-8 text
    // below. Encoding the single bytes as if they were Latin-1 would give control characters
    // instead.
    const QByteArray prices1252 = "[S]\r\nOld=5 \x80 \x82 \x84 \x99\r\n";
    const QByteArray pricesUtf8 = "[S]\r\nOld=5 \xE2\x82\xAC \xE2\x80\x9A \xE2\x80\x9E \xE2\x84\xA2\r\n";
    const QByteArray czech = "[S]\r\nOld=Linka \xC4\x8D\xC3\xA9\r\n";
    // What the file becomes depends on its mode and its bytes. The euro's byte 0x80 stays as it is
    // in Windows-1252 mode, but in Latin-1 mode the same file goes over to UTF-8 when a value is
    // added. In the last case the letters U+00C3 U+00A9 fit Latin-1, but their bytes C3 A9 would
    // later be read as one UTF-8 letter, so the file needs the mark.
    const std::vector<Case> cases = {
        {"Latin-1 with a letter it has not", "[S]\r\nOld=Caf\xE9\r\n", L, cafe, polish,
         mark + "[S]\r\nOld=Caf\xC3\xA9\r\n" + polishUtf8},
        {"Windows-1252 with a letter it has not", "[S]\r\nOld=5 \x80\r\n", W, QStringLiteral("5 \u20AC"),
         QStringLiteral("\u4E2D"), mark + "[S]\r\nOld=5 \xE2\x82\xAC\r\nName=\xE4\xB8\xAD\r\n"},
        {"Windows-1252 read in the Latin-1 mode, with a letter it has not", prices1252, L, prices, polish,
         mark + pricesUtf8 + polishUtf8},
        {"Windows-1252 read in the Latin-1 mode, with its own letters", prices1252, L, prices,
         QStringLiteral("\u20AC\u00FF"), mark + pricesUtf8 + "Name=\xE2\x82\xAC\xC3\xBF\r\n"},
        {"Windows-1252 with its own letters", prices1252, W, prices, QStringLiteral("\u0161\u00FF"),
         prices1252 + "Name=\x9A\xFF\r\n"},
        {"Latin-1 letters only", "[S]\r\nOld=Caf\xE9\r\n", L, cafe, QStringLiteral("\u00FF"),
         "[S]\r\nOld=Caf\xE9\r\nName=\xFF\r\n"},
        {"already UTF-8", mark + "[S]\r\nOld=\xC5\x81\r\n", L, QStringLiteral("\u0141"), polish,
         mark + "[S]\r\nOld=\xC5\x81\r\n" + polishUtf8},
        {"UTF-8 without a mark, with a letter Latin-1 has not", czech, L, QStringLiteral("Linka \u010D\u00E9"), polish,
         czech + polishUtf8},
        {"UTF-8 without a mark, with a Latin-1 letter", czech, W, QStringLiteral("Linka \u010D\u00E9"),
         QStringLiteral("\u00FF"), czech + "Name=\xC3\xBF\r\n"},
        {"ASCII, with Latin-1 letters whose bytes would read as UTF-8", "[S]\r\nOld=Bay\r\n", L,
         QStringLiteral("Bay"), QStringLiteral("\u00C3\u00A9"), mark + "[S]\r\nOld=Bay\r\nName=\xC3\x83\xC2\xA9\r\n"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        for (const IniFile::Mode mode : {IniFile::Mode::WriteThrough, IniFile::Mode::Buffered}) {
            put(c.file);
            IniFile ini(path(), mode, c.encoding);
            // Set before the first read, because it also changes how the bytes are understood:
            // UTF-8 without a mark is recognised with it, while the plain modes read it as 8-bit
            // text.
            ini.setUtf8WhenNeeded(true);
            EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("Old"), {}), c.old);
            // A value that reads back the same leaves the file alone.
            ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("Old"), c.old) && ini.UpdateFile());
            EXPECT_EQ(get(), c.file);
            ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("Name"), c.value) && ini.UpdateFile())
                << ini.errorString().toStdString();
            EXPECT_EQ(get(), c.written);
            // The new reader needs the same setting, or it would take the unmarked UTF-8 cases for
            // 8-bit text.
            IniFile again(path(), IniFile::Mode::Buffered, c.encoding);
            again.setUtf8WhenNeeded(true);
            EXPECT_EQ(again.ReadString(QStringLiteral("S"), QStringLiteral("Name"), {}), c.value);
            EXPECT_EQ(again.ReadString(QStringLiteral("S"), QStringLiteral("Old"), {}), c.old);
        }
    }

    // A line break is refused as before; a full disk leaves the file in its old form, and
    // the next write that needs no new letter keeps that form.
    const QByteArray latin = "[S]\r\nOld=Caf\xE9\r\n";
    put(latin);
    IniFile ini(path());
    ini.setUtf8WhenNeeded(true);
    EXPECT_FALSE(ini.WriteString(QStringLiteral("S"), QStringLiteral("Name"), QStringLiteral("a\nb")));
    {
        // While this object lives, a write fails as it would on a full disk; its scope ends before
        // the write that has to succeed.
        AtomicFile::ScopedRoom noRoom(0);
        EXPECT_FALSE(ini.WriteString(QStringLiteral("S"), QStringLiteral("Name"), polish));
        EXPECT_TRUE(ini.errorString().contains(QLatin1String("No space left on device")));
    }
    EXPECT_EQ(get(), latin);
    // The change to UTF-8 must be undone together with the failed write. Otherwise the next value,
    // plain ASCII, would still turn the file into UTF-8.
    EXPECT_FALSE(ini.isUtf8());
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("Name"), QStringLiteral("Bay 1")));
    EXPECT_EQ(get(), latin + "Name=Bay 1\r\n");
}

// A settings file (the Latin-1 mode) that takes a letter Windows-1252 has and Latin-1 lacks
// goes over to UTF-8 with its mark: the builds before read its 8-bit text as Latin-1, where
// that letter's byte is a control character, and read UTF-8 behind its mark. Each such letter
// is read back by this build's reader and by the build before's (the plain Latin-1 reader).
TEST_F(IniFileTest, ALetterWindows1252AddsToLatin1TurnsASettingsFileUtf8)
{
    const QByteArray mark = "\xEF\xBB\xBF";
    // Windows-1252 keeps these signs in the range 0x80 to 0x9F, where Latin-1 has control
    // characters.
    const QString letters[] = {QStringLiteral("\u20AC"), QStringLiteral("\u0161"), QStringLiteral("\u017D"),
                               QStringLiteral("\u201C"), QStringLiteral("\u201D"), QStringLiteral("\u2013"),
                               QStringLiteral("\u2014"), QStringLiteral("\u2122")};
    for (const QString &letter : letters) {
        SCOPED_TRACE(letter.toStdString());
        // The accented letter before the sign has to be converted as well: its one byte E9 becomes
        // C3 A9, both in the old line and in the new one.
        const QString value = QStringLiteral("Caf\u00E9 ") + letter + QStringLiteral(" 1");
        put("[S]\r\nOld=Caf\xE9\r\n");
        {
            IniFile ini(path());
            ini.setUtf8WhenNeeded(true);
            ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("Name"), value)) << ini.errorString().toStdString();
        }
        EXPECT_EQ(get(), mark + "[S]\r\nOld=Caf\xC3\xA9\r\nName=" + value.toUtf8() + "\r\n");
        IniFile ours(path(), IniFile::Mode::Buffered);
        ours.setUtf8WhenNeeded(true);
        // Left without setUtf8WhenNeeded, this reader can recognise UTF-8 by the mark alone.
        IniFile before(path(), IniFile::Mode::Buffered);
        for (const IniFile *reader : {&ours, &before}) {
            EXPECT_EQ(reader->ReadString(QStringLiteral("S"), QStringLiteral("Name"), {}), value);
            EXPECT_EQ(reader->ReadString(QStringLiteral("S"), QStringLiteral("Old"), {}), QStringLiteral("Caf\u00E9"));
        }
    }
}

TEST_F(IniFileTest, CrLfOrABareCrOrLfEndsALineSoEveryValueReadCanBeWrittenBack)
{
    // A bare CR inside a value would read as part of it, yet no write can give it back.
    put("[S]\r\na=1\rb=2\nc=3\r\r\nd=4");
    // The text "c=3\r\r\nd=4" holds a bare CR followed by a CR LF, thus two breaks with an empty
    // line between them. That line survives in the rewritten file, where each break has become CR
    // LF.
    IniFile ini(path(), IniFile::Mode::Buffered);
    EXPECT_EQ(ini.ReadSection(QStringLiteral("S")), (QStringList{"a", "b", "c", "d"}));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("a"), QString()), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("d"), QString()), QStringLiteral("4"));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("b"), QStringLiteral("two")));
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(get(), "[S]\r\na=1\r\nb=two\r\nc=3\r\n\r\nd=4\r\n");
}

} // namespace

namespace {

// A file's sections and keys as a reader sees them, in file order.
QStringList contentOf(const IniFile &ini)
{
    QStringList out;
    for (const QString &section : ini.ReadSections())
        out << QLatin1Char('[') + section + QLatin1Char(']') << ini.ReadSectionValues(section);
    return out;
}

// One configuration in each form a file reaches a station in, read in both reading modes:
// only bytes the reader cannot decode are refused; everything else loads as the reader
// takes it, odd parts at most noted.
TEST(IniFileForms, EachFormReadsItsSectionsAndKeysOrIsRefusedForItsTrueReason)
{
    // The accented letter is the one character that differs between the encodings, so the value of
    // Name shows how the bytes were decoded.
    const QString text = QStringLiteral("[General]\nNo of Pell=4\n[Pell Module 0]\nName=Bay \u00E9\n");
    const QByteArray lf = text.toLatin1();
    QByteArray crlf = lf;
    crlf.replace("\n", "\r\n");
    QByteArray cr = lf;
    cr.replace('\n', '\r');
    const QByteArray noBreak = crlf.chopped(2);
    // The encoder writes no mark of its own; the cases that need one put it in front.
    const auto utf16 = [&](QStringConverter::Encoding e) {
        QStringEncoder encoder(e);
        return QByteArray(encoder.encode(QString(text).replace(QLatin1String("\n"), QLatin1String("\r\n"))));
    };
    // Swaps the value's Latin-1 bytes for others and leaves the rest of the file valid, so a case
    // differs from the readable form in that value alone.
    const auto withName = [&](const QByteArray &name) {
        QByteArray b = crlf;
        return b.replace("Bay \xE9", name);
    };
    QByteArray noise(2048, '\0');
    // The seed is fixed and unsigned arithmetic wraps at 32 bits, so the noise is the same in
    // every run. Each byte comes from the middle of the state, because the lowest bits of such a
    // generator repeat quickly.
    quint32 seed = 92;
    for (char &c : noise) {
        seed = seed * 1103515245u + 12345u;
        c = char(seed >> 16);
    }
    const QStringList read = {"[General]", "No of Pell=4", "[Pell Module 0]", QStringLiteral("Name=Bay \u00E9")};
    const auto named = [](const QString &name) {
        return QStringList{"[General]", "No of Pell=4", "[Pell Module 0]", QStringLiteral("Name=") + name};
    };

    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *unreadable; // both modes; empty: the file reads
        QStringList latin1;     // what each mode reads
        QStringList windows1252;
        const char *odd = "";
    };
    const std::vector<Case> cases = {
        {"LF", lf, "", read, read},
        {"CR LF", crlf, "", read, read},
        {"CR", cr, "", read, read},
        {"no final line break after a key", noBreak, "", read, read},
        {"a last ; comment without a line break", crlf + "; end", "", read, read},
        {"a last # comment without a line break", crlf + "# end", "", read, read},
        {"a last // comment without a line break", crlf + "// end", "", read, read},
        {"a last word without a line break", crlf + "END", "", read, read},
        {"cut off inside a value", crlf.chopped(4), "", named("Bay"), named("Bay")},
        {"UTF-8 with its mark", "\xEF\xBB\xBF" + text.toUtf8(), "", read, read},
        {"UTF-8 with its mark and one section", "\xEF\xBB\xBF[Pell Module 0]\r\nName=\xC5\x81\xC3\xB3" "d\xC5\xBA\r\n", "",
         {"[Pell Module 0]", QStringLiteral("Name=\u0141\u00F3d\u017A")},
         {"[Pell Module 0]", QStringLiteral("Name=\u0141\u00F3d\u017A")}},
        {"UTF-8 without a mark", text.toUtf8(), "", named(QStringLiteral("Bay \u00C3\u00A9")),
         named(QStringLiteral("Bay \u00C3\u00A9"))},
        {"Windows-1252 text", withName("\x80 \x85 \x9D"), "", named(QStringLiteral("\u0080 \u0085 \u009D")),
         named(QStringLiteral("\u20AC \u2026 \u009D"))},
        {"a group separator in a value", withName("]d2\x1D" "0109501101530003\x1D" "17140704"), "",
         named(QStringLiteral("]d2\u001D0109501101530003\u001D17140704")),
         named(QStringLiteral("]d2\u001D0109501101530003\u001D17140704"))},
        {"DEL, ESC and SYN in a value", withName("a\x7F" "b\x1B" "c\x16" "d"), "", named(QStringLiteral("a\u007Fb\u001Bc\u0016d")),
         named(QStringLiteral("a\u007Fb\u001Bc\u0016d"))},
        {"a zero byte in a value", withName(QByteArray("a\0b", 3)), "", named(QStringLiteral("a").append(QChar(0)).append(u'b')),
         named(QStringLiteral("a").append(QChar(0)).append(u'b'))},
        {"zero bytes padded after the last line", crlf + QByteArray(512, '\0'), "", read, read, "zero bytes"},
        {"zero bytes padded after a comment without its line break", crlf + "# end" + QByteArray(100, '\0'), "", read, read,
         "zero bytes"},
        {"keys before the first section", "Timeout=100\r\n" + crlf, "", read, read, "outside any [section]"},
        {"keys and no section", "No of Pell=4\r\nName=Bay\r\n", "", {}, {}, "outside any [section]"},
        {"UTF-16 little-endian with its mark", "\xFF\xFE" + utf16(QStringConverter::Utf16LE), "UTF-16", {}, read},
        {"UTF-16 big-endian with its mark", "\xFE\xFF" + utf16(QStringConverter::Utf16BE), "UTF-16", {}, read},
        {"UTF-16 without a mark", utf16(QStringConverter::Utf16LE), "UTF-16", {}, {}},
        {"random bytes", noise, "binary data", {}, {}},
        {"a zero byte in a key's name", crlf + QByteArray("x\0y=1\r\n", 7), "",
         read + QStringList{QStringLiteral("x").append(QChar(0)).append(QStringLiteral("y=1"))},
         read + QStringList{QStringLiteral("x").append(QChar(0)).append(QStringLiteral("y=1"))}},
        {"a zero byte in a section header", crlf + QByteArray("[Pell\0Module 1]\r\n", 17), "binary data (a zero byte in line 5)",
         {}, {}},
        {"nothing but zero bytes", QByteArray(4096, '\0'), "only zero bytes", {}, {}},
        {"blank lines", "\r\n\r\n", "", {}, {}},
        {"empty", {}, "the file is empty", {}, {}},
    };
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("line.KFG"));
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        {
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(c.bytes);
        }
        for (const IniFile::Encoding encoding : {IniFile::Encoding::Latin1, IniFile::Encoding::Windows1252}) {
            const bool latin1 = encoding == IniFile::Encoding::Latin1;
            SCOPED_TRACE(latin1 ? "Latin-1" : "Windows-1252");
            const IniFile::Verdict verdict = IniFile::examine(c.bytes, encoding);
            const QStringList &expected = latin1 ? c.latin1 : c.windows1252;
            // A mark of UTF-16 names the text the Windows-1252 reader decodes.
            const bool refused = *c.unreadable != '\0' && !(!latin1 && !expected.isEmpty());
            if (refused) {
                EXPECT_TRUE(verdict.unreadable.contains(QLatin1String(c.unreadable))) << verdict.unreadable.toStdString();
                continue;
            }
            EXPECT_EQ(verdict.unreadable, QString());
            // Searching for an empty text succeeds in any string, so this line proves nothing for
            // a case that has no odd part; the check below then demands that nothing was noted.
            EXPECT_TRUE(verdict.odd.contains(QLatin1String(c.odd))) << verdict.odd.toStdString();
            if (*c.odd == '\0') {
                EXPECT_EQ(verdict.odd, QString());
            }
            // The file is read without setUtf8WhenNeeded, so UTF-8 without a mark appears as two
            // 8-bit letters in place of one.
            EXPECT_EQ(contentOf(IniFile(path, IniFile::Mode::Buffered, encoding)), expected);
        }
    }
}

// UTF-16 text read where 8-bit text is read (Corvane.INI, a configuration) is refused to the
// reader, and a write (the batch counters at Exit) leaves it as it is instead of re-splitting
// its lines at bytes that are halves of its letters.
TEST(IniFileForms, UTF16TextReadAs8BitIsNotWritten)
{
    QStringEncoder encoder(QStringConverter::Utf16LE);
    const QByteArray bytes = "\xFF\xFE" + QByteArray(encoder.encode(QStringLiteral("[Batch Stats]\r\nBatch Id=J7\r\n")));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("Corvane.INI"));
    for (const IniFile::Mode mode : {IniFile::Mode::WriteThrough, IniFile::Mode::Buffered}) {
        {
            // Written anew for each mode, so that the second pass does not depend on what the
            // first left behind.
            QFile f(path);
            ASSERT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
            f.write(bytes);
        }
        IniFile ini(path, mode);
        ini.setUtf8WhenNeeded(true);
        // Write-through may refuse at the write and buffered as late as the update; the joined
        // condition accepts either, as long as one of them fails.
        EXPECT_FALSE(ini.WriteString(QStringLiteral("Batch Stats"), QStringLiteral("Batch Size"), QStringLiteral("10"))
                     && ini.UpdateFile());
        EXPECT_TRUE(ini.errorString().contains(QLatin1String("UTF-16"))) << ini.errorString().toStdString();
        QFile f(path);
        ASSERT_TRUE(f.open(QIODevice::ReadOnly));
        // Compares the raw bytes, mark included, because even a rewrite that only touched the line
        // breaks would damage the two-byte letters.
        EXPECT_EQ(f.readAll(), bytes);
    }
}

} // namespace
