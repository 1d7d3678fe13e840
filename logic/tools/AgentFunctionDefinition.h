#pragma once
#include "tools/AgentFunctionArgument.h"

#include <set>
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

// The names of `definitions`, as registries answer "is this one of mine".
std::set<std::string> functionNames(const std::vector<AgentFunctionDefinition>& definitions);

// The definitions of a registry's entries (each with a `definition` member), in order.
template <class Entry>
std::vector<AgentFunctionDefinition> definitionsOf(const std::vector<Entry>& entries) {
    std::vector<AgentFunctionDefinition> out;
    out.reserve(entries.size());
    for (const auto& entry : entries) out.push_back(entry.definition);
    return out;
}

}  // namespace zorvy
