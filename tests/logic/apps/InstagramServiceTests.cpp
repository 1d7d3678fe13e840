// The Instagram client against a loopback Graph API fake and a real credential file.
#include "ConnectedAppsTestSupport.h"

#include "apps/InstagramService.h"

#include <gmock/gmock.h>

namespace zorvy::testing {
namespace {

using apps::InstagramConversation;
using apps::InstagramIntegrationError;
using apps::InstagramMessage;
using apps::InstagramService;
using ::testing::HasSubstr;
using ::testing::Not;

// Adds an Instagram client to the shared fixture, on the same local site and in the same
// credential store. Tests either go through connect() or place a credential directly, then check
// both the client's results and the requests the site received.
class InstagramServiceTest : public ConnectedAppsFixture {
protected:
    // The base fixture is built first, so the site already has its address here.
    InstagramServiceTest() { graph.graph = site.url(); }

    // A new client per call means that whatever a later call knows was read from the store. It
    // also picks up changes a test makes to graph or env in between.
    InstagramService instagram() { return InstagramService(7, env, CurlHttpTransport::shared(), graph); }
    // Writes the text unchecked, so tests can store credentials that connect() would not produce.
    // The account name matches user 7, the id given to the client above.
    void storeCredential(const std::string& json) {
        KeychainStore::setPassword(InstagramService::keychainService, "user-7-token", json, env);
    }
    std::optional<std::string> storedCredential() {
        return KeychainStore::getPassword(InstagramService::keychainService, "user-7-token", env);
    }
    // Stores the token and profile in the layout connect() writes, without a request to the site,
    // so request counts start at zero. Later header checks rely on the token being "ig-token".
    void connectAs(const std::string& profile) {
        storeCredential(Json{{"access_token", "ig-token"}, {"profile", Json::parse(profile)}}.dump());
    }
    template <class F>
    static std::string instagramError(F&& run) {
        return thrownMessage<InstagramIntegrationError>(std::forward<F>(run));
    }

