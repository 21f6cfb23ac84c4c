/*
 * Decides which parameters of an NVR parameter file are imported, what memo stands in for an empty
 * list and from which folder Browse may take a file. browse applies the folder rule first and only
 * then calls show, which replaces the path and the loaded parameters together. The file is read at
 * that moment and not again, so later changes on disk do not appear until the next show.
 */
#include "dialogs/PromptNEFFileState.h"

#include "platform/IniFile.h"
#include "platform/OperatorPrompts.h"
#include "formats/NvrParameterFile.h"

#include <QDir>
#include <QFileInfo>

namespace {

const QString kEmptyMemo = QStringLiteral("The selected NVR Parameter File is empty.\n"
                                          "No NVR Parameters will be imported from this file!");
const QString kNotFound = QStringLiteral("NEF File not found - ");

// A folder as the system resolves it, else as written (a folder that is not there).
QString resolvedFolder(const QString &folder)
{
    const QFileInfo info(folder);
    const QString canonical = info.canonicalFilePath();
    return canonical.isEmpty() ? QDir::cleanPath(info.absoluteFilePath()) : canonical;
}

} // namespace

NefParameters loadNefParameters(const QString &path)
{
    NefParameters out;
    // isFile also turns down a folder, so a path to one gets the same red memo as a missing file.
    out.found = !path.isEmpty() && QFileInfo(path).isFile();
    if (!out.found) {
        out.memo = kNotFound + path;
        out.memoRed = true;
        return out;
    }
    // Set before the rows are known; it does no harm beside rows, since the window shows the memo
    // only when the list is empty.
    out.memo = kEmptyMemo;
    const IniFile nef(path, IniFile::Mode::Buffered);
    for (const QString &section : NvrParameterFile::parameterSections(nef)) {
        // An NVR parameter file's flag is a number: a word such as "True" counts as 0, as
        // the write that merges the parameters reads it.
        if (nef.ReadInteger(section, QStringLiteral("Import"), 0) == 0)
            continue;
        // A missing Name or Value gives an empty string, and the row is still listed.
        out.rows.append({nef.ReadString(section, QStringLiteral("Name"), QString()),
                         nef.ReadString(section, QStringLiteral("Value"), QString())});
    }
    return out;
}

bool nefFolderAccepts(const QString &startFolder, const QString &chosen)
{
    // Only the folder part of the choice is resolved, not the file itself. With "/scripts" as the
    // start, "/Scripts/a.nef" is taken and "/scripts/sub/a.nef" is refused.
    return resolvedFolder(startFolder).compare(resolvedFolder(QFileInfo(chosen).absolutePath()), Qt::CaseInsensitive)
           == 0;
}

QString nefFolderRefusal(const QString &startFolder)
{
    QString folder = QDir::cleanPath(startFolder);
    return QStringLiteral("Invalid 'NVR parameter file' selection!\nIt is only possible to select an 'NVR parameter "
                          "file' which is located in your 'Scripts directory / folder'.\n\n")
           + QStringLiteral("Current script folder:  ") + QDir::toNativeSeparators(folder)
           + QStringLiteral("\nPlease either select an 'NVR parameter file' in your current script folder or move "
                            "the file to your current script folder");
}

void PromptNEFFileState::show(const QString &file)
{
    m_file = file;
    m_parameters = loadNefParameters(file);
}

QString PromptNEFFileState::browse(const QString &chosen)
{
    if (!nefFolderAccepts(m_startFolder, chosen))
        return nefFolderRefusal(m_startFolder);
    show(chosen);
    return {};
}

QString PromptNEFFileState::fileNameText() const
{
    return QFileInfo(m_file).fileName();
}

std::optional<QString> PromptNEFFileState::accepted(int modalResult) const
{
    // Tests only that a path is set; a file that was not found is held back earlier, by okEnabled
    // disabling the OK button.
    if (modalResult != OperatorPrompts::ResultOk || m_file.isEmpty())
        return std::nullopt;
    return m_file;
}
