// The project image check: the script each channel gets, and the check over simulated
// programmers.

#include "MainLoopRig.h"
#include "SimProgrammer.h"
#include "formats/BPCReader.h"
#include "formats/LoadedProject.h"
#include "jobs/ProjectList.h"
#include "shell/ProjectCheck.h"

using shelltest::LoopRig;

namespace {

// Tests the project image check first as a pure function from a project list to script lines, then
// as the whole action over simulated programmers. For the action the channels start out
// differently, with stored projects, none, a list already kept, and no reply, so that each takes
// its own path. The outcome is read from the flash tests that reached the bus, the script lines
// left on the channels and the frames' captions.
constexpr int kFlashTest = 9;
const QString kAsk = QStringLiteral("Would you like to perform a Project Image Check now");

TEST(ProjectCheck, ScriptOfEachKindOfProjectList)
{
    // The page tested is the start page plus one: RADIO=10 gives FlashTest 11 and SENSOR=300 gives
    // FlashTest 301.
    const QStringList twoProjects = {QStringLiteral("RADIO=10"), QStringLiteral("SENSOR=300")};
    // Zero, a negative number, text and a missing value are passed over without ending the list,
    // so E=2 still gives FlashTest 3.
    const QStringList unusable = {QStringLiteral("A=0"), QStringLiteral("B=-4"), QStringLiteral("C=x"),
                                  QStringLiteral("D"), QStringLiteral("E=2")};
    const QStringList empty;
    // An empty list and no list are different cases: both end in the same label, but a null
    // pointer leaves out GetSystemStatus.
    struct Case { const char *name; const QStringList *list; QStringList script; } cases[] = {
        {"two projects", &twoProjects,
         {"FlashTest 11", "Wait State=WAITING", "FlashTest 301", "Wait State=WAITING", "GetSystemStatus",
          "Label #Flash Project Check Successful."}},
        {"start pages that are no page", &unusable,
         {"FlashTest 3", "Wait State=WAITING", "GetSystemStatus", "Label #Flash Project Check Successful."}},
        {"empty list", &empty, {"GetSystemStatus", "Label #Programmer Flash is empty or unknown."}},
        {"no list", nullptr, {"Label #Programmer Flash is empty or unknown."}},
    };
    for (const auto &c : cases)
        EXPECT_EQ(ProjectCheckScript(c.list), c.script) << c.name;
}

TEST(ProjectCheck, ChecksEveryStoredProjectAndPutsTheStationBack)
{
    LoopRig r({{"General", "IgnoreFlashTest", "1"}}, LoopRig::DefaultScript, {3});
    ASSERT_TRUE(r.bus.programmer(0).loadStoreUpload(uploadOfProjects({"RADIO", "SENSOR"})));
    r.bus.programmer(1).storedProjects = 0;
    // Set to true so that the check has something to restore; the flash tests counted below reach
    // the line all the same.
    r.script().IgnoreFlashTest = true;
    // Channel 2 already has a list, in the frame's hint and in the script's preview. Its start
    // page 5 makes the expected flash test page 6.
    r.frame(2).labVersion.hint = QStringLiteral("KEPT=5\r\n");
    r.script().ProjectPreview[2] = std::make_unique<QStringList>(QStringList{QStringLiteral("KEPT=5")});
    r.station->DatabaseOk = true;
    ASSERT_TRUE(r.loop->actionStates().projectCheck);

    r.prompts.answerMessage(mrYes, kAsk);
    r.loop->actProjectImageCheckExecute();

    EXPECT_EQ(r.bus.count('0', kFlashTest), 2) << "one flash test per stored project";
    EXPECT_EQ(r.bus.count('2', kFlashTest), 1) << "a kept list is not read again";
    EXPECT_EQ(r.bus.programmer(2).flashTestPage, 6);
    EXPECT_EQ(r.bus.count('1', kFlashTest), 0);
    EXPECT_EQ(r.frame(0).GetCurrentStatusCaption(), QStringLiteral("Flash Project Check Successful."));
    EXPECT_EQ(r.frame(2).GetCurrentStatusCaption(), QStringLiteral("Flash Project Check Successful."));
    // Only the last line is compared here, because the script for an empty list has
    // GetSystemStatus before the label. Channel 3 has no list, so its label is the whole script.
    EXPECT_EQ(r.script().ScriptLines[1].last(), QStringLiteral("Label #Programmer Flash is empty or unknown."));
    EXPECT_TRUE(r.frame(3).labVersion.hint.isEmpty()) << "the silent channel settled without a list";
    EXPECT_EQ(r.script().ScriptLines[3], QStringList{QStringLiteral("Label #Programmer Flash is empty or unknown.")});
    EXPECT_TRUE(r.script().IgnoreFlashTest) << "restored after the check";
    EXPECT_TRUE(r.station->MainTimerAllowed);
    EXPECT_TRUE(r.station->timerMain.isActive());
    EXPECT_TRUE(r.loop->panels[3].isEmpty());
    EXPECT_TRUE(r.loop->actionStates().projectCheck);
}

TEST(ProjectCheck, OnlyWhileAutoProgrammingIsOffAndOnlyOnYes)
{
    LoopRig r;
    r.prompts.answerMessage(mrNo, kAsk);
    r.loop->actProjectImageCheckExecute();
    EXPECT_EQ(r.bus.commands.count(kFlashTest), 0);
    EXPECT_TRUE(r.script().ScriptLines[0].isEmpty()) << "declined: nothing changed";
    r.station->DatabaseOk = true;
    EXPECT_TRUE(r.loop->actionStates().projectCheck);
    // Starting auto programming swaps the two actions: the project check is no longer offered,
    // while shutdown is.
    r.loop->actStartAutoExecute(true);
    EXPECT_FALSE(r.loop->actionStates().projectCheck);
    EXPECT_TRUE(r.loop->actionStates().shutdown);
}

} // namespace
