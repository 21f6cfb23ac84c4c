/*
 * These script commands settle which file, project or collection a run uses. Each looks for an
 * answer already given before it asks the operator through engine.prompts(), and the NVR and
 * collection commands try the production control file in between. Answers go into engine state
 * shared by the channels (GlobalProjectsList, ProjectCollection) or into the channel frames, where
 * later lines find them; PromptMemory only supplies what a dialog shows at first. Project choices
 * must also pass projectResident before the line succeeds.
 */
#include "commands/PromptCommands.h"

#include "commands/CommandSupport.h"
#include "commands/ProjectSelectionCommands.h"
#include "engine/BrixScript.h"
#include "engine/CommandTable.h"
#include "engine/FilePromptRequests.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "engine/PromptMemory.h"
#include "platform/OperatorPrompts.h"
#include "platform/UtilsVCL.h"

#include <QDir>
#include <QFileInfo>

namespace {

// An entry of the production control file, a file name relative to that file's folder,
// as a full path with the given extension. Empty when the station runs without production
// control files or the entry is missing. The process's own folder is left alone.
QString controlFileEntry(const CommandContext &ctx, const QString &key, const QString &extension)
{
    const QString controlFile = ctx.engine.frame(ctx.channel).GetProductionControlFile();
    QString entry;
    if (!ctx.engine.UseProductionControlFile || controlFile.isEmpty()
        || !GetParamFromCSV(controlFile, key, entry) || entry.isEmpty())
        return {};
    // QDir::absoluteFilePath returns an entry that is already absolute unchanged, so such an entry
    // may point outside the control file's folder.
    const QFileInfo full(QFileInfo(controlFile).absoluteDir().absoluteFilePath(entry));
    // Only the last suffix is replaced: with the control file in C:/jobs, the entry
    // "data/board.v2.hex" and the extension ".NEF" give "C:/jobs/data/board.v2.NEF".
    return QDir::cleanPath(full.absolutePath() + QLatin1Char('/') + full.completeBaseName() + extension);
}

} // namespace

bool cmdPromptForFile(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    const QString key = gGetWord(ctx.line, 2, QStringLiteral("#"));
    // A non-empty answer under this key ends the line with success and without a dialog, so a key
    // is asked for once.
    if (!CommandOps::promptAnswer(engine, key).isEmpty())
        return true;

    const QString script = PromptMemory::scriptBase(engine.frame(ctx.channel).GetScriptName());
    PromptMemory memory;
    OperatorPrompts::DataFileRequest request;
    request.caption = QStringLiteral("Select a File to Program");
    request.scriptName = script;
    request.description = key;
    // The file is remembered in the same slot, by script and key, that cmdPromptForCollection uses
    // for its project name, so the two commands need different keys within one script.
    request.file = memory.project(script, key);
    request.browse = FilePromptRequests::dataFile(engine.ScriptPath);
    const std::optional<QString> file = engine.prompts().askDataFile(request);
    // Nothing has been stored up to here, so after a cancelled dialog the key is still unanswered
    // and a rerun asks again.
    if (!file) {
        ctx.message = QStringLiteral("Error no file was chosen.");
        return false;
    }
    engine.GlobalProjectsList << key + QLatin1Char('=') + *file;
    memory.setProject(script, key, *file);
    return true;
}

bool cmdPromptForNvrFile(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    PellState &f = engine.frame(ctx.channel);
    // A name in the frame means the choice was already made, possibly by another channel's
    // broadcast; then only the existence check at the end runs.
    if (f.GetPromptNVRFileName().isEmpty()) {
        QString file = controlFileEntry(ctx, QStringLiteral("NVRFILENAME"), QStringLiteral(".NEF"));
        if (file.isEmpty()) {
            const QString named = gGetWord(ctx.line, 2, QStringLiteral("#"));
            const QString found = CommandOps::GetFileName(engine, named);
            // When GetFileName finds nothing, the name stands as the script line wrote it.
            const QString fallback = found.isEmpty() ? named : found;
            const QString script = PromptMemory::scriptBase(f.GetScriptName());
            PromptMemory memory;
            QString remembered = memory.nvrFile(script);
            if (remembered.isEmpty())
                remembered = fallback;
            // Only a bare file name is remembered, so it is joined to the current script folder:
            // "unit7.NEF" with ScriptPath "D:/scripts" becomes "D:/scripts/unit7.NEF". If no such
            // file exists there, the preset goes back to the name from the script line.
            QString preset = QDir(engine.ScriptPath).filePath(QFileInfo(remembered).fileName());
            if (!QFileInfo(preset).isFile())
                preset = fallback;

            OperatorPrompts::NvrFileRequest request;
            request.scriptName = script;
            request.initialFile = preset;
            request.chooser = FilePromptRequests::nvrFile(engine.ScriptPath);
            const std::optional<QString> chosen = engine.prompts().askNvrFile(request);
            if (!chosen) {
                ctx.message = QStringLiteral("Error - An NVR parameter file has not been selected.");
                return false;
            }
            file = *chosen;
            // Accepting the preset leaves the memory as it was; only a differing choice is
            // remembered.
            if (file != preset)
                memory.setNvrFile(script, QFileInfo(file).fileName());
        }
        if (engine.DoBroadcastIfPossible) {
            // One script drives every channel: the others only check the file.
            for (int i = 0; i < engine.iNumBrix; ++i) {
                // A channel's slot may hold no frame, so the pointer is tested before use.
                if (PellState *frame = engine.ChannelFrames[std::size_t(i)])
                    frame->SetPromptNVRFileName(file);
            }
        }
        // This covers the run without broadcasting; after a broadcast it just repeats the same
        // value for the asking channel.
        f.SetPromptNVRFileName(file);
    }

    const QString file = f.GetPromptNVRFileName();
    // Checked on every call, wherever the name came from. The name stays in the frame after a
    // failure, so a rerun tests the same path and does not prompt.
    if (!QFileInfo(file).isFile()) {
        ctx.message = QStringLiteral("The 'NVR Parameter File' - ") + QFileInfo(file).fileName()
                      + QStringLiteral(" specified in the script file cannot be located.\n"
                                       "Please copy the missing *.NEF file into the 'scripts folder'");
        return false;
    }
    return true;
}

