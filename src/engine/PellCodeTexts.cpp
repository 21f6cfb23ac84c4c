/*
 * Turns the numeric codes a programmer reports into display text through three constant tables,
 * one each for comms errors, system errors and system states. A shared linear search finds the row
 * by its code, since the codes have gaps and can't serve as indexes. Comms codes that depend on a
 * port or node number are tested before the table is searched, because their text is built at run
 * time. Codes without a row get a fallback text, so a lookup returns normally for an unexpected
 * number. Nothing is kept between calls.
 */
#include "engine/PellCodeTexts.h"

#include "link/BrixComs.h"

#include <algorithm>
#include <iterator>

namespace {

// One comms error, giving both its display text and its short name, so that commsErrorText and
// commsErrorName read the same row.
struct CommsRow
{
    int code;
    const char *text;
    const char *name;
};

// Code 25 is built from the port and node, and 99 to 199 name a COM port; both are
// handled beside the table.
constexpr CommsRow kCommsErrors[] = {
    {0, "", ""},
    {10, "Bad returned Programmer Node Address", "STATE_BAD_ADDRESS"},
    {12, "Bad data message framing", "STATE_BAD_FRAME"},
    {13, "Corrupted Data", "STATE_CORRUPT_DATA"},
    {14, "Bad Check Sum", "STATE_BAD_CRC"},
    {15, "Bad data message length", "STATE_INVALID_DATA"},
    {16, "Remote operaton failed", "STATE_OPERATION_FAIL"},
};

// The port number is carried inside the code as an offset from this base: 99 stands for COM0, 102
// for COM3 and 199 for COM100.
constexpr int kFirstPortCode = 99;
constexpr int kLastPortCode = 199;

// A code with a single text; findRow needs just the member called code, which all three row types
// share.
struct TextRow
{
    int code;
    const char *text;
};

// Code 0 has an empty text of its own, so that "no error" leaves the line blank instead of falling
// through to "Error code 0".
constexpr TextRow kSystemErrors[] = {
    {0, ""},
    {10, "The attached programmer has rebooted and is ready for operation again"},
    {11, "Programmer Controlled Target Power Supply - D/A voltage setup failed"},
    {12, "Controlled Target Power Supply - Output FET switch cannot be turned on!"},
    {13, "External Flash CRC failed!"},
    {14, "Invalid or corrupt Project Configuration\r\nThe attached programmer FLASH Memory Store "
         "does not contain any Programming Projects or the contents are corrupt. Please try "
         "uploading a valid Project Collection to the programmer"},
    {15, "Operation aborted"},
    {16, "Program Count has been exceeded"},
    {17, "Device Erase Timeout"},
    {18, "Bad runtime value of system state machine"},
    {30, "EEPROM I/O physical timeout!"},
    {31, "EEPROM SDA line is locked low!"},
    {32, "EEPROM I/O retries exceeded!"},
    {33, "EEPROM internal write still active!"},
    {34, "EEPROM Fn() Read address invalid!"},
    {35, "EEPROM Fn() Write address invalid!"},
    {36, "Internal FLASH Program failed!"},
    {37, "Internal FLASH Verify failed!"},
    {38, "Internal FLASH Timeout!"},
    {40, "Entering programming mode - FAIL"},
    {41, "Incorrect target signature"},
    {42, "Invalid micro-type specified in project"},
    {43, "Target device is locked"},
    {44, "Pre Fuse write failed"},
    {45, "Post Fuse bit programming verify failure"},
    {46, "Flash memory is not blank"},
    {47, "Flash memory program failure"},
    {48, "EEPROM memory is not blank"},
    {49, "EEPROM memory program failure"},
    {51, "Lock bit programming verify failure"},
    {54, "Programmer Controlled Target Power Supply - Output current too high"},
    {55, "Programmer Controlled Target Power Supply - Voltage outside specified limits"},
    {56, "Flash Verify Failure"},
    {57, "EEPROM Verify Failure"},
    {58, "Target Run Timeout"},
    {59, "Target Flash CRC Failure"},
    {60, "Insufficent Data"},
    {61, "Incorrect Data"},
    {62, "NMB Fuse Program Failure"},
    {63, "PSU Discharge Time Exceeded"},
    {64, "Target Voltage measured is outside of the range specified in the project"},
};

// A state with two texts, a caption and an optional longer hint.
struct StateRow
{
    int code;
    const char *caption;
    const char *hint; // nullptr: the hint repeats the caption
};

// The numbering skips 44, so a row's position must not be used as its code.
constexpr StateRow kSystemStates[] = {
    {0, "Programmer is Dormant", "O/P voltage and SPI I/O are off"},
    {1, "Programmer is Waiting", "Waiting for a command from the PC"},
    {2, "Target Sense Phase 1 power up", nullptr},
    {3, "Preparing to power up Line Drivers / Target System", nullptr},
    {4, "Sensing presence of target", nullptr},
    {5, "Applying power to Line Drivers / Target System", "Powering Up and Waiting"},
    {6, "Executing Pre-programming state machine sequence", nullptr},
    {7, "Initialising Pre-programming state machine sequence", "Gets the device into programming mode"},
    {8, "Pre Erase Fuse Write 1", "Writing Pre-Erase Fuses 1"},
    {9, "Pre Erase Fuse Write 2", "Writing Pre-Erase Fuses 2"},
    {10, "Pre Erase Fuse Write 3", "Writing Pre-Erase Fuses 3"},
    {11, "Save EEPROM", nullptr},
    {12, "Save FLASH", nullptr},
    {13, "Erasing Target Flash Memory", "Erases the flash memory via SPI command"},
    {14, "Waiting for internal erase", "Waits for internal erase delay"},
    {15, "Checking if unlocked", "Lock bits test after chip erase"},
    {16, "Restore EEPROM", nullptr},
    {17, "Restore FLASH", nullptr},
    {18, "Post Erase Fuse Write 1", nullptr},
    {19, "Post Erase Fuse Write 2", nullptr},
    {20, "Post Erase Fuse Write 3", nullptr},
    {21, "Flash Memory blank check", nullptr},
    {22, "EEPROM data memory blank check", nullptr},
    {23, "Programming flash memory", nullptr},
    {24, "Programming EEPROM data", nullptr},
    {25, "Oscillator Calibration Write", nullptr},
    {26, "Writing fuse 1", nullptr},
    {27, "Writing fuse 2", nullptr},
    {28, "Writing fuse 3", nullptr},
    {29, "Writing locks 1", nullptr},
    {30, "Writing locks 2", nullptr},
    {31, "Enabling autoprogramming mode",
     "Does a full erase, blank check, program, verify, fuses and lock bits"},
    {32, "Comms to target", nullptr},
    {33, "Nimbus mode", "Now in Nimbus mode"},
    {34, "Computing Flash Checksum", nullptr},
    {35, "Computing EEPROM Checksum", nullptr},
    {36, "Configuring programmer for automatic Pre-programming state machine", nullptr},
    {37, "Waiting to Disconnect", "Waiting for Target to Disconnect"},
    {38, "Waiting for target to run", "Waiting for Target to run"},
    {39, "Waiting for target to Disconnect", "Waiting for Target to Disconnect"},
    {40, "Flood filling external Tarn1 Flash", nullptr},
    {41, "Verifying external FLASH", nullptr},
    {42, "Programming Internal EEPROM Memory", nullptr},
    {43, "Programming Internal Flash Memory", nullptr},
    {45, "Quick Entry Auto Program\"", nullptr},
    {46, "PSU Calibration", nullptr},
    {47, "Auto PSU Calibration", nullptr},
    {48, "Vpp Calibration", nullptr},
};

// Works on any array whose rows have an int code. The pointer it returns leads into the table
// itself, so callers must not free it, and for the tables here it stays valid as long as the
// program runs.
template <typename Row, std::size_t N>
const Row *findRow(const Row (&table)[N], int code)
{
    // The first match wins, so a second row with the same code would never be reached.
    const auto it = std::find_if(std::begin(table), std::end(table),
                                 [code](const Row &r) { return r.code == code; });
    // The iterator of a plain array is already a pointer, so it can be returned directly; the end
    // position must become nullptr because callers test the result as a condition.
    return it == std::end(table) ? nullptr : it;
}

QString notKnown() { return QStringLiteral("Not known"); }

// Expects a code that isPortError has accepted; a smaller one would print a negative port number.
QString invalidPortText(int code)
{
    // Undoes portErrorCode: 102 - 99 gives COM3.
    return QStringLiteral("ERROR - Invalid COM port, COM") + QString::number(code - kFirstPortCode);
}

} // namespace

