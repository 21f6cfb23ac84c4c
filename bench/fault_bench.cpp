// The real link over a pseudo-terminal against the simulator with its faults: corrupted
// checksums, dropped replies, line noise, the port vanishing and coming back, and a line
// that delivers late (replies held back for 1.5 to 6 time-outs, then all at once, as a
// loaded host's terminal or a USB adapter does). At each fault rate it sends status
// requests and counts what came of them. The programmer's status changes with every
// request, so that a reply to an earlier request, or a damaged one, shows as a wrong reply
// if the link ever accepts it. Goal: 0 wrong accepted, 0 hangs.
//
// Then what the guard against late replies costs the line, in time-outs:
//   absent programmer   one programmer of four never answers, polled as the main timer
//                       polls it (identification, then the run); the time each of its polls
//                       takes, and how often it is asked
//   garbled reply       100 polls with 2 attempts where every 10th reply has a bad checksum,
//                       against 100 clean polls: the extra time per reply a retry mends
//   lost vs garbled     two programmers, 2 attempts: a reply lost on the line (or garbled)
//                       and mended by the retry; the median time of that exchange, of the
//                       next request to the same programmer sent at once, and of one to the
//                       other programmer sent at once
//   noise, chatter      two programmers polled while a byte reaches the host every quarter
//                       time-out (20 ms at most) for 30 time-outs (at least 3 s): noise
//                       (0x7F, nobody's address), or a programmer chattering its own
//                       address; one of them loses an answer now and then, so that its next
//                       request waits for a late one on a line that is never quiet. The
//                       longest request, and how the failed ones ended
//
//   build/fault_bench [requests per rate, default 100000] [reply time-out ms, default 20]
//                     [--rates 1,5,20] [--costs-only | --no-costs]
//
// The port is reached through a symbolic link, as a station reaches a USB adapter through
// its stable name; when the port comes back, the name leads to the new terminal.

#include "SimBus.h"

#include "link/BrixComs.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QDir>
#include <QFile>
#include <QLoggingCategory>
#include <QTemporaryDir>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <deque>
#include <map>
#include <memory>
#include <random>
#include <thread>
#include <vector>

