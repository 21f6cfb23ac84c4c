// SETCOMPORT moves the shared link from one simulated bus to a second one whose port
// appears only a few seconds into the wait, as a programmer plugged in by USB does.

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"
#include "platform/Clock.h"
#include "platform/ComPort.h"

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "common/SimBusPort.h"
#include "common/TestEngine.h"

#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QThread>

#include <gtest/gtest.h>

namespace {

constexpr int Node = 4;

class SetComPort : public ::testing::Test
{
protected:
    void SetUp() override
    {
        previousMap = PortNames::map();
        first.addProgrammer(Node);
        late.addProgrammer(Node);
        ASSERT_TRUE(startBusFor(first, engine, 80, 2));
        frame.SetAddressNode(Node);
        engine.ChannelFrames[0] = &frame;
        ASSERT_TRUE(engine.programmer().TestComPort());
        // The first line's own silencing, read by its bus thread before the test counts on it.
        ASSERT_TRUE(eventually([this] { return first.stopChatterCount() > 0; }));
        // COM9 is a device file that does not exist until the second bus is "plugged in".
        latePath = dir.filePath(QStringLiteral("ttyLATE"));
        PortNames::setMap({{QStringLiteral("COM9"), latePath}});
    }

    void TearDown() override
    {
        PortNames::setMap(previousMap);
        stopBusFor(first, engine);
        late.stop();
    }

    bool runCurrentLine()
    {
        wait = false;
        return engine.ProcessLine(0, engine.ScriptLines[0].at(engine.CurrentLine[0]), message, wait);
    }

    // The bus thread counts the silencing when it has read it.
    static bool eventually(const std::function<bool()> &condition)
    {
        QElapsedTimer waited;
        waited.start();
        while (!condition()) {
            if (waited.elapsed() > 2000)
                return false;
            QThread::msleep(10);
        }
        return true;
    }

    FakeClock clock;
    Clock::ScopedSource clockScope{&clock};
    QMap<QString, QString> previousMap;
    QTemporaryDir dir;
    QString latePath;
    SimBus first;
    SimBus late;
    TestEngine engine;
    PellState frame;
    QString message;
    bool wait = false;
};

} // namespace

TEST_F(SetComPort, WaitsForAPortThatAppearsLateThenSilencesItAndTalksThroughIt)
{
    engine.ScriptLines[0] = {QStringLiteral("SetComPort 9 10000"), QStringLiteral("GetSystemStatus")};
    engine.CurrentLine[0] = 0;
    const qint64 start = clock.nowMs();

    for (int second = 0; second < 3; ++second) {
        clock.set(start + second * 1000);
        ASSERT_TRUE(runCurrentLine()) << message.toStdString();
        EXPECT_TRUE(wait);
        EXPECT_EQ(message, QStringLiteral("Waiting for COM9 to be connected in %1 s").arg(10 - second));
        EXPECT_FALSE(engine.Coms.Open());
    }

    ASSERT_TRUE(late.start());
    ASSERT_TRUE(QFile::link(late.slavePath(), latePath));
    const int silencedBefore = first.stopChatterCount();
    clock.set(start + 3000);
    ASSERT_TRUE(runCurrentLine()) << message.toStdString();
    EXPECT_FALSE(wait);
    EXPECT_TRUE(engine.Coms.Open());
    EXPECT_EQ(engine.Coms.ComNumber(), 9);
    EXPECT_TRUE(eventually([&] { return late.stopChatterCount() > 0; })) << "the new line was not silenced";
    EXPECT_EQ(first.stopChatterCount(), silencedBefore);

    // The channel's next request goes through the new port.
    const int servedBefore = late.requestsServed();
    engine.CurrentLine[0] = 1;
    ASSERT_TRUE(runCurrentLine()) << message.toStdString();
    EXPECT_GT(late.requestsServed(), servedBefore);
}
