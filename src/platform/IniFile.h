#pragma once
// The program's ini files (configurations, Corvane.INI, Vantora.ini, companion files) with
// the rules of the Windows profile functions, so that files written by the Windows tools
// and by us stay interchangeable:
// - section and key names compare without regard to case; the first of duplicates wins;
// - a value runs from the first '=' to the end of the line, trimmed, and one surrounding
//   pair of double or single quotes is removed; nothing is escaped;
// - only lines starting with ';' are comments; comments, blank lines and the order of
//   everything are kept when the file is rewritten, and "[General]" is a plain section;
// - bytes are read and written as Latin-1; CR, LF or CR LF ends a line that is read, CR LF
//   every line that is written, and every save replaces the file atomically.
//
// WriteThrough behaves like the class library's TIniFile: every read sees the file as it
// is on disk and every write goes to disk at once. Buffered behaves like TMemIniFile: the
// file is read once and UpdateFile writes the copy back.
//
// Text is Latin-1, byte for byte, unless the file is opened as Windows1252: then a file
// that starts with a byte-order mark is read (and written back) in that encoding, and any
// other file is Windows-1252, as the Windows tools read and wrote exchange files. A file
// that starts with the mark of UTF-8 (as Notepad saves "UTF-8 with BOM") is UTF-8 in either
// mode, and is written back with its mark. A file with setUtf8WhenNeeded is read as written
// (below): UTF-8 without a mark too, and other 8-bit text as Windows-1252.
//
// What is written reads back as it was written (but for the blanks and the quote pair the
// rules above take off a value): a value may hold any character but a line break, control
// characters pasted with scanned data included; a write that could not read back the same
// (a line break, a zero byte in a section name, a character the file's text has no byte
// for) is refused with its reason and changes nothing. A file that only this system reads
// may take any letter instead (setUtf8WhenNeeded): the first one its 8-bit text has no byte
// for turns it into UTF-8 with its mark, every letter it held kept (never encoded twice).

#include <QByteArray>
#include <QHash>
#include <QString>
#include <QStringList>

#include <vector>

class IniFile
{
public:
    enum class Mode { WriteThrough, Buffered };
    enum class Encoding { Latin1, Windows1252 };

    explicit IniFile(const QString &fileName, Mode mode = Mode::WriteThrough,
                     Encoding encoding = Encoding::Latin1);

    QString FileName() const { return m_fileName; }

    // Reads that belong together (a whole configuration load) see one state of the file:
    // in write-through mode the file is checked when the batch starts, not before each
    // read. A write inside a batch still goes to disk at once.
    class ReadBatch
    {
    public:
        explicit ReadBatch(const IniFile &ini) : m_ini(ini)
        {
            m_ini.refresh();
            ++m_ini.m_batches;
        }
        ~ReadBatch() { --m_ini.m_batches; }
        ReadBatch(const ReadBatch &) = delete;
        ReadBatch &operator=(const ReadBatch &) = delete;

    private:
        const IniFile &m_ini;
    };
    Mode mode() const { return m_mode; }

    // For files only this system reads (or that it writes so for its own readers): their
    // text is read as written and never written back in another encoding, and a letter their
    // 8-bit text has no byte for is stored rather than refused. Per file: a byte-order mark
    // names the encoding; else bytes that are valid UTF-8 with any byte from 0x80 up are
    // UTF-8, written back without a mark; else the text is Windows-1252 (also in the Latin1
    // mode, so that "\x80" is the euro sign, not a control character, once the file turns
    // UTF-8). The first letter 8-bit text has no byte for turns the file into UTF-8 with its
    // mark (which every reader of this system takes, in both encodings); in the Latin1 mode
    // (settings files, which the builds before read as Latin-1) so does a letter that
    // Windows-1252 has and Latin-1 lacks (€, š, Ž, curly quotes, dashes), whose byte those
    // builds read as a control character. Off for files that a peer reads as 8-bit text. Set
    // before the first write: the file is read again.
    void setUtf8WhenNeeded(bool on);
    // The file is (or will be written as) UTF-8, with or without its mark.
    bool isUtf8() const;

    QString ReadString(const QString &section, const QString &key, const QString &def) const;
    // A value that is not a whole number (decimal, "$" or "0x" hexadecimal) gives def.
    int ReadInteger(const QString &section, const QString &key, int def) const;
    // As toBool: "True"/"False" by their word, else any non-zero number is true; a value
    // that is neither gives def. Every boolean the station reads from a file or the
    // registry goes through it, so that a key means the same wherever it is read.
    bool ReadBool(const QString &section, const QString &key, bool def) const;
    // Converts with the given decimal separator only; empty or not a number gives def.
    double ReadFloat(const QString &section, const QString &key, double def,
                     QChar decimalSeparator = QLatin1Char('.')) const;

