// Making sure the right programmer, with the right firmware and bootloader, does the job:
// its serial number into the channel's frame, and its firmware and bootloader versions
// against a condition the script writes ("=5.1", ">=5.00", "<2", ...).

#include "commands/CommandPattern.h"
#include "commands/ProgrammerReportCommands.h"
#include "commands/CommandSupport.h"

#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"
#include "link/BrixInfo.h"
#include "platform/UtilsVCL.h"

#include <array>
#include <optional>
#include <span>

namespace {

// What a programmer reports when its identity record carries no bootloader version.
constexpr double UnversionedBootloader = 1.04;

enum class Compare { Equal, AtLeast, Greater, AtMost, Less };

struct VersionCondition
{
    Compare compare;
    QString operatorText; // as the failure message shows it
    double required;
};

// The condition of word 2; none for a word shorter than two characters or one that starts
// with anything but "=", ">" or "<". A number that cannot be read is 0.
std::optional<VersionCondition> readCondition(const CommandContext &ctx)
{
    const QString word = ctx.word(2);
    if (word.size() < 2)
        return std::nullopt;
    const bool orEqual = word.at(1) == QLatin1Char('=');
    VersionCondition c{};
    int skip = 1;
    switch (word.at(0).unicode()) {
    case '=':
        c.compare = Compare::Equal;
        break;
    case '>':
        c.compare = orEqual ? Compare::AtLeast : Compare::Greater;
        c.operatorText = orEqual ? QStringLiteral(">= ") : QStringLiteral("> ");
        skip = orEqual ? 2 : 1;
        break;
    case '<':
        c.compare = orEqual ? Compare::AtMost : Compare::Less;
        c.operatorText = orEqual ? QStringLiteral("<= ") : QStringLiteral("< ");
        skip = orEqual ? 2 : 1;
        break;
    default:
        return std::nullopt;
    }
    c.required = gStrToFloat(word.mid(skip), 0.0);
    return c;
}

bool holds(const VersionCondition &c, double found)
{
    switch (c.compare) {
    case Compare::Equal:
        return found == c.required;
    case Compare::AtLeast:
        return found >= c.required;
    case Compare::Greater:
        return found > c.required;
    case Compare::AtMost:
        return found <= c.required;
    case Compare::Less:
        return found < c.required;
    }
    return false;
}

// Applies the condition of the line, if any; false with the failure message when it fails.
bool checkVersion(CommandContext &ctx, double found, const char *prefix)
{
    const std::optional<VersionCondition> c = readCondition(ctx);
    if (!c || holds(*c, found))
        return true;
    ctx.message = QLatin1String(prefix) + c->operatorText + CommandText::localFloat(c->required, 2)
                  + QStringLiteral(", but found version ") + CommandText::localFloat(found, 2);
    return false;
}

double bootloaderVersion(const std::array<quint8, TBrixScript::DataBlockSize> &record)
{
    const IdentityRecord identity = decodeIdentityRecord(std::span(record).first(IdentityRecord::Size));
    // The text is built with a '.', whatever the station's separator.
    double value = 0.0;
    return textToFloat(identity.bootloaderVersion, QLatin1Char('.'), value) ? value : UnversionedBootloader;
}

} // namespace

bool cmdGetProgrammerSerialNumber(CommandContext &ctx)
{
    if (!ctx.programmer().GetSerialNumber(ctx.channel) || ctx.engine.frame(ctx.channel).SerialNo == -1) {
        ctx.message = QStringLiteral("Failed to get Serial Number");
        return false;
    }
    ctx.message = QStringLiteral("Retrieved Serial Number Successfully");
    return true;
}

bool cmdGetProgrammerFirmwareVersion(CommandContext &ctx)
{
    if (!CommandOps::getFirmwareVersion(ctx.engine, ctx.channel)) {
        ctx.message = QStringLiteral("Failed to get Firmware Version");
        return false;
    }
    ctx.message = QStringLiteral("Retrieved Firmware Version Number Successfully");
    const double found = ProgrammerOps::firmwareNumber(ctx.engine.frame(ctx.channel).GetVersionNumber(), 0.0);
    return checkVersion(ctx, found, "Programmer Firmware Version Check Failure, expected version ");
}

bool cmdBootloaderVersionCheck(CommandContext &ctx)
{
    auto &record = ctx.engine.DataBlock[ctx.channel];
    record.fill(0);
    bool subWait = false;
    if (!ctx.engine.ProcessLine(ctx.channel, QStringLiteral("READTOPFLASH"), ctx.message, subWait)) {
        ctx.message = QStringLiteral("Error failed to read Bootloader Version from programmer");
        return false;
    }
    return checkVersion(ctx, bootloaderVersion(record),
                        "Programmer Bootloader Version Check Failure, expected version ");
}
