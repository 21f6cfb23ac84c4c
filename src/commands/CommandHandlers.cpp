#include "commands/CommandHandlers.h"

#include "programming/ProgrammingData.h"
#include "engine/BrixScript.h"
#include "engine/Keywords.h"

void installCommands(TBrixScript &engine)
{
    ProgrammingData::of(engine);
    CommandTable &table = engine.Commands();
#define CORVANE_COMMAND_ROW(keyword, code, rule, handler) table.setHandler(code, handler);
    CORVANE_SCRIPT_KEYWORDS(CORVANE_COMMAND_ROW)
#undef CORVANE_COMMAND_ROW
}