    apps::InstagramEndpoints graph;
};

TEST_F(InstagramServiceTest, SignInAddressOnTheWebsite) {
    struct Case {
        const char* website;
        const char* expected;
    };
    // Outer spaces and trailing slashes of the website address are removed and a path such as
    // /site is kept. In the state "st&1=2" the "&" becomes %26 and the "=" becomes %3D; unescaped,
    // they would split it into two parameters.
    const std::vector<Case> cases = {
        {"https://zorvy.ai", "https://zorvy.ai/auth/instagram/?state=st%261%3D2"},
        {"https://zorvy.ai///", "https://zorvy.ai/auth/instagram/?state=st%261%3D2"},
        {"  http://127.0.0.1:8000/site// ", "http://127.0.0.1:8000/site/auth/instagram/?state=st%261%3D2"},
    };
    for (const Case& c : cases) {
        env.set("ZORVY_WEBSITE_URL", c.website);
        // Only "state": the redirect address stays out of the page address.
        EXPECT_EQ(InstagramService::authorizationURL("http://127.0.0.1:8765/oauth/callback", "st&1=2", env), c.expected);
    }
    // The address in the error has already lost its trailing slashes.
    env.set("ZORVY_WEBSITE_URL", "not a website//");
    EXPECT_EQ(instagramError([&] { InstagramService::authorizationURL("r", "s", env); }),
              "Invalid Zorvy website URL: not a website");
}

TEST_F(InstagramServiceTest, TokenCheckSendsTheTokenAsBearerAndStoresTheProfile) {
    // The user_id is an odd number above 2^53, which a double cannot hold exactly, so it must be
    // kept as an integer to come out unchanged. It is also preferred over "id", and the username
    // is trimmed.
    site.answer("/v23.0/me", 200,
                R"({"id": "178", "user_id": 17841400000000001, "username": " Zorvy.Shop ", "account_type": "BUSINESS"})");
    const auto account = instagram().connect("ig-token");
    EXPECT_EQ(account, (apps::InstagramAccount{"17841400000000001", "Zorvy.Shop", "BUSINESS"}));

    const auto requests = site.requests();
    // Fatal on purpose: the lines below index the first request.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].target, "/v23.0/me?fields=id,user_id,username,account_type");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer ig-token");

    const Json stored = Json::parse(*storedCredential());
    EXPECT_EQ(stored["access_token"], "ig-token");
    EXPECT_EQ(stored["profile"]["account_type"], "BUSINESS");
    // Asked of a new client, so the answer comes from the stored credential and not from the one
    // that connected.
    EXPECT_TRUE(instagram().isConnected());

    // Without "user_id" the profile's "id" is the account id.
    site.answer("/v23.0/me", 200, R"({"id": 55, "username": "a"})");
    // A numeric id is turned into text.
    EXPECT_EQ(instagram().connect("other").id, "55");

    // Disconnecting removes the stored credential itself, which is what makes the next client
    // report no connection.
    instagram().disconnect();
    EXPECT_EQ(storedCredential(), std::nullopt);
    EXPECT_FALSE(instagram().isConnected());
}

TEST_F(InstagramServiceTest, RefusedTokensStoreNothing) {
    struct Case {
        int status;
        const char* body;
    };
    // A 200 status is not enough: an object without an id, text that is not JSON and an array are
    // refused with the same message as a 401.
    const std::vector<Case> cases = {{401, R"({"error": {"message": "Invalid OAuth access token"}})"},
                                     {200, "{}"},
                                     {200, "not json"},
                                     {200, R"([{"id": "1"}])"}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        site.answer("/v23.0/me", c.status, c.body);
        EXPECT_EQ(instagramError([&] { instagram().connect("ig-token"); }),
                  "Instagram rejected the access token. Try connecting again.");
        // Checked after each refusal, so a rejected token leaves nothing behind that would make
        // the account look connected.
        EXPECT_EQ(storedCredential(), std::nullopt);
    }
    // An empty token has a message of its own, which tells a missing token apart from a rejected
    // one.
    EXPECT_EQ(instagramError([&] { instagram().connect(""); }), "Instagram did not return an access token.");

    // A transport failure reads the same.
    graph.graph = "http://127.0.0.1:1";
    EXPECT_EQ(instagramError([&] { instagram().connect("ig-token"); }),
              "Instagram rejected the access token. Try connecting again.");
    EXPECT_EQ(storedCredential(), std::nullopt);
}

TEST_F(InstagramServiceTest, TheTokenGoesOnlyToHttpsOrThisComputer) {
    graph.graph = "http://graph.example.com";
    // Kept in a variable for two checks: the message must name the https requirement and must not
    // repeat the token.
    const std::string message = instagramError([&] { instagram().connect("ig-token"); });
    EXPECT_THAT(message, HasSubstr("https://"));
    EXPECT_THAT(message, Not(HasSubstr("ig-token")));
    // The credential is placed directly because connect() is refused for this address. Without it
    // the next two calls would stop at the "not connected" error and not reach the address check.
    connectAs(R"({"id": "1"})");
    EXPECT_THAT(instagramError([&] { instagram().conversations(5); }), HasSubstr("https://"));
    EXPECT_THAT(instagramError([&] { instagram().sendText("r", "hi"); }), HasSubstr("https://"));
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(InstagramServiceTest, EveryOperationNeedsAUsableStoredToken) {
    // The missing credential must stay first: nothing clears the store between rows, so after the
    // first write there is no empty store to test. The other rows are text that is not JSON, an
    // array, a blank token and an object with no token.
    const std::vector<std::optional<std::string>> credentials = {
        std::nullopt, "not json", R"(["ig-token"])", R"({"access_token": "  ", "profile": {}})", R"({"profile": {}})"};
    for (const auto& credential : credentials) {
        SCOPED_TRACE(credential.value_or("(none)"));
        if (credential) storeCredential(*credential);
        EXPECT_FALSE(instagram().isConnected());
        EXPECT_EQ(instagramError([&] { instagram().conversations(10); }), InstagramService::notConnectedMessage);
        EXPECT_EQ(instagramError([&] { instagram().messages("c1"); }), InstagramService::notConnectedMessage);
        EXPECT_EQ(instagramError([&] { instagram().sendText("r1", "hi"); }), InstagramService::notConnectedMessage);
    }
    // None of the refused operations may have reached the site.
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(InstagramServiceTest, ConversationLimitIsClampedToOneThroughHundred) {
    connectAs(R"({"id": "1"})");
    site.answer("/v23.0/me/conversations", 200, R"({"data": []})");
    // Values below 1 become 1 and values above 100 become 100, so -5 asks for 1 and 250 asks for
    // 100. Out-of-range input is adjusted, not refused.
    const std::vector<std::pair<std::int64_t, std::string>> cases = {{0, "1"}, {-5, "1"}, {1, "1"}, {30, "30"},
                                                                     {100, "100"}, {250, "100"}};
    for (const auto& c : cases) {
        // Cleared per row, so that the single request checked below belongs to this limit.
        site.clearRequests();
        EXPECT_TRUE(instagram().conversations(c.first).empty());
        const auto requests = site.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].target, "/v23.0/me/conversations?fields=id,participants,updated_time&limit=" + c.second);
        EXPECT_EQ(requests[0].header("authorization"), "Bearer ig-token");
    }
}

TEST_F(InstagramServiceTest, ConversationsPickTheOtherParticipantAndLookUpMissingNames) {
    // "id" and "user_id" differ on purpose: the participants carry 1784, so the account has to be
    // recognised by its user_id.
    connectAs(R"({"id": "900", "user_id": "1784", "username": "Zorvy.Shop"})");
    // c3 and c4 have no participants, c5's participant has no id and the last entry is no object;
    // these four are left out of the result. In c6 the account appears with its id alone, so the
    // username cannot be what sets it apart.
    site.answer("/v23.0/me/conversations", 200, R"({"data": [
        {"id": "c1", "updated_time": "2026-03-01T10:00:00+0000", "participants": {"data": [
            {"id": "1784", "username": "zorvy.shop"}, {"id": "p1", "username": "Ali.K", "name": "Ali"}]}},
        {"id": "c2", "updated_time": "2026-03-02T10:00:00+0000", "participants": {"data": [
            {"id": "1784", "username": "zorvy.shop", "name": "Zorvy"}]}},
        {"id": "c3", "updated_time": "2026-03-09T10:00:00+0000", "participants": {"data": []}},
        {"id": "c4", "updated_time": "2026-03-09T10:00:00+0000"},
        {"id": "c5", "updated_time": "2026-03-09T10:00:00+0000", "participants": {"data": [{"username": "nobody"}]}},
        {"id": "c6", "updated_time": "2026-03-03T10:00:00+0000", "participants": {"data": [
            {"id": "1784"}, {"id": "p6", "username": "bob"}]}},
        {"id": "c7", "updated_time": "2026-03-03T10:00:00+0000", "participants": {"data": [
            {"id": "p/7?x", "name": "Kept Name"}]}},
        {"id": "c8", "participants": {"data": [{"id": "p8"}]}},
        "not an object"
    ], "paging": {"next": "https://graph.example/next"}})");
    // A failed lookup does not fail the list: c6 falls back to its username "bob" as the name.
    site.answer("/v23.0/p6", 500, "<html>down</html>", "text/html");
    // The answer is registered under the decoded path, while the client sends the id escaped. The
    // lookup fills in the missing username but does not replace the name already known.
    site.answer("/v23.0/p/7?x", 200, R"({"name": "Other Name", "username": "seven", "id": "ignored"})");
    // An error inside a 200 answer counts as a failed lookup too. With neither name nor username
    // left, c8 gets the placeholder name.
    site.answer("/v23.0/p8", 200, R"({"error": {"message": "Unsupported get request."}})");

