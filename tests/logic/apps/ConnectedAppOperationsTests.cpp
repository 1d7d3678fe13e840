// Each Slack, Discord and X operation against the loopback provider: the request it sends
// (method, raw target, body) and the result it shapes.
#include "ConnectedAppsTestSupport.h"

#include "apps/ConnectedAppTools.h"
#include "common/Text.h"
#include "tools/ToolContractError.h"

#include <gmock/gmock.h>

namespace zorvy::testing {
namespace {

namespace tools = apps::ConnectedAppTools;

// Runs every table row through one executor call against a scripted loopback site, then compares
// both the shaped result and the last request that reached the site. Rows carry their JSON as
// text, and check() parses it, so spacing in a row does not matter. An empty method marks an
// operation that sends no request of its own. X tests must script the profile answer before their
// first call, because the executor asks for the user id before anything else. Behaviour that needs
// several requests or a thrown error is tested outside the tables.
struct Row {
    std::string operation;
    std::string arguments;
    std::string answerPath;  // decoded path the fake answers
    std::string answer;
    std::string method;
    std::string target;  // raw request target
    std::string body;    // "" for none
    std::string result;
};

class ConnectedAppOperationsTest : public ConnectedAppsFixture {
protected:
    // Saves one token for the app and then runs the rows in order against the same site. Scripted
    // answers outlive a row, since only the request log is cleared, so a later row for the same
    // path must script its own answer if it needs a different one.
    void check(ExternalApp app, const std::vector<Row>& rows) {
        saveToken(app, R"({"access_token": "t"})");
        for (const Row& row : rows) {
            // Names the operation and its arguments in a failure, as all rows share the same
            // assertion lines.
            SCOPED_TRACE(row.operation + " " + row.arguments);
            // Without this, the request count and the last request could come from an earlier row.
            site.clearRequests();
            // An empty path scripts nothing, which suits rows whose operation is answered locally
            // or from the profile alone.
            if (!row.answerPath.empty()) site.answer(row.answerPath, 200, row.answer);
            const Json arguments = Json::parse(row.arguments);
            Json result;
            if (app == ExternalApp::slack) result = tools::executeSlack(row.operation, arguments, service(app));
            if (app == ExternalApp::discord) result = tools::executeDiscord(row.operation, arguments, service(app));
            if (app == ExternalApp::x) result = tools::executeX(row.operation, arguments, service(app));
            // Parsed values are compared, so a missing or additional key fails the row while the
            // layout of the expected text does not.
            EXPECT_EQ(result, Json::parse(row.result));
            const auto requests = site.requests();
            // A row without a method expects no operation request. X still shows one, because its
            // profile is read even for get_profile and list_spaces; Slack and Discord must show
            // none.
            if (row.method.empty()) {
                EXPECT_EQ(requests.size(), app == ExternalApp::x ? 1u : 0u);
                continue;
            }
            // back() on an empty list is undefined, so this has to stop the function first. A
            // failure here leaves check() and skips the remaining rows.
            ASSERT_FALSE(requests.empty());
            // The last request is the operation's own; for X the profile request comes before it.
            const WebsiteRequest& sent = requests.back();
            EXPECT_EQ(sent.method, row.method);
            EXPECT_EQ(sent.target, row.target);
            // An expected empty body is compared as text, because an empty string is not valid
            // JSON and parsing it would throw. Other bodies are compared as JSON values.
            if (row.body.empty()) EXPECT_EQ(sent.body, "");
            else EXPECT_EQ(Json::parse(sent.body), Json::parse(row.body));
        }
    }
    // The id given here ends up in later X paths, so the default U9 explains targets such as
    // /2/users/U9/likes. One call serves a whole test, because clearing requests keeps the
    // answers.
    void answerProfile(const std::string& id = "U9") {
        site.answer("/2/users/me", 200, R"({"data": {"id": ")" + id + R"(", "name": "Me", "username": "me"}})");
    }
};

// Covers how Slack arguments become a query or a JSON body, which alternative argument names are
// accepted, and what the result holds when the answer lacks a field. For example, a sent message
// without "ts" in the answer is reported with empty backticks.
TEST_F(ConnectedAppOperationsTest, SlackRows) {
    // The four channels exercise the name filter: "GEN" matches "general" and "regen-team"
    // regardless of case and position, but not "random". The entry without a name drops out under
    // a query and stays when there is none.
    const std::string channels =
        R"({"ok": true, "channels": [{"name": "general"}, {"name": "regen-team"}, {"name": "random"}, {"id": "C0"}]})";
    // The limit is clamped to 1 through 100 with 20 as the default: 0 is sent as 1, 250 as 100 and
    // the text "many" as 20. It goes only into the request; with limit=1 all four channels still
    // come back. A present "post_at" wins over "timestamp" even when unusable, so "soon" is sent
    // as 0 and not as 5. Reactions and pins accept "ts" or "timestamp" but always send
    // "timestamp". Missing lists become [], while a missing profile or search result becomes {}.
    check(ExternalApp::slack,
          {
              {"list_workspaces", "{}", "/api/auth.test", R"({"ok": true, "team": "Acme"})", "POST", "/api/auth.test", "",
               R"({"followup": {"_kind": "connected_app", "app": "slack", "operation": "list_workspaces",
                                "workspace": {"ok": true, "team": "Acme"}}})"},
              {"list_channels", R"({"query": "GEN"})", "/api/conversations.list", channels, "GET",
               "/api/conversations.list?limit=20&types=public_channel,private_channel", "",
               R"({"followup": {"_kind": "connected_app", "app": "slack", "operation": "list_channels",
                                "channels": [{"name": "general"}, {"name": "regen-team"}]}})"},
              {"search_channels", R"({"limit": 0})", "/api/conversations.list", channels, "GET",
               "/api/conversations.list?limit=1&types=public_channel,private_channel", "",
               R"({"followup": {"_kind": "connected_app", "app": "slack", "operation": "search_channels",
                                "channels": [{"name": "general"}, {"name": "regen-team"}, {"name": "random"},
                                             {"id": "C0"}]}})"},
              {"list_channel_members", R"({"channel": "C1", "limit": 250})", "/api/conversations.members",
               R"({"ok": true})", "GET", "/api/conversations.members?channel=C1&limit=100", "",
               R"({"followup": {"_kind": "connected_app", "app": "slack", "operation": "list_channel_members",
                                "members": []}})"},
              {"summarize_channel", R"({"channel": "C1", "limit": "many"})", "/api/conversations.history",
               R"({"ok": true, "messages": [{"text": "hi"}]})", "GET", "/api/conversations.history?channel=C1&limit=20",
               "", R"({"followup": {"_kind": "connected_app", "app": "slack", "operation": "summarize_channel",
                                    "messages": [{"text": "hi"}]}})"},
              {"read_thread", R"({"channel": "C1", "thread_ts": "1.5"})", "/api/conversations.replies",
               R"({"ok": true})", "GET", "/api/conversations.replies?channel=C1&limit=20&ts=1.5", "",
               R"({"followup": {"_kind": "connected_app", "app": "slack", "operation": "read_thread",
                                "messages": []}})"},
              {"list_mentions", "{}", "/api/search.messages", R"({"ok": true})", "GET",
               "/api/search.messages?count=20&query=to:me", "",
               R"({"followup": {"_kind": "connected_app", "app": "slack", "operation": "list_mentions",
                                "messages": {}}})"},
              {"list_mentions", R"({"query": "deploy"})", "/api/search.messages", R"({"ok": true})", "GET",
               "/api/search.messages?count=20&query=deploy", "",
               R"({"followup": {"_kind": "connected_app", "app": "slack", "operation": "list_mentions",
                                "messages": {}}})"},
              {"search_messages", "{}", "/api/search.messages", R"({"ok": true, "messages": {"total": 0}})", "GET",
               "/api/search.messages?count=20&query=", "",
               R"({"followup": {"_kind": "connected_app", "app": "slack", "operation": "search_messages",
                                "messages": {"total": 0}}})"},
              {"list_users", "{}", "/api/users.list", R"({"ok": true, "members": [{"id": "U1"}]})", "GET",
               "/api/users.list?limit=20", "",
               R"({"followup": {"_kind": "connected_app", "app": "slack", "operation": "list_users",
                                "users": [{"id": "U1"}]}})"},
              {"get_user_profile", R"({"user_id": "U1"})", "/api/users.profile.get", R"({"ok": true})", "GET",
               "/api/users.profile.get?user=U1", "",
               R"({"followup": {"_kind": "connected_app", "app": "slack", "operation": "get_user_profile",
                                "profile": {}}})"},
              {"send_message", R"({"channel": "C1", "text": "hi"})", "/api/chat.postMessage",
               R"({"ok": true, "ts": "17.1"})", "POST", "/api/chat.postMessage", R"({"channel": "C1", "text": "hi"})",
               R"({"message": "Sent the Slack message at `17.1`."})"},
              {"reply_thread", R"({"channel": "C1", "text": "ok", "ts": "9.9"})", "/api/chat.postMessage",
               R"({"ok": true})", "POST", "/api/chat.postMessage",
               R"({"channel": "C1", "text": "ok", "thread_ts": "9.9"})",
               R"({"message": "Sent the Slack message at ``."})"},
              {"schedule_message", R"({"channel": "C1", "text": "t", "timestamp": 1800000000})",
               "/api/chat.scheduleMessage", R"({"ok": true, "scheduled_message_id": "Q1"})", "POST",
               "/api/chat.scheduleMessage", R"({"channel": "C1", "text": "t", "post_at": 1800000000})",
               R"({"message": "Scheduled Slack message `Q1`."})"},
              {"schedule_message", R"({"channel": "C1", "text": "t", "post_at": "soon", "timestamp": 5})",
               "/api/chat.scheduleMessage", R"({"ok": true})", "POST", "/api/chat.scheduleMessage",
               R"({"channel": "C1", "text": "t", "post_at": 0})", R"({"message": "Scheduled Slack message ``."})"},
              {"update_message", R"({"channel": "C1", "ts": "1", "text": "new"})", "/api/chat.update",
               R"({"ok": true})", "POST", "/api/chat.update", R"({"channel": "C1", "ts": "1", "text": "new"})",
               R"({"message": "Updated the Slack message."})"},
              {"delete_message", R"({"channel": "C1", "ts": "1"})", "/api/chat.delete", R"({"ok": true})", "POST",
               "/api/chat.delete", R"({"channel": "C1", "ts": "1"})", R"({"message": "Deleted the Slack message."})"},
              {"add_reaction", R"({"channel": "C1", "ts": "1", "name": "tada"})", "/api/reactions.add",
               R"({"ok": true})", "POST", "/api/reactions.add", R"({"channel": "C1", "timestamp": "1", "name": "tada"})",
               R"({"message": "Updated the Slack reaction."})"},
              {"remove_reaction", R"({"channel": "C1", "timestamp": "2", "reaction": "x"})", "/api/reactions.remove",
               R"({"ok": true})", "POST", "/api/reactions.remove",
               R"({"channel": "C1", "timestamp": "2", "name": "x"})", R"({"message": "Updated the Slack reaction."})"},
              {"pin_message", R"({"channel": "C1", "timestamp": "3"})", "/api/pins.add", R"({"ok": true})", "POST",
               "/api/pins.add", R"({"channel": "C1", "timestamp": "3"})", R"({"message": "Updated the Slack pin."})"},
              {"unpin_message", R"({"channel": "C1", "ts": "3"})", "/api/pins.remove", R"({"ok": true})", "POST",
               "/api/pins.remove", R"({"channel": "C1", "timestamp": "3"})", R"({"message": "Updated the Slack pin."})"},
              {"archive_channel", "{}", "", "", "", "", "",
               R"({"message": "Slack operation `archive_channel` is recognized but not available through the granted OAuth scopes."})"},
          });

    // Replaces the successful answer left by the table's send_message and reply_thread rows, so it
    // must come after check().
    site.answer("/api/chat.postMessage", 200, R"({"ok": false, "error": "channel_not_found"})");
    // Slack reports this failure inside a 200 answer, and its error code becomes the exception
    // text. The empty arguments are not rejected locally; the error seen is the one the provider
    // returned.
    EXPECT_EQ(appError([&] { tools::executeSlack("send_message", Json::object(), service(ExternalApp::slack)); }),
              "channel_not_found");
}

