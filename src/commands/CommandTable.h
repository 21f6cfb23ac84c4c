#pragma once
// The command handler table: for every code that has a keyword, the function that carries
// out its command. Generated from the keyword list (engine/Keywords.h); a handler may be
// replaced at run time (hosts and tests add commands that way).

#include <QHash>
#include <QString>

#include <functional>

class TBrixScript;

// One call of a command: the parsed line and the result, message and wait protocol.
struct CommandContext
{
    TBrixScript &engine;
    int channel;
    int code;
    char address;
    QString line; // as written
    QString work; // upper-cased
    QString &message;
    bool &wait;

    // Word n of the working line (blank-separated, field 1 is the keyword), trimmed.
    QString word(int n) const;
};

using CommandHandler = std::function<bool(CommandContext &)>;

class CommandTable
{
public:
    struct Entry
    {
        const char *keyword = nullptr;
        CommandHandler handler; // empty: the command is not built yet
    };

    CommandTable();

    // The entry of a code, or nullptr for a code that reaches no command.
    const Entry *find(int code) const;
    // Replaces the handler of a code that has a keyword; false for any other code.
    bool setHandler(int code, CommandHandler handler);

private:
    QHash<int, Entry> m_entries;
};