    // The fields are conversation id, participant id, name, username and update time. c8 has no
    // time and sorts last.
    const std::vector<InstagramConversation> expected = {
        // Newest first; c6 and c7 share a time and keep the API's order.
        {"c6", "p6", "bob", "bob", "2026-03-03T10:00:00+0000"},
        {"c7", "p/7?x", "Kept Name", "seven", "2026-03-03T10:00:00+0000"},
        // The account alone in a conversation is still listed, with itself.
        {"c2", "1784", "Zorvy", "zorvy.shop", "2026-03-02T10:00:00+0000"},
        {"c1", "p1", "Ali", "Ali.K", "2026-03-01T10:00:00+0000"},
        {"c8", "p8", "Instagram conversation", "", ""},
    };
    EXPECT_EQ(instagram().conversations(50), expected);

    // One lookup per participant lacking a name or username, in list order, each id one
    // encoded path segment.
    std::vector<std::string> lookups;
    // path is compared without the query, while target is kept raw so that the escaping shows.
    for (const auto& request : site.requests())
        if (request.path != "/v23.0/me/conversations") lookups.push_back(request.target);
    EXPECT_EQ(lookups, (std::vector<std::string>{"/v23.0/p6?fields=name,username",
                                                 "/v23.0/p%2F7%3Fx?fields=name,username",
                                                 "/v23.0/p8?fields=name,username"}));
}

