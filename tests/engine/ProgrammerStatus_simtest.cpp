// Status, firmware version, model and serial number of a channel's programmer, read over
// the simulator and stored in the channel's frame.

#include "ProgrammerRig.h"

#include "platform/Clock.h"
#include "platform/Registry.h"
#include "engine/ProgrammerOps.h"

namespace {

using StatusSim = ProgrammerRig;

TEST_F(StatusSim, StatusRepliesAreStoredInTheFrame)
{
    // The four values differ from each other, so a reply byte stored in the wrong field of the
    // frame would show.
    program(0, [](SimProgrammer &p) {
        p.systemError = 41;
        p.systemState = 23;
        p.targetConnected = true;
        p.otherFlags = 0x03;
    });
    QStringList messages;
    engine.OnScriptMessage = [&](int, const QString &m) { messages << m; };
    ASSERT_TRUE(engine.programmer().GetSystemStatus(0, 1, true));
    EXPECT_EQ(frames[0].GetCommsErrorStatus(), 0);
    EXPECT_EQ(frames[0].GetSystemErrorStatus(), 41);
    EXPECT_EQ(frames[0].GetSystemStatus(), 23);
    // The connected target contributes 0x40 and the other flags 0x03, which together make 0x43.
    EXPECT_EQ(frames[0].GetSystemFlags(), 0x43);
    // One message announces the request and a second one gives its result.
    ASSERT_EQ(messages.size(), 2);
    EXPECT_EQ(messages[0], "SYSTEM_STATUS");
    EXPECT_TRUE(messages[1].startsWith("SYSTEM_STATUS PASS - CommsErrStatus = ")) << messages[1].toStdString();
    EXPECT_EQ(coms.Attempts(), 2) << "the attempt count is put back";
}

// An error held by the programmer itself is not a failure of the link. The call returns true and
// the frame keeps the 12 that was read, although the programmer is back at 0 afterwards.
TEST_F(StatusSim, ProgrammerCommsErrorIsClearedAndStillCountsAsRead)
{
    program(0, [](SimProgrammer &p) { p.commsError = 12; });
    ASSERT_TRUE(engine.programmer().GetSystemStatus(0, 1, true));
    EXPECT_EQ(frames[0].GetCommsErrorStatus(), 12);
    EXPECT_EQ(programmer(0).commsError, 0) << "CLEAR_COMMS_ERRORS reached the programmer";
}

// A disabled channel counts as success, so callers cannot take true as proof that the status was
// read just now.
TEST_F(StatusSim, DisabledFrameSendsNothingAndKeepsItsStatus)
{
    frames[0].SetFrameEnabled(false);
    // A marker value that has to survive the call, since nothing is read that could replace it.
    frames[0].SetSystemStatus(7);
    const int before = bus.requestsServed();
    EXPECT_TRUE(engine.programmer().GetSystemStatus(0, 1, false));
    EXPECT_EQ(bus.requestsServed(), before);
    EXPECT_EQ(frames[0].GetSystemStatus(), 7);
}

TEST_F(StatusSim, SilentProgrammerStoresTheLinkErrorWithoutPortCheck)
{
    program(0, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    engine.FastBaudRate = 38400;
    // Remembered before the call, to show that a silent programmer does not make the link move to
    // another rate when no port check is asked for.
    const qint32 baud = coms.Baud();
    EXPECT_FALSE(engine.programmer().GetSystemStatus(0, 1, false));
    EXPECT_EQ(frames[0].GetCommsErrorStatus(), TBrixComs::CommsTimeout);
    EXPECT_EQ(frames[0].GetSystemErrorStatus(), -1);
    EXPECT_EQ(frames[0].GetSystemStatus(), -1);
    EXPECT_EQ(coms.Baud(), baud) << "no other rate was tried";
}

// With manual connect the connected bit follows the frame's own state: csAbort gives 0x40 and
// csConnect gives 0x00. On csAbort a target sense override is dropped as well, while a barcode
// override stays, and csConnect leaves the target sense override alone.
TEST_F(StatusSim, ManualConnectFramesTakeTheirFlagsFromTheConnectionState)
{
    struct Case
    {
        TConnectionState state;
        TOverrideError before;
        int flags;
        TOverrideError after;
    };
    const Case cases[] = {
        {csAbort, oeTargetSense, 0x40, oeNone},
        {csAbort, oeBarcode, 0x40, oeBarcode},
        {csConnect, oeTargetSense, 0x00, oeTargetSense},
    };
    // The programmer reports a connected target for every row, so the 0x00 of the csConnect row
    // cannot have come from its reply.
    program(0, [](SimProgrammer &p) { p.targetConnected = true; });
    for (const Case &c : cases) {
        frames[0].SetManualConnect(true);
        frames[0].SetConnectionState(c.state);
        frames[0].SetOverrideError(c.before);
        ASSERT_TRUE(engine.programmer().GetSystemStatus(0, 1, true));
        EXPECT_EQ(frames[0].GetSystemFlags(), c.flags) << int(c.state);
        EXPECT_EQ(frames[0].GetOverrideError(), c.after) << int(c.state);
    }
}

// The model is told by the last letter of the version, and case matters: 'F' is ptHarrow100A but
// 'f' is ptHarrow103, and 'M' is ptBrix7MK1 but 'm' is ptBrix7MK2. A letter that is not known
// still counts as a successful read, with ptUnknown as the model.
TEST_F(StatusSim, EveryModelLetterIsIdentifiedFromTheVersionReply)
{
    struct Case
    {
        char letter;
        TProgTypes model;
    };
    const Case cases[] = {
        {'B', ptHarrow100A}, {'F', ptHarrow100A}, {'H', ptHarrow100A}, {'M', ptBrix7MK1}, {'E', ptLYRA9},
        {'e', ptLYRA9},      {'f', ptHarrow103},  {'m', ptBrix7MK2},   {'K', ptQuill},    {'G', ptHarrow109},
        {'i', ptBrix8MK1},   {'j', ptLYRA9MK3},   {'k', ptWren},       {'n', ptWren3},    {'N', ptWrenMUX},
        {'q', ptFinch},      {'Q', ptFinchNoLCD}, {'R', ptLYRA9MK4},   {'P', ptBrix},     {'p', ptBrix},
        {'X', ptUnknown},    {'b', ptUnknown},
    };
    for (const Case &c : cases) {
        program(0, [&](SimProgrammer &p) {
            p.setFirmware("4.07");
            p.setModelLetter(c.letter);
        });
        // Starts as a real model, so that for 'X' and 'b' the ptUnknown must have been written by
        // the call.
        TProgTypes model = ptHarrow100A;
        ASSERT_TRUE(engine.programmer().GetFirmwareVersion(0, model)) << c.letter;
        EXPECT_EQ(model, c.model) << c.letter;
        // The frame keeps the letter as part of the version, so 'B' gives "Version 4.07B".
        EXPECT_EQ(frames[0].GetVersionNumber(), QString("Version 4.07") + QChar(c.letter));
    }
}

// On failure GetFirmwareVersion overwrites the model with ptUnknown, but leaves the version text
// of the frame as it was. A caller must not expect its earlier model to be kept.
TEST_F(StatusSim, SilentVersionGivesNoModelAndKeepsTheShownVersion)
{
    frames[0].SetVersionNumber("Version 5.33k");
    program(0, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    TProgTypes model = ptHarrow100A;
    EXPECT_FALSE(engine.programmer().GetFirmwareVersion(0, model));
    EXPECT_EQ(model, ptUnknown);
    EXPECT_EQ(frames[0].GetVersionNumber(), "Version 5.33k");
}

TEST_F(StatusSim, VersionCacheServesASilentProgrammerForAnHour)
{
    // Has to be on before the first read, because that read fills the cache which the second one
    // uses.
    engine.CacheVersion = true;
    program(0, [](SimProgrammer &p) {
        p.setFirmware("5.12");
        p.setModelLetter('n');
    });
    TProgTypes model = ptUnknown;
    ASSERT_TRUE(engine.programmer().GetFirmwareVersion(0, model));

    program(0, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    // Both the frame's version and the model are blanked, so the values checked next can only have
    // come from the cache.
    frames[0].SetVersionNumber(QString());
    model = ptUnknown;
    ASSERT_TRUE(engine.programmer().GetFirmwareVersion(0, model)) << "taken from the cache";
    EXPECT_EQ(model, ptWren3);
    EXPECT_EQ(frames[0].GetVersionNumber(), "Version 5.12n");

    {
        // The block ends the life of this registry object before the engine reads the key again.
        Registry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Vantora\\Tools\\Startup\\Cache\\Channel0", false));
        reg.WriteString("Version Date", "not a date");
    }
    // With the entry expired the request goes out to the programmer, which is still silent, so the
    // call fails instead of returning the old version.
    EXPECT_FALSE(engine.programmer().GetFirmwareVersion(0, model)) << "an unreadable date counts as expired";
}

TEST_F(StatusSim, SerialNumberAndMultiplexerSizeComeFromTheIdentityRecord)
{
    QByteArray record(32, '\0');
    record[0] = 'm';
    // The serial number lies in bytes 4 to 7 with the low byte first, so 78 56 34 12 reads as
    // 0x12345678.
    record[4] = char(0x78);
    record[5] = char(0x56);
    record[6] = char(0x34);
    record[7] = char(0x12);
    // Byte 23 is a code and not the count itself: GetMUXLimit turns the 2 into the number of
    // channels.
    record[23] = 2;
    program(0, [&](SimProgrammer &p) { p.setIdentityRecord(record); });
    ASSERT_TRUE(engine.programmer().GetSerialNumber(0));
    EXPECT_EQ(quint32(frames[0].SerialNo), 0x12345678u);
    EXPECT_EQ(frames[0].GetMUXCount(), GetMUXLimit(2));

    // Byte 23 still holds 2, but with 'k' in byte 0 it is ignored and the count becomes 0.
    record[0] = 'k';
    program(0, [&](SimProgrammer &p) { p.setIdentityRecord(record); });
    ASSERT_TRUE(engine.programmer().GetSerialNumber(0));
    EXPECT_EQ(frames[0].GetMUXCount(), 0);

    program(0, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    EXPECT_FALSE(engine.programmer().GetSerialNumber(0));
    // A failed read replaces the number with -1, so the serial number of a programmer read earlier
    // does not stay in the frame.
    EXPECT_EQ(frames[0].SerialNo, -1);
}

// The first read stores the number under the key of its channel, and the second one is answered
// from there although the programmer is silent. A stored -1 has all 32 bits set and is not
// accepted as a serial number, so the programmer is asked and the call fails.
TEST_F(StatusSim, SerialCacheIsUsedAndACachedAllOnesIsReadAgain)
{
    engine.CacheSecurity = true;
    program(1, [](SimProgrammer &p) { p.setSerialNumber(4242); });
    quint32 serial = 0;
    ASSERT_TRUE(engine.programmer().GetSerialNo(1, serial));
    EXPECT_EQ(serial, 4242u);

    program(1, [](SimProgrammer &p) { p.faults.set(SimFault::Silent); });
    // Cleared so that the second 4242 must have been delivered by the cached read.
    serial = 0;
    ASSERT_TRUE(engine.programmer().GetSerialNo(1, serial));
    EXPECT_EQ(serial, 4242u);

    {
        Registry reg;
        ASSERT_TRUE(reg.OpenKey("Software\\Vantora\\Tools\\Startup\\Cache\\Channel1", false));
        reg.WriteInteger("Serial Number", -1);
    }
    EXPECT_FALSE(engine.programmer().GetSerialNo(1, serial)) << "-1 in the cache means: ask the programmer";
}

TEST_F(StatusSim, VersionRequestCallsAProgrammerBackFromTextMode)
{
    FakeClock clock;
    // The clock is declared first because the scope holds its address, and the scope ends before
    // the clock is destroyed.
    Clock::ScopedSource useClock(&clock);
    QString message;
    ASSERT_TRUE(ProgrammerOps::SimpleComms(coms, '0', true, message)) << message.toStdString();
    // Confirms the starting point: if the programmer were not in text mode, the request below
    // would succeed without any recovery.
    ASSERT_TRUE(programmer(0).textMode);

    program(0, [](SimProgrammer &p) { p.setModelLetter('N'); });
    TProgTypes model = ptUnknown;
    ASSERT_TRUE(engine.programmer().GetVersion(0, model, false, true));
    EXPECT_FALSE(programmer(0).textMode);
    EXPECT_EQ(model, ptWrenMUX);
    // The machine name is the model's description followed by the node address, so two programmers
    // of the same model can be told apart.
    EXPECT_TRUE(frames[0].GetMachineName().endsWith(" @address:0")) << frames[0].GetMachineName().toStdString();
    EXPECT_TRUE(frames[0].GetMachineName().startsWith(GetProgDescription(ptWrenMUX)));
}

// An outdated firmware does not make the test fail: the call returns true and the advice comes
// back as text. Only the fixed parts of that text are compared, so a change of the required
// minimum does not break this test.
TEST_F(StatusSim, FirmwareTestAdvisesAnUpgradeBelowTheModelsMinimum)
{
    program(0, [](SimProgrammer &p) {
        p.setFirmware("0.10");
        p.setModelLetter('k');
    });
    TProgTypes model = ptUnknown;
    bool flag = true;
    QString advice;
    ASSERT_TRUE(engine.programmer().TestVersion(0, model, false, flag, &advice));
    EXPECT_TRUE(flag);
    EXPECT_TRUE(advice.startsWith("Programmer:\t\t\t\t")) << advice.toStdString();
    EXPECT_TRUE(advice.contains("\nCurrent firmware version:\t\t\t0.10"));
    EXPECT_TRUE(advice.endsWith("'Ravelin' utility to upgrade your programmer firmware."));
}

} // namespace
