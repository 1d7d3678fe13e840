// The connected-app OAuth client against a loopback provider fake and a real credential
// file.
#include "ConnectedAppsTestSupport.h"

#include "common/Sha256.h"
#include "common/Text.h"

#include <gmock/gmock.h>

#include <set>

namespace zorvy::testing {
namespace {

using apps::ConnectedAppService;
using ::testing::HasSubstr;
using ::testing::Not;
using Items = std::vector<std::pair<std::string, std::string>>;

// Follows a connection through its life: client credentials from variables or the store, the
// sign-in address, the exchange of the code for a token, calls made with that token, and
// disconnecting. Credentials have to exist before an address is built or a code exchanged, while
// API calls and health checks need only a saved token. The tests check the requests recorded by
// the loopback site, the exact error texts and what is left in the credential store. They share
// the fixture's environment, so a variable set midway affects the remaining steps of that test.
class ConnectedAppServiceTest : public ConnectedAppsFixture {
protected:
    // Stores the same fixed pair for any app, so the expected addresses and form fields can name
    // "client-1" and "secret-1" directly.
    void configure(ExternalApp app) { ConnectedAppService::setCredentials(app, "client-1", "secret-1", env); }
};

TEST(ConnectedAppNames, DisplayNames) {
    // Error texts such as "Reconnect Slack." include these names, so a changed spelling also
    // changes messages. "Icloud Drive" is expected with exactly this capitalisation.
    const std::map<ExternalApp, std::string> expected = {
        {ExternalApp::slack, "Slack"},          {ExternalApp::discord, "Discord"},
        {ExternalApp::x, "X"},                  {ExternalApp::microsoft365, "Microsoft 365"},
        {ExternalApp::appleCalendar, "Apple Calendar"}, {ExternalApp::icloudDrive, "Icloud Drive"}};
    for (const auto& [app, name] : expected) EXPECT_EQ(ConnectedAppService::display(app), name);
}

// The verifier is random, so its length, alphabet and variation are tested; the challenge is a
// fixed function of it and can be compared with a known pair.
TEST(ConnectedAppPkce, VerifierAndChallenge) {
    const std::string first = ConnectedAppService::codeVerifier();
    // 86 characters is the length of 64 bytes in base64url without padding: 512 bits at 6 per
    // character, rounded up. PKCE allows 43 to 128.
    EXPECT_EQ(first.size(), 86u);
    EXPECT_EQ(first.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_"),
              std::string::npos);
    EXPECT_NE(first, ConnectedAppService::codeVerifier());
    // The example pair of RFC 7636, appendix B.
    EXPECT_EQ(SHA256Hex::base64URL("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // A SHA-256 digest has 32 bytes whatever the input, so the challenge is 43 characters each
    // time: 256 bits at 6 per character, rounded up, with no padding.
    for (const std::string& sample : std::vector<std::string>{"", "a", first}) {
        const std::string challenge = SHA256Hex::base64URL(sample);
        EXPECT_EQ(challenge.size(), 43u);
        EXPECT_EQ(challenge.find_first_of("=+/"), std::string::npos);
    }
}

// Each half of the pair is looked up in its variable first and then in the store, and a result
// exists only when both halves are non-empty.
TEST_F(ConnectedAppServiceTest, CredentialsFromVariablesAndTheStore) {
    EXPECT_EQ(ConnectedAppService::credentials(ExternalApp::slack, env), std::nullopt);
    // Surrounding spaces, tabs and line ends are trimmed before saving, as the next check shows by
    // reading back "id-1" and "secret-1".
    ConnectedAppService::setCredentials(ExternalApp::slack, "  id-1\n", "\tsecret-1 \r\n", env);
    EXPECT_EQ(ConnectedAppService::credentials(ExternalApp::slack, env),
              (ConnectedAppService::Credentials{"id-1", "secret-1"}));
    // A set variable wins, even when empty.
    env.set("RERIZ_ODODI_SLACK_CLIENT_ID", "from-env");
    // Only the id variable is set, so the secret still comes from the store and the two sources
    // are mixed.
    EXPECT_EQ(ConnectedAppService::credentials(ExternalApp::slack, env)->id, "from-env");
    env.set("RERIZ_ODODI_SLACK_CLIENT_ID", "");
    // The empty variable hides the stored id, and with one half empty there are no credentials at
    // all.
    EXPECT_EQ(ConnectedAppService::credentials(ExternalApp::slack, env), std::nullopt);

    // Both variables are enough without the store.
    env.set("RERIZ_ODODI_X_CLIENT_ID", "x-id");
    // An id alone is not enough, and nothing is stored for X that could supply the secret.
    EXPECT_EQ(ConnectedAppService::credentials(ExternalApp::x, env), std::nullopt);
    env.set("RERIZ_ODODI_X_CLIENT_SECRET", "x-secret");
    EXPECT_EQ(ConnectedAppService::credentials(ExternalApp::x, env),
              (ConnectedAppService::Credentials{"x-id", "x-secret"}));

    EXPECT_EQ(appError([&] { ConnectedAppService::setCredentials(ExternalApp::appleCalendar, "a", "b", env); }),
              "This app does not use OAuth credentials.");
    // The secret is blank once trimmed, so whitespace counts as missing.
    EXPECT_EQ(appError([&] { ConnectedAppService::setCredentials(ExternalApp::discord, "a", " \n", env); }),
              "Client ID and secret are required.");
}

// The query items are compared as ordered lists, so a changed order, a dropped item or an
// additional one fails the test.
TEST_F(ConnectedAppServiceTest, AuthorizationAddresses) {
    configure(ExternalApp::slack);
    configure(ExternalApp::discord);
    configure(ExternalApp::x);
    const std::string redirect = "http://127.0.0.1:8765/oauth/callback";
    // The state contains "&" to show that it is escaped: unescaped, it would split into two items.
    // The verifier argument is passed but must not appear for Slack.
    const std::string slack =
        ConnectedAppService::authorizationURL(ExternalApp::slack, redirect, "st&1", "ignored", env, endpoints);
    EXPECT_TRUE(text::startsWith(slack, site.url() + "/oauth/v2/authorize?")) << slack;
    // Slack's scopes are joined with commas, whereas the Discord and X scopes below are separated
    // by spaces.
    EXPECT_EQ(queryItems(slack),
              (Items{{"client_id", "client-1"},
                     {"scope",
                      "channels:read,channels:history,chat:write,reactions:read,reactions:write,pins:read,pins:write,"
                      "users:read,search:read"},
                     {"redirect_uri", redirect},
                     {"state", "st&1"}}));

    const std::string discord =
        ConnectedAppService::authorizationURL(ExternalApp::discord, redirect, "s", "", env, endpoints);
    EXPECT_TRUE(text::startsWith(discord, site.url() + "/oauth2/authorize?"));
    EXPECT_EQ(queryItems(discord), (Items{{"client_id", "client-1"},
                                          {"redirect_uri", redirect},
                                          {"response_type", "code"},
                                          {"scope", "identify guilds guilds.members.read messages.read"},
                                          {"state", "s"}}));

    // The verifier is kept in a variable because the expected challenge has to be computed from
    // the same value.
    const std::string verifier = ConnectedAppService::codeVerifier();
    const std::string x = ConnectedAppService::authorizationURL(ExternalApp::x, redirect, "s", verifier, env, endpoints);
    EXPECT_TRUE(text::startsWith(x, site.url() + "/i/oauth2/authorize?"));
    // The address carries the hash of the verifier and the method S256, never the verifier itself,
    // which is sent later in the code exchange.
    EXPECT_EQ(queryItems(x), (Items{{"response_type", "code"},
                                    {"client_id", "client-1"},
                                    {"redirect_uri", redirect},
                                    {"scope",
                                     "tweet.read tweet.write users.read follows.read follows.write like.read "
                                     "like.write bookmark.read bookmark.write offline.access"},
                                    {"state", "s"},
                                    {"code_challenge", SHA256Hex::base64URL(verifier)},
                                    {"code_challenge_method", "S256"}}));

    // An empty verifier is refused for X, although Discord accepted one above.
    EXPECT_EQ(appError([&] { ConnectedAppService::authorizationURL(ExternalApp::x, redirect, "s", "", env, endpoints); }),
              "X sign-in requires PKCE.");
    // Credentials are read first, whatever the app.
    EXPECT_EQ(appError([&] {
                  ConnectedAppService::authorizationURL(ExternalApp::microsoft365, redirect, "s", "v", env, endpoints);
              }),
              "Microsoft 365 OAuth is not configured.");
    env.set("RERIZ_ODODI_MICROSOFT_365_CLIENT_ID", "m");
    env.set("RERIZ_ODODI_MICROSOFT_365_CLIENT_SECRET", "m");
    // With both variables set the credential check passes, and only then does the lack of a
    // sign-in address for this app show.
    EXPECT_EQ(appError([&] {
                  ConnectedAppService::authorizationURL(ExternalApp::microsoft365, redirect, "s", "v", env, endpoints);
              }),
              "This local capability does not use OAuth.");
}

// connect() makes two requests in a fixed order: the form POST that yields the token, then an
// identity read that already uses it.
TEST_F(ConnectedAppServiceTest, CodeExchangeSavesTheWholeTokenAndReadsTheIdentity) {
    struct Case {
        ExternalApp app;
        const char* tokenPath;
        std::map<std::string, std::string> fields;  // besides client_id, client_secret, code, redirect_uri
        const char* identityMethod;
        const char* identityTarget;
        const char* identityAnswer;
        apps::ConnectedIdentity identity;
    };
    // The identity is built differently for each app: Slack gives team id, team name and user;
    // Discord's numeric id 42 becomes the text "42" and its username fills both names; X is read
    // from inside "data".
    const std::vector<Case> cases = {
        {ExternalApp::slack, "/api/oauth.v2.access", {}, "POST", "/api/auth.test",
         R"({"ok": true, "team": "Acme", "user": "ali", "team_id": "T1"})", {"T1", "Acme", "ali"}},
        {ExternalApp::discord, "/api/oauth2/token", {{"grant_type", "authorization_code"}}, "GET", "/api/users/@me",
         R"({"id": 42, "username": "ali_d"})", {"42", "ali_d", "ali_d"}},
        {ExternalApp::x, "/2/oauth2/token", {{"grant_type", "authorization_code"}, {"code_verifier", "verifier-1"}},
         "GET", "/2/users/me?user.fields=username,name", R"({"data": {"id": "9", "name": "Ali", "username": "ali_x"}})",
         {"9", "Ali", "ali_x"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(rawValue(c.app)));
        site.clearRequests();
        configure(c.app);
        site.answer(c.tokenPath, 200, R"({"access_token": "tok-1", "refresh_token": "r", "scope": "a b"})");
        // Answers are registered by path alone, so the X target is cut at the "?".
        site.answer(text::split(c.identityTarget, "?")[0], 200, c.identityAnswer);
        // All three apps get the verifier, but only X may send it; the exact comparison of fields
        // below would reveal it elsewhere.
        const apps::ConnectedIdentity identity = service(c.app).connect("code/1", "http://127.0.0.1:8765/cb", "verifier-1");
        EXPECT_EQ(identity, c.identity);

        const auto requests = site.requests();
        // Stops before requests[0] and requests[1] are read if either is missing.
        ASSERT_EQ(requests.size(), 2u);
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].header("content-type"), "application/x-www-form-urlencoded");
        // The client secret travels in the form body, so the exchange has no Authorization header.
        EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
        std::map<std::string, std::string> fields = c.fields;
        fields.insert({{"client_id", "client-1"}, {"client_secret", "secret-1"}, {"code", "code/1"},
                       {"redirect_uri", "http://127.0.0.1:8765/cb"}});
        // The "?" makes the form body look like an address query, so the same parser can decode
        // it.
        const Items sent = queryItems("?" + requests[0].body);
        // As a map, the comparison ignores the order of the form fields.
        const std::map<std::string, std::string> sentFields(sent.begin(), sent.end());
        EXPECT_EQ(sentFields, fields);
        // The decoded fields cannot show whether the slash was escaped, so the raw body is checked
        // as well.
        EXPECT_THAT(requests[0].body, HasSubstr("code%2F1"));
        EXPECT_EQ(requests[1].method, c.identityMethod);
        EXPECT_EQ(requests[1].target, c.identityTarget);
        EXPECT_EQ(requests[1].header("authorization"), "Bearer tok-1");
        EXPECT_EQ(requests[1].header("accept"), "application/json");
        // The whole answer is kept, refresh token included.
        EXPECT_EQ(Json::parse(*storedToken(c.app)),
                  Json::parse(R"({"access_token": "tok-1", "refresh_token": "r", "scope": "a b"})"));
    }
}

// A failed exchange must leave nothing behind in the store, and its message comes from the most
// specific text the provider gave.
TEST_F(ConnectedAppServiceTest, CodeExchangeFailures) {
    struct Case {
        int status;
        const char* body;
        const char* message;
    };
    // "error_description" wins over "error", and the general message is used when neither exists
    // or the body is no JSON. An "error" or a false "ok" counts as failure even with status 200.
    const std::vector<Case> cases = {
        {200, R"({"error": "invalid_code"})", "invalid_code"},
        {200, R"({"ok": false})", "OAuth token exchange failed."},
        {400, R"({"error": "bad", "error_description": "The code expired."})", "The code expired."},
        {401, R"({"error": "bad"})", "bad"},
        {500, "<html>oops</html>", "OAuth token exchange failed."},
    };
    // Only Slack is configured, which the Discord check near the end depends on.
    configure(ExternalApp::slack);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        site.answer("/api/oauth.v2.access", c.status, c.body);
        EXPECT_EQ(appError([&] { service(ExternalApp::slack).connect("c", "r", ""); }), c.message);
        EXPECT_EQ(storedToken(ExternalApp::slack), std::nullopt);
    }

    // A 200 answer that is no JSON is saved as an empty token; the identity read then fails
    // and the token stays.
    site.answer("/api/oauth.v2.access", 200, "not json", "text/plain");
    EXPECT_EQ(appError([&] { service(ExternalApp::slack).connect("c", "r", ""); }),
              "No saved access token. Reconnect Slack.");
    // Compared as raw text: the stored token is exactly an empty object.
    EXPECT_EQ(storedToken(ExternalApp::slack), "{}");
    // isConnected() accepts this stored object although it holds no access token, so true does not
    // promise that a call will work.
    EXPECT_TRUE(service(ExternalApp::slack).isConnected());

    EXPECT_EQ(appError([&] { service(ExternalApp::discord).connect("c", "r", ""); }), "OAuth is not configured.");
    env.set("RERIZ_ODODI_APPLE_CALENDAR_CLIENT_ID", "a");
    env.set("RERIZ_ODODI_APPLE_CALENDAR_CLIENT_SECRET", "b");
    // The variables get this call past the credential check, so the refusal is about the app
    // itself.
    EXPECT_EQ(appError([&] { service(ExternalApp::appleCalendar).connect("c", "r", ""); }),
              "This app does not use OAuth.");
}

// Shows which answers api() returns and which it throws on: the status is judged as well as the
// body, and a body that is not an object needs special handling.
TEST_F(ConnectedAppServiceTest, AnswerClassification) {
    // No top-level "access_token" is saved, so each request below depends on the nested one being
    // found.
    saveToken(ExternalApp::slack, R"({"authed_user": {"access_token": "user-token"}})");
    struct Case {
        int status;
        std::string body;
        std::optional<Json> result;  // nothing: the error below
        std::string error;
    };
    // Empty bodies become {} and a list of objects is wrapped under "items". A list of numbers or
    // a bare string is an error despite status 200, which is why its message says "HTTP 200". A
    // 401 fails even when the body says "ok": true. A false "ok" without an "error" throws with an
    // empty message.
    const std::vector<Case> cases = {
        {204, "", Json::object(), ""},
        {200, "", Json::object(), ""},
        {200, "[]", Json{{"items", Json::array()}}, ""},
        {200, R"([{"id": 1}])", Json::parse(R"({"items": [{"id": 1}]})"), ""},
        {200, "[1, 2]", std::nullopt, "Slack returned HTTP 200."},
        {200, R"("just text")", std::nullopt, "Slack returned HTTP 200."},
        {200, R"({"ok": false, "error": "channel_not_found"})", std::nullopt, "channel_not_found"},
        {200, R"({"ok": false})", std::nullopt, ""},
        {200, R"({"ok": true, "n": 1})", Json::parse(R"({"ok": true, "n": 1})"), ""},
        {401, R"({"ok": true})", std::nullopt, "Slack returned HTTP 401."},
        {500, "", std::nullopt, "Slack returned HTTP 500."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.status) + " " + c.body);
        site.answer("/api/thing", c.status, c.body);
        if (c.result) {
            EXPECT_EQ(service(ExternalApp::slack).api("GET", site.url() + "/api/thing"), *c.result);
        } else {
            // A flag is needed because one case expects an empty error text, so the text alone
            // could not prove that something was thrown.
            bool thrown = false;
            try {
                service(ExternalApp::slack).api("GET", site.url() + "/api/thing");
            } catch (const apps::ConnectedAppError& error) {
                thrown = true;
                EXPECT_EQ(std::string(error.what()), c.error);
            }
            EXPECT_TRUE(thrown);
        }
    }
    // Slack's user token under "authed_user" is the bearer.
    EXPECT_EQ(site.requests().back().header("authorization"), "Bearer user-token");
}

// Covers how api() puts a request together, then the addresses it refuses before sending anything.
TEST_F(ConnectedAppServiceTest, QueriesBodiesAndAddresses) {
    saveToken(ExternalApp::discord, R"({"access_token": "tok"})");
    site.answer("/api/x", 200, "{}");
    auto discord = service(ExternalApp::discord);
    // Without query items the address keeps its own query.
    discord.api("GET", site.url() + "/api/x?keep=1");
    EXPECT_EQ(site.requests().back().target, "/api/x?keep=1");
    // Given items replace the whole query, so "dropped=1" disappears. Names and values are both
    // escaped: the space becomes %20 and "&" becomes %26.
    discord.api("GET", site.url() + "/api/x?dropped=1", {{"a b", "c&d"}});
    EXPECT_EQ(site.requests().back().target, "/api/x?a%20b=c%26d");
    // The empty item list only fills the position before the body, which is sent as compact JSON
    // with a matching content type.
    discord.api("POST", site.url() + "/api/x", {}, Json{{"text", "hi"}});
    EXPECT_EQ(site.requests().back().body, R"({"text":"hi"})");
    EXPECT_EQ(site.requests().back().header("content-type"), "application/json");

    // Taken before the refused calls, so the equal count at the end proves that neither reached
    // the site.
    const std::size_t before = site.requests().size();
    EXPECT_EQ(appError([&] { discord.api("GET", "not a url"); }), "Invalid provider URL");
    // The token goes only over https or to this computer; the error names no secret.
    const std::string plain = appError([&] { discord.api("GET", "http://example.com/api"); });
    EXPECT_THAT(plain, HasSubstr("https://"));
    EXPECT_THAT(plain, Not(HasSubstr("tok")));
    EXPECT_EQ(site.requests().size(), before);
}

// Separates three token states: none, one that is not an object, and an object without an access
// token. Only the last asks the user to reconnect.
TEST_F(ConnectedAppServiceTest, TokensHealthAndDisconnect) {
    EXPECT_FALSE(service(ExternalApp::x).isConnected());
    EXPECT_EQ(appError([&] { service(ExternalApp::x).healthCheck(); }), "X is not connected.");
    // This is valid JSON but no object, and it is treated the same as having no token.
    saveToken(ExternalApp::x, "[1]");
    EXPECT_EQ(appError([&] { service(ExternalApp::x).healthCheck(); }), "X is not connected.");
    saveToken(ExternalApp::x, R"({"refresh_token": "r"})");
    EXPECT_EQ(appError([&] { service(ExternalApp::x).healthCheck(); }), "No saved access token. Reconnect X.");

    struct Case {
        ExternalApp app;
        const char* method;
        const char* target;
    };
    // The health check calls the same endpoints that connect() uses for the identity, but returns
    // the answer unshaped, so one simple body serves all three apps.
    for (const Case& c : {Case{ExternalApp::slack, "POST", "/api/auth.test"},
                          Case{ExternalApp::discord, "GET", "/api/users/@me"},
                          Case{ExternalApp::x, "GET", "/2/users/me?user.fields=username,name"}}) {
        saveToken(c.app, R"({"access_token": "t"})");
        site.answer(text::split(c.target, "?")[0], 200, R"({"ok": true})");
        EXPECT_EQ(service(c.app).healthCheck(), Json::parse(R"({"ok": true})"));
        EXPECT_EQ(site.requests().back().method, c.method);
        EXPECT_EQ(site.requests().back().target, c.target);
    }
    // This test saves no token for this app, yet the error is not about a missing connection: the
    // kind of app is decided first.
    EXPECT_EQ(appError([&] { service(ExternalApp::icloudDrive).healthCheck(); }),
              "This local capability does not use a network health check.");

    // Disconnect removes only this user's token of this app.
    configure(ExternalApp::x);
    // A second user's token for the same app, which has to survive the disconnect below.
    saveToken(ExternalApp::x, R"({"access_token": "other"})", 8);
    service(ExternalApp::x).disconnect();
    EXPECT_FALSE(service(ExternalApp::x).isConnected());
    EXPECT_TRUE(service(ExternalApp::x, 8).isConnected());
    // The client credentials belong to the app's setup and not to a user's token, so signing in
    // again needs no new configuration.
    EXPECT_TRUE(ConnectedAppService::credentials(ExternalApp::x, env));
    // Slack's token was saved in the loop above, so it shows that other apps stay connected.
    EXPECT_TRUE(service(ExternalApp::slack).isConnected());
}

}  // namespace
}  // namespace zorvy::testing
