#pragma once
// One channel of an engine whose programmer is a simulated one on a pseudo-terminal, with
// a script folder of its own; the programmer waits in its idle state.

#include "engine/BrixScript.h"
#include "engine/PellState.h"
#include "engine/ProgrammerOps.h"

#include "SimBus.h"

#include "common/QtPrinters.h"
#include "common/SimBusPort.h"
#include "common/TestEngine.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <functional>

// The main timer's ticks on channel 0 until its script has ended, each after a status poll
// as the tick makes it; false when it does not end within the limit. The run starts past the
// cycle's first line, which would clear the base project.
inline bool runScriptTicks(TBrixScript &engine, const QStringList &lines, int limit = 60)
{
    engine.ScriptLines[0] = lines;
    engine.CurrentLine[0] = 1;
    for (int tick = 0; tick < limit; ++tick) {
        if (engine.CurrentLine[0] >= engine.ScriptLines[0].size())
            return true;
        engine.programmer().GetSystemStatus(0, 1, false);
        engine.ProcessScriptFile(0);
    }
    return false;
}

class CommandsSimTest : public ::testing::Test
{
protected:
    static constexpr int Node = 4;
    static constexpr int TimeoutMs = 80;
    static constexpr int Attempts = 2;

    void SetUp() override
    {
        ASSERT_TRUE(dir.isValid());
        engine.ScriptPath = dir.path();
        engine.UseAutoInit = false;
        bus.addProgrammer(Node);
        ASSERT_TRUE(startBusFor(bus, engine, TimeoutMs, Attempts));
        frame.SetAddressNode(Node);
        engine.ChannelFrames[0] = &frame;
        program([](SimProgrammer &p) { p.systemState = 1; });
    }

    void TearDown() override { stopBusFor(bus, engine); }

    bool run(const QString &line)
    {
        wait = false;
        return engine.ProcessLine(0, line, message, wait);
    }

    // The first count bytes of the channel's data block.
    QByteArray block(int count) const
    {
        return QByteArray(reinterpret_cast<const char *>(engine.DataBlock[0].data()), count);
    }

    // A file of the script folder; "<missing>" when there is none.
    QByteArray fileBytes(const QString &name) const
    {
        QFile f(QDir(dir.path()).filePath(name));
        return f.open(QIODevice::ReadOnly) ? f.readAll() : QByteArray("<missing>");
    }

    void program(const std::function<void(SimProgrammer &)> &f) { ASSERT_TRUE(bus.edit(Node, f)); }
    SimProgrammer programmer() const { return bus.programmer(Node); }

    QTemporaryDir dir;
    SimBus bus;
    TestEngine engine;
    PellState frame;
    QString message;
    bool wait = false;
};
