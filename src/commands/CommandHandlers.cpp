#include "commands/CommandHandlers.h"

#include "engine/BrixScript.h"
#include "engine/Keywords.h"
#include "programming/ProgrammingData.h"

void installCommands(TBrixScript &engine)
{
    CommandTable &table = engine.Commands();
#define CORVANE_COMMAND_ROW(keyword, code, rule, handler) table.setHandler(code, handler);
    CORVANE_SCRIPT_KEYWORDS(CORVANE_COMMAND_ROW)
#undef CORVANE_COMMAND_ROW
    ProgrammingData::of(engine);
}
