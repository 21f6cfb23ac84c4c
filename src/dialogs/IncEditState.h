#pragma once
// What the incremental source editor TfIncEdit holds, without a window: one source's
// fields, its kind (numeric or date-time), the preview, the read-only mode and the check
// that OK makes. The repository dialog fills it through the published properties, lets
// the editor run, and reads the properties back after OK; the editor never touches a store.

#include "dialogs/HexEditState.h"
#include "formats/ValueFormats.h"

#include <QString>

#include <cstdint>
#include <optional>

class IncEditState
{
public:
    enum class Kind { Numeric, DateTime };

    static constexpr int TextLength = 40;       // description and format, as typed
    static constexpr int IncrementLimit = 1000000; // the increment's spin range, either sign

    IncEditState();

    // --- the published properties ---
    QString IncNumber() const { return m_number; }
    void SetIncNumber(const QString &number) { m_number = number; }
    QString Description() const { return m_description; }
    void SetDescription(const QString &text) { m_description = text; }
    // "0x" and 2 to 16 digits by magnitude.
    QString CurrentValue() const;
    // Read as an unsigned number (decimal, "0x" or "$" hexadecimal) into the value edit and
    // shown as it stands in the date-time field. Raises EConvertError "'<text>' is not a
    // valid UInt64 value" for a text that is not one, and then changes nothing.
    void SetCurrentValue(const QString &text);
    // The spin value, in two's complement; setting takes the number as a signed one.
    std::uint64_t Increment() const { return std::uint64_t(std::int64_t(m_increment)); }
    void SetIncrement(std::uint64_t value);
    std::uint64_t MinValue() const { return m_minimum.IntValue(); }
    void SetMinValue(std::uint64_t value) { m_minimum.SetIntValue(value); }
    std::uint64_t MaxValue() const { return m_maximum.IntValue(); }
    void SetMaxValue(std::uint64_t value) { m_maximum.SetIntValue(value); }
    // "FORMATDATETIME" and the format text for a date-time source; setting such a format
    // chooses the date-time kind, any other the numeric kind.
    QString Format() const;
    void SetFormat(const QString &format);
    bool IncrementAtEnd() const { return m_incrementAtEnd; }
    void SetIncrementAtEnd(bool atEnd) { m_incrementAtEnd = atEnd; }
    bool ReadOnly() const { return m_readOnly; }
    void SetReadOnly(bool readOnly) { m_readOnly = readOnly; }
    void SetViewAsHex(bool hex);

    // --- the fields as the window shows and edits them ---
    Kind kind() const { return m_kind; }
    void setKind(Kind kind) { m_kind = kind; }
    HexEdit64State &currentEdit() { return m_current; }
    HexEdit64State &minimumEdit() { return m_minimum; }
    HexEdit64State &maximumEdit() { return m_maximum; }
    const HexEdit64State &currentEdit() const { return m_current; }
    const HexEdit64State &minimumEdit() const { return m_minimum; }
    const HexEdit64State &maximumEdit() const { return m_maximum; }
    QString dateTimeText() const { return m_dateTimeText; }
    int incrementSpin() const { return m_increment; }
    void setIncrementSpin(int value);
    QString formatText() const { return m_formatText; }
    // Typed texts stop at TextLength characters; a longer text set by the program stays
    // and may be shortened. False (and nothing changed) for a refused edit.
    bool editDescription(const QString &text);
    bool editFormatText(const QString &text);

    // The kind switch: what the numeric kind enables and shows.
    bool numericFieldsEnabled() const { return m_kind == Kind::Numeric && !m_readOnly; }
    bool showsValueEdit() const { return m_kind == Kind::Numeric; }
    QString valueLabel() const;
    QString exampleText() const;
    QString caption() const;
    QString cancelCaption() const;

    // The preview and its length text, brought up to date.
    void UpdatePreview();
    QString preview() const { return m_preview; }
    QString previewLength() const { return m_previewLength; }

    // OK's check: the error text that keeps the editor open, or nothing.
    std::optional<QString> okError() const;

    // The clock and random numbers of the preview; tests fix them.
    ValueFormats &formats() { return m_formats; }

private:
    static bool acceptsTyped(const QString &before, const QString &after);

    QString m_number;
    QString m_description;
    Kind m_kind = Kind::Numeric;
    HexEdit64State m_current;
    HexEdit64State m_minimum;
    HexEdit64State m_maximum;
    QString m_dateTimeText;
    int m_increment = 1;
    QString m_formatText = QStringLiteral("%u");
    bool m_incrementAtEnd = false;
    bool m_readOnly = false;
    QString m_preview;
    QString m_previewLength;
    ValueFormats m_formats;
};
