/*
 * Looks each key code up in a US layout table and gathers the characters of a barcode. feed()
 * keeps the shift and caps lock state between calls, adds one character per key press to m_text,
 * and on Enter moves the text to m_done and returns true. The caller then fetches it with take(),
 * before a later barcode replaces it.
 */
#include "platform/UsbKeyboard.h"

#include <linux/input-event-codes.h>

#include <utility>

namespace {

// Keys whose two characters are equal, such as Tab and the keypad keys, are not changed by shift.
struct KeyChars
{
    quint16 code;
    char plain;
    char shifted;
};

// The US layout of the keys a barcode can hold.
constexpr KeyChars kKeys[] = {
    {KEY_1, '1', '!'},          {KEY_2, '2', '@'},           {KEY_3, '3', '#'},
    {KEY_4, '4', '$'},          {KEY_5, '5', '%'},           {KEY_6, '6', '^'},
    {KEY_7, '7', '&'},          {KEY_8, '8', '*'},           {KEY_9, '9', '('},
    {KEY_0, '0', ')'},          {KEY_MINUS, '-', '_'},       {KEY_EQUAL, '=', '+'},
    {KEY_TAB, '\t', '\t'},      {KEY_Q, 'q', 'Q'},           {KEY_W, 'w', 'W'},
    {KEY_E, 'e', 'E'},          {KEY_R, 'r', 'R'},           {KEY_T, 't', 'T'},
    {KEY_Y, 'y', 'Y'},          {KEY_U, 'u', 'U'},           {KEY_I, 'i', 'I'},
    {KEY_O, 'o', 'O'},          {KEY_P, 'p', 'P'},           {KEY_LEFTBRACE, '[', '{'},
    {KEY_RIGHTBRACE, ']', '}'}, {KEY_A, 'a', 'A'},           {KEY_S, 's', 'S'},
    {KEY_D, 'd', 'D'},          {KEY_F, 'f', 'F'},           {KEY_G, 'g', 'G'},
    {KEY_H, 'h', 'H'},          {KEY_J, 'j', 'J'},           {KEY_K, 'k', 'K'},
    {KEY_L, 'l', 'L'},          {KEY_SEMICOLON, ';', ':'},   {KEY_APOSTROPHE, '\'', '"'},
    {KEY_GRAVE, '`', '~'},      {KEY_BACKSLASH, '\\', '|'},  {KEY_Z, 'z', 'Z'},
    {KEY_X, 'x', 'X'},          {KEY_C, 'c', 'C'},           {KEY_V, 'v', 'V'},
    {KEY_B, 'b', 'B'},          {KEY_N, 'n', 'N'},           {KEY_M, 'm', 'M'},
    {KEY_COMMA, ',', '<'},      {KEY_DOT, '.', '>'},         {KEY_SLASH, '/', '?'},
    {KEY_SPACE, ' ', ' '},      {KEY_KPASTERISK, '*', '*'},  {KEY_KP7, '7', '7'},
    {KEY_KP8, '8', '8'},        {KEY_KP9, '9', '9'},         {KEY_KPMINUS, '-', '-'},
    {KEY_KP4, '4', '4'},        {KEY_KP5, '5', '5'},         {KEY_KP6, '6', '6'},
    {KEY_KPPLUS, '+', '+'},     {KEY_KP1, '1', '1'},         {KEY_KP2, '2', '2'},
    {KEY_KP3, '3', '3'},        {KEY_KP0, '0', '0'},         {KEY_KPDOT, '.', '.'},
    {KEY_KPSLASH, '/', '/'},
};

// Returns null for a key without a character, such as a function key, which feed() then ignores.
const KeyChars *find(quint16 code)
{
    for (const KeyChars &k : kKeys)
        if (k.code == code)
            return &k;
    return nullptr;
}

// The kernel also sends 2, for the auto-repeat of a held key; it matches neither constant.
constexpr qint32 KeyReleased = 0;
constexpr qint32 KeyPressed = 1;

} // namespace

bool UsbKeyboardDecoder::feed(quint16 type, quint16 code, qint32 value)
{
    if (type != EV_KEY)
        return false;
    if (code == KEY_LEFTSHIFT || code == KEY_RIGHTSHIFT) {
        // A repeat must not count as a release, so the flag changes on 0 and 1 alone. Each side
        // has its own flag: letting go of one shift key keeps the other in force.
        if (value == KeyPressed || value == KeyReleased)
            (code == KEY_LEFTSHIFT ? m_leftShift : m_rightShift) = value == KeyPressed;
        return false;
    }
    // Characters come with the press; releases and the auto-repeat of a held key add none.
    if (value != KeyPressed)
        return false;
    if (code == KEY_CAPSLOCK) {
        m_capsLock = !m_capsLock;
        return false;
    }
    if (code == KEY_ENTER || code == KEY_KPENTER) {
        // An Enter with nothing typed, such as a second one in a row, ends no barcode.
        if (m_text.isEmpty())
            return false;
        m_done = std::exchange(m_text, QByteArray());
        return true;
    }
    const KeyChars *k = find(code);
    if (!k)
        return false;
    bool shifted = m_leftShift || m_rightShift;
    const bool letter = k->plain >= 'a' && k->plain <= 'z';
    // Caps lock inverts shift for letters and leaves other keys alone: with it on, KEY_A gives A,
    // shift with KEY_A gives a, and KEY_1 still gives 1.
    if (letter && m_capsLock)
        shifted = !shifted;
    m_text.append(shifted ? k->shifted : k->plain);
    return false;
}

QByteArray UsbKeyboardDecoder::take()
{
    // Empties m_done, so a second call returns an empty array until another barcode ends.
    return std::exchange(m_done, QByteArray());
}

void UsbKeyboardDecoder::reset()
{
    m_leftShift = m_rightShift = m_capsLock = false;
    m_text.clear();
    m_done.clear();
}
