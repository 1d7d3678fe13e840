#pragma once
// Approval cards for tool calls that change the user's files or outside accounts.
// Pure functions; any thread.
#include "agent/AgentActionApprovalRequest.h"
#include "tools/ToolCall.h"
#include "tools/ToolFamily.h"

#include <map>
#include <optional>
#include <string>
#include <vector>

namespace zorvy::ActionApprovals {

// The argument keys whose text values the card offers for editing, in display order.
const std::vector<std::string>& editableKeys();

// The card for `call`, or nothing when the call needs no confirmation. `telegram` tells
// which Telegram capabilities change the account; without it every Telegram call is
// treated as one that does.
std::optional<AgentActionApprovalRequest> request(const ToolCall& call,
                                                  const TelegramCapabilityCatalog* telegram);

// `call` with the confirmed `fields` written into its arguments (into the nested
// "arguments" object when there is one) as JSON strings. Only editable keys are written,
// and never over a value that is not text, so read-only values stay as shown.
ToolCall applyingApprovedFields(const std::map<std::string, std::string>& fields, const ToolCall& call);

}  // namespace zorvy::ActionApprovals