TEST_F(InstagramServiceTest, ConversationListFailuresPassThrough) {
    connectAs(R"({"id": "1"})");
    // The provider's own error text reaches the caller unchanged, unlike connect(), which replaces
    // it with a fixed message.
    site.answer("/v23.0/me/conversations", 400, R"({"error": {"message": "(#3) Application does not have the capability"}})");
    EXPECT_EQ(instagramError([&] { instagram().conversations(5); }), "(#3) Application does not have the capability");
}

TEST_F(InstagramServiceTest, MessagesInTheOrderReceived) {
    connectAs(R"({"id": "1"})");
    // An empty id is refused up front; the single request counted further down confirms that
    // nothing was sent for it.
    EXPECT_EQ(instagramError([&] { instagram().messages(""); }), "Instagram needs a real conversation ID.");
    // m1 is blank and m0 has no message, so both are dropped. The ids 3.0 and 5 become "3" and
    // "5". The username stands in for a name that is absent (bob) but not for one that is present
    // and empty (m4). A "from" that is no object leaves the sender empty.
    site.answer("/v23.0/c/../me", 200, R"({"id": "c", "messages": {"data": [
        {"id": "m2", "message": "second first", "created_time": "2026-03-02", "from": {"id": 5, "name": "Ali", "username": "ali"}},
        {"id": "m1", "message": "  ", "from": {"id": "5"}},
        {"id": "m0", "from": {"id": "5"}},
        {"id": 3.0, "message": "no name", "from": {"id": "6", "username": "bob"}},
        {"id": "m4", "message": "empty name", "from": {"id": "7", "name": "", "username": "carl"}},
        {"id": "m5", "message": " no sender ", "from": "someone"}
    ]}})");
    const std::vector<InstagramMessage> expected = {
        {"m2", "Ali", "5", "second first", "2026-03-02"},
        {"3", "bob", "6", "no name", ""},
        {"m4", "", "7", "empty name", ""},
        {"m5", "", "", "no sender", ""},
    };
    EXPECT_EQ(instagram().messages("c/../me"), expected);
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    // Slashes and dots of the id are both escaped, so "c/../me" stays one path segment and cannot
    // turn the request into one for /me.
    EXPECT_EQ(requests[0].target, "/v23.0/c%2F%2E%2E%2Fme?fields=messages%7Bfrom,to,message,created_time%7D");

    // An answer without "messages" is an empty conversation, not an error.
    site.answer("/v23.0/c9", 200, R"({"id": "c9"})");
    EXPECT_TRUE(instagram().messages("c9").empty());
}

