/*
 * Forwards the agent's normaliser and prompt provider calls to the TerminalTools functions;
 * neither class keeps any state.
 */
#include "terminal/TerminalFamily.h"

#include "terminal/TerminalTools.h"

namespace zorvy::terminal {

ToolCall TerminalToolNormalizer::normalize(const std::string& name, const Json& arguments) const {
    return TerminalTools::normalizeTerminalCall(name, arguments);
}

std::string TerminalPromptProvider::toolsPrompt() const { return TerminalTools::toolsPrompt(); }

}  // namespace zorvy::terminal
