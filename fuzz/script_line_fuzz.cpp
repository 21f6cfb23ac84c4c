// Script lines: the input is a script (Latin-1 text, one line per line) for one of four
// channels of an engine whose programmers are simulated. Every line goes through
// ParseCommand and ProcessLine on its own, then the whole script runs through the runner
// for a bounded number of ticks. The operator's answers come from the input too.
//
// Oracle: keyword and code agree between the line parser and ParseCommand; nothing escapes
// the engine; channels that ran nothing keep empty data blocks; no file is made outside the
// script folder. Outside programs are not started under fuzzing: RUNEXE fails at once.

#include "FuzzSupport.h"

#include "common/SimulatedBus.h"
#include "common/TestEngine.h"
#include "engine/Keywords.h"
#include "engine/ScriptCodes.h"
#include "engine/PellState.h"
#include "platform/Clock.h"
#include "platform/OperatorPrompts.h"

#include <QDir>
#include <QDirIterator>

#include <exception>

namespace {

constexpr int kChannels = 4;
constexpr int kMaxLines = 48;
constexpr int kTicks = 40;

// Answers every question from a stream of bytes taken from the input.
class InputAnswers : public OperatorPrompts
{
public:
    explicit InputAnswers(QByteArray answers) : m_answers(std::move(answers)), m_previous(setInstance(this)) {}
    ~InputAnswers() override { setInstance(m_previous); }

    int message(const QString &, MessageType, Buttons buttons) override
    {
        QList<int> offered;
        for (unsigned bit = 1; bit != 0 && bit <= unsigned(buttons); bit <<= 1)
            if (buttons.testFlag(Button(bit)))
                offered << resultOf(Button(bit));
        return offered.isEmpty() ? ResultCancel : offered.at(next() % offered.size());
    }
    std::optional<QString> askText(const TextRequest &) override
    {
        switch (next() % 4) {
        case 0: return std::nullopt;
        case 1: return QString();
        case 2: return QStringLiteral("..\\..\\fuzz_escape");
        default: return QStringLiteral("12345");
        }
    }
    std::optional<QString> chooseFile(const FileRequest &) override { return std::nullopt; }

private:
    int next() { return m_answers.isEmpty() ? 0 : quint8(m_answers.at(m_at++ % m_answers.size())); }

    QByteArray m_answers;
    qsizetype m_at = 0;
    OperatorPrompts *m_previous;
};

QStringList filesOutside(const QString &root, const QString &allowed)
{
    QStringList out;
    QDirIterator it(root, QDir::Files | QDir::Hidden | QDir::System, QDirIterator::Subdirectories);
    while (it.hasNext()) {
        const QString path = it.next();
        if (!path.startsWith(allowed + QLatin1Char('/')))
            out << path;
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    Fuzz::Input in(data, size);
    const int channel = in.byte() % kChannels;
    const bool autoProgram = in.byte() & 1;
    InputAnswers prompts(in.take(8));
    QStringList lines = QString::fromLatin1(in.rest()).split(QLatin1Char('\n'));
    if (lines.size() > kMaxLines)
        lines = lines.mid(0, kMaxLines);
    for (QString &line : lines)
        if (line.endsWith(QLatin1Char('\r')))
            line.chop(1);

    const QString root = Fuzz::scratchFolder() + QStringLiteral("/run");
    QDir(root).removeRecursively();
    const QString scripts = root + QStringLiteral("/Scripts");
    QDir().mkpath(scripts);

    FakeClock clock;
    Clock::ScopedSource clockScope(&clock);
    SimulatedBus bus;
    TestEngine engine;
    PellState frames[kChannels];
    engine.ScriptPath = scripts;
    bus.attachChannels(engine, frames);
    for (PellState &f : frames)
        f.StartTestSection = -1;
    engine.NoDialogs = false;
    engine.AutoProgram = autoProgram;
    engine.Commands().setHandler(ScriptCode::RUNEXE, [](CommandContext &ctx) {
        ctx.message = QStringLiteral("outside programs are not run under fuzzing");
        return false;
    });

    const QByteArray script = lines.join(QLatin1Char('\n')).left(4000).toLatin1();
    try {
        for (const QString &line : lines) {
            const ScriptLine parsed(line);
            int code = -1;
            bool canBroadcast = false, statusCheck = false;
            const bool known = engine.ParseCommand(parsed.keyword, parsed.parameter, code, canBroadcast, statusCheck);
            FUZZ_CHECK(known == (parsed.row != nullptr), line.toLatin1());
            FUZZ_CHECK(!known || (code == parsed.row->code && Keywords::keywordOf(code)), line.toLatin1());

            engine.ScriptLines[channel] = QStringList{line, QStringLiteral("LABEL end")};
            engine.CurrentLine[channel] = 0;
            QString message;
            bool wait = false;
            engine.ProcessLine(channel, line, message, wait);
            clock.advance(10);
        }
        engine.ScriptLines[channel] = lines;
        engine.CurrentLine[channel] = 0;
        for (int tick = 0; tick < kTicks && engine.CurrentLine[channel] < engine.ScriptLines[channel].size(); ++tick) {
            engine.ProcessScriptFile(channel);
            clock.advance(50);
        }
    } catch (const std::exception &e) {
        Fuzz::fail("nothing escapes the engine", __FILE__, __LINE__, QByteArray(e.what()) + "\n" + script);
    } catch (...) {
        Fuzz::fail("nothing escapes the engine", __FILE__, __LINE__, script);
    }

    for (int ch = kChannels; ch < TBrixScript::MaxChannels; ++ch) {
        for (quint8 b : engine.DataBlock[ch])
            FUZZ_CHECK(b == 0, "data block of idle channel " + QByteArray::number(ch) + " written\n" + script);
    }
    const QStringList outside = filesOutside(Fuzz::scratchFolder(), scripts);
    FUZZ_CHECK(outside.isEmpty(), outside.join(QLatin1Char('\n')).toLocal8Bit() + "\n" + script);
    return 0;
}
