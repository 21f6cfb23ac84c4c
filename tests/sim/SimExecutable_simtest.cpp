// corvane-sim as scripts/start.sh uses it: the slave path first on stdout, a log line per
// request on stderr, a clean end on SIGTERM.

#include "common/QtPrinters.h"

#include <QCoreApplication>
#include <QFileInfo>
#include <QProcess>

#include <gtest/gtest.h>

#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <csignal>

TEST(SimExecutable, PrintsItsPathServesTheGivenNodesAndStopsOnSigterm)
{
    // Test programs live in build/tests, the simulator at the top of the build folder.
    const QString program = QCoreApplication::applicationDirPath() + QStringLiteral("/../corvane-sim");
    ASSERT_TRUE(QFileInfo(program).isExecutable()) << program.toStdString();

    QProcess sim;
    sim.start(program, {QStringLiteral("--nodes"), QStringLiteral("0,12"), QStringLiteral("--model"),
                        QStringLiteral("N"), QStringLiteral("--firmware"), QStringLiteral("6.01")});
    ASSERT_TRUE(sim.waitForStarted(5000));
    ASSERT_TRUE(sim.waitForReadyRead(5000));
    const QByteArray path = sim.readLine().trimmed();
    ASSERT_TRUE(path.startsWith("/dev/")) << path.toStdString();

    const int fd = ::open(path.constData(), O_RDWR | O_NOCTTY);
    ASSERT_GE(fd, 0);
    termios tio{};
    ::tcgetattr(fd, &tio);
    ::cfmakeraw(&tio);
    ::tcsetattr(fd, TCSANOW, &tio);

    // VERSION to node 12 ('C'): 3D 02 03, sum 42, check BE.
    const char request[] = {0x04, 0x04, 'C', 'C', 0x3D, 0x02, 0x03, 'B', 'E'};
    ASSERT_EQ(::write(fd, request, sizeof request), ssize_t(sizeof request));
    QByteArray reply;
    while (reply.size() < 9) {
        pollfd in{fd, POLLIN, 0};
        if (::poll(&in, 1, 3000) <= 0)
            break;
        char buffer[16];
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n <= 0)
            break;
        reply.append(buffer, int(n));
    }
    // 43 02 '6' '0' '1' 'N' 03: sum 0x43+2+0x36+0x30+0x31+0x4E+3 = 0x12D, check D3.
    EXPECT_EQ(reply, QByteArray("C\x02" "601N\x03" "D3"));
    ::close(fd);

    ::kill(pid_t(sim.processId()), SIGTERM);
    ASSERT_TRUE(sim.waitForFinished(5000));
    EXPECT_EQ(sim.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(sim.exitCode(), 0);
    const QByteArray log = sim.readAllStandardError();
    EXPECT_TRUE(log.contains("node C VERSION (29)")) << log.toStdString();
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
