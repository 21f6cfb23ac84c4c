// Whether a programmer lacks a script's projects (and the upload question), a project
// file's unique id, the block checks of project and collection files, and a project's
// image out of a collection.

#include "jobs/ProjectChecks.h"

#include "formats/CollectionBuilder.h"
#include "common/TestEngine.h"
#include "jobs/Jobs.h"
#include "engine/PellState.h"
#include "platform/CodePage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Runs the project checks on an engine built for the test and on collection and project files
// written to a temporary directory. UploadCheck plants one channel's project list, or lets a
// replaced Fetch deliver it, and then asks whether an upload is needed. ProjectFiles hands file
// paths straight to the unique id, block check and collection lookup functions. Both fixtures
// start with the message "untouched", so a test sees whether a call wrote to it, and loops set it
// back before the next case. The builder here fills in just enough for a valid project whose name
// is the part that matters.
ProjectBuilder projectNamed(const QByteArray &name)
{
    ProjectBuilder b;
    b.projectName = name;
    b.programmerType = 9;
    return b;
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    // A short write counts as a failure too. Empty bytes succeed and leave an empty file, which is
    // not the same as a missing one.
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Both messages about a required list open with this text; the question about a whole collection
// does not.
const QString kNotResident = QStringLiteral("The 'standalone programming projects' which are used by the selected "
                                            "script are not currently resident in the 'Programmer FLASH Memory "
                                            "Store'");

class UploadCheck : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // The apostrophe shows where a text doubles quotes: the whole-collection question prints
        // Line''s B, while the required-list messages print the name as it is.
        frame.SetMachineName(QStringLiteral("Line's B"));
        frame.SetScriptName(QStringLiteral("unit.scr"));
        engine.ChannelFrames[Ch] = &frame;
        engine.ScriptPath = dir.path();
        // Replaces the read of the programmer, so no bus is needed. Without a value in fetched it
        // fails like an unreadable store; with one it fills list and hint as setList does. The
        // counter shows whether a check fetched at all.
        Jobs::of(engine).projects.Fetch = [this](int, int) {
            ++fetches;
            if (!fetched)
                return false;
            setList(*fetched);
            return true;
        };
    }

    // Fills the list and the hint together, because a channel with a filled hint is checked
    // without a fetch. An empty list therefore still gets a non-empty hint, "none"; left empty, it
    // would send the check to Fetch.
    void setList(const QStringList &entries)
    {
        engine.ProjectPreview[Ch] = std::make_unique<QStringList>(entries);
        frame.labVersion.hint = entries.join(QStringLiteral("\r\n"));
        if (frame.labVersion.hint.isEmpty())
            frame.labVersion.hint = QStringLiteral("none");
    }

    // A collection of the named projects at consecutive pages from 1; their entries.
    QStringList collection(const std::vector<QByteArray> &names)
    {
        CollectionBuilder b;
        for (const QByteArray &n : names)
            b.projects.push_back(projectNamed(n));
        engine.ProjectCollection = dir.filePath(QStringLiteral("Set's.bpc"));
        // EXPECT rather than ASSERT, since ASSERT returns without a value and does not compile in
        // a function that returns one.
        EXPECT_TRUE(writeFile(engine.ProjectCollection, b.bytes()));
        QStringList entries;
        const auto table = b.table();
        // The entries take their pages from the builder's own table, so a list made of them
        // matches the file without page numbers written into the tests.
        for (std::size_t i = 0; i < names.size(); ++i)
            entries << QString::fromLatin1(names[i]) + QLatin1Char('=') + QString::number(table[i].first);
        return entries;
    }

    // True means the operator should be asked, with the question in message. False normally leaves
    // message alone, but a collection that fails to load also gives false and puts its error
    // there.
    bool check(const QString &required) { return ProjectChecks::NeedToUploadCollection(engine, Ch, required, message); }

    static constexpr int Ch = 1;
    QTemporaryDir dir;
    TestEngine engine;
    PellState frame;
    QString message = QStringLiteral("untouched");
    std::optional<QStringList> fetched;
    int fetches = 0;
};

