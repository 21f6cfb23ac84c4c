// corvane-sim: serves one bus of simulated programmers on a pseudo-terminal.
//
// The first line on stdout is the slave path (/dev/pts/N) for the program to open; one
// line per request served goes to stderr. Runs until SIGINT or SIGTERM. With --link the
// terminal also has a name that stays the same from one run to the next. With --pace and
// --burst every reply lands whole when its last byte would have. With --demo the
// programmers run a production line of their own (see SimDemo.h); with --mux N each of
// them is a multiplexer of N target positions; with --noise MS a noise byte reaches the host
// every MS milliseconds whatever is being said. The host's time per
// exchange (HostGap.h) goes to stdout on exit and on SIGUSR1.

#include "SimBus.h"
#include "SimDemo.h"
#include "SimLog.h"

#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QFileInfo>
#include <QLoggingCategory>
#include <QStringList>

#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <cstdio>
#include <iostream>

namespace {

// Reads a list such as "0,2,5" and appends its numbers to *nodes. Empty parts are skipped, so
// "0,,2" gives 0 and 2, and spaces round a number are trimmed. The first entry that is no number
// or lies outside 0..31 ends the parse with false; the entries before it are then already in
// *nodes, so a caller must not use the list after a failure. A number given twice is appended
// twice.
bool parseNodes(const QString &text, QList<int> *nodes)
{
    for (const QString &part : text.split(QLatin1Char(','), Qt::SkipEmptyParts)) {
        bool ok = false;
        const int node = part.trimmed().toInt(&ok);
        if (!ok || node < 0 || node > 31)
            return false;
        nodes->append(node);
    }
    // A text of commas alone gets through the loop without an entry and is refused here. The test
    // looks at the whole list, so it relies on the caller passing an empty one.
    return !nodes->isEmpty();
}

// Points the link at the terminal, in place of whatever link was there (a simulator that
// ran before). Anything else of that name is left alone.
bool pointLink(const QString &link, const QString &target, QString *error)
{
    const QFileInfo info(link);
    // exists() follows a link to its target. A link whose terminal has gone therefore counts as
    // not existing and is replaced, and one whose terminal still lives passes by isSymLink(); a
    // real file or directory is refused.
    if (info.exists() && !info.isSymLink()) {
        *error = QStringLiteral("--link: %1 exists and is not a link").arg(link);
        return false;
    }
    // Made beside it and renamed over it, so that the name never points nowhere.
    const QString fresh = link + QStringLiteral(".new");
    // A run that ended between symlink and rename leaves this name behind, and symlink fails on a
    // name that exists.
    QFile::remove(fresh);
    // rename runs only once symlink has succeeded, and it replaces the old link itself, not what
    // that link points to.
    if (::symlink(QFile::encodeName(target).constData(), QFile::encodeName(fresh).constData()) != 0
        || ::rename(QFile::encodeName(fresh).constData(), QFile::encodeName(link).constData()) != 0) {
        *error = QStringLiteral("--link: cannot make %1: %2").arg(link, QString::fromLocal8Bit(std::strerror(errno)));
        // Comes after the message is built, because removing the file can change errno.
        QFile::remove(fresh);
        return false;
    }
    return true;
}

// Writes the summary as one line on stdout, put together in pieces: the wire efficiency needs a
// baud rate to compare with, so that part appears only when pace is above 0.
void printHostGaps(SimBus &bus, std::int32_t pace)
{
    const HostGapMeter::Summary s = bus.hostGaps().summary();
    std::printf("host gap: median %.3f ms, p95 %.3f ms, max %.3f ms, %lld exchanges, %lld idle gaps left out",
                s.medianMs, s.p95Ms, s.maxMs, static_cast<long long>(s.count), static_cast<long long>(s.idle));
    if (pace > 0)
        std::printf(", wire efficiency %.1f %% at %d baud", 100.0 * HostGapMeter::wireEfficiency(s, pace), pace);
    std::printf("\n");
    // Into a pipe or a file stdout is buffered in blocks. Without the flush, whoever sent SIGUSR1
    // would not see the line until much later.
    std::fflush(stdout);
}

} // namespace

