#pragma once
// The rules of the NVR parameter file window without the window: which parameters a file
// imports (or the memo shown in their place), Browse's folder rule, when OK may be pressed
// and what the window hands back.

#include <QList>
#include <QString>

#include <optional>

struct NefParameter
{
    QString name;
    QString value;
    bool operator==(const NefParameter &) const = default;
};

// What the window shows for a file: the imported parameters, or the memo.
struct NefParameters
{
    bool found = false;
    QList<NefParameter> rows;
    // Shown when there are no rows: black lines for a file that imports nothing, red
    // "NEF File not found - " and the path for a missing one.
    QString memo;
    bool memoRed = false;

    bool listVisible() const { return !rows.isEmpty(); }
};

NefParameters loadNefParameters(const QString &path);

// Browse takes only a file in the chooser's folder (not one of its sub-folders): folders are
// compared after resolving links, without regard to letter case. The error box text for a
// file elsewhere.
bool nefFolderAccepts(const QString &startFolder, const QString &chosen);
QString nefFolderRefusal(const QString &startFolder);

class PromptNEFFileState
{
public:
    explicit PromptNEFFileState(const QString &startFolder) : m_startFolder(startFolder) {}

    // Shows a file: its path (the edit's hint), its name and its parameters.
    void show(const QString &file);
    // Browse's choice: empty when it is taken and shown; otherwise the refusal, and the
    // file shown before stays.
    QString browse(const QString &chosen);

    QString file() const { return m_file; }
    QString fileNameText() const;
    const NefParameters &parameters() const { return m_parameters; }
    bool okEnabled() const { return m_parameters.found; }
    std::optional<QString> accepted(int modalResult) const;

private:
    QString m_startFolder;
    QString m_file;
    NefParameters m_parameters;
};
