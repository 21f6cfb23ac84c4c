#include "commands/ProjectSelectionCommands.h"

#include "commands/CommandSupport.h"
#include "engine/BrixScript.h"
#include "engine/CommandTable.h"
#include "engine/PellState.h"
#include "engine/RecordOps.h"
#include "platform/KWMessageDlg.h"
#include "platform/UtilsVCL.h"
#include "jobs/ProjectChecks.h"
#include "jobs/ProjectList.h"

#include <QFileInfo>

namespace {

const QString kHash = QStringLiteral("#");

QString hashField(const CommandContext &ctx, int n)
{
    return trimBlanks(gGetWord(ctx.work, n, kHash));
}

// A file named by a script or a prompt, as found in or below the script folder; the name
// itself when no such file exists.
QString resolvedOrAsWritten(const TBrixScript &engine, const QString &name)
{
    const QString found = CommandOps::GetFileName(engine, name);
    return found.isEmpty() ? name : found;
}

// The existing file a name stands for; empty when there is none.
QString existingFile(const TBrixScript &engine, const QString &name)
{
    return name.isEmpty() ? QString() : CommandOps::GetFileName(engine, name);
}

// The collection and project that SETBASEPROJECT and SETPROGPROJECT store: the prompted
// collection takes the place of the line's.
QString chosenProject(const CommandContext &ctx, bool &fromLine)
{
    const TBrixScript &engine = ctx.engine;
    fromLine = engine.ProjectCollection.isEmpty();
    const QString collection = fromLine ? hashField(ctx, 2) : engine.ProjectCollection;
    const QString project = hashField(ctx, 3);
    QString stored = resolvedOrAsWritten(engine, collection);
    if (!project.isEmpty())
        stored += QStringLiteral(" #") + project;
    return stored;
}

bool failMissing(CommandContext &ctx, const QString &names, ProjectResidency::Asker asker)
{
    // A script's list may name several projects; a prompt checks the one just chosen.
    const bool several = asker == ProjectResidency::Asker::ScriptLine;
    const QString noun = several ? QStringLiteral("Project(s)") : QStringLiteral("Project");
    const QString lower = several ? QStringLiteral("project(s)") : QStringLiteral("project");
    ctx.message = QStringLiteral("Failed to find ") + noun + QStringLiteral(" '") + names
                  + QStringLiteral("' in Programmer FLASH Memory.\n"
                                   "This Programming Project cannot be found in the Programmer FLASH Memory Store.\n"
                                   "Please upload the ")
                  + lower + QStringLiteral(" called '") + names
                  + QStringLiteral("' to the programmer and then try running the script again.");
    ctx.engine.frame(ctx.channel).OnErrorNote = noun + QStringLiteral(" '") + names + QStringLiteral("' not found in Programmer");
    return false;
}

bool failFetch(CommandContext &ctx)
{
    ctx.engine.frame(ctx.channel).labVersion.hint = ProjectList::kFetchFailed;
    ctx.message = ProjectList::kFetchFailed;
    return false;
}

// The programmer's list, read unless one has been read already; false (with the failure
// text) when it cannot be read.
bool listRead(CommandContext &ctx)
{
    if (ctx.engine.frame(ctx.channel).labVersion.hint.isEmpty()
        && !CommandOps::getPreviewRetry(ctx.engine, ctx.channel, 3))
        return failFetch(ctx);
    return true;
}

enum class Upload { Held, Missing, NoCollection };

// Runs the upload tool with the chosen collection and reads the programmer's list again.
Upload uploadAndRecheck(CommandContext &ctx, const QString &names)
{
    TBrixScript &engine = ctx.engine;
    PellState &f = engine.frame(ctx.channel);
    QString collection = existingFile(engine, engine.ProjectCollection);
    if (collection.isEmpty())
        collection = existingFile(engine, f.BaseCollection);
    if (collection.isEmpty()) {
        const QString named = engine.ProjectCollection.isEmpty() ? f.BaseCollection : engine.ProjectCollection;
        ctx.message = QStringLiteral("Failed to find Project Collection '") + named + QLatin1Char('\'');
        f.OnErrorNote = QStringLiteral("Project Collection'") + named + QStringLiteral("' not found.");
        // The next collection prompt asks again.
        engine.ProjectCollection.clear();
        return Upload::NoCollection;
    }

    engine.TriggerRunFerrier(collection);
    if (QStringList *list = engine.ProjectPreview[std::size_t(ctx.channel)].get())
        list->clear();
    f.labVersion.hint.clear();
    if (!CommandOps::getPreviewRetry(engine, ctx.channel, 3))
        return Upload::Missing;
    // Only names are checked again; a whole collection counts as uploaded.
    if (trimBlanks(gGetWord(names, 1, QStringLiteral(","))).isEmpty())
        return Upload::Held;
    QString unused;
    return ProjectChecks::NeedToUploadCollection(engine, ctx.channel, names, unused) ? Upload::Missing
                                                                                     : Upload::Held;
}

} // namespace

