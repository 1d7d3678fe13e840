#pragma once
#include "tools/ToolCall.h"
#include "common/JSONText.h"

#include <string>

namespace zorvy::ToolDiscoveryRegistry {

// The one function through which the model asks for more function schemas.
inline constexpr const char* functionName = "zorvy_find_tools";
inline constexpr int defaultLimit = 8;
inline constexpr int minimumLimit = 1;
inline constexpr int maximumLimit = 15;

// The fixed prompt that teaches the discovery function.
const std::string& toolsPrompt();
// True when `name`, trimmed and lower-cased, is "zorvy_find_tools".
bool handles(const std::string& name);
// The internal `tool_search` call {query, limit}. Throws ToolContractError.
ToolCall normalize(const std::string& name, const Json& arguments);

}  // namespace zorvy::ToolDiscoveryRegistry
