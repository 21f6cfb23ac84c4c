// The page write loop: the shape of the exchanges (address pointer, blocks, halves, chunks,
// retries), its texts and statistics, the link settings it restores on every way out, and a
// polled write spread over timer ticks.

#include "jobs/ProgrammingData.h"

#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "link/ProtocolConstants.h"

#include "commands/FakeLink.h"
#include "TransferTestSupport.h"
#include "common/QtPrinters.h"
#include "common/SimulatedBus.h"
#include "common/TestEngine.h"

#include <gtest/gtest.h>

#include <array>

namespace {

// Runs whole page writes against a fake link, then checks the recorded requests, texts and link
// settings. A test puts an image into channel 0's write buffer with prepare(), queues the link's
// answers, calls run() and reads codes(), sent(), message and wait. Queued answers are used up in
// exchange order, address pointers included, and an empty queue answers with success. The second
// fixture, further down, drives simulated programmers on two channels, where one write spans many
// ticks and its position travels in the script line between them.
class PageWriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        engine.services().link = &link;
        link.timeout = 200;
        link.attempts = 3;
        frame.SetAddressNode(0);
        frame.SetMUXCount(0);
        engine.ChannelFrames[0] = &frame;
        engine.AutoProgram = true;
        // The diagnostics that close every write come from a programmer without trouble;
        // they are neither recorded nor taken from the queue.
        link.responder = diagnostics;
    }

    // Returning nullopt hands the request on to the answer queue, so queued answers line up with
    // the pointer and block exchanges alone. A test that installs its own responder has to fall
    // back on this one, or the closing diagnostics would use up answers and show up in codes().
    static std::optional<FakeLink::Answer> diagnostics(const FakeLink::Request &r)
    {
        if (r.code == WireCommand::ReadDiagnostics)
            return FakeLink::Answer{true, 0, QByteArray(51, '\0')};
        return std::nullopt;
    }

    // A write of the image with the given command, start and address unit.
    PageWrite prepare(const QByteArray &image, int command = WireCommand::NmbFlashWrite, int start = 0,
                      int unit = 256)
    {
        QString error;
        // This must come before the copy: it sizes the buffer and fills the requested length with
        // 0xFF, so copying first would overrun an empty buffer or lose the image. EXPECT is used
        // because the ASSERT macros return without a value, which a function returning PageWrite
        // can't do.
        EXPECT_TRUE(data.CreateWriteBuffer(0, int(image.size()), error));
        std::copy(image.begin(), image.end(), engine.WriteBuffer[0].begin());
        PageWrite w;
        w.command = command;
        w.start = start;
        w.length = int(image.size());
        w.lineStart = start;
        w.lineLength = int(image.size());
        w.unit = unit;
        return w;
    }
    bool run(const PageWrite &w)
    {
        // Both outputs are reset so that a text or wait flag from an earlier write in the same
        // test can't satisfy a check on this one. The link's requests are kept; a test that writes
        // repeatedly clears those itself.
        message.clear();
        wait = false;
        return data.WritePages(w, message, wait);
    }
    QList<int> codes() const
    {
        QList<int> out;
        for (const FakeLink::Request &r : link.requests)
            out << r.code;
        return out;
    }
    // Keeps one entry per exchange, so a refused block and its retry both appear. Joining the
    // entries gives back the image only when no block was repeated, skipped or padded.
    QList<QByteArray> sent(int code) const
    {
        QList<QByteArray> out;
        for (const FakeLink::Request &r : link.requests)
            if (r.code == code)
                out << r.data;
        return out;
    }
    // Collects the texts the loop puts in the channel's status row, in order.
    void watchProgress()
    {
        // The list is shared between the observer and the fixture: the lambda keeps its own
        // reference, so a list replaced by a later watchProgress() call stays valid for as long as
        // the old observer exists.
        auto texts = std::make_shared<QStringList>();
        frame.setChangeObserver([this, texts] {
            const PellList &rows = frame.lvChannels;
            // The status text is read from column 1 of the row before the last. The observer runs
            // on frame changes of other kinds too, so empty texts and repeats of the last one are
            // dropped, leaving one entry per new text.
            const QString text = rows.rows[rows.count() - 2].value(1);
            if (!text.isEmpty() && (texts->isEmpty() || texts->last() != text))
                texts->append(text);
        });
        m_progress = texts;
    }
    QStringList progress() const { return m_progress ? *m_progress : QStringList(); }

    TestEngine engine;
    FakeLink link;
    PellState frame;
    // Members are initialised in declaration order, so this reference has to stay below engine,
    // which it is obtained from.
    ProgrammingData &data = ProgrammingData::of(engine);
    QString message;
    bool wait = false;
    std::shared_ptr<QStringList> m_progress;
};

constexpr int SetAddress = WireCommand::NmbSetAddress;
constexpr int Flash = WireCommand::NmbFlashWrite;

