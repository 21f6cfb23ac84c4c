#pragma once
// The operator's once-per-run choices of the files and projects that a script's later
// lines use: a data file, the unit's NVR parameter file, a project of the collection, and
// a collection with one of its projects. The answers go to the engine's GlobalProjectsList
// (one "key=value" line per prompt key, shared by all channels) and are remembered per
// script for the next run.

struct CommandContext;

bool cmdPromptForFile(CommandContext &ctx);       // PROMPTFORFILE
bool cmdPromptForNvrFile(CommandContext &ctx);    // PROMPTFORNVRFILE
bool cmdPromptForProject(CommandContext &ctx);    // PROMPTFORPROJECT
bool cmdPromptForCollection(CommandContext &ctx); // PROMPTFORCOLLECTION
