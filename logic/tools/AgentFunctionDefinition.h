#pragma once
#include "tools/AgentFunctionArgument.h"

#include <string>
#include <vector>

namespace zorvy {

// One function offered to the model, rendered as a fixed text block. Every function
// registry publishes its functions as a list of these.
struct AgentFunctionDefinition {
    std::string name;
    std::string description;
    std::string whenToUse;
    std::vector<AgentFunctionArgument> arguments;

    // "FUNCTION <name>\nDescription: ...\nUse when: ...\nArguments:\n" followed by one
    // "- name (type, required|optional): description" line per argument, joined by "\n".
    std::string prompt() const;

    bool operator==(const AgentFunctionDefinition&) const = default;
};

// The prompts of `definitions` joined by one empty line, as registries list them.
std::string joinedPrompts(const std::vector<AgentFunctionDefinition>& definitions);

}  // namespace zorvy
