#include "engine/ScriptFile.h"

#include "common/QtPrinters.h"
#include "link/ProtocolConstants.h"
#include "platform/CodePage.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QProcess>
#include <QSet>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <utility>
#include <vector>

namespace {

const QString kNoCrc = QStringLiteral(
    "The selected file is an Invalid Vantora Script File.\nFailed to find a CRC entry.\n"
    "Please review this file, then save!");
const QString kBadCrc = QStringLiteral(
    "The selected file is an Invalid Vantora Script File.\nThe script CRC is bad.\n"
    "Please review this file then save!");

// Check value of the lines as the reader sees them, each followed by CR LF.
int crcOf(const QStringList &lines)
{
    return ScriptFile::checkValue(ScriptFile::joinLines(lines));
}

void writeFile(const QString &path, const QByteArray &data)
{
    QFile f(path);
    ASSERT_TRUE(f.open(QIODevice::WriteOnly));
    f.write(data);
}

QByteArray readFile(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// The script tool, built beside the test programs.
QString scriptTool()
{
    return QDir(QCoreApplication::applicationDirPath())
        .absoluteFilePath(QStringLiteral("../tools/corvane-script/corvane-script"));
}

// Runs the script tool to its end: its exit code, and what it said on stderr in err.
int runTool(const QStringList &args, QString *err = nullptr)
{
    QProcess p;
    p.start(scriptTool(), args);
    p.waitForFinished(10000);
    if (err)
        *err = QString::fromLocal8Bit(p.readAllStandardError()).trimmed();
    return p.exitCode();
}

} // namespace

TEST(ScriptFile, CheckValueIsTwosComplementOfLowByteSum)
{
    // 11 + 2 + 9 + 2 characters as in a header of 11 and one line of 9.
    const QString text = QStringLiteral(";VSFHeader|\r\nRESETBRIX\r\n");
    unsigned sum = 0;
    for (QChar c : text)
        sum += c.unicode();
    EXPECT_EQ(ScriptFile::checkValue(text), int((0x100 - (sum & 0xFF)) & 0xFF));
    EXPECT_EQ(ScriptFile::checkValue(QString()), 0);
    // Only the low 8 bits of a character count.
    EXPECT_EQ(ScriptFile::checkValue(QString(QChar(0x101))), 0xFF);
}

TEST(ScriptFile, ValidateScriptCases)
{
    const QStringList body{QStringLiteral(";VSFHeader|x"), QStringLiteral("RESETBRIX")};
    const QString good = QStringLiteral("CRC ") + QString::number(crcOf(body));
    const QString wrong = QStringLiteral("CRC ") + QString::number((crcOf(body) + 1) % 256);
    const QString headerOnly = QStringLiteral("CRC ") + QString::number(crcOf({body.first()}));
    struct Case {
        const char *name;
        QStringList lines;
        bool ok;
        QString message;
    } cases[] = {
        {"good", body + QStringList{good}, true, QStringLiteral("Script CRC OK")},
        {"lines after the check line are ignored", body + QStringList{good, QStringLiteral("TRAILING LINE")}, true,
         QStringLiteral("Script CRC OK")},
        {"wrong value", body + QStringList{wrong}, false, kBadCrc},
        {"value above 255", body + QStringList{QStringLiteral("CRC ") + QString::number(crcOf(body) + 256)}, false,
         kBadCrc},
        {"value no number", body + QStringList{QStringLiteral("CRC abc")}, false, kBadCrc},
        {"no check line", body, false, kNoCrc},
        {"comment with CRC after the check line", body + QStringList{good, QStringLiteral("; CRC note")}, false,
         kBadCrc},
        {"header only", QStringList{body.first(), headerOnly}, true, QStringLiteral("Script CRC OK")},
    };
    for (const Case &c : cases) {
        QString message;
        EXPECT_EQ(ValidateScript(ScriptFile::joinLines(c.lines), message), c.ok) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
    }
}

TEST(ScriptFile, EncodeDecodeIsItsOwnInverseAndScramblesEveryCharacter)
{
    const QStringList plain{QStringLiteral(";VSFHeader"), QStringLiteral("Wait State=CONNECTED \xe9")};
    QStringList lines = plain;
    EncodeDecode(lines);
    ASSERT_EQ(lines.size(), 1) << "the scrambled text holds no line break";
    EXPECT_EQ(lines.first().at(0).unicode(), u';' ^ Protocol::ScriptScrambleByte);
    EncodeDecode(lines);
    // Unscrambling adds the scrambled form of the line break that reading appended.
    ASSERT_GE(lines.size(), 2);
    EXPECT_EQ(lines.mid(0, 2), plain);
}

TEST(ScriptFile, PackedFileReadsBackAndLoadsWithoutHeader)
{
    QTemporaryDir dir;
    const QByteArray plain = ";VSFHeader|demo\nResetBrix\r\n; comment\nTargetOn 10\n";
    QByteArray stored;
    QString message;
    ASSERT_TRUE(ScriptFile::pack(plain, stored, message)) << message.toStdString();
    EXPECT_FALSE(stored.contains("ResetBrix")) << "stored form is scrambled";
    const QString path = dir.filePath(QStringLiteral("demo.VSF"));
    writeFile(path, stored);

    QStringList lines;
    ASSERT_TRUE(ScriptFile::readScript(path, lines, message)) << message.toStdString();
    EXPECT_EQ(lines.size(), 5);
    EXPECT_EQ(lines.last(), QStringLiteral("CRC ") + QString::number(crcOf(lines.mid(0, 4))));

    ASSERT_TRUE(ScriptFile::loadChannelScript(path, lines, message));
    EXPECT_EQ(lines.first(), QStringLiteral("ResetBrix"));
    EXPECT_EQ(lines.size(), 4);
}

// A script saved by a Windows editor: every 8-bit byte reads as its Windows-1252 letter, one
// of its own for each byte, and goes back to that byte, so that the check over the bytes holds
// and what the script writes or logs is what its file holds.
TEST(ScriptFile, EightBitTextReadsAsWindows1252AndGoesBackToItsBytes)
{
    QByteArray every;
    for (int b = 0x80; b <= 0xFF; ++b)
        every.append(char(b));
    const QByteArray message = "Message Lot \x80 \x93" "A\x94 \x96 \x9A\xE9";
    const QByteArray plain = ";VSFHeader|Pr\xFC" "fung\r\n" + message + "\r\n;" + every + "\r\n";
    QByteArray stored;
    QString said;
    ASSERT_TRUE(ScriptFile::pack(plain, stored, said)) << said.toStdString();
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("lot.VSF"));
    writeFile(path, stored);

