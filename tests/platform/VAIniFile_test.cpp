// The repository files' ini class: the write lock, floats with either decimal separator,
// and the text encodings of exchange files.

#include "platform/VAIniFile.h"

#include "common/QtPrinters.h"
#include "platform/UtilsVCL.h"

#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// SetDecimalSeparator changes a setting that outlives a test, so the fixture notes the value while
// it is being built, before a test body can change it, and TearDown puts it back even after a
// failed assertion.
class VAIniFileTest : public ::testing::Test
{
protected:
    void TearDown() override { SetDecimalSeparator(m_separator); }

    QString path() const { return m_dir.filePath(QStringLiteral("repo.vre")); }
    // A failed ASSERT here returns from put alone and the test goes on. The file closes as f goes
    // out of scope, so the bytes are on disk before an ini object opens it.
    void put(const QByteArray &bytes) const
    {
        QFile f(path());
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(bytes);
    }
    QByteArray get() const
    {
        QFile f(path());
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    QTemporaryDir m_dir;
    QChar m_separator = GetDecimalSeparator();
};

TEST_F(VAIniFileTest, ReadFloatTakesEitherSeparator)
{
    put("[F]\nDot=1.5\nComma=1,5\nEmpty=\nWord=abc\nBoth=1.5,2\nExp=2,5E3\n");
    struct Case
    {
        const char *key;
        double expected;
    };
    // The fallback -7 stands nowhere in the file, so getting it means the text was not taken as a
    // number. "1.5,2" fails with either separator; "2,5E3" is 2.5 times 1000, so 2500.
    const Case cases[] = {{"Dot", 1.5}, {"Comma", 1.5}, {"Empty", -7}, {"Absent", -7},
                          {"Word", -7}, {"Both", -7},   {"Exp", 2500}};
    for (QChar separator : {QLatin1Char('.'), QLatin1Char(',')}) {
        SetDecimalSeparator(separator);
        const TVAIniFile ini(path());
        for (const Case &c : cases)
            EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("F"), QLatin1String(c.key), -7), c.expected)
                << c.key << " with " << separator.toLatin1();
        EXPECT_EQ(GetDecimalSeparator(), separator) << "the station's separator is left alone";
    }

    // Another separator gets no second try.
    SetDecimalSeparator(QLatin1Char('\''));
    // The same Dot=1.5 that was read under a comma now gives the fallback: the exchange covers dot
    // and comma only.
    const TVAIniFile ini(path());
    EXPECT_DOUBLE_EQ(ini.ReadFloat(QStringLiteral("F"), QStringLiteral("Dot"), -7), -7);
}

TEST_F(VAIniFileTest, WriteProtectedLeavesTheFileAlone)
{
    const QByteArray original = "; exported\r\n[Repository]\r\nCount=1\r\n";
    put(original);
    TVAIniFile ini(path());
    ini.WriteProtected = true;
    EXPECT_FALSE(ini.WriteString(QStringLiteral("Repository"), QStringLiteral("Count"), QStringLiteral("9")));
    EXPECT_FALSE(ini.WriteInteger(QStringLiteral("Item 0"), QStringLiteral("Min"), 3));
    EXPECT_FALSE(ini.WriteBool(QStringLiteral("Item 0"), QStringLiteral("On"), true));
    EXPECT_FALSE(ini.WriteFloat(QStringLiteral("Item 0"), QStringLiteral("F"), 1.5));
    EXPECT_EQ(ini.ReadString(QStringLiteral("Repository"), QStringLiteral("Count"), {}), QStringLiteral("1"));
    // UpdateFile reports success under the lock too, so its result does not tell whether anything
    // was written.
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(get(), original);

    // Unlocked, the writes stay in memory until UpdateFile.
    ini.WriteProtected = false;
    SetDecimalSeparator(QLatin1Char(','));
    EXPECT_TRUE(ini.WriteFloat(QStringLiteral("Item 0"), QStringLiteral("F"), 1.5));
    EXPECT_EQ(get(), original);
    ASSERT_TRUE(ini.UpdateFile());
    // The old bytes stay as they were, comment line included, and the new section follows after a
    // blank line. Count is still 1 and neither Min nor On appears, so refused writes are not kept
    // for later. The float takes the station's separator, here a comma.
    EXPECT_EQ(get(), original + "\r\n[Item 0]\r\nF=1,5\r\n");
}

TEST_F(VAIniFileTest, Windows1252OrAsTheByteOrderMarkSays)
{
    struct Case
    {
        const char *title;
        QByteArray bytes;
        QByteArray written; // after one more key
    };
    const QString euro = QStringLiteral("Pr\u00e9fixe \u20ac");
    // The literals are split after \xE9 because the f of "fixe" would otherwise be read as another
    // hex digit. Byte 0x80 is the euro sign in Windows-1252 but a control character in Latin-1, so
    // it tells the two apart.
    const Case cases[] = {
        {"Windows-1252", QByteArray("[Item 0]\r\nDescription=Pr\xE9" "fixe \x80\r\n"),
         QByteArray("[Item 0]\r\nDescription=Pr\xE9" "fixe \x80\r\nMin=1\r\n")},
        {"UTF-8 mark", QByteArray("\xEF\xBB\xBF[Item 0]\r\nDescription=") + euro.toUtf8() + "\r\n",
         QByteArray("\xEF\xBB\xBF[Item 0]\r\nDescription=") + euro.toUtf8() + "\r\nMin=1\r\n"},
    };
    for (const Case &c : cases) {
        put(c.bytes);
        TVAIniFile ini(path());
        // Lower-case names find "Item 0" and "Description": section and key match regardless of
        // case.
        EXPECT_EQ(ini.ReadString(QStringLiteral("item 0"), QStringLiteral("description"), {}), euro) << c.title;
        ini.WriteInteger(QStringLiteral("Item 0"), QStringLiteral("Min"), 1);
        ASSERT_TRUE(ini.UpdateFile());
        EXPECT_EQ(get(), c.written) << c.title;
    }

    // UTF-16 in little-endian order, read and written back in it.
    const QString text = QStringLiteral("[Item 0]\r\nDescription=") + euro + QStringLiteral("\r\n");
    QByteArray utf16("\xFF\xFE", 2);
    // utf16() gives code units in the host's byte order, two bytes each, so they agree with the FF
    // FE mark on a little-endian machine.
    utf16 += QByteArray(reinterpret_cast<const char *>(text.utf16()), text.size() * 2);
    put(utf16);
    TVAIniFile ini(path());
    EXPECT_EQ(ini.ReadString(QStringLiteral("Item 0"), QStringLiteral("Description"), {}), euro);
    ASSERT_TRUE(ini.UpdateFile());
    EXPECT_EQ(get(), utf16);
}

} // namespace
