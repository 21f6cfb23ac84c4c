/*
 * Runs script lines that load a configuration or start autoprogramming, and checks what reaches
 * the programmer, the operator message and the channel state left behind. The tests queue replies
 * in the link's answers, run a line, then compare the recorded requests, the message and the state
 * fields. Lines naming a project file read one that writeProject has just built in a temporary
 * script folder, while lines naming an on-board project are resolved through the preview list.
 * Requests and state carry over between runs inside a test, so loops clear or preset whatever they
 * are about to check.
 */
#include "CommandsFixture.h"
#include "formats/PRJReader.h"
#include "formats/ProjectBuilder.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <functional>

namespace {

// Fixture that gives the commands a script folder for project files and an on-board project list.
// GoogleTest builds a new instance for each test, so files written by one test are not seen by
// another.
class LoadAndStart : public CommandsTest
{
protected:
    void SetUp() override
    {
        CommandsTest::SetUp();
        engine.ScriptPath = dir.path();
        // The values count from 0 while the page sent counts from 1: BASIC=0 is requested as page
        // 1 and Radio=4 as page 5.
        preview = {QStringLiteral("BASIC=0"), QStringLiteral("Radio=4")};
    }

    // A project file built for programmer model 0x0107 with this image; edit changes the
    // image before the file is written. Returns the image as the file holds it.
    QByteArray writeProject(const QString &name, int family, int extraFlag = 0,
                            const std::function<void(QByteArray &)> &edit = {})
    {
        QByteArray image(186, '\0');
        // From offset 32 on each byte holds its own index, so a slice taken at the wrong offset or
        // in the wrong order fails the comparison. The first 32 bytes stay zero, and the slices
        // the tests expect on the wire start after them.
        for (int i = 32; i < 186; ++i)
            image[i] = char(i);
        // Byte 52 comes back as MicroType. It also affects the EEPROM alignment: with byte 85 at
        // 2, family 27 gives 4 and family 5 gives 2.
        image[52] = char(family);
        // Code 0 leads to a flash alignment of 1; the blank-range test puts 0x40 here and gets
        // 128.
        image[84] = 0; // page size code
        image[85] = 2;
        // With 1 here LoadConfig sends a second request, code 76, after the main one; with 0 just
        // the main one goes out.
        image[139] = char(extraFlag);
        // Bytes 149 to 152 form a big-endian number, here 0x00000100, which is multiplied by 256
        // to give the flash start address 0x10000.
        image[149] = 0;
        image[150] = 0;
        image[151] = 0x01;
        image[152] = 0x00;
        // The edit runs after the defaults, so it can override any of them, and before the builder
        // takes its copy, so its changes reach the file.
        if (edit)
            edit(image);
        ProjectBuilder project;
        project.programmerType = 0x0107;
        project.projectName = "PROJ1";
        project.configBase = image;
        EXPECT_TRUE(project.writeTo(QDir(dir.path()).filePath(name)));
        return project.config();
    }

    QTemporaryDir dir;
};

// Follows the command's own text when a request fails with communications error 25. The 1000ms is
// the link's time-out in these tests, so changing that setting changes the expected text.
const QString kTimeoutAdvice = QStringLiteral(
    "\nCommunications Timeout Error, Timeout is set to be 1000ms.\nTry increasing the Communications Timeout");

} // namespace

