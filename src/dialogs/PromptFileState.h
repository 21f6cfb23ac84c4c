#pragma once
// The rules of the data file window without the window: the path shortened to fit its
// edit, when OK may be pressed and what the window hands back.

#include <QString>

#include <functional>
#include <optional>

// The path shortened until measure(result) fits maxWidth: folders from the outside in give
// way to "...", and at last only the file name is left (even when that does not fit).
QString minimizeName(const QString &path, int maxWidth, const std::function<int(const QString &)> &measure);

class PromptFileState
{
public:
    explicit PromptFileState(const QString &file) : m_file(file) {}

    void setFile(const QString &file) { m_file = file; }
    QString file() const { return m_file; }
    // A remembered file is offered as it was stored, whether it still exists or not.
    bool okEnabled() const { return !m_file.isEmpty(); }
    std::optional<QString> accepted(int modalResult) const;

private:
    QString m_file;
};
