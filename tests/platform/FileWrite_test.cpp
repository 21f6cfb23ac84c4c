// Writes to a named pipe whose reader is slow, stopped or gone: a whole file waits only while
// the reader takes bytes, handles the program's events meanwhile, and gives up with the
// stall's reason; a log's line waits at most a look, and none once its reader took nothing;
// the writers above it (a log, a label port) pass that on. What a wait cost is counted in
// waits for room, not timed, so that a busy machine decides nothing.

#include "platform/FileWrite.h"

#include "common/LogCapture.h"
#include "formats/Hexfile.h"
#include "platform/Clock.h"
#include "platform/LabelPort.h"
#include "platform/LineLog.h"

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QFile>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

#include <atomic>
#include <cerrno>
#include <cstring>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace {

constexpr int BoundMs = 1000;

// A named pipe and the reader's end, open (so that a writer finds a reader) but reading only
// when told.
class StalledPipe
{
public:
    StalledPipe()
    {
        m_path = m_dir.filePath(QStringLiteral("spooler"));
        if (::mkfifo(QFile::encodeName(m_path).constData(), 0600) == 0)
            m_reader = ::open(QFile::encodeName(m_path).constData(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    }
    ~StalledPipe()
    {
        if (m_reader >= 0)
            ::close(m_reader);
    }
    bool ok() const { return m_reader >= 0; }
    QString path() const { return m_path; }
    int reader() const { return m_reader; }
    // Takes everything the pipe holds now.
    qint64 drain()
    {
        char buffer[65536];
        qint64 taken = 0;
        ssize_t n;
        while ((n = ::read(m_reader, buffer, sizeof buffer)) > 0)
            taken += n;
        return taken;
    }
    int openWriter() const { return ::open(QFile::encodeName(m_path).constData(), O_WRONLY | FileWrite::openFlags()); }

private:
    QTemporaryDir m_dir;
    QString m_path;
    int m_reader = -1;
};

const QByteArray kBig(1 << 20, 'x'); // far more than a pipe holds

class FileWriteTest : public ::testing::Test
{
protected:
    void SetUp() override { ASSERT_TRUE(pipe.ok()) << std::strerror(errno); }
    void TearDown() override { FileWrite::clearEndRequest(); }

    FileWrite::ScopedStallBound bound{BoundMs};
    StalledPipe pipe;
};

TEST_F(FileWriteTest, AReaderThatTakesNothingEndsTheWriteAfterTheBoundWithTheEventsHandled)
{
    const int fd = pipe.openWriter();
    ASSERT_GE(fd, 0);
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&ticks] { ++ticks; });
    timer.start(50);
    QElapsedTimer took;
    took.start();
    QString reason;
    const qint64 written = FileWrite::writeAll(fd, kBig.constData(), kBig.size(), pipe.path(), &reason);
    const qint64 firstMs = took.elapsed();
    EXPECT_LT(written, kBig.size());
    EXPECT_EQ(reason, QStringLiteral("the reader of %1 took nothing for 1 s").arg(pipe.path()));
    EXPECT_GE(firstMs, BoundMs);
    EXPECT_LT(firstMs, 10 * BoundMs) << "the write did not give up";
    EXPECT_GE(ticks, 5) << "the window's timers stood still during the wait";

    // The same reader is not waited for again within a second: the next write gives up at
    // its first refusal.
    const int waits = FileWrite::waitsForRoom();
    reason.clear();
    EXPECT_EQ(FileWrite::writeAll(fd, kBig.constData(), kBig.size(), pipe.path(), &reason), 0);
    EXPECT_EQ(FileWrite::waitsForRoom(), waits);
    EXPECT_EQ(reason, QStringLiteral("the reader of %1 took nothing for 1 s").arg(pipe.path()));

    // Once it reads again, a write goes through whole, and the one after it may wait again.
    pipe.drain();
    const QByteArray line = "a line\n";
    EXPECT_EQ(FileWrite::writeAll(fd, line.constData(), line.size(), pipe.path(), &reason), line.size());
    pipe.drain();
    took.restart();
    EXPECT_LT(FileWrite::writeAll(fd, kBig.constData(), kBig.size(), pipe.path(), &reason), kBig.size());
    EXPECT_GE(took.elapsed(), BoundMs);
    ::close(fd);
}

// The bound counts the time the reader takes nothing, not the whole write: a slow reader
// that keeps reading gets everything, however long it takes.
TEST_F(FileWriteTest, ASlowReaderThatKeepsTakingGetsEverything)
{
    const int fd = pipe.openWriter();
    ASSERT_GE(fd, 0);
    std::atomic<bool> done{false};
    std::atomic<qint64> taken{0};
    std::thread reader([&] {
        char buffer[16384];
        while (!done) {
            std::this_thread::sleep_for(std::chrono::milliseconds(BoundMs / 5));
            const ssize_t n = ::read(pipe.reader(), buffer, sizeof buffer);
            if (n > 0)
                taken += n;
        }
    });
    const QByteArray bytes(20 * 16384, 'y'); // 20 reads, about four bounds
    QElapsedTimer took;
    took.start();
    QString reason;
    const qint64 written = FileWrite::writeAll(fd, bytes.constData(), bytes.size(), pipe.path(), &reason);
    const qint64 ms = took.elapsed();
    done = true;
    reader.join();
    EXPECT_EQ(written, bytes.size()) << reason.toStdString();
    EXPECT_GT(ms, BoundMs) << "the reader was not slower than the bound: the case shows nothing";
    ::close(fd);
}