// The target advances its own pointer after each block, so contiguous data needs a single address
// exchange. 1000 bytes in 256-byte blocks make three full blocks and one of 232. The start 0x400
// divided by the unit of 256 gives 4, sent as 00 04.
TEST_F(PageWriteTest, ContiguousImageSetsThePointerOnceAndSendsEveryByte)
{
    const QByteArray image = randomImage(1000, 1);
    ASSERT_TRUE(run(prepare(image, Flash, 0x400)));
    EXPECT_EQ(codes(), (QList<int>{SetAddress, Flash, Flash, Flash, Flash}));
    EXPECT_EQ(sent(SetAddress).first(), bytes({0x00, 0x04})) << "the pointer counts in 256-byte units";
    EXPECT_EQ(sent(Flash).join(), image);
    EXPECT_EQ(link.requests.first().address, '0');
    EXPECT_FALSE(wait);
}

// With a unit of 1 the 256 bytes form four 64-byte blocks, of which the first and third are blank.
// The opening pointer to 0x100 is sent regardless. Each skipped block leaves the target's pointer
// behind, so block 1 needs a new pointer to 0x140 and block 3 one to 0x1C0.
TEST_F(PageWriteTest, BlankBlocksCostNoExchangeAndThePointerFollowsTheData)
{
    QByteArray image = randomImage(256, 2);
    image.replace(0, 64, QByteArray(64, char(0xFF)));
    image.replace(128, 64, QByteArray(64, char(0xFF)));
    frame.SkipBlankPageWrite = true;
    ASSERT_TRUE(run(prepare(image, Flash, 0x100, 1)));
    EXPECT_EQ(codes(), (QList<int>{SetAddress, SetAddress, Flash, SetAddress, Flash}));
    EXPECT_EQ(sent(SetAddress), (QList<QByteArray>{bytes({1, 0x00}), bytes({1, 0x40}), bytes({1, 0xC0})}));
    EXPECT_EQ(sent(Flash), (QList<QByteArray>{image.mid(64, 64), image.mid(192, 64)}));

    // The same image with skipping off writes the blank blocks as well, and since no gap arises
    // the opening pointer is enough.
    link.requests.clear();
    frame.SkipBlankPageWrite = false;
    ASSERT_TRUE(run(prepare(image, Flash, 0x100, 1)));
    EXPECT_EQ(codes(), (QList<int>{SetAddress, Flash, Flash, Flash, Flash}));
}

// Pins the threshold of the blank test: 16 bytes of 0xFF are still written with skipping on, while
// 17 bytes are tested, found blank and skipped. The skipped write still succeeds and counts its
// single page in the statistics.
TEST_F(PageWriteTest, ShortImagesGetNoBlankTest)
{
    frame.SkipBlankPageWrite = true;
    ASSERT_TRUE(run(prepare(QByteArray(16, char(0xFF)), Flash, 0, 1)));
    EXPECT_EQ(codes(), (QList<int>{SetAddress, Flash}));

    link.requests.clear();
    ASSERT_TRUE(run(prepare(QByteArray(17, char(0xFF)), Flash, 0, 1)));
    EXPECT_EQ(codes(), (QList<int>{SetAddress})) << "only the first address pointer";
    EXPECT_TRUE(message.contains(QStringLiteral("Skipped pages (all 0xFF data):\t\t1")));
}

// After a refused block the target's pointer can't be relied on, so the retry sends the address
// again before the same data.
TEST_F(PageWriteTest, FailedBlockIsRetriedFromAFreshPointer)
{
    const QByteArray image = randomImage(128, 3);
    // The first answer accepts the pointer and the second refuses block 0; the later exchanges
    // find the queue empty and succeed.
    link.answers = {{}, {false, TBrixComs::CommsBadChecksum, {}}};
    ASSERT_TRUE(run(prepare(image, Flash, 0, 1)));
    EXPECT_EQ(codes(), (QList<int>{SetAddress, Flash, SetAddress, Flash, Flash}));
    EXPECT_EQ(sent(SetAddress), (QList<QByteArray>{bytes({0, 0}), bytes({0, 0})}));
    // The first Flash entry is the refused attempt. Dropping it leaves block 0's retry and block
    // 1, which together must be the 128-byte image without loss or repetition.
    EXPECT_EQ(sent(Flash).mid(1).join(), image);
}

// A 512-byte block travels as two 256-byte halves, the lower one loaded first and the upper one
// sent with the flash command. The image ends 100 bytes into its second block, so 156 bytes of
// 0xFF complete that lower half, and the upper half is 0xFF throughout although no image byte
// falls in it.
TEST_F(PageWriteTest, SplitBlocksTravelInWholeHalvesPastTheImage)
{
    const QByteArray image = randomImage(612, 4);
    // prepare() must run before the stale bytes are laid down, because it is what sizes the
    // buffer. The 0x11 filler makes the check meaningful: with the buffer's usual 0xFF margin,
    // sending bytes from past the image would look the same as correct padding.
    PageWrite w = prepare(image, Flash, 0, 512);
    // An earlier, longer write left its bytes past this image.
    std::fill(engine.WriteBuffer[0].begin() + 612, engine.WriteBuffer[0].end(), '\x11');
    ASSERT_TRUE(run(w));
    constexpr int Lower = WireCommand::LoadLowerPagePreFlashWrite;
    EXPECT_EQ(codes(), (QList<int>{SetAddress, Lower, Flash, Lower, Flash}));
    // mid(1) leaves out the address pointer, whose data is two bytes rather than a half block.
    for (const FakeLink::Request &r : link.requests.mid(1))
        EXPECT_EQ(r.data.size(), 256);
    EXPECT_EQ(sent(Lower)[1], image.mid(512) + QByteArray(156, char(0xFF)));
    EXPECT_EQ(sent(Flash)[1], QByteArray(256, char(0xFF)));
    EXPECT_EQ(sent(Lower)[0] + sent(Flash)[0], image.left(512));
}