TEST_F(UploadCheck, RequiredNamesAreLookedUpAndTabledUntilAnEmptyField)
{
    setList({QStringLiteral("ALPHA=12")});
    engine.ProjectCollection = QStringLiteral("/lib/set.bpc");
    const QString tail = QStringLiteral("\n\nProject Collection:\t/lib/set.bpc\nProject Collection Path:\t") + dir.path()
                         + QStringLiteral("\n\nProgrammer:\t\tLine's B\nScript File Name:\t\tunit.scr"
                                          "\n\nWould you like to upload now?");
    ASSERT_TRUE(check(QStringLiteral("ALPHA,BETA")));
    // Names are padded to 32 columns before the tab, so ALPHA is followed by 27 spaces. The found
    // project is listed as well as the missing one.
    EXPECT_EQ(message, kNotResident + QStringLiteral("\n\nProject(s) Required:\tFound in programmer\n")
                           + QStringLiteral("ALPHA").leftJustified(32) + QStringLiteral("\tPASS\n")
                           + QStringLiteral("BETA").leftJustified(32) + QStringLiteral("\tFAIL\n") + tail);

    struct Case
    {
        const char *required;
        bool missing;
    };
    // In "ALPHA,,BETA" the lookup ends at the empty field, so the absent BETA is not noticed. "
    // alpha " matches after trimming and without regard to case. GAMMA is absent and has a space
    // before it, and it still asks for the upload.
    for (const Case &c : {Case{"ALPHA,,BETA", false}, Case{" alpha ", false}, Case{"ALPHA, GAMMA", true}}) {
        message = QStringLiteral("untouched");
        EXPECT_EQ(check(QString::fromLatin1(c.required)), c.missing) << c.required;
        if (!c.missing) {
            EXPECT_EQ(message, QStringLiteral("untouched")) << c.required;
        }
    }
    EXPECT_EQ(fetches, 0) << "a fetched list is not fetched again";
}

TEST_F(UploadCheck, AStoreThatCannotBeReadAsksForTheUploadOfABlankStore)
{
    // With a base collection set, the text names it in place of the project collection. The
    // required names are joined again with a comma and a space, "A,B" becoming "A, B", and there
    // is no PASS or FAIL table.
    frame.BaseCollection = QStringLiteral("base.bpc");
    ASSERT_TRUE(check(QStringLiteral("A,B")));
    EXPECT_EQ(message, kNotResident
                           + QStringLiteral("The programmer has a blank Flash memory store.\n\n\n\nProject(s) "
                                            "Required:\tA, B\n\nBase Collection:\t\tbase.bpc\nProject Collection "
                                            "Path:\t")
                           + dir.path()
                           + QStringLiteral("\n\nProgrammer:\t\tLine's B\nScript File Name:\t\tunit.scr\n\nWould "
                                            "you like to upload now?"));
    EXPECT_EQ(fetches, 1);

    fetched = QStringList{QStringLiteral("A=3"), QStringLiteral("B=9")};
    // The first check left no list behind. Clearing the hint makes sure the channel counts as not
    // fetched, so the next check goes through Fetch, which now succeeds.
    frame.labVersion.hint.clear();
    message = QStringLiteral("untouched");
    EXPECT_FALSE(check(QStringLiteral("A,B"))) << "a list fetched now is checked as it stands";
    EXPECT_EQ(message, QStringLiteral("untouched"));
}

TEST_F(UploadCheck, WithoutARequiredListTheWholeCollectionMustBeInTheStore)
{
    const QStringList held = collection({"ALPHA", "BETA", "GAMMA"});
    // Quotes are doubled in both the machine name and the collection path. The path is copied
    // first because replace changes the string it is called on, and the engine's own path must
    // stay as it is.
    const QString question = QStringLiteral("The current programmer 'Line''s B' does not contain the chosen project "
                                            "collection '")
                             + QString(engine.ProjectCollection).replace(QLatin1String("'"), QLatin1String("''"))
                             + QStringLiteral("'.\nWould you like to upload the collection now?");

    struct Case
    {
        const char *what;
        QStringList list;
        bool missing;
    };
    // Changes the page of one entry and keeps its name, so a comparison by name alone would miss
    // it.
    QStringList moved = held;
    moved[1] = QStringLiteral("BETA=40");
    QStringList lower = held;
    lower[2] = lower[2].toLower();
    // The match has to hold both ways. An additional DELTA in the store asks for the upload just
    // as a missing GAMMA does, and so does a project at another page.
    const Case cases[] = {
        {"the same projects at the same pages", held, false},
        {"names compare without case", lower, false},
        {"one at another page", moved, true},
        {"a fourth project", held + QStringList{QStringLiteral("DELTA=90")}, true},
        {"one short", held.mid(0, 2), true},
    };
    for (const Case &c : cases) {
        setList(c.list);
        message = QStringLiteral("untouched");
        EXPECT_EQ(check(QString()), c.missing) << c.what;
        EXPECT_EQ(message, c.missing ? question : QStringLiteral("untouched")) << c.what;
    }
}

