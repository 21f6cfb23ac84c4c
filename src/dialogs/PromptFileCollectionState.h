#pragma once
// The rules of the project collection window without the window: which collection and
// project it shows, the build date and version a project's name carries, when Select and
// OK may be pressed and what the window hands back.

#include "platform/OperatorPrompts.h"

#include <QDate>
#include <QString>

#include <optional>

// A project name may carry its build date and version: name_MMDDYY_version.
struct ProjectInfo
{
    std::optional<QDate> buildDate; // none for 000000, digits that make no date, or no date field
    QString version;                // empty: not shown
    bool operator==(const ProjectInfo &) const = default;
};

ProjectInfo expandProjectInfo(const QString &projectName);

// True when the collection file can be read and one of its projects has that name (the
// leading text of its configuration image, at most 32 characters, compared exactly).
bool isProjectInCollection(const QString &collectionPath, const QString &projectName);

class PromptFileCollectionState
{
public:
    // The remembered choice: the project is kept only when the collection holds it.
    PromptFileCollectionState(const QString &collection, const QString &project);

    // Browse: another collection empties the project.
    void setCollection(const QString &path);
    // Select: the project the picker gave.
    void setProject(const QString &name);

    QString collection() const { return m_collection; }
    QString collectionText() const; // the file name, the edit's text
    QString project() const { return m_project; }
    const ProjectInfo &info() const { return m_info; }
    bool selectEnabled() const { return !m_collection.isEmpty(); }
    bool okEnabled() const { return !m_project.isEmpty(); }

    // The picker's caption for the project label.
    static QString pickerCaption(const QString &projectLabel);
    std::optional<OperatorPrompts::CollectionAnswer> accepted(int modalResult) const;

private:
    QString m_collection;
    QString m_project;
    ProjectInfo m_info;
};
