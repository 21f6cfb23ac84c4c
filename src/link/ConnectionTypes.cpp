/*
 * Translates connection type ids to and from their words and fills the selector, all from one
 * table. kConnectionTypes holds the words and display texts, while kSelectorOrder decides
 * separately what the selector lists and in which order. Lookups that find nothing fall back to a
 * default instead of reporting an error, so callers cannot tell an unknown value from a real None
 * or first entry.
 */
#include "link/ConnectionTypes.h"

#include <QVariant>

#include <array>

namespace {

struct ConnectionTypeRow
{
    int id;
    const char *settingWord;
    // Must be in upper case, because StringToConnectionType raises its input to upper case before
    // comparing.
    const char *parsedWord;
    const char *displayText; // nullptr: not offered in the selector
};

// Type 9's setting word is its display text on purpose: a stored line keeps only its
// second word when parsed, which is "MOMENTARY".
constexpr std::array<ConnectionTypeRow, 13> kConnectionTypes{{
    {ctAuto, "Auto", "AUTO", "Brix Auto-detect -> Brix Auto-disconnect"},
    {ctButton, "Button", "BUTTON", "Soft Button - Connect / Disconnect"},
    {ctRemoteApp, "RemoteApp", "REMOTEAPP", "Database control - Wait for Remote Application"},
    {ctRemoteAppAuto, "RemoteAppAuto", "REMOTEAPPAUTO",
     "Wait for RA -> Brix Auto-detect -> Brix Auto-disconnect"},
    {ctNone, "None", "NONE", "None"},
    {ctGlobalDefined, "GlobalDefined", "GLOBALDEFINED", "Global - user defined"},
    {ctJigSwitch, "JigSwitch", "JIGSWITCH", "Programmer Jig Switch"},
    {ctManualDisconnectOnError, "ManualDisconnectOnError", "MANUALDISCONNECTONERROR",
     "No Connect/Manual Disconnect On Error"},
    {ctMomentary, "Momentary push-button START / STOP switch", "MOMENTARY",
     "Momentary push-button START / STOP switch"},
    {ctTestButton, "TestButton", "TESTBUTTON", nullptr},
    {ctInsertScript, "InsertScript", "INSERTSCRIPT", "Insert Script"},
    {ctRemoteAppDebug, "RemoteAppDebug", "REMOTEAPPDEBUG",
     "Database control - Wait for Remote Application (Debug Errors)"},
    {ctDisconnect, "Disconnect", "DISCONNECT", nullptr},
}};

// The selector's order; the global entry is left out unless asked for.
constexpr std::array<int, 11> kSelectorOrder{ctAuto,          ctButton,      ctRemoteApp,
                                             ctRemoteAppDebug, ctRemoteAppAuto, ctJigSwitch,
                                             ctMomentary,     ctGlobalDefined, ctManualDisconnectOnError,
                                             ctNone,          ctInsertScript};

const ConnectionTypeRow *findRow(int id)
{
    for (const ConnectionTypeRow &row : kConnectionTypes)
        if (row.id == id)
            return &row;
    return nullptr;
}

} // namespace

QList<ConnectionTypeItem> connectionTypeItems(bool withGlobal)
{
    QList<ConnectionTypeItem> items;
    for (int id : kSelectorOrder) {
        if (id == ctGlobalDefined && !withGlobal)
            continue;
        // Used without a null check: each id in kSelectorOrder needs a row in kConnectionTypes,
        // and one with a display text.
        const ConnectionTypeRow *row = findRow(id);
        items.append({id, QString::fromLatin1(row->displayText)});
    }
    return items;
}

// The 0 for a missing id is also a valid index: ctGlobalDefined looked up in a list built without
// it selects the first entry, ctAuto.
int connectionTypeIndex(const QList<ConnectionTypeItem> &items, int id)
{
    for (int i = 0; i < items.size(); ++i)
        if (items.at(i).id == id)
            return i;
    return 0;
}

QString ConnectionTypeToString(int id)
{
    const ConnectionTypeRow *row = findRow(id);
    // An id without a row, such as 6, reads as "None", the same word as ctNone.
    return QString::fromLatin1(row ? row->settingWord : "None");
}

// Compares the whole word in any case: "RemoteApp" becomes "REMOTEAPP" and gives 2. Type 9's full
// setting word matches no row and gives ctNone, so it has to be cut to "MOMENTARY" first.
int StringToConnectionType(const QString &word)
{
    const QString upper = word.toUpper();
    for (const ConnectionTypeRow &row : kConnectionTypes)
        if (upper == QLatin1String(row.parsedWord))
            return row.id;
    return ctNone;
}
