// Bad input for the engine: random and mutated script lines over simulated programmers.
// Whatever a damaged script says, a line returns, nothing escapes the runner, the
// channel's buffers stay inside their bounds and no file lands outside the script folder.

#include "engine/BrixScript.h"
#include "engine/Keywords.h"
#include "engine/PellState.h"

#include "common/QtPrinters.h"
#include "common/TestEngine.h"
#include "platform/Clock.h"
#include "platform/OperatorPrompts.h"
#include "common/SimulatedBus.h"

#include <QDir>
#include <QDirIterator>
#include <QTemporaryDir>

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <mutex>
#include <random>
#include <thread>

namespace {

// Answers every question with a random button of the box (rarely Retry, so that a
// failure path offered to the operator ends), hostile text, and no file.
class AnyAnswer : public OperatorPrompts
{
public:
    // The generator is borrowed, not copied: each answer draws from the same sequence as the test
    // that runs, so one more or one fewer question shifts every later random line. The instance
    // found at construction is kept and put back by the destructor.
    explicit AnyAnswer(std::mt19937 &rng) : m_rng(rng), m_previous(OperatorPrompts::setInstance(this)) {}
    ~AnyAnswer() override { OperatorPrompts::setInstance(m_previous); }

    int message(const QString &, MessageType, Buttons buttons) override
    {
        // Retry is left out of the table because it is drawn on its own below.
        static const std::pair<Button, int> map[] = {
            {Yes, ResultYes}, {No, ResultNo}, {Ok, ResultOk}, {Cancel, ResultCancel},
            {Abort, ResultAbort}, {Ignore, ResultIgnore}, {All, ResultAll},
            {NoToAll, ResultNoToAll}, {YesToAll, ResultYesToAll}, {Close, ResultClose},
        };
        QList<int> offered;
        for (const auto &[button, result] : map)
            if (buttons.testFlag(button))
                offered << result;
        // Retry is taken about one time in eight, and only when it is offered. If Retry was the
        // sole button and the draw fails, the list is empty and the answer falls through to
        // Cancel, so a retry loop ends.
        if (buttons.testFlag(Retry) && m_rng() % 8 == 0)
            return ResultRetry;
        if (offered.isEmpty())
            return ResultCancel;
        return offered.at(int(m_rng() % offered.size()));
    }
    std::optional<QString> askText(const TextRequest &) override
    {
        // No value and an empty string are separate answers here, so callers meet both. The last
        // case is 5000 characters outside Latin-1.
        switch (m_rng() % 4) {
        case 0: return std::nullopt;
        case 1: return QString();
        case 2: return QStringLiteral("..\\..\\robust_escape'; DROP TABLE x;--");
        default: return QString(5000, QChar(0x263A));
        }
    }
    std::optional<QString> chooseFile(const FileRequest &) override { return std::nullopt; }
    PassFailAnswer askPassFail(const PassFailQuestion &) override
    {
        return {m_rng() % 2 ? ResultOk : ResultCancel};
    }
    ManualTestAnswer askManualTest(const ManualTestRequest &) override
    {
        static const int results[] = {ResultOk, ResultCancel, ResultAbort, ResultIgnore};
        return {results[m_rng() % 4], QString(300, QLatin1Char('9')), QStringLiteral("'; DROP TABLE x;--")};
    }

private:
    std::mt19937 &m_rng;
    OperatorPrompts *m_previous;
};

// Aborts the whole program when a stretch of work does not end in time: a hang must fail
// the run rather than stall it.
class Watchdog
{
public:
    explicit Watchdog(std::chrono::seconds limit)
        : m_thread([this, limit] {
              // The thread takes the limit once, at construction. The predicate covers a stop set
              // before the wait begins as well as spurious wakeups. After the wait the lock is
              // held again, so reading the text for the message cannot race with doing().
              std::unique_lock lock(m_mutex);
              if (!m_done.wait_for(lock, limit, [this] { return m_stop; })) {
                  std::fprintf(stderr, "hang while running: %s\n", m_what.c_str());
                  std::abort();
              }
          })
    {
    }
    ~Watchdog()
    {
        {
            // The flag is set under the mutex so that the thread cannot test it and then miss the
            // notification. The join must follow, since destroying a joinable std::thread ends the
            // program.
            std::lock_guard lock(m_mutex);
            m_stop = true;
        }
        m_done.notify_all();
        m_thread.join();
    }
    void doing(const QString &what)
    {
        // Only replaces the text to be reported. It does not restart the limit, which covers the
        // whole life of the object.
        std::lock_guard lock(m_mutex);
        m_what = what.left(200).toStdString();
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_done;
    bool m_stop = false;
    std::string m_what;
    // Declared last: the thread starts in the constructor and uses the mutex, condition, flag and
    // text at once, so these must already be built.
    std::thread m_thread;
};

QString randomParameter(std::mt19937 &rng)
{
    // Yields 0 to n - 1, so n must be above zero. The unsigned modulus keeps the result from going
    // negative.
    auto pick = [&](int n) { return int(rng() % unsigned(n)); };
    switch (pick(16)) {
    case 0: return QString();
    case 1: return QString(10000, QLatin1Char('A' + pick(26)));
    case 2: return QStringLiteral("#");
    case 3: return QStringLiteral("@");
    case 4: return QStringLiteral("$");
    case 5: return QStringLiteral("|");
    case 6: return QStringLiteral("=");
    case 7: return QStringLiteral(".");
    // The factor takes the number far past 32 bits, up to about 4.3e15, while still fitting in a
    // qint64.
    case 8: return QString::number(qint64(rng()) * 1000003);
    case 9: return QString::number(-qint64(rng() % 100000));
    case 10: return QStringLiteral("\u4e2d\u6587 \u0416 \U0001F600");
    case 11: return QString(QChar(pick(32)));
    case 12: return QStringLiteral("..\\..\\robust_escape.txt");
    // Packs the special characters around two numbers, -1000 to 1999 and 0 to 69999, for example
    // "$-1000|@69999=#.", so negative values and values above 65535 both occur.
    case 13: return QStringLiteral("$%1|@%2=#.").arg(pick(3000) - 1000).arg(pick(70000));
    case 14: return QString::number(pick(2048));
    default: {
        QString s;
        // Zero to 39 characters with codes 1 to 0x2FF. NUL is left to the single control character
        // case above.
        for (int i = pick(40); i > 0; --i)
            s.append(QChar(ushort(1 + pick(0x2FF))));
        return s;
    }
    }
}

// Keywords whose command is built; the fuzzing spends its lines on them.
QStringList builtKeywords()
{
    QStringList out;
    // Takes every row of the table. SetUp then drops the keywords that answer as not supported.
    for (const KeywordRow *row = Keywords::begin(); row != Keywords::end(); ++row)
        out << QString::fromLatin1(row->keyword);
    return out;
}

QString randomLine(std::mt19937 &rng, const QStringList &keywords)
{
    QString line;
    if (rng() % 10 == 0)
        line = randomParameter(rng); // no keyword at all
    else
        line = keywords.at(int(rng() % unsigned(keywords.size())));
    // Adds zero to four parameters, each behind a random separator. A parameter may itself be
    // empty, so a line can end in a separator or hold several in a row.
    for (int i = int(rng() % 5); i > 0; --i) {
        static const char *separators[] = {" ", "  ", "\t", ",", " = "};
        line += QString::fromLatin1(separators[rng() % 5]) + randomParameter(rng);
    }
    if (rng() % 6 == 0)
        line = line.toLower();
    return line;
}

class EngineRobustness : public ::testing::Test
{
protected:
    static constexpr int Channels = 4;