// For family 25 a chunk is cut where the address reaches a multiple of 0x800. From 0x07C0 that is
// 64 bytes away, so the 600 bytes go out as 64, 256, 256 and 24. The cut leaves no gap, so the
// pointer is not sent again.
TEST_F(PageWriteTest, SigmaChunksNeverCrossA2KiBBoundary)
{
    frame.MicroType = QChar(25);
    const QByteArray image = randomImage(600, 5);
    ASSERT_TRUE(run(prepare(image, Flash, 0x07C0, 1)));
    EXPECT_EQ(codes(), (QList<int>{SetAddress, Flash, Flash, Flash, Flash}));
    EXPECT_EQ(sent(SetAddress).first(), bytes({0x07, 0xC0}));
    QList<int> sizes;
    for (const QByteArray &chunk : sent(Flash))
        sizes << int(chunk.size());
    EXPECT_EQ(sizes, (QList<int>{64, 256, 256, 24}));
    EXPECT_EQ(sent(Flash).join(), image);
}

// Blank bytes at the edges of a chunk are trimmed and the pointer is moved to the first byte that
// is sent. The first chunk loses 10 bytes and starts at 10 with 246 left. The second loses 45, so
// it starts at 256 + 45 = 301, which is 0x012D.
TEST_F(PageWriteTest, SigmaTrimsBlankEndsAndMovesThePointerOverTheGaps)
{
    frame.MicroType = QChar(25);
    engine.SkipLeadingAndTrailing0xFF = true;
    QByteArray image = randomImage(512, 6);
    image.replace(0, 10, QByteArray(10, char(0xFF)));
    image.replace(256, 45, QByteArray(45, char(0xFF)));
    ASSERT_TRUE(run(prepare(image, Flash, 0, 1)));
    EXPECT_EQ(codes(), (QList<int>{SetAddress, SetAddress, Flash, SetAddress, Flash}));
    EXPECT_EQ(sent(SetAddress), (QList<QByteArray>{bytes({0, 0}), bytes({0, 10}), bytes({0x01, 0x2D})}));
    EXPECT_EQ(sent(Flash), (QList<QByteArray>{image.mid(10, 246), image.mid(301)}));
    // The reported page size is the family's block size of 256, not the address unit of 1 or the
    // length of a trimmed chunk.
    EXPECT_TRUE(message.contains(QStringLiteral("Page size:\t\t256")));
}

// The total counts a partial last page, so 600 bytes are three pages of 256, while 512 bytes are
// exactly two with no extra one. A 300-byte image also needs two blocks but shows no location
// text.
TEST_F(PageWriteTest, LocationTextsNamePageOfTotal)
{
    struct Case
    {
        int length;
        QStringList texts;
    };
    const Case cases[] = {
        {600,
         {QStringLiteral("Writing to location 0x000000 (Page 1 of 3)"),
          QStringLiteral("Writing to location 0x000100 (Page 2 of 3)"),
          QStringLiteral("Writing to location 0x000200 (Page 3 of 3)")}},
        {512,
         {QStringLiteral("Writing to location 0x000000 (Page 1 of 2)"),
          QStringLiteral("Writing to location 0x000100 (Page 2 of 2)")}},
        {300, {}},
    };
    for (const Case &c : cases) {
        // The status is cleared before the new observer is installed, so the clearing itself can't
        // add an entry and the texts of the previous case don't carry over.
        frame.ClearMUXStatus();
        watchProgress();
        ASSERT_TRUE(run(prepare(randomImage(c.length, 7), Flash, 0, 256)));
        EXPECT_EQ(progress(), c.texts) << c.length;
    }
    frame.ClearMUXStatus();
    frame.SkipBlankPageWrite = true;
    watchProgress();
    // Blank pages are announced too, with the same numbering but a different verb, so the page
    // count stays that of the whole image even when nothing is written.
    ASSERT_TRUE(run(prepare(QByteArray(600, char(0xFF)), Flash, 0, 256)));
    EXPECT_EQ(progress(), (QStringList{QStringLiteral("Skipping location 0x000000 (Page 1 of 3)"),
                                       QStringLiteral("Skipping location 0x000100 (Page 2 of 3)"),
                                       QStringLiteral("Skipping location 0x000200 (Page 3 of 3)")}));
}

