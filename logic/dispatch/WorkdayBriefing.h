#pragma once
// The read-only workday briefing: the user's open tasks, unread Gmail, upcoming calendar
// events, unread Telegram chats, recent Instagram conversations and Slack mentions in one
// follow-up for the model to summarise. Nothing is changed in any account. Runs on the
// calling (turn worker) thread and visits its sources one after another.
#include "common/Environment.h"
#include "common/JSONText.h"
#include "dispatch/MessagingClients.h"
#include "tools/ToolCall.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvy {
class AppStore;
}

namespace zorvy::dispatch {

// The outside sources of one account's briefing. Errors thrown by the listing methods are
// reported inside the briefing as the source's error.
class WorkdaySources {
public:
    virtual ~WorkdaySources() = default;
    // Makes the held Google client when it does not exist yet; called whenever the visit
    // reaches Google, whether or not Gmail or the calendar is selected.
    virtual void prepareGoogle() = 0;
    // The messages of a Gmail search, at most `limit`.
    virtual std::vector<Json> mailMessages(const std::string& search, std::int64_t limit) = 0;
    // The upcoming calendar events matching `query`, at most `limit`.
    virtual std::vector<Json> calendarEvents(const std::string& query, std::int64_t limit) = 0;
    // The held clients; null when this build cannot reach the service (the briefing then
    // answers "Not connected"). Throw when a client cannot be made.
    virtual std::shared_ptr<TelegramMessaging> telegram() = 0;
    virtual std::shared_ptr<InstagramMessaging> instagram() = 0;
    // The connected-app tool's result of a Slack call with `arguments` on the held Slack
    // client; nothing when this build has no connected-app family.
    virtual std::optional<Json> slack(const Json& arguments) = 0;
};

struct WorkdayArguments {
    std::set<std::string> sources;  // the selected known source names
    std::string query;
    std::int64_t limit = 8;  // 1…20
};

namespace WorkdayBriefing {

// "tasks", "gmail", "calendar", "telegram", "instagram", "slack": the visiting order.
const std::vector<std::string>& knownSources();
// The call's "arguments" object read leniently (see the header comment of each key in the
// implementation); never throws.
WorkdayArguments arguments(const Json& callArguments);
// The briefing of `userId`: {"followup": {"_kind": "workday_briefing", "query",
// "generated_at", "sources", "instruction"}}. A database error fails the whole call; an
// unconnected or failing source is reported in its entry.
Json run(const ToolCall& call, AppStore& store, std::int64_t userId, WorkdaySources& sources, const Environment& env);

}  // namespace WorkdayBriefing
}  // namespace zorvy::dispatch
