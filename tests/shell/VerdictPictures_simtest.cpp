// The state picture follows the unit's verdict, on the main window over the simulator's
// terminal: while a multiplexer panel with a failed position, or a unit whose manual test was
// answered FAIL, waits to be taken off, its frame shows the fail picture, and a passed unit the
// pass picture. The panel's first row shows its own red, not the selection's colour.

#include "SimBus.h"
#include "SimDemo.h"
#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ScriptFile.h"
#include "platform/KWMessageDlg.h"
#include "platform/Registry.h"
#include "records/DbFixture.h"
#include "shell/Main.h"
#include "shell/PellFrame.h"

#include <QApplication>
#include <QDir>
#include <QFile>
#include <QHeaderView>
#include <QTest>
#include <QTreeWidget>

#include <atomic>

using shelltest::Key;
using shelltest::StationRig;

namespace {

constexpr int Positions = 4;
constexpr int TickMs = 100;
// The picture pairs of the success and the fail state.
constexpr int PassPair = 6;
constexpr int FailPair = 10;

// Channel 0: a multiplexer panel; channel 1: a unit whose manual test is answered FAIL;
// channel 2: the plain demo unit, which passes. The rest are switched off.
constexpr int MuxChannel = 0;
constexpr int ManualChannel = 1;
constexpr int PassChannel = 2;

const char *const kManualScript = R"(;VSFHeader|Manual test
ConnectionType None
CanGoWaitDisconnect YES
GetUniqueId
Wait State=CONNECTED
ManualTest LED#Visual check#Is the LED green?
GoWaitDisconnect
Wait State=WAITDISCONNECTION
)";

// A seed whose panel fails the unit at position 1 and passes another, and whose plain demo
// unit passes.
std::uint32_t chooseSeed()
{
    for (std::uint32_t seed = 1; seed < 1000; ++seed) {
        bool anotherPasses = false;
        for (int unit = 1; unit < Positions; ++unit)
            anotherPasses = anotherPasses || !SimDemo::outcome(seed, MuxChannel, unit, 6);
        if (SimDemo::outcome(seed, MuxChannel, 0, 6) && anotherPasses && !SimDemo::outcome(seed, PassChannel, 0, 6))
            return seed;
    }
    return 0;
}

class VerdictPictures : public ::testing::TestWithParam<int>
{
protected:
    void SetUp() override
    {
        ASSERT_TRUE(scratch.ok()) << scratch.error().toStdString();
        seed = chooseSeed();
        ASSERT_NE(seed, 0u);
        SimDemo::Settings settings;
        settings.seed = seed;
        settings.insertAfterMs = 2 * TickMs;
        settings.programMs = 3 * TickMs;
        // Units stay on their fixtures long enough to be looked at.
        settings.removeAfterMs = 1000 * TickMs;
        demo = std::make_unique<SimDemo>(settings, [this] { return simNow.load(); });
        ASSERT_TRUE(bus.start());
        for (int node = 0; node < 3; ++node)
            bus.addProgrammer(node);
        ASSERT_TRUE(bus.edit(MuxChannel, [](SimProgrammer &p) { ASSERT_TRUE(p.makeMultiplexer(Positions)); }));
        demo->attach(bus);

        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("mux.txt"), QStringLiteral("mux.VSF")));
        ASSERT_TRUE(rig.packDemoScript(QStringLiteral("demo.txt"), QStringLiteral("demo.VSF")));
        QByteArray stored;
        QString message;
        ASSERT_TRUE(ScriptFile::pack(QByteArray(kManualScript), stored, message)) << message.toStdString();
        QFile manual(QDir(rig.scriptFolder()).filePath(QStringLiteral("manual.VSF")));
        ASSERT_TRUE(manual.open(QIODevice::WriteOnly) && manual.write(stored) == stored.size());
        manual.close();

        const int channels = GetParam();
        std::vector<Key> keys = rig.oneChannel(QStringLiteral("mux.VSF"));
        keys.push_back({"General", "No of Pell", QString::number(channels)});
        keys.push_back({"DB", "Connection", scratch.connectionString()});
        const QStringList scripts = {QStringLiteral("mux.VSF"), QStringLiteral("manual.VSF"),
                                     QStringLiteral("demo.VSF")};
        for (int c = 0; c < channels; ++c) {
            const QString section = QStringLiteral("Pell Module %1").arg(c);
            keys.push_back({section, "Name", QStringLiteral("Bay %1").arg(c + 1)});
            keys.push_back({section, "Address", QString::number(c)});
            keys.push_back({section, "Enabled", c < 3 ? QStringLiteral("Enabled") : QStringLiteral("Disabled")});
            if (c < 3)
                keys.push_back({section, "Script File", scripts.at(c)});
        }
        rig.writeConfiguration(keys);
        RegIniFile(QStringLiteral("Software\\Vantora\\Tools"))
            .WriteInteger(QStringLiteral("Startup"), QStringLiteral("Last MUX Count0"), Positions);
        rig.mapPortTo(bus.slavePath());

        window = std::make_unique<TfPell>(dm, QStringList());
        window->resize(1280, 984);
        window->show();
        window->timerStartupTimer();
        window->station().timerMain.stop();
    }
    void TearDown() override
    {
        if (window)
            window->station().timerMain.stop();
        window.reset();
        dm.Close();
        bus.stop();
    }

    void tick()
    {
        window->mainLoop().timerMainTimer();
        simNow += TickMs;
    }
    PellState &frame(int c) { return window->frames().frame(c)->State(); }
    QString status(int c, int row) { return frame(c).GetMUXListItem(row)->value(0); }
    // The programmer waits for the unit (or panel) to be taken off.
    bool waitsForRemoval(int c)
    {
        const int state = frame(c).GetSystemStatus();
        return state == 37 || state == 39;
    }
    bool panelDone()
    {
        for (int row = 0; row < Positions; ++row)
            if (status(MuxChannel, row) != QLatin1String("PASS") && status(MuxChannel, row) != QLatin1String("FAIL"))
                return false;
        return frame(MuxChannel).GetMUXCount() == Positions;
    }
    bool allWaitForRemoval()
    {
        return panelDone() && status(ManualChannel, 0) == QLatin1String("FAIL")
               && status(PassChannel, 0) == QLatin1String("PASS") && waitsForRemoval(MuxChannel)
               && waitsForRemoval(ManualChannel) && waitsForRemoval(PassChannel);
    }

    StationRig rig;
    dbtest::ScratchDatabase scratch{dbtest::Engine::SQLite};
    Tdm dm;
    std::uint32_t seed = 0;
    std::atomic<std::int64_t> simNow{0};
    std::unique_ptr<SimDemo> demo;
    SimBus bus;
    ScriptedPrompts prompts;
    std::unique_ptr<TfPell> window;
};

