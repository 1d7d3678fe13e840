#pragma once
// The "microsoft_action" call, the internal form of every microsoft_* function: the link
// check, one Microsoft Graph request per operation and the result dictionary the tool loop
// hands to the model. No state; any thread. `executeMicrosoft` blocks the calling thread for
// the one Graph request it sends (plus a token refresh when due).
#include "apps/MicrosoftGraphService.h"
#include "common/JSONText.h"
#include "state/AppStore.h"
#include "tools/ToolCall.h"

#include <cstdint>
#include <string>

namespace zorvy::apps::MicrosoftActions {

inline constexpr const char* notConnectedMessage = "Microsoft 365 is not connected. Open Settings → Microsoft 365.";

// Runs one "microsoft_action" call for the account `accountId`:
// {"message": notConnectedMessage} without any request when the account's microsoft_365
// link record is not connected (tested before the operation); otherwise the operation's
// Graph request through `service` (the client held for this account) and its result:
// {"followup": {"_kind": "microsoft_365", "operation", <payload>}}, or the fixed texts of
// send_email and create_event. Throws ToolContractError "Unsupported Microsoft 365
// operation: <operation>" before any request; the store's and the service's errors pass
// through unchanged; std::invalid_argument when `service` was made for another account.
Json executeMicrosoft(const ToolCall& call, std::int64_t accountId, const AppStore& store,
                      const MicrosoftGraphService& service);

// The "limit" argument: a number's integer part (fraction cut off), else 20; clamped to 1…50.
std::int64_t limit(const Json& arguments);

}  // namespace zorvy::apps::MicrosoftActions
