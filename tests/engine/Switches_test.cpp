// The fixture switch operations on their own: the stamp in the running line, the
// multiplexer exception and the SCANJIGSWITCH scan.

#include "commands/CommandsFixture.h"
#include "platform/IniFile.h"
#include "engine/Waits.h"

#include <QTemporaryDir>

namespace {

// Calls the engine's switch debounce and switch scan directly, with the programmer's replies and
// the clock under the test's control. Each test loads one script line into the channel, queues a
// target I/O reply, sets the time and makes the call. Results come back through the by-reference
// flags, in the channel's state and, for the debounce, in the script line, where its start time is
// written as a stamp. A reply has to be queued before the call that reads it. The flags are
// fixture members, so a call starts with what the one before left in them.
class Switches : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        ASSERT_TRUE(dir.isValid());
        ini = std::make_unique<IniFile>(dir.filePath(QStringLiteral("station.KF~")));
        ASSERT_TRUE(ini->WriteInteger(QStringLiteral("Global Connection"), QStringLiteral("Jig Debounce"), 200));
        engine.SetGlobalDataInifile(ini.get());
    }
    // Bit 5 of the third byte is the switch: set for closed, clear for open.
    void io(bool switchBit) { link_->answers.append({true, 0, bytes({0, 0, switchBit ? 0x20 : 0})}); }
    void load(const QString &line)
    {
        engine.ScriptLines[Ch] = {line};
        engine.CurrentLine[Ch] = 0;
    }
    QString line() const { return engine.ScriptLines[Ch].at(0); }

    QTemporaryDir dir;
    std::unique_ptr<IniFile> ini;
    bool switchWait = false;
    bool debouncing = false;
};

// A third word that is empty, no number or zero is taken as no stamp, so the debounce starts at
// the present time: "WAIT STATE=CONNECTED abc" becomes "WAIT STATE=CONNECTED 7000".
TEST_F(Switches, StampsThatAreNoNumberCountAsNone)
{
    clock.set(7000);
    for (const char *third : {"", " abc", " 0", " 0.0"}) {
        load(QStringLiteral("WAIT STATE=CONNECTED") + QLatin1String(third));
        io(true);
        ASSERT_TRUE(engine.waits().DebounceJIGSwitch(Ch, true, switchWait, debouncing));
        EXPECT_FALSE(switchWait);
        EXPECT_TRUE(debouncing) << third;
        EXPECT_EQ(line(), QLatin1String("WAIT STATE=CONNECTED 7000")) << third;
        EXPECT_EQ(state.GetOverrideError(), oeTargetSense);
    }
}

TEST_F(Switches, OnlyTheFirstMultiplexerChannelDebounces)
{
    state.SetMUXCount(2);
    state.SetMUXChannelEnabled(0, true);
    state.SetMUXChannelEnabled(1, true);
    struct Case {
        int current;
        bool debouncing;
    } cases[] = {{0, true}, {1, false}};
    for (const Case &c : cases) {
        state.SetCurrentMUXChannel(c.current);
        load(QStringLiteral("WAIT STATE=CONNECTED"));
        io(true);
        ASSERT_TRUE(engine.waits().DebounceJIGSwitch(Ch, true, switchWait, debouncing));
        // The flag is still true from channel 0 when channel 1 is tried, so the false expected
        // there has to be set by the call.
        EXPECT_EQ(debouncing, c.debouncing) << c.current;
        EXPECT_EQ(line() != QLatin1String("WAIT STATE=CONNECTED"), c.debouncing) << "stamped only when debouncing";
    }
}

TEST_F(Switches, OpeningIsDebouncedAndAFailedReadChangesNothing)
{
    clock.set(100);
    load(QStringLiteral("WAIT STATE=WAITDISCONNECTION"));
    io(false); // lid open
    ASSERT_TRUE(engine.waits().DebounceJIGSwitch(Ch, false, switchWait, debouncing));
    EXPECT_FALSE(switchWait);
    EXPECT_TRUE(debouncing);
    EXPECT_EQ(state.GetCurrentStatusCaption(), QLatin1String("Waiting for lid switch to open (debouncing) - 200ms"));
    EXPECT_NE(state.GetOverrideError(), oeTargetSense) << "only the closing wait shows target sensing";

    // Both flags are preset to true so that a failed read that cleared them would be noticed.
    switchWait = true;
    debouncing = true;
    link_->answers.append({false, 25, {}});
    EXPECT_FALSE(engine.waits().DebounceJIGSwitch(Ch, false, switchWait, debouncing));
    EXPECT_TRUE(switchWait);
    EXPECT_TRUE(debouncing);
    EXPECT_EQ(line(), QLatin1String("WAIT STATE=WAITDISCONNECTION 100"));
}

TEST_F(Switches, ScanHoldsTheLineForItsDebounceWhateverTheBit)
{
    clock.set(2000);
    load(QStringLiteral("ScanJigSwitch 50"));
    bool set = false;
    QString text;
    struct Step {
        qint64 at;
        bool bit;
        bool debouncing;
        const char *text;
    } steps[] = {
        {2000, true, true, "Waiting for lid switch to open (debouncing) - 50ms"},
        {2030, false, true, "Waiting for lid switch to close (debouncing) - 20ms"},
        {2051, false, false, ""},
    };
    // The time runs from the first scan at 2000: at 2030 there are 50 - 30 = 20 ms left although
    // the bit has changed, and at 2051 the 51 ms elapsed are more than 50.
    for (const Step &s : steps) {
        clock.set(s.at);
        io(s.bit);
        text.clear();
        ASSERT_TRUE(engine.waits().ScanJIGSwitch(Ch, 50, debouncing, set, text));
        EXPECT_EQ(set, s.bit);
        EXPECT_EQ(debouncing, s.debouncing) << s.at;
        EXPECT_EQ(text, QLatin1String(s.text)) << s.at;
    }
}

} // namespace
