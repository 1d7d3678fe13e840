// The Slack, Discord and X operations of the connected-app tool: one request each (an X call
// first reads the signed-in profile; a thread posts one request per post). Ids and names
// from the call go into request paths as single encoded segments, so a value cannot point
// the user's token at another endpoint.
#include "apps/ConnectedAppTools.h"

#include "common/Text.h"
#include "common/UrlCoding.h"
#include "tools/ToolContractError.h"

#include <algorithm>

namespace zorvy::apps::ConnectedAppTools {

namespace {

// A missing limit reaches readInt as a null pointer, and when readInt gives no number the limit is
// 20. The result is then forced into `low` to `high`: with 1 to 100, a call for 500 gets 100 and a
// call for 0 gets 1.
std::int64_t limitBetween(const Json& arguments, std::int64_t low, std::int64_t high) {
    const auto found = arguments.find("limit");
    const std::optional<std::int64_t> given = readInt(found == arguments.end() ? nullptr : &*found);
    return std::clamp<std::int64_t>(given.value_or(20), low, high);
}

// The member `key` of `answer` when it has the kind `fallback` has, else `fallback`.
Json memberOr(const Json& answer, const char* key, Json fallback) {
    // The kinds must match, so a caller passes an empty array or an empty object to say which one
    // it can use. With an array as `fallback`, a member holding null or an object gives []. `find`
    // on a JSON value that is no object gives end(), so such an answer ends in the fallback too.
    const auto found = answer.find(key);
    if (found == answer.end() || found->type() != fallback.type()) return fallback;
    return *found;
}

// The list of objects under `key`, else the empty list.
Json objectList(const Json& answer, const char* key) {
    const auto found = answer.find(key);
    if (found == answer.end() || !found->is_array()) return Json::array();
    // One element of another kind rejects the whole list: an object followed by the number 5 gives
    // [], not the one object. Callers can therefore treat each element as an object without a
    // check of their own.
    for (const Json& element : *found)
        if (!element.is_object()) return Json::array();
    return *found;
}

Json firstItems(Json items, std::int64_t count) {
    // `count` must not be negative; the Discord callers pass a limit of at least 1. With a count
    // of 20, a list of 25 loses its last 5, while a shorter or empty list passes unchanged. The
    // size test also keeps `begin() + count` from running past the end.
    if (static_cast<std::int64_t>(items.size()) > count) items.erase(items.begin() + count, items.end());
    return items;
}

// Meant for values placed in a path. Values for a query map or a JSON body are handed over raw,
// because encoding them here as well would change the id that arrives.
std::string segment(const std::string& value) { return UrlCoding::pathSegment(value); }

}  // namespace

// The filter runs after the answer has arrived, and the request carries no search term, so only
// channels in the fetched page can match. Both sides are lowercased and compared as substrings:
// "Dev" keeps "devops" and "web-dev".
Json slackChannelsMatching(const Json& answer, const std::string& query) {
    const std::string wanted = text::lowercased(query);
    Json kept = Json::array();
    for (const Json& entry : objectList(answer, "channels")) {
        // An empty query keeps each entry, even one without a name. That lets list_channels and
        // search_channels share one branch in executeSlack.
        if (wanted.empty()) {
            kept.push_back(entry);
            continue;
        }
        if (!entry.contains("name")) continue;
        if (text::lowercased(readText(entry, "name")).find(wanted) != std::string::npos) kept.push_back(entry);
    }
    return kept;
}

// Reads return the fetched data in a `followup` object, writes return a `message`. No branch tests
// for a refusal by Slack: `service.api` throws on a failed status and on "ok": false, so the code
// after a call runs only when the request was accepted.
Json executeSlack(const std::string& operation, const Json& arguments, const ConnectedAppService& service) {
    const std::int64_t limit = limitBetween(arguments, 1, 100);
    const std::string L = std::to_string(limit);
    const std::string api = service.apiBase() + "/api/";
    // The operation name travels with the data because the key alone does not tell where it came
    // from: "messages" is used for channel history, threads and search results.
    const auto followup = [&](const char* key, Json value) {
        return Json{{"followup", Json{{"_kind", "connected_app"}, {"app", "slack"}, {"operation", operation},
                                      {key, std::move(value)}}}};
    };
    // A lambda, so the argument is looked up only in branches that use it; list_users, for one,
    // works without a channel.
    const auto channel = [&] { return required(arguments, {"channel"}); };

    if (operation == "list_workspaces") return followup("workspace", service.api("POST", api + "auth.test"));
    if (operation == "list_channels" || operation == "search_channels") {
        const Json answer =
            service.api("GET", api + "conversations.list", {{"limit", L}, {"types", "public_channel,private_channel"}});
        return followup("channels", slackChannelsMatching(answer, readText(arguments, "query")));
    }
    if (operation == "list_channel_members") {
        const Json answer = service.api("GET", api + "conversations.members", {{"channel", channel()}, {"limit", L}});
        return followup("members", memberOr(answer, "members", Json::array()));
    }
    if (operation == "read_channel_history" || operation == "summarize_channel") {
        const Json answer = service.api("GET", api + "conversations.history", {{"channel", channel()}, {"limit", L}});
        return followup("messages", memberOr(answer, "messages", Json::array()));
    }
    if (operation == "read_thread") {
        const Json answer = service.api(
            "GET", api + "conversations.replies",
            {{"channel", channel()}, {"ts", required(arguments, {"ts", "thread_ts"})}, {"limit", L}});
        return followup("messages", memberOr(answer, "messages", Json::array()));
    }
    if (operation == "search_messages" || operation == "list_mentions") {
        std::string query = required(arguments, {"query"});
        if (operation == "list_mentions" && readText(arguments, "query").empty()) query = "to:me";
        const Json answer = service.api("GET", api + "search.messages", {{"query", query}, {"count", L}});
        // The fallback is an object here, unlike in the history and thread branches, because the
        // search answer wraps its matches in an object. An array fallback would throw that object
        // away.
        return followup("messages", memberOr(answer, "messages", Json::object()));
    }
    if (operation == "list_users") {
        const Json answer = service.api("GET", api + "users.list", {{"limit", L}});
        // Slack calls this array "members"; it is passed on as "users" to keep it apart from the
        // ids that list_channel_members returns.
        return followup("users", memberOr(answer, "members", Json::array()));
    }
    if (operation == "get_user_profile") {
        const Json answer =
            service.api("GET", api + "users.profile.get", {{"user", required(arguments, {"user", "user_id"})}});
        return followup("profile", memberOr(answer, "profile", Json::object()));
    }
    if (operation == "send_message" || operation == "reply_thread") {
        Json body{{"channel", channel()}, {"text", required(arguments, {"text"})}};
        // A reply is the same request as a new message, and `thread_ts` alone attaches it to a
        // thread.
        if (operation == "reply_thread") body["thread_ts"] = required(arguments, {"thread_ts", "ts"});
        const Json answer = service.api("POST", api + "chat.postMessage", {}, body);
        // The `ts` is put into the text because the update, delete, reaction and pin branches need
        // it, together with the channel, to name this message later.
        return Json{{"message", "Sent the Slack message at `" + readText(answer, "ts") + "`."}};
    }
    if (operation == "schedule_message") {
        // Presence decides, not content: when both names are given, `post_at` is read and
        // `timestamp` is ignored.
        const auto postAt = arguments.find("post_at") != arguments.end() ? arguments.find("post_at")
                                                                          : arguments.find("timestamp");
        const std::int64_t when = readInt(postAt == arguments.end() ? nullptr : &*postAt).value_or(0);
        const Json answer = service.api(
            "POST", api + "chat.scheduleMessage", {},
            Json{{"channel", channel()}, {"text", required(arguments, {"text"})}, {"post_at", when}});
        return Json{{"message", "Scheduled Slack message `" + readText(answer, "scheduled_message_id") + "`."}};
    }
    if (operation == "update_message") {
        service.api("POST", api + "chat.update", {},
                    Json{{"channel", channel()}, {"ts", required(arguments, {"ts"})},
                         {"text", required(arguments, {"text"})}});
        return Json{{"message", "Updated the Slack message."}};
    }
    if (operation == "delete_message") {
        service.api("POST", api + "chat.delete", {}, Json{{"channel", channel()}, {"ts", required(arguments, {"ts"})}});
        return Json{{"message", "Deleted the Slack message."}};
    }
    if (operation == "add_reaction" || operation == "remove_reaction") {
        // The enclosing test lets just two names in, so "not add_reaction" means remove_reaction.
        // A third name added to that test would silently take the remove path. The pin branch
        // below works the same way.
        const std::string path = operation == "add_reaction" ? "reactions.add" : "reactions.remove";
        service.api("POST", api + path, {},
                    Json{{"channel", channel()}, {"timestamp", required(arguments, {"ts", "timestamp"})},
                         {"name", required(arguments, {"reaction", "name"})}});
        return Json{{"message", "Updated the Slack reaction."}};
    }
    if (operation == "pin_message" || operation == "unpin_message") {
        const std::string path = operation == "pin_message" ? "pins.add" : "pins.remove";
        service.api("POST", api + path, {},
                    Json{{"channel", channel()}, {"timestamp", required(arguments, {"ts", "timestamp"})}});
        return Json{{"message", "Updated the Slack pin."}};
    }
    // An operation that matched no branch ends here as an ordinary result, with no request sent
    // and nothing thrown.
    return Json{{"message", "Slack operation `" + operation +
                                "` is recognized but not available through the granted OAuth scopes."}};
}

// Works like executeSlack, but the `followup` carries no operation name, and `api` has no trailing
// slash because each path below starts with one.
Json executeDiscord(const std::string& operation, const Json& arguments, const ConnectedAppService& service) {
    const std::int64_t limit = limitBetween(arguments, 1, 100);
    const std::string api = service.apiBase() + "/api";
    const auto followup = [](const char* key, Json value) {
        return Json{{"followup", Json{{"_kind", "connected_app"}, {"app", "discord"}, {key, std::move(value)}}}};
    };
    // Discord answers list requests with a bare array, which `ConnectedAppService::answerObject`
    // wraps as "items"; this takes it out again. Paths may carry their own "?limit=...", since
    // `api` leaves the URL alone when it gets no query map.
    const auto items = [&](const std::string& path) { return objectList(service.api("GET", api + path), "items"); };
    const auto guild = [&] { return segment(required(arguments, {"guild_id", "guild"})); };
    const auto channel = [&] { return segment(required(arguments, {"channel", "channel_id"})); };

    // No limit is sent with this request, so the cut happens here: 12 guilds with a limit of 5
    // leave the first 5. The channel list is handled the same way.
    if (operation == "list_guilds") return followup("guilds", firstItems(items("/users/@me/guilds"), limit));
    if (operation == "list_channels" || operation == "summarize_server")
        return followup("channels", firstItems(items("/guilds/" + guild() + "/channels"), limit));
    if (operation == "get_channel") return followup("channel", service.api("GET", api + "/channels/" + channel()));
    if (operation == "read_messages")
        return followup("messages",
                        firstItems(items("/channels/" + channel() + "/messages?limit=" + std::to_string(limit)), limit));
    if (operation == "list_members")
        return followup("members",
                        firstItems(items("/guilds/" + guild() + "/members?limit=" + std::to_string(limit)), limit));
    if (operation == "get_member")
        return followup("member", service.api("GET", api + "/guilds/" + segment(required(arguments, {"guild_id"})) +
                                                         "/members/" + segment(required(arguments, {"user_id"}))));
    // Roles are returned uncut; the limit does not apply to them.
    if (operation == "list_roles") return followup("roles", items("/guilds/" + guild() + "/roles"));
    return Json{{"message", "Discord user OAuth does not authorize `" + operation +
                                "`; a Discord bot installation is required for message mutations."}};
}

// The profile request comes before the choice of operation, so when it throws, nothing has been
// posted, changed or deleted. An unknown operation costs that one request too.
Json executeX(const std::string& operation, const Json& arguments, const ConnectedAppService& service) {
    // The lower bound is 5 here, not 1 as for Slack and Discord, so a call for 2 gets 5.
    const std::int64_t limit = limitBetween(arguments, 5, 100);
    const std::string api = service.apiBase() + "/2/";
    // The answer's "data" as an object ({} when absent or of another kind), and as it is.
    const auto data = [](const Json& answer) { return memberOr(answer, "data", Json::object()); };
    // Lists arrive as an array under "data", which `data` above would replace by {}. Use this one
    // to pass an answer on, and `data` where a member such as "id" is read from it.
    const auto dataValue = [](const Json& answer) {
        const auto found = answer.find("data");
        return found == answer.end() ? Json::object() : *found;
    };
    const auto followup = [](const char* key, Json value) {
        return Json{{"followup", Json{{"_kind", "connected_app"}, {"app", "x"}, {key, std::move(value)}}}};
    };
    const auto completed = [&] { return Json{{"message", "Completed X `" + operation + "`. "}}; };

    const Json profile = service.api("GET", api + "users/me", {{"user.fields", "username,name"}});
    // Prefix of the paths that act for the signed-in user: mentions, timeline, likes, bookmarks,
    // follows, mutes and blocks. It needs the id from the profile answer, which is why that
    // request cannot be skipped for them.
    const std::string me = api + "users/" + segment(readText(data(profile), "id"));
    const std::map<std::string, std::string> page{{"max_results", std::to_string(limit)}};
    const auto tweet = [&] { return segment(required(arguments, {"tweet_id"})); };

    // Reuses the answer fetched above, so this operation makes no second request.
    if (operation == "get_profile") return followup("profile", dataValue(profile));
    if (operation == "get_user_by_username")
        return followup("user", dataValue(service.api("GET", api + "users/by/username/" +
                                                                 segment(required(arguments, {"username", "handle", "user"})))));
    // Recent search gets at least 10 results per page, so the shared `page` map does not fit: a
    // limit of 5 is sent as 10, one of 50 stays 50.
    if (operation == "search_posts" || operation == "summarize_topic")
        return followup("posts", dataValue(service.api("GET", api + "tweets/search/recent",
                                                       {{"query", required(arguments, {"query"})},
                                                        {"max_results", std::to_string(std::max<std::int64_t>(limit, 10))}})));
    if (operation == "read_post") return followup("post", dataValue(service.api("GET", api + "tweets/" + tweet())));
    if (operation == "list_mentions") return followup("posts", dataValue(service.api("GET", me + "/mentions", page)));
    if (operation == "list_home_timeline")
        return followup("posts", dataValue(service.api("GET", me + "/timelines/reverse_chronological", page)));
    if (operation == "list_likes") return followup("posts", dataValue(service.api("GET", me + "/liked_tweets", page)));
    if (operation == "list_followers" || operation == "list_following")
        return followup("users", dataValue(service.api(
                                     "GET", me + (operation == "list_followers" ? "/followers" : "/following"), page)));
    if (operation == "list_bookmarks") return followup("posts", dataValue(service.api("GET", me + "/bookmarks", page)));
    // The three operations share one request and differ by one member of the body. The ids are not
    // passed through `segment` because they travel in JSON, not in the path.
    if (operation == "create_post" || operation == "reply_post" || operation == "quote_post") {
        Json body{{"text", required(arguments, {"text"})}};
        if (operation == "reply_post")
            body["reply"] = Json{{"in_reply_to_tweet_id", required(arguments, {"tweet_id", "reply_to"})}};
        if (operation == "quote_post") body["quote_tweet_id"] = required(arguments, {"tweet_id", "quote_tweet_id"});
        const Json answer = service.api("POST", api + "tweets", {}, body);
        return Json{{"message", "Posted on X: " + JSONText::dump(dataValue(answer))}};
    }
    if (operation == "create_thread") {
        std::vector<std::string> texts;
        // Once "posts" is an array, "text" is not consulted, even if the array is empty. Blank
        // posts are skipped: "a", " ", "b" gives a thread of two.
        if (const auto posts = arguments.find("posts"); posts != arguments.end() && posts->is_array()) {
            for (const Json& post : *posts)
                if (std::string line = readText(&post); !line.empty()) texts.push_back(std::move(line));
        } else if (std::string single = required(arguments, {"text"}); !single.empty()) {
            texts.push_back(std::move(single));
        }
        // Reached with an empty list when "posts" held nothing but blanks. It must stay ahead of
        // the loop, which would otherwise report a thread of 0 posts.
        if (texts.empty()) throw ToolContractError("X thread needs posts or text");
        std::vector<std::string> ids;
        std::string previous;
        // The posts have to go out one at a time and in order, because each reply needs the id
        // that the request before it returned. For three texts answered with ids 1, 2 and 3, the
        // second replies to 1 and the third to 2, not to 1.
        for (const std::string& line : texts) {
            Json body{{"text", line}};
            if (!previous.empty()) body["reply"] = Json{{"in_reply_to_tweet_id", previous}};
            previous = readText(data(service.api("POST", api + "tweets", {}, body)), "id");
            if (!previous.empty()) ids.push_back(previous);
        }
        return Json{{"message", "Posted X thread with " + std::to_string(ids.size()) +
                                    " posts: " + text::join(ids, ", ") + "."}};
    }
    if (operation == "delete_post") {
        service.api("DELETE", api + "tweets/" + tweet());
        return Json{{"message", "Deleted the X post."}};
    }
    // Doing and undoing share a path and differ in the method, POST or DELETE. `at` throws for a
    // name without an entry, so a new operation needs both a row here and a place in one of the
    // two tests below.
    static const std::map<std::string, std::string> postPaths = {
        {"like_post", "likes"},     {"repost", "retweets"},      {"bookmark_post", "bookmarks"},
        {"unlike_post", "likes"},   {"undo_repost", "retweets"}, {"remove_bookmark", "bookmarks"}};
    if (operation == "like_post" || operation == "repost" || operation == "bookmark_post") {
        service.api("POST", me + "/" + postPaths.at(operation), {}, Json{{"tweet_id", required(arguments, {"tweet_id"})}});
        return completed();
    }
    if (operation == "unlike_post" || operation == "undo_repost" || operation == "remove_bookmark") {
        // The id moves from the body into the path for a DELETE, so it goes through `tweet()`,
        // which encodes it.
        service.api("DELETE", me + "/" + postPaths.at(operation) + "/" + tweet());
        return completed();
    }
    static const std::map<std::string, std::string> userPaths = {
        {"follow_user", "following"},   {"mute_user", "muting"},     {"block_user", "blocking"},
        {"unfollow_user", "following"}, {"unmute_user", "muting"},   {"unblock_user", "blocking"}};
    // Returned raw because the POST below puts it into JSON; the DELETE branch adds `segment`
    // itself.
    const auto target = [&] { return required(arguments, {"target_user_id", "user_id"}); };
    if (operation == "follow_user" || operation == "mute_user" || operation == "block_user") {
        service.api("POST", me + "/" + userPaths.at(operation), {}, Json{{"target_user_id", target()}});
        return completed();
    }
    if (operation == "unfollow_user" || operation == "unmute_user" || operation == "unblock_user") {
        service.api("DELETE", me + "/" + userPaths.at(operation) + "/" + segment(target()));
        return completed();
    }
    return Json{{"message", "X operation `" + operation + "` is not available yet."}};
}

}  // namespace zorvy::apps::ConnectedAppTools