// Discord's guild and channel lists are cut on this side, so the scripted answers are longer than
// the limits and the expected results show where the cut falls.
TEST_F(ConnectedAppOperationsTest, DiscordRows) {
    // Twelve roles against a limit of 2 show that list_roles ignores the limit and returns them
    // all.
    Json roles = Json::array();
    for (int i = 0; i < 12; ++i) roles.push_back(Json{{"id", i}});
    // Thirty entries exceed the default limit of 20, so the first row proves the cut. The same
    // list also stands in for channels, since only the ids matter.
    Json guilds = Json::array();
    for (int i = 0; i < 30; ++i) guilds.push_back(Json{{"id", i}});
    // Builds the expected prefix with ids 0 to n-1, in the order of the scripted list. first(3)
    // therefore gives ids 0, 1 and 2.
    const auto first = [&](int n) {
        Json some = Json::array();
        for (int i = 0; i < n; ++i) some.push_back(Json{{"id", i}});
        return some;
    };
    // Discord results carry no "operation" key, unlike Slack's. The value is dumped to text
    // because a row stores its result as a string, which check() parses again.
    const auto followup = [](const char* key, const Json& value) {
        return Json{{"followup", Json{{"_kind", "connected_app"}, {"app", "discord"}, {key, value}}}}.dump();
    };
    // For guilds and channels the limit stays out of the target and only shortens the result: 30
    // entries become 20 by default and 1 for limit 0. Messages and members send it instead, with
    // 500 lowered to 100. "channel" wins over "channel_id", and an answer that is no list gives an
    // empty message list. A missing guild id leaves an empty path segment, as in
    // /api/guilds//channels. send_message only returns an explanation, so its row expects no
    // request.
    check(ExternalApp::discord,
          {
              {"list_guilds", "{}", "/api/users/@me/guilds", guilds.dump(), "GET", "/api/users/@me/guilds", "",
               followup("guilds", first(20))},
              {"list_guilds", R"({"limit": 0})", "/api/users/@me/guilds", guilds.dump(), "GET",
               "/api/users/@me/guilds", "", followup("guilds", first(1))},
              {"list_channels", R"({"guild": "G1", "limit": 2})", "/api/guilds/G1/channels", guilds.dump(), "GET",
               "/api/guilds/G1/channels", "", followup("channels", first(2))},
              {"list_channels", "{}", "/api/guilds//channels", "[]", "GET", "/api/guilds//channels", "",
               followup("channels", Json::array())},
              {"summarize_server", R"({"guild_id": "G1", "limit": 3})", "/api/guilds/G1/channels", guilds.dump(), "GET",
               "/api/guilds/G1/channels", "", followup("channels", first(3))},
              {"get_channel", R"({"channel_id": "C7"})", "/api/channels/C7", R"({"id": "C7", "name": "x"})", "GET",
               "/api/channels/C7", "", followup("channel", Json{{"id", "C7"}, {"name", "x"}})},
              {"read_messages", R"({"channel": "C1", "channel_id": "C2", "limit": 500})", "/api/channels/C1/messages",
               R"({"not": "a list"})", "GET", "/api/channels/C1/messages?limit=100", "",
               followup("messages", Json::array())},
              {"list_members", R"({"guild_id": "G1"})", "/api/guilds/G1/members", "[]", "GET",
               "/api/guilds/G1/members?limit=20", "", followup("members", Json::array())},
              {"get_member", R"({"guild": "G1", "user_id": "U1"})", "/api/guilds//members/U1", R"({"nick": "a"})",
               "GET", "/api/guilds//members/U1", "", followup("member", Json{{"nick", "a"}})},
              {"list_roles", R"({"guild_id": "G1", "limit": 2})", "/api/guilds/G1/roles", roles.dump(), "GET",
               "/api/guilds/G1/roles", "", followup("roles", roles)},
              {"send_message", "{}", "", "", "", "", "",
               R"({"message": "Discord user OAuth does not authorize `send_message`; a Discord bot installation is required for message mutations."})"},
          });
}

