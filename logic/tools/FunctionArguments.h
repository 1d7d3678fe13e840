#pragma once
// The argument checks function registries share: the lookup form of a called name, the
// declared-keys and required-arguments checks and the type check of the declared types.
// Pure; any thread.
#include "tools/AgentFunctionDefinition.h"
#include "common/JSONText.h"

#include <string>
#include <vector>

namespace zorvy::FunctionArguments {

// `name` trimmed of white space and line breaks and lower-cased.
std::string lookupName(const std::string& name);
// The definition named `lookup`, or null.
const AgentFunctionDefinition* find(const std::vector<AgentFunctionDefinition>& definitions,
                                    const std::string& lookup);
// Throws ToolContractError `lookup` + " received unsupported arguments: " + the undeclared
// keys sorted and joined by ", "; then, in declaration order, `lookup` + " requires " + the
// first required argument that is absent, null or the empty text (blanks count as given).
void checkDeclaredAndRequired(const std::string& lookup, const AgentFunctionDefinition& definition,
                              const Json& arguments);
// Throws ToolContractError definition name + " requires " + argument + " to be " + type for the
// first present, non-null declared argument whose value is not of its type: "string" a text,
// "integer" a number with an integral value (never true or false), "boolean" true or false;
// other types pass.
void checkTypes(const AgentFunctionDefinition& definition, const Json& arguments);

}  // namespace zorvy::FunctionArguments
