/*
 * Runs a small child program through GetDosOutput and checks the exit code, the collected text and
 * what is left running afterwards. The child's first argument picks its behaviour, such as
 * printing, sleeping or flooding its output. Results below the normal exit codes' meaning, such as
 * a time-out, a stop or a failed start, are compared with CommandRunner's named constants. Several
 * tests also rely on the wait handling Qt events, since their timers fire only then.
 */
#include "platform/CommandRunner.h"

#include "common/QtPrinters.h"
#include "common/TestChild.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFile>
#include <QFileInfo>
#include <QTemporaryDir>
#include <QTimer>

#include <gtest/gtest.h>

namespace {

// Passes no stop callback, so such a run ends only by itself, by the time-out or by failing to
// start. The default of 10 seconds keeps a hanging child from blocking the whole test run.
int run(const QStringList &arguments, QString &output, qint64 timeoutMs = 10000, const QString &folder = {})
{
    return GetDosOutput(testChildProgram(), arguments, output, timeoutMs, folder);
}

} // namespace

TEST(CommandRunner, ExitCodesAndTrimmedOutput)
{
    // Trimming takes control characters as well as blanks from both ends, so "\x01\t two words
    // \x02\r\n" gives "two words", while the line break inside "a\nb\n" stays. Text on the error
    // stream is collected too, and a non-zero code does not discard the output.
    struct Case
    {
        QStringList arguments;
        int code;
        QString output;
    } cases[] = {
        {{"print", "  done\n", "0"}, 0, "done"},
        {{"print", "", "3"}, 3, ""},
        {{"stderr", "oops on stderr\n", "5"}, 5, "oops on stderr"},
        {{"print", QString::fromLatin1("\x01\t two words \x02\r\n")}, 0, "two words"},
        {{"print", QString::fromLatin1("a\nb\n"), "255"}, 255, "a\nb"},
    };
    for (const Case &c : cases) {
        QString output;
        EXPECT_EQ(run(c.arguments, output), c.code) << c.arguments.join(QLatin1Char(' ')).toStdString();
        EXPECT_EQ(output, c.output) << c.arguments.join(QLatin1Char(' ')).toStdString();
    }
}

TEST(CommandRunner, ArgumentsReachTheProgramUnchangedAndNoShellRunsThem)
{
    QTemporaryDir dir;
    const QString marker = dir.filePath(QStringLiteral("marker"));
    // Four of these would create the marker file if a shell read them, one would pipe into it, and
    // the star would expand to file names. The quotes and the blank show whether an argument is
    // split or unquoted on its way.
    const QStringList values = {
        QStringLiteral("two words"),
        QStringLiteral("\"quoted\" and 'single'"),
        QStringLiteral("a; touch ") + marker,
        QStringLiteral("x && touch ") + marker,
        QStringLiteral("$(touch ") + marker + QStringLiteral(")"),
        QStringLiteral("`touch ") + marker + QStringLiteral("`"),
        QStringLiteral("*"),
        QStringLiteral("| cat > ") + marker,
    };
    QString output;
    ASSERT_EQ(run(QStringList{QStringLiteral("args")} + values, output), 0);
    // The child prints each argument in brackets on its own line, so "two words" split in two
    // would show as [two] and [words].
    QStringList expected;
    for (const QString &v : values)
        expected << QLatin1Char('[') + v + QLatin1Char(']');
    EXPECT_EQ(output, expected.join(QLatin1Char('\n')));
    EXPECT_FALSE(QFileInfo::exists(marker));
}

// At the time-out, and when an event the wait handles makes the caller stop waiting (the
// operator's abort marks the unit), the program and what it started are stopped at once.
TEST(CommandRunner, AtTheTimeOutOrWhenNotWantedTheProgramAndWhatItStartedAreStopped)
{
    struct Case
    {
        const char *name;
        qint64 timeoutMs;
        int abortAfterMs; // -1: never
        int result;
        QString output;
    };
    const Case cases[] = {
        {"time-out", 500, -1, CommandRunner::StillActive, CommandRunner::TimedOutText},
        {"not wanted any more", 60000, 300, CommandRunner::Stopped, QStringLiteral("earlier text")},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        QTemporaryDir dir;
        const QString pids = dir.filePath(QStringLiteral("pids"));
        QString output = QStringLiteral("earlier text");
        bool aborted = false;
        // The timer fires only if the wait handles events, so this case also fails when the wait
        // starves the event loop.
        if (c.abortAfterMs >= 0)
            QTimer::singleShot(c.abortAfterMs, [&aborted] { aborted = true; });
        QElapsedTimer took;
        took.start();
        EXPECT_EQ(GetDosOutput(testChildProgram(), {QStringLiteral("sleep"), QStringLiteral("30"), pids}, output,
                               c.timeoutMs, {}, [&aborted] { return aborted; }),
                  c.result);
        // Well below the child's 30 second sleep and the second case's 60 second time-out, so
        // neither of those can have ended the wait.
        EXPECT_LT(took.elapsed(), 5000);
        // A time-out replaces the caller's text with its own message, while a stop leaves the
        // earlier text as it was.
        EXPECT_EQ(output, c.output);

        const QList<qint64> ids = sleepingIds(pids);
        // Has to be an ASSERT: the lines below index both ids, the program's and that of the
        // process it started.
        ASSERT_EQ(ids.size(), 2) << "the program did not start";
        EXPECT_TRUE(processEnded(ids[0])) << "the program still runs";
        EXPECT_TRUE(processEnded(ids[1])) << "the process it started still runs";
    }
}

