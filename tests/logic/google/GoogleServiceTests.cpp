/*
 * Checks the account side of GoogleService: where the OAuth client and redirect address come from,
 * the consent page URL, the code exchange, token refresh, error messages and disconnecting.
 * Sign-in runs from a listener, which gets the URL and returns a code, to the exchange at /token,
 * then to /userinfo and the state file. Later calls take the saved token and refresh it when it is
 * close to expiry or was rejected. Several tests clear the recorded requests first, since their
 * point is how many requests are sent, or that none are.
 */
#include "common/Text.h"
#include "google/GoogleCoding.h"
#include "google/GoogleService.h"

#include "GoogleFake.h"

#include <gtest/gtest.h>

#include <atomic>
#include <latch>
#include <thread>

namespace zorvy {
namespace {

using namespace std::chrono_literals;
using testing::GoogleClientFixture;
using testing::kClientId;
using testing::kClientSecret;


// ---- configuration ----

class GoogleConfiguration : public GoogleClientFixture {};

TEST_F(GoogleConfiguration, CredentialSourcesAndRedirects) {
    // The fixture sets both variables, so they have to go before the unconfigured state can be
    // seen.
    env.unset("GOOGLE_CLIENT_ID");
    env.unset("GOOGLE_CLIENT_SECRET");
    auto status = GoogleService::configurationStatus(env);
    EXPECT_FALSE(status.configured);
    EXPECT_EQ(status.source, "");
    // A redirect address is reported even when no client is configured.
    EXPECT_EQ(status.redirectURI, "http://127.0.0.1:8765");
    EXPECT_EQ(testing::errorMessage([&] { GoogleService::prepareForConnect(env); }),
              "Google OAuth is not configured. Add the Zorvy AI for Linux Desktop OAuth credentials in Advanced OAuth "
              "setup.");

    // Stored client, no stored redirect: the variable's, normalised.
    GoogleService::setClientCredentials("  stored.apps.googleusercontent.com\n", " sec ", std::nullopt, env);
    // The blanks around the address are removed before it is used, as they are around the stored
    // id and secret.
    env.set("GOOGLE_REDIRECT_URI", " http://localhost:9000/cb ");
    status = GoogleService::configurationStatus(env);
    EXPECT_TRUE(status.configured);
    EXPECT_EQ(status.source, "Zorvy AI for Linux");
    EXPECT_EQ(status.redirectURI, "http://localhost:9000/cb");
    EXPECT_EQ(GoogleService::clientCredentials(env)->id, "stored.apps.googleusercontent.com");
    EXPECT_EQ(GoogleService::clientCredentials(env)->secret, "sec");

    // Environment credentials win; an unusable redirect falls back to the default.
    env.set("GOOGLE_CLIENT_ID", kClientId);
    env.set("GOOGLE_CLIENT_SECRET", kClientSecret);
    // The host is right but the scheme is https, so the address is refused and the default takes
    // its place without an error.
    env.set("GOOGLE_REDIRECT_URI", "https://127.0.0.1:9000");
    status = GoogleService::configurationStatus(env);
    EXPECT_EQ(status.source, "environment");
    EXPECT_EQ(status.redirectURI, "http://127.0.0.1:8765");
    EXPECT_EQ(GoogleService::prepareForConnect(env).redirectURI, "http://127.0.0.1:8765");
    EXPECT_EQ(GoogleService::preferredRedirectURI(env), "http://127.0.0.1:8765");
}

TEST_F(GoogleConfiguration, RedirectURIsMustBeLoopbackHttp) {
    const std::vector<std::pair<std::string, bool>> cases = {
        {"http://127.0.0.1:8765", true}, {"http://LOCALHOST/x", true}, {"http://[::1]:1/", true},
        {" http://localhost:1\n", true}, {"https://127.0.0.1", false},  {"HTTP://127.0.0.1", false},
        {"http://127.0.0.2", false},     {"http://example.com", false}, {"", false},
        {"127.0.0.1:8765", false}};
    for (const auto& [text, accepted] : cases)
        EXPECT_EQ(GoogleService::normalizedRedirectURI(text).has_value(), accepted) << text;
    EXPECT_EQ(GoogleService::normalizedRedirectURI(" http://localhost:1\n"), "http://localhost:1");
}

TEST_F(GoogleConfiguration, StoringCredentialsValidatesThem) {
    const std::string invalid = "Enter a valid Google Client ID and Client secret.";
    // The id must have the form Google gives to client ids.
    EXPECT_EQ(testing::errorMessage([&] { GoogleService::setClientCredentials("id.example.com", "s", std::nullopt, env); }), invalid);
    // A secret made of blanks counts as empty.
    EXPECT_EQ(testing::errorMessage([&] { GoogleService::setClientCredentials(kClientId, " \n", std::nullopt, env); }), invalid);
    EXPECT_EQ(testing::errorMessage([&] { GoogleService::setClientCredentials(kClientId, "s", "https://example.com", env); }),
              "The redirect URI must be a http://127.0.0.1 or http://localhost address that matches your Google OAuth "
              "client.");
    // All checks come before the write, so three refused calls leave no file behind.
    EXPECT_FALSE(std::filesystem::exists(GoogleLocalStore::fileURL(env)));
    // A blank redirect address is taken as none given; it is not an error.
    GoogleService::setClientCredentials(kClientId, "s", "  ", env);
    EXPECT_EQ(GoogleLocalStore::clientCredentials(env)->redirectURI, std::nullopt);
}

TEST_F(GoogleConfiguration, ScopesFollowTheCapabilityOrder) {
    // Calendar is asked for first but comes last in the result: the order is that of the
    // capabilities, not of the request. The three identity scopes lead the list.
    EXPECT_EQ(GoogleService::scopes({GoogleCapability::calendar, GoogleCapability::docs}),
              (std::vector<std::string>{"openid", "email", "profile", "https://www.googleapis.com/auth/documents",
                                        "https://www.googleapis.com/auth/drive.file",
                                        "https://www.googleapis.com/auth/calendar"}));
    EXPECT_EQ(GoogleService::allScopes().size(), 9u);
    for (auto capability : GoogleCapabilities::allCases())
        EXPECT_EQ(GoogleCapabilities::fromRawValue(GoogleCapabilities::rawValue(capability)), capability);
    // Raw values are matched with their case.
    EXPECT_FALSE(GoogleCapabilities::fromRawValue("Docs"));
}

TEST_F(GoogleConfiguration, ConsentURLHasItsParametersInOrderWithThePkceChallengeLast) {
    // The state holds a space and an '&' to show the encoding: "st ate&1" becomes "st%20ate%261".
    // Slashes and colons stay readable here, unlike in the form bodies sent to /token.
    const std::string url = GoogleService::authorizationURL("http://127.0.0.1:8765", "st ate&1",
                                                            {GoogleCapability::calendar, GoogleCapability::docs},
                                                            "CHALLENGE", env, GoogleEndpoints::allAt("https://acc"));
    EXPECT_EQ(url,
              "https://acc/o/oauth2/v2/auth?client_id=123-abc.apps.googleusercontent.com"
              "&redirect_uri=http://127.0.0.1:8765&response_type=code"
              "&scope=openid%20email%20profile%20https://www.googleapis.com/auth/documents%20"
              "https://www.googleapis.com/auth/drive.file%20https://www.googleapis.com/auth/calendar"
              "&access_type=offline&prompt=consent&include_granted_scopes=false&state=st%20ate%261"
              "&code_challenge=CHALLENGE&code_challenge_method=S256");
    // The URL is opened in a browser, so the client secret must not be part of it.
    EXPECT_EQ(url.find(kClientSecret), std::string::npos);
    // The choice of services is checked while a client is still configured, so this message cannot
    // come from missing credentials.
    EXPECT_EQ(testing::errorMessage([&] { GoogleService::authorizationURL("u", "s", {}, "c", env); }),
              "Choose at least one Google service to connect.");
    env.unset("GOOGLE_CLIENT_ID");
    EXPECT_EQ(testing::errorMessage([&] { GoogleService::authorizationURL("u", "s", {GoogleCapability::gmail}, "c", env); }),
              "Google OAuth is not configured. Add the Desktop OAuth credentials in Settings.");
}

TEST(GooglePkce, VerifierAndChallenge) {
    // RFC 7636, appendix B.
    EXPECT_EQ(GoogleCoding::Pkce::challengeOf("dBjftJeZ4CVP-mB92K27uhbUJU1p1r_wW1gFWFOEjXk"),
              "E9Melhoa2OwvFrEMTJguCHaoeK1t8URWbuGJSstw-cM");
    // Two calls must give different verifiers. The length of 64 lies within the 43 to 128
    // characters PKCE allows, and the alphabet below is the one it permits.
    const auto a = GoogleCoding::Pkce::make();
    const auto b = GoogleCoding::Pkce::make();
    EXPECT_EQ(a.verifier.size(), 64u);
    EXPECT_NE(a.verifier, b.verifier);
    EXPECT_EQ(a.verifier.find_first_not_of("ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-._~"),
              std::string::npos);
    EXPECT_EQ(a.challenge, GoogleCoding::Pkce::challengeOf(a.verifier));
}

// ---- sign-in and tokens ----

class GoogleAccount : public GoogleClientFixture {};

TEST_F(GoogleAccount, ConnectExchangesTheCodeWithItsVerifierAndSavesTheToken) {
    // The two blanks between the scopes must not produce an empty scope in the saved token.
    fake.answer("/token", Json{{"access_token", "at"}, {"expires_in", 100}, {"scope", "openid  email"},
                               {"refresh_token", "rt"}, {"token_type", "Bearer"}});
    auto google = client();
    EXPECT_FALSE(google->isConnected());
    // The returned address comes from the userinfo answer. The scope "fallback" goes unused,
    // because the token answer names its own scopes.
    EXPECT_EQ(google->connect("4/code_x", "http://127.0.0.1:8765", {"fallback"}, "verifier_1"), "ada@example.com");
    const auto exchange = fake.requestsTo("/token").at(0);
    EXPECT_EQ(exchange.method, "POST");
    EXPECT_EQ(exchange.header("content-type"), "application/x-www-form-urlencoded");
    // The whole body is compared: the fields are in alphabetical order, and every character other
    // than a letter or digit is encoded, so '_' becomes %5F and '.' becomes %2E.
    EXPECT_EQ(exchange.body,
              "client%5Fid=123%2Dabc%2Eapps%2Egoogleusercontent%2Ecom&client%5Fsecret=s3cret%5Fvalue&code=4%2Fcode%5Fx"
              "&code%5Fverifier=verifier%5F1&grant%5Ftype=authorization%5Fcode"
              "&redirect%5Furi=http%3A%2F%2F127%2E0%2E0%2E1%3A8765");
    const auto info = fake.requestsTo("/oauth2/v2/userinfo").at(0);
    EXPECT_EQ(info.header("authorization"), "Bearer at");
    // A GET without a body must not announce a content type.
    EXPECT_FALSE(info.header("content-type"));
    const auto saved = GoogleLocalStore::token(7, env);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->scopes, (std::vector<std::string>{"openid", "email"}));
    // Exact equality works because the test clock stands still between the exchange and this
    // check.
    EXPECT_EQ(saved->expiresAt, env.now() + 100s);
    EXPECT_TRUE(google->isConnected());
}

TEST_F(GoogleAccount, TokenAnswersFillTheirGaps) {
    const auto now = env.now();
    // One token answer, and what each field of the token must be when the old refresh token is
    // "kept" and the old scopes are {"old"}.
    struct Case {
        Json answer;
        std::chrono::system_clock::duration lifetime;
        std::vector<std::string> scopes;
        std::string refresh;
        std::string type;
    };
    // The first row lacks everything optional and gets 3600 seconds, the old scopes, the old
    // refresh token and "Bearer". A lifetime sent as text ("120") is ignored in favour of 3600
    // seconds, while 1.5 is kept to the fraction as 1500 ms.
    const std::vector<Case> cases = {
        {Json{{"access_token", "a"}}, 3600s, {"old"}, "kept", "Bearer"},
        {Json{{"access_token", "a"}, {"expires_in", "120"}}, 3600s, {"old"}, "kept", "Bearer"},
        {Json{{"access_token", "a"}, {"expires_in", 1.5}, {"scope", "x y"}, {"refresh_token", "new"}, {"token_type", "mac"}},
         1500ms, {"x", "y"}, "new", "mac"},
    };
    for (const auto& c : cases) {
        const auto token = GoogleService::tokenFrom(c.answer, "kept", {"old"}, now);
        EXPECT_EQ(token.expiresAt - now, c.lifetime) << c.answer.dump();
        EXPECT_EQ(token.scopes, c.scopes);
        EXPECT_EQ(token.refreshToken, c.refresh);
        EXPECT_EQ(token.tokenType, c.type);
    }
    // An access token that is not a string is treated as missing.
    EXPECT_EQ(testing::errorMessage([&] { GoogleService::tokenFrom(Json{{"access_token", 5}}, "", {}, now); }),
              "Google returned no access token.");
}

TEST_F(GoogleAccount, AFirstConnectWithoutRefreshTokenExpiresForGood) {
    fake.answer("/token", Json{{"access_token", "at"}, {"expires_in", 3600}});
    auto google = client();
    google->connect("c", "http://127.0.0.1:8765", {}, "v");
    EXPECT_EQ(GoogleLocalStore::token(7, env)->refreshToken, "");
    // Leaves 3600 - 3541 = 59 seconds, which is inside the margin of 60 in which a refresh is due.
    // There is no refresh token to do it with.
    env.advance(3541s);
    fake.clear();
    EXPECT_EQ(testing::errorMessage([&] { google->healthCheck(); }), "Your Google sign-in expired. Reconnect Google in Settings.");
    EXPECT_TRUE(fake.requests().empty());
    // Being connected means having a stored token, not a usable one, so the account still shows as
    // connected and can be disconnected.
    EXPECT_TRUE(google->isConnected());
}

TEST_F(GoogleAccount, RefreshHappensAtSixtySecondsNotSixtyOne) {
    fake.answer("/v1/userinfo", Json{{"sub", "1"}});
    fake.answer("/token", Json{{"access_token", "fresh"}});
    // The limit is inclusive: with 60 seconds left the token is renewed first, with 61 it is still
    // sent as it is.
    for (const auto& [margin, refreshes] : std::vector<std::pair<std::chrono::seconds, bool>>{{61s, false}, {60s, true}}) {
        saveToken(margin);
        // A new client in each round, so that it starts from the token just saved and not from one
        // held since the round before.
        auto google = client();
        fake.clear();
        google->healthCheck();
        EXPECT_EQ(fake.requestsTo("/token").size(), refreshes ? 1u : 0u) << margin.count();
        EXPECT_EQ(fake.requestsTo("/v1/userinfo").at(0).header("authorization"),
                  refreshes ? "Bearer fresh" : "Bearer access-1");
    }
}

TEST_F(GoogleAccount, RefreshSendsTheStoredRefreshTokenAndKeepsIt) {
    // The slashes and the underscore show that the refresh token is encoded in the form body.
    saveToken(10s, "1//refresh_a");
    fake.answer("/token", Json{{"access_token", "fresh"}, {"expires_in", 900}});
    fake.answer("/v1/userinfo", Json::object());
    auto google = client();
    google->healthCheck();
    EXPECT_EQ(fake.requestsTo("/token").at(0).body,
              "client%5Fid=123%2Dabc%2Eapps%2Egoogleusercontent%2Ecom&client%5Fsecret=s3cret%5Fvalue"
              "&grant%5Ftype=refresh%5Ftoken&refresh%5Ftoken=1%2F%2Frefresh%5Fa");
    const auto saved = GoogleLocalStore::token(7, env);
    EXPECT_EQ(saved->accessToken, "fresh");
    // The answer named neither a refresh token nor scopes, so both are carried over. Losing the
    // refresh token here would force a new sign-in at the next expiry.
    EXPECT_EQ(saved->refreshToken, "1//refresh_a");
    EXPECT_EQ(saved->scopes, (std::vector<std::string>{"openid", "email"}));
    EXPECT_EQ(saved->expiresAt, env.now() + 900s);
}

TEST_F(GoogleAccount, AFailedRefreshLeavesTheOldToken) {
    saveToken(10s);
    const auto before = GoogleLocalStore::token(7, env);
    // The readable error_description is shown in preference to the code in "error".
    fake.answer("/token", 400, R"({"error":"invalid_grant","error_description":"Token has been expired or revoked."})");
    auto google = client();
    EXPECT_EQ(testing::errorMessage([&] { google->healthCheck(); }), "Token has been expired or revoked.");
    EXPECT_EQ(GoogleLocalStore::token(7, env), before);
    // A body that is not JSON must not reach the user, so a fixed message takes its place,
    // whatever the status.
    fake.answer("/token", 500, "<html>");
    EXPECT_EQ(testing::errorMessage([&] { google->healthCheck(); }), "Google authorization failed.");
    fake.answer("/token", 400, "<html><body>Bad Request</body></html>");
    EXPECT_EQ(testing::errorMessage([&] { google->healthCheck(); }), "Google authorization failed.");
    // A 200 answer without an access token is a failure too, and it must not overwrite the stored
    // token.
    fake.answer("/token", Json{{"no", "token"}});
    EXPECT_EQ(testing::errorMessage([&] { google->healthCheck(); }), "Google returned no access token.");
    // After four failures the stored token is as before. The same client tried again each time, so
    // one failure does not block later attempts.
    EXPECT_EQ(GoogleLocalStore::token(7, env), before);
}

TEST_F(GoogleAccount, NoTokenOrNoClientMeansNoRequest) {
    auto google = client();
    EXPECT_EQ(testing::errorMessage([&] { google->healthCheck(); }), "Your Google account is not connected.");
    // Five seconds left means that a refresh is due, but without a client id it cannot be
    // requested.
    saveToken(5s);
    env.unset("GOOGLE_CLIENT_ID");
    auto stale = client();
    EXPECT_EQ(testing::errorMessage([&] { stale->healthCheck(); }), "Your Google sign-in expired. Reconnect Google in Settings.");
    EXPECT_EQ(testing::errorMessage([&] { stale->connect("c", "u", {}, "v"); }), "Google OAuth is not configured.");
    // Covers all three failures above: each was found before anything was sent.
    EXPECT_TRUE(fake.requests().empty());
}

TEST_F(GoogleAccount, AnswerStatusesAndMessages) {
    auto google = connected();
    struct Case {
        int status;
        std::string body;
        std::string message;
    };
    // The message is taken from error.message, then from error_description, and otherwise built
    // from the status. A redirect such as 302 counts as an error too.
    const std::vector<Case> cases = {
        {403, R"({"error":{"code":403,"message":"Insufficient Permission"}})", "Insufficient Permission"},
        {400, R"({"error":"invalid_request","error_description":"Bad thing."})", "Bad thing."},
        {502, "<html><body>Bad gateway</body></html>", "Google returned an error (502)."},
        {404, "", "Google returned an error (404)."},
        {302, "", "Google returned an error (302)."},
    };
    for (const auto& c : cases) {
        fake.answer("/v1/userinfo", c.status, c.body);
        EXPECT_EQ(testing::errorMessage([&] { google->healthCheck(); }), c.message) << c.status;
    }
    // Success without a body, and below a body that is valid JSON but not an object, both give an
    // empty object, so callers can look up keys without checking first.
    fake.answer("/v1/userinfo", 204, "");
    EXPECT_EQ(google->healthCheck(), Json::object());
    fake.answer("/v1/userinfo", 200, "[1,2]");
    EXPECT_EQ(google->healthCheck(), Json::object());
    EXPECT_EQ(testing::errorMessage([&] { google->requestJSON("GET", "not a url"); }), "Invalid Google API URL");
}

TEST_F(GoogleAccount, A401MarksTheTokenStaleAndTheNextRequestRefreshes) {
    // This token is good for an hour by the clock, so any refresh below must come from the 401 and
    // not from its age.
    auto google = connected();
    fake.answerOnce("/v1/userinfo", 401, R"({"error":{"message":"Invalid Credentials"}})");
    fake.answer("/v1/userinfo", Json{{"sub", "1"}});
    fake.answer("/token", Json{{"access_token", "fresh"}});
    // The rejected call fails with Google's message; it is not repeated behind the caller's back.
    EXPECT_EQ(testing::errorMessage([&] { google->healthCheck(); }), "Invalid Credentials");
    EXPECT_TRUE(fake.requestsTo("/token").empty());
    // The stale mark lives in the client's memory alone.
    EXPECT_EQ(GoogleLocalStore::token(7, env)->accessToken, "access-1");  // the file is not written
    google->healthCheck();
    ASSERT_EQ(fake.requestsTo("/token").size(), 1u);
    EXPECT_EQ(fake.requestsTo("/v1/userinfo").back().header("authorization"), "Bearer fresh");
}

TEST_F(GoogleAccount, EightThreadsOnAnExpiringTokenMakeOneRefresh) {
    // Thirty seconds left is within the refresh margin, so each of the eight calls finds a refresh
    // due.
    saveToken(30s);
    fake.answer("/token", Json{{"access_token", "fresh"}});
    // Holds the refresh open long enough for the other threads to arrive while it runs. Without
    // the delay the first could finish early and the test would show nothing about waiting.
    fake.delay("/token", 200ms);
    fake.answer("/v1/userinfo", Json{{"sub", "1"}});
    auto google = client();
    std::atomic<int> ok{0};
    std::vector<std::thread> threads;
    // Every thread is running before any asks, so all ask while the refresh is held.
    std::latch ready(8);
    for (int i = 0; i < 8; ++i)
        threads.emplace_back([&] {
            ready.arrive_and_wait();
            // Checks run on the main thread; the workers only count successes in an atomic.
            if (google->requestJSON("GET", fake.url() + "/v1/userinfo") == Json{{"sub", "1"}}) ++ok;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(ok, 8);
    EXPECT_EQ(fake.requestsTo("/token").size(), 1u);
    // The threads that waited must take the new token, not the one they saw before the refresh
    // began.
    for (const auto& request : fake.requestsTo("/v1/userinfo")) EXPECT_EQ(request.header("authorization"), "Bearer fresh");
}

TEST_F(GoogleAccount, WaitersShareAFailedRefresh) {
    saveToken(30s);
    // Has an error_description but no "error" key; the description alone is enough for the
    // message.
    fake.answer("/token", 400, R"({"error_description":"Revoked."})");
    fake.delay("/token", 200ms);
    auto google = client();
    std::atomic<int> failed{0};
    std::vector<std::thread> threads;
    // Every thread is running before any asks, so all ask while the refresh is held.
    std::latch ready(4);
    for (int i = 0; i < 4; ++i)
        threads.emplace_back([&] {
            ready.arrive_and_wait();
            // Each waiter must see the same error text as the thread that made the request.
            if (testing::errorMessage([&] { google->accessToken(); }) == "Revoked.") ++failed;
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(failed, 4);
    // One request for four failures: a waiter does not start a refresh of its own once the shared
    // one has failed.
    EXPECT_EQ(fake.requestsTo("/token").size(), 1u);
}

TEST_F(GoogleAccount, DisconnectRevokesTheRefreshTokenElseTheAccessToken) {
    // An empty 200 answer is enough for the revocation to succeed.
    fake.answer("/revoke", 200, "");
    for (const auto& [refresh, revoked] :
         std::vector<std::pair<std::string, std::string>>{{"1//r_x", "1%2F%2Fr%5Fx"}, {"", "access%2D1"}}) {
        // Saved again in each round, because disconnecting removes the stored token.
        saveToken(-10s, refresh);  // already expired: the usual case at disconnect
        auto google = client();
        EXPECT_TRUE(google->isConnected());
        fake.clear();
        google->disconnect(true);
        const auto requests = fake.requestsTo("/revoke");
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "POST");
        // The token is sent in the query and encoded, while the POST body stays empty. With no
        // refresh token, "access-1" is revoked instead.
        EXPECT_EQ(requests[0].query(), "token=" + revoked);
        EXPECT_EQ(requests[0].body, "");
        EXPECT_FALSE(google->isConnected());
        EXPECT_FALSE(GoogleLocalStore::token(7, env));
    }
}

TEST_F(GoogleAccount, DisconnectWithoutNetworkStillForgets) {
    saveToken(1h);
    // Port 1 on loopback plays the part of a Google that cannot be reached. The failed revocation
    // must not throw and must not keep the token on this computer.
    auto google = std::make_unique<GoogleService>(7, env, CurlHttpTransport::shared(),
                                                  GoogleEndpoints::allAt("http://127.0.0.1:1"));
    google->disconnect(true);
    EXPECT_FALSE(google->isConnected());
    EXPECT_FALSE(GoogleLocalStore::token(7, env));
}

TEST_F(GoogleAccount, SecretsGoOnlyToHttpsOrLoopback) {
    // With ten seconds left, accessToken() has to refresh, which would send the refresh token and
    // the client secret to the plain http address.
    saveToken(10s);
    GoogleService google(7, env, CurlHttpTransport::shared(), GoogleEndpoints::allAt("http://example.com"));
    const std::string refused =
        "Google addresses must start with https:// (plain http is allowed only for this computer).";
    EXPECT_EQ(testing::errorMessage([&] { google.accessToken(); }), refused);
    // The code exchange carries secrets as well and goes through the same check.
    EXPECT_EQ(testing::errorMessage([&] { google.connect("c", "http://127.0.0.1:8765", {}, "v"); }), refused);
}

// Plays the browser part of a sign-in. It is offered port 8765 but builds the URL and reports its
// result with port 8766, like a listener that had to move to another port, so the test can see
// which address is used afterwards.
class ScriptedListener final : public OAuthCallbackListener {
public:
    OAuthCallbackResult signIn(const std::string& redirectURI, const BuildURL& buildURL) override {
        offered = redirectURI;
        url = buildURL("http://127.0.0.1:8766", "state-1");
        return {"the-code", "http://127.0.0.1:8766"};
    }
    void cancel() override {}
    // What the service passed in and what it built, kept for the checks after the call.
    std::string offered;
    std::string url;
};

TEST_F(GoogleAccount, SignInCarriesThePkceVerifierFromTheConsentPageToTheExchange) {
    fake.answer("/token", Json{{"access_token", "at"}, {"refresh_token", "rt"}});
    auto google = client();
    ScriptedListener listener;
    EXPECT_EQ(google->signIn(listener, {GoogleCapability::gmail}), "ada@example.com");
    EXPECT_EQ(listener.offered, "http://127.0.0.1:8765");
    const auto at = listener.url.find("&code_challenge=");
    ASSERT_NE(at, std::string::npos);
    // Skips the 16 characters of "&code_challenge=". The challenge is a SHA-256 hash of 32 bytes
    // in unpadded base64url, which is 43 characters.
    const std::string challenge = listener.url.substr(at + 16, 43);
    EXPECT_NE(listener.url.find("state=state-1&code_challenge="), std::string::npos);
    EXPECT_NE(listener.url.find("redirect_uri=http://127.0.0.1:8766&"), std::string::npos);
    const std::string body = fake.requestsTo("/token").at(0).body;
    const auto v = body.find("code%5Fverifier=");
    ASSERT_NE(v, std::string::npos);
    // "code%5Fverifier=" is 16 characters long too, and the value ends at the next '&'. Its own
    // characters cannot include an '&', so the cut is exact.
    std::string verifier = body.substr(v + 16, body.find('&', v) - v - 16);
    // Undoes the form encoding for the four marks a verifier may contain besides letters and
    // digits.
    verifier = text::replaceAll(text::replaceAll(text::replaceAll(text::replaceAll(verifier, "%2D", "-"), "%2E", "."),
                                                 "%5F", "_"),
                                "%7E", "~");
    EXPECT_EQ(verifier.size(), 64u);
    // Ties the two ends together: the verifier sent to /token must be the one whose hash was shown
    // on the consent page, or Google would refuse the code.
    EXPECT_EQ(GoogleCoding::Pkce::challengeOf(verifier), challenge);
    // The exchange must name the address the listener really used, the same as in the URL, and not
    // the one it was offered.
    EXPECT_NE(body.find("redirect%5Furi=http%3A%2F%2F127%2E0%2E0%2E1%3A8766"), std::string::npos);
    // The token answer has no scope, so the scopes that were asked for are saved.
    EXPECT_EQ(GoogleLocalStore::token(7, env)->scopes, GoogleService::scopes({GoogleCapability::gmail}));
}

// Fails as a cancelled sign-in does and counts its calls, so a test can tell whether the service
// got as far as the listener.
class RefusingListener final : public OAuthCallbackListener {
public:
    OAuthCallbackResult signIn(const std::string&, const BuildURL&) override {
        ++calls;
        throw OAuthCallbackError("Google sign-in was cancelled.");
    }
    void cancel() override {}
    int calls = 0;
};

TEST_F(GoogleAccount, SignInFailuresComeBeforeAnyExchange) {
    auto google = client();
    RefusingListener listener;
    // An empty choice is refused before the listener is started, so no browser page opens for
    // nothing.
    EXPECT_EQ(testing::errorMessage([&] { google->signIn(listener, {}); }),
              "Choose at least one Google service to connect.");
    EXPECT_EQ(listener.calls, 0);
    // The listener's error reaches the caller with its own message.
    EXPECT_EQ(testing::errorMessage([&] { google->signIn(listener, {GoogleCapability::drive}); }),
              "Google sign-in was cancelled.");
    EXPECT_EQ(listener.calls, 1);
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_FALSE(google->isConnected());
}

TEST_F(GoogleAccount, DisconnectWithoutRevokeSendsNothing) {
    auto google = connected();
    google->disconnect(false);
    // With false the account is forgotten locally without telling Google; the checks below confirm
    // that both the client and the file let go of the token.
    EXPECT_TRUE(fake.requests().empty());
    EXPECT_FALSE(google->isConnected());
    EXPECT_FALSE(GoogleLocalStore::token(7, env));
}

}  // namespace
}  // namespace zorvy
