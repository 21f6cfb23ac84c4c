/*
 * Turns a script file into the lines a channel runs. GetScripts() settles the file name, shows it
 * on the frame, reads and checks the file, strips the header and leaves the result in the
 * channel's ScriptLines. GetDefaultCollection() reads a file the same way but changes no channel
 * state.
 */
#include "shell/ChannelScripts.h"

#include "platform/Paths.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ScriptFile.h"
#include "platform/UtilsVCL.h"

#include <QFileInfo>

namespace {

const QString kNoScript = QStringLiteral("No Script File Selected");
const QString kNotFound = QStringLiteral("Failed to Find Script File ");
const QString kInvalid = QStringLiteral("Invalid Script File");

QString scriptFilePath(const QString &folder, const QString &name)
{
    return Paths::findFile(folder, name);
}

} // namespace

bool GetScripts(TBrixScript &s, int channel, const ChannelScriptSource &source, QString &msg)
{
    PellState &f = s.frame(channel);
    QStringList &lines = s.ScriptLines[size_t(channel)];
    // Emptied before the first return, so a failed load cannot leave the previous script behind.
    lines.clear();
    s.CurrentLine[size_t(channel)] = 0;

    bool failed = false;
    QString gridCell = source.gridScriptFile;
    if (s.UseProductionControlFile) {
        // Returns true with no lines loaded; the frame shows a placeholder instead of a file name.
        if (!s.AutoProgram) {
            f.SetScriptName(QStringLiteral("Selected in Production Control File"));
            return true;
        }
        if (f.GetProductionControlFile().isEmpty()) {
            QString file;
            if (source.productionControlScript && source.productionControlScript(channel, file)) {
                // ScriptPath belongs to the engine, not the channel, so later loads for other
                // channels look in this folder too.
                s.ScriptPath = QFileInfo(file).absolutePath();
                gridCell = QFileInfo(file).fileName();
                if (source.gridCellOut)
                    *source.gridCellOut = gridCell;
            } else {
                if (source.shutdownRequested)
                    *source.shutdownRequested = true;
                // Loading goes on so that the frame's labels are still set, but the result is
                // false whatever the grid's file contains.
                failed = true;
            }
        }
    }

    // Set before the file is checked, so the frame names the selected script even when it is
    // missing.
    f.SetScriptName(gridCell);
    f.SetScriptTimeLabel(QString());
    const QString path = scriptFilePath(s.ScriptPath, f.GetScriptName());
    if (f.GetScriptName().isEmpty()) {
        msg = kNoScript;
        return false;
    }
    if (!QFileInfo(path).isFile()) {
        msg = kNotFound + path;
        return false;
    }

    try {
        QString check;
        if (!ScriptFile::readScript(path, lines, check)) {
            msg = QStringLiteral("Invalid Script File CRC Checksum error. The selected script file:") + path
                  + QStringLiteral(" is invalid.");
            failed = true;
        } else if (!lines.isEmpty() && gGetWord(lines.constFirst(), 1, QStringLiteral("|")) == ScriptFile::HeaderTag
                   && !failed) {
            // The header is not a command, so it must go before the preamble is put in front. A
            // file of 11 lines becomes 10, or 13 with a multiplexer.
            lines.removeFirst();
            if (f.GetMUXCount() > 0) {
                lines.insert(0, QStringLiteral(";Start of MUX Stuff"));
                lines.insert(1, QStringLiteral(";Start of MUX Stuff"));
                lines.insert(2, QStringLiteral("SetNextMUXChannel"));
                // One text for the whole engine: the last multiplexer channel loaded replaces it.
                // It is taken after the inserts and so includes the preamble.
                s.MUXScript = commaText(lines);
            }
        } else {
            msg = kInvalid;
            failed = true;
        }
    } catch (...) {
        failed = true;
    }
    if (failed) {
        // The lines may already be filled when a check fails, so they are dropped again.
        lines.clear();
        return false;
    }
    return true;
}

QString GetDefaultCollection(const QString &scriptPath, const QString &scriptFile)
{
    const QString path = scriptFilePath(scriptPath, scriptFile);
    if (!QFileInfo(path).isFile())
        return QString();
    QStringList lines;
    QString message;
    if (!ScriptFile::readScript(path, lines, message))
        return QString();
    const QString text = ScriptFile::joinLines(lines);
    // Searches the joined text, so the first occurrence counts wherever it stands in a line.
    const int at = int(text.indexOf(QStringLiteral("SetBaseProject")));
    if (at < 0)
        return QString();
    // The name is the second part between # signs: SetBaseProject#Alpha#1 gives Alpha. Nothing
    // beyond 100 characters from the match is looked at.
    return gGetWord(text.mid(at, 100), 2, QStringLiteral("#"));
}