// Compares a plain write with one that skips a page, since the statistics take a longer form once
// pages were skipped. The captions name an inclusive range: 600 bytes from 0x100 end at 0x100 +
// 0x258 - 1 = 0x357.
TEST_F(PageWriteTest, StatisticsInBothFormsAndTheCaption)
{
    QStringList events;
    engine.OnScriptMessage = [&](int, const QString &text) { events << text; };
    QList<std::pair<int, int>> progressEvents;
    engine.OnScriptProgress = [&](int, int value, int total) { progressEvents.append({value, total}); };

    PageWrite w = prepare(randomImage(600, 8), Flash, 0x100, 256);
    w.statusText = QStringLiteral("'Boot'");
    w.source = QStringLiteral("FILE");
    w.fileName = QStringLiteral("app.hex");
    w.append = true;
    ASSERT_TRUE(run(w));
    EXPECT_EQ(message, QStringLiteral("\nProgramming Statistics\nProgrammed pages:\t3\nPage size:\t\t256"));
    EXPECT_EQ(frame.AdditionalInformation, message);
    EXPECT_TRUE(events.isEmpty());
    // Progress carries the zero-based index of the block, so three pages report 0, 1 and 2 and the
    // value doesn't reach the total.
    EXPECT_EQ(progressEvents, (QList<std::pair<int, int>>{{0, 3}, {1, 3}, {2, 3}}));
    EXPECT_EQ(frame.GetCurrentStatusCaption(),
              QStringLiteral("Operation: Writing to Flash - 'Boot'\nFile name: app.hex\n"
                             "Programming from 0x000100 to 0x000357\n"));
    EXPECT_EQ(frame.SuccessMessage, QStringLiteral("\nOperation: Flash Programming - 'Boot'\nFile name: app.hex\n"
                                                   "Programmed from 0x000100 to 0x000357\n"));

    QByteArray blanks = randomImage(600, 9);
    // Blanking bytes 256 to 511 empties the middle page exactly, which gives three pages in total,
    // two programmed and one skipped. The last write position is the start of the last page
    // written, 2 * 256 = 0x0200, not the end of the data.
    blanks.replace(256, 256, QByteArray(256, char(0xFF)));
    frame.SkipBlankPageWrite = true;
    w = prepare(blanks, WireCommand::NmbEepromWrite, 0, 256);
    w.source = QStringLiteral("DWORD");
    w.value = QStringLiteral("0x1234");
    ASSERT_TRUE(run(w));
    const QString skipped = QStringLiteral("\nProgramming Statistics\nTotal number of pages:\t\t\t3\n"
                                           "Programmed pages (non 0xFF data):\t\t2\n"
                                           "Skipped pages (all 0xFF data):\t\t1\n"
                                           "Last write position:\t\t\t0x0200\nPage size:\t\t\t\t256");
    EXPECT_EQ(message, skipped);
    EXPECT_EQ(events, QStringList{skipped});
    // A source other than FILE shows its value in place of the file name. No statusText was set
    // for this write, so the caption has nothing between the dash and the line break.
    EXPECT_EQ(frame.GetCurrentStatusCaption(),
              QStringLiteral("Operation: Writing to Eeprom - \nDWORD: 0x1234\nProgramming from 0x000000 to 0x000257\n"));
}

// The memory name depends on the command and, for the second memory, on the family: 26 gives Erase
// Sector where 0 gives Eeprom. The time-out advice is added for CommsTimeout but not for a
// checksum error, and it quotes 1000 ms, the raised time-out of the write, not the 200 ms the link
// started with.
TEST_F(PageWriteTest, FailureTextsNameTheMemoryAndTheTimeOut)
{
    struct Case
    {
        int command;
        int family;
        quint8 error;
        QString text;
    };
    const QString advice = QStringLiteral("\nFailed writing page 0 of 2\nCommunications Timeout Error, Timeout is set "
                                          "to be 1000ms.\nTry increasing the Communications Timeout");
    const Case cases[] = {
        {Flash, 0, TBrixComs::CommsTimeout,
         QStringLiteral("Bad\nFailed to write data to target FLASH memory.%DIAGNOSTICS%") + advice},
        {WireCommand::NmbEepromWrite, 26, TBrixComs::CommsBadChecksum,
         QStringLiteral("Bad\nFailed to write data to target Erase Sector memory.%DIAGNOSTICS%")},
        {WireCommand::NmbEepromWrite, 0, TBrixComs::CommsOk,
         QStringLiteral("Bad\nFailed to write data to target Eeprom memory.%DIAGNOSTICS%")},
        {WireCommand::WriteTargetRam, 0, TBrixComs::CommsTimeout,
         QStringLiteral("Bad\nFailed to write data to target RAM memory.%DIAGNOSTICS%") + advice},
    };
    for (const Case &c : cases) {
        frame.MicroType = QChar(c.family);
        link.requests.clear();
        const FakeLink::Answer refused{false, c.error, {}};
        // The answers alternate between an accepted pointer and a refused block. With three
        // attempts that makes six exchanges, all on block 0, hence page 0 of 2 for 128 bytes in
        // 64-byte blocks.
        link.answers = {{}, refused, {}, refused, {}, refused};
        PageWrite w = prepare(randomImage(128, 10), c.command, 0, 1);
        w.errorText = QStringLiteral("Bad\n");
        EXPECT_FALSE(run(w));
        EXPECT_EQ(message, c.text) << c.command;
        EXPECT_EQ(link.requests.size(), 6) << "three tries, each after a fresh pointer";
    }
}

