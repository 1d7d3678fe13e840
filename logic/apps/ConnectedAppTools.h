#pragma once
// The `connected_app_action` tool: the operation table of Slack, Discord and X, the model's
// prompt, the normaliser of every call form the model writes, and the executor frame (token
// check, explicit-request gate, then the app's operations). No state; any thread. `execute`
// blocks the calling thread for the requests it sends.
#include "apps/ConnectedAppService.h"
#include "tools/ToolCall.h"
#include "tools/ToolFamily.h"
#include "tools/ToolPromptProvider.h"

#include <cstdint>
#include <map>
#include <optional>
#include <set>
#include <string>

namespace zorvy::apps::ConnectedAppTools {

// The operations of "slack", "discord" and "x".
const std::map<std::string, std::set<std::string>>& capabilities();
// The model's prompt (seven lines, no final line break).
const std::string& toolsPrompt();

// True for "connected_app", "connected_app_action" and names beginning with "slack_",
// "discord_", "twitter_" or "x_", compared as slugs.
bool isToolName(const std::string& name);
// The canonical "connected_app_action" call with "app" and "operation" set and the argument
// aliases applied. Throws ToolContractError for an unknown app or operation.
ToolCall normalize(const std::string& name, const Json& arguments);

// True unless the operation begins with a read-only prefix ("list_", "search_", "read_",
// "get_", "summarize_").
bool isMutation(const std::string& operation);
// True when the request names the operation's verb (its first piece) as a whole word, or
// "post" or "send" for a "create" operation. Words are runs of letters, marks and digits of
// the lower-cased request.
bool mutationRequested(const std::string& operation, const std::string& request);

// Runs one canonical call: "… is not connected." when the service has no token, the
// refusal when a change was not asked for in `explicitUserRequest`, else the app's
// operation. Errors of the service pass through.
Json execute(const ToolCall& call, const ConnectedAppService& service, const std::string& explicitUserRequest);

// The argument readers of the operations.
std::optional<std::int64_t> readInt(const Json* value);
// The text of the first key whose trimmed text is not empty; "" when none.
std::string required(const Json& arguments, std::initializer_list<const char*> keys);

// The channels of a conversations.list answer whose name holds `query` (any letter case),
// in the answer's order; all of them for an empty query.
Json slackChannelsMatching(const Json& answer, const std::string& query);

// One app's operations; reached only through `execute`.
Json executeSlack(const std::string& operation, const Json& arguments, const ConnectedAppService& service);
Json executeDiscord(const std::string& operation, const Json& arguments, const ConnectedAppService& service);
Json executeX(const std::string& operation, const Json& arguments, const ConnectedAppService& service);

}  // namespace zorvy::apps::ConnectedAppTools

namespace zorvy::apps {

// The router's family of the connected-app names.
class ConnectedAppToolFamily final : public ToolFamily {
public:
    bool handles(const std::string& name) const override { return ConnectedAppTools::isToolName(name); }
    ToolCall normalize(const std::string& name, const Json& arguments) const override {
        return ConnectedAppTools::normalize(name, arguments);
    }
};

class ConnectedAppPromptProvider final : public ToolPromptProvider {
public:
    std::string toolsPrompt() const override { return ConnectedAppTools::toolsPrompt(); }
};

}  // namespace zorvy::apps