// Told to end (a signal): a write that waits gives up at once, and later ones do not wait.
TEST_F(FileWriteTest, AnEndRequestStopsTheWait)
{
    const int fd = pipe.openWriter();
    ASSERT_GE(fd, 0);
    // The end comes with the first events the wait takes.
    QTimer::singleShot(0, [] { FileWrite::requestEnd(); });
    const int cutBefore = FileWrite::cutShortByEnd();
    int waits = FileWrite::waitsForRoom();
    QString reason;
    EXPECT_LT(FileWrite::writeAll(fd, kBig.constData(), kBig.size(), pipe.path(), &reason), kBig.size());
    EXPECT_EQ(FileWrite::cutShortByEnd(), cutBefore + 1);
    EXPECT_LT(FileWrite::waitsForRoom() - waits, BoundMs / FileWrite::LookMs / 4) << "it waited on after the end";
    EXPECT_TRUE(reason.startsWith(QStringLiteral("the reader of %1 took nothing").arg(pipe.path())))
        << reason.toStdString();

    waits = FileWrite::waitsForRoom();
    EXPECT_EQ(FileWrite::writeAll(fd, kBig.constData(), kBig.size(), pipe.path(), &reason), 0);
    EXPECT_EQ(FileWrite::writeLine(fd, "a line\n", 7, pipe.path(), &reason), 0);
    EXPECT_EQ(FileWrite::waitsForRoom(), waits);
    ::close(fd);
}

// A stopped reader of whole files is looked at (a short wait, no events) at most once a
// second, on the program's clock, and never for a log's line; the look at a reader that
// came back lets its file through.
TEST_F(FileWriteTest, AStoppedReaderOfWholeFilesGetsOneLookASecond)
{
    FakeClock clock;
    const Clock::ScopedSource useClock(&clock);
    const int fd = pipe.openWriter();
    ASSERT_GE(fd, 0);
    QString reason;
    ASSERT_LT(FileWrite::writeAll(fd, kBig.constData(), kBig.size(), pipe.path(), &reason), kBig.size());
    const QString stall = QStringLiteral("the reader of %1 took nothing for 1 s").arg(pipe.path());
    ASSERT_EQ(reason, stall);

    // Each step: a write after so many ms on the clock, whether it got a look.
    struct Step
    {
        const char *what;
        qint64 after;
        bool line;
        bool looked;
    };
    const Step steps[] = {
        {"at once", 0, false, false},
        {"999 ms after the stall", 999, false, false},
        {"a second after the stall", 1, false, true},
        {"at once after the look", 0, false, false},
        {"a line, a minute on", 60000, true, false},
        {"a file after the line", 0, false, true},
        {"a line after the look", 1000, true, false},
    };
    const QByteArray line = "a line\r\n";
    for (const Step &step : steps) {
        SCOPED_TRACE(step.what);
        clock.advance(step.after);
        const int waits = FileWrite::waitsForRoom();
        reason.clear();
        const QByteArray &bytes = step.line ? line : kBig;
        EXPECT_EQ(step.line ? FileWrite::writeLine(fd, bytes.constData(), bytes.size(), pipe.path(), &reason)
                            : FileWrite::writeAll(fd, bytes.constData(), bytes.size(), pipe.path(), &reason),
                  0);
        EXPECT_EQ(FileWrite::waitsForRoom() > waits, step.looked);
        EXPECT_EQ(reason, step.line ? QStringLiteral("the reader of %1 took nothing").arg(pipe.path()) : stall);
    }

    // A reader that came back and has emptied the pipe takes the next file whole, looked at or
    // not, and is then waited for again.
    pipe.drain();
    const QByteArray small(1000, 's');
    EXPECT_EQ(FileWrite::writeAll(fd, small.constData(), small.size(), pipe.path(), &reason), small.size());
    EXPECT_EQ(pipe.drain(), small.size());
    ::close(fd);
}

