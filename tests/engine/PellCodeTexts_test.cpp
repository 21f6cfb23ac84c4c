/*
 * Pins the texts that turn programmer and communication codes into words for the operator.
 * Communication errors have a text and a short name, system errors have a text, and system states
 * have a caption and a hint. The tables pick codes on both sides of each gap, so that a shifted
 * entry or a wrong fallback shows. Unknown codes, negative ones included, must still give a
 * defined answer.
 */
#include "engine/PellCodeTexts.h"

#include "common/QtPrinters.h"

#include <gtest/gtest.h>

using namespace PellCodeTexts;

namespace {

// One code with both of its answers: text is expected from commsErrorText, name from
// commsErrorName.
struct CommsCase
{
    int code;
    const char *text;
    const char *name;
};

TEST(PellCodeTexts, CommsErrorTextsAndNames)
{
    // Codes 99 to 199 carry a port number, code minus 99: 106 gives COM7 and 199 gives COM100.
    // Text and name are the same there. The neighbours 98 and 200 fall back to "Not known", and 0,
    // no error, gives empty strings.
    const CommsCase cases[] = {
        {0, "", ""},
        {10, "Bad returned Programmer Node Address", "STATE_BAD_ADDRESS"},
        {11, "Not known", "Not known"},
        {12, "Bad data message framing", "STATE_BAD_FRAME"},
        {13, "Corrupted Data", "STATE_CORRUPT_DATA"},
        {14, "Bad Check Sum", "STATE_BAD_CRC"},
        {15, "Bad data message length", "STATE_INVALID_DATA"},
        {16, "Remote operaton failed", "STATE_OPERATION_FAIL"},
        {17, "Not known", "Not known"},
        {98, "Not known", "Not known"},
        {99, "ERROR - Invalid COM port, COM0", "ERROR - Invalid COM port, COM0"},
        {106, "ERROR - Invalid COM port, COM7", "ERROR - Invalid COM port, COM7"},
        {199, "ERROR - Invalid COM port, COM100", "ERROR - Invalid COM port, COM100"},
        {200, "Not known", "Not known"},
        {-1, "Not known", "Not known"},
    };
    for (const CommsCase &c : cases) {
        SCOPED_TRACE(c.code);
        // Port 3 and node 4 are passed for every code, yet none of these texts shows them; the COM
        // number above comes from the code alone.
        EXPECT_EQ(commsErrorText(c.code, 3, 4), QString::fromLatin1(c.text));
        EXPECT_EQ(commsErrorName(c.code), QString::fromLatin1(c.name));
    }
}

TEST(PellCodeTexts, TimeoutNamesPortAndNode)
{
    EXPECT_EQ(commsErrorText(25, 3, 12),
              QStringLiteral("Communication Timeout with programmer connected to PC on port COM3 and "
                             "addresss '12'.\r\nCheck cables, power supply and communications node address"));
    // Other arguments give other numbers, so neither is fixed in the text.
    EXPECT_TRUE(commsErrorText(25, 7, 5).contains(QStringLiteral("COM7 and addresss '5'.")));
    EXPECT_EQ(commsErrorName(25), QStringLiteral("TIMEOUT"));
}

TEST(PellCodeTexts, SystemErrorTexts)
{
    // Codes without a text of their own, such as 39 between known ones or 65 after 64, are
    // answered with the number itself.
    const std::pair<int, const char *> cases[] = {
        {0, ""},
        {10, "The attached programmer has rebooted and is ready for operation again"},
        {15, "Operation aborted"},
        {38, "Internal FLASH Timeout!"},
        {39, "Error code 39"},
        {50, "Error code 50"},
        {60, "Insufficent Data"},
        {64, "Target Voltage measured is outside of the range specified in the project"},
        {65, "Error code 65"},
        {-1, "Error code -1"},
    };
    for (const auto &[code, text] : cases)
        EXPECT_EQ(systemErrorText(code), QString::fromLatin1(text)) << code;
    // Only the beginning of this longer text is compared.
    EXPECT_TRUE(systemErrorText(14).startsWith(
        QStringLiteral("Invalid or corrupt Project Configuration\r\nThe attached programmer FLASH")));
}

TEST(PellCodeTexts, SystemStateCaptionsAndHints)
{
    struct Case
    {
        int code;
        const char *caption;
        const char *hint;
    };
    // Some states have a hint of their own, others repeat the caption. An unknown state puts its
    // number in the caption and leaves the hint empty.
    const Case cases[] = {
        {0, "Programmer is Dormant", "O/P voltage and SPI I/O are off"},
        {2, "Target Sense Phase 1 power up", "Target Sense Phase 1 power up"},
        {31, "Enabling autoprogramming mode", "Does a full erase, blank check, program, verify, fuses and lock bits"},
        {37, "Waiting to Disconnect", "Waiting for Target to Disconnect"},
        {38, "Waiting for target to run", "Waiting for Target to run"},
        {39, "Waiting for target to Disconnect", "Waiting for Target to Disconnect"},
        {43, "Programming Internal Flash Memory", "Programming Internal Flash Memory"},
        {44, "System Status code - 44", ""},
        {45, "Quick Entry Auto Program\"", "Quick Entry Auto Program\""},
        {48, "Vpp Calibration", "Vpp Calibration"},
        {49, "System Status code - 49", ""},
        {-1, "System Status code - -1", ""},
    };
    for (const Case &c : cases) {
        // Both strings start as "x", so a state that failed to write its empty hint would be
        // noticed.
        QString caption = QStringLiteral("x");
        QString hint = QStringLiteral("x");
        systemMessage(c.code, caption, hint);
        EXPECT_EQ(caption, QString::fromLatin1(c.caption)) << c.code;
        EXPECT_EQ(hint, QString::fromLatin1(c.hint)) << c.code;
    }
}

} // namespace