    void SetUp() override
    {
        ASSERT_TRUE(scripts.isValid());
        ASSERT_TRUE(QDir().mkpath(scripts.path() + QStringLiteral("/Scripts")));
        engine.ScriptPath = scripts.path() + QStringLiteral("/Scripts");
        bus.attachChannels(engine, frames);
        for (PellState &f : frames)
            f.StartTestSection = -1;
        engine.NoDialogs = false;

        // Commands not built yet answer alike whatever their parameters: leave them out.
        for (const QString &keyword : builtKeywords()) {
            QString message;
            bool wait = false;
            // Each keyword really runs here, without parameters and on channel 0, so whatever
            // state it leaves in the engine is carried into the test.
            engine.ScriptLines[0] = QStringList{keyword};
            engine.CurrentLine[0] = 0;
            engine.ProcessLine(0, keyword, message, wait);
            if (!message.endsWith(QStringLiteral(" not supported yet")))
                keywords << keyword;
        }
        // Also guards randomLine, whose modulus needs a list that is not empty. A fatal failure in
        // SetUp keeps the test body from running.
        ASSERT_GT(keywords.size(), 50);
    }

    // Nothing may reach the data blocks of channels that ran nothing, and no file may be
    // made next to the temporary folder.
    void checkContained()
    {
        // The tests draw channels 0 to 3 only, so the blocks from index 4 upwards must still be
        // all zero.
        for (int ch = Channels; ch < TBrixScript::MaxChannels; ++ch)
            for (quint8 b : engine.DataBlock[ch])
                ASSERT_EQ(b, 0) << "data block of idle channel " << ch << " written";
        // Two levels up from the Scripts folder is the parent of the temporary folder, where
        // "..\..\robust_escape.txt" would land. Where a backslash is no separator, that whole text
        // can be a file name beginning with a dot, hence the leading wildcard and the Hidden
        // filter.
        QDirIterator it(QFileInfo(scripts.path()).absolutePath(), {QStringLiteral("*robust_escape*")},
                        QDir::Files | QDir::Hidden);
        EXPECT_FALSE(it.hasNext()) << "file made outside the script folder: " << it.next().toStdString();
    }

