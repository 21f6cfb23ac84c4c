#pragma once
// A stop at a chosen moment of the main loop's tick, through a whole station over the
// simulator, and what it left behind. The station runs on its own main timer (a tick every
// millisecond, so that one comes in every wait that takes events), its channels write an
// image block by block, wait, ask the operator and pass; on a line of more than two channels,
// channel 1 is disabled. Shutdown or the close on a signal lands at the moment asked for, and
// afterwards:
// - every programmer whose channel had a unit open was asked (its status at least);
// - the close sent the reset broadcast;
// - no request was refused as nested;
// - no record is left WAITING, and every row says what its channel's last record says (a
//   channel without a record shows no status at all), none IN PROGRESS;
// - the disabled channel's rows are as they were.
// Used by the sweep test (StopMoments_simtest.cpp) and by bench/stop_bench (many runs of each
// moment); gtest-free, a run returns what it found wrong.

#include "SimBus.h"
#include "common/LogCapture.h"
#include "engine/BrixScript.h"
#include "engine/FailurePath.h"
#include "engine/PellState.h"
#include "engine/ScriptFile.h"
#include "link/ProtocolConstants.h"
#include "platform/IniFile.h"
#include "platform/OperatorPrompts.h"
#include "records/DModule.h"
#include "shell/MainLoop.h"
#include "shell/Startup.h"

#include <QCoreApplication>
#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QSqlQuery>
#include <QTemporaryDir>
#include <QThread>
#include <QTimer>

#include <functional>
#include <mutex>
#include <vector>

namespace stopsweep {

enum class Moment {
    BeforeFirstExchange, // the stop comes as a tick begins
    InsideStatusPoll,    // while the tick's status request waits for its reply
    AfterPolledWrite,    // between two ticks, right after a channel wrote a block
    InsidePageWrite,     // while a block of the image is on the wire
    InsideWait,          // while the tick looks at a channel's delay
    PromptOpen,          // while a channel's question waits for the operator
    FirstTick,           // in the first tick after Start Auto
};
enum class Stop { Shutdown, Signal };

inline const char *name(Moment m)
{
    switch (m) {
    case Moment::BeforeFirstExchange: return "BeforeFirstExchange";
    case Moment::InsideStatusPoll: return "InsideStatusPoll";
    case Moment::AfterPolledWrite: return "AfterPolledWrite";
    case Moment::InsidePageWrite: return "InsidePageWrite";
    case Moment::InsideWait: return "InsideWait";
    case Moment::PromptOpen: return "PromptOpen";
    case Moment::FirstTick: return "FirstTick";
    }
    return "?";
}
inline const char *name(Stop s)
{
    return s == Stop::Shutdown ? "Shutdown" : "Signal";
}

inline constexpr Moment AllMoments[] = {Moment::BeforeFirstExchange, Moment::InsideStatusPoll,
                                        Moment::AfterPolledWrite,    Moment::InsidePageWrite,
                                        Moment::InsideWait,          Moment::PromptOpen,
                                        Moment::FirstTick};

struct Case
{
    Moment moment;
    Stop stop;
    int channels;
};

// On lines of more than two channels, channel 1 is disabled.
inline int disabledChannel(int channels)
{
    return channels > 2 ? 1 : -1;
}

// What a run found wrong, one line each; empty when the stop did all it must.
struct Outcome
{
    QStringList faults;
    qint64 stopMs = 0; // from the stop to the station closed or stopped
};

namespace detail {

const char *const Script = ";VSFHeader|stops\r\n"
                           "ConnectionType None\r\n"
                           "CanGoWaitDisconnect YES\r\n"
                           "GetUniqueId\r\n"
                           "NMBFLASHWRITE 0 -1 FILE #image.bin#\r\n"
                           "DELAY 100\r\n"
                           "SHOWMESSAGE #Check#Is the unit fine?\r\n"
                           "SetDB @Status=PASS\r\n"
                           "GoWaitDisconnect\r\n"
                           "Wait State=WAITDISCONNECTION\r\n";
constexpr int ImageBytes = 8 * 64;

// Answers every box Yes (or OK); the channels' questions pass, but one that the stop lands in
// is closed by the close (the fail answer), or answered once the Shutdown is asked for.
class Prompts : public OperatorPrompts
{
public:
    int message(const QString &, MessageType, Buttons buttons) override
    {
        for (Button b : {Yes, Ok})
            if (buttons & b)
                return resultOf(b);
        return ResultCancel;
    }
    std::optional<QString> askText(const TextRequest &) override { return std::nullopt; }
    std::optional<QString> chooseFile(const FileRequest &) override { return std::nullopt; }
    PassFailAnswer askPassFail(const PassFailQuestion &) override
    {
        PassFailAnswer answer;
        answer.result = onQuestion && onQuestion() ? ResultCancel : ResultOk;
        return answer;
    }
    // True when the stop came while the question was open and closed it.
    std::function<bool()> onQuestion;
};

inline bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile f(path);
    return f.open(QIODevice::WriteOnly) && f.write(bytes) == bytes.size();
}

} // namespace detail

