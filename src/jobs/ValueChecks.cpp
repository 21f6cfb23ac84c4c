// Value checks against expected values: a condition on the unit's record (VerifyReadData)
// and a value read from the target, scaled and stored before it is compared
// (ScaleValueAndVerify). The typed read-back checks share the operator words.

#include "jobs/ProgrammingData.h"
#include "jobs/ValueChecks.h"
#include "jobs/MemoryLine.h"

#include "engine/BrixScript.h"
#include "engine/RecordOps.h"
#include "platform/UtilsVCL.h"
#include "records/RecordStore.h"

#include <QSqlField>

#include <cmath>
#include <cstdlib>

namespace ValueChecks {

// Exact match, without trimming. The -1 for an unknown word is not an error in itself: typedCheck
// and ScaleValueAndVerify take it as no comparison wanted.
int operatorCode(const QString &op)
{
    if (op == QLatin1String("="))
        return condEqual;
    if (op == QLatin1String("<"))
        return condLess;
    if (op == QLatin1String(">"))
        return condGreater;
    if (op == QLatin1String("<>"))
        return condNotEqual;
    if (op == QLatin1String("!<"))
        return condNotLess;
    if (op == QLatin1String("><"))
        return condOutside;
    return -1;
}

// Fifteen significant digits hide the rounding of binary fractions: 0.1 * 3 shows as 0.3, not
// 0.30000000000000004. The local separator keeps the text in the form readLocalFloat expects.
QString floatText(double value)
{
    QString text = QString::number(value, 'g', 15);
    const QChar separator = GetDecimalSeparator();
    if (separator != QLatin1Char('.'))
        text.replace(QLatin1Char('.'), separator);
    return text;
}

bool readLocalFloat(const QString &text, double &value)
{
    return textToFloat(text, GetDecimalSeparator(), value);
}

// The local separator is tried first, then the other one of point and comma, so a script written
// with points also works where the comma is local. With any other local separator there is no
// second try.
bool readEitherFloat(const QString &text, double &value)
{
    if (readLocalFloat(text, value))
        return true;
    const QChar separator = GetDecimalSeparator();
    if (separator == QLatin1Char('.'))
        return textToFloat(text, QLatin1Char(','), value);
    if (separator == QLatin1Char(','))
        return textToFloat(text, QLatin1Char('.'), value);
    return false;
}

} // namespace ValueChecks

