#pragma once
// Every command handler that the keyword list names (engine/KeywordTable.h), for the table
// that installs them (CommandHandlers.cpp) and tests that call them by name. A handler's
// own .cpp includes commands/CommandPattern.h and its group's header instead, so that a new
// handler rebuilds only its group and the table. Each group's header names its .cpp files.

#include "commands/BasicCommands.h"
#include "commands/CommandPattern.h"
#include "commands/InstallCommands.h"
#include "commands/ExternalCommands.h"
#include "commands/MemoryCommands.h"
#include "commands/SectionCommands.h"
#include "commands/OperatorTextCommands.h"
#include "commands/RecordCommands.h"
#include "commands/RecordCheckCommands.h"
#include "commands/SerialNumberCommands.h"
#include "commands/SignatureCommands.h"
#include "commands/PrintReportCommands.h"
#include "commands/UnitCommands.h"
#include "commands/ProgrammerReportCommands.h"
#include "commands/NimbusModeCommands.h"
#include "commands/TargetCheckCommands.h"
#include "commands/FuseCommands.h"
#include "commands/ZWaveCommands.h"
#include "commands/DeviceSpecificCommands.h"
#include "commands/ProjectSelectionCommands.h"
#include "commands/MuxCommands.h"
#include "commands/ProjectDescriptionCommands.h"
#include "commands/PromptCommands.h"