class StopRun
{
public:
    StopRun(const Case &c, const QString &connectionString) : m_case(c), m_connection(connectionString) {}

    Outcome run()
    {
        Outcome out;
        if (!prepare(out.faults))
            return out;
        LogCapture link("corvane.link");
        detail::Prompts prompts;
        OperatorPrompts *const previous = OperatorPrompts::setInstance(&prompts);
        {
            Tdm dm;
            Station station(dm, m_data, m_home.filePath(QStringLiteral("program")));
            station.FormCreate({});
            station.timerStartup.stop();
            if (!station.ReadData() || !station.PortOpen()) {
                out.faults << QStringLiteral("the station did not open its port");
            } else {
                MainLoop loop(station);
                loop.bindEvents();
                loop.terminate = [] {};
                drive(station, loop, prompts, out);
                station.timerMain.stop();
                check(station, dm, out, link);
                loop.unbindEvents();
            }
            dm.Close();
        }
        OperatorPrompts::setInstance(previous);
        m_bus.stop();
        qunsetenv("XDG_DATA_HOME");
        qunsetenv("XDG_CONFIG_HOME");
        return out;
    }

private:
    bool prepare(QStringList &faults)
    {
        if (!m_home.isValid()) {
            faults << QStringLiteral("no home folder");
            return false;
        }
        qputenv("XDG_DATA_HOME", m_home.filePath(QStringLiteral("data")).toLocal8Bit());
        qputenv("XDG_CONFIG_HOME", m_home.filePath(QStringLiteral("config")).toLocal8Bit());
        m_data = m_home.filePath(QStringLiteral("data/Vantora/Corvane"));
        const QString scripts = m_home.filePath(QStringLiteral("scripts"));
        QDir().mkpath(m_data);
        QDir().mkpath(scripts);
        QDir().mkpath(m_home.filePath(QStringLiteral("program")));

        QString error;
        if (!m_bus.start(&error)) {
            faults << QStringLiteral("simulator: ") + error;
            return false;
        }
        for (int node = 0; node < m_case.channels; ++node) {
            m_bus.addProgrammer(node);
            m_bus.edit(node, [](SimProgrammer &p) {
                p.systemState = SimState::NimbusMode;
                p.setTargetConnected(true);
            });
        }
        m_bus.setRequestWatch([this](char address, int command) {
            std::lock_guard lock(m_requestsMutex);
            m_requests.push_back({address, command});
        });

        QByteArray stored;
        if (!ScriptFile::pack(detail::Script, stored, error)
            || !detail::writeFile(scripts + QStringLiteral("/stops.VSF"), stored)
            || !detail::writeFile(scripts + QStringLiteral("/image.bin"), QByteArray(detail::ImageBytes, char(0x5A)))) {
            faults << QStringLiteral("script folder: ") + error;
            return false;
        }
        IniFile kfg(m_home.filePath(QStringLiteral("stops.KFG")));
        const QString general = QStringLiteral("General");
        kfg.WriteString(general, QStringLiteral("No of Pell"), QString::number(m_case.channels));
        kfg.WriteString(general, QStringLiteral("COM Port"), QStringLiteral("COM1"));
        kfg.WriteString(general, QStringLiteral("Timeout"), QStringLiteral("200"));
        kfg.WriteString(general, QStringLiteral("Script Path"), scripts);
        kfg.WriteString(general, QStringLiteral("Confirm Shutdown"), QStringLiteral("0"));
        kfg.WriteString(QStringLiteral("DB"), QStringLiteral("Connection"), m_connection);
        for (int c = 0; c < m_case.channels; ++c) {
            const QString section = QStringLiteral("Pell Module %1").arg(c);
            kfg.WriteString(section, QStringLiteral("Address"), QString::number(c));
            kfg.WriteString(section, QStringLiteral("Script File"), QStringLiteral("stops.VSF"));
            if (c == m_disabled)
                kfg.WriteString(section, QStringLiteral("Enabled"), QStringLiteral("Disabled"));
        }
        IniFile ini(m_data + QStringLiteral("/Corvane.INI"));
        ini.WriteString(QStringLiteral("Ports"), QStringLiteral("COM1"), m_bus.slavePath());
        ini.WriteString(QStringLiteral("Startup"), QStringLiteral("DataPath"), m_home.path() + QLatin1Char('/'));
        ini.WriteString(QStringLiteral("Startup"), QStringLiteral("UseData"), QStringLiteral("stops"));
        return true;
    }

