/*
 * Sets up a complete station for a main-loop test in one constructor: it writes the script and
 * configuration to disk, lets the station load them, attaches the simulated bus and binds the
 * loop. Tests then call the loop's timer handler themselves and read the result from the bus's
 * recorded commands and the channel frames. The order matters, since the files must exist before
 * ReadData and the loop is built on a station that has loaded them.
 */
#pragma once
// A station with its main loop, four channels on a simulated bus (no terminal), a packed
// script in its own folder and a fake clock: what the main-loop tests drive.

#include "StationRig.h"
#include "common/QtPrinters.h"
#include "common/ScriptedPrompts.h"
#include "platform/Clock.h"
#include "engine/BrixScript.h"
#include "platform/KWMessageDlg.h"
#include "engine/PellState.h"
#include "engine/ScriptFile.h"
#include "common/SimulatedBus.h"
#include "shell/MainLoop.h"

#include <QFile>

namespace shelltest {

class LoopRig
{
public:
    static constexpr int Channels = 4;
    static inline const QByteArray DefaultScript = ";VSFHeader|t\r\nCLEARCOMMSERRORS\r\nRESETERRORS\r\n";

    // extra: more configuration rows; script: the plain script every channel runs.
    // silent: nodes with no programmer on the bus.
    explicit LoopRig(std::vector<Key> extra = {},
                     const QByteArray &script = ";VSFHeader|t\r\nCLEARCOMMSERRORS\r\nRESETERRORS\r\n",
                     std::initializer_list<int> silent = {})
    {
        writeScript(QStringLiteral("t.VSF"), script);
        std::vector<Key> keys = {
            {"General", "No of Pell", "4"},
            {"General", "COM Port", "COM1"},
            {"General", "Timeout", "100"},
            {"General", "Retry", "1"},
            {"General", "Script Path", scriptFolder()},
        };
        for (int i = 0; i < Channels; ++i) {
            const QString section = QStringLiteral("Pell Module %1").arg(i);
            keys.push_back({section, "Name", QStringLiteral("Bay %1").arg(i)});
            keys.push_back({section, "Address", QString::number(i)});
            keys.push_back({section, "Script File", "t.VSF"});
        }
        // Extra rows go last so that a test can override a default: Retry 2 after the Retry 1
        // above takes effect.
        keys.insert(keys.end(), extra.begin(), extra.end());
        rig.writeConfiguration(keys);
        // Asking the bus for a programmer switches it on, so silent nodes must not be touched
        // here; a test can do so later.
        for (int i = 0; i < Channels; ++i)
            if (std::find(silent.begin(), silent.end(), i) == silent.end())
                bus.programmer(i);

        station = std::make_unique<Station>(dm, rig.dataFolder(), rig.programFolder());
        station->FormCreate({});
        station->timerStartup.stop();
        bus.attach(station->Script().Coms);
        prompts.answerMessage(mrOk, QStringLiteral("Unable to open database connection"));
        // EXPECT, not ASSERT: a fatal assertion returns from its function, which does not compile
        // in a constructor.
        EXPECT_TRUE(station->ReadData());
        loop = std::make_unique<MainLoop>(*station);
        loop->bindEvents();
        loop->commandsLog().now = [this] { return now; };
        loop->terminate = [this] { terminated = true; };
        loop->CalcBatchStats();
    }

    QString scriptFolder() const { return rig.home() + QStringLiteral("/scripts"); }

    void writeScript(const QString &name, const QByteArray &plain)
    {
        QDir().mkpath(scriptFolder());
        QByteArray stored;
        QString message;
        ASSERT_TRUE(ScriptFile::pack(plain, stored, message)) << message.toStdString();
        QFile f(scriptFolder() + QLatin1Char('/') + name);
        // WriteOnly truncates, so a second call replaces the script under the same name.
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(stored);
    }

    TBrixScript &script() { return station->Script(); }
    PellState &frame(int i) { return station->Script().frame(i); }
    int count(int command) const { return int(bus.commands.count(command)); }

    FakeClock clock;
    Clock::ScopedSource useClock{&clock};
    StationRig rig;
    ScriptedPrompts prompts;
    SimulatedBus bus;
    Tdm dm;
    // Members are destroyed in reverse order, so the loop goes before the station it refers to.
    std::unique_ptr<Station> station;
    std::unique_ptr<MainLoop> loop;
    // Stamps the commands log; advancing clock does not move it.
    QDateTime now{QDate(2026, 12, 13), QTime(14, 5, 6, 7)};
    bool terminated = false;
};

} // namespace shelltest
