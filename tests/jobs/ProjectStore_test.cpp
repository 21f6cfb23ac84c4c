// Reading a programmer's project store into a collection, against simulated programmers:
// a store filled by a collection's upload stream, stores laid out page by page with gaps,
// the consistency checks, progress, cancelling and a page read that gets no reply.

#include "formats/BPCReader.h"

#include "formats/LoadedProject.h"
#include "formats/ProjectBuilder.h"
#include "StoreContents.h"
#include "common/ScriptedPrompts.h"
#include "common/SimulatedBus.h"
#include "common/TestEngine.h"
#include "engine/ProgrammerOps.h"
#include "formats/ConfigImage.h"

#include <gtest/gtest.h>

namespace {

// Reads simulated project stores back into a TBPCReader and checks what is rebuilt from them. A
// store is filled either with the upload stream of another collection or page by page, which
// allows gaps and contradictions a normal upload would not have. The fixture's read passes a
// page-reading callback to ReadFromProgrammer, and the result code separates a good read, a failed
// one and an inconsistent store. With the settings here a project takes its flash and EEPROM pages
// plus 4 blocks, so 2 flash pages and 1 EEPROM page make 7.
ProjectBuilder project(const QByteArray &name, int flash, int eeprom = 1)
{
    ProjectBuilder b;
    b.projectName = name;
    b.programmerType = 9;
    b.flashPages = flash;
    b.eepromPages = eeprom;
    return b;
}

class ProjectStore : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.attachChannels(engine, {&frame, 1});
        engine.Coms.setTimeout(50);
        // One attempt per command, so that a reply withheld by a test fails the read instead of
        // being hidden by a repeat.
        engine.Coms.SetAttempts(1);
    }
    SimProgrammer &programmer() { return bus.programmer(0); }
    int read(TBPCReader &c, bool headersOnly, bool noChecks = false)
    {
        const char node = frame.GetAddressChar().toLatin1();
        // The collection sees just this callback, which ties it to the engine's link and to the
        // address of the one programmer on the bus.
        auto readPage = [&](int page, int size, std::span<quint8> into) {
            return ProgrammerOps::ReadPage(*engine.Link(), node, into, page, size);
        };
        return c.ReadFromProgrammer(readPage, headersOnly, noChecks);
    }

    SimulatedBus bus;
    TestEngine engine;
    PellState frame;
};

TEST_F(ProjectStore, AnUploadedCollectionReadsBackWhole)
{
    ProjectBuilder wide = project("WIDE", 3, 0);
    // A page size other than the 256 of the neighbouring projects shows that sizes are handled per
    // project within one store.
    wide.pageSize = 264;
    TBPCReader collection;
    collection.AddProjectToList(loadedProject(project("BASE", 4)), -1, {});
    collection.AddProjectToList(loadedProject(wide), -1, {});
    collection.AddProjectToList(loadedProject(project("RADIO", 2, 3)), -1, {});
    ASSERT_TRUE(programmer().loadStoreUpload(collection.CreateUploadBuffer()));

    TBPCReader store;
    ASSERT_EQ(read(store, false), TBPCReader::StoreRead);
    ASSERT_EQ(store.NumProjects(), 3);
    for (int n = 0; n < 3; ++n) {
        EXPECT_EQ(store.GetProjectStartAddress(n), collection.GetProjectStartAddress(n)) << n;
        EXPECT_EQ(*store.GetConfigImage(n), *collection.GetConfigImage(n)) << n;
        // Only the first 232 bytes are compared; the test makes no statement about the rest of the
        // header.
        EXPECT_EQ(store.GetHeader(n)->left(232), collection.GetHeader(n)->left(232)) << n;
        EXPECT_TRUE(store.GetProjectFileName(n).isEmpty());
    }
    // The flash pages come back in their blocks: 267-byte blocks hold the 264 data bytes.
    const TPRJReader &w = *store.GetPRJReader(1);
    // Each block is 3 bytes longer than its data, so page 2 starts at 2 * 267 = 534 here and at 2
    // * 259 = 518 for pages of 256 bytes.
    ASSERT_EQ(w.FlashPageCount(), 3);
    for (int j = 0; j < 3; ++j)
        EXPECT_EQ(w.GetFlashBuffer()->mid(j * 267, 264), ProjectBuilder::page('F', j, 264)) << j;
    const TPRJReader &r = *store.GetPRJReader(2);
    ASSERT_EQ(r.EepromPageCount(), 3);
    EXPECT_EQ(r.GetEepromBuffer()->mid(2 * 259, 256), ProjectBuilder::page('E', 2, 256));
    // Takes the whole 259-byte block, since the check needs the 3 bytes after the data.
    EXPECT_TRUE(TPRJReader::ValidateData(r.GetEepromBuffer()->constData() + 2 * 259, 259));
    EXPECT_EQ(r.CRCPageCount(), 1);
    EXPECT_EQ(r.TotalProjectByteSize(), 0) << "sizes of a file stay unset";
}

