// Each channel's project list against simulated programmers and a scratch database of
// each engine: the sources the command-line switches choose (the programmer, the projects
// table, a cache file, channel 0's list), the rows and files a fetch leaves, a failed
// read that is retried, and a script line that finds its project by name.

#include "jobs/ProjectList.h"

#include "formats/LoadedProject.h"
#include "formats/ProjectBuilder.h"
#include "common/SimulatedBus.h"
#include "common/TestEngine.h"
#include "engine/RecordOps.h"
#include "formats/BPCReader.h"
#include "records/DbFixture.h"

#include <QDir>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <array>

namespace {

// Fetches project lists for four channels, with simulated programmers on a bus and a scratch
// database behind the engine. SetUp stores the same two projects in each programmer, and a test
// then sets the command line, calls GetPreview or GetPreviewRetry and looks at what was left
// behind. A fetch shows up in the channel's list, its hint text, the rows of its machine, the
// cache file and the number of page reads, and which of these change tells which source was used.
// Channel 0 has a special part, as its list can be copied to the other channels.
constexpr int Channels = 4;
// The hint of a full read: a NAME=page line for each project, the last one also ended by CR LF.
// ALPHA starts at page 1 and takes 7 blocks, so BETA starts at 1 + 7 = 8.
const QString kTwoProjects = QStringLiteral("ALPHA=1\r\nBETA=8\r\n");

std::unique_ptr<TPRJReader> loaded(const QByteArray &name, int flash)
{
    ProjectBuilder b;
    b.projectName = name;
    b.programmerType = 9;
    b.flashPages = flash;
    return loadedProject(b);
}

// A missing file and an empty one both give empty bytes, so tests that care about the difference
// ask QFile::exists.
QByteArray fileBytes(const QString &path)
{
    QFile f(path);
    return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray();
}

// Opening for writing truncates, so an earlier cache file is replaced and not added to.
bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

class ProjectListDb : public dbtest::ScratchConnectionTest
{
protected:
    void SetUp() override
    {
        dbtest::ScratchConnectionTest::SetUp();
        // A skip or fatal failure in the base SetUp returns from that function alone. Without this
        // test the set-up would carry on with no database to use.
        if (IsSkipped() || HasFatalFailure())
            return;
        bus.attachChannels(engine, frames);
        engine.Coms.setTimeout(50);
        // With a single attempt a failed page read surfaces at once instead of being repeated
        // below the list code, which keeps the page counts in the retry test exact.
        engine.Coms.SetAttempts(1);
        // The rows are stored under the part before the @, so Brix0@line owns the rows of Brix0.
        for (int i = 0; i < Channels; ++i)
            frames[std::size_t(i)].SetMachineName(QStringLiteral("Brix%1@line").arg(i));
        engine.records().AttachDataModule(&dm);
        // ALPHA (7 blocks) and BETA in every programmer's store.
        TBPCReader collection;
        collection.AddProjectToList(loaded("ALPHA", 2), -1, {});
        collection.AddProjectToList(loaded("BETA", 4), -1, {});
        // Builds the stream that UploadBuffer hands out, so it has to come before the loop that
        // loads it into the programmers.
        collection.CreateUploadBuffer();
        for (int i = 0; i < Channels; ++i)
            ASSERT_TRUE(bus.programmer(i).loadStoreUpload(collection.UploadBuffer()));
    }
    // SetUp gave the engine the address of dm, so the link is cut here before either object is
    // destroyed.
    void TearDown() override { engine.records().AttachDataModule(nullptr); }

