// The rules of the file prompts without their windows: the build date and version of a
// project's name, a project's membership of a collection file, the parameters an NVR
// parameter file imports and Browse's folder rule, and a path shortened to a width.

#include "dialogs/PromptFileCollectionState.h"
#include "dialogs/PromptFileState.h"
#include "dialogs/PromptNEFFileState.h"

#include "common/QtPrinters.h"
#include "formats/CollectionBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

namespace {

// Makes the folders on the way, so a name may contain subfolders. The file is closed when f goes
// out of scope, so the bytes are written by the time the caller uses the path.
QString writeFile(const QString &path, const QByteArray &bytes)
{
    QDir().mkpath(QFileInfo(path).path());
    QFile f(path);
    EXPECT_TRUE(f.open(QIODevice::WriteOnly | QIODevice::Truncate));
    f.write(bytes);
    return path;
}

// The name is split at underscores: the second part is the date as month, day and two-digit year,
// the third the version. Blinky_063019_1.2 gives 30 June 2019 and 1.2. A date that does not exist
// leaves the version intact, a fourth part is ignored, and the v2 of Blinky_v2 stands in the place
// of the date, so it is no version.
TEST(ProjectInfo, DateAndVersionComeFromTheName)
{
    struct Case
    {
        const char *name;
        QDate date; // invalid: no date shown
        const char *version;
    };
    const Case cases[] = {
        {"Blinky_063019_1.2", QDate(2019, 6, 30), "1.2"},
        {"Blinky_000000_1.2", {}, "1.2"},
        {"Blinky", {}, ""},
        {"Blinky_133019_1.2", {}, "1.2"},  // month 13
        {"Blinky_023019_1.2", {}, "1.2"},  // 30 February
        {"Blinky_0630xx_1.2", {}, "1.2"},  // no year
        {"Blinky_063019", QDate(2019, 6, 30), ""},
        {"Blinky_v2", {}, ""},
        {"Blinky_063019_1.2_rc", QDate(2019, 6, 30), "1.2"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const ProjectInfo info = expandProjectInfo(QString::fromLatin1(c.name));
        EXPECT_EQ(info.buildDate.has_value(), c.date.isValid());
        // Reads the optional only when it holds a date; a date missing or present against
        // expectation has already failed above.
        if (info.buildDate && c.date.isValid()) {
            EXPECT_EQ(*info.buildDate, c.date);
        }
        EXPECT_EQ(info.version, QString::fromLatin1(c.version));
    }
}

// Projects in these tests differ only in their names; the other values are the same for each.
ProjectBuilder project(const QByteArray &name)
{
    ProjectBuilder b;
    b.projectName = name;
    b.programmerType = 9;
    b.flashPages = 3;
    return b;
}

// The long name has 36 characters, 26 letters and 10 digits. The collection keeps 32 of them, up
// to the digit 5, so the shortened name is found and the full one is not. Case counts, and a mere
// beginning such as Blinky is no match.
TEST(ProjectInCollection, NamesCompareExactlyOverTheirFirst32Characters)
{
    QTemporaryDir dir;
    CollectionBuilder b;
    b.projects = {project("Blinky_063019_1.2"), project("ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789")};
    const QString file = writeFile(dir.filePath(QStringLiteral("set.BPC")), b.bytes());
    // A collection that breaks off counts as holding no project. So do a missing file, a folder
    // and an empty path in the cases below.
    const QString truncated = dir.filePath(QStringLiteral("cut.BPC"));
    writeFile(truncated, b.bytes().left(20000));

    struct Case
    {
        QString collection;
        const char *project;
        bool in;
    };
    const Case cases[] = {
        {file, "Blinky_063019_1.2", true},
        {file, "blinky_063019_1.2", false},
        {file, "Blinky", false},
        {file, "ABCDEFGHIJKLMNOPQRSTUVWXYZ012345", true},
        {file, "ABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789", false},
        {file, "", false},
        {truncated, "Blinky_063019_1.2", false},
        {dir.filePath(QStringLiteral("missing.BPC")), "Blinky_063019_1.2", false},
        {dir.path(), "Blinky_063019_1.2", false},
        {QString(), "Blinky_063019_1.2", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.collection.toStdString() + " / " + c.project);
        EXPECT_EQ(isProjectInCollection(c.collection, QString::fromLatin1(c.project)), c.in);
    }

    // The window's state keeps a remembered project only when the collection holds it,
    // and a collection chosen afterwards empties it.
    PromptFileCollectionState kept(file, QStringLiteral("Blinky_063019_1.2"));
    EXPECT_EQ(kept.project(), QStringLiteral("Blinky_063019_1.2"));
    EXPECT_TRUE(kept.okEnabled());
    EXPECT_EQ(kept.collectionText(), QStringLiteral("set.BPC"));
    kept.setCollection(truncated);
    EXPECT_EQ(kept.project(), QString());
    EXPECT_FALSE(kept.okEnabled());
    // Selecting a project needs only a collection path, even that of the cut file; OK needs a
    // project as well. With no path at all, selecting is off too, as the last check shows.
    EXPECT_TRUE(kept.selectEnabled());
    // Without a project even an OK yields nothing, so the result does not depend on the button
    // being disabled.
    EXPECT_EQ(kept.accepted(OperatorPrompts::ResultOk), std::nullopt);
    const PromptFileCollectionState dropped(truncated, QStringLiteral("Blinky_063019_1.2"));
    EXPECT_EQ(dropped.project(), QString());
    EXPECT_FALSE(PromptFileCollectionState(QString(), QString()).selectEnabled());
}

// Gives each test its own temporary folder; the name passed to nef is relative to it and may
// include subfolders.
class NefFiles : public ::testing::Test
{
protected:
    QString nef(const QString &name, const QByteArray &text) { return writeFile(dir.filePath(name), text); }
    QTemporaryDir dir;
};

// Writes the sections from "from" up to but not including "to". The value is ten times the index,
// so P2 carries 20 and a mixed-up row would show. import is text so that a word such as True can
// be tried as well as a digit.
QByteArray params(int from, int to, const char *import)
{
    QByteArray out;
    for (int i = from; i < to; ++i)
        out += "[NVR Param " + QByteArray::number(i) + "]\r\nImport=" + import + "\r\nName=P" + QByteArray::number(i)
               + "\r\nValue=" + QByteArray::number(i * 10) + "\r\nType=BYTE\r\nLocation=" + QByteArray::number(i)
               + "\r\n";
    return out;
}

TEST_F(NefFiles, ImportedParametersOrTheMemo)
{
    const QString emptyMemo = QStringLiteral("The selected NVR Parameter File is empty.\n"
                                             "No NVR Parameters will be imported from this file!");
    struct Case
    {
        const char *file;
        QByteArray text; // null: the file is not there
        QStringList names;
    };
    // Count bounds the indexes: in some.NEF it is 4, so sections 4 and 5 are left out, 0 is not
    // marked, and 1 and 3 come in order of index although the file has them reversed. Without a
    // Count the first 14 are taken, and a negative one gives none. Only Import=1 marks a
    // parameter, and the section number 01 is not index 1. huge.NEF has a count far too large to
    // try each index in turn, yet its three sections must be found.
    const Case cases[] = {
        {"none.NEF", "[NVR]\r\nCount=3\r\n" + params(0, 3, "0"), {}},
        {"nocount.NEF", params(0, 20, "1"), {"P0", "P1", "P2", "P3", "P4", "P5", "P6", "P7", "P8", "P9", "P10", "P11",
                                             "P12", "P13"}},
        {"some.NEF", "[NVR]\r\nCount=4\r\n" + params(0, 1, "0") + "[NVR Param 3]\r\nImport=1\r\nName=Region\r\n"
                         "[NVR Param 1]\r\nImport=1\r\nName=Power\r\n" + params(4, 6, "1"), {"Power", "Region"}},
        {"huge.NEF", "[NVR]\r\nCount=2000000000\r\n" + params(5, 7, "1") + "[NVR Param 900000]\r\nImport=1\r\n"
                         "Name=Far\r\n", {"P5", "P6", "Far"}},
        {"negative.NEF", "[NVR]\r\nCount=-5\r\n" + params(0, 3, "1"), {}},
        {"true.NEF", "[NVR]\r\nCount=2\r\n" + params(0, 2, "True"), {}},
        {"padded.NEF", "[NVR]\r\nCount=5\r\n[NVR Param 01]\r\nImport=1\r\nName=Padded\r\n", {}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.file);
        const QString path = nef(QString::fromLatin1(c.file), c.text);
        const NefParameters p = loadNefParameters(path);
        EXPECT_TRUE(p.found);
        QStringList names;
        for (const NefParameter &row : p.rows)
            names << row.name;
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(p.listVisible(), !c.names.isEmpty());
        // The memo text is set even when there are rows; listVisible() tells whether the list is
        // shown.
        EXPECT_EQ(p.memo, emptyMemo);
        EXPECT_FALSE(p.memoRed);
    }
    // The Power section was written without a Value line, so its value is empty. The files of the
    // loop are still in the folder at this point.
    EXPECT_EQ(loadNefParameters(dir.filePath(QStringLiteral("some.NEF"))).rows.first(),
              (NefParameter{QStringLiteral("Power"), QString()}));
    EXPECT_EQ(loadNefParameters(dir.filePath(QStringLiteral("nocount.NEF"))).rows.at(2),
              (NefParameter{QStringLiteral("P2"), QStringLiteral("20")}));

    // A missing file, an empty path and a folder all count as not found. The memo ends with the
    // path as given, so with an empty one it stops after the dash.
    for (const QString &missing : {dir.filePath(QStringLiteral("gone.NEF")), QString(), dir.path()}) {
        const NefParameters p = loadNefParameters(missing);
        EXPECT_FALSE(p.found);
        EXPECT_TRUE(p.rows.isEmpty());
        EXPECT_EQ(p.memo, QStringLiteral("NEF File not found - ") + missing);
        EXPECT_TRUE(p.memoRed);
    }
}

TEST_F(NefFiles, BrowseTakesOnlyFilesInTheScriptFolder)
{
    const QString scripts = dir.filePath(QStringLiteral("Scripts"));
    const QString here = nef(QStringLiteral("Scripts/here.NEF"), params(0, 1, "1"));
    const QString below = nef(QStringLiteral("Scripts/sub/below.NEF"), params(0, 1, "1"));
    const QString beside = nef(QStringLiteral("Other/beside.NEF"), params(0, 1, "1"));
    // The case that starts from "linked" means nothing without the link, so the test stops here if
    // it cannot be made.
    ASSERT_TRUE(QFile::link(scripts, dir.filePath(QStringLiteral("linked"))));

    struct Case
    {
        QString start;
        QString chosen;
        bool accepted;
    };
    // The chosen file has to lie directly in the start folder. Case, a trailing slash and a link
    // make no difference, but a subfolder is refused. In the last case the start is a textual
    // beginning of nothing useful: Scripts/sub/.. is Scripts itself, while the file lies in
    // Scripts/sub.
    const Case cases[] = {
        {scripts, here, true},
        {scripts + QLatin1Char('/'), here, true},
        {dir.filePath(QStringLiteral("SCRIPTS")), here, true},
        {scripts, dir.filePath(QStringLiteral("scripts/here.NEF")), true},
        {dir.filePath(QStringLiteral("linked")), here, true},
        {scripts, below, false},
        {scripts, beside, false},
        {scripts + QStringLiteral("/sub/.."), below, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE((c.start + " <- " + c.chosen).toStdString());
        EXPECT_EQ(nefFolderAccepts(c.start, c.chosen), c.accepted);
    }

    PromptNEFFileState state(scripts);
    state.show(dir.filePath(QStringLiteral("Scripts/gone.NEF")));
    EXPECT_FALSE(state.okEnabled());
    // browse() returns the text to show for a refused file and an empty string for an accepted
    // one, as with here.NEF below.
    EXPECT_EQ(state.browse(below),
              QStringLiteral("Invalid 'NVR parameter file' selection!\nIt is only possible to select an 'NVR parameter "
                             "file' which is located in your 'Scripts directory / folder'.\n\nCurrent script folder:  ")
                  + scripts
                  + QStringLiteral("\nPlease either select an 'NVR parameter file' in your current script folder or "
                                   "move the file to your current script folder"));
    EXPECT_EQ(state.file(), dir.filePath(QStringLiteral("Scripts/gone.NEF"))) << "the refused choice changes nothing";
    // accepted() hands back the remembered file though it does not exist; for a missing file only
    // okEnabled() says no.
    EXPECT_EQ(state.accepted(OperatorPrompts::ResultOk), std::optional<QString>(state.file()));
    EXPECT_EQ(state.browse(here), QString());
    EXPECT_TRUE(state.okEnabled());
    EXPECT_EQ(state.fileNameText(), QStringLiteral("here.NEF"));
    EXPECT_EQ(state.accepted(OperatorPrompts::ResultOk), std::optional<QString>(here));
    EXPECT_EQ(state.accepted(OperatorPrompts::ResultCancel), std::nullopt);
}

// The full path has 32 characters, so at width 32 it stays whole. At 31 the first folder gives
// way: /.../line/scripts/data/unit.hex has exactly 31. Further folders go from the left until
// /.../unit.hex with 13, then the leading slash goes too, which leaves 12. The bare file name is
// the last resort and is returned even when it is wider than the limit.
TEST(MinimizeName, InnerFoldersGiveWayToDots)
{
    // One unit a character.
    const auto length = [](const QString &text) { return int(text.size()); };
    struct Case
    {
        const char *path;
        int width;
        const char *shown;
    };
    const Case cases[] = {
        {"/home/line/scripts/data/unit.hex", 100, "/home/line/scripts/data/unit.hex"},
        {"/home/line/scripts/data/unit.hex", 32, "/home/line/scripts/data/unit.hex"},
        {"/home/line/scripts/data/unit.hex", 31, "/.../line/scripts/data/unit.hex"},
        {"/home/line/scripts/data/unit.hex", 26, "/.../scripts/data/unit.hex"},
        {"/home/line/scripts/data/unit.hex", 18, "/.../data/unit.hex"},
        {"/home/line/scripts/data/unit.hex", 13, "/.../unit.hex"},
        {"/home/line/scripts/data/unit.hex", 12, ".../unit.hex"},
        {"/home/line/scripts/data/unit.hex", 3, "unit.hex"},
        {"data/sub/unit.hex", 13, ".../unit.hex"},
        {"data/sub/unit.hex", 16, ".../sub/unit.hex"},
        {"unit.hex", 2, "unit.hex"},
        {"", 0, ""},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(std::string(c.path) + " in " + std::to_string(c.width));
        EXPECT_EQ(minimizeName(QString::fromLatin1(c.path), c.width, length), QString::fromLatin1(c.shown));
    }
}

} // namespace
