/*
 * Works out the texts and colours the decode window shows. Decode() fills them from the entry, and
 * Clear() empties all but the type and the colours.
 */
#include "dialogs/DecodeQRCodeState.h"

#include "formats/ZWaveQRCode.h"

const QString DecodeQRCodeState::InvalidTypeText = QStringLiteral("Invalid QR Code Format");

void DecodeQRCodeState::Decode(const QString &text)
{
    entry = text;
    typeText.clear();
    typeColour = RichColour::Blue;
    if (entry.isEmpty()) {
        Clear();
        // Has to follow Clear(), which empties digits too.
        digits = QStringLiteral("0");
        return;
    }
    digits = QString::number(entry.size());
    if (DecodeQRCode(explanation, entry, typeText)) {
        status = QStringLiteral("VALID");
        statusColour = RichColour::Green;
    } else {
        status = QStringLiteral("INVALID");
        statusColour = RichColour::Red;
        typeColour = RichColour::Red;
        // Replaces whatever the decoder left in typeText; the explanation stays as the decoder
        // filled it.
        typeText = InvalidTypeText;
    }
}

void DecodeQRCodeState::Clear()
{
    entry.clear();
    explanation.clear();
    status.clear();
    digits.clear();
}