// Fast commands need FastWrite on the engine, fastAllowed on the write and a single brix, and
// commands 30 and 32 have fast forms, 71 and 72. 319 bytes make five blocks, of which the first
// three go fast. 320 bytes also make five blocks, but the choice behaves as for a count of six, so
// four go fast.
TEST_F(PageWriteTest, FastCommandsCarryAllButTheLastTwoPagesOfTheCount)
{
    struct Case
    {
        int command;
        int length;
        bool fastWrite;
        bool allowed;
        int brix;
        QList<int> blocks;
    };
    const Case cases[] = {
        {Flash, 319, true, true, 1, {71, 71, 71, 30, 30}},
        {Flash, 320, true, true, 1, {71, 71, 71, 71, 30}},
        {WireCommand::NmbEepromWrite, 319, true, true, 1, {72, 72, 72, 32, 32}},
        {Flash, 319, true, false, 1, {30, 30, 30, 30, 30}},
        {Flash, 319, false, true, 1, {30, 30, 30, 30, 30}},
        {WireCommand::WriteTargetRam, 319, true, true, 1, {83, 83, 83, 83, 83}},
        {Flash, 319, true, true, 2, {54}},
    };
    for (const Case &c : cases) {
        link.requests.clear();
        engine.FastWrite = c.fastWrite;
        engine.iNumBrix = c.brix;
        PageWrite w = prepare(randomImage(c.length, 11), c.command, 0, 1);
        w.fastAllowed = c.allowed;
        ASSERT_TRUE(run(w));
        // mid(1) drops the opening pointer. With two brix a lone polled block is left, because the
        // write returns after its first block and the remaining ones wait for later calls.
        EXPECT_EQ(codes().mid(1), c.blocks) << c.command << " " << c.length;
    }
}

// Each pair of bytes is exchanged on its way out, so 1 2 3 4 becomes 2 1 4 3. The swap flag
// belongs to a memory: SwapEepromBytes must leave a flash write's order alone.
TEST_F(PageWriteTest, SwappedMemoriesSendEachWordByteSwapped)
{
    frame.SwapFlashBytes = true;
    ASSERT_TRUE(run(prepare(bytes({1, 2, 3, 4, 5, 6}), Flash, 0, 1)));
    EXPECT_EQ(sent(Flash), QList<QByteArray>{bytes({2, 1, 4, 3, 6, 5})});
    frame.SwapFlashBytes = false;
    frame.SwapEepromBytes = true;
    link.requests.clear();
    ASSERT_TRUE(run(prepare(bytes({1, 2, 3, 4}), Flash, 0, 1)));
    EXPECT_EQ(sent(Flash), QList<QByteArray>{bytes({1, 2, 3, 4})});
}

TEST_F(PageWriteTest, BlockWritesWaitAtLeastTheDevicesWriteTimeOut)
{
    QList<int> timeouts;
    // The time-out has to be sampled while an exchange is running, because it is already back at
    // 200 once run() returns. Diagnostics are left out of the samples so that the list holds the
    // pointer and the two blocks of the 100-byte image.
    link.responder = [&](const FakeLink::Request &r) -> std::optional<FakeLink::Answer> {
        if (r.code != WireCommand::ReadDiagnostics)
            timeouts << link.timeout;
        return diagnostics(r);
    };
    engine.MinimumWriteTimeout = 3000;
    ASSERT_TRUE(run(prepare(randomImage(100, 12), Flash, 0, 1)));
    // The pointer goes out at 1000 ms, and MinimumWriteTimeout raises the blocks to 3000. The
    // check of ScriptTimeout below guards the engine's own copy of the setting, which must come
    // back as well.
    EXPECT_EQ(timeouts, (QList<int>{1000, 3000, 3000}));
    EXPECT_EQ(link.timeout, 200);
    EXPECT_EQ(engine.ScriptTimeout, 200);
}

// Every way out of a write leaves the link's attempts and time-out as they were.
TEST_F(PageWriteTest, EveryExitRestoresAttemptsAndTimeOut)
{
    // arrange runs after the loop has reset the shared state, so a case states just what differs
    // from a normal write. A null message means the text is not checked.
    struct Case
    {
        const char *name;
        std::function<void()> arrange;
        bool result;
        QString message;
    };
    const FakeLink::Answer refused{false, TBrixComs::CommsTimeout, {}};
    // The refusals also show what is retried. One refused opening pointer ends the write, and so
    // does one refused sigma chunk; the queue is empty after that refusal, so a second try would
    // have succeeded. An ordinary block has to be refused three times, with a pointer accepted
    // before each retry.
    const Case cases[] = {
        {"completed", [] {}, true, QStringLiteral("\nProgramming Statistics\nProgrammed pages:\t2\nPage size:\t\t64")},
        {"first pointer refused", [&] { link.answers = {refused}; }, false,
         QStringLiteral("Failed to Set Address Pointer!")},
        {"pointer refused on every retry", [&] { link.answers = {{}, refused, refused, refused, refused, refused}; },
         false, QStringLiteral("Failed to Set Address Pointer!")},
        {"block refused", [&] { link.answers = {{}, refused, {}, refused, {}, refused}; }, false, QString()},
        {"auto programming switched off", [&] { engine.AutoProgram = false; }, false,
         QStringLiteral("Written New Value OK")},
        {"aborted", [&] { frame.Aborted = true; }, true, QStringLiteral("Written New Value OK")},
        {"polled", [&] { engine.iNumBrix = 2; }, true, QStringLiteral("Written New Value OK")},
        {"sigma chunk refused", [&] { frame.MicroType = QChar(25); link.answers = {{}, refused}; }, false, QString()},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // Attempts and time-out are set afresh for each case, so a setting that one exit failed to
        // restore is reported under that case's name and doesn't spoil the next one.
        link.timeout = 200;
        link.attempts = 3;
        link.answers.clear();
        frame.MicroType = QChar(0);
        frame.Aborted = false;
        engine.AutoProgram = true;
        engine.iNumBrix = 1;
        c.arrange();
        const PageWrite w = prepare(randomImage(100, 13), Flash, 0, 1);
        EXPECT_EQ(run(w), c.result);
        // isNull() is tested rather than isEmpty(), so a case could still demand an empty text.
        if (!c.message.isNull()) {
            EXPECT_EQ(message, c.message);
        }
        EXPECT_EQ(link.attempts, 3);
        EXPECT_EQ(link.timeout, 200);
    }
}

