#pragma once
// The barcode prompt's rules without its window: what OK makes of an entry. TfPromptBarcode
// shows the verdict, and the scripted prompts of the tests apply the same rules to the
// texts a test types.

#include "platform/OperatorPrompts.h"

#include <QString>

struct BarcodeVerdict
{
    bool accepted = false;
    QString raw; // the entry trimmed, as the edit shows it after OK
    QString formatted; // accepted: the kept part in its format
    QString error; // rejected: the red text under the edit
    bool emptyEdit = false; // a character-set rejection empties the edit
};

// The checks of OK in their order: trimming, the required length, the part (counted from
// 1), the HEX or INTEGER characters, the single value or the range (signed 64-bit), the
// format and the final length.
BarcodeVerdict validateBarcode(const OperatorPrompts::BarcodeRequest &rules, const QString &text);

// What an accepted entry answers: the formatted value and the trimmed entry, or, for an
// entry that was only blanks, the value the prompt opened with and no entry.
OperatorPrompts::BarcodeAnswer acceptedBarcode(const OperatorPrompts::BarcodeRequest &rules,
                                               const BarcodeVerdict &verdict);