TEST_F(UploadCheck, EmptyMissingAndBrokenCollections)
{
    collection({});
    setList({});
    EXPECT_FALSE(check(QString())) << "both empty";

    // No chosen collection and a path without a file are treated alike: against a store holding
    // ALPHA they differ, against an empty store they match.
    for (const QString &chosen : {QString(), dir.filePath(QStringLiteral("none.bpc"))}) {
        engine.ProjectCollection = chosen;
        setList({QStringLiteral("ALPHA=1")});
        EXPECT_TRUE(check(QString())) << "loads as an empty collection: " << chosen.toStdString();
        setList({});
        EXPECT_FALSE(check(QString())) << chosen.toStdString();
    }

    CollectionBuilder broken;
    broken.projects = {projectNamed("ALPHA")};
    broken.corruptTable = true;
    engine.ProjectCollection = dir.filePath(QStringLiteral("bad.bpc"));
    ASSERT_TRUE(writeFile(engine.ProjectCollection, broken.bytes()));
    // OTHER is not in the collection, so a comparison would have asked for the upload. The false
    // result shows that the load error ends the check before any comparison.
    setList({QStringLiteral("OTHER=1")});
    EXPECT_FALSE(check(QString()));
    EXPECT_EQ(message, QStringLiteral("File error in bad.bpc"));
}

class ProjectFiles : public ::testing::Test
{
protected:
    // Returns the full path, while the error messages expected below carry the file name without
    // its directory.
    QString write(const QString &name, const QByteArray &bytes)
    {
        const QString file = dir.filePath(name);
        EXPECT_TRUE(writeFile(file, bytes));
        return file;
    }
    QTemporaryDir dir;
    QString message = QStringLiteral("untouched");
};

TEST_F(ProjectFiles, UniqueIdComparesTheImageNameInUpperCase)
{
    const QByteArray bytes = projectNamed("Alpha").bytes();
    const QString file = write(QStringLiteral("a.prj"), bytes);
    EXPECT_TRUE(ProjectChecks::CheckProjectUniqueId(file, QStringLiteral("ALPHA"), message));
    EXPECT_EQ(message, QStringLiteral("untouched"));
    // Only the name from the file is upper-cased, so "Alpha" is compared with "ALPHA" and fails.
    EXPECT_FALSE(ProjectChecks::CheckProjectUniqueId(file, QStringLiteral("Alpha"), message))
        << "the caller upper-cases the expected id";
    EXPECT_FALSE(ProjectChecks::CheckProjectUniqueId(file, QStringLiteral("BETA"), message));
    // The message gives the name in the file's own spelling, not in the upper-case form used for
    // the comparison.
    EXPECT_EQ(message, QStringLiteral("Invalid project Id, expected BETA, but found Alpha"));

    // Only the bytes that were read name the project.
    const QString cut = write(QStringLiteral("cut.prj"), bytes.left(259 + 3));
    // The name starts 259 bytes into the file. Cut at 262 bytes, the file holds three letters of
    // it, so "Alp" is reported, with nothing from beyond the end.
    EXPECT_FALSE(ProjectChecks::CheckProjectUniqueId(cut, QStringLiteral("ALPHA"), message));
    EXPECT_EQ(message, QStringLiteral("Invalid project Id, expected ALPHA, but found Alp"));

    EXPECT_FALSE(ProjectChecks::CheckProjectUniqueId(dir.filePath(QStringLiteral("none.prj")),
                                                     QStringLiteral("ALPHA"), message));
    EXPECT_EQ(message, QStringLiteral("Failed to open none.prj"));

    // A name written in the station's 8-bit text (s with caron, the euro sign) is the same
    // name a script line gives, read from its file as Windows-1252 and upper-cased.
    const QString czech = write(QStringLiteral("cz.prj"), projectNamed("Ko\x9A\x80").bytes());
    message = QStringLiteral("untouched");
    // The bytes must become Unicode before they are upper-cased: the s with caron then gets its
    // capital, which an ASCII conversion of the byte 0x9A would not give.
    EXPECT_TRUE(ProjectChecks::CheckProjectUniqueId(czech, CodePage::fromWindows1252("Ko\x9A\x80").toUpper(), message))
        << message.toStdString();
    EXPECT_EQ(message, QStringLiteral("untouched"));
    CollectionBuilder set;
    set.projects = {projectNamed("ALPHA"), projectNamed("Ko\x9A\x80")};
    const QString collection = write(QStringLiteral("cz.bpc"), set.bytes());
    QByteArray image;
    EXPECT_TRUE(ProjectChecks::GetConfigFromCollection(collection, CodePage::fromWindows1252("Ko\x9A\x80"), image));
}