// The abort flag is noticed after a block has gone out, so one of the four blocks of the 200-byte
// image is sent. WritePages still returns true; the abort is reported through the frame's error
// message, and the flag is cleared so that it can't stop the next operation.
TEST_F(PageWriteTest, AbortRunsTheFailurePathWithTheLinkRestored)
{
    QList<int> statusTimeouts;
    link.responder = [&](const FakeLink::Request &r) -> std::optional<FakeLink::Answer> {
        if (r.code == WireCommand::SystemStatus) {
            // The failure path sends its status request from inside the write. Recording the
            // time-out at that moment proves that the link was restored before the failure path
            // ran, which a check after the return could not tell apart.
            statusTimeouts << link.timeout;
            return FakeLink::Answer{true, 0, bytes({0, 0, 33, 0})};
        }
        return diagnostics(r);
    };
    frame.Aborted = true;
    ASSERT_TRUE(run(prepare(randomImage(200, 14), Flash, 0, 1)));
    EXPECT_EQ(codes(), (QList<int>{SetAddress, Flash})) << "one block, then the abort";
    EXPECT_EQ(statusTimeouts, QList<int>{200}) << "the failure path asks for the status at the link's own time-out";
    EXPECT_TRUE(frame.GetCurrentErrorMessage().startsWith(QStringLiteral("Operator Aborted")));
    EXPECT_FALSE(frame.Aborted);
}

// With zero attempts the block loop has no try to make, so the write must fail rather than count
// an unsent block as done. The opening pointer isn't governed by that count and is still sent. The
// zero itself must survive the restore.
TEST_F(PageWriteTest, NoAttemptsFailsTheFirstBlockWithoutAnExchange)
{
    link.attempts = 0;
    EXPECT_FALSE(run(prepare(randomImage(100, 15), Flash, 0, 1)));
    EXPECT_EQ(codes(), QList<int>{SetAddress});
    EXPECT_EQ(message, QStringLiteral("Failed to write data to target FLASH memory.%DIAGNOSTICS%"));
    EXPECT_EQ(link.attempts, 0);
}

// The length claims 100 bytes but prepare() was not called, so the channel's buffer is empty. The
// write has to stop before its first exchange, since the target would otherwise be addressed with
// no data to follow.
TEST_F(PageWriteTest, TheImageMustBeInTheBuffer)
{
    PageWrite w;
    w.command = Flash;
    w.length = 100;
    EXPECT_FALSE(run(w));
    EXPECT_EQ(message, QStringLiteral("Failed to open create write data buffer."));
    EXPECT_TRUE(link.requests.isEmpty());
}

TEST(PageWriteLines, OnlyTheContinuationFormIsAContinuation)
{
    EXPECT_TRUE(ProgrammingData::IsContinuationLine(QStringLiteral("NMBPOLLEDFLASHWRITE WAIT 3 600")));
    EXPECT_TRUE(ProgrammingData::IsContinuationLine(QStringLiteral("NMBPOLLEDEEPROMWRITE WAIT 0 16")));
    // Numbers out of bounds are the continuation's own failure, not a new write.
    EXPECT_TRUE(ProgrammingData::IsContinuationLine(QStringLiteral("NMBPOLLEDFLASHWRITE WAIT -1 600")));
    // A continuation is the command, one space, WAIT and exactly two integers, with nothing after
    // them. The rejected lines include file names containing WAIT: taking such a line for a
    // continuation would resume a write instead of starting one.
    for (const char *line : {"NMBPOLLEDFLASHWRITE 0 -1 FILE #C:\\AWAIT.HEX#", "NMBPOLLEDFLASHWRITE 0 -1 FILE #WAIT 1 2",
                             "NMBPOLLEDFLASHWRITE WAIT 3", "NMBPOLLEDFLASHWRITE WAIT 3 600 FILE", "WAIT 3 600",
                             "NMBPOLLEDFLASHWRITE WAIT X 600", "NMBPOLLEDFLASHWRITE  WAIT 3 600"})
        EXPECT_FALSE(ProgrammingData::IsContinuationLine(QLatin1String(line))) << line;
}