    QStringList lines;
    ASSERT_TRUE(ScriptFile::readScript(path, lines, said)) << said.toStdString();
    ASSERT_EQ(lines.size(), 4);
    EXPECT_EQ(lines.at(0), QStringLiteral(";VSFHeader|Pr\u00FCfung"));
    EXPECT_EQ(lines.at(1), QStringLiteral("Message Lot \u20AC \u201CA\u201D \u2013 \u0161\u00E9"));
    EXPECT_EQ(CodePage::encodeWindows1252(lines.at(1)), message);
    EXPECT_EQ(CodePage::encodeWindows1252(lines.at(2)), ";" + every);
    const QString letters = lines.at(2).mid(1);
    EXPECT_EQ(QSet<QChar>(letters.cbegin(), letters.cend()).size(), 128) << "two bytes read as one letter";
}

// A script saved as UTF-8 with its byte-order mark, as a Windows tool saves one (the scrambled
// characters as UTF-8 after the mark): the mark is dropped, the check is over the characters
// (the low 8 bits of each) and the lines are the letters written, a letter beyond Windows-1252
// included, where a file without the mark would read each byte as a letter of its own.
TEST(ScriptFile, AFileThatBeginsWithTheUtf8MarkReadsAsUtf8)
{
    const QStringList plain{QStringLiteral(";VSFHeader|Pr\u00FCfung"), QStringLiteral("Message \u20AC \u0161\u00DF \u010D")};
    const QStringList written = plain + QStringList{QStringLiteral("CRC ") + QString::number(crcOf(plain))};
    QString scrambled = ScriptFile::joinLines(written);
    for (QChar &c : scrambled)
        c = QChar(char16_t(c.unicode() ^ Protocol::ScriptScrambleByte));
    QTemporaryDir dir;
    const QString path = dir.filePath(QStringLiteral("utf8.VSF"));
    writeFile(path, "\xEF\xBB\xBF" + scrambled.toUtf8() + "\r\n");

    QStringList lines;
    QString said;
    ASSERT_TRUE(ScriptFile::readScript(path, lines, said)) << said.toStdString();
    EXPECT_EQ(lines, written);
    ASSERT_TRUE(ScriptFile::loadChannelScript(path, lines, said)) << said.toStdString();
    EXPECT_EQ(lines, written.mid(1)) << "the header on line 1, the mark before it dropped";
    EXPECT_EQ(CodePage::encodeWindows1252(lines.at(0)), QByteArray("Message \x80 \x9A\xDF ?"));
}