TEST_F(ProjectFiles, FileChecksPickTheLoaderByExtension)
{
    CollectionBuilder set;
    set.projects = {projectNamed("ALPHA")};
    QByteArray badProject = projectNamed("ALPHA").bytes();
    // Flipping one bit keeps the length and layout, so nothing but the check over the block's
    // contents can reject the file.
    badProject[300] = char(badProject[300] ^ 1);
    struct Case
    {
        const char *name;
        QByteArray bytes; // empty: no file
        bool ok;
    };
    // The extension bpc in either case selects the collection loader and others the project
    // loader. That is why good.bin passes and set.bin, a sound collection, fails.
    const Case cases[] = {
        {"set.BPC", set.bytes(), true},
        {"set.bpc", set.bytes(), true},
        {"none.bpc", {}, true}, // a missing collection loads as an empty one
        {"none.prj", {}, false},
        {"good.prj", projectNamed("ALPHA").bytes(), true},
        {"good.bin", projectNamed("ALPHA").bytes(), true},
        {"set.bin", set.bytes(), false}, // read as a project file
        {"bad.prj", badProject, false},
    };
    for (const Case &c : cases) {
        const QString name = QString::fromLatin1(c.name);
        const QString file = c.bytes.isEmpty() ? dir.filePath(name) : write(name, c.bytes);
        message = QStringLiteral("untouched");
        EXPECT_EQ(ProjectChecks::ValidateFileCRC(file, message), c.ok) << c.name;
        EXPECT_EQ(message, c.ok ? QStringLiteral("untouched") : QStringLiteral("File error in ") + name) << c.name;
    }
}

TEST_F(ProjectFiles, ImageOutOfACollectionByExactName)
{
    CollectionBuilder set;
    set.projects = {projectNamed("ALPHA"), projectNamed("Beta"), projectNamed("Beta")};
    // Gives the second Beta a different configuration; with equal images the test could not tell
    // which of the two was returned.
    set.projects[2].configBase = QByteArray(186, '\x22');
    const QString file = write(QStringLiteral("set.bpc"), set.bytes());

    QByteArray image("kept");
    EXPECT_TRUE(ProjectChecks::GetConfigFromCollection(file, QStringLiteral("Beta"), image));
    EXPECT_EQ(image, set.projects[1].config()) << "the first project of the name";
    // Unlike the upload check and the unique id, this lookup respects case, so "BETA" does not
    // find "Beta". A failed lookup leaves the caller's image unchanged.
    for (const char *name : {"BETA", "beta", "GAMMA"}) {
        image = "kept";
        EXPECT_FALSE(ProjectChecks::GetConfigFromCollection(file, QString::fromLatin1(name), image)) << name;
        EXPECT_EQ(image, QByteArray("kept")) << name;
    }
    // A missing collection holds no projects, so the name is simply not found.
    EXPECT_FALSE(ProjectChecks::GetConfigFromCollection(dir.filePath(QStringLiteral("none.bpc")),
                                                        QStringLiteral("ALPHA"), image));
}

} // namespace
