#pragma once
// What the two hex value edits hold, without a window: the number (never the text), its
// limits and page alignment, and the text and hint built from it. THexEdit64 (unsigned)
// and THexEdit (signed) show these objects; the supervisor's typing reaches the number only
// through ValidateText when the control is left.
//
// Limits: a limit of 0 or 2^64-1 (unsigned) or -1 (signed) is none. Page alignment takes a
// number to the start of its page (StartValue) or to the page's last address; it is done
// in 64 bits for every number.

#include <QString>

#include <cstdint>

class HexEdit64State
{
public:
    HexEdit64State() = default;

    std::uint64_t IntValue() const { return m_value; }
    // Clamped to the limits, then aligned; the first assignment always takes effect.
    void SetIntValue(std::uint64_t value);
    int Digits() const { return m_digits; }
    void SetDigits(int digits);
    bool ViewAsHex() const { return m_viewAsHex; }
    void SetViewAsHex(bool hex);
    std::uint64_t Min() const { return m_min; }
    void SetMinValue(std::uint64_t value);
    std::uint64_t Max() const { return m_max; }
    void SetMaxValue(std::uint64_t value);
    int PageAlign() const { return m_pageAlign; }
    void SetPageAlign(int size);
    bool StartValue() const { return m_startValue; }
    void SetStartValue(bool start) { m_startValue = start; }

    // What the control shows: "0x" and Digits upper-case digits (the hint then holds the
    // decimal text) or the decimal text (and no hint). Empty until the first assignment.
    const QString &Text() const { return m_text; }
    const QString &Hint() const { return m_hint; }

    // The typed text when the control is left: a number ("0x" or "$" hexadecimal, or
    // decimal) is taken; anything else gives the last valid number's text back.
    void ValidateText(const QString &typed);

    // The key filter: false for the characters from '1' to '}' that are not hexadecimal
    // digits or "x"; everything else passes.
    static bool AcceptsKey(QChar c);

private:
    static bool limited(std::uint64_t limit) { return limit != 0 && limit != ~std::uint64_t(0); }
    std::uint64_t AlignValue(std::uint64_t value) const;
    void RefreshView();

    std::uint64_t m_value = 0;
    int m_digits = 6;
    bool m_viewAsHex = false;
    std::uint64_t m_min = 0;
    std::uint64_t m_max = 0;
    int m_pageAlign = 0;
    bool m_startValue = false;
    bool m_first = true;
    QString m_text;
    QString m_hint;
};

class HexEditState
{
public:
    HexEditState() = default;

    std::int64_t IntValue() const { return m_value; }
    // Clamped and aligned as the unsigned edit's, and made the committed number. Setting
    // the same number again only rebuilds the view; -1 is stored without rebuilding it.
    void SetIntValue(std::int64_t value);
    int Digits() const { return m_digits; }
    void SetDigits(int digits);
    bool ViewAsHex() const { return m_viewAsHex; }
    void SetViewAsHex(bool hex);
    std::int64_t Min() const { return m_min; }
    void SetMinValue(std::int64_t value);
    std::int64_t Max() const { return m_max; }
    void SetMaxValue(std::int64_t value);
    int PageAlign() const { return m_pageAlign; }
    void SetPageAlign(int size);
    bool StartValue() const { return m_startValue; }
    void SetStartValue(bool start) { m_startValue = start; }
    bool ShowIntegerHint() const { return m_showIntegerHint; }
    void SetShowIntegerHint(bool show) { m_showIntegerHint = show; }
    bool AllowBlank() const { return m_allowBlank; }
    void SetAllowBlank(bool allow) { m_allowBlank = allow; }

    const QString &Text() const { return m_text; }
    const QString &Hint() const { return m_hint; }
    void SetHint(const QString &hint) { m_hint = hint; }

    // As the unsigned edit's, with signed decimal; with AllowBlank an empty text is the
    // number 0 with an empty text and hint.
    void ValidateText(const QString &typed);
    // Makes the number the committed one: true when that changed it (OnValueChange).
    bool Commit();

    static bool AcceptsKey(QChar c) { return HexEdit64State::AcceptsKey(c); }

private:
    static bool limited(std::int64_t limit) { return limit != -1; }
    void Assign(std::int64_t value);
    std::int64_t AlignValue(std::int64_t value) const;
    void RefreshView();

    std::int64_t m_value = 0;
    std::int64_t m_committed = -1;
    int m_digits = 6;
    bool m_viewAsHex = false;
    std::int64_t m_min = -1;
    std::int64_t m_max = 10000;
    int m_pageAlign = 0;
    bool m_startValue = false;
    bool m_showIntegerHint = true;
    bool m_allowBlank = false;
    QString m_text;
    QString m_hint;
};
