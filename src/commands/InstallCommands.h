#pragma once
// Fills the engine's command table with the handlers the keyword list names
// (engine/KeywordTable.h). Whoever assembles an engine (the main window, a test) calls it
// once.

class TBrixScript;

void installCommands(TBrixScript &engine);
