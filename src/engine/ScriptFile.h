#pragma once
// Script files (.VSF): stored scrambled, closed by a "CRC <n>" check line, opened by a
// ";VSFHeader" line. Files are bytes; the scramble and the check work on each byte as one
// character (Latin-1) exactly as stored. The lines a stored script is read into are the
// station's 8-bit text, Windows-1252 (CodePage::fromWindows1252, which gives every byte a
// character of its own): a letter a Windows editor wrote (€, curly quotes, dashes, š) is
// that letter on the screen and in the records, and CodePage::encodeWindows1252 gives back
// the very bytes of the file wherever a script's text goes out as bytes (a target's memory,
// the logs). A file that begins with the UTF-8 byte-order mark is UTF-8, as the Windows tools
// read one: the mark dropped, the scramble and the check work on its characters (the low 8
// bits of each count), and its letters go out as their Windows-1252 bytes like any script's.

#include <QByteArray>
#include <QDateTime>
#include <QString>
#include <QStringList>

// Scrambles or unscrambles a script in place; the same call serves both ways. The lines'
// text (each line followed by CR LF) is combined with the scramble byte and split again.
void EncodeDecode(QStringList &lines);

// Checks the check line of an unscrambled script text (lines joined with CR LF after each).
bool ValidateScript(const QString &text, QString &message);

// Forgets the collection and project answers remembered for a script file (PromptMemory),
// so that the script's prompts ask again.
void ClearScriptCache(const QString &name);

namespace ScriptFile {

inline const QString HeaderTag = QStringLiteral(";VSFHeader");

// Splits at CR, LF or CR LF; a final line break opens no further line.
QStringList splitLines(const QString &text);
// Every line followed by CR LF.
QString joinLines(const QStringList &lines);

// Combines every byte with the scramble byte.
QByteArray scramble(const QByteArray &bytes);
// The check value of the text before a check line: two's complement of the 8-bit sum.
int checkValue(const QString &text);

// Reads a stored script: its lines, unscrambled, checked and read as Windows-1252 text (or
// UTF-8 after its mark). The header stays in place. False with the check's message, or
// "File not found - <path>." when it cannot be read.
bool readScript(const QString &path, QStringList &lines, QString &message);

// Reads a stored script as the channel loader needs it: read, checked, the header on
// line 1 insisted on and removed. False with "Invalid Script File" for a missing header.
bool loadChannelScript(const QString &path, QStringList &lines, QString &message);

// Tool support. pack: a plain script (any line breaks) into the stored form with a fresh
// check line; an existing check line at its end is replaced. A line holding a control
// character other than tab is refused with a message naming it. unpack: the stored form back
// into plain text, refused when the check fails. A plain script that begins with the UTF-8
// byte-order mark packs into a stored one that does, and back; one whose bytes are not UTF-8
// throughout is refused with the first line that is not.
bool pack(const QByteArray &plain, QByteArray &stored, QString &message);
bool unpack(const QByteArray &stored, QByteArray &plain, QString &message);
// Whether the bytes are a stored script (they unscramble into a text that opens with the
// header), as against a plain one.
bool isStored(const QByteArray &bytes);
// The text of a plain script's bytes as the station reads its letters: UTF-8 after the
// byte-order mark, else Windows-1252.
QString plainText(const QByteArray &plain);

// A line whose keyword the station does not know: it would fail with "Unknown command-"
// when it runs. Its number counts from 1, the header line included.
struct UnknownKeyword
{
    int line = 0;
    QString keyword;
    // The line begins with a blank: its keyword is the empty text before it.
    bool leadingBlank = false;
};
// Every such line, in order; lines the runner skips are not looked at.
QList<UnknownKeyword> unknownKeywords(const QStringList &lines);

} // namespace ScriptFile

// The choice of a channel's script file, without the window: what the selection dialog
// shows for a path and how it answers a file picked in its browser.
class ScriptSelection
{
public:
    enum class Pick { Taken, TakenWithWarning, WrongType, Missing };

    void SetScriptFile(const QString &path);
    QString ScriptFile() const { return m_scriptFile; }
    QString scriptName() const { return m_name; }
    QString scriptFolder() const { return m_folder; }
    // Last modification time; invalid when the file does not exist.
    QDateTime modifiedDate() const { return m_modified; }

    // Answers a file chosen in the browser. Taken files become the selection; message
    // receives the text of the error box where one is shown.
    Pick pick(const QString &path, QString &message);

private:
    QString m_scriptFile;
    QString m_name;
    QString m_folder;
    QDateTime m_modified;
};
