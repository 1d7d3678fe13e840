/*
 * Renders function definitions as the text block shown to the model and gathers their names.
 * joinedPrompts builds on prompt, keeping the order of the list, while functionNames returns a
 * set, so repeated names merge.
 */
#include "tools/AgentFunctionDefinition.h"

namespace zorvy {

std::string AgentFunctionDefinition::prompt() const {
    std::string out = "FUNCTION " + name;
    out += "\nDescription: " + description;
    out += "\nUse when: " + whenToUse;
    out += "\nArguments:\n";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        const auto& a = arguments[i];
        // Separators go between arguments only; without arguments the block ends right after
        // "Arguments:\n".
        if (i > 0) out += "\n";
        out += "- " + a.name + " (" + a.type + ", " + (a.required ? "required" : "optional") +
               "): " + a.description;
    }
    return out;
}

std::string joinedPrompts(const std::vector<AgentFunctionDefinition>& definitions) {
    std::string out;
    for (std::size_t i = 0; i < definitions.size(); ++i) {
        if (i > 0) out += "\n\n";
        out += definitions[i].prompt();
    }
    return out;
}

std::set<std::string> functionNames(const std::vector<AgentFunctionDefinition>& definitions) {
    std::set<std::string> out;
    for (const auto& d : definitions) out.insert(d.name);
    return out;
}

}  // namespace zorvy