namespace PellCodeTexts {

// The result is recognised by isPortError for port numbers 0 to 100; COM100 gives 199, the last
// code of the range.
int portErrorCode(int comNumber)
{
    return kFirstPortCode + comNumber;
}

// Both ends belong to the range. The comms table must keep its codes outside it, as this test
// comes before the table search.
bool isPortError(int code)
{
    return code >= kFirstPortCode && code <= kLastPortCode;
}

QString commsErrorText(int code, int comNumber, int addressNode)
{
    // The timeout has no table row, because its text needs the caller's port and node. The two
    // numbers are used in this branch alone.
    if (code == TBrixComs::CommsTimeout)
        return QStringLiteral("Communication Timeout with programmer connected to PC on port COM")
               + QString::number(comNumber) + QStringLiteral(" and addresss '")
               + QString::number(addressNode) + QStringLiteral("'.\r\n")
               + QStringLiteral("Check cables, power supply and communications node address");
    if (isPortError(code))
        return invalidPortText(code);
    // Code 0 finds a row with an empty text, so a good exchange yields an empty string and not
    // "Not known".
    if (const CommsRow *row = findRow(kCommsErrors, code))
        return QString::fromLatin1(row->text);
    return notKnown();
}

// Tests the cases in the same order as commsErrorText; a new special case has to be added to both.
QString commsErrorName(int code)
{
    if (code == TBrixComs::CommsTimeout)
        return QStringLiteral("TIMEOUT");
    // Port errors have no short name, so the full sentence with the port number is returned here
    // too.
    if (isPortError(code))
        return invalidPortText(code);
    if (const CommsRow *row = findRow(kCommsErrors, code))
        return QString::fromLatin1(row->name);
    return notKnown();
}

QString systemErrorText(int code)
{
    if (const TextRow *row = findRow(kSystemErrors, code))
        return QString::fromLatin1(row->text);
    // Keeps the number visible for a code the table lacks: 50 gives "Error code 50".
    return QStringLiteral("Error code ") + QString::number(code);
}

// Both output strings are overwritten on every path, so the caller need not clear them first.
void systemMessage(int code, QString &caption, QString &hint)
{
    if (const StateRow *row = findRow(kSystemStates, code)) {
        caption = QString::fromLatin1(row->caption);
        // State 11 has no hint and shows "Save EEPROM" twice, while state 0 has a different text
        // for each.
        hint = QString::fromLatin1(row->hint ? row->hint : row->caption);
        return;
    }
    caption = QStringLiteral("System Status code - ") + QString::number(code);
    // Without this, the hint of the previous state would stay beside the new caption.
    hint.clear();
}

} // namespace PellCodeTexts
