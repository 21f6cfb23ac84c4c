#include "platform/IniFile.h"
#include "platform/Secrets.h"
#include "common/QtPrinters.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <climits>

#include <sys/stat.h>

namespace {

class IniFileTest : public ::testing::Test
{
protected:
    QString path(const char *name = "test.ini") const
    {
        return m_dir.path() + QLatin1Char('/') + QLatin1String(name);
    }
    void put(const QByteArray &bytes, const char *name = "test.ini") const
    {
        QFile f(path(name));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray get(const char *name = "test.ini") const
    {
        QFile f(path(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
};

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
    EXPECT_EQ(ini.ReadSections(), (QStringList{"General", "Spaced Section"}));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("general")),
              (QStringList{"Name", "Quoted", "Single", "Twice", "Mismatch", "Lone", "Equals",
                           "Key With Spaces", "Dup"}));
    EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("General")).filter(QStringLiteral("Dup")),
              QStringList{"Dup=first"});
}

TEST_F(IniFileTest, IntegersAndBooleansFollowTheClassLibrary)
{
    IniFile ini(path(), IniFile::Mode::Buffered);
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
    EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("on"), {}), QStringLiteral("1"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("off"), {}), QStringLiteral("0"));
    EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("n"), {}), QStringLiteral("-12"));
}

TEST_F(IniFileTest, FloatsUseTheGivenDecimalSeparator)
{
    IniFile ini(path(), IniFile::Mode::Buffered);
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

    struct Format { double value; char sep; const char *text; } writes[] = {
        {2.28, '.', "2.28"}, {4.0, '.', "4"}, {-0.5, '.', "-0.5"}, {1.5, ',', "1,5"},
        {0.1 + 0.2, '.', "0.3"}, {123456.789, '.', "123456.789"}, {0.00001, '.', "0.00001"},
        {1.5e-7, '.', "1.5E-7"}, {1e20, '.', "1E20"}, {0.0, '.', "0"},
    };
    for (const auto &c : writes) {
        ini.WriteFloat(QStringLiteral("F"), QStringLiteral("w"), c.value, QLatin1Char(c.sep));
        EXPECT_EQ(ini.ReadString(QStringLiteral("F"), QStringLiteral("w"), {}), QLatin1String(c.text));
        EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("F"), QStringLiteral("w"), -1, QLatin1Char(c.sep)), c.value);
    }
}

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
    ASSERT_TRUE(ini.WriteString(QStringLiteral("general"), QStringLiteral("a"), QStringLiteral("one")));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("General"), QStringLiteral("C"), QStringLiteral("3")));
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
    for (int b = 0x80; b <= 0xFF; ++b)
        high += char(b);
    // 0x85 and 0xA0 are text in Windows-1252 and must not be trimmed away.
    put("[S]\r\nraw=" + high + "\r\nedge=\x85 mid \xA0\r\n");
    IniFile ini(path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("raw"), {}).toLatin1(), high);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("edge"), {}).toLatin1(), QByteArray("\x85 mid \xA0"));
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("copy"), QString::fromLatin1(high)));
    EXPECT_EQ(get(), "[S]\r\nraw=" + high + "\r\nedge=\x85 mid \xA0\r\ncopy=" + high + "\r\n");
}

TEST_F(IniFileTest, WriteThroughSharesTheFileAndBufferedWaitsForUpdate)
{
    IniFile a(path());
    IniFile b(path());
    ASSERT_TRUE(a.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("1")));
    EXPECT_EQ(get(), QByteArray("[S]\r\nk=1\r\n"));
    EXPECT_EQ(b.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("1"));
    ASSERT_TRUE(b.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("22")));
    EXPECT_EQ(a.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("22"));

    IniFile mem(path(), IniFile::Mode::Buffered);
    ASSERT_TRUE(mem.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("333")));
    ASSERT_TRUE(mem.EraseSection(QStringLiteral("Nothing")));
    EXPECT_EQ(a.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("22"));
    b.WriteString(QStringLiteral("Other"), QStringLiteral("k"), QStringLiteral("x")); // not seen by the copy
    EXPECT_FALSE(mem.SectionExists(QStringLiteral("Other")));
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
    IniFile direct(inMissing);
    EXPECT_FALSE(direct.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(direct.errorString().isEmpty());
    // A write that did not reach the disk is not kept either.
    EXPECT_EQ(direct.ReadString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("def")), QStringLiteral("def"));
    EXPECT_FALSE(QDir(path("no")).exists());

    IniFile buffered(inMissing, IniFile::Mode::Buffered);
    EXPECT_TRUE(buffered.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("v")));
    EXPECT_FALSE(buffered.UpdateFile());
    EXPECT_FALSE(buffered.errorString().isEmpty());
    EXPECT_FALSE(QDir(path("no")).exists());
}