    ProjectList &projects() { return ProjectList::of(engine); }
    // Replaces the whole command line, so switches from an earlier case do not carry over.
    void switches(const QStringList &line) { projects().CommandLine = line; }
    QString cache(const QString &name) const { return dir.filePath(name); }
    // A running count for one channel's address. Tests that fetch more than once take the
    // difference between two calls.
    int pageReads(int channel)
    {
        return bus.count(frames[std::size_t(channel)].GetAddressChar().toLatin1(), 6);
    }
    // A channel without a list and one with an empty list look the same here; the hint tells them
    // apart.
    QStringList list(int channel) const
    {
        const QStringList *l = engine.ProjectPreview[std::size_t(channel)].get();
        return l ? *l : QStringList();
    }
    QString hint(int channel) const { return frames[std::size_t(channel)].labVersion.hint; }
    // Sorted by page and written as NAME=page, so the rows compare directly with the channel's
    // list.
    QStringList rows(int channel)
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("SELECT Project_Name, Start_Address FROM projects WHERE Brix = ? "
                                 "ORDER BY Start_Address"));
        q.addBindValue(QStringLiteral("Brix%1").arg(channel));
        EXPECT_TRUE(q.exec());
        QStringList out;
        while (q.next())
            out << q.value(0).toString() + QLatin1Char('=') + q.value(1).toString();
        return out;
    }
    void putRow(int channel, const QString &name, int page)
    {
        QSqlQuery q(dm.Database());
        q.prepare(QStringLiteral("INSERT INTO projects (Brix, Project_Name, Start_Address) VALUES (?, ?, ?)"));
        q.addBindValue(QStringLiteral("Brix%1").arg(channel));
        q.addBindValue(name);
        q.addBindValue(page);
        ASSERT_TRUE(q.exec());
    }

    QTemporaryDir dir;
    SimulatedBus bus;
    TestEngine engine;
    std::array<PellState, Channels> frames;
};

TEST_P(ProjectListDb, TheSwitchesChooseWhereAListComesFrom)
{
    const QString file = cache(QStringLiteral("projects.txt"));
    const QString empty = cache(QStringLiteral("empty.txt"));
    ASSERT_TRUE(writeFile(empty, {}));
    struct Case {
        const char *what;
        QStringList line;
        bool readsProgrammer;
        QString savedTo; // the file the list is saved to, if any
    };
    // READPROJECTSTO wins even when it stands after the database switch. A value of "db" in lower
    // case is taken as a file name, and as no such file exists the programmer is read. An empty
    // cache file also leads to a read and is then filled with the result.
    const Case cases[] = {
        {"no switch", {}, true, {}},
        {"read to a file, before the database switch",
         {QStringLiteral("/GETPROJECTSFROM=DB"), QStringLiteral("/READPROJECTSTO=") + file}, true, file},
        {"a lower-case db is a file name", {QStringLiteral("/GETPROJECTSFROM=db")}, true, {}},
        {"a switch without a value", {QStringLiteral("/GETPROJECTSFROM")}, true, {}},
        {"an empty cache file", {QStringLiteral("/getprojectsfrom=") + empty}, true, empty},
    };
    for (const Case &c : cases) {
        // Removes what an earlier case saved, so a file found afterwards was written by the
        // present case.
        QFile::remove(file);
        const int before = pageReads(0);
        switches(c.line);
        // Without this the hint of the previous case, which has the same text, could pass for the
        // result of this fetch.
        frames[0].labVersion.hint.clear();
        ASSERT_TRUE(projects().GetPreview(0)) << c.what;
        EXPECT_EQ(list(0), QStringList({QStringLiteral("ALPHA=1"), QStringLiteral("BETA=8")})) << c.what;
        EXPECT_EQ(hint(0), kTwoProjects) << c.what;
        EXPECT_EQ(pageReads(0) > before, c.readsProgrammer) << c.what;
        EXPECT_EQ(rows(0), list(0)) << c.what << ": the machine's rows are rewritten";
        if (!c.savedTo.isEmpty()) {
            EXPECT_EQ(fileBytes(c.savedTo), kTwoProjects.toLatin1()) << c.what;
        }
        EXPECT_FALSE(QFile::exists(QStringLiteral("db"))) << c.what << ": DB in any case saves nothing";
    }
    // The second case alone writes this file, and later rounds of the loop removed it; finding it
    // here would mean a case saved a list without being told to.
    EXPECT_FALSE(QFile::exists(file));
}

