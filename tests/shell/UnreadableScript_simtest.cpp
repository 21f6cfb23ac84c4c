// A channel whose script file cannot be read (empty, cut short, changed after it was packed)
// says so, on a whole station over the simulator's terminal: its frame names the file and
// the reason, and the station's log carries the same line, once, not once per tick.

#include "SimBus.h"
#include "StationRig.h"
#include "common/LogCapture.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "platform/KWMessageDlg.h"
#include "records/DbFixture.h"
#include "shell/MainLoop.h"

#include <QFile>

namespace {

// One way of spoiling a packed script. The name does double duty: it is the file written to the
// script folder, and the text the test looks for in the frame, the row and the log. The function
// takes the good packed bytes and returns the bytes to store.
struct Damage
{
    const char *name;
    std::function<QByteArray(const QByteArray &)> apply;
};

class UnreadableScript : public shelltest::StationLoopTest<>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        ASSERT_TRUE(bus.start());
        // The key list starts from the one-channel set and is extended below; demo.VSF itself
        // serves only as the source of good bytes.
        std::vector<shelltest::Key> keys = rig.oneChannel(QStringLiteral("demo.VSF"));
        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("demo.txt"), QStringLiteral("demo.VSF")));
        QFile packed(rig.scriptFolder() + QStringLiteral("/demo.VSF"));
        ASSERT_TRUE(packed.open(QIODevice::ReadOnly));
        const QByteArray good = packed.readAll();
        // An undamaged file is the starting point in each case. The last entry flips the lowest
        // bit of byte 40, so 0x41 would become 0x40 while the length stays the same; it needs a
        // packed script of more than 40 bytes.
        const std::vector<Damage> damages = {
            {"empty.VSF", [](const QByteArray &) { return QByteArray(); }},
            {"cut.VSF", [](const QByteArray &b) { return b.left(b.size() / 2); }},
            {"changed.VSF", [](const QByteArray &b) { QByteArray c = b; c[40] = char(c[40] ^ 0x01); return c; }},
        };
        keys.push_back({"General", "No of Pell", QString::number(int(damages.size()))});
        keys.push_back({"DB", "Connection", scratch.connectionString()});
        // The index c is at once the channel number, the address and the position in files, which
        // lets the test pair frame(c) with files.at(c).
        for (size_t c = 0; c < damages.size(); ++c) {
            bus.addProgrammer(int(c));
            // Being local to the loop body, the file is flushed and closed at the end of the pass,
            // before the station is opened.
            QFile f(rig.scriptFolder() + QLatin1Char('/') + QLatin1String(damages[c].name));
            ASSERT_TRUE(f.open(QIODevice::WriteOnly));
            f.write(damages[c].apply(good));
            const QString section = QStringLiteral("Pell Module %1").arg(c);
            keys.push_back({section, "Address", QString::number(c)});
            keys.push_back({section, "Script File", QLatin1String(damages[c].name)});
            files << QLatin1String(damages[c].name);
        }
        rig.writeConfiguration(keys);
        rig.mapPortTo(bus.slavePath());
        openStationLoop();
    }

    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    SimBus bus;
    ScriptedPrompts prompts;
    QStringList files;
};

TEST_F(UnreadableScript, EachChannelNamesItsFileAndTheLogSaysSoOnce)
{
    // Held in an optional so that capturing can end before the checks; the lines are copied out
    // first because reset() destroys the capture.
    std::optional<LogCapture> capture(std::in_place);
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    loop->actStartAutoExecute();
    // Six ticks give a repeated message room to show: logged per tick it would appear six times,
    // not once.
    for (int t = 0; t < 6; ++t)
        loop->timerMainTimer();
    const QStringList log = capture->lines();
    capture.reset();

    for (int c = 0; c < files.size(); ++c) {
        SCOPED_TRACE(files.at(c).toStdString());
        const PellState &f = station->Script().frame(c);
        const QString shown = f.GetCurrentErrorMessage();
        EXPECT_TRUE(shown.contains(files.at(c))) << shown.toStdString();
        EXPECT_EQ(f.GetOverrideError(), oeScriptError);
        // The row, which the one-channel view shows in place of the error text.
        const PellListRow *row = f.GetMUXListItem(0);
        ASSERT_TRUE(row);
        EXPECT_EQ(row->value(0), QStringLiteral("FAIL"));
        EXPECT_TRUE(row->value(1).contains(files.at(c))) << row->value(1).toStdString();
        const QStringList lines = log.filter(files.at(c));
        EXPECT_EQ(lines.size(), 1) << log.join(QLatin1Char('\n')).toStdString();
    }

    // The file mended, the channel runs its units again.
    ASSERT_TRUE(QFile::remove(rig.scriptFolder() + QStringLiteral("/empty.VSF")));
    // Channel 0 is the one with empty.VSF. A good script takes that name, and auto mode is not
    // started again: further ticks alone must clear the error.
    ASSERT_TRUE(rig.packDemoScript(QStringLiteral("demo.txt"), QStringLiteral("empty.VSF")));
    for (int t = 0; t < 3; ++t)
        loop->timerMainTimer();
    const PellState &mended = station->Script().frame(0);
    EXPECT_EQ(mended.GetOverrideError(), oeNone);
    EXPECT_NE(mended.GetMUXListItem(0)->value(0), QStringLiteral("FAIL"));
    EXPECT_GT(mended.GetId(), 0) << "a unit under way";
}

} // namespace
