// The dispatcher's Instagram branch over the real Instagram client, against a loopback Graph
// API fake: what the branch asks of the service is what reaches the wire.
#include "apps/InstagramService.h"
#include "state/HttpTransport.h"
#include "dispatch/InstagramToolExecution.h"
#include "state/KeychainStore.h"

#include "DispatchTestSupport.h"
#include "logic/state/ScriptedWebsite.h"

namespace zorvy::testing {
namespace {

// The constructor prepares a linked account and two conversations, c1 with Ali and c2 with Bob.
// Scripted answers are chosen by path, so the tests look at the recorded requests to see which
// parameters were sent.
class InstagramGraphBranch : public DispatchFixture {
protected:
    InstagramGraphBranch() {
        env.set("XDG_DATA_HOME", (temp / "data").string());
        env.setMachineId(std::string("5c1d2e3f4a5b60718293a4b5c6d7e8f9"));
        // The user_id in the stored profile, 1784, is also a participant of both conversations.
        // That is how the account's own entry can be told from the other person, whose name the
        // tests search for.
        KeychainStore::setPassword(apps::InstagramService::keychainService, "user-" + std::to_string(userId) + "-token",
                                   Json{{"access_token", "ig-token"}, {"profile", {{"id", "900"}, {"user_id", "1784"}}}}.dump(),
                                   env);
        // The account needs a connection record in the store as well as the token in the keychain.
        InstagramConnectionRecord record;
        record.status = "connected";
        store->saveInstagramConnection(userId, record);
        site.answer("/v23.0/me/conversations", 200, R"({"data": [
            {"id": "c1", "updated_time": "2026-03-02T10:00:00+0000", "participants": {"data": [
                {"id": "1784"}, {"id": "p1", "username": "ali.k", "name": "Ali"}]}},
            {"id": "c2", "updated_time": "2026-03-01T10:00:00+0000", "participants": {"data": [
                {"id": "1784"}, {"id": "p2", "username": "bob", "name": "Bob"}]}}]})");
        // Gives the messages of c1 and nothing for c2, so reading has to pick the right
        // conversation to succeed.
        site.answer("/v23.0/c1", 200, R"({"id": "c1", "messages": {"data": [
            {"id": "m1", "message": "Lunch at noon?", "created_time": "2026-03-02", "from": {"id": "p1", "name": "Ali"}}]}})");
    }
    // Makes a new service for each call, directed at the local site, so no client state carries
    // over between calls. The operation's own values are nested under "arguments" beside the
    // operation name.
    Json function(const std::string& operation, const Json& own) {
        const auto service = std::make_shared<apps::InstagramService>(userId, env, CurlHttpTransport::shared(),
                                                                      apps::InstagramEndpoints{site.url()});
        return dispatch::InstagramToolExecution::execute(
            ToolCall("instagram_function", Json{{"operation", operation}, {"arguments", own}}), "", *store, userId,
            [&] { return dispatch::instagramMessaging(service); });
    }
    // The limit of each conversation-list request sent since the last call.
    std::vector<std::string> listedLimits() {
        std::vector<std::string> limits;
        for (const auto& request : site.requests())
            if (request.path == "/v23.0/me/conversations") {
                // Checked here so that each listing request is also shown to carry the stored
                // token.
                EXPECT_EQ(request.header("authorization"), "Bearer ig-token");
                // Takes everything after the last "limit=", whose length is the 6 added, so a
                // target ending in "limit=25" gives "25". This relies on limit being the last
                // parameter.
                limits.push_back(request.target.substr(request.target.rfind("limit=") + 6));
            }
        // All recorded requests are cleared, not just the listings, so a test that wants to look
        // at other requests must do so before calling this.
        site.clearRequests();
        return limits;
    }
    ScriptedWebsite site;
};

TEST_F(InstagramGraphBranch, LimitsReachTheGraphClamped) {
    // Numbers are clamped to the range 1 to 100, so 0 becomes 1 and 500 becomes 100. A fraction is
    // cut, 7.9 to 7. The string "10" is not read as a number and gives the default of 25.
    const struct {
        Json limit;
        const char* sent;
    } cases[] = {{0, "1"}, {500, "100"}, {"10", "25"}, {7.9, "7"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.limit.dump());
        function("list_conversations", {{"limit", c.limit}});
        EXPECT_EQ(listedLimits(), std::vector<std::string>{c.sent});
    }
    // Finding looks through 100 conversations whatever the limit asked.
    const Json found = function("find_conversations", {{"query", "ali"}, {"limit", 1}})["followup"];
    EXPECT_EQ(listedLimits(), std::vector<std::string>{"100"});
    // Bob's conversation is filtered out. The ASSERT protects the index on the next line.
    ASSERT_EQ(found["conversations"].size(), 1u);
    EXPECT_EQ(found["conversations"][0]["username"], "ali.k");
}

TEST_F(InstagramGraphBranch, ReadingAndSearchingOneConversation) {
    // The recipient is given by display name and has to be resolved to conversation c1 before its
    // messages can be fetched.
    const Json read = function("read_conversation", {{"recipient", "Ali"}})["followup"];
    ASSERT_EQ(read["messages"].size(), 1u);
    EXPECT_EQ(read["messages"][0]["text"], "Lunch at noon?");
    // The listing request is recorded too, so the loop looks for one exact match among all of
    // them. The braces of the field list must arrive percent-encoded as %7B and %7D, while the
    // commas stay as they are.
    bool readC1 = false;
    for (const auto& request : site.requests())
        readC1 |= request.target == "/v23.0/c1?fields=messages%7Bfrom,to,message,created_time%7D";
    EXPECT_TRUE(readC1);
    // "NOON" finds "Lunch at noon?", so the search ignores letter case. A word that is not there
    // gives an empty list and not an error.
    EXPECT_EQ(function("search_messages", {{"recipient", "Ali"}, {"query", "NOON"}})["followup"]["messages"].size(), 1u);
    EXPECT_TRUE(function("search_messages", {{"recipient", "Ali"}, {"query", "dinner"}})["followup"]["messages"].empty());
}

}  // namespace
}  // namespace zorvy::testing