namespace {

enum Fault { None, CorruptChecksum, DropReply, LineNoise, Vanish, LateLine };
const char *const kFaultNames[] = {"none", "corrupt checksum", "dropped reply", "line noise", "port vanished",
                                   "late line"};
constexpr int kFaultKinds = 5;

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
            fault = Fault(1 + rng() % kFaultKinds);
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
        if (fault == LateLine)
            line.bus().holdReplies(int(timeoutMs * (1.5 + 4.5 * chance(rng))));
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


// The figures of the guard's costs: a bus on a plain pseudo-terminal, a link on it, and the
// wall clock.
struct CostRig
{
    SimBus bus;
    TBrixComs coms;
    bool start(std::initializer_list<int> nodes, int timeoutMs, int attempts)
    {
        for (int node : nodes)
            bus.addProgrammer(node);
        QString error;
        if (!bus.start(&error)) {
            std::fprintf(stderr, "fault_bench: %s\n", qPrintable(error));
            return false;
        }
        coms.setDevicePath(bus.slavePath());
        coms.setBaud(38400);
        coms.setTimeout(timeoutMs);
        coms.SetAttempts(attempts);
        coms.setFlushDelay(1);
        return true;
    }
    ~CostRig() { coms.setOpen(false); }
    // One status request; its wall time in ms.
    double poll(char address, bool *ok = nullptr, quint8 *code = nullptr)
    {
        quint8 reply[64] = {};
        quint8 error = 0;
        const auto start = std::chrono::steady_clock::now();
        const bool answered = coms.WaitForData(1, address, nullptr, 0, reply, 4, error);
        if (ok)
            *ok = answered;
        if (code)
            *code = error;
        return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
    }
};

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// Four channels, the fourth absent, polled tick by tick as the main timer does: the absent
// one is identified (it never is) and then polled with the others, one attempt each.
void absentProgrammer(int timeoutMs)
{
    CostRig rig;
    if (!rig.start({0, 1, 2}, timeoutMs, 1))
        return;
    const int ticks = std::max(5, 2000 / timeoutMs);
    double absentMs = 0;
    int absentPolls = 0;
    std::vector<double> asked;
    const auto begin = std::chrono::steady_clock::now();
    auto pollAbsent = [&] {
        asked.push_back(msSince(begin));
        absentMs += rig.poll('3');
        ++absentPolls;
    };
    for (int tick = 0; tick < ticks; ++tick) {
        pollAbsent();
        for (char address : {'0', '1', '2'})
            rig.poll(address);
        pollAbsent();
    }
    double gaps = 0;
    for (std::size_t i = 1; i < asked.size(); ++i)
        gaps += asked[i] - asked[i - 1];
    const double perPoll = absentMs / absentPolls;
    const double every = gaps / double(asked.size() - 1);
    std::printf("  absent programmer: %.1f ms per poll (%.2f time-outs), asked every %.2f time-outs "
                "(%d ticks, no pause between them)\n",
                perPoll, perPoll / timeoutMs, every / timeoutMs, ticks);
}

void garbledReply(int timeoutMs)
{
    CostRig rig;
    if (!rig.start({0}, timeoutMs, 2))
        return;
    auto run = [&](bool garble) {
        int failed = 0;
        const auto start = std::chrono::steady_clock::now();
        for (int i = 0; i < 100; ++i) {
            if (garble && i % 10 == 9)
                rig.bus.edit(0, [](SimProgrammer &p) { p.faults.set(SimFault::CorruptChecksum, 1); });
            bool ok = false;
            rig.poll('0', &ok);
            failed += ok ? 0 : 1;
        }
        return std::pair(msSince(start), failed);
    };
    run(false); // the line's pace is learnt before measuring
    const auto clean = run(false);
    const auto garbled = run(true);
    const double extra = (garbled.first - clean.first) / 10;
    std::printf("  garbled reply mended by a retry: 100 polls %.1f ms clean, %.1f ms with 10 garbled; "
                "%+.2f ms each (%+.3f time-outs), %d failed\n",
                clean.first, garbled.first, extra, extra / timeoutMs, clean.second + garbled.second);
}

double median(std::vector<double> values)
{
    if (values.empty())
        return 0;
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

// A reply lost on the line against one garbled, each mended by the retry: what the exchange
// costs, and what the next request costs, to the same programmer and to another one.
void lostReplyCost(int timeoutMs)
{
    CostRig rig;
    if (!rig.start({0, 1}, timeoutMs, 2))
        return;
    constexpr int rounds = 21;
    const std::pair<SimFault, const char *> faults[] = {{SimFault::CorruptChecksum, "garbled"},
                                                        {SimFault::DropReply, "lost"}};
    for (const auto &fault : faults) {
        std::vector<double> exchange, same, other;
        int failed = 0;
        for (char next : {'0', '1'}) {
            for (int i = 0; i < rounds; ++i) {
                // Whatever an earlier round left owed has passed.
                std::this_thread::sleep_for(std::chrono::milliseconds(2 * timeoutMs + 20));
                rig.poll('0');
                rig.poll('1');
                rig.bus.edit(0, [&](SimProgrammer &p) { p.faults.set(fault.first, 1); });
                bool ok = false;
                exchange.push_back(rig.poll('0', &ok));
                failed += ok ? 0 : 1;
                (next == '0' ? same : other).push_back(rig.poll(next, &ok));
                failed += ok ? 0 : 1;
            }
        }
        const double t = timeoutMs;
        std::printf("  %s reply mended by a retry (median of %d): the exchange %.1f ms (%.2f time-outs); the next "
                    "request to it %.1f ms (%.2f), to another programmer %.1f ms (%.2f); %d failed\n",
                    fault.second, rounds, median(exchange), median(exchange) / t, median(same), median(same) / t,
                    median(other), median(other) / t, failed);
    }
}

// Polls two programmers while a byte reaches the host every quarter time-out (20 ms at
// most), so that the line is never quiet for a time-out.
void noisyLine(int timeoutMs, char noise, const char *what)
{
    CostRig rig;
    if (!rig.start({0, 1}, timeoutMs, 3))
        return;
    const int noiseMs = std::max(3000, 30 * timeoutMs);
    const int everyMs = std::clamp(timeoutMs / 4, 1, 20);
    rig.poll('0');
    rig.poll('1');
    const int errorsBefore = rig.coms.ErrorCount();
    rig.bus.setLineNoise(everyMs, noise);
    std::atomic<bool> noisy{true};
    std::thread quieten([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(noiseMs));
        rig.bus.setLineNoise(0);
        noisy = false;
    });
    double longest = 0;
    long requests = 0;
    std::map<int, long> codes;
    for (int i = 0; noisy; ++i) {
        bool ok = false;
        quint8 code = 0;
        // Now and then programmer 0 loses an answer: its next request waits for a late one.
        if (i % 100 == 0)
            rig.bus.edit(0, [](SimProgrammer &p) { p.faults.set(SimFault::DropReply, 1); });
        longest = std::max(longest, rig.poll(i % 2 ? '1' : '0', &ok, &code));
        ++requests;
        if (!ok)
            ++codes[code];
    }
    quieten.join();
    long failed = 0;
    QString codeText;
    for (const auto &[code, count] : codes) {
        failed += count;
        codeText += QStringLiteral(" %1:%2").arg(code).arg(count);
    }
    std::printf("  %s, a byte every %d ms for %.1f s: longest request %.1f ms (%.2f time-outs); %ld of %ld "
                "requests failed%s; %d comms errors counted\n",
                what, everyMs, noiseMs / 1000.0, longest, longest / timeoutMs, failed, requests, qPrintable(codeText),
                rig.coms.ErrorCount() - errorsBefore);
}

} // namespace