// Covers the ways to name a configuration: decimal page, "$" with hex digits, "$" with a project
// name in any case, and "#" with a file. The page travels high byte first, so 258 (0x0102) is sent
// as 1, 2. Page 0 is not sent as a page; it ends in the missing-file message with a blank name.
TEST_F(LoadAndStart, LoadConfigLineForms)
{
    struct Case {
        const char *line;
        bool ok;
        QByteArray page; // empty: nothing sent
        const char *message;
    } cases[] = {
        {"LoadConfig 2", true, bytes({0, 2}), "Loaded specified Configuration data Successfully."},
        {"LoadConfig 258", true, bytes({1, 2}), "Loaded specified Configuration data Successfully."},
        {"loadconfig $12", true, bytes({0, 0x12}), "Loaded specified Configuration data Successfully."},
        {"Read_Config 3", true, bytes({0, 3}), "Loaded specified Configuration data Successfully."},
        {"LoadConfig $radio", true, bytes({0, 5}), "Loaded specified Configuration data Successfully."},
        {"LoadConfig $BASIC", true, bytes({0, 1}), "Loaded specified Configuration data Successfully."},
        {"LoadConfig", false, {}, "No Configuration Page Address has been passed, for e.g enter LoadConfig 2, to load "
                                  "configuration at page 2."},
        {"LoadConfig 0", false, {}, "Base Project Not found -  "},
        {"LoadConfig #NOFILE.PRJ", false, {}, "Base Project Not found -  NOFILE.PRJ"},
        {"LoadConfig $Missing", false, {}, "Invalid Configuration Page Address or Project Name has been passed.."},
    };
    for (const Case &c : cases) {
        // Without this the size check below would also count the requests of earlier cases.
        link_->requests.clear();
        EXPECT_EQ(run(QLatin1String(c.line)), c.ok) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
        if (c.page.isEmpty()) {
            EXPECT_TRUE(link_->requests.isEmpty()) << c.line;
        } else {
            // An assertion rather than an expectation, because the next lines index the first
            // request.
            ASSERT_EQ(link_->requests.size(), 1) << c.line;
            EXPECT_EQ(link_->requests[0].code, 4) << c.line;
            EXPECT_EQ(link_->requests[0].data, c.page) << c.line;
        }
    }
}

TEST_F(LoadAndStart, LoadConfigFailures)
{
    // The answer holds whether the request was acknowledged, the communications error and the
    // returned bytes. Error 25 is what brings the time-out advice into the message.
    link_->answers = {FakeLink::Answer{false, 25, {}}};
    EXPECT_FALSE(run(QStringLiteral("LoadConfig 2")));
    EXPECT_EQ(message, QStringLiteral("Error loading Configuration Data into programmer!\nThis is usually caused by out "
                                      "of date firmware.\nPlease update your Programmer Firmware.")
                           + kTimeoutAdvice);

    // A project name has to be looked up in the programmer's preview, so a failed preview ends the
    // command; the same text is also left as the version label's hint.
    previewOk = false;
    EXPECT_FALSE(run(QStringLiteral("LoadConfig $Radio")));
    EXPECT_EQ(message, QLatin1String("Failed to get Flash Project Preview from programmer"));
    EXPECT_EQ(state.labVersion.hint, message);

    // Even a line refused for its missing page address resets both fields, so values from an
    // earlier command do not survive it. The result is not checked here because the line forms
    // test already covers it.
    state.UseForceGoWaitDisconnect = true;
    state.SubSetAlgorithm = 4;
    run(QStringLiteral("LoadConfig"));
    EXPECT_FALSE(state.UseForceGoWaitDisconnect);
    EXPECT_EQ(state.SubSetAlgorithm, -1);
}

// With a project file, Read_Config fills the channel state without sending anything, while
// LoadConfig also sends the configuration. The file is found although the second line spells its
// name in capitals.
TEST_F(LoadAndStart, ProjectFileFillsTheFrameAndSendsTheConfiguration)
{
    const QByteArray image = writeProject(QStringLiteral("proj.prj"), 27);
    // Preset to a value other than the expected 1, so the check below shows that the project
    // really overwrote it.
    state.DeviceFlashAlign = 2;
    EXPECT_TRUE(run(QStringLiteral("Read_Config #proj.prj")));
    EXPECT_EQ(message, QLatin1String("Read Confog OK"));
    EXPECT_TRUE(link_->requests.isEmpty());
    EXPECT_EQ(state.ProgrammerType, 0x0107);
    EXPECT_EQ(state.MicroType.unicode(), 27);
    EXPECT_EQ(state.DeviceEepromAlign, 4) << "family 27 addresses its EEPROM in words";
    EXPECT_EQ(state.FlashStartAddress, 0x100 * 256);
    EXPECT_EQ(state.DeviceFlashAlign, 1) << "the project's alignment replaces the script's";
    EXPECT_TRUE(state.ReadSignature);

    EXPECT_TRUE(run(QStringLiteral("LoadConfig #PROJ.PRJ")));
    EXPECT_EQ(codes(), QList<int>{4});
    // The main configuration is the 106 bytes at offsets 32 to 137. The extra part starts at 138
    // and is not sent here because its flag is 0.
    EXPECT_EQ(link_->requests[0].data, image.mid(32, 106));
}