// Ids are placed in the path as single encoded segments. Left raw, the first id would make
// /api/channels/1/../../users/@me/guilds, which resolves to /api/users/@me/guilds, a different
// endpoint.
TEST_F(ConnectedAppOperationsTest, DiscordIdsStayInTheirSegment) {
    saveToken(ExternalApp::discord, R"({"access_token": "t"})");
    site.answer("/api/channels/1/../../users/@me/guilds", 200, "{}");
    // The fake answers 404 for these paths; only the targets matter here.
    const auto send = [&](const char* operation, const char* channel) {
        // Only the provider error is swallowed, because the request has been recorded by then. Any
        // other exception type still fails the test.
        try {
            tools::executeDiscord(operation, Json{{"channel", channel}}, service(ExternalApp::discord));
        } catch (const apps::ConnectedAppError&) {
        }
        // The lambda's deduced return type is a plain value, so the target is copied out before
        // the temporary request list goes away.
        return site.requests().back().target;
    };
    // Slashes and dots are both encoded, so no ".." segment remains, while "@" is kept as it is.
    EXPECT_EQ(send("get_channel", "1/../../users/@me/guilds"), "/api/channels/1%2F%2E%2E%2F%2E%2E%2Fusers%2F@me%2Fguilds");
    // The "?", "=" and "&" inside the id are encoded too, so its "limit=100" cannot begin the
    // query. The only real query is the limit=20 that the operation adds by default.
    EXPECT_EQ(send("read_messages", "1?limit=100&x="), "/api/channels/1%3Flimit%3D100%26x%3D/messages?limit=20");
}

