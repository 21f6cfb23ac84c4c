// The texts of the four protocol code spaces as the link, its trace and the status
// messages show them. The texts are the system's own and stay exactly as written.

#include "link/BrixComs.h"
#include "link/ProtocolConstants.h"

#include <array>

namespace {

// One row of a code table. The text points at a string literal, which lives as long as the
// program, so lookup can hand out the bare pointer. The public methods read it as Latin-1, so new
// texts must keep to that character set.
struct CodeText
{
    quint8 code;
    const char *text;
};

// Each table is a code space of its own, and the same number means something else in the next: 10
// is a bad node address here, a re-boot among the system errors and a fuse write among the system
// states. A code must therefore go to the method for its own space.
constexpr CodeText kCommsErrors[] = {
    {0, "NONE"},
    {10, "ERROR - Bad returned Programmer Node Address"},
    {12, "ERROR - Bad data message framing"},
    {13, "ERROR - Corrupted data"},
    {14, "ERROR - Bad Check sum"},
    {15, "ERROR - Bad data message length"},
    {25, "ERROR - Communication Timeout"},
};
// Codes 99 + COM number: the port itself failed to send.
constexpr int kInvalidPortFirst = 99;
// Both bounds are inclusive, so the range covers COM numbers 0 to 100. sendFailureCode makes these
// codes: COM3 gives 102.
constexpr int kInvalidPortLast = 199;

// The numbering has gaps, such as 15 to 17, 39 and 50; those codes get the numbered fallback text
// of GetSystemError.
constexpr CodeText kSystemErrors[] = {
    {0, "NONE"},
    {10, "System has re-booted!"},
    {11, "Programmer Controlled Target Power Supply - D/A voltage setup failed"},
    {12, "Controlled Target Power Supply - Output FET switch cannot be turned on"},
    {13, "External Flash CRC check failed"},
    {14, "Project configuration is bad"},
    {18, "Bad run-time value of the system state machine"},
    {30, "EEPROM I/O physical timeout!"},
    {31, "EEPROM SDA line is locked low!"},
    {32, "EEPROM I/O retries exceeded!"},
    {33, "EEPROM internal write still active!"},
    {34, "EEPROM Fn() Read address invalid!"},
    {35, "EEPROM Fn() Write address invalid!"},
    {36, "Internal FLASH Program fail!"},
    {37, "Internal FLASH Verify fail!"},
    {38, "Internal FLASH Timeout!"},
    {40, "Entering programming mode - FAIL"},
    {41, "Incorrect target signature"},
    {42, "Invalid micro-type specified in project"},
    {43, "Target device is locked"},
    {44, "Pre Fuse write failed"},
    {45, "Post Erase Fuse bit program failure"},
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
    {59, "Target Flash CRC Failed"},
    {60, "Insufficent Data"},
    {61, "Incorrect Data"},
    {62, "NMB Fuse Program Failure"},
    {63, "PSU Discharge Time Exceeded"},
    {64, "Target Voltage measured is outside of the range specified in the project"},
};

// Codes 28 and 44 have no row, so a row's position is not its code: code 29 sits at index 28. The
// table has to be searched, not indexed.
constexpr CodeText kSystemStates[] = {
    {0, "Programmer is Dormant"},
    {1, "Programmer is waiting"},
    {2, "Target sense phase 1 power-up"},
    {3, "Preparing to power up target"},
    {4, "Target sensing mode"},
    {5, "Applying power to target"},
    {6, "Executing Pre-programming state machine sequence"},
    {7, "Initialising Pre-programming state machine sequence"},
    {8, "Pre Erase Fuse Write 1"},
    {9, "Pre Erase Fuse Write 2"},
    {10, "Pre Erase Fuse Write 3"},
    {11, "Save EEPROM"},
    {12, "Save FLASH"},
    {13, "Erasing the target"},
    {14, "Pause after erase"},
    {15, "Checking if un-locked"},
    {16, "Post Erase Fuse Write 1"},
    {17, "Post Erase Fuse Write 2"},
    {18, "Post Erase Fuse Write 3"},
    {19, "Restore EEPROM"},
    {20, "Restore FLASH"},
    {21, "Flash memory blank check"},
    {22, "EEPROM data memory blank check"},
    {23, "Programming Flash memory"},
    {24, "Programming EEPROM data"},
    {25, "Oscillator Calibration Write"},
    {26, "Writing fuse 1"},
    {27, "Writing fuse 2"},
    {29, "Writing Lock 1"},
    {30, "Writing Lock 2"},
    {31, "Enabling auto programming mode"},
    {32, "Communication pass through to target"},
    {33, "Nimbus mode"},
    {34, "Computing Flash Checksum"},
    {35, "Computing EEPROM Checksum"},
    {36, "Configuring programmer for automatic Pre-programming state machine"},
    {37, "Waiting for disconnection"},
    {38, "Waiting for target to run"},
    {39, "Waiting for target to disconnect"},
    {40, "Flood filling external Tarn1 Flash"},
    {41, "Verifying CRC"},
    {42, "Polled EEPROM Write"},
    {43, "Polled FLASH Write"},
    {45, "Quick Entry Auto Program"},
    {46, "PSU Calibration"},
    {47, "Auto PSU Calibration"},
    {48, "Vpp Calibration"},
};

// Searches row by row and returns the first match, so a duplicate code further down would never be
// shown. The array size is deduced from the table, so rows can be added without keeping a count.
template <std::size_t N>
const char *lookup(const CodeText (&table)[N], quint8 code)
{
    for (const CodeText &row : table)
        if (row.code == code)
            return row.text;
    // Null means "no such code" and leaves the wording to the caller, since each code space has
    // its own fallback.
    return nullptr;
}

} // namespace

// Names come from WireCommand::nameOf rather than from a table here. An unknown command still
// yields text with its number, so trace lines can insert the result unchecked.
QString TBrixComs::GetCommandName(quint8 code)
{
    if (const char *name = WireCommand::nameOf(code))
        return QString::fromLatin1(name);
    return QStringLiteral("Command %1 Not known").arg(code);
}

// Unlike the other lookups here, this one needs the link object, because the port failure text
// names its COM port.
QString TBrixComs::GetCommsError(quint8 code) const
{
    if (const char *text = lookup(kCommsErrors, code))
        return QString::fromLatin1(text);
    // Tried only after the table, so a row added with a code from 99 to 199 would hide the port
    // text. The number shown is the link's current port, not one worked back from the code.
    if (code >= kInvalidPortFirst && code <= kInvalidPortLast)
        return QStringLiteral("ERROR - Invalid COM port %1").arg(ComNumber());
    return QStringLiteral("Unknown");
}

// WaitForData passes the second byte of a system status reply here when tracing, and 0 if the
// reply is shorter, which reads as "NONE".
QString TBrixComs::GetSystemError(quint8 code)
{
    if (const char *text = lookup(kSystemErrors, code))
        return QString::fromLatin1(text);
    // Keeps the number, so an unlisted code such as 39 can still be identified as "Error code 39".
    return QStringLiteral("Error code %1").arg(code);
}

// Takes the third byte of the same status reply; a missing byte is passed as 0 and reads as
// "Programmer is Dormant".
QString TBrixComs::GetSystemMessage(quint8 code)
{
    if (const char *text = lookup(kSystemStates, code))
        return QString::fromLatin1(text);
    // This text drops the number, so states 28 and 44 look alike; a caller that must tell them
    // apart needs the code itself.
    return QStringLiteral("Unknown system state!");
}
