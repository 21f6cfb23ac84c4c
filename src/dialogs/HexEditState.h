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

// What both edits share: the view settings and the limits. A new limit pulls the number
// inside it through the edit's own SetIntValue; the edit's own RefreshView builds the texts.
template <typename Edit, typename Number>
class HexEditCore
{
public:
    Number IntValue() const { return m_value; }
    int Digits() const { return m_digits; }
    void SetDigits(int digits)
    {
        if (digits != m_digits) {
            m_digits = digits;
            self().RefreshView();
        }
    }
    bool ViewAsHex() const { return m_viewAsHex; }
    void SetViewAsHex(bool hex)
    {
        if (hex != m_viewAsHex) {
            m_viewAsHex = hex;
            self().RefreshView();
        }
    }
    Number Min() const { return m_min; }
    void SetMinValue(Number value)
    {
        if (value != m_min) {
            m_min = value;
            if (Edit::limited(m_min) && m_value < m_min)
                self().SetIntValue(m_min);
        }
        self().RefreshView();
    }
    Number Max() const { return m_max; }
    void SetMaxValue(Number value)
    {
        if (value != m_max) {
            m_max = value;
            if (Edit::limited(m_max) && m_value > m_max)
                self().SetIntValue(m_max);
        }
        self().RefreshView();
    }
    int PageAlign() const { return m_pageAlign; }
    void SetPageAlign(int size)
    {
        if (size != m_pageAlign) {
            m_pageAlign = size;
            self().RefreshView();
        }
    }
    bool StartValue() const { return m_startValue; }
    void SetStartValue(bool start) { m_startValue = start; }

    // What the control shows: "0x" and Digits upper-case digits or the decimal text.
    const QString &Text() const { return m_text; }
    const QString &Hint() const { return m_hint; }

protected:
    HexEditCore(Number min, Number max) : m_min(min), m_max(max) {}
    // The number within the limits.
    Number clamped(Number value) const
    {
        if (Edit::limited(m_max) && value > m_max)
            value = m_max;
        if (Edit::limited(m_min) && value < m_min)
            value = m_min;
        return value;
    }

    Number m_value = 0;
    int m_digits = 6;
    bool m_viewAsHex = false;
    Number m_min;
    Number m_max;
    int m_pageAlign = 0;
    bool m_startValue = false;
    QString m_text;
    QString m_hint;

private:
    Edit &self() { return static_cast<Edit &>(*this); }
};

class HexEdit64State : public HexEditCore<HexEdit64State, std::uint64_t>
{
public:
    HexEdit64State() : HexEditCore(0, 0) {}

    // Clamped to the limits, then aligned; the first assignment always takes effect.
    void SetIntValue(std::uint64_t value);

    // In the hexadecimal view the hint holds the decimal text; in the decimal view there is
    // none. Empty until the first assignment.
    void RefreshView();

    // The typed text when the control is left: a number ("0x" or "$" hexadecimal, or
    // decimal) is taken; anything else gives the last valid number's text back.
    void ValidateText(const QString &typed);

    // The key filter: false for the characters from '1' to '}' that are not hexadecimal
    // digits or "x"; everything else passes.
    static bool AcceptsKey(QChar c);

    static bool limited(std::uint64_t limit) { return limit != 0 && limit != ~std::uint64_t(0); }

private:
    std::uint64_t AlignValue(std::uint64_t value) const;

    bool m_first = true;
};

class HexEditState : public HexEditCore<HexEditState, std::int64_t>
{
public:
    HexEditState() : HexEditCore(-1, 10000) {}

    // Clamped and aligned as the unsigned edit's, and made the committed number. Setting
    // the same number again only rebuilds the view; -1 is stored without rebuilding it.
    void SetIntValue(std::int64_t value);
    bool ShowIntegerHint() const { return m_showIntegerHint; }
    void SetShowIntegerHint(bool show) { m_showIntegerHint = show; }
    bool AllowBlank() const { return m_allowBlank; }
    void SetAllowBlank(bool allow) { m_allowBlank = allow; }
    void SetHint(const QString &hint) { m_hint = hint; }

    // Signed decimal; with ShowIntegerHint the hint follows a number above 0.
    void RefreshView();

    // As the unsigned edit's, with signed decimal; with AllowBlank an empty text is the
    // number 0 with an empty text and hint.
    void ValidateText(const QString &typed);
    // Makes the number the committed one: true when that changed it (OnValueChange).
    bool Commit();

    static bool AcceptsKey(QChar c) { return HexEdit64State::AcceptsKey(c); }

    static bool limited(std::int64_t limit) { return limit != -1; }

private:
    void Assign(std::int64_t value);
    std::int64_t AlignValue(std::int64_t value) const;

    std::int64_t m_committed = -1;
    bool m_showIntegerHint = true;
    bool m_allowBlank = false;
};