namespace {

using namespace ValueChecks;

// Reported when the expected side cannot be used, as opposed to a value that was read and does not
// match.
const QString kInvalidValue = QStringLiteral("Verify Error - invalid value to verify");

// The wording of a failed record condition, by operator code.
QString conditionWording(int op)
{
    switch (op) {
    case condEqual:
        return QStringLiteral(" expected = ");
    case condLess:
        return QStringLiteral(" expected < ");
    case condGreater:
        return QStringLiteral(" expected > ");
    case condNotEqual:
        return QStringLiteral(" expected <> ");
    case condNotLess:
        return QStringLiteral(" expected !> ");
    default:
        return QString();
    }
}

// Compares for the single-value operators. The magnitude is passed in because only the caller
// knows how to drop the sign: the integer check passes an unsigned value here, whose sign can no
// longer be seen. Only condNotLess uses it: -3 against 5 holds, as 3 < 5. Codes without a case
// hold, so ranges must be handled before this is called.
template<typename T, typename Magnitude>
bool holds(int op, T value, T expected, Magnitude magnitude)
{
    switch (op) {
    case condEqual:
        return value == expected;
    case condLess:
        return value < expected;
    case condGreater:
        return value > expected;
    case condNotEqual:
        return value != expected;
    case condNotLess:
        return magnitude < expected;
    default:
        return true;
    }
}

// The bounds are shown as the condition spells them, not as they were converted.
QString rangeText(const QString &value, const QString &low1, const QString &high1)
{
    return QStringLiteral(" = ") + value + QStringLiteral(" expected Range 1 (>= ") + low1 + QStringLiteral(" and <= ")
           + high1 + QStringLiteral(")\n");
}

QString secondRangeText(const QString &low2, const QString &high2)
{
    return QStringLiteral("and expected Range 2 (>= ") + low2 + QStringLiteral(" and <= ") + high2
           + QStringLiteral(")\n");
}

// Selects how VerifyReadData compares a field. Other covers the fields that are neither
// floating-point nor characters; they are compared as integers.
enum class FieldKind { Floating, Text, Other };

FieldKind kindOf(const QSqlField &field, const ColumnInfo &column)
{
    // The type reported by the result decides first, so a floating-point value is compared as a
    // number before the catalogue is asked.
    const int type = field.metaType().id();
    if (type == QMetaType::Double || type == QMetaType::Float)
        return FieldKind::Floating;
    // The engines disagree on what a result column reports for dates and wide integers;
    // the catalogue says which columns hold characters.
    return column.isText() ? FieldKind::Text : FieldKind::Other;
}

// The comparison of a floating-point field; true when it holds.
bool checkFloating(double value, int op, const QString &expected, const QString &label, QString &message)
{
    const QString head = QStringLiteral("Verify Error - read ") + label;
    if (op != condOutside) {
        double e = 0;
        // The expected value must be readable even when the operator is unknown; such an operator
        // then holds for every value.
        if (!readLocalFloat(expected, e)) {
            message = kInvalidValue;
            return false;
        }
        if (holds(op, value, e, std::fabs(value)))
            return true;
        message = head + QStringLiteral(" = ") + floatText(value) + conditionWording(op) + floatText(e);
        return false;
    }
    // Range bounds are single precision, as the station always read them.
    const QString bounds[4] = {gGetWord(expected, 1, QStringLiteral("?")), gGetWord(expected, 2, QStringLiteral("?")),
                               gGetWord(expected, 3, QStringLiteral("?")), gGetWord(expected, 4, QStringLiteral("?"))};
    double b[4] = {};
    bool read[4] = {};
    for (int i = 0; i < 4; ++i) {
        double d = 0;
        read[i] = readLocalFloat(bounds[i], d);
        // Going through float shifts a bound slightly: 0.1 becomes 0.100000001490116. A double
        // field of exactly 0.1 therefore lies just below a low bound of 0.1, and inside a high
        // bound of 0.1.
        b[i] = double(float(d));
    }
    // The first range must be complete. The second is optional and is used only when both its
    // bounds can be read.
    if (!read[0] || !read[1]) {
        message = kInvalidValue;
        return false;
    }
    const bool second = read[2] && read[3];
    if ((value >= b[0] && value <= b[1]) || (second && value >= b[2] && value <= b[3]))
        return true;
    message = head + rangeText(floatText(value), bounds[0], bounds[1]);
    if (second)
        message += secondRangeText(bounds[2], bounds[3]);
    return false;
}

// Text knows only equal and not equal, both case-sensitive; the other operators pass without a
// comparison.
bool checkText(const QString &value, int op, const QString &expectedText, const QString &label, QString &message)
{
    // Two quote characters stand for the empty text. VerifyReadData turns down an empty expected
    // value before it gets here, so this is the only way to ask for an empty field. The message
    // keeps the quotes.
    const QString expected = expectedText == QLatin1String("\"\"") ? QString() : expectedText;
    const QString head = QStringLiteral("Verify Error - read ") + label;
    if (op == condEqual && value != expected) {
        message = head + QStringLiteral(" = ") + value + QStringLiteral(" expected = ") + expectedText;
        return false;
    }
    if (op == condNotEqual && value == expected) {
        message = head + QStringLiteral(" <> ") + value + QStringLiteral(" expected = ") + expectedText;
        return false;
    }
    return true;
}

// An expected integer as the condition reads it: its low 32 bits, sign-extended.
std::int64_t expectedInteger(const QString &text)
{
    // An expected 4294967295 becomes -1 this way, and so equals a field that holds -1.
    return std::int32_t(HexStringToInt(text));
}

// Both sides are compared as unsigned 64-bit numbers, so a negative value ranks above the positive
// ones: -1 is greater than 5 here. Only condNotLess looks at the value without its sign.
bool checkInteger(std::int64_t value, int op, const QString &expected, const QString &label, QString &message)
{
    const QString head = QStringLiteral("Verify Error - read ") + label;
    const auto u = std::uint64_t(value);
    if (op != condOutside) {
        const std::int64_t e = expectedInteger(expected);
        // Negating in unsigned arithmetic is defined for the lowest 64-bit value too, where
        // negating the signed one would overflow.
        const std::uint64_t magnitude = value < 0 ? 0 - u : u;
        if (holds(op, u, std::uint64_t(e), magnitude))
            return true;
        if (op == condNotLess)
            message = head + QStringLiteral(" = ") + QString::number(u) + QStringLiteral(" expected !> ")
                      + QString::number(e);
        else
            message = head + QStringLiteral(" = ") + gIntToHex(QStringLiteral("0x"), -1, value) + conditionWording(op)
                      + gIntToHex(QStringLiteral("0x"), -1, e);
        return false;
    }
    const QString bounds[4] = {gGetWord(expected, 1, QStringLiteral("?")), gGetWord(expected, 2, QStringLiteral("?")),
                               gGetWord(expected, 3, QStringLiteral("?")), gGetWord(expected, 4, QStringLiteral("?"))};
    std::int64_t b[4];
    for (int i = 0; i < 4; ++i)
        b[i] = expectedInteger(bounds[i]);
    // For integers -1 marks a bound that cannot be used, so no range can begin or end at -1. As
    // with floating-point fields, the first pair is required and the second optional.
    if (b[0] == -1 || b[1] == -1) {
        message = kInvalidValue;
        return false;
    }
    const bool second = b[2] != -1 && b[3] != -1;
    auto inside = [u](std::int64_t low, std::int64_t high) {
        return u >= std::uint64_t(low) && u <= std::uint64_t(high);
    };
    if (inside(b[0], b[1]) || (second && inside(b[2], b[3])))
        return true;
    message = head + rangeText(QString::number(u), bounds[0], bounds[1]);
    if (second)
        message += secondRangeText(bounds[2], bounds[3]);
    return false;
}

} // namespace