TEST_F(InstagramServiceTest, SendTextTrimsTheTextOnly) {
    connectAs(R"({"id": "1"})");
    site.answer("/v23.0/me/messages", 200, R"({"recipient_id": "r1", "message_id": "mid.1"})");
    // The text loses its outer whitespace, while the recipient id goes out exactly as given. The
    // return value is the provider's message_id.
    EXPECT_EQ(instagram().sendText(" r1 ", "\n  Salom!  \t"), "mid.1");
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].method, "POST");
    EXPECT_EQ(requests[0].target, "/v23.0/me/messages");
    EXPECT_EQ(requests[0].header("content-type"), "application/json");
    EXPECT_EQ(requests[0].header("authorization"), "Bearer ig-token");
    // Both sides are parsed, so key order in the body does not matter.
    EXPECT_EQ(Json::parse(requests[0].body), Json::parse(R"({"recipient": {"id": " r1 "}, "message": {"text": "Salom!"}})"));

    // A text made of whitespace counts as empty, because the check applies to the trimmed text.
    for (const auto& blank : std::vector<std::pair<std::string, std::string>>{{"", "hi"}, {"r1", " \n "}})
        EXPECT_EQ(instagramError([&] { instagram().sendText(blank.first, blank.second); }),
                  "Instagram needs a recipient and non-empty message.");

    // A success status without a message_id is reported as an error, so a caller does not take an
    // unconfirmed message for sent.
    site.answer("/v23.0/me/messages", 200, R"({"recipient_id": "r1"})");
    EXPECT_EQ(instagramError([&] { instagram().sendText("r1", "hi"); }), "Instagram did not confirm the sent message.");
}

TEST(InstagramAnswers, ErrorTexts) {
    struct Case {
        int status;
        const char* body;
        const char* message;  // "" for success
    };
    // An "error" entry makes the answer a failure even with status 200. The text comes from
    // error.message, then from error_message, trimmed; if neither is usable, as with the plain
    // string "text only" or an HTML page, a general message with the status is used.
    const std::vector<Case> cases = {
        {200, R"({"data": []})", ""},
        {200, R"({"error": {"message": "Rate limit hit", "code": 4}})", "Rate limit hit"},
        {400, R"({"error": {"code": 100}, "error_message": "Bad id"})", "Bad id"},
        {403, R"({"error_message": " Not allowed "})", "Not allowed"},
        {200, R"({"error": "text only"})", "Instagram Messaging API request failed (200)."},
        {500, "<html>Internal error</html>", "Instagram Messaging API request failed (500)."},
        {404, "", "Instagram Messaging API request failed (404)."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // The empty expected text in the first row means that nothing was thrown.
        EXPECT_EQ(thrownMessage<InstagramIntegrationError>([&] { InstagramService::answerObject(c.status, c.body); }),
                  c.message);
    }
    // A 2xx body that is no object reads as {}.
    EXPECT_EQ(InstagramService::answerObject(204, ""), Json::object());
    EXPECT_EQ(InstagramService::answerObject(200, "[1]"), Json::object());
}

TEST(InstagramAnswers, ValueToText) {
    // Covers the value kinds seen in provider answers. A whole float loses its fraction, so 3.0
    // reads "3", negative zero reads "0" without a sign, and the long id keeps its last digit
    // because it is not passed through a double.
    const Json values = Json::parse(R"({"t": "  a b \n", "i": 42, "big": 17841400000000001, "f": 3.0,
        "frac": 2.5, "neg": -0.0, "null": null})");
    const std::vector<std::pair<std::string, std::string>> cases = {
        {"t", "a b"}, {"i", "42"}, {"big", "17841400000000001"}, {"f", "3"}, {"frac", "2.5"},
        {"neg", "0"}, {"null", ""}, {"absent", ""}};
    // A null value and an absent key both read as empty text, so callers cannot tell them apart.
    for (const auto& [key, text] : cases) EXPECT_EQ(InstagramService::string(values, key), text) << key;
}

}  // namespace
}  // namespace zorvy::testing