// X operations on the user's own data put the profile id into the path, so most targets here
// contain U9. Actions that add something POST the other id in a body; those that undo it DELETE a
// path ending in that id, with no body.
TEST_F(ConnectedAppOperationsTest, XRows) {
    // Must precede check(), which relies on the profile answer for every row.
    answerProfile();
    // Like the Discord results, these have no "operation" key; the payload key alone tells posts,
    // users, a single post and a profile apart.
    const auto followup = [](const char* key, const Json& value) {
        return Json{{"followup", Json{{"_kind", "connected_app"}, {"app", "x"}, {key, value}}}}.dump();
    };
    // "meta" is present to show that only the content of "data" reaches the result.
    const std::string posts = R"({"data": [{"id": "1"}], "meta": {"n": 1}})";
    // The expected list for posts and for users alike: list_followers returns this same array
    // under "users", since the entries are passed through unchanged.
    const Json postList = Json::parse(R"([{"id": "1"}])");
    // Limits are raised to the smallest value used for each kind of call: a search turns 5 into
    // 10, a user list turns 3 into 5. Above that, 50 is kept and 1000 becomes 100. "username" wins
    // over "handle" and keeps its "@", and "target_user_id" wins over "user_id". An answer without
    // "data" gives an empty object, even for a list such as list_following. New posts quote the
    // returned data as compact JSON, and the space that ends the "Completed X" messages is part of
    // the compared text.
    check(ExternalApp::x,
          {
              {"get_profile", "{}", "", "", "", "", "",
               followup("profile", Json{{"id", "U9"}, {"name", "Me"}, {"username", "me"}})},
              {"get_user_by_username", R"({"username": "@ali", "handle": "bob"})", "/2/users/by/username/@ali",
               R"({"data": {"id": "5"}})", "GET", "/2/users/by/username/@ali", "", followup("user", Json{{"id", "5"}})},
              {"get_user_by_username", R"({"handle": "bob"})", "/2/users/by/username/bob", R"({})", "GET",
               "/2/users/by/username/bob", "", followup("user", Json::object())},
              {"search_posts", R"({"query": "rust", "limit": 5})", "/2/tweets/search/recent", posts, "GET",
               "/2/tweets/search/recent?max_results=10&query=rust", "", followup("posts", postList)},
              {"summarize_topic", R"({"query": "a b", "limit": 50})", "/2/tweets/search/recent", posts, "GET",
               "/2/tweets/search/recent?max_results=50&query=a%20b", "", followup("posts", postList)},
              {"read_post", R"({"tweet_id": "77"})", "/2/tweets/77", R"({"data": {"id": "77"}})", "GET", "/2/tweets/77",
               "", followup("post", Json{{"id", "77"}})},
              {"list_mentions", R"({"limit": 3})", "/2/users/U9/mentions", posts, "GET",
               "/2/users/U9/mentions?max_results=5", "", followup("posts", postList)},
              {"list_home_timeline", R"({"limit": 1000})", "/2/users/U9/timelines/reverse_chronological", posts, "GET",
               "/2/users/U9/timelines/reverse_chronological?max_results=100", "", followup("posts", postList)},
              {"list_likes", "{}", "/2/users/U9/liked_tweets", posts, "GET", "/2/users/U9/liked_tweets?max_results=20",
               "", followup("posts", postList)},
              {"list_followers", "{}", "/2/users/U9/followers", posts, "GET", "/2/users/U9/followers?max_results=20",
               "", followup("users", postList)},
              {"list_following", "{}", "/2/users/U9/following", "{}", "GET", "/2/users/U9/following?max_results=20",
               "", followup("users", Json::object())},
              {"list_bookmarks", "{}", "/2/users/U9/bookmarks", posts, "GET", "/2/users/U9/bookmarks?max_results=20",
               "", followup("posts", postList)},
              {"create_post", R"({"text": "hello"})", "/2/tweets", R"({"data": {"id": "1", "text": "hello"}})", "POST",
               "/2/tweets", R"({"text": "hello"})", R"({"message": "Posted on X: {\"id\":\"1\",\"text\":\"hello\"}"})"},
              {"reply_post", R"({"text": "yes", "reply_to": "5"})", "/2/tweets", R"({"data": {"id": "2"}})", "POST",
               "/2/tweets", R"({"text": "yes", "reply": {"in_reply_to_tweet_id": "5"}})",
               R"({"message": "Posted on X: {\"id\":\"2\"}"})"},
              {"quote_post", R"({"text": "so", "quote_tweet_id": "6"})", "/2/tweets", R"({"data": {"id": "3"}})",
               "POST", "/2/tweets", R"({"text": "so", "quote_tweet_id": "6"})",
               R"({"message": "Posted on X: {\"id\":\"3\"}"})"},
              {"delete_post", R"({"tweet_id": "8"})", "/2/tweets/8", "{}", "DELETE", "/2/tweets/8", "",
               R"({"message": "Deleted the X post."})"},
              {"like_post", R"({"tweet_id": "8"})", "/2/users/U9/likes", "{}", "POST", "/2/users/U9/likes",
               R"({"tweet_id": "8"})", R"({"message": "Completed X `like_post`. "})"},
              {"repost", R"({"tweet_id": "8"})", "/2/users/U9/retweets", "{}", "POST", "/2/users/U9/retweets",
               R"({"tweet_id": "8"})", R"({"message": "Completed X `repost`. "})"},
              {"bookmark_post", R"({"tweet_id": "8"})", "/2/users/U9/bookmarks", "{}", "POST", "/2/users/U9/bookmarks",
               R"({"tweet_id": "8"})", R"({"message": "Completed X `bookmark_post`. "})"},
              {"undo_repost", R"({"tweet_id": "8"})", "/2/users/U9/retweets/8", "{}", "DELETE",
               "/2/users/U9/retweets/8", "", R"({"message": "Completed X `undo_repost`. "})"},
              {"unlike_post", R"({"tweet_id": "8"})", "/2/users/U9/likes/8", "{}", "DELETE", "/2/users/U9/likes/8", "",
               R"({"message": "Completed X `unlike_post`. "})"},
              {"remove_bookmark", R"({"tweet_id": "8"})", "/2/users/U9/bookmarks/8", "{}", "DELETE",
               "/2/users/U9/bookmarks/8", "", R"({"message": "Completed X `remove_bookmark`. "})"},
              {"follow_user", R"({"user_id": "44"})", "/2/users/U9/following", "{}", "POST", "/2/users/U9/following",
               R"({"target_user_id": "44"})", R"({"message": "Completed X `follow_user`. "})"},
              {"mute_user", R"({"target_user_id": "45", "user_id": "0"})", "/2/users/U9/muting", "{}", "POST",
               "/2/users/U9/muting", R"({"target_user_id": "45"})", R"({"message": "Completed X `mute_user`. "})"},
              {"block_user", R"({"user_id": "46"})", "/2/users/U9/blocking", "{}", "POST", "/2/users/U9/blocking",
               R"({"target_user_id": "46"})", R"({"message": "Completed X `block_user`. "})"},
              {"unfollow_user", R"({"user_id": "44"})", "/2/users/U9/following/44", "{}", "DELETE",
               "/2/users/U9/following/44", "", R"({"message": "Completed X `unfollow_user`. "})"},
              {"unmute_user", R"({"user_id": "45"})", "/2/users/U9/muting/45", "{}", "DELETE", "/2/users/U9/muting/45",
               "", R"({"message": "Completed X `unmute_user`. "})"},
              {"unblock_user", R"({"user_id": "46"})", "/2/users/U9/blocking/46", "{}", "DELETE",
               "/2/users/U9/blocking/46", "", R"({"message": "Completed X `unblock_user`. "})"},
              {"list_spaces", "{}", "", "", "", "", "", R"({"message": "X operation `list_spaces` is not available yet."})"},
          });
    // Every call read the profile first.
    EXPECT_EQ(site.requests().front().target, "/2/users/me?user.fields=username,name");
}

