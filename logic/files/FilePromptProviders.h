#pragma once
// The file tool's prompt texts as prompt providers for the agent's prompt assembly.
#include "tools/ToolPromptProvider.h"

namespace zorvy::files {

// Registers the file family's two providers in `providers`: `fileSystem` (the file section
// of an automatic turn) and `files` (an explicit files turn: the file section, then the
// prompt of the office provider registered at call time, if any). Providers already set for
// either family are kept.
void addFilePromptProviders(ToolPromptProviders& providers);

}  // namespace zorvy::files
