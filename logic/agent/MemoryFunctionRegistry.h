#pragma once
// The three functions through which the model saves, forgets and lists permanent memories.
// Each call becomes one `memory_action` call that the dispatcher runs against the store.
#include "tools/AgentFunctionDefinition.h"
#include "tools/ToolCall.h"
#include "common/JSONText.h"

#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

struct MemoryRegisteredFunction {
    AgentFunctionDefinition definition;
    std::string operation;  // "remember", "forget" or "list"

    bool operator==(const MemoryRegisteredFunction&) const = default;
};

namespace MemoryFunctionRegistry {

// memory_remember, memory_forget, memory_list in this order; built once.
const std::vector<MemoryRegisteredFunction>& functions();
const std::vector<AgentFunctionDefinition>& definitions();
const std::set<std::string>& names();
// The registry prompt (header, marker line, privacy line) over `definitions`.
std::string prompt(const std::vector<AgentFunctionDefinition>& definitions);
// The registry prompt over all three definitions.
const std::string& toolsPrompt();
// The registry prompt over the definitions ranked for `request`, at most `limit` of them.
std::string toolsPrompt(std::string_view request, int limit);
// True when `name`, trimmed and lower-cased, is one of `names()`.
bool handles(const std::string& name);
// {"operation": <the function's operation>, "arguments": <as given>, "_function": <name>}
// as a `memory_action` call. Throws ToolContractError.
ToolCall normalize(const std::string& name, const Json& arguments);

}  // namespace MemoryFunctionRegistry
}  // namespace zorvy
