// The "Selected Projects" rows. An item "key=$GLOBAL" shows the project or file the
// operator chose for that prompt key; until one is chosen the item stays as written.

#include "commands/ProjectDescriptionCommands.h"

#include "commands/CommandPattern.h"
#include "commands/ProjectDescriptionCommands.h"
#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"

namespace {

const QString kGlobal = QStringLiteral("$GLOBAL");
// The frame shows three rows, so the text always has three items.
constexpr int kItems = 3;

QString withChosenProjects(const TBrixScript &engine, const QString &text)
{
    QString rebuilt;
    for (int i = 1; i <= kItems; ++i) {
        const QString item = CommandText::field(text, i, QLatin1Char(','));
        if (item.contains(kGlobal)) {
            const QString key = CommandText::field(item, 1, QLatin1Char('='));
            const QString chosen = CommandOps::promptAnswer(engine, key);
            if (!chosen.isEmpty()) {
                rebuilt += key + QLatin1Char('=') + chosen + QLatin1Char(',');
                continue;
            }
        }
        rebuilt += item + QLatin1Char(',');
    }
    return rebuilt;
}

} // namespace

bool cmdProjectDescriptions(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    QString text = CommandText::field(ctx.line, 2, QLatin1Char('|'));
    if (text.isEmpty())
        text = f.GetProjectDescriptions();
    if (text.contains(kGlobal))
        text = withChosenProjects(ctx.engine, text);
    f.SetProjectDescriptions(text);
    return true;
}

bool cmdUpdateAutoProgramProject(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    f.AddAutoProgramPass(f.GetAutoProgramProject());
    return true;
}
