// Project collections: the allocation table, chaining and relocation, the upload stream,
// loading collection files (and their refusals), the add rules, saving and reloading.

#include "formats/BPCReader.h"

#include "CollectionBuilder.h"
#include "LoadedProject.h"
#include "common/ScriptedPrompts.h"
#include "formats/ConfigImage.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <QtEndian>

#include <gtest/gtest.h>

namespace {

// A project of `blocks` blocks: 3 leading blocks, one CRC block, one EEPROM page and the
// rest flash pages.
ProjectBuilder projectOf(int blocks, const QByteArray &name, std::uint32_t model = 9)
{
    ProjectBuilder b;
    b.projectName = name;
    b.programmerType = model;
    b.eepromPages = 1;
    // The five fixed blocks are 3 leading, 1 CRC and 1 EEPROM page, so a count of 10 gives 5 flash
    // pages and a count of 5 gives none. A count below 5 would ask for a negative number of flash
    // pages, and nothing here checks for that.
    b.flashPages = blocks - 5;
    return b;
}

// Splits a raw table entry into its low word, the start page, and its high word, the chain word.
// The chain word repeats the start page when a project stands alone, as in {11, 11}, and is 0 when
// the project is chained to the one before it, as in {11, 0}.
std::pair<int, int> entry(const TBPCReader &c, int e)
{
    const quint32 raw = c.GetPATAddress(e);
    return {int(raw & 0xFFFF), int(raw >> 16)};
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    // The file is closed, and its buffer flushed, when f goes out of scope, so a caller can load
    // it as soon as this returns.
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

// Reads the two bytes at offset, high byte first. There is no bounds check, so offset + 1 must lie
// inside the image.
std::uint16_t imageWord(const QByteArray &image, int offset)
{
    return qFromBigEndian<quint16>(image.constData() + offset);
}

// Start pages are running sums that begin at page 1: 1, then 1 + 10 = 11, then 11 + 20 = 31. The
// table does not follow changes by itself, which is why SetPAT is called again after each change
// to chaining or selection.
TEST(BPCReader, TableChainsAndIndexesFollowTheProjects)
{
    TBPCReader c;
    c.AddProjectToList(loadedProject(projectOf(10, "A")), -1, {});
    c.AddProjectToList(loadedProject(projectOf(20, "B")), -1, {});
    c.AddProjectToList(loadedProject(projectOf(30, "C")), -1, {});
    c.SetPAT();
    EXPECT_EQ(entry(c, 0), std::make_pair(1, 1));
    EXPECT_EQ(entry(c, 1), std::make_pair(11, 11));
    EXPECT_EQ(entry(c, 2), std::make_pair(31, 31));
    EXPECT_EQ(c.GetProjectStartAddress(3), 0xFFFF) << "the first free entry ends the list";

    c.ChainProject(0, true);
    EXPECT_EQ(c.GetFuseImage(0)->mid(150, 2), QByteArray("\x63\x00", 2)) << "the marker before the table is built";
    c.SetPAT();
    // The link is stored high byte first: 0x000C is 12, the successor's start page 11 plus 1,
    // because the configuration block is the second block of a project.
    EXPECT_EQ(c.GetFuseImage(0)->mid(150, 2), QByteArray("\x00\x0C", 2)) << "link: the next configuration page";
    EXPECT_EQ(entry(c, 1), std::make_pair(11, 0));
    EXPECT_EQ(entry(c, 2), std::make_pair(31, 31));

    // The index goes up at a project that does not continue a chain, so the three headers read 0,
    // 0, 1.
    c.SetProjectIndexes();
    EXPECT_EQ(c.GetHeader(0)->at(232), 0);
    EXPECT_EQ(c.GetHeader(1)->at(232), 0) << "a chained successor shares its predecessor's index";
    EXPECT_EQ(c.GetHeader(2)->at(232), 1);

    // An excluded project takes no entry and no pages, but counts in the total.
    c.ChainProject(0, false);
    // With B left out, C moves up to table entry 1 and page 11. From here on, entry numbers and
    // list positions differ: entry 1 describes project 2. The total still covers B: 1 + 10 + 20 +
    // 30 = 61.
    c.GetPRJReader(1)->IncludeInUpload = false;
    c.SetPAT();
    EXPECT_EQ(entry(c, 0), std::make_pair(1, 1));
    EXPECT_EQ(entry(c, 1), std::make_pair(11, 11));
    EXPECT_EQ(c.GetProjectStartAddress(2), 0xFFFF);
    EXPECT_EQ(c.GetTotalProjectPageSize(), 61);
    EXPECT_TRUE(c.DontUploadProject(1));
    EXPECT_EQ(c.GetNextSelected(0), 2);
}

// A project's own page numbers count from its first block, so the image needs its start page
// added. FIRST fills pages 1 to 39 and SECOND starts at 40, which turns 3, 13 and 15 into 43, 53
// and 55.
TEST(BPCReader, RelocationMovesTheImagePagesToTheStore)
{
    TBPCReader c;
    c.AddProjectToList(loadedProject(projectOf(39, "FIRST")), -1, {});
    ProjectBuilder second;
    second.projectName = "SECOND";
    second.programmerType = 9;
    second.flashStart = 3;
    second.flashPages = 10;
    second.eepromPages = 2; // flash start 3, EEPROM start 13, end 15
    c.AddProjectToList(loadedProject(second), -1, {});
    // Both projects must be in the list by now, since the start page of the second depends on the
    // block count of the first.
    c.SetPAT();
    ASSERT_EQ(c.GetProjectStartAddress(1), 40);
    const QByteArray image = *c.GetConfigImage(1);
    EXPECT_EQ(imageWord(image, ConfigImage::ExtFlashCodeStart), 43);
    EXPECT_EQ(imageWord(image, ConfigImage::ExtFlashDataStart), 53);
    EXPECT_EQ(imageWord(image, ConfigImage::ExtFlashImageEnd), 55);
    EXPECT_TRUE(ConfigImage(image).isConsistent()) << "the checksum follows the new pages";
}

// Each block in the stream is led by a kind byte that decides its length: kind 1 is followed by
// 267 bytes, kind 0 by 259. The block's store page sits in the two bytes before its last one.
TEST(BPCReader, UploadStreamNumbersEachBlockByItsStorePage)
{
    ProjectBuilder b;
    b.projectName = "WIDE";
    b.pageSize = 264;
    b.flashPages = 2;
    b.eepromPages = 0; // 3 + 2 flash + 1 CRC = 6 blocks
    TBPCReader c;
    c.AddProjectToList(loadedProject(b), -1, {});
    const QByteArray upload = c.CreateUploadBuffer();
    // The project's six blocks are numbered 1 to 6; the seventh is block 0, which goes ahead of
    // them.
    EXPECT_EQ(c.UploadPageCount(), 7);

    std::vector<std::pair<int, int>> kinds;
    qsizetype at = 0;
    while (at < upload.size()) {
        const int kind = std::uint8_t(upload[at]);
        const int size = kind == 1 ? 267 : 259;
        const QByteArray block = upload.mid(at + 1, size);
        // Stops the test on a truncated block, before the size - 3 and size - 2 indexes below
        // could run past its end.
        ASSERT_EQ(block.size(), size);
        EXPECT_TRUE(TPRJReader::ValidateData(block.constData(), size)) << "block " << kinds.size();
        // The casts to an unsigned byte keep values of 0x80 and above from being sign-extended.
        // The shift binds tighter than the bitwise or, so the high byte is moved up first.
        kinds.emplace_back(kind, std::uint8_t(block[size - 3]) << 8 | std::uint8_t(block[size - 2]));
        at += 1 + size;
    }
    const std::vector<std::pair<int, int>> expected{{0, 0}, {0, 1}, {0, 2}, {0, 3}, {1, 4}, {1, 5}, {0, 6}};
    EXPECT_EQ(kinds, expected);
    // Each length includes the kind byte: 5 × 260 + 2 × 268 = 1836 bytes.
    EXPECT_EQ(upload.size(), 5 * 260 + 2 * 268) << "sized to what goes in";
    // The header's unused bytes are 0x00 in the stream; the flash pages come through whole.
    EXPECT_EQ(upload.mid(260 + 1 + 249, 7), QByteArray(7, '\0'));
    // Skips blocks 0 to 3 and one kind byte to reach the first flash page. In the project file the
    // same page begins at 777, after three leading blocks of 259 bytes.
    EXPECT_EQ(upload.mid(4 * 260 + 1, 264), b.bytes().mid(777, 264));
}

// Gives each test its own temporary folder, which is deleted along with the fixture, so files such
// as set.bpc cannot leak from one test into another.
class CollectionFiles : public ::testing::Test
{
protected:
    QString path(const QString &name) const { return dir.filePath(name); }
    QString write(const CollectionBuilder &b, const QString &name = QStringLiteral("set.bpc"))
    {
        // EXPECT is used because the ASSERT macros return without a value and so cannot appear in
        // a function that returns one. The path is therefore returned even when the write failed.
        EXPECT_TRUE(writeFile(path(name), b.bytes()));
        return path(name);
    }
    QTemporaryDir dir;
};

TEST_F(CollectionFiles, LoadsTheProjectsTheTableLists)
{
    CollectionBuilder b;
    // The expected file name is the part of the project name before the underscore, so ABC_V2 and
    // ABC both lead to ABC.PRJ. None of these .PRJ files is written to disk: the projects are read
    // from the collection itself.
    b.projects = {projectOf(10, "ABC_V2"), projectOf(6, "ABC"), projectOf(8, "LONG_NAME")};
    b.paths = {"", "", "Sub\\"};
    // A startup number beyond the three projects is kept as it is; loading does not check it
    // against the count.
    b.startup = 7;
    ASSERT_TRUE(QDir(dir.path()).mkdir(QStringLiteral("sub")));
    const QString file = write(b);
    const QString current = QDir::currentPath();

    TBPCReader c;
    ASSERT_TRUE(c.LoadFromFile(file, true));
    ASSERT_EQ(c.NumProjects(), 3);
    EXPECT_EQ(c.CollectionFileName(), file);
    EXPECT_EQ(c.StartupProject(), 7);
    EXPECT_EQ(c.FirstProjectType(), 9);
    EXPECT_EQ(c.GetProjectFileName(0), path(QStringLiteral("ABC.PRJ")));
    EXPECT_EQ(c.GetProjectFileName(1), path(QStringLiteral("ABC.PRJ")));
    EXPECT_EQ(c.GetProjectFileName(2), path(QStringLiteral("sub/LONG.PRJ"))) << "the folder found without case";
    EXPECT_EQ(c.GetProjectPath(2, false), QStringLiteral("Sub\\"));
    EXPECT_EQ(c.GetProjectPath(0, true), dir.path() + QLatin1Char('/'));
    EXPECT_EQ(c.GetProjectStartAddress(1), 11);
    EXPECT_EQ(*c.GetConfigImage(2), b.projects[2].config()) << "loading does not relocate";
    // Six blocks leave 6 - 5 = 1 flash page, so the buffer is a single 259-byte block.
    EXPECT_EQ(*c.GetFlashBuffer(1), b.projects[1].bytes().mid(777, 259 * 1));
    EXPECT_EQ(QDir::currentPath(), current) << "paths resolve without moving the current folder";
}

TEST_F(CollectionFiles, TablesAndShortFiles)
{
    const QString tableMessage = QStringLiteral("the Project Allocation Table is invalid!");
    struct Case {
        const char *what;
        CollectionBuilder builder;
        int cut; // bytes cut from the end
        bool loads;
        // Expected count after the load. It is 0 for the refused files even where the first
        // project is complete, so a failed load keeps nothing.
        int projects;
        QString message;
    };
    CollectionBuilder two;
    two.projects = {projectOf(10, "ONE"), projectOf(7, "TWO")};
    CollectionBuilder chained = two;
    // The second project starts at 1 + 10 = 11; the explicit entries keep that page and change
    // just the chain word.
    chained.entries = {{{1, 1}, {11, 0}}};
    CollectionBuilder badChain = two;
    badChain.entries = {{{1, 1}, {11, 5}}};
    CollectionBuilder empty = two;
    // An explicit empty list gives a table without projects. Left unset, as in `two`, the builder
    // lists its projects by itself.
    empty.entries = std::vector<std::pair<std::uint16_t, std::uint16_t>>{};
    CollectionBuilder corrupt = two;
    corrupt.corruptTable = true;
    CollectionBuilder padded = two;
    padded.projects[1].padBlocks = 1;
    padded.projects[1].blockCountAdjust = 2; // three pad blocks counted, one present
    // The cut for the table case is the file size less 16500, which leaves the first 16500 bytes
    // whatever size the projects have.
    const Case cases[] = {
        {"consecutive table", two, 0, true, 2, {}},
        {"a chained successor", chained, 0, true, 2, {}},
        {"a chain word neither 0 nor the start page", badChain, 0, false, 0, tableMessage},
        {"the first entry ends the list", empty, 0, true, 0, {}},
        {"table checksum", corrupt, 0, false, 0, tableMessage},
        {"cut inside the last project", two, 300, false, 0, TPRJReader::kInvalidProject},
        {"cut inside the table", two, int(two.bytes().size() - 16500), false, 0, tableMessage},
        {"pad blocks counted but missing", padded, 0, false, 0, TPRJReader::kInvalidProject},
    };
    for (const Case &c : cases) {
        const QByteArray bytes = c.builder.bytes();
        ASSERT_TRUE(writeFile(path(QStringLiteral("t.bpc")), bytes.left(bytes.size() - c.cut))) << c.what;
        ScriptedPrompts prompts;
        if (!c.message.isEmpty())
            prompts.answerMessage(OperatorPrompts::ResultOk, c.message);
        TBPCReader reader;
        EXPECT_EQ(reader.LoadFromFile(path(QStringLiteral("t.bpc")), true), c.loads) << c.what;
        EXPECT_EQ(reader.NumProjects(), c.projects) << c.what;
        // Quietly without the flag.
        TBPCReader quiet;
        // The flag governs the message and not the outcome: a bad file is refused with or without
        // it.
        EXPECT_EQ(quiet.LoadFromFile(path(QStringLiteral("t.bpc")), false), c.loads) << c.what;
    }

    TBPCReader missing;
    // A file that does not exist is not a failure: the result is an empty collection that already
    // carries the given name.
    EXPECT_TRUE(missing.LoadFromFile(path(QStringLiteral("none.bpc")), true));
    EXPECT_EQ(missing.NumProjects(), 0);
    EXPECT_EQ(missing.CollectionFileName(), path(QStringLiteral("none.bpc")));
}

TEST_F(CollectionFiles, AFullTableWithoutEndMarkLoadsSixtyFourProjects)
{
    // Block counts cycle through 5, 6 and 7, so start pages are unevenly spaced and a reader that
    // assumed a fixed size would go wrong. With 64 projects no entry is left to mark the end.
    CollectionBuilder b;
    for (int i = 0; i < 64; ++i)
        b.projects.push_back(projectOf(5 + i % 3, QByteArray("P") + QByteArray::number(i)));
    TBPCReader c;
    ASSERT_TRUE(c.LoadFromFile(write(b), true));
    EXPECT_EQ(c.NumProjects(), 64);
    EXPECT_EQ(ConfigImage(*c.GetConfigImage(63)).name(), QStringLiteral("P63"));

    // A 65th project is refused.
    ScriptedPrompts prompts;
    prompts.answerMessage(OperatorPrompts::ResultOk, TBPCReader::kCollectionFull);
    EXPECT_EQ(c.AddProjectToList(loadedProject(projectOf(5, "P64")), -1, {}), -1);
    EXPECT_EQ(c.NumProjects(), 64);
}

TEST_F(CollectionFiles, ARefusedProjectIsLeftOutAndLoadingGoesOn)
{
    CollectionBuilder b;
    // The first two names differ in case alone and count as duplicates. The second is refused, but
    // the load as a whole still succeeds.
    b.projects = {projectOf(6, "SAME"), projectOf(6, "same"), projectOf(6, "OTHER")};
    ScriptedPrompts prompts;
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("This Unique ID 'SAME'is already in use"));
    TBPCReader c;
    ASSERT_TRUE(c.LoadFromFile(write(b), false)) << "refusals show whatever the flag says";
    ASSERT_EQ(c.NumProjects(), 2);
    // OTHER is third in the file and second in the list, so after a refusal list positions no
    // longer match the file's order.
    EXPECT_EQ(ConfigImage(*c.GetConfigImage(1)).name(), QStringLiteral("OTHER"));
}

TEST(BPCReaderAdding, ModelsThatMayShareACollection)
{
    // The first number is the model that sets up the collection, the second the one added to it.
    // The pair 3 and 6 is tried both ways round.
    const std::pair<int, int> shared[] = {{3, 6}, {6, 3}, {4, 7}, {2, 8}, {2, 14}, {8, 14}, {9, 13}, {11, 10}};
    const std::pair<int, int> refused[] = {{1, 4}, {9, 16}, {5, 0}};
    for (const auto &pair : shared) {
        TBPCReader c;
        c.AddProjectToList(loadedProject(projectOf(6, "A", pair.first)), -1, {});
        EXPECT_EQ(c.AddProjectToList(loadedProject(projectOf(6, "B", pair.second)), -1, {}), 1)
            << pair.first << " and " << pair.second;
    }
    for (const auto &pair : refused) {
        ScriptedPrompts prompts;
        // The answer has to be scripted before the add, because the message comes up while the add
        // is running.
        prompts.answerMessage(OperatorPrompts::ResultOk, TBPCReader::kMixedModels);
        TBPCReader c;
        c.AddProjectToList(loadedProject(projectOf(6, "A", pair.first)), -1, {});
        EXPECT_EQ(c.AddProjectToList(loadedProject(projectOf(6, "B", pair.second)), -1, {}), -1)
            << pair.first << " and " << pair.second;
        EXPECT_EQ(c.NumProjects(), 1);
    }
}

TEST(BPCReaderAdding, TheFirstProjectSetsTheModelAndLaterOnesMeetTheRules)
{
    TBPCReader c;
    // An empty collection has no project to ask, so these are its defaults; the first project
    // added replaces them.
    EXPECT_EQ(c.FirstProjectType(), 9);
    EXPECT_EQ(c.SizeOfProgrammerFlash(), 16 * 1024 * 1024);
    EXPECT_FALSE(c.AllowChainedProj());
    ProjectBuilder huge = projectOf(6, "HUGE", 5); // Quill: 262144 bytes of store
    huge.padBlocks = 1;
    // Raises the counted blocks without adding any data, which lets a small project claim far more
    // room than the store has.
    huge.blockCountAdjust = 400000;
    EXPECT_EQ(c.AddProjectToList(loadedProject(huge), -1, QStringLiteral("/p/huge.prj")), 0) << "never refused";
    EXPECT_EQ(c.FirstProjectType(), 5);
    EXPECT_EQ(c.SizeOfProgrammerFlash(), 262144);
    EXPECT_TRUE(c.AllowChainedProj());
    EXPECT_EQ(c.GetProjectFileName(0), QStringLiteral("/p/huge.prj"));

    // The room check looks at the project alone: 1035 blocks fit beside a huge one.
    ProjectBuilder fits = projectOf(6, "FITS", 5);
    fits.padBlocks = 1;
    // The builder makes 6 + 1 = 7 blocks, and the adjustment brings the count to 1035.
    fits.blockCountAdjust = 1035 - 7;
    EXPECT_EQ(c.AddProjectToList(loadedProject(fits), 0, {}), 0) << "inserted in front";
    EXPECT_EQ(ConfigImage(*c.GetConfigImage(1)).name(), QStringLiteral("HUGE"));

    struct Refusal {
        const char *what;
        ProjectBuilder project;
        QString message;
    };
    ProjectBuilder tooBig = huge;
    // A fresh name and the same model keep the duplicate and mixed-model rules out of play, so the
    // room check must be what refuses this project.
    tooBig.projectName = "BIG";
    tooBig.blockCountAdjust = 265000;
    const Refusal refusals[] = {
        {"no room", tooBig, TBPCReader::kNoRoom},
        {"a name differing in case only", projectOf(6, "fits", 5), QStringLiteral("This Unique ID 'FITS'is already")},
    };
    for (const Refusal &r : refusals) {
        ScriptedPrompts prompts;
        prompts.answerMessage(OperatorPrompts::ResultOk, r.message);
        EXPECT_EQ(c.AddProjectToList(loadedProject(r.project), -1, {}), -1) << r.what;
    }
    // Blank names are never duplicates.
    EXPECT_EQ(c.AddProjectToList(loadedProject(projectOf(6, "   ", 5)), -1, {}), 2);
    // The refused projects took no place: FITS and HUGE hold positions 0 and 1, so the blank names
    // land at 2 and 3.
    EXPECT_EQ(c.AddProjectToList(loadedProject(projectOf(6, "", 5)), -1, {}), 3);

    TBPCReader chainless;
    chainless.AddProjectToList(loadedProject(projectOf(6, "A", 16)), -1, {});
    EXPECT_FALSE(chainless.AllowChainedProj());
}

TEST(BPCReaderAdding, MovesAndRemovalsOutOfRangeChangeNothing)
{
    TBPCReader c;
    c.AddProjectToList(loadedProject(projectOf(6, "A")), -1, {});
    c.AddProjectToList(loadedProject(projectOf(6, "B")), -1, {});
    // Reads the list afresh on each call, so it shows the order after each move. It needs two
    // projects in the list and is not called after the removal.
    auto names = [&c] {
        return ConfigImage(*c.GetConfigImage(0)).name() + ConfigImage(*c.GetConfigImage(1)).name();
    };
    EXPECT_FALSE(c.MoveUp(0));
    EXPECT_FALSE(c.MoveDown(1));
    EXPECT_FALSE(c.RemoveProject(2));
    EXPECT_EQ(names(), QStringLiteral("AB"));
    EXPECT_TRUE(c.MoveDown(0));
    EXPECT_EQ(names(), QStringLiteral("BA"));
    EXPECT_TRUE(c.MoveUp(1));
    EXPECT_EQ(names(), QStringLiteral("AB"));
    EXPECT_TRUE(c.RemoveProject(0));
    EXPECT_EQ(c.NumProjects(), 1);
    // Past the end of the list, the reader lookup gives a null pointer and the file name lookup an
    // empty string.
    EXPECT_EQ(c.GetPRJReader(1), nullptr);
    EXPECT_TRUE(c.GetProjectFileName(5).isEmpty());
}

TEST_F(CollectionFiles, SavedCollectionsLoadBackWithTablesAndImagesThatAgree)
{
    ASSERT_TRUE(QDir(dir.path()).mkpath(QStringLiteral("projects/radio")));
    ProjectBuilder a = projectOf(10, "BASE");
    ProjectBuilder b = projectOf(7, "RADIO_V2");
    ProjectBuilder wide = projectOf(9, "WIDE");
    wide.pageSize = 264;
    const QString fileA = path(QStringLiteral("BASE.PRJ"));
    // Loading rebuilds a path from the stored folder and the name before the underscore, so
    // RADIO_V2 has to live in RADIO.PRJ for the round trip to find it.
    const QString fileB = path(QStringLiteral("projects/radio/RADIO.PRJ"));
    const QString fileC = path(QStringLiteral("projects/WIDE.PRJ"));
    ASSERT_TRUE(writeFile(fileA, a.bytes()) && writeFile(fileB, b.bytes()) && writeFile(fileC, wide.bytes()));

    TBPCReader c;
    // Works in both directions: -1 asks for the end of the list, and on return it holds the
    // position taken. It is reset before each further add, which would otherwise be given the
    // previous position.
    int index = -1;
    ASSERT_TRUE(c.AddProjectToCollection(fileA, index, true));
    ASSERT_TRUE(c.AddProjectToCollection(fileB, index = -1, true));
    ASSERT_TRUE(c.AddProjectToCollection(fileC, index = -1, true));
    EXPECT_EQ(index, 2);
    c.ChainProject(0, true);
    // The third project's flash pages are 512 bytes: the one before it is padded so that
    // its flash starts at an even store page.
    QByteArray &flags = *c.GetConfigImage(2);
    // Sets one bit and keeps the other flags. The reference reaches the collection's own image,
    // and the consistency check after reloading shows that saving brings the checksum into line
    // with the edit.
    flags[139] = char(flags[139] | 0x01);
    // Does not fit in one byte: 300 - 256 = 44 is what comes back from the file.
    c.SetStartupProject(300);
    const QString file = path(QStringLiteral("set.bpc"));
    ASSERT_TRUE(c.SaveToFile(file));
    // Folders are stored relative to the collection file, with backslashes and a trailing one,
    // whatever separators the platform uses.
    EXPECT_EQ(c.GetProjectPath(1, false), QStringLiteral("projects\\radio\\"));

    TBPCReader back;
    ASSERT_TRUE(back.LoadFromFile(file, true));
    ASSERT_EQ(back.NumProjects(), 3);
    EXPECT_EQ(back.StartupProject(), 44) << "the low byte of 300";
    EXPECT_EQ(back.GetProjectFileName(0), fileA);
    EXPECT_EQ(back.GetProjectFileName(1), fileB) << "RADIO_V2 belongs to RADIO.PRJ";
    EXPECT_EQ(back.GetProjectFileName(2), fileC);
    EXPECT_EQ(entry(back, 1), std::make_pair(11, 0)) << "chained";
    // 1 + 10 + 7 = 18 is even: the second project grew by one block.
    EXPECT_EQ(back.GetProjectStartAddress(2), 19);
    // The start must be odd because flash begins three blocks in: 19 + 3 = 22 is even, while the
    // unpadded start would give 18 + 3 = 21.
    EXPECT_EQ(back.GetProjectStartAddress(2) % 2, 1);
    EXPECT_EQ(back.GetFuseImage(0)->mid(150, 2), QByteArray("\x00\x0C", 2));
    for (int n = 0; n < 3; ++n) {
        const QByteArray image = *back.GetConfigImage(n);
        EXPECT_EQ(imageWord(image, ConfigImage::ExtFlashCodeStart), back.GetProjectStartAddress(n) + 3) << n;
        EXPECT_TRUE(ConfigImage(image).isConsistent()) << n;
    }
    EXPECT_EQ(back.GetPRJReader(1)->PadPageCount(), 1);
    // Nine blocks leave four flash pages, each stored as 264 data bytes plus 3 more, hence the
    // step of 267.
    for (int j = 0; j < 4; ++j)
        EXPECT_EQ(back.GetFlashBuffer(2)->mid(j * 267, 264), ProjectBuilder::page('F', j, 264))
            << "267-byte flash block " << j;
    EXPECT_EQ(back.GetHeader(2)->at(232), 1);
    // The pad block is counted on both sides: 1 + 10 + 8 + 9 = 28.
    EXPECT_EQ(c.UploadPageCount(), back.GetTotalProjectPageSize()) << "saving builds the upload buffer too";

    // Rebuilding reads the project files again and keeps the chain.
    ASSERT_TRUE(back.RebuildCollection());
    EXPECT_EQ(back.NumProjects(), 3);
    // The chain mark belongs to the project that leads on to the next, so it is project 0 that
    // reports it, although the table records it in entry 1.
    EXPECT_TRUE(back.IsChainnedProject(0));
    EXPECT_FALSE(back.IsChainnedProject(1));
}

TEST_F(CollectionFiles, SavingFailsWithAMessage)
{
    TBPCReader c;
    // The slash splits the 300 characters into folder names of 200 and 99, because common file
    // systems limit a single name to 255. Together they are still too long for the collection to
    // store.
    const QString deep = path(QString(300, QLatin1Char('d')).replace(200, 1, QLatin1Char('/')));
    ASSERT_TRUE(QDir().mkpath(deep));
    const QString project = deep + QStringLiteral("/A.PRJ");
    const QString nearProject = path(QStringLiteral("A.PRJ"));
    ASSERT_TRUE(writeFile(nearProject, projectOf(6, "A").bytes()));
    ASSERT_TRUE(writeFile(project, projectOf(6, "A").bytes()));
    int index = -1;
    // The long folder is accepted here; its length is judged when the collection is saved.
    ASSERT_TRUE(c.AddProjectToCollection(project, index, false));
    {
        // The inner block ends this script before the one for the second failure is set up.
        ScriptedPrompts prompts;
        prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("The folder of the project 'A' is too long"));
        EXPECT_FALSE(c.SaveToFile(path(QStringLiteral("set.bpc"))));
        // A refused save must not leave a file behind.
        EXPECT_FALSE(QFile::exists(path(QStringLiteral("set.bpc"))));
    }
    TBPCReader near;
    ASSERT_TRUE(near.AddProjectToCollection(nearProject, index = -1, false));
    // The folder "missing" is never created, so the file cannot be opened for writing.
    const QString unwritable = path(QStringLiteral("missing/set.bpc"));
    ScriptedPrompts prompts;
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("Failed to Save file '") + unwritable
                                                         + QStringLiteral("' to disk."));
    EXPECT_FALSE(near.SaveToFile(unwritable));
}

TEST(BPCReaderAdding, MixedSerialFlashModules)
{
    // Both projects get the same model, so the mixed-model rule cannot refuse the second one and
    // the module setting is the difference under test.
    auto collection = [](int model, bool secondSfm) {
        auto c = std::make_unique<TBPCReader>();
        c->AddProjectToList(loadedProject(projectOf(6, "A", model)), -1, {});
        ProjectBuilder b = projectOf(6, "B", model);
        auto p = loadedProject(b);
        // Has to happen before the project is handed to the list, since p is empty once it has
        // been moved from.
        if (secondSfm)
            p->GetConfigImage()[130] = char(0x40);
        c->AddProjectToList(std::move(p), -1, {});
        return c;
    };
    EXPECT_TRUE(collection(4, true)->HasMixtureOfSFModules());
    EXPECT_TRUE(collection(7, true)->HasMixtureOfSFModules());
    // The same model without the changed byte reports no mixture, so the result above comes from
    // the images and not from the model alone.
    EXPECT_FALSE(collection(4, false)->HasMixtureOfSFModules());
    EXPECT_FALSE(collection(9, true)->HasMixtureOfSFModules()) << "only the Brix7 MK2 and Brix8 MK1 care";
}

} // namespace