namespace {

// The chosen project must be in the programmer's store. A failure empties the prompted
// collection, so that the next collection prompt asks again; the key's answer stays.
bool projectResident(CommandContext &ctx, const QString &project)
{
    if (ProjectResidency::CheckProjectsInProgrammer(ctx, project, ProjectResidency::Asker::Prompt))
        return true;
    ctx.engine.ProjectCollection.clear();
    return false;
}

} // namespace

bool cmdPromptForCollection(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    PellState &f = engine.frame(ctx.channel);
    // The programmer must answer before anything is chosen, because the residency check at the end
    // depends on its project list.
    if (!ctx.programmer().GetSystemStatus(ctx.channel, 1, false)) {
        // The programmer is silent: the line runs again on the next tick.
        ctx.wait = true;
        ctx.message = f.GetCurrentStatusCaption();
        f.SetMUXChannelStatus(0, -1, QStringLiteral("IN PROGRESS"), ctx.message, f.GetId(), true);
        return true;
    }
    // One collection prompt per run, whichever channel asks first.
    if (!engine.ProjectCollection.isEmpty())
        return true;

    const QString key = gGetWord(ctx.line, 2, QStringLiteral("|"));
    QString project;
    // The control file decides only when its .BPC file exists and it also has a project for this
    // key: key MAIN is looked up as "PROJECTNAME,MAIN". Otherwise project stays empty and the
    // dialog follows.
    const QString listed = controlFileEntry(ctx, QStringLiteral("PROJECTCOLLECTION"), QStringLiteral(".BPC"));
    // A collection the control file names but that is missing is chosen by the operator.
    if (!listed.isEmpty() && QFileInfo(listed).isFile()
        && GetParamFromCSV(f.GetProductionControlFile(), QStringLiteral("PROJECTNAME,") + key, project)
        && !project.isEmpty()) {
        // Choices taken from the control file are not written to PromptMemory, so the operator's
        // own last choice remains the next preset.
        engine.GlobalProjectsList << key + QLatin1Char('=') + project;
        engine.ProjectCollection = listed;
    }

    if (project.isEmpty()) {
        QString caption = gGetWord(ctx.line, 3, QStringLiteral("|"));
        if (caption.isEmpty())
            caption = QStringLiteral("Open an Vantora Project Collection");
        const QString script = PromptMemory::scriptBase(f.GetScriptName());
        PromptMemory memory;
        OperatorPrompts::CollectionRequest request;
        request.caption = QStringLiteral("Select a Project Collection and Project Name");
        request.scriptName = script;
        request.collectionLabel = caption;
        request.projectLabel = gGetWord(ctx.line, 4, QStringLiteral("|"));
        request.collection = memory.collection(script, key);
        // A remembered project is offered only together with its remembered collection, since it
        // is a choice within that collection.
        if (!request.collection.isEmpty())
            request.project = memory.project(script, key);
        request.chooser = FilePromptRequests::collection(caption, engine.ScriptPath);
        const std::optional<OperatorPrompts::CollectionAnswer> chosen = engine.prompts().askCollection(request);
        if (!chosen) {
            ctx.message = QStringLiteral("Error no Project Collection and Project Name was chosen.");
            return false;
        }
        project = chosen->project;
        engine.ProjectCollection = chosen->collection;
        engine.GlobalProjectsList << key + QLatin1Char('=') + project;
        memory.setCollection(script, key, chosen->collection);
        memory.setProject(script, key, project);
    }
    // Both ways of choosing end here, so a project named by the control file is checked in the
    // programmer just like one the operator picked.
    return projectResident(ctx, project);
}

bool cmdPromptForProject(CommandContext &ctx)
{
    TBrixScript &engine = ctx.engine;
    // This fills engine state for all channels, even when the key below is already answered. Once
    // it is non-empty, a later cmdPromptForCollection returns without asking.
    if (engine.ProjectCollection.isEmpty())
        engine.ProjectCollection = engine.GetGlobalCollectionName(ctx.channel);
    const QString key = gGetWord(ctx.line, 2, QStringLiteral("|"));
    if (!CommandOps::promptAnswer(engine, key).isEmpty()) {
        ctx.message = QStringLiteral("Project already selected");
        return true;
    }

    OperatorPrompts::ProjectRequest request;
    request.caption = QStringLiteral("Select the ") + gGetWord(ctx.line, 3, QStringLiteral("|"));
    request.collection = engine.ProjectCollection;
    const std::optional<QString> uniqueId = engine.prompts().askProject(request);
    if (!uniqueId) {
        ctx.message = QStringLiteral("No project selected to auto-program");
        return false;
    }
    // The programmer stores a project under the part of its unique id before the first "_".
    const QString project = uniqueId->section(QLatin1Char('_'), 0, 0);
    // The shortened name is what gets stored and checked: "PROJ7_0012" becomes "PROJ7", and an id
    // without "_" is kept whole.
    engine.GlobalProjectsList << key + QLatin1Char('=') + project;
    return projectResident(ctx, project);
}