    // Every enabled channel has its unit's record and channel 0 writes its image.
    bool midUnit(TBrixScript &s) const
    {
        for (int c = 0; c < m_case.channels; ++c)
            if (c != m_disabled && s.frame(c).GetId() <= 0)
                return false;
        return s.GetLine(0, s.CurrentLine[0]).startsWith(QLatin1String("NMBPOLLEDFLASHWRITE WAIT"));
    }

    void drive(Station &station, MainLoop &loop, detail::Prompts &prompts, Outcome &out)
    {
        TBrixScript &s = station.Script();
        bool fired = false;
        bool wroteThisTick = false;
        int ticksAfterStop = 0;
        QElapsedTimer sinceStop;

        const auto fire = [&] {
            if (fired)
                return;
            fired = true;
            sinceStop.start();
            {
                std::lock_guard lock(m_requestsMutex);
                m_requestsBeforeStop = m_requests.size();
            }
            for (int c = 0; c < m_case.channels; ++c)
                if (s.failure().UnitUnderWay(c))
                    m_openAtStop.push_back(c);
            if (m_case.stop == Stop::Signal) {
                // As the main window takes a signal: nobody is left to answer a question.
                OperatorPrompts::setInstance(nullptr);
                loop.closeWithoutQuestion();
            } else {
                loop.sbtnShutdownClick();
            }
        };
        const auto armed = [&] { return !fired && (m_case.moment == Moment::FirstTick || midUnit(s)); };

        s.Coms.OnAwaitReply = [&] {
            if (!armed())
                return;
            bool polling = false;
            for (int c = 0; c < m_case.channels; ++c)
                polling = polling || s.frame(c).GetUpdating();
            if (m_case.moment == Moment::FirstTick || (m_case.moment == Moment::InsideStatusPoll && polling)
                || (m_case.moment == Moment::InsidePageWrite && !polling && m_writing))
                fire();
        };
        const auto process = s.OnScriptProcess;
        s.OnScriptProcess = [&, process](int channel) {
            if (process)
                process(channel);
            const QString line = s.CurrentLineText[size_t(channel)];
            m_writing = line.startsWith(QLatin1String("NMBPOLLEDFLASHWRITE"))
                        || line.startsWith(QLatin1String("NMBFLASHWRITE"));
            if (m_case.moment == Moment::InsideWait && !fired && line == QLatin1String("Wait Delay"))
                fire();
        };
        s.OnScriptProgress = [&](int, int, int) { wroteThisTick = true; };
        prompts.onQuestion = [&] {
            if (m_case.moment != Moment::PromptOpen || fired)
                return false;
            fire();
            return m_case.stop == Stop::Signal;
        };

        // What is bound here goes with this call: nothing of it fires once the run is checked.
        QObject scope;
        station.timerMain.setInterval(1);
        QObject::connect(&station.timerMain, &QTimer::timeout, &scope, [&] {
            if (m_case.moment == Moment::BeforeFirstExchange && armed())
                fire();
            wroteThisTick = false;
            loop.timerMainTimer();
            if (fired)
                ++ticksAfterStop;
            // Between this tick and the next, with the main timer running.
            if (m_case.moment == Moment::AfterPolledWrite && wroteThisTick && armed())
                QTimer::singleShot(0, &scope, fire);
        });

        if (m_disabled >= 0)
            m_disabledRow = s.frame(m_disabled).lvChannels.rows.value(0);
        loop.actStartAutoExecute(true);
        const auto done = [&] {
            if (!fired)
                return false;
            if (m_case.stop == Stop::Signal)
                return loop.closed();
            // Stopped, and polled a while afterwards.
            return !station.ShutdownRequested && !s.AutoProgram && ticksAfterStop >= 10;
        };
        QElapsedTimer clock;
        clock.start();
        while (!done() && clock.elapsed() < 30000)
            QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents, 20);
        out.stopMs = fired ? sinceStop.elapsed() : -1;
        // The last request (the close's broadcast) gets no answer: the line is read until it
        // falls quiet before the requests are counted.
        for (size_t seen = size_t(-1); clock.elapsed() < 31000;) {
            QThread::msleep(50);
            std::lock_guard lock(m_requestsMutex);
            if (m_requests.size() == seen)
                break;
            seen = m_requests.size();
        }
        if (!fired)
            out.faults << QStringLiteral("the moment never came");
        else if (!done())
            out.faults << QStringLiteral("the stop did not end in 30 s");
        s.Coms.OnAwaitReply = nullptr;
        s.OnScriptProcess = process;
        s.OnScriptProgress = nullptr;
        prompts.onQuestion = nullptr;
    }

    void check(Station &station, Tdm &dm, Outcome &out, const LogCapture &link)
    {
        TBrixScript &s = station.Script();
        const int nested = int(link.lines().filter(QStringLiteral("nested request refused")).size());
        if (nested > 0)
            out.faults << QStringLiteral("%1 requests refused as nested").arg(nested);

        std::vector<Request> after;
        {
            std::lock_guard lock(m_requestsMutex);
            after.assign(m_requests.begin() + qsizetype(m_requestsBeforeStop), m_requests.end());
        }
        const auto sent = [&](char address, int command) {
            for (const Request &r : after)
                if (r.address == address && (command < 0 || r.command == command))
                    return true;
            return false;
        };
        for (int c : m_openAtStop)
            if (!sent(s.frame(c).GetAddressChar().toLatin1(), -1))
                out.faults << QStringLiteral("channel %1's programmer was not asked after the stop").arg(c);
        if (m_case.stop == Stop::Signal && !sent(Protocol::BroadcastAddressAlt, WireCommand::ResetBrix))
            out.faults << QStringLiteral("no reset broadcast");

        QSqlQuery q(dm.Database());
        if (q.exec(QStringLiteral("SELECT COUNT(*) FROM ProgStatus WHERE Status = 'WAITING'")) && q.next()
            && q.value(0).toInt() > 0)
            out.faults << QStringLiteral("%1 records left WAITING").arg(q.value(0).toInt());

        for (int c = 0; c < m_case.channels; ++c) {
            const PellState &f = s.frame(c);
            const PellListRow row = f.lvChannels.rows.value(0);
            if (c == m_disabled) {
                if (row.value(0) != m_disabledRow.value(0) || row.value(1) != m_disabledRow.value(1))
                    out.faults << QStringLiteral("the disabled channel's row reads \"%1 / %2\", was \"%3 / %4\"")
                                      .arg(row.value(0), row.value(1), m_disabledRow.value(0), m_disabledRow.value(1));
                continue;
            }
            QSqlQuery last(dm.Database());
            last.prepare(QStringLiteral("SELECT Id, Status FROM ProgStatus WHERE Brix = ? ORDER BY Id DESC"));
            last.addBindValue(f.GetMachineName());
            const bool hasRecord = last.exec() && last.next();
            const QString expected = hasRecord ? last.value(1).toString() : QString();
            if (row.value(0) != expected)
                out.faults << QStringLiteral("channel %1's row reads \"%2\" (%3), its record %4")
                                  .arg(c)
                                  .arg(row.value(0), row.value(1).left(60),
                                       hasRecord ? QStringLiteral("%1 %2").arg(last.value(0).toString(), expected)
                                                 : QStringLiteral("none"));
        }
    }

    struct Request
    {
        char address;
        int command;
    };

    Case m_case;
    int m_disabled = disabledChannel(m_case.channels);
    QString m_connection;
    QTemporaryDir m_home;
    QString m_data;
    SimBus m_bus;
    std::mutex m_requestsMutex;
    std::vector<Request> m_requests;
    size_t m_requestsBeforeStop = 0;
    std::vector<int> m_openAtStop;
    PellListRow m_disabledRow;
    bool m_writing = false;
};

} // namespace stopsweep
