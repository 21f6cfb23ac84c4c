// TBrixScript::ProcessCommand: carries out one parsed script line by its code.

#include "engine/BrixScript.h"

bool TBrixScript::ProcessCommand(int channel, int code, char address, const QString &line,
                                 QString &message, bool &wait)
{
    const CommandTable::Entry *entry = m_commands.find(code);
    // Codes that no keyword yields reach no command: they pass without effect.
    if (!entry)
        return true;
    if (!entry->handler) {
        message = QLatin1String(entry->keyword) + QStringLiteral(" not supported yet");
        qCWarning(lcScript) << "channel" << channel << message;
        return false;
    }
    CommandContext ctx{*this, channel, code, address, line, line.toUpper(), message, wait};
    return entry->handler(ctx);
}
