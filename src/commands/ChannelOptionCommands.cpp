// The channel options: each command stores one field of the channel's frame from its
// word 2 and succeeds without a text.

#include "commands/CommandPattern.h"
#include "commands/UnitCommands.h"
#include "commands/CommandSupport.h"
#include "commands/UnitCommands.h"
#include "engine/BrixScript.h"
#include "platform/CodePage.h"

#include <algorithm>

namespace {

enum class Rule {
    Number,       // the number; 1 when it cannot be read
    OnUnlessNo,   // true unless the word is "NO"
    OnlyYes,      // true only for "YES"
};

struct ChannelOption
{
    int code;
    Rule rule;
    int PellState::*number;
    bool PellState::*flag;
};

const ChannelOption kOptions[] = {
    {4016, Rule::Number, &PellState::DeviceFlashAlign, nullptr},
    {4066, Rule::Number, &PellState::DeviceEepromAlign, nullptr},
    {4017, Rule::Number, &PellState::DeviceId, nullptr},
    {4020, Rule::OnUnlessNo, nullptr, &PellState::SwapFlashBytes},
    {4065, Rule::OnUnlessNo, nullptr, &PellState::SwapEepromBytes},
    {4115, Rule::OnlyYes, nullptr, &PellState::SkipBlankPageWrite},
    {4023, Rule::OnUnlessNo, nullptr, &PellState::CanPowerTarget},
    {4024, Rule::OnUnlessNo, nullptr, &PellState::CanGoWaitDisconnect},
    {4039, Rule::OnlyYes, nullptr, &PellState::ReadTargetSenseVoltage},
};

} // namespace

bool cmdChannelOption(CommandContext &ctx)
{
    const auto *option = std::find_if(std::begin(kOptions), std::end(kOptions),
                                      [&](const ChannelOption &o) { return o.code == ctx.code; });
    if (option == std::end(kOptions))
        return true;
    PellState &f = ctx.engine.frame(ctx.channel);
    const QString word = CodePage::upperWindows1252(ctx.word(2));
    switch (option->rule) {
    case Rule::Number:
        f.*(option->number) = CommandText::toIntDef(word, 1);
        break;
    case Rule::OnUnlessNo:
        f.*(option->flag) = word != QLatin1String("NO");
        break;
    case Rule::OnlyYes:
        f.*(option->flag) = word == QLatin1String("YES");
        break;
    }
    return true;
}
