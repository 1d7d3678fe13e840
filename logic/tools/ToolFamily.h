#pragma once
// The small interfaces through which tool families plug into the tool router, the work log
// and the approval cards. Each family implements the one it needs in its own folder; the
// runtime hands the router the families it has built (see ToolRouter.h).
#include "tools/AgentFunctionDefinition.h"
#include "tools/ToolCall.h"
#include "common/JSONText.h"

#include <optional>
#include <string>
#include <vector>

namespace zorvy {

// A family that recognises its own names: the reminder, goal and connected-app tools
// (their `isToolName`) and every function registry (their `handles`).
class ToolFamily {
public:
    virtual ~ToolFamily() = default;
    // True when the family owns `name` (already trimmed by the router, letter case as the
    // model wrote it).
    virtual bool handles(const std::string& name) const = 0;
    // The canonical call for `name` with `arguments` (a JSON object). Throws
    // ToolContractError with the family's own messages.
    virtual ToolCall normalize(const std::string& name, const Json& arguments) const = 0;
};

// A family the router claims by an exact name or prefix of its own: files, terminal,
// calendar, Google, Gmail and the legacy Instagram action.
class ToolNormalizer {
public:
    virtual ~ToolNormalizer() = default;
    // The canonical call; throws ToolContractError with the family's own messages.
    virtual ToolCall normalize(const std::string& name, const Json& arguments) const = 0;
};

// A function registry: definitions, a name test and a normaliser.
class FunctionRegistry : public ToolFamily {
public:
    // The registry's definitions in their fixed order.
    virtual const std::vector<AgentFunctionDefinition>& definitions() const = 0;
    // The registered function a text names, by the registry's own lookup rule; the default
    // compares definition names exactly.
    virtual std::optional<AgentFunctionDefinition> function(const std::string& name) const {
        for (const auto& d : definitions())
            if (d.name == name) return d;
        return std::nullopt;
    }
};

// The Telegram capability names known to the Telegram family.
class TelegramCapabilityCatalog {
public:
    virtual ~TelegramCapabilityCatalog() = default;
    // True when `capability` reads or changes the account (a known capability).
    virtual bool isCapability(const std::string& capability) const = 0;
    // True when `capability` changes the Telegram account.
    virtual bool changesAccount(const std::string& capability) const = 0;
};

}  // namespace zorvy