TEST(ScriptFile, DamagedOrHeaderlessFilesAreRefused)
{
    QTemporaryDir dir;
    QByteArray stored;
    QString message;
    ASSERT_TRUE(ScriptFile::pack(";VSFHeader\nResetBrix\n", stored, message));

    QByteArray damaged = stored;
    damaged[12] = char(damaged[12] ^ 0x01);
    const QString damagedPath = dir.filePath(QStringLiteral("damaged.VSF"));
    writeFile(damagedPath, damaged);
    QStringList lines{QStringLiteral("old")};
    EXPECT_FALSE(ScriptFile::loadChannelScript(damagedPath, lines, message));
    EXPECT_EQ(message, kBadCrc);
    EXPECT_TRUE(lines.isEmpty());

    // A correct check line but the header on line 2, or in lower case.
    for (const QByteArray &plain : {QByteArray("; first\n;VSFHeader\nResetBrix\n"),
                                    QByteArray(";vsfheader\nResetBrix\n")}) {
        const QStringList body = ScriptFile::splitLines(QString::fromLatin1(plain));
        const QByteArray text = (ScriptFile::joinLines(body) + QStringLiteral("CRC ")
                                 + QString::number(crcOf(body)) + QStringLiteral("\r\n"))
                                    .toLatin1();
        const QString path = dir.filePath(QStringLiteral("noheader.VSF"));
        writeFile(path, ScriptFile::scramble(text));
        EXPECT_FALSE(ScriptFile::loadChannelScript(path, lines, message)) << plain.constData();
        EXPECT_EQ(message, QStringLiteral("Invalid Script File"));
    }

    EXPECT_FALSE(ScriptFile::readScript(dir.filePath(QStringLiteral("none.VSF")), lines, message));
    EXPECT_TRUE(message.startsWith(QStringLiteral("File not found - ")));
}

TEST(ScriptFile, LfOnlyPlainTextChecksAsCrLf)
{
    const QStringList body{QStringLiteral(";VSFHeader"), QStringLiteral("ResetBrix")};
    const QString lf = QStringLiteral(";VSFHeader\nResetBrix\nCRC ") + QString::number(crcOf(body)) + '\n';
    QString message;
    EXPECT_TRUE(ValidateScript(ScriptFile::joinLines(ScriptFile::splitLines(lf)), message));
}

