#pragma once
// How the terminal tool plugs into the agent: the router's normaliser for "terminal_action"
// and every "terminal_" name, and the prompt provider of ToolPromptFamily::terminal. Both are
// immutable and safe to share between threads.
#include "tools/ToolFamily.h"
#include "tools/ToolPromptProvider.h"

namespace zorvy::terminal {

class TerminalToolNormalizer final : public ToolNormalizer {
public:
    // TerminalTools::normalizeTerminalCall.
    ToolCall normalize(const std::string& name, const Json& arguments) const override;
};

class TerminalPromptProvider final : public ToolPromptProvider {
public:
    // TerminalTools::toolsPrompt.
    std::string toolsPrompt() const override;
};

}  // namespace zorvy::terminal
