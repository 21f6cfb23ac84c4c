#pragma once
// Text and number helpers used throughout the program: the field splitter every script
// parameter goes through, hexadecimal and number conversions, byte-order and checksum
// helpers, address alignment, the condition splitter, the command-line switch finder and
// the production-control-file lookup. Character positions in comments count from 1.

#include <QByteArrayView>
#include <QString>
#include <QStringList>

#include <cstdint>
#include <span>
#include <stdexcept>

class QColor;
class QDateTime;
class QLocale;
class QTime;
class QTextCursor;
class QTextDocument;

// Raised where a text cannot be converted and the caller is expected to catch it.
class EConvertError : public std::runtime_error
{
public:
    explicit EConvertError(const QString &message)
        : std::runtime_error(message.toStdString()) {}
    QString message() const { return QString::fromStdString(what()); }
};

// Operator codes of SplitCondition.
enum ConditionOperator : int {
    condLess = 0,
    condNotEqual = 1,
    condEqual = 2,
    condGreater = 3,
    condNotLess = 4,
    condOutside = 5,
};

QString gGetWord(const QString &Text, int Index, const QString &Separator);
// The locale's long time format as the station shows times: without a time-zone name
// ("11:40:26", not "11:40:26 UTC").
QString longTimeFormat(const QLocale &locale);
QString longTimeText(const QTime &value, const QLocale &locale);
// The date and time of the format "c": the short date, a blank and the long time.
QString shortDateLongTimeText(const QDateTime &value, const QLocale &locale);
// Removes blanks and control characters (everything up to U+0020) from both ends, as the
// program's trimming has always done; QString::trimmed keeps control characters.
QString trimBlanks(const QString &text);
// The text's first count characters (code points) at most, cut at a character's edge: a
// surrogate pair, or a letter with the marks that go with it, stays whole or goes whole.
QString leftCharacters(const QString &text, qsizetype count);

std::uint16_t SwapBytes(std::uint16_t value);
std::uint16_t swapWord(std::uint16_t value);
void swapWord(std::uint16_t *value);
std::uint8_t chckSum(const std::uint8_t *buffer, int count);

int AlignStartAddress(int address, int alignment);
int AlignEndAddress(int address, int alignment);

QString gIntToHex(const QString &Prefix, int Digits, std::int64_t Value);
QString BufferToString(const std::uint8_t *buffer, int count);
// Writes at most buffer.size() bytes: in order the leading pairs, otherwise the trailing
// pairs (the low bytes of the number). Returns the count written. Raises EConvertError
// for a pair that is not hexadecimal.
int StringToBuffer(const QString &Text, std::span<std::uint8_t> buffer, bool InOrder);

bool FindSwitch(const QString &Name, QString &Value);
// The same over a given parameter list (the program's own name left out).
bool FindSwitch(const QStringList &parameters, const QString &Name, QString &Value);

QString gPad(const QString &Text, int Width);
int HexToInt(const QString &Text, int Default);
// Reads a decimal number the way the program's number conversion does: optional blanks
// around it, a sign, digits with at most one decimal separator (the given one), and an
// optional exponent. No grouping characters.
bool textToFloat(const QString &text, QChar decimalSeparator, double &value);
double gStrToFloat(const QString &Text, double Default);
// The separator that number conversion accepts; starts as the system locale's.
QChar GetDecimalSeparator();
void SetDecimalSeparator(QChar separator);

QString FormatSignature(std::int64_t signature);
void SplitCondition(const QString &Condition, QString &Left, int &Operator, QString &Right);
QString StripQuotes(const QString &Text);
// The class library's quoting: the text in single quotes, single quotes inside doubled.
QString QuotedStr(const QString &Text);
// The value of the first NAME=value line of the list whose name matches, compared without
// case; empty when there is none.
QString ValueOfName(const QStringList &List, const QString &Name);
// A string list as one comma text and back: an item that is empty or holds a blank, a
// control character, a comma or a double quote is put in double quotes, its quotes
// doubled. Reading also takes blanks between unquoted items as separators.
QString commaText(const QStringList &items);
QStringList fromCommaText(const QString &text);
QString AutoSizeIntToHexString(std::uint64_t Value);

// The value of a hexadecimal digit (either case), -1 for any other character.
int hexDigitValue(QChar c);
bool AllHexCharacters(const QString &Text);
bool AllIntegerCharacters(const QString &Text);
QString HexToASCII(const QString &Hex);
QString ASCIIToHex(const QString &Text);

// Production control files: lines of a key, a comma and a value. The lookup, shared by
// GetParamFromCSV, label printing and the file's preview, finds the first "KEY," anywhere
// in the text (case-sensitive, not tied to a line start, so a key that ends another key is
// found there), takes at most maxLength characters behind the comma, cuts them at the line
// feed and trims blanks and control characters.
inline constexpr int CsvValueMaxLength = 100;
// How far behind one repeated entry ("LABELCONTROL") the next one is looked for.
inline constexpr int CsvRepeatWindow = 10000;
// The file's text as the lookup sees it: decoded (CodePage::decodeTextFile) and its lines,
// however they end, joined by CR LF with one after the last.
QString controlFileText(QByteArrayView bytes);
// Reads a whole file into controlFileText; false when it cannot be opened.
bool readControlFile(const QString &path, QString &text, QString *error = nullptr);
bool csvLookup(const QString &text, const QString &Key, QString &Value, int maxLength = CsvValueMaxLength);
// Every entry of a key that may repeat, in file order: each one is the rest of its line,
// trimmed, and the next is looked for within CsvRepeatWindow characters behind it.
QStringList csvLookupAll(const QString &text, const QString &Key);
// FileName relative to the current folder (callers pass full paths); '\' and any letter
// case find the file.
bool GetParamFromCSV(const QString &FileName, const QString &Key, QString &Value);

// Rich-text entries, one line each, into a document (the widget forms in
// dialogs/UtilsVCLWidgets.h write into their control's document through these).
// NewEntryCursor gives a cursor at the start of a new, empty line: appended with Index -1
// (or one past the end), otherwise inserted before line Index. The first line of a cleared
// document takes its one empty block, and an empty first line still counts as a line. An
// invalid colour leaves the text in the document's own colour.
QTextCursor NewEntryCursor(QTextDocument *document, int Index);
void AddBoldEntry(QTextDocument *document, const QString &Text);
void AddColorBoldEntry(QTextDocument *document, const QColor &Color, const QString &Text, int Index);