// A file made to hold a sealed password is its user's alone; one without, or one that
// exists already, keeps the mode it has.
TEST_F(IniFileTest, ANewFileWithASealedValueIsPrivate)
{
    const auto mode = [this](const char *name) {
        struct stat st {};
        return ::stat(QFile::encodeName(path(name)).constData(), &st) == 0 ? st.st_mode & 07777 : 07777u;
    };
    const mode_t savedMask = ::umask(022);
    const QString sealed = QLatin1String(Secrets::kProtectedMarker) + QStringLiteral("AAAA");
    IniFile plain(path("plain.KFG"));
    ASSERT_TRUE(plain.WriteString(QStringLiteral("DB"), QStringLiteral("Name"), QStringLiteral("x")));
    IniFile secret(path("secret.KFG"));
    ASSERT_TRUE(secret.WriteString(QStringLiteral("DB"), QStringLiteral("Connection"),
                                   QStringLiteral("Provider=PostgreSQL;Password=") + sealed));
    put("[Zip]\r\n", "shared.KFG");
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
    EXPECT_EQ(QDir(m_dir.path()).entryList(QDir::Files | QDir::Hidden), QStringList{"test.ini"});
    // The replacement keeps the mode of the file it replaces.
    const auto ownerGroupOther = QFile::Permissions(0xF0FF);
    EXPECT_EQ(QFile::permissions(path()) & ownerGroupOther, QFile::ReadOwner | QFile::WriteOwner);
}

TEST_F(IniFileTest, EraseAndDeleteRemoveEveryCopy)
{
    put("[A]\r\nk=1\r\nk=2\r\nj=3\r\n[B]\r\nb=1\r\n[a]\r\nk=4\r\n; trailing\r\n");
    IniFile ini(path());
    ASSERT_TRUE(ini.DeleteKey(QStringLiteral("a"), QStringLiteral("K")));
    EXPECT_FALSE(ini.ValueExists(QStringLiteral("A"), QStringLiteral("k")));
    EXPECT_EQ(ini.ReadString(QStringLiteral("A"), QStringLiteral("j"), {}), QStringLiteral("3"));
    ASSERT_TRUE(ini.EraseSection(QStringLiteral("A")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("a")));
    EXPECT_EQ(get(), QByteArray("[B]\r\nb=1\r\n"));
    EXPECT_TRUE(ini.DeleteKey(QStringLiteral("B"), QStringLiteral("none")));
}

TEST_F(IniFileTest, LookupsFollowEveryChangeOfTheLines)
{
    // Latin-1 names fold their case beyond ASCII; a key added to a section in front of
    // another moves that section's lines.
    put("[\xC4rger]\r\n\xD6l=1\r\n[B]\r\nb=2\r\n[C]\r\nc=3\r\n");
    for (const IniFile::Mode mode : {IniFile::Mode::WriteThrough, IniFile::Mode::Buffered}) {
        IniFile ini(path(), mode);
        EXPECT_EQ(ini.ReadString(QStringLiteral("\u00E4RGER"), QStringLiteral("\u00F6L"), {}), QStringLiteral("1"));
        ASSERT_TRUE(ini.WriteString(QStringLiteral("b"), QStringLiteral("new"), QStringLiteral("n")));
        EXPECT_EQ(ini.ReadString(QStringLiteral("C"), QStringLiteral("c"), {}), QStringLiteral("3"));
        EXPECT_EQ(ini.ReadString(QStringLiteral("B"), QStringLiteral("NEW"), {}), QStringLiteral("n"));
        ASSERT_TRUE(ini.WriteString(QStringLiteral("C"), QStringLiteral("last"), QStringLiteral("l")));
        ASSERT_TRUE(ini.WriteString(QStringLiteral("D"), QStringLiteral("d"), QStringLiteral("4")));
        ASSERT_TRUE(ini.DeleteKey(QStringLiteral("\u00C4rger"), QStringLiteral("\u00D6l")));
        EXPECT_EQ(ini.ReadSectionValues(QStringLiteral("c")), (QStringList{"c=3", "last=l"}));
        EXPECT_EQ(ini.ReadString(QStringLiteral("d"), QStringLiteral("D"), {}), QStringLiteral("4"));
        ASSERT_TRUE(ini.EraseSection(QStringLiteral("B")));
        EXPECT_EQ(ini.ReadString(QStringLiteral("C"), QStringLiteral("last"), {}), QStringLiteral("l"));
        EXPECT_FALSE(ini.ValueExists(QStringLiteral("B"), QStringLiteral("b")));
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(get(), QByteArray("[\xC4rger]\r\n[C]\r\nc=3\r\nlast=l\r\n\r\n[D]\r\nd=4\r\n"));
        put("[\xC4rger]\r\n\xD6l=1\r\n[B]\r\nb=2\r\n[C]\r\nc=3\r\n");
    }
}