// Checks the options before it creates the bus, then sets up the programmers, starts the bus,
// makes the link, prints the path and waits for signals. Returns 0 after a normal stop or the help
// text, 1 when the bus or the link cannot be set up, and 2 for a bad command line.
int main(int argc, char **argv)
{
    // Block the stop signals before any thread starts, so that only sigwait below sees them.
    sigset_t stopSignals;
    sigemptyset(&stopSignals);
    sigaddset(&stopSignals, SIGINT);
    sigaddset(&stopSignals, SIGTERM);
    // The default action of SIGUSR1 ends the process. Blocked, one that arrives during start-up
    // stays pending until sigwait takes it.
    sigaddset(&stopSignals, SIGUSR1);
    pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);

    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("corvane-sim"));

    QCommandLineParser parser;
    parser.setApplicationDescription(QStringLiteral("Simulated programmers on a pseudo-terminal"));
    // parse() only records that help was asked for; the text is printed further down.
    const QCommandLineOption helpOption = parser.addHelpOption();
    const QCommandLineOption nodesOption(QStringLiteral("nodes"),
        QStringLiteral("Node numbers of the programmers, comma separated (0..31)."),
        QStringLiteral("list"), QStringLiteral("0"));
    const QCommandLineOption modelOption(QStringLiteral("model"),
        QStringLiteral("Model letter reported by VERSION."), QStringLiteral("letter"), QStringLiteral("k"));
    const QCommandLineOption firmwareOption(QStringLiteral("firmware"),
        QStringLiteral("Firmware version d.dd reported by VERSION."), QStringLiteral("version"),
        QStringLiteral("5.33"));
    const QCommandLineOption baudOption(QStringLiteral("baud"),
        QStringLiteral("Rate the programmers listen at; requests sent at another rate are lost (0: any)."),
        QStringLiteral("rate"), QStringLiteral("0"));
    const QCommandLineOption paceOption(QStringLiteral("pace"),
        QStringLiteral("Send replies no faster than this baud rate would (0: at once)."),
        QStringLiteral("rate"), QStringLiteral("0"));
    const QCommandLineOption burstOption(QStringLiteral("burst"),
        QStringLiteral("With --pace, hand each reply over in one piece when the line would have delivered its last "
                       "byte, as a USB serial adapter does."));
    const QCommandLineOption demoOption(QStringLiteral("demo"),
        QStringLiteral("Run a production line: units arrive, are programmed and leave by themselves; about one in "
                       "six fails."));
    const QCommandLineOption seedOption(QStringLiteral("seed"),
        QStringLiteral("Seed of the demo line: the same seed fails the same units."), QStringLiteral("n"),
        QStringLiteral("1"));
    const QCommandLineOption demoTimesOption(QStringLiteral("demo-times"),
        QStringLiteral("Times of the demo line in ms: unit inserted after, programming, unit removed after."),
        QStringLiteral("insert,program,remove"), QStringLiteral("1500,4000,3000"));
    const QCommandLineOption idleOption(QStringLiteral("idle-ms"),
        QStringLiteral("Host gaps this long or longer are idle time between ticks, not host time per exchange."),
        QStringLiteral("ms"), QStringLiteral("50"));
    const QCommandLineOption zwaveOption(QStringLiteral("zwave"),
        QStringLiteral("Every programmer's target is a Z-Wave chip: a home id and a 256-byte NVR area."));
    const QCommandLineOption muxOption(QStringLiteral("mux"),
        QStringLiteral("Every programmer is a multiplexer of 2, 4 or 8 target positions."), QStringLiteral("n"));
    const QCommandLineOption amsOption(QStringLiteral("ams"),
        QStringLiteral("Every programmer's target is an AMS sensor: registers behind the fuse requests, a CORDIC "
                       "value."));
    const QCommandLineOption refuseIspOption(QStringLiteral("refuse-isp"),
        QStringLiteral("Every programmer's target refuses the next n programming-mode entries, with debug bytes."),
        QStringLiteral("n"));
    const QCommandLineOption noiseOption(QStringLiteral("noise"),
        QStringLiteral("A line that never falls quiet: one noise byte reaches the host every ms milliseconds."),
        QStringLiteral("ms"));
    const QCommandLineOption noiseByteOption(QStringLiteral("noise-byte"),
        QStringLiteral("The noise byte, 0..255 (default 127, no programmer's address; 48 is node 0 chattering)."),
        QStringLiteral("n"), QStringLiteral("127"));
    const QCommandLineOption linkOption(QStringLiteral("link"),
        QStringLiteral("Also name the terminal by this symbolic link, made again at every start, so that a "
                       "simulator started again is found under the same name; removed on exit."),
        QStringLiteral("path"));
    parser.addOptions({nodesOption, modelOption, firmwareOption, baudOption, paceOption, burstOption, demoOption,
                       seedOption, demoTimesOption, idleOption, zwaveOption, muxOption, amsOption, refuseIspOption,
                       linkOption, noiseOption, noiseByteOption});
    // An option it does not know is refused with the usage, never passed over.
    if (!parser.parse(QCoreApplication::arguments()) || !parser.positionalArguments().isEmpty()) {
        // With both a stray argument and an unknown option on the line, the stray argument is the
        // one reported.
        const QString error = parser.positionalArguments().isEmpty()
                                  ? parser.errorText()
                                  : QStringLiteral("unexpected argument: ") + parser.positionalArguments().first();
        std::cerr << "corvane-sim: " << error.toStdString() << "\n\n" << parser.helpText().toStdString();
        return 2;
    }
    // Comes after the check of the whole line, so --help beside an unknown option still ends with
    // 2. addHelpOption also registers help-all, which has to be asked for by its own name.
    if (parser.isSet(helpOption) || parser.isSet(QStringLiteral("help-all"))) {
        std::cout << parser.helpText().toStdString();
        return 0;
    }

    QList<int> nodes;
    if (!parseNodes(parser.value(nodesOption), &nodes)) {
        std::cerr << "corvane-sim: --nodes takes node numbers 0..31, e.g. 0,1,2,3\n";
        return 2;
    }
    const QString model = parser.value(modelOption);
    // One UTF-16 unit of at most 0x7F, so that toLatin1() further down gives exactly that
    // character as one byte.
    if (model.size() != 1 || model.at(0).unicode() > 0x7F) {
        std::cerr << "corvane-sim: --model takes one letter\n";
        return 2;
    }
    bool baudOk = false;
    bool paceOk = false;
    const int baud = parser.value(baudOption).toInt(&baudOk);
    const int pace = parser.value(paceOption).toInt(&paceOk);
    // Zero is valid for both: any rate for --baud, no pacing for --pace.
    if (!baudOk || baud < 0 || !paceOk || pace < 0) {
        std::cerr << "corvane-sim: --baud and --pace take a rate such as 38400\n";
        return 2;
    }

    bool idleOk = false;
    const int idleMs = parser.value(idleOption).toInt(&idleOk);
    // Zero is refused because gaps as long as the threshold or longer are idle: with 0 every gap
    // would be left out.
    if (!idleOk || idleMs <= 0) {
        std::cerr << "corvane-sim: --idle-ms takes a number of milliseconds above 0\n";
        return 2;
    }

    bool seedOk = false;
    // toUInt refuses a minus sign and anything above 4294967295. The seed is checked even without
    // --demo.
    const uint seed = parser.value(seedOption).toUInt(&seedOk);
    if (!seedOk) {
        std::cerr << "corvane-sim: --seed takes a whole number\n";
        return 2;
    }

    int muxPositions = 0;
    if (parser.isSet(muxOption)) {
        bool muxOk = false;
        muxPositions = parser.value(muxOption).toInt(&muxOk);
        // Tries the count on a throwaway programmer, so that the rule for valid counts stays in
        // makeMultiplexer alone. The real programmers get the same count later, where the result
        // needs no second check. Without the option muxPositions stays 0, which means no
        // multiplexer.
        if (!muxOk || !SimProgrammer(0).makeMultiplexer(muxPositions)) {
            std::cerr << "corvane-sim: --mux takes 2, 4 or 8\n";
            return 2;
        }
    }

    int ispRefusals = 0;
    if (parser.isSet(refuseIspOption)) {
        bool refuseOk = false;
        ispRefusals = parser.value(refuseIspOption).toInt(&refuseOk);
        if (!refuseOk || ispRefusals < 1) {
            std::cerr << "corvane-sim: --refuse-isp takes a number of entries above 0\n";
            return 2;
        }
    }

    int noiseMs = 0;
    int noiseByte = 0;
    if (parser.isSet(noiseOption)) {
        bool noiseOk = false;
        bool byteOk = false;
        noiseMs = parser.value(noiseOption).toInt(&noiseOk);
        // Base 0 accepts C notation: 127 and 0x7F are the same byte, and 017 is 15. The byte is
        // looked at only together with --noise.
        noiseByte = parser.value(noiseByteOption).toInt(&byteOk, 0);
        if (!noiseOk || noiseMs < 1 || !byteOk || noiseByte < 0 || noiseByte > 255) {
            std::cerr << "corvane-sim: --noise takes milliseconds above 0, --noise-byte a byte 0..255\n";
            return 2;
        }
    }

    SimDemo::Settings demoSettings;
    demoSettings.seed = seed;
    const QStringList times = parser.value(demoTimesOption).split(QLatin1Char(','));
    bool timesOk = times.size() == 3;
    // The same order as the fields of --demo-times; the loop pairs them by index.
    int *const settings[] = {&demoSettings.insertAfterMs, &demoSettings.programMs, &demoSettings.removeAfterMs};
    // timesOk guards both ends: with a count other than three the loop never starts, so at(i)
    // stays in range, and the first bad time stops it. For "1500,x,3000" it stops after the second
    // entry.
    for (int i = 0; timesOk && i < 3; ++i) {
        *settings[i] = times.at(i).toInt(&timesOk);
        timesOk = timesOk && *settings[i] >= 0;
    }
    if (!timesOk) {
        std::cerr << "corvane-sim: --demo-times takes three times in ms, e.g. 1500,4000,3000\n";
        return 2;
    }

    qSetMessagePattern(QStringLiteral("%{message}"));
    // Switches on the info messages of this category, and the pattern above reduces each to its
    // bare text.
    QLoggingCategory::setFilterRules(QStringLiteral("corvane.sim.info=true"));

    SimBus bus;
    for (int node : nodes) {
        bus.addProgrammer(node);
        bool firmwareOk = true;
        // The callback hands its result out through firmwareOk, which is read as soon as edit
        // returns. A refused version ends the run before the bus has started.
        bus.edit(node, [&](SimProgrammer &p) {
            p.setModelLetter(model.at(0).toLatin1());
            firmwareOk = p.setFirmware(parser.value(firmwareOption));
            if (parser.isSet(zwaveOption))
                p.makeZWaveTarget();
            if (muxPositions > 0)
                p.makeMultiplexer(muxPositions); // its own model letter, after --model
            if (parser.isSet(amsOption))
                p.makeAmsSensor();
            if (ispRefusals > 0)
                p.refuseProgrammingMode(ispRefusals);
        });
        if (!firmwareOk) {
            std::cerr << "corvane-sim: --firmware takes a version such as 5.33\n";
            return 2;
        }
    }
    // Declared after the bus and so destroyed before it. It is built in any case but drives the
    // programmers only once attached.
    SimDemo demo(demoSettings);
    if (parser.isSet(demoOption))
        demo.attach(bus);
    bus.setExpectedBaud(baud);
    bus.setPaceBaud(pace);
    bus.setBurst(parser.isSet(burstOption));
    bus.hostGaps().setIdleThreshold(std::chrono::milliseconds(idleMs));
    if (noiseMs > 0)
        bus.setLineNoise(noiseMs, char(noiseByte));

    QString error;
    // All settings are made before this call, and the slave path is read only after it.
    if (!bus.start(&error)) {
        std::cerr << "corvane-sim: " << error.toStdString() << '\n';
        return 1;
    }
    const QString link = parser.value(linkOption);
    // The link is made before the path is printed, so a program that has read the path can already
    // open the terminal by either name.
    if (!link.isEmpty() && !pointLink(link, bus.slavePath(), &error)) {
        std::cerr << "corvane-sim: " << error.toStdString() << '\n';
        bus.stop();
        return 1;
    }
    // endl flushes: a parent process reading through a pipe needs the path while the simulator
    // goes on running.
    std::cout << bus.slavePath().toStdString() << std::endl;

    int signal = 0;
    // The main thread runs no Qt event loop; it sleeps here. Each SIGUSR1 prints the figures so
    // far and waits again, while SIGINT, SIGTERM or a failure of sigwait ends the loop.
    while (sigwait(&stopSignals, &signal) == 0 && signal == SIGUSR1)
        printHostGaps(bus, pace);
    // The name goes with the terminal, unless a simulator started since has taken it over.
    if (!link.isEmpty() && QFileInfo(link).symLinkTarget() == bus.slavePath())
        QFile::remove(link);
    // Stopped only after the link has been dealt with, since that step still compares against the
    // slave path.
    bus.stop();
    printHostGaps(bus, pace);
    return 0;
}
