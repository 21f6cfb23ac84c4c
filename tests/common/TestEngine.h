#pragma once
// An engine with the script commands installed, as the station assembles it.

#include "commands/InstallCommands.h"
#include "engine/BrixScript.h"

class TestEngine : public TBrixScript
{
public:
    TestEngine() { installCommands(*this); }
};