int main(int argc, char **argv)
{
    QCoreApplication app(argc, argv);
    // Every lost port is logged; thousands of them would bury the figures.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.link.warning=false\ncorvane.link.info=false"));
    QCommandLineParser parser;
    const QCommandLineOption ratesOption(QStringLiteral("rates"), QStringLiteral("Fault rates in %, e.g. 1,5,20."),
                                         QStringLiteral("list"), QStringLiteral("1,5,20"));
    const QCommandLineOption costsOnlyOption(QStringLiteral("costs-only"), QStringLiteral("Only the guard's costs."));
    const QCommandLineOption noCostsOption(QStringLiteral("no-costs"), QStringLiteral("Only the fault rates."));
    parser.addOptions({ratesOption, costsOnlyOption, noCostsOption});
    parser.addPositionalArgument(QStringLiteral("requests"), QStringLiteral("Requests per rate (100000)."));
    parser.addPositionalArgument(QStringLiteral("timeout"), QStringLiteral("Reply time-out in ms (20)."));
    parser.process(app);
    const QStringList args = parser.positionalArguments();
    const long requests = args.size() > 0 ? args.at(0).toLong() : 100000;
    const int timeoutMs = args.size() > 1 ? args.at(1).toInt() : 20;
    QList<double> rates;
    if (!parser.isSet(costsOnlyOption))
        for (const QString &part : parser.value(ratesOption).split(QLatin1Char(','), Qt::SkipEmptyParts))
            rates << part.toDouble() / 100;
    if (requests <= 0 || timeoutMs <= 0) {
        std::fprintf(stderr, "fault_bench: requests and time-out must be above 0\n");
        return 2;
    }

    bool allClean = true;
    if (!rates.isEmpty()) {
        std::printf("%ld status requests per rate, time-out %d ms, 3 attempts\n", requests, timeoutMs);
        std::printf("%6s %8s %8s %7s %15s %11s %6s %9s  %s\n", "faults", "sent", "good", "failed", "wrong accepted",
                    "port errors", "hangs", "worst ms", "codes of failed requests");
    }
    for (double rate : rates) {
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
    if (!parser.isSet(noCostsOption)) {
        std::printf("what the guard against late replies costs, time-out %d ms\n", timeoutMs);
        std::fflush(stdout);
        absentProgrammer(timeoutMs);
        std::fflush(stdout);
        garbledReply(timeoutMs);
        std::fflush(stdout);
        lostReplyCost(timeoutMs);
        std::fflush(stdout);
        noisyLine(timeoutMs, '\x7F', "noise");
        std::fflush(stdout);
        noisyLine(timeoutMs, '0', "a programmer chattering its address");
    }
    return allClean ? 0 : 1;
}
