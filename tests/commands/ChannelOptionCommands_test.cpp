/*
 * Runs script commands that set one channel option each and checks the field they leave in the
 * state. Each row names a line, the field and the value expected, and the field is first given a
 * different value so that a command that does nothing fails. Both tests end by checking that no
 * request went out on the link.
 */
#include "CommandsFixture.h"

namespace {

using ChannelOptions = CommandsTest;

} // namespace

TEST_F(ChannelOptions, NumbersTakeOneWhenUnreadable)
{
    // Both "0x" and "$" mark hexadecimal, so "$10" is 16. The whole word must be a number: "4x"
    // gives 1, not 4, as does a missing word.
    struct Case {
        const char *line;
        int PellState::*field;
        int value;
    } cases[] = {
        {"SetFlashAlign 0x80", &PellState::DeviceFlashAlign, 128},
        {"SetFlashAlign $10", &PellState::DeviceFlashAlign, 16},
        {"SetFlashAlign X", &PellState::DeviceFlashAlign, 1},
        {"SetFlashAlign", &PellState::DeviceFlashAlign, 1},
        {"SetEepromAlign 4", &PellState::DeviceEepromAlign, 4},
        {"SetEepromAlign 4x", &PellState::DeviceEepromAlign, 1},
        {"SetTargetDevice 77", &PellState::DeviceId, 77},
        {"SetTargetDevice", &PellState::DeviceId, 1},
    };
    for (const Case &c : cases) {
        // No row expects -5, so a field left untouched is noticed.
        state.*(c.field) = -5;
        EXPECT_TRUE(run(QLatin1String(c.line))) << c.line;
        EXPECT_EQ(state.*(c.field), c.value) << c.line;
        // Unreadable numbers are replaced without a word: the message must keep its earlier text.
        EXPECT_EQ(message, QLatin1String("unchanged")) << c.line;
    }
    EXPECT_TRUE(link_->requests.isEmpty());
}

TEST_F(ChannelOptions, FlagWords)
{
    // Two rules are covered. The swap and Can options become true unless the word is "no" in
    // whatever case, so "off" and "0" still switch them on. SkipBlankPageWrite and
    // ReadTargetSenseVoltage become true for "yes" and false for a missing word, "ON" or "TRUE".
    struct Case {
        const char *line;
        bool PellState::*field;
        bool value;
    } cases[] = {
        {"SwapFlashBytes", &PellState::SwapFlashBytes, true},
        {"SwapFlashBytes no", &PellState::SwapFlashBytes, false},
        {"SwapFlashBytes yes", &PellState::SwapFlashBytes, true},
        {"SwapEepromBytes No", &PellState::SwapEepromBytes, false},
        {"SwapEepromBytes off", &PellState::SwapEepromBytes, true},
        {"SkipBlankPageWrite", &PellState::SkipBlankPageWrite, false},
        {"SkipBlankPageWrite ON", &PellState::SkipBlankPageWrite, false},
        {"SkipBlankPageWrite yes", &PellState::SkipBlankPageWrite, true},
        {"CanPowerTarget", &PellState::CanPowerTarget, true},
        {"CanPowerTarget NO", &PellState::CanPowerTarget, false},
        {"CanGoWaitDisconnect nO", &PellState::CanGoWaitDisconnect, false},
        {"CanGoWaitDisconnect 0", &PellState::CanGoWaitDisconnect, true},
        {"ReadTargetSenseVoltage yes", &PellState::ReadTargetSenseVoltage, true},
        {"ReadTargetSenseVoltage", &PellState::ReadTargetSenseVoltage, false},
        {"ReadTargetSenseVoltage TRUE", &PellState::ReadTargetSenseVoltage, false},
    };
    for (const Case &c : cases) {
        state.*(c.field) = !c.value;
        EXPECT_TRUE(run(QLatin1String(c.line))) << c.line;
        EXPECT_EQ(state.*(c.field), c.value) << c.line;
    }
    EXPECT_TRUE(link_->requests.isEmpty());
}