// Checks one "table.field op expected" condition against the unit's record. False with
// databaseError set means the condition could not be evaluated; false without it means there is no
// record to look at or the value does not match. The message is set on each of these failures.
bool ProgrammingData::VerifyReadData(int channel, const QString &condition, const QString &label, bool &databaseError,
                                     QString &message)
{
    // When RecordCondition is set it answers in place of the database, and nothing below runs.
    if (RecordCondition)
        return RecordCondition(channel, condition, label, databaseError, message);
    databaseError = false;
    RecordOps &records = m_engine.records();
    const int id = m_engine.frame(channel).GetId();
    // A negative id means the channel has no record yet. This is reported as a plain failure, with
    // databaseError left false.
    if (!records.IsDatabaseOK() || !records.DataModule() || id < 0) {
        message = QStringLiteral("No record found.");
        return false;
    }
    QString left;
    QString expected;
    int op = -1;
    SplitCondition(condition, left, op, expected);
    const QString table = gGetWord(left, 1, QStringLiteral(".")).trimmed();
    const QString field = gGetWord(left, 2, QStringLiteral(".")).trimmed();

    // The cause goes to the log only; the message carries the general text. Returning false lets
    // callers set the flag and leave in one statement.
    auto databaseFailure = [&](const QString &error) {
        qCWarning(lcRecords) << "channel" << channel << "condition" << condition << "not read:" << error;
        databaseError = true;
        message = QStringLiteral("Database Error") + records.GetDatabaseVersonString();
        return false;
    };
    RecordSql sql(*records.DataModule());
    QString error;
    const std::optional<TableInfo> t = sql.table(table, error);
    if (!t)
        return databaseFailure(error);
    QList<RecordRow> rows;
    if (!sql.rowsOfRecord(*t, id, rows, error))
        return databaseFailure(error);
    // A condition without an expected value is treated like a missing row, and both count as
    // database errors. The later comparisons can therefore rely on a non-empty expected text and
    // at least one row.
    if (expected.isEmpty() || rows.isEmpty()) {
        message = QStringLiteral("Verify Error - Database Record not found");
        databaseError = true;
        return false;
    }
    const ColumnInfo *column = t->column(field);
    if (field.isEmpty() || !column)
        return true;
    // Only the first row of the record is compared, looked up by the column name from the
    // catalogue.
    const QSqlField value = rows.first().values.field(column->name);
    if (!value.isValid())
        return databaseFailure(QStringLiteral("no column ") + column->name + QStringLiteral(" in the row"));

    switch (kindOf(value, *column)) {
    case FieldKind::Floating:
        return checkFloating(value.value().toDouble(), op, expected, label, message);
    case FieldKind::Text:
        return checkText(value.value().toString(), op, expected, label, message);
    case FieldKind::Other:
        break;
    }
    // The field goes through its text and HexStringToInt, the same reading the expected side gets,
    // so both are converted alike.
    return checkInteger(HexStringToInt(value.value().toString()), op, expected, label, message);
}

// Multiplies, stores, then compares, in that order, so the scaled field is filled even when the
// check fails. On success the message is the scaled value as text: 250 with a scale of 0.5 gives
// 125. False means either the store or the comparison failed, and the message tells which. The
// caller puts its own error text in front.
bool ProgrammingData::ScaleValueAndVerify(int channel, double value, double scale, const QString &scaledField,
                                          const QString &expected, const QString &op, const QString &label,
                                          QString &message)
{
    const double scaled = value * scale;
    message = floatText(scaled);
    if (!scaledField.isEmpty()) {
        QString stored;
        if (!m_engine.records().TransferReadData(channel, -1, scaledField, message, stored)) {
            message = stored;
            return false;
        }
    }
    if (expected.isEmpty())
        return true;
    double e = 0;
    // An expected value that is no decimal number is read by HexStringToInt instead and cut to a
    // signed 32-bit number, so the integer notations work for scaled values too.
    if (!readEitherFloat(expected, e))
        e = double(std::int32_t(HexStringToInt(expected)));
    const int code = operatorCode(op);
    // Only the single-value operators are compared here; for a range or an unknown operator the
    // stored value is the whole result.
    if (code < 0 || code == condOutside)
        return true;
    if (holds(code, scaled, e, std::fabs(scaled)))
        return true;
    // condNotLess works as a tolerance around zero, hence the +-: with an expected 5, both 3 and
    // -3 pass and -7 fails.
    const QString wording = code == condNotLess ? QStringLiteral(" expected +- ") : conditionWording(code);
    // The message still holds the scaled value's text from above and is built into the new one, so
    // it must not be changed before this.
    message = QStringLiteral("Verify Error - scaled read BYTE ") + label + QStringLiteral(" = ") + message + wording
              + expected;
    return false;
}