// A damaged project must be refused before anything is sent or any device field is set. Both
// broken files are derived from a good one, so each differs from it in just one respect.
TEST_F(LoadAndStart, ProjectFilesAreReadThroughTheProjectReader)
{
    writeProject(QStringLiteral("good.prj"), 27);
    QFile good(QDir(dir.path()).filePath(QStringLiteral("good.prj")));
    ASSERT_TRUE(good.open(QIODevice::ReadOnly));
    // This local hides the bytes() helper for the rest of the test.
    const QByteArray bytes = good.readAll();
    QByteArray badImage = bytes;
    // One flipped bit in the file's second 259-byte block leaves the length correct, so the file
    // can only be refused for its content.
    badImage[259 + 60] = char(badImage[259 + 60] ^ 0x01);
    const struct
    {
        const char *name;
        QByteArray bytes;
        QString message;
    } cases[] = {
        // Enough for the image's block, but not for the pages the project names.
        {"short.prj", bytes.left(2 * 259 + 200), TPRJReader::kInvalidProject},
        {"bad.prj", badImage, TPRJReader::kInvalidConfig},
    };
    for (const auto &c : cases) {
        QFile f(QDir(dir.path()).filePath(QLatin1String(c.name)));
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(c.bytes);
        f.close();
        link_->requests.clear();
        // Cleared for each case, so a family number taken from the broken file would show up
        // below.
        state.MicroType = QChar(0);
        EXPECT_FALSE(run(QStringLiteral("LoadConfig #") + QLatin1String(c.name))) << c.name;
        EXPECT_EQ(message, c.message) << c.name;
        EXPECT_TRUE(link_->requests.isEmpty()) << c.name;
        EXPECT_EQ(state.MicroType.unicode(), 0) << "no device facts from a broken project: " << c.name;
    }
}

// Checks the values derived from the image: erase value, data type, alignments, least write
// time-out and blank ranges.
TEST_F(LoadAndStart, LoadSetsEraseValueBlankRangesAndTheLeastWriteTimeout)
{
    writeProject(QStringLiteral("blank.prj"), 5, 0, [](QByteArray &image) {
        // Writes consecutive bytes starting at the given offset; the offset is a by-value copy
        // that moves on with each byte.
        auto put = [&image](int at, std::initializer_list<int> values) {
            for (int v : values)
                image[at++] = char(v);
        };
        put(76, {0x00, 0x20});              // ERASE_TO_0x00
        put(84, {0x40});                    // 128-byte flash pages
        put(90, {20});                      // flash page write: (20 × 64 / 128) × 1.5 = 15 ms
        put(93, {40});                      // EEPROM page write: (40 × 64 / 128) × 1.5 = 30 ms
        put(106, {0, 2, 0, 4, 0, 1, 0, 3}); // blank pages: flash 2..4, EEPROM 1..3
        put(138, {9});                      // data type
    });

    // Lower than both page write times, 15 and 30 ms, so the larger of them has to replace it.
    engine.MinimumWriteTimeout = 10;
    EXPECT_TRUE(run(QStringLiteral("Read_Config #blank.prj")));
    EXPECT_TRUE(state.EraseWith00);
    EXPECT_EQ(state.XMEGADataType, 9);
    EXPECT_EQ(state.DeviceFlashAlign, 128);
    EXPECT_EQ(state.DeviceEepromAlign, 2);
    EXPECT_EQ(engine.MinimumWriteTimeout, 30);
    // Page numbers become byte addresses, and the end page itself is not included: flash pages 2
    // to 4 of 128 bytes give 256 to 511, EEPROM pages 1 to 3 of 2 bytes give 2 to 5.
    EXPECT_EQ(state.FlashBlankStart, 2 * 128);
    EXPECT_EQ(state.FlashBlankEnd, 4 * 128 - 1);
    EXPECT_EQ(state.EepromBlankStart, 1 * 2);
    EXPECT_EQ(state.EepromBlankEnd, 3 * 2 - 1);

    // A higher least time-out already set is kept.
    engine.MinimumWriteTimeout = 500;
    EXPECT_TRUE(run(QStringLiteral("Read_Config #blank.prj")));
    EXPECT_EQ(engine.MinimumWriteTimeout, 500);
}