TEST(ScriptFile, ToolRoundTripsAndRefusesWrongCheckLine)
{
    ASSERT_TRUE(QFile::exists(scriptTool())) << scriptTool().toStdString();
    QTemporaryDir dir;
    const QByteArray plain = ";VSFHeader|tool\r\nResetBrix\r\nWait State=CONNECTED\r\n";
    writeFile(dir.filePath("in.txt"), plain);

    const auto run = [](const QStringList &args, QString *err = nullptr) { return runTool(args, err); };
    ASSERT_EQ(run({"pack", dir.filePath("in.txt"), dir.filePath("out.VSF")}), 0);
    QStringList lines;
    QString message;
    ASSERT_TRUE(ScriptFile::loadChannelScript(dir.filePath("out.VSF"), lines, message));
    EXPECT_EQ(lines.mid(0, 2), (QStringList{"ResetBrix", "Wait State=CONNECTED"}));

    ASSERT_EQ(run({"unpack", dir.filePath("out.VSF"), dir.filePath("back.txt")}), 0);
    const QByteArray back = readFile(dir.filePath("back.txt"));
    EXPECT_TRUE(back.startsWith(plain));
    EXPECT_TRUE(back.mid(plain.size()).startsWith("CRC "));

    // Packing the unpacked text again gives the same stored file.
    ASSERT_EQ(run({"pack", dir.filePath("back.txt"), dir.filePath("again.VSF")}), 0);
    EXPECT_EQ(readFile(dir.filePath("again.VSF")), readFile(dir.filePath("out.VSF")));

    // A wrong check line is refused with its message.
    QByteArray bad = back;
    bad.replace("CRC ", "CRC 1");
    writeFile(dir.filePath("bad.txt"), ScriptFile::scramble(bad));
    QString err;
    EXPECT_EQ(run({"unpack", dir.filePath("bad.txt"), dir.filePath("x.txt")}, &err), 1);
    EXPECT_EQ(err, kBadCrc);

    // Control characters would scramble into other bytes, 0x11 and 0x16 into line breaks:
    // the tool refuses them and names the line; tab stays allowed.
    writeFile(dir.filePath("tab.txt"), ";VSFHeader\r\nMessage\ta\tb\r\n");
    EXPECT_EQ(run({"pack", dir.filePath("tab.txt"), dir.filePath("tab.VSF")}), 0);
    for (const char control : {'\x11', '\x16', '\x00', '\x1b', '\x7f'}) {
        SCOPED_TRACE(int(control));
        writeFile(dir.filePath("control.txt"), QByteArray(";VSFHeader\r\nResetBrix\r\nMessage a") + control + "b\r\n");
        EXPECT_EQ(run({"pack", dir.filePath("control.txt"), dir.filePath("control.VSF")}, &err), 1);
        EXPECT_TRUE(err.startsWith(QStringLiteral("Line 3 holds the control character 0x"))) << err.toStdString();
        EXPECT_FALSE(QFile::exists(dir.filePath("control.VSF")));
    }
}

