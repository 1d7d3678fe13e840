/*
 * Looks up a called function and checks its arguments against the definition, reporting the first
 * failure as a ToolContractError. The two checks complement each other: checkTypes skips absent
 * and null values, which checkDeclaredAndRequired rejects for required arguments.
 */
#include "tools/FunctionArguments.h"

#include "tools/ArgumentKeys.h"
#include "tools/ToolContractError.h"
#include "common/Text.h"

#include <cmath>

namespace zorvy::FunctionArguments {

std::string lookupName(const std::string& name) { return text::lowercased(text::trimWhitespaceAndNewlines(name)); }

// The comparison is exact, so a lookupName result can only match a name stored trimmed and in
// lower case. The pointer refers into definitions and is valid only as long as that list is
// unchanged.
const AgentFunctionDefinition* find(const std::vector<AgentFunctionDefinition>& definitions,
                                    const std::string& lookup) {
    for (const AgentFunctionDefinition& definition : definitions)
        if (definition.name == lookup) return &definition;
    return nullptr;
}

void checkDeclaredAndRequired(const std::string& lookup, const AgentFunctionDefinition& definition,
                              const Json& arguments) {
    std::vector<std::string> declared;
    for (const AgentFunctionArgument& argument : definition.arguments) declared.push_back(argument.name);
    const std::vector<std::string> unknown = ArgumentKeys::unknownKeys(arguments, declared);
    if (!unknown.empty())
        throw ToolContractError(lookup + " received unsupported arguments: " + ArgumentKeys::joined(unknown));
    for (const AgentFunctionArgument& argument : definition.arguments) {
        if (!argument.required) continue;
        const auto found = arguments.is_object() ? arguments.find(argument.name) : arguments.end();
        // The order of these tests matters: found may be read only once it is known to point at an
        // entry. Arguments that are no object lack every required one.
        const bool missing = !arguments.is_object() || found == arguments.end() || found->is_null() ||
                             (found->is_string() && found->get_ref<const std::string&>().empty());
        if (missing) throw ToolContractError(lookup + " requires " + argument.name);
    }
}

void checkTypes(const AgentFunctionDefinition& definition, const Json& arguments) {
    if (!arguments.is_object()) return;
    for (const AgentFunctionArgument& argument : definition.arguments) {
        const auto found = arguments.find(argument.name);
        if (found == arguments.end() || found->is_null()) continue;
        // Stays true for types not tested below, such as "array<string>". For "integer", 3.0 fits
        // and 3.5 does not; the finite test is needed because infinity equals its own floor.
        bool fits = true;
        if (argument.type == "string") fits = found->is_string();
        else if (argument.type == "integer")
            fits = found->is_number_integer() || found->is_number_unsigned() ||
                   (found->is_number_float() && std::isfinite(found->get<double>()) &&
                    std::floor(found->get<double>()) == found->get<double>());
        else if (argument.type == "boolean") fits = found->is_boolean();
        if (!fits)
            throw ToolContractError(definition.name + " requires " + argument.name + " to be " + argument.type);
    }
}

}  // namespace zorvy::FunctionArguments