TEST_P(ProjectListDb, ACacheFileServesChannelZeroAndTheOthersCopyIt)
{
    const QString file = cache(QStringLiteral("projects.txt"));
    // Neither name is in a programmer's store, so a list with them can have come from nowhere but
    // the file.
    ASSERT_TRUE(writeFile(file, "OMEGA=5\r\nSIGMA=9\r\n"));
    switches({QStringLiteral("/GETPROJECTSFROM=") + file});
    const QStringList fromFile{QStringLiteral("OMEGA=5"), QStringLiteral("SIGMA=9")};

    // Channel 3 before channel 0 loads the file itself.
    ASSERT_TRUE(projects().GetPreview(3));
    EXPECT_EQ(list(3), fromFile);
    ASSERT_TRUE(projects().GetPreview(0));
    EXPECT_EQ(list(0), fromFile);
    EXPECT_EQ(hint(0), QStringLiteral("OMEGA=5\r\nSIGMA=9\r\n"));
    // Channel 2 copies channel 0 without opening the file.
    ASSERT_TRUE(QFile::remove(file) && writeFile(file, "OTHER=3\r\n"));
    // The file now says OTHER=3, so opening it again would show in the list.
    ASSERT_TRUE(projects().GetPreview(2));
    EXPECT_EQ(list(2), fromFile);
    EXPECT_EQ(hint(2), hint(0));
    EXPECT_EQ(bus.commands.count(6), 0) << "no programmer was read";
    // A list taken from a file is not written to the projects table, in contrast to one read from
    // the programmer.
    EXPECT_TRUE(rows(0).isEmpty());

    // Channel 0's failure text counts as filled: it is copied with channel 0's empty list.
    frames[0].labVersion.hint = ProjectList::kFetchFailed;
    engine.ProjectPreview[0]->clear();
    // The hint decides whether channel 0 counts as filled, not its list. Had the empty list
    // counted, channel 1 would have loaded the file and shown OTHER=3.
    ASSERT_TRUE(projects().GetPreview(1));
    EXPECT_TRUE(list(1).isEmpty());
    EXPECT_EQ(hint(1), ProjectList::kFetchFailed);
}

TEST_P(ProjectListDb, FastStartTakesTheTableAndReadsOnlyWhenItHasNoRows)
{
    switches({QStringLiteral("/GETPROJECTSFROM=DB")});
    // Inserted with the higher page first, so the expected order proves that the list is sorted by
    // start page.
    putRow(1, QStringLiteral("CACHED"), 40);
    putRow(1, QStringLiteral("FIRST"), 2);
    ASSERT_TRUE(projects().GetPreview(1));
    EXPECT_EQ(list(1), QStringList({QStringLiteral("FIRST=2"), QStringLiteral("CACHED=40")}));
    EXPECT_EQ(pageReads(1), 0);

    ASSERT_TRUE(projects().GetPreview(0)) << "no rows: the programmer is read";
    EXPECT_GT(pageReads(0), 0);
    EXPECT_EQ(rows(0), QStringList({QStringLiteral("ALPHA=1"), QStringLiteral("BETA=8")}));

    // Without a database fast start fails, three times over, and leaves the hint.
    engine.records().AttachDataModule(nullptr);
    frames[2].labVersion.hint = QStringLiteral("kept");
    // A missing database differs from a table without rows: it fails outright and does not fall
    // back to reading the programmer.
    EXPECT_FALSE(projects().GetPreview(2));
    EXPECT_FALSE(projects().GetPreviewRetry(2, 3));
    EXPECT_TRUE(list(2).isEmpty());
    EXPECT_EQ(hint(2), QStringLiteral("kept"));
    EXPECT_EQ(pageReads(2), 0);
}

TEST_P(ProjectListDb, AFailedReadIsRetriedAndTouchesNoCache)
{
    const QString file = cache(QStringLiteral("projects.txt"));
    switches({QStringLiteral("/READPROJECTSTO=") + file});
    putRow(0, QStringLiteral("OLD"), 1);
    ASSERT_TRUE(writeFile(file, "OLD=1\r\n"));
    bus.programmer(0).failNthCommand(SimCommand::PageRead, 3, false); // the first project's header

    EXPECT_FALSE(projects().GetPreviewRetry(0, 1));
    EXPECT_TRUE(list(0).isEmpty());
    EXPECT_EQ(hint(0), ProjectList::kFetchFailed);
    // The rows and the cache file are replaced after a successful read, so a failed one leaves the
    // older list in both.
    EXPECT_EQ(rows(0), QStringList{QStringLiteral("OLD=1")});
    EXPECT_EQ(fileBytes(file), QByteArray("OLD=1\r\n"));

    bus.programmer(0).failNthCommand(SimCommand::PageRead, 3, false);
    const int before = pageReads(0);
    EXPECT_TRUE(projects().GetPreviewRetry(0, 3)) << "the second try reads the store";
    // The failed try used 3 reads. The good one takes 6: the table, the last project's header,
    // then a header and a configuration for each of the two projects, 2 + 2 * 2.
    EXPECT_EQ(pageReads(0), before + 3 + 6);
    EXPECT_EQ(hint(0), kTwoProjects);
    EXPECT_EQ(rows(0), list(0));
    EXPECT_EQ(fileBytes(file), kTwoProjects.toLatin1());

    const int after = pageReads(0);
    // With zero tries nothing is read and the result is false, although the list from before is
    // still there.
    EXPECT_FALSE(projects().GetPreviewRetry(0, 0));
    EXPECT_EQ(pageReads(0), after);
}