    // The fixed seed starts each test from the same sequence, as the fixture is built anew for
    // each. It must stay above prompts, which keeps a reference to it.
    std::mt19937 rng{20240611};
    AnyAnswer prompts{rng};
    FakeClock clock;
    Clock::ScopedSource clockScope{&clock};
    QTemporaryDir scripts;
    SimulatedBus bus;
    TestEngine engine;
    PellState frames[Channels];
    QStringList keywords;
};

} // namespace

TEST_F(EngineRobustness, RandomLinesReturnWithoutHangOrEscape)
{
    Watchdog watchdog(std::chrono::seconds(60));
    for (int i = 0; i < 6000; ++i) {
        const int ch = int(rng() % Channels);
        const QString line = randomLine(rng, keywords);
        watchdog.doing(line);
        // The line stored must match the one passed to ProcessLine. The label after it gives the
        // script a valid next index.
        engine.ScriptLines[ch] = QStringList{line, QStringLiteral("LABEL end")};
        engine.CurrentLine[ch] = 0;
        QString message;
        bool wait = false;
        EXPECT_NO_THROW(engine.ProcessLine(ch, line, message, wait)) << line.left(80).toStdString();
    }
    checkContained();
}

TEST_F(EngineRobustness, MutatedScriptsRunThroughTheRunner)
{
    Watchdog watchdog(std::chrono::seconds(60));
    const QStringList valid = {
        QStringLiteral("SCRIPTTITLE Robust"), QStringLiteral("STARTTESTSECTION one"),
        QStringLiteral("LABEL a"),            QStringLiteral("DELAY 10"),
        QStringLiteral("ENDTESTSECTION"),     QStringLiteral("STARTRETRYSECTION 2"),
        QStringLiteral("SUCCESS"),            QStringLiteral("ENDRETRYSECTION"),
        QStringLiteral("CRC 12"),
    };
    for (int round = 0; round < 500; ++round) {
        const int ch = int(rng() % Channels);
        QStringList lines = valid;
        for (int m = int(rng() % 6) + 1; m > 0; --m) {
            // At most six of the nine lines can be removed, so the modulus never meets an empty
            // list.
            const int at = int(rng() % unsigned(lines.size()));
            switch (rng() % 4) {
            case 0: lines[at] = randomLine(rng, keywords); break;
            case 1: lines.insert(at, randomLine(rng, keywords)); break;
            case 2: lines.removeAt(at); break;
            default: lines[at] += QLatin1Char(' ') + randomParameter(rng); break;
            }
            if (lines.isEmpty())
                lines << randomLine(rng, keywords);
        }
        engine.ScriptLines[ch] = lines;
        // Only the lines, the position and AutoProgram are set for a round. Other engine state
        // stays from earlier rounds, so scripts also start on a channel that a damaged one has
        // left midway.
        engine.CurrentLine[ch] = 0;
        engine.AutoProgram = rng() % 2;
        watchdog.doing(lines.join(QLatin1Char('\n')));
        // A mutated script may loop or wait for ever, so a round stops after 20 calls even if
        // lines remain. The fake clock moves 50 per call, letting time pass without real sleeping.
        for (int tick = 0; tick < 20 && engine.CurrentLine[ch] < engine.ScriptLines[ch].size(); ++tick) {
            EXPECT_NO_THROW(engine.ProcessScriptFile(ch)) << lines.join(QLatin1Char('\n')).left(400).toStdString();
            clock.advance(50);
        }
    }
    checkContained();
}
