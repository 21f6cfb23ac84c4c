#pragma once
// The hex value edits: single-line edits for one 64-bit number that the supervisor sees and
// types in decimal or "0x" hexadecimal. THexEdit64 holds an unsigned number (the source
// editor's current value and limits), THexEdit a signed one. The number is their state:
// what is typed is read when the control is left, and the text is always rebuilt from the
// number. The rules live in HexEditState.
//
// Events: OnEnter and OnExit when the control gains and loses the focus, OnChange on every
// change of the text, and THexEdit's OnValueChange when the number was changed by typing
// (on leaving the control or on Enter).

#include "dialogs/HexEditState.h"

#include <QLineEdit>

#include <functional>

// What the two edits share: the events, the key filter, and reading the text on leaving.
class HexEditBase : public QLineEdit
{
    Q_OBJECT

public:
    // Reads the typed text now, as leaving the control does.
    void ValidateText();

    std::function<void()> OnEnter;
    std::function<void()> OnExit;
    std::function<void()> OnChange;

protected:
    explicit HexEditBase(QWidget *owner);

    virtual void validate(const QString &typed) = 0;
    virtual const QString &stateText() const = 0;
    virtual const QString &stateHint() const = 0;
    // After the text was read on leaving, before OnExit.
    virtual void validated() {}
    // Shows the state's text and hint.
    void showState();

    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
};

class THexEdit64 : public HexEditBase
{
    Q_OBJECT

public:
    explicit THexEdit64(QWidget *AOwner = nullptr) : HexEditBase(AOwner) {}

    std::uint64_t IntValue() const { return m_state.IntValue(); }
    void SetIntValue(std::uint64_t value) { m_state.SetIntValue(value); showState(); }
    int Digits() const { return m_state.Digits(); }
    void SetDigits(int digits) { m_state.SetDigits(digits); showState(); }
    bool ViewAsHex() const { return m_state.ViewAsHex(); }
    void SetViewAsHex(bool hex) { m_state.SetViewAsHex(hex); showState(); }
    std::uint64_t Min() const { return m_state.Min(); }
    void SetMinValue(std::uint64_t value) { m_state.SetMinValue(value); showState(); }
    std::uint64_t Max() const { return m_state.Max(); }
    void SetMaxValue(std::uint64_t value) { m_state.SetMaxValue(value); showState(); }
    int PageAlign() const { return m_state.PageAlign(); }
    void SetPageAlign(int size) { m_state.SetPageAlign(size); showState(); }
    bool StartValue() const { return m_state.StartValue(); }
    void SetStartValue(bool start) { m_state.SetStartValue(start); }

    const HexEdit64State &State() const { return m_state; }
    // Shows a number held elsewhere (the source editor keeps its edits' states).
    void SetState(const HexEdit64State &state) { m_state = state; showState(); }

protected:
    void validate(const QString &typed) override { m_state.ValidateText(typed); }
    const QString &stateText() const override { return m_state.Text(); }
    const QString &stateHint() const override { return m_state.Hint(); }

private:
    HexEdit64State m_state;
};

class THexEdit : public HexEditBase
{
    Q_OBJECT

public:
    explicit THexEdit(QWidget *AOwner = nullptr) : HexEditBase(AOwner) {}

    std::int64_t IntValue() const { return m_state.IntValue(); }
    void SetIntValue(std::int64_t value) { m_state.SetIntValue(value); showState(); }
    int Digits() const { return m_state.Digits(); }
    void SetDigits(int digits) { m_state.SetDigits(digits); showState(); }
    bool ViewAsHex() const { return m_state.ViewAsHex(); }
    void SetViewAsHex(bool hex) { m_state.SetViewAsHex(hex); showState(); }
    std::int64_t Min() const { return m_state.Min(); }
    void SetMinValue(std::int64_t value) { m_state.SetMinValue(value); showState(); }
    std::int64_t Max() const { return m_state.Max(); }
    void SetMaxValue(std::int64_t value) { m_state.SetMaxValue(value); showState(); }
    int PageAlign() const { return m_state.PageAlign(); }
    void SetPageAlign(int size) { m_state.SetPageAlign(size); showState(); }
    bool StartValue() const { return m_state.StartValue(); }
    void SetStartValue(bool start) { m_state.SetStartValue(start); }
    bool ShowIntegerHint() const { return m_state.ShowIntegerHint(); }
    void SetShowIntegerHint(bool show) { m_state.SetShowIntegerHint(show); }
    bool AllowBlank() const { return m_state.AllowBlank(); }
    void SetAllowBlank(bool allow) { m_state.SetAllowBlank(allow); }

    const HexEditState &State() const { return m_state; }

    std::function<void()> OnValueChange;

protected:
    void validate(const QString &typed) override { m_state.ValidateText(typed); }
    const QString &stateText() const override { return m_state.Text(); }
    const QString &stateHint() const override { return m_state.Hint(); }
    void validated() override;
    // Enter reads the text as leaving does.
    void keyPressEvent(QKeyEvent *event) override;

private:
    HexEditState m_state;
};