TEST(CommandRunner, AProgramThatEndsInTimeKeepsItsResultWhateverTheTimeOut)
{
    // A negative time-out waits one poll; a program done by then is not reported as timed out.
    QString output;
    QElapsedTimer took;
    took.start();
    const int result = run({QStringLiteral("print"), QStringLiteral("quick"), QStringLiteral("0")}, output, -1);
    // On a machine busy enough, even this program outlives the poll (the runner then rightly
    // stops it): only a run that ended within the poll says anything.
    if (result == CommandRunner::StillActive && took.elapsed() >= CommandRunner::PollIntervalMs)
        GTEST_SKIP() << "the program took longer than one poll to end";
    EXPECT_EQ(result, 0);
    EXPECT_EQ(output, QStringLiteral("quick"));
}

TEST(CommandRunner, AProgramThatCannotStartGivesMinusOneAndLeavesTheOutput)
{
    QTemporaryDir dir;
    QString output = QStringLiteral("kept");
    EXPECT_EQ(GetDosOutput(dir.filePath(QStringLiteral("missing")), {}, output, 1000, {}), CommandRunner::NotStarted);
    EXPECT_EQ(output, QStringLiteral("kept"));
    // A working folder that does not exist is refused the same way.
    EXPECT_EQ(GetDosOutput(testChildProgram(), {QStringLiteral("cwd")}, output, 1000, dir.filePath(QStringLiteral("no"))),
              CommandRunner::NotStarted);
}

TEST(CommandRunner, RunsInTheGivenFolderWithAnEmptyInput)
{
    QTemporaryDir dir;
    const QString before = QDir::currentPath();
    QString output;
    ASSERT_EQ(run({QStringLiteral("cwd")}, output, 10000, dir.path()), 0);
    // The child reports its folder with symbolic links resolved, so the expected path is made
    // canonical too.
    EXPECT_EQ(output, QFileInfo(dir.path()).canonicalFilePath());
    EXPECT_EQ(QDir::currentPath(), before) << "the station's own folder must not move";

    output.clear();
    ASSERT_EQ(run({QStringLiteral("stdin")}, output), 0);
    // The child meets the end of its input at once; with an input left open it could wait there
    // until the time-out.
    EXPECT_EQ(output, QStringLiteral("eof"));
}

TEST(CommandRunner, OutputIsCappedWithoutBlockingTheProgram)
{
    QString output;
    // Three times the cap: what exceeds it must still be read and dropped, or the child would
    // block on a full pipe and never exit with 0.
    ASSERT_EQ(run({QStringLiteral("flood"), QString::number(3 * CommandRunner::OutputCap)}, output), 0);
    EXPECT_EQ(output.size(), CommandRunner::OutputCap);
}

TEST(CommandRunner, ServesTheEventLoopWhileItWaits)
{
    QTemporaryDir dir;
    int ticks = 0;
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, [&] { ++ticks; });
    timer.start(20);
    QString output;
    ASSERT_EQ(run({QStringLiteral("sleep"), QStringLiteral("1"), dir.filePath(QStringLiteral("pids"))}, output), 0);
    // A 20 ms timer could tick about 50 times in the one second sleep; asking for 3 leaves room
    // for a busy machine.
    EXPECT_GE(ticks, 3);
}

TEST(CommandRunner, AProgramEndedBySignalGivesTheShellsCode)
{
    QString output;
    // The shell sends TERM, signal 15, to itself, so it has no exit code of its own and 128 + 15 =
    // 143 is expected.
    EXPECT_EQ(GetDosOutput(QStringLiteral("/bin/sh"), {QStringLiteral("-c"), QStringLiteral("kill -TERM $$")}, output,
                           10000, {}),
              128 + 15);
}
