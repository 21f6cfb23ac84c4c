#pragma once
// The key strokes of a USB barcode scanner in HID keyboard mode, turned back into the
// characters of its barcode. Scanners type as a US keyboard does, so the key codes of the
// Linux input layer are read with the US layout; Enter (either one) ends a barcode.

#include <QByteArray>
#include <QtGlobal>

class UsbKeyboardDecoder
{
public:
    // One input event (type, code, value as struct input_event carries them). True when it
    // ended a barcode; take() then hands it over.
    bool feed(quint16 type, quint16 code, qint32 value);
    QByteArray take();
    // Forgets the keys held and the text typed so far.
    void reset();

private:
    bool m_leftShift = false;
    bool m_rightShift = false;
    bool m_capsLock = false;
    QByteArray m_text;
    QByteArray m_done;
};
