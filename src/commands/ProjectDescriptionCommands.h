#pragma once
// Handlers of the frame's "Selected Projects" rows: their texts, with the projects the
// operator was asked for filled in, and the pass count of the project being programmed.

struct CommandContext;

bool cmdProjectDescriptions(CommandContext &ctx);     // PROJECTDESCRIPTIONS
bool cmdUpdateAutoProgramProject(CommandContext &ctx); // UPDATEAUTOPROGRAMPROJECT