// A polled write on two channels: one block per channel and tick, the programmer's status
// polled in between, the fast commands never used.
class PolledWriteTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        bus.attachChannels(engine, frames);
        engine.Coms.setTimeout(100);
        engine.Coms.SetAttempts(2);
        engine.AutoProgram = true;
        engine.FastWrite = true;
        for (int ch = 0; ch < 2; ++ch) {
            SimProgrammer &p = bus.programmer(ch);
            p.systemState = SimState::NimbusMode;
            p.testFlashUnit = 1;
            engine.ScriptLines[std::size_t(ch)] = {QStringLiteral("NMBFLASHWRITE 0 -1 FILE #IMAGE.BIN#"),
                                                   QStringLiteral("NEXT")};
        }
    }

    PageWrite prepare(int channel, const QByteArray &image)
    {
        QString error;
        EXPECT_TRUE(data.CreateWriteBuffer(channel, int(image.size()), error));
        std::copy(image.begin(), image.end(), engine.WriteBuffer[std::size_t(channel)].begin());
        PageWrite w;
        w.channel = channel;
        w.command = WireCommand::NmbFlashWrite;
        w.length = int(image.size());
        w.lineLength = w.length;
        w.unit = 1;
        // Fast writing is allowed here and switched on in the engine, so the absence of fast
        // commands in these tests comes from polling and not from a missing permission.
        w.fastAllowed = true;
        return w;
    }
    // One tick of the main loop for a waiting channel: its status, then its line.
    bool tick(int channel, bool &waiting)
    {
        // The status is fetched first because ContinueWrite judges the channel by the last status
        // received. Without this call it would keep seeing the old state.
        engine.programmer().GetSystemStatus(channel, 1, false);
        message.clear();
        waiting = false;
        // The line is read again on every tick, as it holds the write's position and is rewritten
        // when a block goes out. A saved copy would name a block that was already sent.
        const QString line = engine.ScriptLines[std::size_t(channel)][0].toUpper();
        return data.ContinueWrite(WireCommand::NmbPolledFlashWrite, channel, line, message, waiting);
    }

    TestEngine engine;
    std::array<PellState, 2> frames;
    SimulatedBus bus;
    ProgrammingData &data = ProgrammingData::of(engine);
    QString message;
};

TEST_F(PolledWriteTest, TwoChannelsWriteOneBlockPerTick)
{
    const QByteArray images[2] = {randomImage(600, 20), randomImage(300, 21)};
    bool waiting[2] = {false, false};
    for (int ch = 0; ch < 2; ++ch) {
        ASSERT_TRUE(data.WritePages(prepare(ch, images[ch]), message, waiting[ch]));
        EXPECT_TRUE(waiting[ch]);
    }
    // The two numbers are the block to continue with and the image length. WritePages has sent
    // block 0 itself, so both channels continue at 1.
    EXPECT_EQ(engine.ScriptLines[0][0], QStringLiteral("NMBPOLLEDFLASHWRITE WAIT 1 600"));
    EXPECT_EQ(engine.ScriptLines[1][0], QStringLiteral("NMBPOLLEDFLASHWRITE WAIT 1 300"));

    int ticks = 0;
    int idleTicks = 0;
    // With 64-byte blocks the images need 10 and 5 blocks, so the channels finish at different
    // ticks and a finished one is passed over. The limit of 50 turns a write that doesn't end into
    // a failed check instead of a hang.
    while ((waiting[0] || waiting[1]) && ticks < 50) {
        ++ticks;
        for (int ch = 0; ch < 2; ++ch) {
            if (!waiting[ch])
                continue;
            const int before = int(bus.commands.size());
            ASSERT_TRUE(tick(ch, waiting[ch])) << message.toStdString();
            const QList<int> sent = bus.commands.mid(before);
            ASSERT_LE(sent.count(WireCommand::NmbPolledFlashWrite), 1) << "one block a tick";
            // A tick whose only command is the status request found the programmer still busy.
            // Such ticks must occur, or the test would not show that the write waits between
            // blocks.
            if (sent == QList<int>{WireCommand::SystemStatus})
                ++idleTicks;
        }
    }
    EXPECT_FALSE(waiting[0] || waiting[1]);
    EXPECT_GE(idleTicks, 4) << "the programmer was busy after each block";
    for (int ch = 0; ch < 2; ++ch) {
        EXPECT_EQ(bus.programmer(ch).targetFlash.read(0, int(images[ch].size())), images[ch]);
        EXPECT_TRUE(frames[std::size_t(ch)].AdditionalInformation.startsWith(
            QStringLiteral("\nProgramming Statistics\nProgrammed pages:\t")));
    }
    for (int code : bus.commands)
        EXPECT_TRUE(code == WireCommand::SystemStatus || code == WireCommand::NmbSetAddress
                    || code == WireCommand::NmbPolledFlashWrite || code == WireCommand::ReadDiagnostics)
            << code;
}