// The main configuration is accepted and the extra one then fails, so the command as a whole
// fails. Unlike the main request, this failure adds no time-out advice although the error is also
// 25.
TEST_F(LoadAndStart, ExtraConfigurationAndItsFailure)
{
    const QByteArray image = writeProject(QStringLiteral("x.prj"), 1, /*extraFlag*/ 1);
    state.Signature = 99;
    state.JTAGReadID = 7;
    link_->answers = {FakeLink::Answer{}, FakeLink::Answer{false, 25, {}}};
    EXPECT_FALSE(run(QStringLiteral("LoadConfig #x.prj")));
    EXPECT_EQ(codes(), (QList<int>{4, 76}));
    // The extra part is the image's tail, offsets 138 to 185, which is 48 bytes.
    EXPECT_EQ(link_->requests[1].data, image.mid(138, 48));
    EXPECT_TRUE(message.startsWith(QLatin1String("Error loading the EXTRA Configuration Data into programmer!")));
    EXPECT_FALSE(message.contains(QLatin1String("Timeout is set")));
    // The signature and JTAG ID preset above are cleared even though the command fails.
    EXPECT_EQ(state.Signature, 0);
    EXPECT_EQ(state.JTAGReadID, 0u);
}

TEST_F(LoadAndStart, AutoProgByPageMovesOntoTheWaitLine)
{
    EXPECT_TRUE(runAsScript({QStringLiteral("TargetAutoProg 2"), QStringLiteral("Wait State=AUTO_PROG_FINISH"),
                             QStringLiteral("CRC")}));
    EXPECT_EQ(message, QLatin1String("Started Target Autoprogramming."));
    EXPECT_TRUE(wait);
    EXPECT_EQ(engine.CurrentLine[Ch], 1);
    ASSERT_EQ(codes(), QList<int>{21});
    EXPECT_EQ(link_->requests[0].data, bytes({0, 2}));
    EXPECT_EQ(autoProgFields, QStringList{QStringLiteral("21:2")});
    EXPECT_FALSE(state.UseForceGoWaitDisconnect);

    // Without a following wait line the tick goes on.
    EXPECT_TRUE(runAsScript({QStringLiteral("TargetAutoProg 2"), QStringLiteral("Label x")}));
    EXPECT_FALSE(wait);
    EXPECT_EQ(engine.CurrentLine[Ch], 0);
}

// The commands of this family differ in request code, in the code noted with the project, and in
// whether they set the force flag. TargetRun 2, for example, sends 21 but notes 4079.
TEST_F(LoadAndStart, FamilyMembersAndForms)
{
    struct Case {
        const char *line;
        int wire;
        QByteArray data;
        bool force;
        const char *field;
    } cases[] = {
        {"TargetRun 2", 21, bytes({0, 2}), true, "4079:2"},
        {"GoImmediateProg $radio", 59, bytes({0, 5}), false, "59:RADIO"},
        {"TargetAutoProg $12", 21, QByteArray(), false, nullptr}, // "$" makes it a name: not held
        {"TargetAutoProg PROMPT_PROJECT |Key", 21, bytes({0, 5}), false, "21:Radio"},
    };
    // PROMPT_PROJECT takes the text after the bar as a key into this list, ignoring case: "Key"
    // finds Radio, whose preview value 4 becomes page 5.
    engine.GlobalProjectsList = {QStringLiteral("key=Radio")};
    for (const Case &c : cases) {
        link_->requests.clear();
        autoProgFields.clear();
        // Preset to the opposite of the expected value, so a command that left the flag untouched
        // would fail. The check comes before the refusal branch because a refused line must set it
        // too.
        state.UseForceGoWaitDisconnect = !c.force;
        const bool ok = run(QLatin1String(c.line));
        EXPECT_EQ(state.UseForceGoWaitDisconnect, c.force) << c.line;
        if (c.data.isEmpty()) {
            EXPECT_FALSE(ok) << c.line;
            EXPECT_EQ(message, QLatin1String("The Project '12' cannot be found in the Programmer On-Board Memory Store."));
            EXPECT_TRUE(link_->requests.isEmpty());
            continue;
        }
        EXPECT_TRUE(ok) << c.line;
        ASSERT_EQ(link_->requests.size(), 1) << c.line;
        EXPECT_EQ(link_->requests[0].code, c.wire) << c.line;
        EXPECT_EQ(link_->requests[0].data, c.data) << c.line;
        EXPECT_EQ(autoProgFields, QStringList{QLatin1String(c.field)}) << c.line;
    }
}

