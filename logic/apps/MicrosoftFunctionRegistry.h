#pragma once
// The eight microsoft_* functions (Outlook mail, the Microsoft 365 calendar, OneDrive and
// SharePoint files, Outlook contacts), their prompt and the normaliser into the one internal
// call "microsoft_action". Immutable tables built once; any thread.
#include "tools/AgentFunctionDefinition.h"
#include "tools/ToolCall.h"
#include "tools/ToolFamily.h"

#include <set>
#include <string>
#include <vector>

namespace zorvy::apps {

namespace MicrosoftFunctionRegistry {

const std::vector<AgentFunctionDefinition>& definitions();
const std::set<std::string>& names();
// True when `name` trimmed and lower-cased is one of names().
bool handles(const std::string& name);
// The registry's prompt over `definitions`, in their order.
std::string prompt(const std::vector<AgentFunctionDefinition>& definitions);
const std::string& toolsPrompt();
// {"operation": the name without "microsoft_", "arguments": as given}. Throws
// ToolContractError for an unknown name, an undeclared key or a missing required argument;
// types are left to the action.
ToolCall normalize(const std::string& name, const Json& arguments);

}  // namespace MicrosoftFunctionRegistry

class MicrosoftFunctionFamily final : public FunctionRegistry {
public:
    bool handles(const std::string& name) const override { return MicrosoftFunctionRegistry::handles(name); }
    ToolCall normalize(const std::string& name, const Json& arguments) const override {
        return MicrosoftFunctionRegistry::normalize(name, arguments);
    }
    const std::vector<AgentFunctionDefinition>& definitions() const override {
        return MicrosoftFunctionRegistry::definitions();
    }
};

}  // namespace zorvy::apps
