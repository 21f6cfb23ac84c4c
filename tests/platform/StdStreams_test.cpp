// The program's log on a standard error whose reader stops: the station logs on, losing
// lines, and says once how many were lost when a line goes through again.

#include "platform/StdStreams.h"

#include <QLoggingCategory>
#include <QScopeGuard>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <thread>

#include <fcntl.h>
#include <unistd.h>

namespace {

Q_LOGGING_CATEGORY(lcStreamsTest, "corvane.test.streams")

// Standard error put on a pipe whose reader reads only when told, and put back at the end.
class StalledStderr
{
public:
    StalledStderr()
    {
        m_saved = ::dup(2);
        int ends[2];
        if (m_saved < 0 || ::pipe2(ends, O_CLOEXEC) != 0)
            return;
        m_reader = ends[0];
        ::fcntl(m_reader, F_SETFL, O_NONBLOCK);
        ::dup2(ends[1], 2);
        ::close(ends[1]);
        StdStreams::forget();
    }
    ~StalledStderr()
    {
        StdStreams::forget();
        if (m_saved >= 0) {
            ::dup2(m_saved, 2);
            ::close(m_saved);
        }
        if (m_reader >= 0)
            ::close(m_reader);
    }
    bool ok() const { return m_reader >= 0; }
    QByteArray drain()
    {
        QByteArray taken;
        char buffer[65536];
        ssize_t n;
        while ((n = ::read(m_reader, buffer, sizeof buffer)) > 0)
            taken.append(buffer, n);
        return taken;
    }

private:
    int m_saved = -1;
    int m_reader = -1;
};

TEST(StdStreams, TheLogOnAStalledPipeLosesLinesAndSaysSoOnceWhenTheyGoThroughAgain)
{
    StdStreams::installMessageHandler();
    const auto restore = qScopeGuard([] { qInstallMessageHandler(nullptr); });
    StalledStderr pipe;
    ASSERT_TRUE(pipe.ok()) << std::strerror(errno);

    // Far more than a pipe holds: with a write that waits for the reader this never ends.
    constexpr int Lines = 5000;
    std::atomic<bool> done{false};
    std::thread logger([&done] {
        for (int i = 0; i < Lines; ++i)
            qCInfo(lcStreamsTest) << "record" << i << "written, a line of the program's log as long as most are";
        done = true;
    });
    for (int i = 0; i < 500 && !done; ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    const bool endedAlone = done;
    // A logger that waits is let go, so that the test ends either way.
    while (!done) {
        pipe.drain();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    logger.join();
    ASSERT_TRUE(endedAlone) << "the log waited for a reader that took nothing";
    const int dropped = StdStreams::droppedLines(2);
    EXPECT_GT(dropped, 0);

    const QByteArray before = pipe.drain();
    EXPECT_LT(before.count('\n'), Lines);
    EXPECT_FALSE(before.contains("were lost"));
    qCInfo(lcStreamsTest) << "back";
    qCInfo(lcStreamsTest) << "and on";
    const QByteArray after = pipe.drain();
    EXPECT_EQ(StdStreams::droppedLines(2), 0);
    EXPECT_TRUE(after.startsWith("corvane: " + QByteArray::number(dropped)
                                 + " lines of output were lost: their reader took nothing\n"))
        << after.constData();
    EXPECT_EQ(after.count("were lost"), 1) << after.constData();
    EXPECT_TRUE(after.contains("back\n")) << after.constData();
    EXPECT_TRUE(after.endsWith("and on\n")) << after.constData();
}

} // namespace
