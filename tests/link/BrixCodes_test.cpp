// Code-to-text tables and their fallbacks.

#include "link/BrixComs.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

namespace {

// The codes are held as int so a failure prints them as numbers; a quint8 would be streamed as a
// character. Each call narrows them, so entries must stay within 0 to 255.
struct TextCase
{
    int code;
    const char *text;
};

} // namespace

// The rows sit on the edges: 50 is a gap inside the named range, 84 the last name, 85 the first
// code past it and 255 the highest a quint8 holds. The fallback text carries the code itself.
TEST(BrixCodes, CommandNames)
{
    const TextCase cases[] = {
        {0, "RESET_BRIX"},
        {1, "SYSTEM_STATUS"},
        {34, "NMB_SET_ADDRESS"},
        {44, "NMB_PRE_PROGRAMING_MODE"},
        {49, "READ_TOP_FLASH"},
        {50, "Command 50 Not known"},
        {51, "GO_WAIT_DISCONNECT"},
        {84, "READ_TARGET_RAM"},
        {85, "Command 85 Not known"},
        {255, "Command 255 Not known"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(TBrixComs::GetCommandName(quint8(c.code)), QLatin1String(c.text)) << c.code;
}

TEST(BrixCodes, EveryCommandBelow85ExceptFiftyHasAName)
{
    // Comparing two truth values checks both directions at once: 50 must have the fallback ending,
    // and the other codes up to 84 must not.
    for (int code = 0; code <= 84; ++code) {
        const QString name = TBrixComs::GetCommandName(quint8(code));
        EXPECT_EQ(name.endsWith(QLatin1String(" Not known")), code == 50) << code;
    }
}

// Codes 99 to 199 all give the port text, with 98 and 200 just outside. Codes 99, 100 and 199 all
// expect port 1, because the number comes from the link, which starts at port 1.
TEST(BrixCodes, CommsErrorsNameThePortForSendFailures)
{
    TBrixComs link;
    const TextCase cases[] = {
        {0, "NONE"},
        {10, "ERROR - Bad returned Programmer Node Address"},
        {11, "Unknown"},
        {12, "ERROR - Bad data message framing"},
        {13, "ERROR - Corrupted data"},
        {14, "ERROR - Bad Check sum"},
        {15, "ERROR - Bad data message length"},
        {16, "Unknown"},
        {25, "ERROR - Communication Timeout"},
        {98, "Unknown"},
        {99, "ERROR - Invalid COM port 1"},
        {100, "ERROR - Invalid COM port 1"},
        {199, "ERROR - Invalid COM port 1"},
        {200, "Unknown"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(link.GetCommsError(quint8(c.code)), QLatin1String(c.text)) << c.code;

    // The text names the link's current port, not the one the code was made from.
    link.setComNumber(7);
    // Code 100 stands for port 1 when a send fails (99 + 1), yet the text now says 7.
    EXPECT_EQ(link.GetCommsError(100), QStringLiteral("ERROR - Invalid COM port 7"));
}

// Unlike the comms errors, the fallback here keeps the number, so an unlisted code such as 65 can
// still be told apart.
TEST(BrixCodes, SystemErrors)
{
    const TextCase cases[] = {
        {0, "NONE"},
        {10, "System has re-booted!"},
        {15, "Error code 15"},
        {50, "Error code 50"},
        {60, "Insufficent Data"},
        {64, "Target Voltage measured is outside of the range specified in the project"},
        {65, "Error code 65"},
        {255, "Error code 255"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(TBrixComs::GetSystemError(quint8(c.code)), QLatin1String(c.text)) << c.code;
}

// 28 is a gap between two known states and 49 lies past the last one listed; this fallback drops
// the number.
TEST(BrixCodes, SystemStates)
{
    const TextCase cases[] = {
        {0, "Programmer is Dormant"},
        {27, "Writing fuse 2"},
        {28, "Unknown system state!"},
        {29, "Writing Lock 1"},
        {40, "Flood filling external Tarn1 Flash"},
        {44, "Unknown system state!"},
        {48, "Vpp Calibration"},
        {49, "Unknown system state!"},
    };
    for (const TextCase &c : cases)
        EXPECT_EQ(TBrixComs::GetSystemMessage(quint8(c.code)), QLatin1String(c.text)) << c.code;
}