// A thread sends one request per post, which the one-request rows cannot describe, so this test
// reads the whole request log.
TEST_F(ConnectedAppOperationsTest, XThreads) {
    saveToken(ExternalApp::x, R"({"access_token": "t"})");
    answerProfile();
    // Clearing first limits postBodies() and the request counts to the latest call.
    const auto thread = [&](const Json& arguments) {
        site.clearRequests();
        return tools::executeX("create_thread", arguments, service(ExternalApp::x));
    };
    // Collects the posts in sending order and leaves out the profile request, which has another
    // path. Called after thread(), it shows both how many posts went out and how they were linked.
    const auto postBodies = [&] {
        std::vector<Json> bodies;
        for (const auto& request : site.requests())
            if (request.path == "/2/tweets") bodies.push_back(Json::parse(request.body));
        return bodies;
    };

    // The two answers give different ids, so the id used by the second post can be traced to the
    // first answer.
    site.answerInTurn("/2/tweets", {ScriptedAnswer(201, R"({"data": {"id": "100"}})"),
                                    ScriptedAnswer(201, R"({"data": {"id": "101"}})")});
    // The blank entry is dropped before sending: three entries lead to two requests, and the
    // message lists the two returned ids in order.
    EXPECT_EQ(thread(Json{{"posts", {"one", "   ", "two"}}}).dump(),
              R"({"message":"Posted X thread with 2 posts: 100, 101."})");
    // Only the second post has a "reply" part, and it holds 100, the id returned for "one".
    EXPECT_EQ(postBodies(), (std::vector<Json>{Json{{"text", "one"}},
                                               Json{{"text", "two"}, {"reply", {{"in_reply_to_tweet_id", "100"}}}}}));

    // Without "posts", "text" becomes a thread of one. One scripted answer is enough, and the
    // message keeps the plural "posts" for a count of 1.
    site.answerInTurn("/2/tweets", {ScriptedAnswer(201, R"({"data": {"id": "200"}})")});
    EXPECT_EQ(thread(Json{{"text", "solo"}}).dump(), R"({"message":"Posted X thread with 1 posts: 200."})");

    // No id back: the next post starts a new chain and only ids are counted.
    site.answerInTurn("/2/tweets", {ScriptedAnswer(201, R"({"data": {}})"), ScriptedAnswer(201, R"({"data": {"id": "301"}})")});
    // Both posts are sent, but the first answer has no id, so the count is 1 and only 301 is
    // listed.
    EXPECT_EQ(thread(Json{{"posts", {"a", "b"}}}).dump(), R"({"message":"Posted X thread with 1 posts: 301."})");
    // "b" has no "reply" part, as there was no earlier id to refer to.
    EXPECT_EQ(postBodies(), (std::vector<Json>{Json{{"text", "a"}}, Json{{"text", "b"}}}));

    // A "posts" list with nothing but blanks does not fall back to "text", so the first case fails
    // just like the call with no arguments.
    for (const Json& arguments : {Json{{"posts", {" ", ""}}, {"text", "ignored"}}, Json::object()}) {
        try {
            thread(arguments);
            // Reached only when nothing was thrown; without it a call that wrongly succeeds would
            // pass unnoticed.
            ADD_FAILURE() << "no error";
        } catch (const ToolContractError& error) {
            EXPECT_STREQ(error.what(), "X thread needs posts or text");
        }
        // The arguments are judged after the profile is read but before anything is posted.
        ASSERT_EQ(site.requests().size(), 1u);  // the profile only
    }

    // A failing post stops the thread; the profile's failure stops the call before it.
    site.answerInTurn("/2/tweets", {ScriptedAnswer(201, R"({"data": {"id": "400"}})"), ScriptedAnswer(503, "")});
    // The second post gets the 503, so "c" is never tried. The caller receives only the error; the
    // id 400 of the post already made is not reported.
    EXPECT_EQ(appError([&] { thread(Json{{"posts", {"a", "b", "c"}}}); }), "X returned HTTP 503.");
    // Counts "a" and the failed attempt for "b".
    EXPECT_EQ(postBodies().size(), 2u);
    // Replaces the profile answer for the rest of the test, so it has to stay after the thread
    // cases that need a valid id.
    site.answer("/2/users/me", 401, "");
    EXPECT_EQ(appError([&] { thread(Json{{"text", "a"}}); }), "X returned HTTP 401.");
    // The user id could not be read, so not even the first post was attempted.
    EXPECT_EQ(postBodies().size(), 0u);
}

}  // namespace
}  // namespace zorvy::testing
