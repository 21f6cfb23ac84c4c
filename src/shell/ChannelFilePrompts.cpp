// The file rows of a channel frame: the supervisor picks the channel's production control
// file, which the channel's scripts print their pass labels from.

#include "shell/MainLoop.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/PromptMemory.h"
#include "identity/ProductionControlScript.h"
#include "platform/OperatorPrompts.h"
#include "shell/Startup.h"

#include <QFileInfo>

void MainLoop::PellProductionControlFileClick(int channel)
{
    TBrixScript &s = m_station.Script();
    if (!IsSupervisor() || channel < 0 || channel >= TBrixScript::MaxChannels || !s.ChannelFrames[size_t(channel)])
        return;
    PellState &f = s.frame(channel);
    if (f.GetConnectionState() == csAbort)
        return;

    const QString current = f.GetProductionControlFile();
    OperatorPrompts::FileRequest chooser;
    chooser.title = QStringLiteral("Select the Production Control File");
    chooser.defaultExtension = QStringLiteral("CSV");
    chooser.filter = QStringLiteral("Production Control Files (*.CSV)|*.CSV");
    chooser.folder = QFileInfo(current).isFile() ? QFileInfo(current).absolutePath() : s.ScriptPath;

    OperatorPrompts::ProductionControlFileRequest request;
    request.caption = QStringLiteral("Select the Production Control File");
    const QString script = PromptMemory::scriptBase(f.GetScriptName());
    request.scriptName = script;
    request.initialFile = current;
    request.chooser = chooser;
    const std::optional<QString> file = s.prompts().askProductionControlFile(request);
    if (!file || file->isEmpty())
        return;
    SetGlobalPrintPass(s, *file);
    PromptMemory().setPrintTemplate(script, QStringLiteral("GLOBAL_PRINT_PASS"), *file);
    f.SetProductionControlFile(*file);
}