TEST_P(VerdictPictures, AFailedUnitWaitsForRemovalUnderTheFailPicture)
{
    ASSERT_EQ(window->station().ChannelCount, GetParam());
    prompts.answerMessage(mrYes, QStringLiteral("Now starting Auto Programming Mode."));
    // The multiplexer's firmware answers with another model letter than the others'.
    prompts.answerMessage(mrOk, QStringLiteral("Incorrect Brix Firmware Version"));
    prompts.answerManualTest({OperatorPrompts::ResultCancel, {}, {}}, QStringLiteral("Visual check"));
    window->mainLoop().actStartAutoExecute();
    window->station().timerMain.stop();
    for (int t = 0; t < 400 && !allWaitForRemoval(); ++t)
        tick();
    QTest::qWait(100); // the frames show what the last tick changed
    ASSERT_TRUE(allWaitForRemoval()) << "mux row 1 " << status(MuxChannel, 0).toStdString() << ", manual "
                                     << status(ManualChannel, 0).toStdString() << " at "
                                     << window->station().Script().CurrentLineText[ManualChannel].toStdString()
                                     << ", pass " << status(PassChannel, 0).toStdString();

    EXPECT_EQ(status(MuxChannel, 0), QStringLiteral("FAIL")) << "the seed fails position 1";
    EXPECT_EQ(frame(MuxChannel).imagePair(), FailPair) << "a panel with a failed position";
    EXPECT_EQ(frame(ManualChannel).imagePair(), FailPair) << "a manual test answered FAIL";
    EXPECT_EQ(frame(PassChannel).imagePair(), PassPair) << "a passed unit";

    // Position 1's cells are red on the panel as drawn, and a passed position's green.
    TPell *panel = window->frames().frame(MuxChannel);
    QTreeWidget *list = panel->lvChannels;
    const QImage drawn = list->viewport()->grab().toImage();
    auto cellColour = [&](int row) {
        const QRect cell = list->visualItemRect(list->topLevelItem(row));
        const int x = list->header()->sectionViewportPosition(1) + 2;
        return drawn.pixelColor(x * drawn.width() / list->viewport()->width(),
                                (cell.top() + 2) * drawn.height() / list->viewport()->height());
    };
    EXPECT_EQ(cellColour(0), QColor(Qt::red));
    for (int row = 1; row < Positions; ++row)
        if (status(MuxChannel, row) == QLatin1String("PASS")
            && list->viewport()->rect().contains(list->visualItemRect(list->topLevelItem(row)).topLeft())) {
            EXPECT_EQ(cellColour(row), QColor(0, 128, 0)) << row;
        }

    window->grab().save(QStringLiteral("/tmp/corvane-verdict-%1.png").arg(GetParam()));
    panel->grab().save(QStringLiteral("/tmp/corvane-verdict-%1-panel.png").arg(GetParam()));
    window->frames().frame(ManualChannel)->grab().save(QStringLiteral("/tmp/corvane-verdict-%1-manual.png").arg(GetParam()));
}

INSTANTIATE_TEST_SUITE_P(Channels, VerdictPictures, ::testing::Values(4, 32),
                         [](const ::testing::TestParamInfo<int> &info) {
                             return std::to_string(info.param) + "Channels";
                         });

} // namespace
