#pragma once
// The rules of the production control file window without the window: which file it shows
// (full path, the edit's hint), its checked preview, when OK may be pressed and when an OK
// is refused with the errors the check found.

#include "formats/ProductionControlFile.h"

#include <QString>

#include <optional>

class ProductionControlFileState
{
public:
    // scriptName: the script the caller runs; while it is set a file need not name one.
    // browse: whether the window can pick another file (else it only shows one).
    ProductionControlFileState(const QString &scriptName, bool browse, DateTimeLocale locale = DateTimeLocale::system());

    // Shows a file: its path, its name and its check. An empty path shows "File not found!".
    void show(const QString &file);

    QString file() const { return m_file; }
    // What the file edit shows: the file name without its folder.
    QString fileNameText() const;
    const ProductionControlFilePreview &preview() const { return m_preview; }

    bool scriptPanelVisible() const { return m_preview.ScriptPanelVisible; }
    bool browseVisible() const { return m_browse; }
    bool okVisible() const { return m_browse; }
    bool okEnabled() const { return m_browse && !m_file.isEmpty(); }
    QString cancelCaption() const;

    // The error box an OK is refused with; empty when the file may be accepted.
    QString refusal() const;
    // The accepted file for a closing result, or nothing.
    std::optional<QString> accepted(int modalResult) const;

private:
    ProductionControlFilePreview m_preview;
    bool m_browse;
    QString m_file;
};
