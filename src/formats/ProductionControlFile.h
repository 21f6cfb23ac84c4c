#pragma once
// Production control files: one small text file per product of a key, a comma and a value
// per line (the lookup is csvLookup in platform/UtilsVCL.h). This is the check and preview
// that the production control file dialog shows: every entry explained in coloured lines,
// and an error text that keeps a file with errors from being accepted.
//
// Files the control file names are taken relative to its own folder; the process's current
// folder is never changed.

#include "formats/RichLines.h"
#include "formats/ValueFormats.h"

#include <QString>

namespace ProductionControlFile {

// The file a "SCRIPTNAME", "PROJECTCOLLECTION" or "NVRFILENAME" value names: its extension
// replaced by extension (".VSF", ".BPC", ".NEF"), relative to folder unless absolute, found
// without regard to letter case.
QString entryPath(const QString &folder, const QString &value, const QString &extension);
// The label template a "LABELCONTROL" value names: always inside folder.
QString labelTemplatePath(const QString &folder, const QString &name);
// The name with its extension replaced, as the Windows tools do it: from the last "." of the
// last path element, or appended when that has none.
QString changeFileExt(const QString &name, const QString &extension);

} // namespace ProductionControlFile

class ProductionControlFilePreview
{
public:
    explicit ProductionControlFilePreview(DateTimeLocale locale = DateTimeLocale::system());

    // Clears the preview and the error text and fills both from the file (a full path; a
    // relative one counts from the current folder).
    void LoadParameters(const QString &fileName);

    // Whether the dialog shows the script it runs: then a file needs no "SCRIPTNAME".
    bool ScriptPanelVisible = false;
    // Empty when the file may be accepted; otherwise messages, most ending in a line feed.
    QString FErrorText;
    RichLines Preview;

private:
    void showFileText(const QString &text);
    void showProductFacts(const QString &text);
    void showFiles(const QString &text, const QString &folder);
    void showLabels(const QString &text, const QString &folder);
    void showQRTemplate(const QString &qrTemplate, const QString &uuidFormat);
    void showBlocks(const QString &qrTemplate, const QString &uuidFormat);
    void qrError(const QString &errorText, const QStringList &lines);

    DateTimeLocale m_locale;
};
