#include "engine/ScriptFile.h"

#include "engine/Keywords.h"
#include "engine/PromptMemory.h"
#include "link/ProtocolConstants.h"
#include "platform/CodePage.h"
#include "platform/Paths.h"
#include "platform/UtilsVCL.h"

#include <QFile>
#include <QFileInfo>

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

bool readLatin1(const QString &path, QString &text)
{
    QFile file(path);
    if (!file.open(QIODevice::ReadOnly))
        return false;
    text = QString::fromLatin1(file.readAll());
    return true;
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
    QString text;
    if (!readLatin1(path, text)) {
        message = QStringLiteral("File not found - ") + path + QLatin1Char('.');
        return false;
    }
    lines = splitLines(text);
    EncodeDecode(lines);
    if (!lines.isEmpty() && isScrambledLineBreak(lines.constLast()))
        lines.removeLast();
    const bool valid = ValidateScript(joinLines(lines), message);
    // The check was over the bytes; the lines are the text those bytes are.
    for (QString &line : lines)
        line = CodePage::fromWindows1252(line.toLatin1());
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
    QStringList lines = splitLines(QString::fromLatin1(plain));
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
    stored = scramble(text.toLatin1()) + QByteArrayLiteral("\r\n");
    message = QStringLiteral("Script CRC OK");
    return true;
}

bool isStored(const QByteArray &bytes)
{
    return scramble(bytes.left(HeaderTag.size())) == HeaderTag.toLatin1();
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
    QByteArray body = stored;
    if (body.endsWith("\r\n"))
        body.chop(2);
    plain = scramble(body);
    return ValidateScript(joinLines(splitLines(QString::fromLatin1(plain))), message);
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
