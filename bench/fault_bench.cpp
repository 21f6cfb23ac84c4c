// The real link over a pseudo-terminal against the simulator with its faults: corrupted
// checksums, dropped replies, line noise, and the port vanishing and coming back. At each
// fault rate it sends status requests and counts what came of them. The programmer's
// status changes with every request, so that a reply to an earlier request, or a damaged
// one, shows as a wrong reply if the link ever accepts it. Goal: 0 wrong accepted, 0 hangs.
//
//   build/fault_bench [requests per rate, default 100000] [reply time-out ms, default 20]
//
// The port is reached through a symbolic link, as a station reaches a USB adapter through
// its stable name; when the port comes back, the name leads to the new terminal.

#include "SimBus.h"

#include "link/BrixComs.h"

#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <random>

namespace {

enum Fault { None, CorruptChecksum, DropReply, LineNoise, Vanish };
const char *const kFaultNames[] = {"none", "corrupt checksum", "dropped reply", "line noise", "port vanished"};

struct Figures
{
    long sent = 0, good = 0, failed = 0, wrongAccepted = 0, portErrors = 0, hangs = 0;
    double worstMs = 0;
    Fault worstFault = None;
    std::map<int, long> codes;
    std::map<int, long> faults;
    // Wrong replies accepted that answer an earlier request: how many requests back, and
    // how that earlier request had ended (its fault, and its code when it failed).
    std::map<QString, long> staleReplies;
    long unexplained = 0;
};

// What an earlier request expected and how it went.
struct Sent
{
    std::uint8_t state = 0, flags = 0;
    Fault fault = None;
    bool ok = false;
    int code = 0;
};

class Line
{
public:
    explicit Line(const QString &name) : m_name(name) {}
    bool start()
    {
        m_bus = std::make_unique<SimBus>();
        m_bus->addProgrammer(0);
        QString error;
        if (!m_bus->start(&error)) {
            std::fprintf(stderr, "fault_bench: %s\n", qPrintable(error));
            return false;
        }
        QFile::remove(m_name);
        return QFile::link(m_bus->slavePath(), m_name);
    }
    void vanish()
    {
        m_bus->vanish();
        QFile::remove(m_name);
        m_gone = std::move(m_bus);
    }
    // The adapter is plugged in again: a new terminal behind the same name.
    bool comeBack()
    {
        m_gone.reset();
        return start();
    }
    bool present() const { return m_bus != nullptr; }
    SimBus &bus() { return *m_bus; }

private:
    QString m_name;
    std::unique_ptr<SimBus> m_bus;
    std::unique_ptr<SimBus> m_gone;
};

bool run(double rate, long requests, int timeoutMs, Figures &f)
{
    QTemporaryDir dir;
    Line line(dir.filePath(QStringLiteral("ttyBench")));
    if (!line.start())
        return false;
    TBrixComs coms;
    coms.setDevicePath(dir.filePath(QStringLiteral("ttyBench")));
    coms.setBaud(38400);
    coms.setTimeout(timeoutMs);
    coms.SetAttempts(3);
    coms.setFlushDelay(1);

    std::mt19937 rng(20240701);
    std::uniform_real_distribution<double> chance(0.0, 1.0);
    // A request can take three attempts of the time-out and a drain each; far beyond that
    // is a hang.
    const double hangMs = 3.0 * (timeoutMs + 400) + 2000;
    std::deque<Sent> history;
    for (long i = 0; i < requests; ++i) {
        Fault fault = None;
        if (chance(rng) < rate)
            fault = Fault(1 + rng() % 4);
        // Most faults spoil one attempt; some spoil every attempt of the request.
        const int spoiled = 1 + int(rng() % 3);
        const auto state = std::uint8_t(i);
        const auto flags = std::uint8_t((i >> 8) & 0xFE);
        if (!line.present() && !line.comeBack())
            return false;
        line.bus().edit(0, [&](SimProgrammer &p) {
            p.systemState = state;
            p.otherFlags = flags;
            // The simulator answers the target-connected bit from its own state.
            p.targetConnected = (flags & SimProgrammer::TargetConnectedFlag) != 0;
            switch (fault) {
            case CorruptChecksum: p.faults.set(SimFault::CorruptChecksum, spoiled); break;
            case DropReply: p.faults.set(SimFault::DropReply, spoiled); break;
            case LineNoise: p.faults.set(SimFault::LineNoise, spoiled); break;
            default: break;
            }
        });
        if (fault == Vanish)
            line.vanish();
        ++f.faults[fault];

        quint8 reply[1024] = {};
        quint8 error = 0;
        bool ok = false;
        const auto start = std::chrono::steady_clock::now();
        try {
            ok = coms.WaitForData(1, '0', nullptr, 0, reply, 4, error);
        } catch (const ComPortError &) {
            ++f.portErrors;
        }
        const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
        ++f.sent;
        if (ms > f.worstMs) {
            f.worstMs = ms;
            f.worstFault = fault;
        }
        if (ms > hangMs)
            ++f.hangs;
        if (!ok) {
            ++f.failed;
            ++f.codes[error];
        } else if (reply[0] == 0 && reply[1] == 0 && reply[2] == state && (reply[3] & 0xFE) == flags) {
            ++f.good;
        } else {
            ++f.wrongAccepted;
            const auto earlier = std::find_if(history.begin(), history.end(), [&](const Sent &s) {
                return reply[2] == s.state && (reply[3] & 0xFE) == s.flags;
            });
            if (earlier == history.end()) {
                ++f.unexplained;
            } else {
                const QString what = QStringLiteral("%1 back, it met %2 and %3")
                                         .arg(earlier - history.begin() + 1)
                                         .arg(QString::fromLatin1(kFaultNames[earlier->fault]))
                                         .arg(earlier->ok ? QStringLiteral("was answered")
                                                          : QStringLiteral("failed with %1").arg(earlier->code));
                ++f.staleReplies[what];
            }
        }
        history.push_front(Sent{state, flags, fault, ok, error});
        if (history.size() > 16)
            history.pop_back();
        if (line.present())
            line.bus().edit(0, [](SimProgrammer &p) { p.faults.clearAll(); });
    }
    coms.setOpen(false);
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Every lost port is logged; thousands of them would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.link.warning=false\ncorvane.link.info=false"));
    const long requests = argc > 1 ? std::atol(argv[1]) : 100000;
    const int timeoutMs = argc > 2 ? std::atoi(argv[2]) : 20;
    std::printf("%ld status requests per rate, time-out %d ms, 3 attempts\n", requests, timeoutMs);
    std::printf("%6s %8s %8s %7s %15s %11s %6s %9s  %s\n", "faults", "sent", "good", "failed", "wrong accepted",
                "port errors", "hangs", "worst ms", "codes of failed requests");
    bool allClean = true;
    for (double rate : {0.01, 0.05, 0.20}) {
        Figures f;
        if (!run(rate, requests, timeoutMs, f))
            return 1;
        QString codes;
        for (const auto &[code, count] : f.codes)
            codes += QStringLiteral("%1:%2 ").arg(code).arg(count);
        std::printf("%5.0f%% %8ld %8ld %7ld %15ld %11ld %6ld %9.1f  %s\n", rate * 100, f.sent, f.good, f.failed,
                    f.wrongAccepted, f.portErrors, f.hangs, f.worstMs, qPrintable(codes.trimmed()));
        QString injected;
        for (const auto &[fault, count] : f.faults)
            if (fault != None)
                injected += QStringLiteral("%1 %2, ").arg(QString::fromLatin1(kFaultNames[fault])).arg(count);
        std::printf("       injected: %s; the slowest request met: %s\n", qPrintable(injected.chopped(2)),
                    kFaultNames[f.worstFault]);
        for (const auto &[what, count] : f.staleReplies)
            std::printf("       wrong accepted: %ld replies to the request %s\n", count, qPrintable(what));
        if (f.unexplained)
            std::printf("       wrong accepted: %ld replies to no recent request\n", f.unexplained);
        std::fflush(stdout);
        allClean = allClean && f.wrongAccepted == 0 && f.hangs == 0;
    }
    return allClean ? 0 : 1;
}
