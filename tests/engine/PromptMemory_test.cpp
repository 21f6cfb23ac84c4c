// The answers the prompt commands remember: where each lives in the registry, and that a
// cleared script asks again while every other answer stays.

#include "engine/PromptMemory.h"
#include "engine/ScriptFile.h"

#include "common/QtPrinters.h"
#include "common/ScopedConfigHome.h"
#include "platform/Registry.h"

#include <gtest/gtest.h>

namespace {

// The key is opened without creating it, so looking does not alter what is checked. A missing key
// gives an empty list.
QStringList keyNames(const QString &key)
{
    Registry registry;
    return registry.OpenKey(key, false) ? registry.GetKeyNames() : QStringList();
}

// A missing key gives an empty text, so the result does not tell it apart from an empty value.
QString valueOf(const QString &key, const QString &name)
{
    Registry registry;
    return registry.OpenKey(key, false) ? registry.ReadString(name) : QString();
}

const QString kCached = QStringLiteral("\\Software\\Vantora\\Tools\\CachedCollections");
const QString kStartup = QStringLiteral("\\Software\\Vantora\\Tools\\Startup");

TEST(PromptMemory, EachAnswerHasItsPlace)
{
    // Declared before the memory, so the answers go into a configuration of this test's own. The
    // exact list of names compared below relies on that key holding nothing else.
    ScopedConfigHome home;
    PromptMemory memory;
    // The path contains a backslash, a slash and a dot, the characters that could be taken for key
    // separators or for an extension.
    const QString script = QStringLiteral("C:\\Scripts\\v1.2/Unit");
    ASSERT_TRUE(memory.setCollection(script, QStringLiteral("KEY1"), QStringLiteral("/data/boards.BPC")));
    ASSERT_TRUE(memory.setProject(script, QStringLiteral("KEY1"), QStringLiteral("Radio")));
    ASSERT_TRUE(memory.setNvrFile(script, QStringLiteral("radio.NEF")));
    ASSERT_TRUE(memory.setIncSource(QStringLiteral("Serial"), QStringLiteral("INC3")));

    // Stored as KEY1 and found as key1: the case of the key does not matter, nor does that of the
    // source name below.
    EXPECT_EQ(memory.collection(script, QStringLiteral("key1")), QStringLiteral("/data/boards.BPC"));
    EXPECT_EQ(memory.project(script, QStringLiteral("KEY1")), QStringLiteral("Radio"));
    EXPECT_EQ(memory.nvrFile(script), QStringLiteral("radio.NEF"));
    EXPECT_EQ(memory.incSource(QStringLiteral("SERIAL")), QStringLiteral("INC3"));
    EXPECT_EQ(memory.project(script, QStringLiteral("KEY2")), QString());
    // The folder of the script is not the script, so a shorter path finds nothing.
    EXPECT_EQ(memory.project(QStringLiteral("C:\\Scripts\\v1.2"), QStringLiteral("KEY1")), QString());

    // A script path's separators make no nested keys.
    QStringList expected{QStringLiteral("Startup Collection ") + script, QStringLiteral("Startup Project ") + script};
    // The value names carry the script but not KEY1, so code that looks for a single answer by
    // value name alone will not find the key there.
    QStringList cached = keyNames(kCached);
    // Sorted because the registry promises no order, and the expected names are already in order.
    cached.sort();
    EXPECT_EQ(cached, expected);
    EXPECT_EQ(valueOf(kStartup, QStringLiteral("Startup NVR File ") + script), QStringLiteral("radio.NEF"));
    EXPECT_EQ(valueOf(kStartup, QStringLiteral("Inc Source Serial")), QStringLiteral("INC3"));
}

// A dot counts only after the last separator, be it a slash or a backslash, so "v1.2/unit" keeps
// its folder name. Only the last extension goes: "unit.old.vsf" becomes "unit.old".
TEST(PromptMemory, ScriptBaseDropsOnlyTheFilesExtension)
{
    struct Case
    {
        const char *file;
        const char *base;
    } cases[] = {
        {"/home/op/scripts/unit.vsf", "/home/op/scripts/unit"},
        {"C:\\Scripts\\Unit.VSF", "C:\\Scripts\\Unit"},
        {"/home/op/v1.2/unit", "/home/op/v1.2/unit"},
        {"C:\\v1.2\\unit", "C:\\v1.2\\unit"},
        {"unit.old.vsf", "unit.old"},
    };
    for (const Case &c : cases)
        EXPECT_EQ(PromptMemory::scriptBase(QLatin1String(c.file)), QLatin1String(c.base)) << c.file;
}

TEST(PromptMemory, ClearScriptCacheForgetsOneScriptsCollectionAndProject)
{
    struct Case
    {
        const char *scriptFile;
        const char *alike; // another script, in a folder named like the first
    } cases[] = {
        {"C:\\Scripts\\Unit.VSF", "C:\\Scripts\\Unit\\v2\\Unit"},
        {"/home/op/scripts/unit.vsf", "/home/op/scripts/unit/v2/unit"},
        {"/home/op/v1.2/unit", "/home/op/v1.2/unit\\v2"},
    };
    for (const Case &c : cases) {
        // Each row gets a configuration of its own, so answers left by one row cannot satisfy the
        // next.
        ScopedConfigHome home;
        PromptMemory memory;
        const QString script = PromptMemory::scriptBase(QLatin1String(c.scriptFile));
        const QString alike = QLatin1String(c.alike);
        // The path of the second script begins with that of the first plus a separator. Clearing
        // by a common beginning would therefore remove its answers too, which the checks below
        // rule out.
        for (const QString &s : {script, alike}) {
            ASSERT_TRUE(memory.setCollection(s, QStringLiteral("KEY1"), QStringLiteral("boards.BPC")));
            ASSERT_TRUE(memory.setProject(s, QStringLiteral("KEY1"), QStringLiteral("P1")));
            ASSERT_TRUE(memory.setNvrFile(s, QStringLiteral("radio.NEF")));
        }

        // Takes the file name with its extension, while the answers are stored under the base, so
        // the function has to shorten the name in the same way as scriptBase does.
        ClearScriptCache(QLatin1String(c.scriptFile));
        EXPECT_EQ(memory.collection(script, QStringLiteral("KEY1")), QString()) << c.scriptFile;
        EXPECT_EQ(memory.project(script, QStringLiteral("KEY1")), QString()) << c.scriptFile;
        EXPECT_EQ(memory.nvrFile(script), QStringLiteral("radio.NEF")) << "the NVR file is not a cached collection";
        EXPECT_EQ(memory.collection(alike, QStringLiteral("KEY1")), QStringLiteral("boards.BPC")) << c.alike;
        EXPECT_EQ(memory.project(alike, QStringLiteral("KEY1")), QStringLiteral("P1")) << c.alike;

        // Asked and answered again, it is remembered again.
        ASSERT_TRUE(memory.setProject(script, QStringLiteral("KEY1"), QStringLiteral("P2")));
        // Clearing removes the answers but leaves no mark that blocks later ones, and the new P2
        // is returned instead of the old P1.
        EXPECT_EQ(memory.project(script, QStringLiteral("KEY1")), QStringLiteral("P2"));
    }
}

} // namespace