// The script tool with a script saved as UTF-8 with its mark: packed into a stored file that
// keeps the mark and loads to the letters written, checked without its header counted as a
// keyword, unpacked to the same bytes; one whose bytes are not UTF-8 throughout is refused
// with the line that is not.
TEST(ScriptFile, ToolKeepsAUtf8ScriptWithItsMark)
{
    ASSERT_TRUE(QFile::exists(scriptTool())) << scriptTool().toStdString();
    QTemporaryDir dir;
    const auto run = [](const QStringList &args, QString &err) { return runTool(args, &err); };
    const QString message = QStringLiteral("ShowMessage #Gr\u00FC\u00DFe \u20AC#");
    const QByteArray plain = "\xEF\xBB\xBF;VSFHeader|utf8\r\n" + message.toUtf8() + "\r\n";
    writeFile(dir.filePath("utf8.txt"), plain);
    QString err;
    ASSERT_EQ(run({"pack", dir.filePath("utf8.txt"), dir.filePath("utf8.VSF")}, err), 0) << err.toStdString();
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_TRUE(readFile(dir.filePath("utf8.VSF")).startsWith("\xEF\xBB\xBF"));
    QStringList lines;
    QString said;
    ASSERT_TRUE(ScriptFile::loadChannelScript(dir.filePath("utf8.VSF"), lines, said)) << said.toStdString();
    EXPECT_EQ(lines.value(0), message);

    EXPECT_EQ(run({"check", dir.filePath("utf8.txt")}, err), 0) << err.toStdString();
    EXPECT_EQ(run({"check", dir.filePath("utf8.VSF")}, err), 0) << err.toStdString();
    ASSERT_EQ(run({"unpack", dir.filePath("utf8.VSF"), dir.filePath("back.txt")}, err), 0) << err.toStdString();
    const QByteArray back = readFile(dir.filePath("back.txt"));
    EXPECT_TRUE(back.startsWith(plain));
    EXPECT_TRUE(back.mid(plain.size()).startsWith("CRC "));

    writeFile(dir.filePath("mixed.txt"), "\xEF\xBB\xBF;VSFHeader\r\nResetBrix\r\nShowMessage #caf\xE9#\r\n");
    EXPECT_EQ(run({"pack", dir.filePath("mixed.txt"), dir.filePath("mixed.VSF")}, err), 1);
    EXPECT_TRUE(err.startsWith(QStringLiteral("Line 3 is not UTF-8"))) << err.toStdString();
    EXPECT_FALSE(QFile::exists(dir.filePath("mixed.VSF")));
}

TEST(ScriptSelection, PickAnswers)
{
    QTemporaryDir dir;
    QDir(dir.path()).mkpath(QStringLiteral("line#2"));
    const QString plain = dir.filePath(QStringLiteral("a.vsf"));
    const QString hashed = dir.filePath(QStringLiteral("line#2/b.VSF"));
    const QString other = dir.filePath(QStringLiteral("c.txt"));
    for (const QString &p : {plain, hashed, other})
        writeFile(p, "x");

    ScriptSelection sel;
    sel.SetScriptFile(QStringLiteral("/nowhere/start.VSF"));
    EXPECT_EQ(sel.scriptName(), QStringLiteral("start.VSF"));
    EXPECT_EQ(sel.scriptFolder(), QStringLiteral("/nowhere"));
    EXPECT_FALSE(sel.modifiedDate().isValid());

    QString message;
    EXPECT_EQ(sel.pick(other, message), ScriptSelection::Pick::WrongType);
    EXPECT_TRUE(message.contains(QStringLiteral("'") + other + QStringLiteral("'")));
    EXPECT_TRUE(message.endsWith(QStringLiteral("e.g. MyScscriptFile.VSF")));
    EXPECT_EQ(sel.ScriptFile(), QStringLiteral("/nowhere/start.VSF")) << "selection unchanged";

    EXPECT_EQ(sel.pick(dir.filePath(QStringLiteral("gone.VSF")), message), ScriptSelection::Pick::Missing);
    EXPECT_EQ(message, QStringLiteral("Failed to find selected file"));

    EXPECT_EQ(sel.pick(hashed, message), ScriptSelection::Pick::TakenWithWarning);
    EXPECT_EQ(sel.ScriptFile(), hashed);

    EXPECT_EQ(sel.pick(plain, message), ScriptSelection::Pick::Taken);
    EXPECT_EQ(sel.ScriptFile(), plain);
    EXPECT_TRUE(sel.modifiedDate().isValid());
}

// Lines whose keyword the station does not know, as the runner would meet them.
const QByteArray kUnknownKeywords = ";VSFHeader|check\r\n"
                                    "ResetBrix\r\n"
                                    "RESETBRIXX 1\r\n"
                                    "; Comment\r\n"
                                    ":Label\r\n"
                                    "ab\r\n"
                                    " ResetBrix\r\n"
                                    "NmbFlashWrite 0 -1 FILE #wait.hex#\r\n"
                                    "Wait\tState=CONNECTED\r\n";