TEST_F(LoadAndStart, AutoProgFailureTexts)
{
    struct Case {
        const char *line;
        const char *message;
    } cases[] = {
        {"TargetAutoProg", "No Project Page Address has been passed, for e.g enter AutoProg 2, to autoprogram project at "
                           "page 1."},
        {"TargetAutoProg GLOBAL_PROJECT 2", "Autoprog Global Project is BLANK!"},
        {"TargetAutoProg PROMPT_PROJECT |nokey", "Autoprog Prompt Project is BLANK!"},
        {"TargetAutoProg #missing.bpc", "The Project '' cannot be found in the Programmer On-Board Memory Store."},
    };
    for (const Case &c : cases) {
        EXPECT_FALSE(run(QLatin1String(c.line))) << c.line;
        EXPECT_EQ(message, QLatin1String(c.message)) << c.line;
    }
    // Nothing clears the requests inside the loop, so this one check covers all the refused lines.
    EXPECT_TRUE(link_->requests.isEmpty());
}

// A start that times out may still have taken effect, so the command asks for the programmer's
// state before giving its verdict: state 23 counts as started, 1 and 33 do not.
TEST_F(LoadAndStart, TimedOutStartCountsWhenTheProgrammerMovedOn)
{
    struct Case {
        int stateAfter;
        bool started;
    } cases[] = {{23, true}, {1, false}, {33, false}};
    for (const Case &c : cases) {
        link_->answers = {FakeLink::Answer{false, 25, {}}};
        statusState = c.stateAfter;
        EXPECT_EQ(run(QStringLiteral("TargetAutoProg 2")), c.started) << c.stateAfter;
        EXPECT_EQ(message, c.started ? QLatin1String("Started Target Autoprogramming.")
                                     : QLatin1String("Failed to start Target Autoprogramming!"));
    }
    EXPECT_EQ(engine.Coms.Attempts(), 3) << "the link's attempts are restored";

    // Not acknowledged without a comms error: no status poll.
    statusPolls = 0;
    link_->answers = {FakeLink::Answer{false, 0, {}}};
    EXPECT_FALSE(run(QStringLiteral("TargetAutoProg 2")));
    EXPECT_EQ(statusPolls, 0);
}

// Starting from a file sends offsets 32 to 185, 154 bytes, in a single request, while GoAutoInit
// sends just the 106 bytes of the main configuration.
TEST_F(LoadAndStart, ProjectFileStartAndAutoInit)
{
    const QByteArray image = writeProject(QStringLiteral("p.prj"), 1);
    QStringList reports;
    engine.OnScriptMessage = [&](int, const QString &text) { reports << text; };

    EXPECT_TRUE(run(QStringLiteral("TargetRun #p.prj")));
    EXPECT_EQ(message, QLatin1String("Started Auto-Programming."));
    ASSERT_EQ(codes(), QList<int>{21});
    EXPECT_EQ(link_->requests[0].data, image.mid(32, 154));
    EXPECT_EQ(autoProgFields, QStringList{QStringLiteral("21:P.PRJ")});

    link_->requests.clear();
    engine.AutoInitDelay = 250;
    const qint64 before = clock.nowMs();
    // The first returned byte, 6, is the ASCII ACK that the command looks for. Afterwards the data
    // block holds 0 in its place, followed by the 33 that was returned.
    link_->answers = {FakeLink::Answer{true, 0, bytes({6, 33})}};
    EXPECT_TRUE(run(QStringLiteral("GoAutoInit #p.prj")));
    EXPECT_EQ(message, QLatin1String("In NMB MODE"));
    // The clock must advance by exactly the configured delay, no more and no less.
    EXPECT_EQ(clock.nowMs() - before, 250);
    EXPECT_EQ(engine.DataBlock[Ch][0], 0);
    EXPECT_EQ(engine.DataBlock[Ch][1], 33);
    ASSERT_EQ(codes(), QList<int>{60});
    EXPECT_EQ(link_->requests[0].data, image.mid(32, 106));

    // The link reports success here, but the returned byte is 0x15, the ASCII NAK, so the command
    // still fails.
    link_->answers = {FakeLink::Answer{true, 0, bytes({0x15})}};
    EXPECT_FALSE(run(QStringLiteral("GoAutoInit #p.prj")));
    EXPECT_EQ(message, QLatin1String("Failed to put into Programming Mode, no ACK return"));
    link_->answers = {FakeLink::Answer{false, 25, {}}};
    EXPECT_FALSE(run(QStringLiteral("GoAutoInit #p.prj")));
    EXPECT_EQ(message, QStringLiteral("Failed to Go Auto Init") + kTimeoutAdvice);
    EXPECT_EQ(reports.last(), QStringLiteral("GO_AUTO_INIT Error -") + message);
    EXPECT_EQ(engine.Coms.Timeout(), 1000);
}
