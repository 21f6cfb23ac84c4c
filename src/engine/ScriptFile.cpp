#include "engine/ScriptFile.h"

#include "engine/Keywords.h"
#include "engine/PromptMemory.h"
#include "link/ProtocolConstants.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/UtilsVCL.h"

#include <QFile>
#include <QFileInfo>
#include <QStringDecoder>

namespace {

const QString kNoCrcEntry = QStringLiteral(
    "The selected file is an Invalid Vantora Script File.\nFailed to find a CRC entry.\n"
    "Please review this file, then save!");
const QString kBadCrc = QStringLiteral(
    "The selected file is an Invalid Vantora Script File.\nThe script CRC is bad.\n"
    "Please review this file then save!");
const QString kInvalidScriptFile = QStringLiteral("Invalid Script File");

QString scrambleText(const QString &text)
{
    QString out = text;
    for (QChar &c : out)
        c = QChar(char16_t(c.unicode() ^ Protocol::ScriptScrambleByte));
    return out;
}

// A stored script is one scrambled run of text followed by a plain line break, so reading
// it yields one line more after unscrambling: the scrambled form of that line break.
bool isScrambledLineBreak(const QString &line)
{
    return line == scrambleText(QStringLiteral("\r\n"));
}

const QByteArray kUtf8Mark = QByteArrayLiteral("\xEF\xBB\xBF");
constexpr auto kUtf8Flags = QStringConverter::Flag::Stateless | QStringConverter::Flag::ConvertInitialBom;

// A script file's characters as the scramble and the check take them. A file that opens with
// the UTF-8 byte-order mark is UTF-8, the mark dropped, as the Windows tools read one; any
// other file is 8-bit text taken one character for each byte (Latin-1, so that the scramble
// and the check work on the very bytes; its letters are Windows-1252, read after the check).
struct ScriptChars
{
    QString text;
    bool utf8 = false;
};

ScriptChars charactersOf(const QByteArray &bytes)
{
    if (!bytes.startsWith(kUtf8Mark))
        return {QString::fromLatin1(bytes), false};
    QStringDecoder decoder(QStringConverter::Utf8, kUtf8Flags);
    return {decoder.decode(QByteArrayView(bytes).sliced(kUtf8Mark.size())), true};
}

// The characters back as the bytes of a file of the same form.
QByteArray bytesOf(const QString &text, bool utf8)
{
    return utf8 ? kUtf8Mark + text.toUtf8() : text.toLatin1();
}

// The first line (from 1, the mark's line included) of a UTF-8 script whose bytes are no
// UTF-8; 0 when there is none. A line break is one byte in UTF-8, so the bytes' lines are the
// text's lines.
int firstLineNotUtf8(const QByteArray &bytes)
{
    const QStringList lines = ScriptFile::splitLines(QString::fromLatin1(bytes.mid(kUtf8Mark.size())));
    for (int i = 0; i < lines.size(); ++i) {
        QStringDecoder decoder(QStringConverter::Utf8, kUtf8Flags);
        const QString decoded = decoder.decode(lines.at(i).toLatin1()); // decodes only when taken
        if (decoder.hasError())
            return i + 1;
    }
    return 0;
}

bool isCheckLine(const QString &line)
{
    return gGetWord(line.trimmed(), 1, QStringLiteral(" ")) == QLatin1String("CRC");
}

} // namespace

void EncodeDecode(QStringList &lines)
{
    lines = ScriptFile::splitLines(scrambleText(ScriptFile::joinLines(lines)));
}

bool ValidateScript(const QString &text, QString &message)
{
    if (!text.contains(QLatin1String("CRC"))) {
        message = kNoCrcEntry;
        return false;
    }
    QStringList lines = ScriptFile::splitLines(text);
    while (!lines.isEmpty() && !lines.constLast().contains(QLatin1String("CRC")))
        lines.removeLast();
    const QString checkLine = lines.isEmpty() ? QString() : lines.takeLast();
    bool ok = false;
    int expected = gGetWord(checkLine, 2, QStringLiteral(" ")).toInt(&ok);
    if (!ok)
        expected = -1;
    const int length = int(ScriptFile::joinLines(lines).size());
    if (ScriptFile::checkValue(text.left(length)) == expected) {
        message = QStringLiteral("Script CRC OK");
        return true;
    }
    message = kBadCrc;
    return false;
}

void ClearScriptCache(const QString &name)
{
    PromptMemory().forgetScript(PromptMemory::scriptBase(name));
}

namespace ScriptFile {

QStringList splitLines(const QString &text)
{
    QStringList lines;
    QString current;
    bool open = false;
    for (int i = 0; i < text.size(); ++i) {
        const QChar c = text.at(i);
        if (c == QLatin1Char('\r') || c == QLatin1Char('\n')) {
            lines.append(current);
            current.clear();
            open = false;
            if (c == QLatin1Char('\r') && i + 1 < text.size() && text.at(i + 1) == QLatin1Char('\n'))
                ++i;
        } else {
            current.append(c);
            open = true;
        }
    }
    if (open)
        lines.append(current);
    return lines;
}

QString joinLines(const QStringList &lines)
{
    QString text;
    for (const QString &line : lines) {
        text += line;
        text += QLatin1String("\r\n");
    }
    return text;
}

QByteArray scramble(const QByteArray &bytes)
{
    QByteArray out = bytes;
    for (char &b : out)
        b = char(quint8(b) ^ Protocol::ScriptScrambleByte);
    return out;
}

int checkValue(const QString &text)
{
    unsigned sum = 0;
    for (const QChar c : text)
        sum += c.unicode() & 0xFF;
    return int((256 - (sum & 0xFF)) & 0xFF);
}

bool readScript(const QString &path, QStringList &lines, QString &message)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly)) {
        message = QStringLiteral("File not found - ") + path + QLatin1Char('.');
        return false;
    }
    const ScriptChars chars = charactersOf(file.readAll());
    lines = splitLines(chars.text);
    EncodeDecode(lines);
    if (!lines.isEmpty() && isScrambledLineBreak(lines.constLast()))
        lines.removeLast();
    const bool valid = ValidateScript(joinLines(lines), message);
    // The check was over the characters as read; an 8-bit script's lines are the letters its
    // bytes are.
    if (!chars.utf8) {
        for (QString &line : lines)
            line = CodePage::fromWindows1252(line.toLatin1());
    }
    return valid;
}

