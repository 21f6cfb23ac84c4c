// corvane-sim as run.sh uses it: the slave path first on stdout, a log line per
// request on stderr, a clean end on SIGTERM.

#include "common/QtPrinters.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>
#include <QTemporaryDir>
#include <QFile>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

namespace {

// Test programs live in build/tests, the simulator at the top of the build folder.
QString simProgram()
{
    return QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane-sim");
}

// Sends one request on the simulator's terminal and reads a reply of the given size.
QByteArray exchange(const QByteArray &path, const QByteArray &request, int replySize)
{
    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
    if (fd < 0)
        return QByteArray("<no terminal>");
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);
    QByteArray reply;
    if (::write(fd, request.constData(), size_t(request.size())) == ssize_t(request.size())) {
        while (reply.size() < replySize) {
            pollfd in{fd, POLLIN, 0};
            if (::poll(&in, 1, 3000) <= 0)
                break;
            char buffer[16];
            const ssize_t n = ::read(fd, buffer, sizeof buffer);
            if (n <= 0)
                break;
            reply.append(buffer, int(n));
        }
    }
    ::close(fd);
    return reply;
}

// Starts the simulator and reads the terminal path it prints first; empty when it does not.
QByteArray startSim(QProcess &sim, const QStringList &arguments)
{
    sim.start(simProgram(), arguments);
    if (!sim.waitForStarted(5000) || !sim.waitForReadyRead(5000))
        return QByteArray();
    const QByteArray path = sim.readLine().trimmed();
    return path.startsWith("/dev/") ? path : QByteArray();
}

// Starts the simulator with args, sends one request, and stops it with SIGTERM.
struct SimRun
{
    QByteArray reply;
    QByteArray log;
    bool stopped = false;
    QProcess::ExitStatus status = QProcess::CrashExit;
    int exitCode = -1;
};

SimRun runOnce(const QStringList &args, const QByteArray &request, int replyLength)
{
    SimRun run;
    QProcess sim;
    const QByteArray path = startSim(sim, args);
    if (path.isEmpty())
        return run;
    run.reply = exchange(path, request, replyLength);
    ::kill(pid_t(sim.processId()), SIGTERM);
    run.stopped = sim.waitForFinished(5000);
    run.status = sim.exitStatus();
    run.exitCode = sim.exitCode();
    run.log = sim.readAllStandardError();
    return run;
}

} // namespace

TEST(SimExecutable, PrintsItsPathServesTheGivenNodesAndStopsOnSigterm)
{
    const QString program = simProgram();
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    // VERSION to node 12 ('C'): 3D 02 03, sum 42, check BE.
    // 43 02 '6' '0' '1' 'N' 03: sum 0x43+2+0x36+0x30+0x31+0x4E+3 = 0x12D, check D3.
    const SimRun run = runOnce({QStringLiteral("--nodes"), QStringLiteral("0,12"), QStringLiteral("--model"),
                                QStringLiteral("N"), QStringLiteral("--firmware"), QStringLiteral("6.01")},
                               QByteArray("\x04\x04" "CC\x3D\x02\x03" "BE"), 9);
    EXPECT_EQ(run.reply, QByteArray("C\x02" "601N\x03" "D3"));
    ASSERT_TRUE(run.stopped);
    EXPECT_EQ(run.status, QProcess::NormalExit);
    EXPECT_EQ(run.exitCode, 0);
    EXPECT_TRUE(run.log.contains("node C VERSION (29)")) << run.log.toStdString();
}

TEST(SimExecutable, RefusesNodesOutsideTheBus)
{
    QProcess sim;
    sim.start(QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane-sim"),
              {QStringLiteral("--nodes"), QStringLiteral("0,32")});
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitCode(), 2);
    EXPECT_TRUE(sim.readAllStandardOutput().isEmpty());
}

TEST(SimExecutable, MultiplexerProgrammersForTheMuxDemo)
{
    // VERSION to node 0 ('0'): its model letter is the multiplexer's, whatever --model says.
    // 30 02 '6' '0' '1' 'N' 03: sum 0x30+2+0x36+0x30+0x31+0x4E+3 = 0x11A, check E6.
    const SimRun run = runOnce({QStringLiteral("--nodes"), QStringLiteral("0"), QStringLiteral("--mux"),
                                QStringLiteral("8"), QStringLiteral("--firmware"), QStringLiteral("6.01")},
                               QByteArray("\x04\x04" "00\x3D\x02\x03" "BE"), 9);
    EXPECT_EQ(run.reply, QByteArray("0\x02" "601N\x03" "E6"));
    ASSERT_TRUE(run.stopped);
    EXPECT_EQ(run.exitCode, 0);
}

TEST(SimExecutable, RefusesAMultiplexerSizeItDoesNotBuild)
{
    for (const char *size : {"3", "16", "0", "four"}) {
        QProcess sim;
        sim.start(simProgram(), {QStringLiteral("--mux"), QLatin1String(size)});
        ASSERT_TRUE(sim.waitForFinished(5000)) << size;
        EXPECT_EQ(sim.exitCode(), 2) << size;
        EXPECT_TRUE(sim.readAllStandardOutput().isEmpty()) << size;
        EXPECT_TRUE(sim.readAllStandardError().contains("--mux takes 2, 4 or 8")) << size;
    }
}