TEST_F(IniFileTest, AReadBatchSeesOneStateAndTheNextReadTheFileAgain)
{
    put("[S]\r\nk=1\r\n");
    IniFile ini(path());
    {
        const IniFile::ReadBatch batch(ini);
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("1"));
        put("[S]\r\nk=22\r\n");
        EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("1"));
    }
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("22"));
    put("[S]\r\nk=333\r\n");
    const IniFile::ReadBatch batch(ini);
    EXPECT_EQ(ini.ReadString(QStringLiteral("S"), QStringLiteral("k"), {}), QStringLiteral("333"));
}

TEST_F(IniFileTest, LineBreaksInWrittenTextCannotAddLines)
{
    IniFile ini(path());
    ASSERT_TRUE(ini.WriteString(QStringLiteral("S"), QStringLiteral("k"), QStringLiteral("a\r\n[Evil]\r\nx=1")));
    EXPECT_FALSE(ini.SectionExists(QStringLiteral("Evil")));
    EXPECT_EQ(ini.ReadSection(QStringLiteral("S")), QStringList{"k"});
    EXPECT_EQ(get().count('\n'), 2);
}

TEST_F(IniFileTest, CrLfOrABareCrOrLfEndsALineSoEveryValueReadCanBeWrittenBack)
{
    // A bare CR inside a value would read as part of it, yet no write can give it back.
    put("[S]\r\na=1\rb=2\nc=3\r\r\nd=4");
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

// Only bytes that cannot be an ini file at all are refused; odd text loads as Windows loads it.
TEST(IniFileUnreadable, RefusesOnlyWhatCannotBeAnIniFile)
{
    const QByteArray good = "[General]\r\nNo of Pell=4\r\n[Pell Module 0]\r\nScript File=a.VSF\r\n";
    const QString text = QString::fromLatin1(good);
    const QByteArray utf16(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    struct Case
    {
        const char *name;
        QByteArray bytes;
        const char *reason; // empty: readable
    };
    const Case cases[] = {
        {"empty", {}, "the file is empty"},
        {"UTF-16 with its mark", "\xFF\xFE" + utf16, "UTF-16"},
        {"UTF-16 big-endian mark", "\xFE\xFF" + utf16, "UTF-16"},
        {"UTF-16 without a mark", utf16, "UTF-16"},
        {"a zero byte", good + QByteArray(1, '\0') + "x=1\r\n", "binary data (byte 0x00 at offset 61)"},
        {"an escape byte", "[General]\r\n\x1B[0m\r\n", "binary data (byte 0x1b at offset 11)"},
        {"keys without a section", "No of Pell=4\r\nTimeout=100\r\n", "no [section]"},
        {"cut in a section header", good + "[Pell Mo", "cut short"},
        {"cut in a junk line", good + "No of", "cut short"},
        {"plain", good, ""},
        {"no final line break", good + "Extra=1", ""},
        {"a cut that ends a line", good.left(good.indexOf("Script")), ""},
        {"comments only", "; nothing yet\r\n", ""},
        {"junk lines, LF and CR ends", "junk\n[General]\rNo of Pell=2\nmore junk\n", ""},
        {"Windows-1252 and Latin-1 text, tab, end-of-file mark", "[G\xE9n\xE9ral]\r\nName=\t\x80 \xFF\r\n\x1A", ""},
        {"mark of UTF-8", "\xEF\xBB\xBF" + good, ""},
        {"a header without its bracket", "[General\r\n[Pell Module 0]\r\nx=1\r\n", ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const QString reason = IniFile::unreadableReason(c.bytes);
        if (*c.reason == '\0')
            EXPECT_TRUE(reason.isEmpty()) << reason.toStdString();
        else
            EXPECT_TRUE(reason.contains(QLatin1String(c.reason))) << reason.toStdString();
    }
}

} // namespace
