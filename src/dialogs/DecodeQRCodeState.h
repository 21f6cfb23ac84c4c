#pragma once
// The rules of the QR code decode window TfDecodeQRCode, without widgets: what the
// window shows after Decode and Clear. It changes nothing outside the window.

#include "formats/RichLines.h"

#include <QColor>
#include <QString>

class DecodeQRCodeState
{
public:
    static const QString InvalidTypeText; // "Invalid QR Code Format"

    // Decodes the entry: the explanation, the number of characters, the type and the status.
    // An empty entry clears the window, the number of characters reading 0.
    void Decode(const QString &entry);
    // Empties the entry, the explanation, the status and the number of characters.
    void Clear();

    QString entry;
    RichLines explanation;
    QString typeText;
    QColor typeColour = RichColour::Blue;
    QString digits;
    QString status; // "VALID", "INVALID" or empty
    QColor statusColour = RichColour::Black;
};
