// TBrixScript: line processing (abort poll, skips, keyword lookup) and the dispatch of a
// line to its command.

#include "engine/BrixScript.h"

#include "engine/FailurePath.h"
#include "engine/RecordOps.h"
#include "platform/Clock.h"
#include "platform/UtilsVCL.h"
#include "engine/Keywords.h"
#include "platform/CodePage.h"

namespace {

// The record's abort flag is polled at most this often per channel.
constexpr quint32 AbortPollMs = 5000;

} // namespace

// The output arguments are left untouched when the keyword is unknown, so use them only after a
// true result.
bool TBrixScript::ParseCommand(const QString &command, const QString &parameter, int &code,
                               bool &CanBroadcast, bool &StatusCheck) const
{
    const KeywordRow *row = Keywords::find(command);
    if (!row)
        return false;
    code = row->code;
    Keywords::broadcastFlags(*row, parameter, CanBroadcast, StatusCheck);
    return true;
}

bool TBrixScript::recordAborted(int channel)
{
    PellState &f = frame(channel);
    const quint32 now = quint32(clock().nowMs());
    // The unsigned difference stays right when the 32-bit tick wraps: from 4294967290 to 10 it is
    // 16.
    if (quint32(now - f.LastTickCount) <= AbortPollMs)
        return false;
    // Stored before the Id test, so a channel without a record is held to the same interval.
    f.LastTickCount = now;
    return f.GetId() > 0 && records().Aborted(channel);
}

// False means the line failed and message says why. True with wait set means the runner must offer
// the same line again.
bool TBrixScript::ProcessLine(int channel, const QString &line, QString &message, bool &wait)
{
    PellState &f = frame(channel);

    if (recordAborted(channel)) {
        message = QStringLiteral("Operation Aborted!");
        return false;
    }

    // An abort that is carried out returns true, so the caller does not report the line as a
    // failure on top of it.
    if (f.Aborted && !failure().DropEndedAbort(channel)) {
        failure().AbortChannel(channel);
        return true;
    }

    if (Keywords::isSkippedLine(line))
        return true;

    const ScriptLine parsed(line);
    if (!parsed.row) {
        message = QStringLiteral("Unknown command-") + parsed.keyword;
        return false;
    }
    const int code = parsed.row->code;
    // Brings both code ranges to one form: 25 becomes 3025, and 3025 stays.
    f.CurrentCommand = code < 3000 ? code + 3000 : code;
    return dispatch(channel, parsed, f.GetAddressChar().toLatin1(), line, message, wait);
}

// Takes a bare code without a parsed line, so it has to upper-case the text itself, which dispatch
// finds ready in the parsed line.
bool TBrixScript::ProcessCommand(int channel, int code, char address, const QString &line, QString &message,
                                 bool &wait)
{
    const CommandTable::Entry *entry = m_commands.find(code);
    // Codes that no keyword yields reach no command: they pass without effect.
    if (!entry)
        return true;
    return runCommand(*entry, channel, address, line, CodePage::upperWindows1252(line), message, wait);
}

bool TBrixScript::dispatch(int channel, const ScriptLine &parsed, char address, const QString &line,
                           QString &message, bool &wait)
{
    return runCommand(m_commands.entry(*parsed.row), channel, address, line, parsed.work, message, wait);
}

bool TBrixScript::runCommand(const CommandTable::Entry &entry, int channel, char address, const QString &line,
                             const QString &work, QString &message, bool &wait)
{
    // A known keyword without a handler fails the line, unlike an unknown code in ProcessCommand,
    // which passes.
    if (!entry.handler) {
        message = QLatin1String(entry.keyword) + QStringLiteral(" not supported yet");
        qCWarning(lcScript) << "channel" << channel << message;
        return false;
    }
    // The context refers to the caller's message and wait, so what a handler sets there reaches
    // the runner directly.
    CommandContext ctx{*this, channel, entry.code, address, line, work, message, wait};
    return entry.handler(ctx);
}