// A log on a pipe whose reader stopped: its first line waits a look, not the bound, and the
// lines after it none at all; they are lost, said once, and said again with their count when
// lines go through once the stall has ended.
TEST_F(FileWriteTest, ALogOnAStalledPipeLosesItsLinesWithoutWaitingAndSaysSoOnce)
{
    FakeClock clock;
    const Clock::ScopedSource useClock(&clock);
    LineLog log(QStringLiteral("commands log"));
    LogCapture said("corvane.logs");
    int waits = FileWrite::waitsForRoom();
    EXPECT_FALSE(log.append(pipe.path(), kBig));
    // A poll lasts up to a look: the whole bound would take BoundMs / LookMs of them.
    EXPECT_LT(FileWrite::waitsForRoom() - waits, BoundMs / FileWrite::LookMs / 4) << "the first line waited the bound";
    waits = FileWrite::waitsForRoom();
    for (int i = 0; i < 20; ++i)
        EXPECT_FALSE(log.append(pipe.path(), "a line\r\n"));
    EXPECT_EQ(FileWrite::waitsForRoom(), waits) << "a line waited for a reader that took nothing";
    const QString stall = QStringLiteral("the reader of %1 took nothing").arg(pipe.path());
    EXPECT_EQ(log.errorString(), stall);
    EXPECT_EQ(said.lines().filter(QStringLiteral("cannot be written")).size(), 1) << said.text().toStdString();
    EXPECT_EQ(said.lines().filter(stall).size(), 1) << said.text().toStdString();

    pipe.drain();
    clock.advance(LineLog::StallEndsAfterMs);
    EXPECT_TRUE(log.append(pipe.path(), "back\r\n"));
    EXPECT_EQ(said.lines().filter(QStringLiteral("is written again")).size(), 1) << said.text().toStdString();
    EXPECT_EQ(said.lines().filter(QStringLiteral(" - 21 lines were lost")).size(), 1) << said.text().toStdString();
    EXPECT_EQ(pipe.drain(), 6);
}

// A reader that stalled once and then reads again is unmarked by the first byte it takes and
// gets the whole bound from the last byte taken: it takes whole images again, also ones
// written in pieces larger than a pipe holds.
TEST_F(FileWriteTest, AReaderThatStalledAndCameBackTakesWholeImagesAgain)
{
    std::vector<std::uint8_t> image(96 * 1024);
    for (std::size_t i = 0; i < image.size(); ++i)
        image[i] = std::uint8_t(i * 7 + 3);
    QTemporaryDir dir;
    const QString plain = dir.filePath(QStringLiteral("image.hex"));
    QString reason;
    ASSERT_TRUE(SaveHexFile(plain, image.data(), int(image.size()), 0, &reason)) << reason.toStdString();
    QFile expectedFile(plain);
    ASSERT_TRUE(expectedFile.open(QIODevice::ReadOnly));
    const QByteArray expected = expectedFile.readAll();
    ASSERT_GT(expected.size(), 2 * 65536) << "the image must be larger than the pipe holds";

    // The reader takes nothing: the save fails after the bound and the name is marked.
    EXPECT_FALSE(SaveHexFile(pipe.path(), image.data(), int(image.size()), 0, &reason));
    EXPECT_EQ(reason, QStringLiteral("the reader of %1 took nothing for 1 s").arg(pipe.path()));

    // It comes back: it takes what the failed save left, then keeps reading, slower than
    // the writer. Every later image arrives whole.
    pipe.drain();
    QByteArray received;
    std::atomic<qint64> count{0};
    std::atomic<bool> done{false};
    std::thread reader([&] {
        char buffer[8192];
        while (!done) {
            const ssize_t n = ::read(pipe.reader(), buffer, sizeof buffer);
            if (n > 0) {
                received.append(buffer, n);
                count += n;
            } else {
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            }
        }
    });
    for (int i = 0; i < 3; ++i)
        EXPECT_TRUE(SaveHexFile(pipe.path(), image.data(), int(image.size()), 0, &reason))
            << "image " << i << ": " << reason.toStdString();
    for (int i = 0; i < 500 && count < 3 * expected.size(); ++i)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    done = true;
    reader.join();
    EXPECT_TRUE(received == expected + expected + expected) << received.size() << " bytes of " << 3 * expected.size();
}

// A spooler's pipe as the printer port: nobody reading refuses the label at once, a reader
// that stopped refuses it after the bound, each with its reason.
TEST_F(FileWriteTest, ALabelPortPipeThatTakesNothingRefusesTheLabel)
{
    QTemporaryDir dir;
    const QString label = dir.filePath(QStringLiteral("zebra.txt"));
    {
        QFile f(label);
        ASSERT_TRUE(f.open(QIODevice::WriteOnly));
        f.write(kBig);
    }
    QString reason;
    QElapsedTimer took;
    took.start();
    EXPECT_FALSE(LabelPort::copyFile(label, pipe.path(), &reason));
    EXPECT_GE(took.elapsed(), BoundMs);
    EXPECT_EQ(reason, QStringLiteral("the reader of %1 took nothing for 1 s").arg(pipe.path()));

    const QString unread = dir.filePath(QStringLiteral("unread"));
    ASSERT_EQ(::mkfifo(QFile::encodeName(unread).constData(), 0600), 0);
    const int waits = FileWrite::waitsForRoom();
    EXPECT_FALSE(LabelPort::copyFile(label, unread, &reason));
    EXPECT_EQ(FileWrite::waitsForRoom(), waits);
    EXPECT_EQ(reason, unread + QStringLiteral(": No such device or address"));
}

} // namespace