// No write is under way on the channel yet, so a well-formed continuation has nothing to resume.
// It must fail without touching the bus, and the text follows the command passed in: FLASH or
// EEPROM.
TEST_F(PolledWriteTest, ContinuationsWithoutTheirWriteSendNothing)
{
    bool waiting = false;
    const int before = int(bus.commands.size());
    EXPECT_FALSE(data.ContinueWrite(WireCommand::NmbPolledFlashWrite, 0,
                                    QStringLiteral("NMBPOLLEDFLASHWRITE WAIT 1 600"), message, waiting));
    EXPECT_EQ(message, QStringLiteral("NMB Polled FLASH Write Fail"));
    EXPECT_FALSE(data.ContinueWrite(WireCommand::NmbPolledEepromWrite, 0,
                                    QStringLiteral("NMBPOLLEDEEPROMWRITE WAIT 1 600"), message, waiting));
    EXPECT_EQ(message, QStringLiteral("NMB Polled EEPROM Write Fail"));
    EXPECT_EQ(int(bus.commands.size()), before);

    // Each line is tried against a real 600-byte write of 10 blocks: 601 is not that write's
    // length, 11 lies past its last block and -1 before its first.
    const struct
    {
        const char *line;
    } outside[] = {{"NMBPOLLEDFLASHWRITE WAIT 1 601"}, {"NMBPOLLEDFLASHWRITE WAIT 11 600"},
                   {"NMBPOLLEDFLASHWRITE WAIT -1 600"}};
    for (const auto &c : outside) {
        ASSERT_TRUE(data.WritePages(prepare(0, randomImage(600, 22)), message, waiting));
        // The polls give the programmer time to finish the opening block, so that the refusal is
        // about the numbers and not a wait. They come before sentBefore is taken and are therefore
        // not counted.
        engine.programmer().GetSystemStatus(0, 1, false);
        engine.programmer().GetSystemStatus(0, 1, false);
        const int sentBefore = int(bus.commands.size());
        EXPECT_FALSE(data.ContinueWrite(WireCommand::NmbPolledFlashWrite, 0, QLatin1String(c.line), message, waiting))
            << c.line;
        EXPECT_EQ(message, QStringLiteral("NMB Polled FLASH Write Fail"));
        EXPECT_EQ(int(bus.commands.size()), sentBefore);
    }
}

TEST_F(PolledWriteTest, ContinuationWaitsForNimbusModeAndFailsOnASystemError)
{
    // Three polls of busy time give three ticks that send nothing but the status request; the
    // fourth tick finds NimbusMode again and sends a block.
    bus.programmer(0).polledWritePolls = 3;
    bool waiting = false;
    ASSERT_TRUE(data.WritePages(prepare(0, randomImage(300, 23)), message, waiting));
    for (int poll = 0; poll < 3; ++poll) {
        const int before = int(bus.commands.size());
        ASSERT_TRUE(tick(0, waiting));
        EXPECT_TRUE(waiting);
        EXPECT_EQ(bus.commands.mid(before), QList<int>{WireCommand::SystemStatus});
    }
    ASSERT_TRUE(tick(0, waiting)) << "the block after the wait";
    // The error is set while blocks are still outstanding, as 300 bytes take five and two have
    // gone out. The three polls use up the busy time, so the next tick meets the error itself, and
    // it must fail without sending another block.
    bus.programmer(0).polledWriteError = 7;
    for (int poll = 0; poll < 3; ++poll)
        engine.programmer().GetSystemStatus(0, 1, false);
    const int before = int(bus.commands.size());
    EXPECT_FALSE(tick(0, waiting));
    EXPECT_EQ(message, QStringLiteral("NMB Polled FLASH Write Fail"));
    EXPECT_EQ(bus.commands.mid(before), QList<int>{WireCommand::SystemStatus});
}

} // namespace

namespace {

TEST_F(PolledWriteTest, TheScriptKeepsItsOwnLineAndAFailureNamesIt)
{
    // Two channels make the write polled: its line stands in for it between the ticks only.
    engine.AppendScriptLineError = true;
    const QString line = QStringLiteral("NMBFLASHWRITE 0x40 300 FILL 0x55");
    // Both outcomes are run because the original line has to come back on either way out. If the
    // continuation text stayed behind, a repeated script would resume a write that no longer
    // exists, and the error would quote a line the user didn't write.
    for (const bool fails : {false, true}) {
        SCOPED_TRACE(fails ? "failing" : "finishing");
        bus.programmer(0).polledWriteError = 0;
        bus.programmer(0).systemError = 0;
        frames[0].SetCurrentErrorMessage(QString());
        engine.ScriptLines[0] = {line, QStringLiteral(";done")};
        engine.CurrentLine[0] = 0;
        bool continued = false;
        for (int tick = 0; tick < 40 && engine.CurrentLine[0] == 0; ++tick) {
            engine.programmer().GetSystemStatus(0, 1, false);
            engine.ProcessScriptFile(0);
            continued = continued || engine.ScriptLines[0][0] != line;
            // The error is raised only after the line has been seen replaced, so the failure
            // strikes a continuation and not the opening block, whose script line is still the
            // original.
            if (fails && continued)
                bus.programmer(0).polledWriteError = 7;
        }
        EXPECT_TRUE(continued) << "the write took more than one tick";
        EXPECT_EQ(engine.ScriptLines[0][0], line);
        if (fails) {
            EXPECT_TRUE(frames[0].GetCurrentErrorMessage().contains(QStringLiteral("NMB Polled FLASH Write Fail")))
                << frames[0].GetCurrentErrorMessage().toStdString();
            EXPECT_TRUE(frames[0].GetCurrentErrorMessage().contains(QStringLiteral("Failed at script line:1\n") + line))
                << frames[0].GetCurrentErrorMessage().toStdString();
            EXPECT_EQ(engine.CurrentLineText[0], line);
        } else {
            EXPECT_EQ(bus.programmer(0).targetFlash.read(0x40, 300), QByteArray(300, 0x55));
        }
    }
}

} // namespace
