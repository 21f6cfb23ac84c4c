/*
 * Lets the operator pick a production control file and derives from it the script to run on a
 * channel. The chosen path goes into the engine's project list, the prompt memory and the
 * channel's frame before the CSV is searched for the script name. A file that then fails a check
 * therefore stays recorded and is offered next time. The caller's script path is written only on
 * success.
 */
#include "jobs/ProductionControlScript.h"

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/PromptMemory.h"
#include "formats/ProductionControlFile.h"
#include "platform/OperatorPrompts.h"
#include "platform/UtilsVCL.h"

#include <QFileInfo>

namespace {

const QString kGlobalPass = QStringLiteral("GLOBAL_PRINT_PASS");

// Returns false in every case, so a caller can report the failure and leave in one return
// statement.
bool failSelection(TBrixScript &engine, int channel, const QString &message)
{
    PellState &f = engine.frame(channel);
    f.SetOverrideError(oeScriptError);
    f.SetCurrentErrorMessage(message);
    f.SetMUXChannelStatus(channel, 1, QStringLiteral("FAIL"), message, f.GetId(), true);
    engine.SetAutoProgram(false);
    return false;
}

} // namespace

void SetGlobalPrintPass(TBrixScript &engine, const QString &file)
{
    QStringList &list = engine.GlobalProjectsList;
    // Only the text before the first '=' is compared, so a path that itself contains '=' cannot
    // disturb the match. Removing before appending keeps a single entry for the key.
    list.removeIf([](const QString &line) {
        return line.section(QLatin1Char('='), 0, 0).compare(kGlobalPass, Qt::CaseInsensitive) == 0;
    });
    list << kGlobalPass + QLatin1Char('=') + file;
}

bool GetScriptFleFromProductionControlFile(TBrixScript &engine, int channel, QString &scriptFile)
{
    PromptMemory memory;
    const QString memoryName = QLatin1String(ScriptSelectionMemoryName);
    OperatorPrompts::ProductionControlFileRequest request;
    request.caption = QStringLiteral("Select Production Control File");
    request.initialFile = memory.printTemplate(memoryName, kGlobalPass);
    OperatorPrompts::FileRequest chooser;
    chooser.filter = QStringLiteral("Production Control Files (*.CSV)|*.CSV");
    // With nothing remembered, the chooser's folder keeps its default.
    if (!request.initialFile.isEmpty())
        chooser.folder = QFileInfo(request.initialFile).absolutePath();
    request.chooser = chooser;
    const std::optional<QString> file = engine.prompts().askProductionControlFile(request);
    if (!file)
        return false;

    SetGlobalPrintPass(engine, *file);
    memory.setPrintTemplate(memoryName, kGlobalPass, *file);
    PellState &f = engine.frame(channel);
    f.SetProductionControlFile(*file);

    QString name;
    if (!GetParamFromCSV(f.GetProductionControlFile(), QStringLiteral("SCRIPTNAME"), name))
        return failSelection(engine, channel,
                             QStringLiteral("Production Control File doesn't contain entry for Script File."));
    const QString path =
        ProductionControlFile::entryPath(QFileInfo(*file).absolutePath(), name, QStringLiteral(".VSF"));
    // isFile also rejects a folder that happens to carry the script's name.
    if (!QFileInfo(path).isFile())
        return failSelection(engine, channel, QStringLiteral("Production Control File Script File not found - ") + path);
    scriptFile = path;
    return true;
}