TEST_F(ProjectStore, StartPagesAreTheRebuiltConsecutiveOnes)
{
    // Each pair is a start page and its chain word. FIRST fills pages 1 to 20, so pages 21 to 39
    // are a gap in front of SECOND.
    StoreContents::putTable(programmer(), {{1, 1}, {40, 40}});
    StoreContents::putProject(programmer(), project("FIRST", 15), 1); // 20 blocks
    StoreContents::putProject(programmer(), project("SECOND", 2), 40);
    std::vector<std::pair<int, int>> progress;
    TBPCReader store;
    store.OnPageProgressEvent = [&](TBPCReader &sender, int page, int total) {
        EXPECT_EQ(&sender, &store);
        progress.emplace_back(page, total);
    };
    ASSERT_EQ(read(store, true), TBPCReader::StoreRead);
    ASSERT_EQ(store.NumProjects(), 2);
    EXPECT_EQ(store.GetProjectStartAddress(0), 1);
    // The reader closes the gap: 1 + 20 = 21, though the project was read from page 40.
    EXPECT_EQ(store.GetProjectStartAddress(1), 21);
    EXPECT_EQ(store.GetPATAddress(1) >> 16, 21u) << "nothing is chained after a headers-only read";
    // The address inside the configuration follows the rebuilt start, 21 + 3 = 24, and not the
    // page 40 where the project lies in the store.
    EXPECT_EQ(ConfigImage(*store.GetConfigImage(1)).word(ConfigImage::ExtFlashCodeStart), 24);
    // A headers-only read fetches no flash pages, so there is no buffer at all and callers must
    // expect a null pointer.
    EXPECT_EQ(store.GetFlashBuffer(0), nullptr);
    // Two pages per project, each with the pages in use (40 + 7).
    const std::vector<std::pair<int, int>> expected{{0, 47}, {1, 47}, {2, 47}, {3, 47}};
    EXPECT_EQ(progress, expected);
}

TEST_F(ProjectStore, InconsistentStores)
{
    ProjectBuilder accented = project("NAME", 2);
    accented.projectName = QByteArray("CAF\xA9", 4);
    ProjectBuilder blank = project("", 2);
    blank.projectName = QByteArray(32, ' ');
    struct Case {
        const char *what;
        std::vector<std::pair<std::uint16_t, std::uint16_t>> table;
        ProjectBuilder second;
    };
    // FIRST takes pages 1 to 7, so a second project at 8 fits exactly and each case breaks a
    // single rule. In {8, 9} the start page is right and the chain word is wrong.
    const Case cases[] = {
        {"a start page used twice", {{1, 1}, {1, 1}}, project("OTHER", 2)},
        {"a chain word neither 0 nor the start page", {{1, 1}, {8, 9}}, project("OTHER", 2)},
        {"a name byte above 0x7F", {{1, 1}, {8, 8}}, accented},
        {"a blank name", {{1, 1}, {8, 8}}, blank},
    };
    for (const Case &c : cases) {
        SimProgrammer &p = programmer();
        // Drops the pages of the case before, so each case is judged on its own table and
        // projects.
        p.projectStore.clear();
        StoreContents::putTable(p, c.table);
        StoreContents::putProject(p, project("FIRST", 2), 1); // 7 blocks
        StoreContents::putProject(p, c.second, 8);
        TBPCReader store;
        EXPECT_EQ(read(store, true), TBPCReader::StoreInconsistent) << c.what;
    }
    // Without the checks the same pages are read twice, and the copy is refused.
    ScriptedPrompts prompts;
    prompts.answerMessage(OperatorPrompts::ResultOk, QStringLiteral("This Unique ID 'FIRST'is already in use"));
    programmer().projectStore.clear();
    StoreContents::putTable(programmer(), {{1, 1}, {1, 1}});
    StoreContents::putProject(programmer(), project("FIRST", 2), 1);
    TBPCReader store;
    // Both table entries lead to FIRST at page 1. The second copy brings up the prompt about the
    // ID, is left out after OK, and the read still counts as successful with one project.
    EXPECT_EQ(read(store, true, true), TBPCReader::StoreRead);
    EXPECT_EQ(store.NumProjects(), 1);
}

TEST_F(ProjectStore, EmptyFailedAndCancelledReads)
{
    StoreContents::putTable(programmer(), {});
    int events = 0;
    TBPCReader empty;
    empty.OnPageProgressEvent = [&](TBPCReader &, int, int) { ++events; };
    EXPECT_EQ(read(empty, true), TBPCReader::StoreRead);
    EXPECT_EQ(empty.NumProjects(), 0);
    // An empty table has no project pages to read, so no progress is reported.
    EXPECT_EQ(events, 0);

    StoreContents::putTable(programmer(), {{1, 1}, {10, 10}});
    StoreContents::putProject(programmer(), project("FIRST", 4), 1); // 9 blocks
    StoreContents::putProject(programmer(), project("SECOND", 4), 10);
    // Reads: table, last header, then header and configuration of each project.
    for (int failing = 1; failing <= 6; ++failing) {
        programmer().failNthCommand(SimCommand::PageRead, failing, false);
        TBPCReader store;
        EXPECT_EQ(read(store, true), TBPCReader::StoreReadFailed) << "read " << failing;
    }

    TBPCReader cancelled;
    // The flag is set from inside the progress callback, while the read is running. A cancelled
    // read reports the same code as a failed one and keeps no projects.
    cancelled.OnPageProgressEvent = [&](TBPCReader &sender, int page, int) {
        if (page == 4) // the second flash page of the first project
            sender.CancelPreview = true;
    };
    EXPECT_EQ(read(cancelled, false), TBPCReader::StoreReadFailed);
    EXPECT_EQ(cancelled.NumProjects(), 0);
    // A fresh reader on the same programmer succeeds, so neither the withheld replies nor the
    // cancelled read leave anything behind that disturbs the next one.
    TBPCReader whole;
    EXPECT_EQ(read(whole, false), TBPCReader::StoreRead);
    EXPECT_EQ(whole.NumProjects(), 2);
}

} // namespace
