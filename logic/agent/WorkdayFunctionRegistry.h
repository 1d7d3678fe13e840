#pragma once
#include "tools/AgentFunctionDefinition.h"
#include "tools/ToolCall.h"
#include "common/JSONText.h"

#include <set>
#include <string>
#include <vector>

namespace zorvy::WorkdayFunctionRegistry {

// The read-only workday briefing function; built once on first use.
const AgentFunctionDefinition& briefing();
const std::vector<AgentFunctionDefinition>& definitions();
const std::set<std::string>& names();
// Header, marker line and the rendered definitions.
const std::string& toolsPrompt();
// True when `name`, trimmed and lower-cased, is one of `names()`.
bool handles(const std::string& name);
// The internal `workday_action` call {operation: "briefing", arguments: <as given>}.
// Throws ToolContractError.
ToolCall normalize(const std::string& name, const Json& arguments);

}  // namespace zorvy::WorkdayFunctionRegistry