TEST(ScriptFile, UnknownKeywordsByLine)
{
    const QList<ScriptFile::UnknownKeyword> unknown
        = ScriptFile::unknownKeywords(ScriptFile::splitLines(QString::fromLatin1(kUnknownKeywords)));
    std::vector<std::pair<int, QString>> found;
    std::vector<int> leadingBlank;
    for (const ScriptFile::UnknownKeyword &u : unknown) {
        found.emplace_back(u.line, u.keyword);
        if (u.leadingBlank)
            leadingBlank.push_back(u.line);
    }
    // A line that begins with a blank has the empty keyword; a tab is no separator.
    EXPECT_EQ(found, (std::vector<std::pair<int, QString>>{
                         {3, QStringLiteral("RESETBRIXX")}, {7, QString()}, {9, QStringLiteral("WAIT\tSTATE=CONNECTED")}}));
    EXPECT_EQ(leadingBlank, std::vector<int>{7});
}

TEST(ScriptFile, ToolWarnsOfUnknownKeywordsAndChecksScripts)
{
    ASSERT_TRUE(QFile::exists(scriptTool())) << scriptTool().toStdString();
    QTemporaryDir dir;
    const auto run = [](const QStringList &args, QString &err) { return runTool(args, &err); };
    const QString plain = dir.filePath(QStringLiteral("unknown.txt"));
    const QString stored = dir.filePath(QStringLiteral("unknown.VSF"));
    writeFile(plain, kUnknownKeywords);
    const auto warnings = [](const QString &path) {
        return path + QStringLiteral(":3: unknown keyword \"RESETBRIXX\"\n") + path
               + QStringLiteral(":7: unknown keyword \"\" (the line begins with a blank: the keyword must be the first "
                                "thing on the line)\n")
               + path
               + QStringLiteral(":9: unknown keyword \"WAIT\tSTATE=CONNECTED\"");
    };
    QString err;
    // Packing warns and packs all the same.
    EXPECT_EQ(run({QStringLiteral("pack"), plain, stored}, err), 0);
    EXPECT_EQ(err, warnings(plain));
    QStringList lines;
    QString message;
    ASSERT_TRUE(ScriptFile::loadChannelScript(stored, lines, message)) << message.toStdString();
    EXPECT_EQ(lines.value(1), QStringLiteral("RESETBRIXX 1"));

    // Checking reports the same lines of a stored or a plain script, and fails.
    EXPECT_EQ(run({QStringLiteral("check"), stored}, err), 1);
    EXPECT_EQ(err, warnings(stored));
    EXPECT_EQ(run({QStringLiteral("check"), plain}, err), 1);
    EXPECT_EQ(err, warnings(plain));

    // A script the station knows through and through passes quietly, stored or plain.
    const QString good = dir.filePath(QStringLiteral("good.txt"));
    writeFile(good, ";VSFHeader|good\r\nResetBrix\r\n; a comment\r\nWait State=CONNECTED\r\n");
    EXPECT_EQ(run({QStringLiteral("check"), good}, err), 0);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    ASSERT_EQ(run({QStringLiteral("pack"), good, dir.filePath(QStringLiteral("good.VSF"))}, err), 0);
    EXPECT_TRUE(err.isEmpty()) << err.toStdString();
    EXPECT_EQ(run({QStringLiteral("check"), dir.filePath(QStringLiteral("good.VSF"))}, err), 0);

    // A stored script whose check line is wrong fails with the check's message.
    QByteArray back;
    ASSERT_TRUE(ScriptFile::unpack(readFile(dir.filePath(QStringLiteral("good.VSF"))), back, message));
    back.replace("CRC ", "CRC 1");
    writeFile(dir.filePath(QStringLiteral("bad.VSF")), ScriptFile::scramble(back));
    EXPECT_EQ(run({QStringLiteral("check"), dir.filePath(QStringLiteral("bad.VSF"))}, err), 1);
    EXPECT_EQ(err, dir.filePath(QStringLiteral("bad.VSF")) + QStringLiteral(": ") + kBadCrc);
    EXPECT_EQ(run({QStringLiteral("check")}, err), 2);
}
