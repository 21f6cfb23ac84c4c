// The memory write commands: the stage each marks and the line each hands to the write.

#include "CommandsFixture.h"

#include "link/ProtocolConstants.h"

namespace {

using MemoryWrites = CommandsTest;

struct Row
{
    const char *keyword;
    int stage; // -1: left as it was
    bool upperCased;
};

// Flash writes mark stage 3 and EEPROM writes stage 4, polled or not; the RAM write marks none.
// Only the polled commands pass their line on in capitals.
const Row kRows[] = {
    {"NMBFLASHWRITE", 3, false},        {"NMBEEPROMWRITE", 4, false}, {"NMBPOLLEDEEPROMWRITE", 4, true},
    {"NMBPOLLEDFLASHWRITE", 3, true},   {"WRITETARGETRAM", -1, false},
};

} // namespace

TEST_F(MemoryWrites, StageIsMarkedEvenWhenTheTransferFails)
{
    engine.AutoProgram = true;
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.keyword);
        // 9 is a stage no row sets, so both a mark and its absence can be seen.
        state.LogStage = 9;
        link_->requests.clear();
        // Enough refusals to cover the retries, so that none of them runs out of answers.
        link_->answers = QList<FakeLink::Answer>(50, FakeLink::Answer{false, 25, {}}); // every try fails
        EXPECT_FALSE(run(QLatin1String(row.keyword) + QStringLiteral(" 0 3 STRING NoVerify aBc")));
        EXPECT_FALSE(link_->requests.isEmpty()) << "the transfer was tried";
        EXPECT_EQ(state.LogStage, row.stage < 0 ? 9 : row.stage);
    }
}

TEST_F(MemoryWrites, PolledWritesGetTheUpperCasedLine)
{
    engine.AutoProgram = true;
    // Diagnostics reads get a block of zeros, which lets a write go on past them to the request
    // that carries the data.
    link_->responder = [](const FakeLink::Request &r) -> std::optional<FakeLink::Answer> {
        if (r.code == WireCommand::ReadDiagnostics)
            return FakeLink::Answer{true, 0, QByteArray(51, '\0')};
        return std::nullopt;
    };
    for (const Row &row : kRows) {
        SCOPED_TRACE(row.keyword);
        link_->requests.clear();
        // An earlier row may have left its line waiting; the flag must not carry over into the
        // next command.
        wait = false;
        // The result is not checked: this test is about the bytes sent, not about how the write
        // ends.
        run(QLatin1String(row.keyword) + QStringLiteral(" 0 3 STRING NoVerify aBc"));
        const QByteArray expected = row.upperCased ? QByteArray("ABC") : QByteArray("aBc");
        bool seen = false;
        // The text may sit behind other bytes and in any of the requests, so each one is searched.
        for (const FakeLink::Request &r : link_->requests)
            seen = seen || r.data.contains(expected);
        EXPECT_TRUE(seen);
    }
}
