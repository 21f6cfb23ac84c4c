// The file rows of a channel frame: the supervisor picks the channel's NVR parameter file,
// whose parameters the NVR writes merge into the unit, and its production control file,
// which the channel's scripts print their pass labels from.

#include "shell/MainLoop.h"

#include "engine/BrixScript.h"
#include "engine/FilePromptRequests.h"
#include "engine/PellState.h"
#include "engine/PromptMemory.h"
#include "jobs/ProductionControlScript.h"
#include "platform/OperatorPrompts.h"
#include "shell/Startup.h"

#include <QFileInfo>

// The gate both file rows pass through first. Null means the click is ignored without a message:
// no supervisor, a channel out of range, an empty slot, or a frame that is aborting.
PellState *MainLoop::fileRowFrame(int channel)
{
    TBrixScript &s = m_station.Script();
    if (!IsSupervisor() || channel < 0 || channel >= TBrixScript::MaxChannels || !s.ChannelFrames[size_t(channel)])
        return nullptr;
    PellState &f = s.frame(channel);
    return f.GetConnectionState() == csAbort ? nullptr : &f;
}

void MainLoop::PellNVRParameterFileClick(int channel)
{
    PellState *frame = fileRowFrame(channel);
    if (!frame)
        return;
    TBrixScript &s = m_station.Script();
    OperatorPrompts::NvrFileRequest request;
    request.scriptName = PromptMemory::scriptBase(frame->GetScriptName());
    request.initialFile = frame->GetPromptNVRFileName();
    request.chooser = FilePromptRequests::nvrFile(s.ScriptPath);
    // No value leaves the stored name as it was. An empty string counts as an answer here and is
    // stored, whereas PellProductionControlFileClick() ignores one.
    if (const std::optional<QString> file = s.prompts().askNvrFile(request))
        frame->SetPromptNVRFileName(*file);
}

void MainLoop::PellProductionControlFileClick(int channel)
{
    PellState *frame = fileRowFrame(channel);
    if (!frame)
        return;
    TBrixScript &s = m_station.Script();
    PellState &f = *frame;

    const QString current = f.GetProductionControlFile();
    OperatorPrompts::FileRequest chooser;
    chooser.title = QStringLiteral("Select the Production Control File");
    chooser.defaultExtension = QStringLiteral("CSV");
    chooser.filter = QStringLiteral("Production Control Files (*.CSV)|*.CSV");
    // The chooser opens beside the current file while that file exists; an empty or stale name
    // falls back to the script folder.
    chooser.folder = QFileInfo(current).isFile() ? QFileInfo(current).absolutePath() : s.ScriptPath;

    OperatorPrompts::ProductionControlFileRequest request;
    request.caption = QStringLiteral("Select the Production Control File");
    // The base name serves twice: the prompt receives it, and the answer is remembered under it
    // below.
    const QString script = PromptMemory::scriptBase(f.GetScriptName());
    request.scriptName = script;
    request.initialFile = current;
    request.chooser = chooser;
    const std::optional<QString> file = s.prompts().askProductionControlFile(request);
    if (!file || file->isEmpty())
        return;
    // The choice goes to three places: the script engine, which is told no channel; the remembered
    // print template of this script; and the frame itself. GetScripts() tests the frame's name,
    // and while it is not empty does not ask its source for a script.
    SetGlobalPrintPass(s, *file);
    PromptMemory().setPrintTemplate(script, QStringLiteral("GLOBAL_PRINT_PASS"), *file);
    f.SetProductionControlFile(*file);
}