TEST_P(ProjectListDb, BlankAndInconsistentStoresGiveNoProjects)
{
    QByteArray table(256, char(0xFF));
    bus.programmer(1).setStorePage(0, table);
    putRow(1, QStringLiteral("OLD"), 1);
    // A blank store is a successful fetch of no projects, so the call returns true and the
    // machine's old row is deleted.
    ASSERT_TRUE(projects().GetPreview(1));
    EXPECT_TRUE(list(1).isEmpty());
    EXPECT_EQ(hint(1), ProjectList::kNoProjects);
    EXPECT_TRUE(rows(1).isEmpty());

    // Two table entries of two little-endian words, each (1, 1); the 0xFF bytes after them end the
    // table.
    table.replace(0, 8, QByteArray("\x01\x00\x01\x00\x01\x00\x01\x00", 8)); // a start page used twice
    bus.programmer(2).setStorePage(0, table);
    // An inconsistent store also returns true and gets the same hint as a blank one, so a retry
    // loop would not read it again.
    ASSERT_TRUE(projects().GetPreview(2));
    EXPECT_EQ(hint(2), ProjectList::kNoProjects);
}

TEST_P(ProjectListDb, ALineFindsItsProjectByNameThroughTheFetchedList)
{
    bus.programmer(3).storedProjects = 0;
    ASSERT_TRUE(bus.programmer(3).loadStoreUpload([] {
        TBPCReader c;
        c.AddProjectToList(loaded("ALPHA", 2), -1, {});
        c.AddProjectToList(loaded("BETA", 4), -1, {});
        return c.CreateUploadBuffer();
    }()));
    engine.AutoProgram = true;
    bool wait = false;
    QString message;
    // The name is found without regard to case. No list was fetched beforehand, so the line itself
    // has to fetch one to turn the name into a page.
    ASSERT_TRUE(engine.ProcessLine(3, QStringLiteral("LOADCONFIG $beta"), message, wait)) << message.toStdString();
    // BETA starts at page 8 with its header, and its configuration is the page after it, 8 + 1 =
    // 9.
    EXPECT_EQ(bus.programmer(3).loadedPage, 9) << "BETA's configuration page";
    EXPECT_EQ(hint(3), kTwoProjects);
}

TEST_P(ProjectListDb, ConsoleRunsReportEachStepAndShareChannelZerosList)
{
    QStringList lines;
    engine.OnConsoleWrite = [&lines](const QString &message, int, bool, bool) { lines << message; };
    // Set from the start, yet the first fetch copies nothing: sharing the list also needs
    // ConsoleRun.
    engine.DoBroadcastIfPossible = true;
    const QString file = cache(QStringLiteral("cache.txt"));
    switches({QStringLiteral("/READPROJECTSTO=") + file});

    ASSERT_TRUE(projects().GetPreview(0));
    EXPECT_TRUE(lines.isEmpty()) << "nothing without a console run";
    EXPECT_TRUE(list(1).isEmpty()) << "and no copy";

    engine.ConsoleRun = true;
    ASSERT_TRUE(projects().GetPreview(0));
    // The order is part of the check: the list is handed to the other channels before it is saved,
    // and the last line names the file without its directory.
    const QStringList expected{QStringLiteral("Reading project list from programmer"),
                               QStringLiteral("Finished reading project list from programmer"),
                               QStringLiteral("Assigning project list to all programmers"),
                               QStringLiteral("Saving programmer projects to cache.txt")};
    EXPECT_EQ(lines, expected);
    for (int i = 1; i < Channels; ++i) {
        EXPECT_EQ(list(i), list(0)) << i;
        // Unlike the copy made with a cache file, this one leaves out the hints, so the other
        // channels get a list while their hint stays empty.
        EXPECT_TRUE(hint(i).isEmpty()) << i << ": the hints are not touched";
    }
}

// Runs each test of the fixture once per database engine, with the engine's name in the test name.
INSTANTIATE_TEST_SUITE_P(Engines, ProjectListDb,
                         ::testing::Values(dbtest::Engine::SQLite, dbtest::Engine::PostgreSQL), dbtest::EngineName());

} // namespace
