// The text helpers of the status operations and the port settings texts, without a link.

#include "link/BrixComs.h"
#include "engine/BrixScript.h"
#include "engine/ProgrammerOps.h"

#include "common/QtPrinters.h"
#include "common/TestEngine.h"

#include <QSet>

#include <gtest/gtest.h>

namespace {

// Several descriptions may lead to one model, as Harrow100A and Harrow100B do. The comparison is
// exact in case and blanks, so "wren", "Finch " and the empty text match nothing and fall back to
// ptLYRA9. A caller therefore cannot recognise an unknown text by the result.
TEST(BrixScriptText, DescriptionsMapBackToModels)
{
    struct Case
    {
        const char *text;
        TProgTypes model;
    };
    const Case cases[] = {
        {"Harrow100A", ptHarrow100A}, {"Harrow100B", ptHarrow100A}, {"Brix7 MK1", ptBrix7MK1},
        {"LYRA9", ptLYRA9},           {"Harrow103", ptHarrow103},   {"Brix7 MK2", ptBrix7MK2},
        {"QUILL", ptQuill},           {"Quill", ptQuill},           {"Harrow109", ptHarrow109},
        {"Brix8 MK1", ptBrix8MK1},    {"LYRA9 MK3", ptLYRA9MK3},    {"Wren", ptWren},
        {"Wren Series I/II", ptWren}, {"Wren Series III", ptWren3}, {"Wren Series III/IV", ptWren3},
        {"Wren-MUX", ptWrenMUX},      {"Finch", ptFinch},           {"Finch-No LCD", ptFinchNoLCD},
        {"LYRA9 MK4", ptLYRA9MK4},    {"Brix", ptBrix},             {"wren", ptLYRA9},
        {"Finch ", ptLYRA9},          {"", ptLYRA9},
    };
    for (const Case &c : cases)
        EXPECT_EQ(ProgrammerOps::ProgDescToType(c.text), c.model) << c.text;
    // Goes the other way round: the description produced for a model must be one that the lookup
    // accepts.
    for (int model : {int(ptQuill), int(ptBrix)})
        EXPECT_EQ(ProgrammerOps::ProgDescToType(GetProgDescription(model)), model) << model;
}

// Everything up to the first blank is removed, and so is the last character, whatever it is.
// "Version 5.33k" gives "5.33", but "Version 4.01", which has no letter, loses a digit and gives
// "4.0". A text without a blank, or with one at its very start, is returned unchanged.
TEST(BrixScriptText, StripVersionNumber)
{
    const std::pair<const char *, const char *> cases[] = {
        {"Version 5.33k", "5.33"}, {"Version 4.01", "4.0"}, {"NoBlank", "NoBlank"},
        {" Version 5.33k", " Version 5.33k"}, {"Version ", ""},
    };
    for (const auto &[text, stripped] : cases)
        EXPECT_EQ(ProgrammerOps::StripVersionNumber(text), stripped) << text;
}

// The codes 0 to 4 rise with the rate from 38400 to 230400. Any other rate in the table gives -1,
// so the result has to be checked before it is used as a code.
TEST(BrixScriptText, BaudRateCodes)
{
    const std::pair<int, int> cases[] = {{38400, 0}, {57600, 1}, {76800, 2}, {115200, 3},
                                         {230400, 4}, {19200, -1}, {9600, -1}, {0, -1}};
    for (const auto &[baud, code] : cases)
        EXPECT_EQ(ProgrammerOps::ConvertBaudRate(baud), code) << baud;
}

TEST(BrixScriptText, CurrentIsReadByTheBrix7MK2Brix8AndWrenModelsOnly)
{
    const QSet<int> reading{ptBrix7MK2, ptBrix8MK1, ptWren, ptWren3, ptWrenMUX};
    // Runs from one below zero to one past ptUnknown, so that numbers outside the known models are
    // also shown to read no current.
    for (int model = -1; model <= ptUnknown + 1; ++model) {
        EXPECT_EQ(ProgrammerOps::CanReadCurrent(model), reading.contains(model)) << GetProgDescription(model).toStdString();
        if (ProgrammerOps::CanReadCurrent(model)) {
            EXPECT_NE(GetProgDescription(model), GetProgDescription(ptUnknown)) << "only an identified model reads current";
        }
    }
}

class EngineText : public ::testing::Test
{
protected:
    void SetUp() override
    {
        // Only the frames are connected to the engine. The texts are built from them and from the
        // settings, so no port is opened.
        for (int i = 0; i < 2; ++i) {
            frames[i].SetAddressNode(i);
            engine.ChannelFrames[std::size_t(i)] = &frames[i];
        }
    }
    TestEngine engine;
    PellState frames[2];
};

// Model zero stands for two devices, and the version letter in the frame of channel 0 picks the
// name: 'B' gives Harrow100B, while no version gives Harrow100A. The names of other models do not
// depend on a frame.
TEST_F(EngineText, ModelZeroDescriptionFollowsChannelZerosLetter)
{
    EXPECT_EQ(engine.programmer().GetProgDescription(ptHarrow100A), "Harrow100A");
    frames[1].SetVersionNumber("Version 3.10B");
    EXPECT_EQ(engine.programmer().GetProgDescription(ptHarrow100A), "Harrow100A") << "only channel 0 decides";
    frames[0].SetVersionNumber("Version 3.10B");
    EXPECT_EQ(engine.programmer().GetProgDescription(ptHarrow100A), "Harrow100B");
    EXPECT_EQ(engine.programmer().GetProgDescription(ptWren), GetProgDescription(ptWren));
}

// GoAutoInit needs the option to be on and a version that is not below 5.00, so 5.00 passes and
// 4.99 gets LoadConfig. An empty or unreadable version counts as new enough. An override is used
// as it stands, whereas the base project gets a '#' in front.
TEST_F(EngineText, LoadConfigCommandForms)
{
    struct Case
    {
        bool useAutoInit;
        const char *version;
        const char *override;
        const char *line;
    };
    const Case cases[] = {
        {true, "", "", "GoAutoInit #Base"},
        {true, "Version 5.00k", "OVR", "GoAutoInit OVR"},
        {true, "Version 4.99k", "", "LoadConfig #Base"},
        {false, "Version 6.00k", "OVR", "LoadConfig OVR"},
        {true, "Version x.yyk", "", "GoAutoInit #Base"},
    };
    for (const Case &c : cases) {
        engine.UseAutoInit = c.useAutoInit;
        frames[0].SetVersionNumber(c.version);
        frames[0].ConfigOverride = c.override;
        frames[0].BaseProject = "Base";
        EXPECT_EQ(engine.programmer().GetLoadConfigCommand(0), c.line) << c.version << '/' << c.override;
    }
}

// Each setting is given a value of its own, so two settings swapped in the text would show. The
// argument line carries the address of channel 0.
TEST_F(EngineText, PortSettingTexts)
{
    TBrixComs &coms = engine.Coms;
    coms.setComNumber(1);
    coms.setBaud(38400);
    coms.setTimeout(1000);
    coms.SetAttempts(3);
    engine.FastBaudRate = 115200;
    EXPECT_EQ(engine.programmer().GetArgString(), "/COMPORT=1 /BAUD=38400 /FASTBAUD=115200 /TIMEOUT=1000 /RETRY=3 /ADDRESS0=0");
    // Channel 1 gets a node that differs from its index, so the message must take the address from
    // the frame and not from the channel number.
    frames[1].SetAddressNode(12);
    EXPECT_EQ(engine.programmer().GetCommsErrorMessage(1),
              "Error could not detect attached programmer, using:\n\nCom Port:\tCOM1\nBaud Rate:\t38400\n"
              "Node Address:\t12\nTimeout:\t1000ms.\n\nPlease try using the <Detect Programmer> function as the "
              "programmer may not be on the specified communications address.");
}

} // namespace