bool loadChannelScript(const QString &path, QStringList &lines, QString &message)
{
    if (!readScript(path, lines, message)) {
        lines.clear();
        return false;
    }
    if (lines.isEmpty() || gGetWord(lines.constFirst(), 1, QStringLiteral("|")) != HeaderTag) {
        lines.clear();
        message = kInvalidScriptFile;
        return false;
    }
    lines.removeFirst();
    return true;
}

bool pack(const QByteArray &plain, QByteArray &stored, QString &message)
{
    const ScriptChars chars = charactersOf(plain);
    if (chars.utf8) {
        if (const int line = firstLineNotUtf8(plain)) {
            message = QStringLiteral("Line %1 is not UTF-8, though the script begins with the UTF-8 byte-order "
                                     "mark; save it as UTF-8 throughout, or without the mark as ANSI.")
                          .arg(line);
            return false;
        }
    }
    QStringList lines = splitLines(chars.text);
    // Control characters scramble into other ones, and two of them into CR and LF: the
    // stored file would split into other lines than were written.
    for (int i = 0; i < lines.size(); ++i) {
        for (const QChar c : lines.at(i)) {
            if ((c.unicode() < 0x20 && c != QLatin1Char('\t')) || c.unicode() == 0x7F) {
                message = QStringLiteral("Line %1 holds the control character 0x%2; a script line may hold "
                                         "no control character but tab.")
                              .arg(i + 1)
                              .arg(c.unicode(), 2, 16, QLatin1Char('0'));
                return false;
            }
        }
    }
    while (!lines.isEmpty() && lines.constLast().trimmed().isEmpty())
        lines.removeLast();
    if (!lines.isEmpty() && isCheckLine(lines.constLast()))
        lines.removeLast();
    if (lines.isEmpty() || gGetWord(lines.constFirst(), 1, QStringLiteral("|")) != HeaderTag) {
        message = kInvalidScriptFile;
        return false;
    }
    const QString body = joinLines(lines);
    const QString text = body + QStringLiteral("CRC ") + QString::number(checkValue(body))
                         + QStringLiteral("\r\n");
    stored = bytesOf(scrambleText(text), chars.utf8) + QByteArrayLiteral("\r\n");
    message = QStringLiteral("Script CRC OK");
    return true;
}

bool isStored(const QByteArray &bytes)
{
    return scrambleText(charactersOf(bytes).text.left(HeaderTag.size())) == HeaderTag;
}

QString plainText(const QByteArray &plain)
{
    const ScriptChars chars = charactersOf(plain);
    return chars.utf8 ? chars.text : CodePage::fromWindows1252(plain);
}

QList<UnknownKeyword> unknownKeywords(const QStringList &lines)
{
    QList<UnknownKeyword> unknown;
    for (int i = 0; i < lines.size(); ++i) {
        if (Keywords::isSkippedLine(lines.at(i)))
            continue;
        const ScriptLine parsed(lines.at(i));
        if (!parsed.row)
            unknown.append({i + 1, parsed.keyword, lines.at(i).startsWith(QLatin1Char(' '))});
    }
    return unknown;
}

bool unpack(const QByteArray &stored, QByteArray &plain, QString &message)
{
    const ScriptChars chars = charactersOf(stored);
    QString body = chars.text;
    if (body.endsWith(QLatin1String("\r\n")))
        body.chop(2);
    const QString text = scrambleText(body);
    plain = bytesOf(text, chars.utf8);
    return ValidateScript(joinLines(splitLines(text)), message);
}

} // namespace ScriptFile

void ScriptSelection::SetScriptFile(const QString &path)
{
    m_scriptFile = path;
    const QFileInfo info(Paths::resolveIn(QString(), path));
    m_name = info.fileName();
    m_folder = info.absolutePath();
    m_modified = info.exists() ? info.lastModified() : QDateTime();
}

ScriptSelection::Pick ScriptSelection::pick(const QString &path, QString &message)
{
    const QFileInfo info(path);
    if (info.suffix().compare(QLatin1String("VSF"), Qt::CaseInsensitive) != 0) {
        message = QStringLiteral("Action:\tSelect Script File\nResult:\tFail\n\nSelected script file:\n'")
                  + path
                  + QStringLiteral("'\n\nThe selected script file has an invalid file type.\n"
                                   "The script file must have the file extension .VSF e.g. MyScscriptFile.VSF");
        return Pick::WrongType;
    }
    if (!info.exists()) {
        message = QStringLiteral("Failed to find selected file");
        return Pick::Missing;
    }
    const QString folder = info.absolutePath();
    SetScriptFile(path);
    if (folder.contains(QLatin1Char('#')) || folder.contains(QLatin1Char('@'))) {
        message = QStringLiteral("Warning this file path contains # or @ which will cause Corvane to "
                                 "fail.\nPlease rename the path!");
        return Pick::TakenWithWarning;
    }
    return Pick::Taken;
}
