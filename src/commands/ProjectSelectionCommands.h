#pragma once
// The projects a channel's script works with: the base and programming projects, the
// configuration override of reloading lines, the once-per-run check of the base project,
// and the programmer's project store (its list, and whether it holds what the script needs,
// offering the upload tool when it does not).

#include <QString>

struct CommandContext;

bool cmdSetBaseProject(CommandContext &ctx);
bool cmdSetProgProject(CommandContext &ctx);
bool cmdSetConfigOverride(CommandContext &ctx);
bool cmdValidate(CommandContext &ctx);
bool cmdGetProjectListFromProgrammer(CommandContext &ctx);
bool cmdCheckProjectInProgrammer(CommandContext &ctx);

namespace ProjectResidency {

// Makes sure the channel's programmer holds the projects (names joined by commas, each may
// end in a comma; empty: the whole prompted collection). Reads the programmer's list when
// none has been read. When something is missing the operator is asked whether to upload:
// No stops auto programming (and raises OnShutdownNetwork) when a script line asked, and
// only fails the line when a prompt did; Yes runs the upload tool with the prompted or base
// collection and reads the list again. Without an upload tool nothing is offered. False,
// with the failure text in ctx.message and the frame's OnErrorNote, while anything is
// still missing (a script line's text speaks of "Project(s)", a prompt's of its "Project").
enum class Asker { ScriptLine, Prompt };
bool CheckProjectsInProgrammer(CommandContext &ctx, const QString &names, Asker asker = Asker::ScriptLine);

} // namespace ProjectResidency
