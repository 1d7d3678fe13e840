#pragma once
// The five instagram_* functions offered to the model, their prompt, the check of a call's
// arguments and the rule that a function changing the account runs only when the user's own
// request asks for it; and the older "instagram_action" call form. Immutable tables built
// once; every member is pure and safe on any thread.
#include "tools/AgentFunctionDefinition.h"
#include "tools/ToolCall.h"
#include "tools/ToolFamily.h"

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvy::apps {

struct InstagramRegisteredFunction {
    AgentFunctionDefinition definition;
    std::string operation;  // what the dispatcher runs
    bool mutatesAccount = false;
    std::vector<std::string> authorizationTerms;
    bool operator==(const InstagramRegisteredFunction&) const = default;
};

namespace InstagramFunctionRegistry {

const std::vector<InstagramRegisteredFunction>& functions();
const std::vector<AgentFunctionDefinition>& definitions();
const std::set<std::string>& names();
// True when `name` trimmed and lower-cased is one of names().
bool handles(const std::string& name);
// The function `name` (trimmed, lower-cased) names, or nothing.
std::optional<InstagramRegisteredFunction> function(const std::string& name);
// The registry's prompt over `definitions`, in their order.
std::string prompt(const std::vector<AgentFunctionDefinition>& definitions);
// prompt() over all five.
const std::string& toolsPrompt();
// The internal "instagram_function" call {"operation", "arguments" as received,
// "_function"}. Throws ToolContractError.
ToolCall normalize(const std::string& name, const Json& arguments);
// True when the request authorises `functionName`: a reading function always; the sending
// function when a term (or "message" used as a verb) is a word of the folded request; an
// unregistered name never.
bool authorizesMutation(const std::string& functionName, const std::string& request);

}  // namespace InstagramFunctionRegistry

namespace InstagramTools {
const std::string& toolsPrompt();
// The older send-only call: {"operation": "send_text", "recipient", "text"}. Throws
// ToolContractError.
ToolCall normalizeLegacy(const Json& arguments);
}  // namespace InstagramTools

// The router's registry of the instagram_* names, and its normaliser of "instagram_action".
class InstagramFunctionFamily final : public FunctionRegistry {
public:
    bool handles(const std::string& name) const override { return InstagramFunctionRegistry::handles(name); }
    ToolCall normalize(const std::string& name, const Json& arguments) const override {
        return InstagramFunctionRegistry::normalize(name, arguments);
    }
    const std::vector<AgentFunctionDefinition>& definitions() const override {
        return InstagramFunctionRegistry::definitions();
    }
    std::optional<AgentFunctionDefinition> function(const std::string& name) const override;
};

class InstagramLegacyNormalizer final : public ToolNormalizer {
public:
    ToolCall normalize(const std::string&, const Json& arguments) const override {
        return InstagramTools::normalizeLegacy(arguments);
    }
};

}  // namespace zorvy::apps