    // Writes return false when the file cannot be written (see errorString); in
    // write-through mode the value is then not kept.
    bool WriteString(const QString &section, const QString &key, const QString &value);
    bool WriteInteger(const QString &section, const QString &key, int value);
    bool WriteBool(const QString &section, const QString &key, bool value);
    bool WriteFloat(const QString &section, const QString &key, double value,
                    QChar decimalSeparator = QLatin1Char('.'));

    bool SectionExists(const QString &section) const;
    bool ValueExists(const QString &section, const QString &key) const;
    // Key names of a section, section names of the file, and "key=value" lines of a
    // section, each name once, in file order.
    QStringList ReadSection(const QString &section) const;
    QStringList ReadSections() const;
    QStringList ReadSectionValues(const QString &section) const;

    bool EraseSection(const QString &section);
    bool DeleteKey(const QString &section, const QString &key);

    // Writes the copy in memory to the file (creating it, but not its folder). In
    // write-through mode everything is already on disk and nothing is written.
    bool UpdateFile();
    QString errorString() const { return m_error; }

    // What a reader should know of a file's bytes before it takes them for an ini file:
    // why it cannot read them at all (no bytes, UTF-16 text where it reads 8-bit text, binary
    // data), or, for a file it reads, what in it is left unread (keys outside any section,
    // zero bytes after the text), worth a line in the log. Both empty for a plain file.
    struct Verdict
    {
        QString unreadable;
        QString odd;
    };
    static Verdict examine(const QByteArray &bytes, Encoding encoding = Encoding::Latin1);
    // The text of a file's bytes as this class reads them (a byte-order mark taken off), so
    // that a file and its copy in the other form compare as the same text; asWritten: as a
    // file with setUtf8WhenNeeded is read.
    static QString textOf(const QByteArray &bytes, Encoding encoding = Encoding::Latin1, bool asWritten = false);

    // The class library's integer conversion of ini values: optional sign, decimal or
    // "$"/"0x" hexadecimal (up to 32 bits, wrapping into the negative range as it does).
    static int toInteger(const QString &text, int def);
    // A boolean as the station reads one: "True" and "False" in any case by their word,
    // otherwise a number (non-zero is true), def for anything else.
    static bool toBool(const QString &text, bool def);
    // Parses a floating-point text that uses sep as its decimal separator.
    static bool toDouble(const QString &text, QChar sep, double &out);
    // The class library's general float format (15 significant digits).
    static QString fromDouble(double value, QChar sep);

private:
    enum class Kind { Other, Section, Key };
    struct Line
    {
        QString text;
        Kind kind = Kind::Other;
        QString name;
    };
    struct Stamp
    {
        bool exists = false;
        qint64 size = 0;
        qint64 mtimeNs = 0;
        quint64 inode = 0;
        quint64 device = 0;
        bool operator==(const Stamp &) const = default;
    };

    static Line parseLine(const QString &text);
    // The file's text as the encoding reads it (asWritten: see setUtf8WhenNeeded), with the
    // byte-order mark it started with and whether it is UTF-8.
    static QString decode(const QByteArray &bytes, Encoding encoding, bool asWritten, QByteArray *mark, bool *utf8);
    static std::vector<Line> splitLines(const QString &text);
    // Why the texts cannot be written so that they read back the same; empty when they can.
    // widen: set when they can only once the file is UTF-8 (setUtf8WhenNeeded).
    QString unwritable(const QString &section, const QString &key, const QString &value, bool *widen) const;
    static QString valueOf(const Line &line);
    Stamp currentStamp() const;
    void load() const;
    void refresh() const;
    bool save();
    QByteArray encode(const QString &text) const;
    // Called after a change: saves in write-through mode, drops the change if that fails.
    bool commit();

    // Index of the first header of the section, or -1; end() is one past its last line.
    int findSection(const QString &section) const;
    // The lookups go through an index of the lines, made again after a change that moves
    // lines (a value changed in place keeps it).
    void buildIndex() const;
    void dropIndex() const { m_indexed = false; }
    int sectionEnd(int header) const;
    int findKey(int header, const QString &key) const;

    QString m_fileName;
    QByteArray m_localName;
    Mode m_mode;
    Encoding m_encoding;
    // The byte-order mark the file was read with, written back; and whether its text is
    // UTF-8 (with that mark or without one).
    mutable QByteArray m_bom;
    mutable bool m_utf8 = false;
    // The file held only ASCII bytes (every reading rule reads it alike).
    mutable bool m_ascii = true;
    // UTF-16 text (its mark) read as 8-bit text: a save would re-split its lines and break it.
    mutable bool m_utf16Read8Bit = false;
    mutable std::vector<Line> m_lines;
    mutable Stamp m_stamp;
    mutable bool m_stale = true;
    mutable int m_batches = 0;
    // First header of each section and first line of each key of a section (by its header),
    // by their names case-folded.
    mutable QHash<QString, int> m_sectionIndex;
    mutable QHash<std::pair<int, QString>, int> m_keyIndex;
    mutable bool m_indexed = false;
    bool m_utf8WhenNeeded = false;
    QString m_error;
};
