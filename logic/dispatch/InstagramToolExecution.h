#pragma once
// The dispatcher's Instagram branch ("instagram_function", "instagram_action"): the link
// check, listing and finding conversations, reading and searching one conversation, and
// sending a text after the explicit-request gate. Runs on the calling (turn worker) thread.
#include "common/JSONText.h"
#include "dispatch/MessagingClients.h"
#include "tools/ToolCall.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

namespace zorvy {
class AppStore;
}

namespace zorvy::dispatch::InstagramToolExecution {

// A number's integer part clamped to 1…100; anything else (absent included) 25.
std::int64_t boundedLimit(const Json* value);

// Runs one Instagram call of `userId`. `client` is asked for once the link record says
// connected (for every operation, also one refused later). Throws ToolContractError
// "Unsupported Instagram operation: " + operation; the store's and the service's errors pass
// through unchanged.
Json execute(const ToolCall& call, const std::string& originalRequest, AppStore& store, std::int64_t userId,
             const std::function<std::shared_ptr<InstagramMessaging>()>& client);

}  // namespace zorvy::dispatch::InstagramToolExecution
