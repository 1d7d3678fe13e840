/*
 * Gathers open tasks and items from connected outside accounts into a single follow-up for the
 * model. `run` reads the call through `arguments`, visits the selected sources one by one and
 * appends a SourceResult for each, whose payload travels as JSON text until `workdayResult` sorts
 * the entries and has them parsed back. Outside reads go through `outside`, which turns an
 * exception into that source's error, so one failing service leaves the rest intact. Store reads
 * stay outside that wrapper, so a database error ends the call.
 */
#include "dispatch/WorkdayBriefing.h"

#include "common/AgentDate.h"
#include "common/Text.h"
#include "dispatch/MessageRecipientResolver.h"
#include "state/AppStore.h"

#include <algorithm>
#include <cmath>
#include <exception>

namespace zorvy::dispatch::WorkdayBriefing {

namespace {

// Used both when the stored link is not connected and when a client or the Slack answer comes back
// empty.
constexpr const char* kNotConnected = "Not connected";
constexpr const char* kInstruction =
    "Summarize urgent items, schedule conflicts, and concrete next actions. Separate verified facts from suggestions.";
// Tasks read before the closed ones are dropped.
constexpr std::int64_t kTaskReadLimit = 100;
// Chats and conversations fetched so that filtering still leaves `limit` items.
constexpr std::int64_t kMessagingFetchCap = 60;

// Either available with a payload and an empty error, or unavailable with "[]" and the reason. The
// payload is encoded text, so lists and Slack's single answer share one field.
struct SourceResult {
    std::string source;
    bool available = false;
    std::string payloadJSON = "[]";
    std::string error;
};

SourceResult readResult(std::string source, const std::vector<Json>& items) {
    return SourceResult{std::move(source), true, JSONText::encode(items), ""};
}

SourceResult unavailable(std::string source, std::string error) {
    return SourceResult{std::move(source), false, "[]", std::move(error)};
}

// A string is taken without its quotes; other values use their JSON form, so 5 becomes "5".
std::string textForm(const Json& value) { return value.is_string() ? value.get<std::string>() : value.dump(); }

std::vector<Json> firstItems(std::vector<Json> items, std::int64_t limit) {
    // The cast relies on a limit that is not negative; `arguments` keeps it within 1 to 20.
    if (static_cast<std::int64_t>(items.size()) > limit) items.resize(static_cast<std::size_t>(limit));
    return items;
}

// Runs one outside read; its failure becomes the source's error.
template <typename Read>
SourceResult outside(const std::string& source, Read&& read) {
    // Only exceptions derived from std::exception are turned into an entry; others pass through.
    try {
        return read();
    } catch (const std::exception& error) {
        return unavailable(source, error.what());
    }
}

std::vector<Json> openTasks(AppStore& store, std::int64_t userId, std::int64_t limit) {
    std::vector<Json> items;
    for (const TaskRecord& task : store.tasks(userId, kTaskReadLimit)) {
        // Closed tasks are skipped before the count is tested, so they take no place in the limit.
        if (task.status == TaskStatus::completed || task.status == TaskStatus::denied) continue;
        if (static_cast<std::int64_t>(items.size()) >= limit) break;
        items.push_back(Json{{"id", task.id},
                             {"action", task.action},
                             {"status", std::string(rawValue(task.status))},
                             {"parameters", JSONText::parseObject(task.parametersJSON)},
                             {"created_at", task.createdAt}});
    }
    return items;
}

std::vector<Json> unreadChats(TelegramMessaging& client, const std::string& normalizedQuery, std::int64_t limit) {
    // Three times the limit is asked for because filtering drops chats: the default 8 fetches 24,
    // and the largest limit, 20, fetches exactly the cap of 60.
    const int fetch = static_cast<int>(std::min(3 * limit, kMessagingFetchCap));
    std::vector<Json> kept;
    for (Json& dialog : JSONText::parseArray(client.listDialogsJSON(fetch))) {
        const auto unread = dialog.find("unread_count");
        // A chat without a numeric count is treated as read, as is one with a count of zero.
        if (unread == dialog.end() || !unread->is_number() || !(unread->get<double>() > 0)) continue;
        // The query was normalised by `run`, so title and query are compared in the same form, and
        // a match anywhere in the title is enough. An empty query keeps each unread chat.
        if (!normalizedQuery.empty() &&
            MessageRecipientResolver::normalize(JSONText::string(dialog, "title").value_or(""))
                    .find(normalizedQuery) == std::string::npos)
            continue;
        kept.push_back(std::move(dialog));
    }
    return firstItems(std::move(kept), limit);
}

std::vector<Json> recentConversations(InstagramMessaging& client, const std::string& normalizedQuery,
                                      std::int64_t limit) {
    const int fetch = static_cast<int>(std::min(3 * limit, kMessagingFetchCap));
    std::vector<Json> kept;
    for (const InstagramConversation& conversation : client.conversations(fetch)) {
        // Name and username are joined by a space, so a query can match either. There is no unread
        // test here: conversations are kept in the order the client gave them.
        if (!normalizedQuery.empty() &&
            MessageRecipientResolver::normalize(conversation.name + " " + conversation.username)
                    .find(normalizedQuery) == std::string::npos)
            continue;
        kept.push_back(Json{{"name", conversation.name},
                            {"username", conversation.username},
                            {"updated_at", conversation.updatedAt}});
    }
    return firstItems(std::move(kept), limit);
}

Json sourceObject(const SourceResult& result) {
    const std::vector<Json> list = JSONText::parseArray(result.payloadJSON);
    // An array payload is tried first; when it yields no elements the text is read as an object,
    // which is the shape a Slack answer may have.
    Json items = list.empty() ? JSONText::parseObject(result.payloadJSON) : Json(list);
    return Json{{"source", result.source},
                {"available", result.available},
                {"items", std::move(items)},
                {"error", result.error}};
}

Json workdayResult(std::vector<SourceResult> results, const std::string& query, const Environment& env) {
    // Entries come out by name, not in visiting order: calendar, gmail, instagram, slack, tasks,
    // telegram when all are selected.
    std::stable_sort(results.begin(), results.end(),
                     [](const SourceResult& a, const SourceResult& b) { return a.source < b.source; });
    Json sources = Json::array();
    for (const SourceResult& result : results) sources.push_back(sourceObject(result));
    return Json{{"followup", Json{{"_kind", "workday_briefing"},
                                  {"query", query},
                                  {"generated_at", AgentDate::isoString(env.now())},
                                  {"sources", std::move(sources)},
                                  {"instruction", kInstruction}}}};
}

}  // namespace

// This list decides which names `arguments` accepts, but the visits are written out in `run`; a
// name added here alone could be selected and would never be visited.
const std::vector<std::string>& knownSources() {
    static const std::vector<std::string> names = {"tasks", "gmail", "calendar", "telegram", "instagram", "slack"};
    return names;
}

WorkdayArguments arguments(const Json& callArguments) {
    // A call that is not an object, or lacks a nested "arguments" object, ends up with an empty
    // one and so gets the defaults: every known source, no query, limit 8.
    const auto nested = callArguments.is_object() ? callArguments.find("arguments") : callArguments.end();
    const Json own = callArguments.is_object() && nested != callArguments.end() && nested->is_object()
                         ? *nested
                         : Json::object();
    WorkdayArguments out;
    // "sources": every element as lower-cased text (not trimmed); no usable element selects
    // every source, a list of unknown names selects none.
    std::vector<std::string> named;
    if (const auto list = own.find("sources"); list != own.end() && list->is_array())
        for (const Json& element : *list)
            if (std::string name = text::lowercased(textForm(element)); !name.empty()) named.push_back(std::move(name));
    // ["Gmail", 5] becomes "gmail" and "5" and selects Gmail alone; [""] leaves `named` empty and
    // so selects every known source.
    for (const std::string& source : knownSources())
        if (named.empty() || std::find(named.begin(), named.end(), source) != named.end()) out.sources.insert(source);
    // "query": a text, used unchanged.
    out.query = JSONText::string(own, "query").value_or("");
    // "limit": a number's integer part, clamped to 1…20; anything else 8.
    if (const auto limit = own.find("limit"); limit != own.end() && limit->is_number()) {
        // Clamping happens on the double, before the cast, since converting a NaN or an oversized
        // double to an integer is undefined. So 3.9 gives 3, 0.5 and -2 give 1, and 50 gives 20.
        const double whole = std::trunc(limit->get<double>());
        out.limit = static_cast<std::int64_t>(std::clamp(std::isnan(whole) ? 1.0 : whole, 1.0, 20.0));
    }
    return out;
}

Json run(const ToolCall& call, AppStore& store, std::int64_t userId, WorkdaySources& sources, const Environment& env) {
    const WorkdayArguments args = arguments(call.arguments());
    const auto selected = [&args](const char* source) { return args.sources.count(source) > 0; };
    const std::int64_t limit = args.limit;
    std::vector<SourceResult> results;

    if (selected("tasks")) results.push_back(readResult("tasks", openTasks(store, userId, limit)));

    // One stored Google link serves both Gmail and the calendar, so it is read once, before either
    // is visited.
    const bool googleConnected = store.googleConnection(userId).status == "connected";
    sources.prepareGoogle();
    if (selected("gmail")) {
        if (!googleConnected)
            results.push_back(unavailable("gmail", kNotConnected));
        else
            results.push_back(outside("gmail", [&] {
                const std::string search = args.query.empty() ? "is:unread" : "is:unread " + args.query;
                return readResult("gmail", sources.mailMessages(search, limit));
            }));
    }
    if (selected("calendar")) {
        if (!googleConnected)
            results.push_back(unavailable("calendar", kNotConnected));
        else
            results.push_back(
                outside("calendar", [&] { return readResult("calendar", sources.calendarEvents(args.query, limit)); }));
    }
    if (selected("telegram")) {
        // The link is checked first, so no client is asked for when the account is not connected.
        const bool connected = store.telegramConnection(userId).status == TelegramConnectionStatus::connected;
        results.push_back(connected ? outside("telegram",
                                              [&] {
                                                  const std::string query = MessageRecipientResolver::normalize(args.query);
                                                  const std::shared_ptr<TelegramMessaging> client = sources.telegram();
                                                  if (!client) return unavailable("telegram", kNotConnected);
                                                  return readResult("telegram", unreadChats(*client, query, limit));
                                              })
                                    : unavailable("telegram", kNotConnected));
    }
    if (selected("instagram")) {
        const bool connected = store.instagramConnection(userId).connected();
        results.push_back(connected ? outside("instagram",
                                              [&] {
                                                  const std::shared_ptr<InstagramMessaging> client = sources.instagram();
                                                  if (!client) return unavailable("instagram", kNotConnected);
                                                  const std::string query = MessageRecipientResolver::normalize(args.query);
                                                  return readResult("instagram",
                                                                    recentConversations(*client, query, limit));
                                              })
                                    : unavailable("instagram", kNotConnected));
    }
    if (selected("slack")) {
        const bool connected = store.externalAppConnection(userId, ExternalApp::slack).connected();
        results.push_back(connected ? outside("slack",
                                              [&] {
                                                  // Without a query the search falls back to "to:me";
                                                  // the limit goes along because no trimming follows
                                                  // here.
                                                  const std::optional<Json> answer = sources.slack(Json{
                                                      {"app", "slack"},
                                                      {"operation", "search_messages"},
                                                      {"query", args.query.empty() ? "to:me" : args.query},
                                                      {"limit", limit}});
                                                  if (!answer) return unavailable("slack", kNotConnected);
                                                  // The whole answer is the payload, not a list of
                                                  // items, and `sourceObject` parses it again.
                                                  return SourceResult{"slack", true, JSONText::encode(*answer), ""};
                                              })
                                    : unavailable("slack", kNotConnected));
    }
    return workdayResult(std::move(results), args.query, env);
}

}  // namespace zorvy::dispatch::WorkdayBriefing
