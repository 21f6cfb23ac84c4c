/*
 * Turns a remembered answer into a registry key and a value name, and reads or writes it there.
 * The public getters and setters pick a Choice and pass through read() and write(), which both
 * take the location from placeOf(), so an answer is looked up exactly where it was saved. No state
 * is kept between calls, so they need no set order.
 */
#include "engine/PromptMemory.h"

#include "platform/Registry.h"

#include <algorithm>

namespace {

const QStringList kTools{QStringLiteral("Software"), QStringLiteral("Vantora"), QStringLiteral("Tools")};

// Keys by their path elements: an element is one key name, separators and all.
class ElementRegistry : public Registry
{
public:
    using Registry::readText;
    using Registry::removeKey;
    using Registry::writeValue;
};

} // namespace

QString PromptMemory::scriptBase(const QString &scriptFile)
{
    // Only an extension of the file name goes; a dot in a folder name stays.
    QString base = scriptFile;
    const qsizetype dot = base.lastIndexOf(QLatin1Char('.'));
    // When a separator follows the last dot, that dot belongs to a folder: C:\a.b\run has its dot
    // at 4 and its last separator at 6 and stays whole. With neither present both are -1 and the
    // name is unchanged too.
    const qsizetype separator = std::max(base.lastIndexOf(QLatin1Char('\\')), base.lastIndexOf(QLatin1Char('/')));
    if (dot > separator)
        base.truncate(dot);
    return base;
}

// Collection, project and template answers get a key of their own for each script, with name as
// the value. The other two share the Startup key: NvrFile ignores name, and IncSource ignores
// script, so its answer is common to all scripts.
PromptMemory::Place PromptMemory::placeOf(Choice choice, const QString &script, const QString &name)
{
    const QStringList cached = kTools + QStringList{QStringLiteral("CachedCollections")};
    const QStringList startup = kTools + QStringList{QStringLiteral("Startup")};
    switch (choice) {
    case Choice::Collection: return {cached + QStringList{QStringLiteral("Startup Collection ") + script}, name};
    case Choice::Project: return {cached + QStringList{QStringLiteral("Startup Project ") + script}, name};
    case Choice::Template: return {cached + QStringList{QStringLiteral("Startup Template ") + script}, name};
    case Choice::NvrFile: return {startup, QStringLiteral("Startup NVR File ") + script};
    case Choice::IncSource: return {startup, QStringLiteral("Inc Source ") + name};
    }
    return {};
}

QString PromptMemory::read(Choice choice, const QString &script, const QString &name) const
{
    const Place place = placeOf(choice, script, name);
    return ElementRegistry().readText(place.key, place.value, QString());
}

bool PromptMemory::write(Choice choice, const QString &script, const QString &name, const QString &text)
{
    const Place place = placeOf(choice, script, name);
    return ElementRegistry().writeValue(place.key, place.value, text);
}

QString PromptMemory::collection(const QString &script, const QString &name) const
{
    return read(Choice::Collection, script, name);
}

bool PromptMemory::setCollection(const QString &script, const QString &name, const QString &path)
{
    return write(Choice::Collection, script, name, path);
}

QString PromptMemory::project(const QString &script, const QString &name) const
{
    return read(Choice::Project, script, name);
}

bool PromptMemory::setProject(const QString &script, const QString &name, const QString &project)
{
    return write(Choice::Project, script, name, project);
}

QString PromptMemory::printTemplate(const QString &script, const QString &name) const
{
    return read(Choice::Template, script, name);
}

bool PromptMemory::setPrintTemplate(const QString &script, const QString &name, const QString &path)
{
    return write(Choice::Template, script, name, path);
}

QString PromptMemory::nvrFile(const QString &script) const
{
    return read(Choice::NvrFile, script, QString());
}

bool PromptMemory::setNvrFile(const QString &script, const QString &fileName)
{
    return write(Choice::NvrFile, script, QString(), fileName);
}

QString PromptMemory::incSource(const QString &name) const
{
    return read(Choice::IncSource, QString(), name);
}

bool PromptMemory::setIncSource(const QString &name, const QString &source)
{
    return write(Choice::IncSource, QString(), name, source);
}

void PromptMemory::forgetScript(const QString &script)
{
    ElementRegistry registry;
    // The key depends on the script alone, so an empty name will do and all names under it go at
    // once. NvrFile must not join this list: its key is the shared Startup key, and removing that
    // would take other scripts' answers along.
    for (Choice choice : {Choice::Collection, Choice::Project})
        registry.removeKey(placeOf(choice, script, QString()).key);
}
