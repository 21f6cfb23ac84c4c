#pragma once
// How the engine calls a script command: the parsed line and the result, message and wait
// protocol of one call, and the table of handlers by code. The table is generated from the
// keyword list (engine/KeywordTable.h) with every handler empty ("not supported yet"); the
// commands layer fills it (installCommands in commands/CommandHandlers.h), and hosts and
// tests may replace a handler.

#include <QString>

#include <functional>
#include <vector>

class FailurePath;
class ProgrammerOps;
class RecordOps;
class TBrixScript;
class Waits;
struct KeywordRow;

// One call of a command.
struct CommandContext
{
    TBrixScript &engine;
    int channel;
    int code;
    char address;
    QString line; // as written
    QString work; // upper-cased by the rules of the script's code page (CodePage::upperWindows1252)
    QString &message;
    bool &wait;

    // Word n of the working line (blank-separated, field 1 is the keyword), trimmed.
    QString word(int n) const;

    // The engine's jobs.
    ProgrammerOps &programmer() const;
    RecordOps &records() const;
    Waits &waits() const;
    FailurePath &failure() const;
};

using CommandHandler = std::function<bool(CommandContext &)>;

class CommandTable
{
public:
    struct Entry
    {
        const char *keyword = nullptr;
        int code = 0;
        CommandHandler handler; // empty: the command is not built yet
    };

    CommandTable();

    // The entry of a code, or nullptr for a code that reaches no command.
    const Entry *find(int code) const;
    // The entry of a keyword row (one per row of the keyword list).
    const Entry &entry(const KeywordRow &row) const;
    // Replaces the handler of a code that has a keyword; false for any other code.
    bool setHandler(int code, CommandHandler handler);

private:
    std::vector<Entry> m_entries; // in the order of the keyword list
};