namespace ProjectResidency {

bool CheckProjectsInProgrammer(CommandContext &ctx, const QString &names, Asker asker)
{
    TBrixScript &engine = ctx.engine;
    if (!listRead(ctx))
        return false;

    QString question;
    if (!ProjectChecks::NeedToUploadCollection(engine, ctx.channel, names, question))
        return true;
    // Without an upload tool there is nothing to offer: the projects stay missing.
    if (!engine.OnRunFerrier)
        return failMissing(ctx, names, asker);

    const int answer = KWMessageDlg(engine.prompts(), question, TMsgDlgType::Confirmation,
                                    OperatorPrompts::Yes | OperatorPrompts::No);
    if (answer != mrYes) {
        // A script line's refusal stops the station; a prompt's only fails its line, and
        // the operator's earlier answers stay.
        if (asker == Asker::ScriptLine) {
            engine.SetAutoProgram(false);
            if (engine.OnShutdownNetwork)
                engine.OnShutdownNetwork();
        }
        return failMissing(ctx, names, asker);
    }
    switch (uploadAndRecheck(ctx, names)) {
    case Upload::Held:
        return true;
    case Upload::NoCollection:
        return false;
    case Upload::Missing:
        break;
    }
    return failMissing(ctx, names, asker);
}

} // namespace ProjectResidency

bool cmdSetBaseProject(CommandContext &ctx)
{
    PellState &f = ctx.engine.frame(ctx.channel);
    bool fromLine = false;
    f.BaseProject = chosenProject(ctx, fromLine);
    if (fromLine)
        f.BaseCollection = hashField(ctx, 2);
    return true;
}

bool cmdSetProgProject(CommandContext &ctx)
{
    bool fromLine = false;
    ctx.engine.frame(ctx.channel).ProgrammingProject = chosenProject(ctx, fromLine);
    return true;
}

bool cmdSetConfigOverride(CommandContext &ctx)
{
    // Everything after the keyword's 17 characters, a complete LOADCONFIG parameter.
    ctx.engine.frame(ctx.channel).ConfigOverride = trimBlanks(ctx.work.mid(17));
    return true;
}

bool cmdValidate(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    PellState &f = engine.frame(ctx.channel);
    if (f.BaseProjectValidated)
        return true;

    QString file = hashField(ctx, 2);
    if (file.isEmpty()) {
        ctx.message = QStringLiteral("No Project to check was passed");
        return false;
    }
    const QString prompted = existingFile(engine, engine.ProjectCollection);
    file = prompted.isEmpty() ? resolvedOrAsWritten(engine, file) : prompted;
    if (!QFileInfo(file).isFile()) {
        ctx.message = QStringLiteral("Failed to find base project - ") + file;
        return false;
    }

    const QString project = hashField(ctx, 3);
    if (!project.isEmpty()) {
        if (QFileInfo(file).suffix().toUpper() == QLatin1String("BPC")) {
            QByteArray image;
            if (!ProjectChecks::GetConfigFromCollection(file, project, image)) {
                ctx.message = QStringLiteral("Failed to find project in collection");
                f.OnErrorNote = QStringLiteral("Project ") + project + QStringLiteral(" not found in Collection");
                return false;
            }
        } else if (!ProjectChecks::CheckProjectUniqueId(file, project, ctx.message)) {
            return false;
        }
    }
    f.BaseProjectValidated = true;
    return true;
}

bool cmdGetProjectListFromProgrammer(CommandContext &ctx)
{
    if (!CommandOps::getPreviewRetry(ctx.engine, ctx.channel, 3))
        return failFetch(ctx);
    ctx.message = QStringLiteral("Got project list OK");
    return true;
}

bool cmdCheckProjectInProgrammer(CommandContext &ctx)
{
    if (!listRead(ctx))
        return false;

    QString names = ctx.word(2);
    if (names.contains(QLatin1Char('@'))) {
        // Up to three record references; each value names one project.
        const QStringList references = gGetWord(names, 2, QStringLiteral("@")).split(QLatin1Char(','));
        names.clear();
        for (qsizetype i = 0; i < references.size() && i < 3; ++i) {
            const QString reference = references[i].trimmed();
            if (reference.isEmpty())
                continue;
            QString value;
            if (!ctx.records().GetWriteData(ctx.channel, value, reference, ctx.message))
                return false;
            names += value + QLatin1Char(',');
        }
    }
    return ProjectResidency::CheckProjectsInProgrammer(ctx, names);
}
