#pragma once
// The 19 semantic Telegram functions offered to the model, each bound to one capability of
// the catalogue: their definitions and prompt, the name test, the normaliser that turns a
// call into one "telegram_action" call, and the test whether the user's own request
// authorises a mutating function. Tables are built once on first use (thread-safe) and never
// change; every function may be called from any thread.
#include "common/JSONText.h"
#include "tools/AgentFunctionDefinition.h"
#include "tools/ToolCall.h"
#include "tools/ToolFamily.h"

#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

struct TelegramRegisteredFunction {
    AgentFunctionDefinition definition;
    std::string capability;
    bool mutatesAccount = false;
    // At least one must occur in the request before a mutating function may run; empty for
    // read-only functions.
    std::vector<std::string> authorizationTerms;
};

namespace TelegramFunctionRegistry {

// The 19 functions in their fixed order.
const std::vector<TelegramRegisteredFunction>& functions();
// Their definitions, in the same order.
const std::vector<AgentFunctionDefinition>& definitions();
const std::set<std::string>& names();
// True when `name`, trimmed of white space and line breaks and lower-cased, is registered.
bool handles(const std::string& name);
// The first function whose definition name equals `name` exactly.
std::optional<TelegramRegisteredFunction> function(const std::string& name);
// The registry prompt over `definitions`: the sixteen fixed lines, one empty line, then the
// definition blocks separated by one empty line.
std::string prompt(const std::vector<AgentFunctionDefinition>& definitions);
// The registry prompt over every function.
std::string toolsPrompt();
// The registry prompt over the functions ranked for `request` (at most max(limit, 1)).
std::string toolsPrompt(std::string_view request, int limit);
// The "telegram_action" call {"capability", "arguments" (as received), "_function"}.
// Throws ToolContractError: an unknown name, unsupported argument keys, a missing required
// argument, checked in that order.
ToolCall normalize(const std::string& name, const Json& arguments);
// False only for a registered mutating function none of whose terms begins a word of the
// request (a term under three letters must be the whole word); both sides case- and
// diacritic-folded in the root locale.
bool authorizesMutation(const std::string& functionName, std::string_view request);

}  // namespace TelegramFunctionRegistry

namespace telegram {

// The router's `telegramFunctions` slot.
class TelegramFunctionFamily final : public FunctionRegistry {
public:
    bool handles(const std::string& name) const override { return TelegramFunctionRegistry::handles(name); }
    ToolCall normalize(const std::string& name, const Json& arguments) const override {
        return TelegramFunctionRegistry::normalize(name, arguments);
    }
    const std::vector<AgentFunctionDefinition>& definitions() const override {
        return TelegramFunctionRegistry::definitions();
    }
};

}  // namespace telegram
}  // namespace zorvy