TEST(SimExecutable, AmsSensorAndRefusingTargetsForTheDemoStation)
{
    // READ_AMS_CORDIC (82) to node 0: 72 02 03, sum 77, check 89. The reply: ACK and the
    // CORDIC value low byte first; 30 02 06 2B 1A 03, sum 80, check 80.
    const SimRun ams = runOnce({QStringLiteral("--ams")}, QByteArray("\x04\x04" "00\x72\x02\x03" "89"), 8);
    EXPECT_EQ(ams.reply, QByteArray("0\x02\x06\x2B\x1A\x03" "80")) << ams.log.toStdString();
    // NMB_ISP_INIT (39): 47 02 03, sum 4C, check B4. The refusal: NAK, AA, the count of the
    // debug bytes (2, escaped) and the bytes.
    const SimRun refused = runOnce({QStringLiteral("--refuse-isp"), QStringLiteral("1")},
                                   QByteArray("\x04\x04" "00\x47\x02\x03" "B4"), 11);
    EXPECT_TRUE(refused.reply.startsWith(QByteArray("0\x02\x15\xAA\x05\x02\x5A\x3C\x03")))
        << refused.reply.toHex().toStdString() << refused.log.toStdString();
    for (const char *count : {"0", "-1", "x"}) {
        QProcess sim;
        sim.start(simProgram(), {QStringLiteral("--refuse-isp"), QLatin1String(count)});
        ASSERT_TRUE(sim.waitForFinished(5000)) << count;
        EXPECT_EQ(sim.exitCode(), 2) << count;
    }
}

TEST(SimExecutable, RefusesWhatItDoesNotKnowWithItsUsage)
{
    const QStringList refused[] = {{QStringLiteral("--channels"), QStringLiteral("32")},
                                   {QStringLiteral("--no-such-option")},
                                   {QStringLiteral("demo.KFG")}};
    for (const QStringList &args : refused) {
        SCOPED_TRACE(args.join(QLatin1Char(' ')).toStdString());
        QProcess sim;
        sim.start(simProgram(), args);
        ASSERT_TRUE(sim.waitForFinished(5000));
        EXPECT_EQ(sim.exitCode(), 2);
        EXPECT_TRUE(sim.readAllStandardOutput().isEmpty()) << "no line was served";
        const QByteArray error = sim.readAllStandardError();
        EXPECT_TRUE(error.contains("Usage:") && error.contains("--nodes")) << error.toStdString();
    }
    QProcess help;
    help.start(simProgram(), {QStringLiteral("--help")});
    ASSERT_TRUE(help.waitForFinished(5000));
    EXPECT_EQ(help.exitCode(), 0);
    const QByteArray usage = help.readAllStandardOutput();
    EXPECT_TRUE(usage.contains("Usage:") && usage.contains("--link")) << usage.toStdString();
}

TEST(SimExecutable, ALinkNamesTheTerminalOfEveryRunAndGoesWithTheLastOne)
{
    QTemporaryDir dir;
    const QString link = dir.filePath(QStringLiteral("line"));
    QProcess first;
    const QByteArray firstPath = startSim(first, {QStringLiteral("--link"), link});
    ASSERT_FALSE(firstPath.isEmpty());
    EXPECT_EQ(QFileInfo(link).symLinkTarget().toUtf8(), firstPath);

    // A simulator started again (the first still running, or killed): the name follows it,
    // and the first one's end leaves it alone.
    QProcess second;
    const QByteArray secondPath = startSim(second, {QStringLiteral("--link"), link});
    ASSERT_FALSE(secondPath.isEmpty());
    EXPECT_NE(secondPath, firstPath);
    EXPECT_EQ(QFileInfo(link).symLinkTarget().toUtf8(), secondPath);
    // VERSION to node 0 through the name.
    EXPECT_EQ(exchange(QFile::encodeName(link), QByteArray("\x04\x04" "00\x3D\x02\x03" "BE"), 9).left(2),
              QByteArray("0\x02"));
    ::kill(pid_t(first.processId()), SIGTERM);
    ASSERT_TRUE(first.waitForFinished(5000));
    EXPECT_EQ(QFileInfo(link).symLinkTarget().toUtf8(), secondPath);
    ::kill(pid_t(second.processId()), SIGTERM);
    ASSERT_TRUE(second.waitForFinished(5000));
    EXPECT_FALSE(QFileInfo(link).isSymLink()) << "the name went with the last terminal";

    // A file of that name that is no link is not the simulator's to replace.
    QFile plain(link);
    ASSERT_TRUE(plain.open(QIODevice::WriteOnly));
    plain.close();
    QProcess refused;
    refused.start(simProgram(), {QStringLiteral("--link"), link});
    ASSERT_TRUE(refused.waitForFinished(5000));
    EXPECT_EQ(refused.exitCode(), 1);
    EXPECT_TRUE(QFileInfo(link).isFile() && !QFileInfo(link).isSymLink());
}
