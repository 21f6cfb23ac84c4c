#pragma once
// The operator's answers that the prompt commands remember between runs, so that the next
// run of a script offers them again: in the current user's registry under
// Software\Vantora\Tools.
//
//   CachedCollections, key "Startup Collection " + script, value name  the collection's path
//   CachedCollections, key "Startup Project " + script, value name     the project, or a file
//   CachedCollections, key "Startup Template " + script, value name    a template or production
//                                                                      control file
//   Startup, value "Startup NVR File " + script                        the NVR file's name
//   Startup, value "Inc Source " + name                                the source, "INC" + number
//
// script is the channel's script file path without its extension (scriptBase), name the
// command's parameter name. A script path is one key name whatever separators it holds, so
// forgetting a script never reaches the answers of another script whose path starts alike.

#include <QString>
#include <QStringList>

class PromptMemory
{
public:
    static QString scriptBase(const QString &scriptFile);

    QString collection(const QString &script, const QString &name) const;
    bool setCollection(const QString &script, const QString &name, const QString &path);
    QString project(const QString &script, const QString &name) const;
    bool setProject(const QString &script, const QString &name, const QString &project);
    QString printTemplate(const QString &script, const QString &name) const;
    bool setPrintTemplate(const QString &script, const QString &name, const QString &path);
    QString nvrFile(const QString &script) const;
    bool setNvrFile(const QString &script, const QString &fileName);
    QString incSource(const QString &name) const;
    bool setIncSource(const QString &name, const QString &source);

    // Forgets the collection and project answers of a script.
    void forgetScript(const QString &script);

private:
    enum class Choice { Collection, Project, Template, NvrFile, IncSource };
    struct Place
    {
        QStringList key; // path elements from the hive's root
        QString value;
    };
    // The one place each answer lives.
    static Place placeOf(Choice choice, const QString &script, const QString &name);

    QString read(Choice choice, const QString &script, const QString &name) const;
    bool write(Choice choice, const QString &script, const QString &name, const QString &text);
};
