// The Microsoft 365 client against loopback identity-platform and Graph fakes, a real
// credential file and a scripted clock.
#include "MicrosoftTestSupport.h"

#include "common/Sha256.h"
#include "common/Text.h"

#include <gmock/gmock.h>

namespace zorvy::testing {
namespace {

using apps::MicrosoftGraphService;
using ::testing::HasSubstr;
using ::testing::Not;
using Items = std::vector<std::pair<std::string, std::string>>;

// The order counts, since the authorise address and both token request bodies are compared as
// whole text. Those bodies spell the list out again in encoded form, so a changed scope must be
// changed there too. offline_access is what makes the identity platform issue a refresh token.
constexpr const char* kScopes =
    "openid profile email offline_access User.Read Mail.ReadWrite Mail.Send Calendars.ReadWrite "
    "Files.ReadWrite.All Sites.Read.All Contacts.ReadWrite";
// The tenant part is "common" because configure() without an argument saves a blank tenant, which
// becomes "common".
constexpr const char* kTokenPath = "/common/oauth2/v2.0/token";

// Records what it is asked to send and answers 200 with an empty object.
class RecordingTransport final : public HttpTransport {
public:
    // Stands in for the network where the exact header list and a missing body matter. The empty
    // object lets api() finish as a success.
    HttpResponse send(const HttpRequest& request) override {
        requests.push_back(request);
        return {200, "{}"};
    }
    std::vector<HttpRequest> requests;
};

class MicrosoftGraphServiceTest : public MicrosoftFixture {
protected:
    // Saves the client ID that the expected token request bodies contain. Tests that leave this
    // out rely on a token that is not due, or on a record without a refresh token.
    void configure(const std::string& tenant = "") { MicrosoftGraphService::setConfiguration("client-1", tenant, env); }
    // The Graph requests the fake received (identity requests left out).
    std::vector<WebsiteRequest> graphRequests() {
        std::vector<WebsiteRequest> out;
        for (const auto& request : site.requests())
            if (text::startsWith(request.path, "/v1.0/")) out.push_back(request);
        return out;
    }
    // Matches the end of the path, so a token request is found whichever tenant it names.
    std::vector<WebsiteRequest> tokenRequests() {
        std::vector<WebsiteRequest> out;
        for (const auto& request : site.requests())
            if (text::endsWith(request.path, "/oauth2/v2.0/token")) out.push_back(request);
        return out;
    }
};

TEST_F(MicrosoftGraphServiceTest, ConfigurationFromVariablesAndTheStore) {
    using Configuration = MicrosoftGraphService::Configuration;
    EXPECT_EQ(MicrosoftGraphService::configuration(env), std::nullopt);
    // The client ID is trimmed before the test for emptiness, so whitespace alone is refused. The
    // read that follows shows that the failed call left no usable configuration behind.
    EXPECT_EQ(graphError([&] { MicrosoftGraphService::setConfiguration(" \n", "contoso", env); }),
              "Microsoft 365 needs an Entra application client ID.");
    EXPECT_EQ(MicrosoftGraphService::configuration(env), std::nullopt);

    // Both values are trimmed, and the blank tenant is written to the store as "common", not just
    // replaced when read.
    MicrosoftGraphService::setConfiguration("  client-1 \n", "  ", env);
    EXPECT_EQ(MicrosoftGraphService::configuration(env), (Configuration{"client-1", "common"}));
    EXPECT_EQ(KeychainStore::getPassword(MicrosoftGraphService::keychainService, "tenant", env), "common");

    // The variable replaces the tenant alone; the client ID still comes from the store.
    env.set("ZORVY_MICROSOFT_TENANT", "contoso.onmicrosoft.com");
    EXPECT_EQ(MicrosoftGraphService::configuration(env), (Configuration{"client-1", "contoso.onmicrosoft.com"}));
    env.set("ZORVY_MICROSOFT_TENANT", "");
    EXPECT_EQ(MicrosoftGraphService::configuration(env), (Configuration{"client-1", "common"}));
    // A set client-id variable wins, unchanged, and an empty one means no configuration.
    env.set("ZORVY_MICROSOFT_CLIENT_ID", " env-client ");
    EXPECT_EQ(MicrosoftGraphService::configuration(env), (Configuration{" env-client ", "common"}));
    // An empty tenant variable still left a usable configuration, but an empty client ID variable
    // hides the stored "client-1" and so switches the integration off.
    env.set("ZORVY_MICROSOFT_CLIENT_ID", "");
    EXPECT_EQ(MicrosoftGraphService::configuration(env), std::nullopt);
}

TEST_F(MicrosoftGraphServiceTest, AuthoriseAddressCarriesEightItemsInOrder) {
    EXPECT_EQ(graphError([&] { MicrosoftGraphService::authorizationURL("s", "v", env, microsoft); }),
              "Configure Microsoft 365 in Settings first.");
    // The hyphen and dots are chosen to show that the tenant is escaped as a path part: - becomes
    // %2D and . becomes %2E.
    configure("contoso-ltd.onmicrosoft.com");
    const std::string verifier = apps::ConnectedAppService::codeVerifier();
    const std::string url = MicrosoftGraphService::authorizationURL("state 1", verifier, env, microsoft);

    EXPECT_TRUE(text::startsWith(url, site.url() + "/contoso%2Dltd%2Eonmicrosoft%2Ecom/oauth2/v2.0/authorize?")) << url;
    // The items are compared decoded and in order. The address carries only the SHA-256 challenge;
    // the verifier itself is first sent with the code exchange, which lets the identity platform
    // tie the two requests together.
    EXPECT_EQ(queryItems(url), (Items{{"client_id", "client-1"},
                                      {"response_type", "code"},
                                      {"redirect_uri", "http://127.0.0.1:8765"},
                                      {"response_mode", "query"},
                                      {"scope", kScopes},
                                      {"state", "state 1"},
                                      {"code_challenge", SHA256Hex::base64URL(verifier)},
                                      {"code_challenge_method", "S256"}}));
    // These checks read the raw text, because decoding hides how a value was written. The redirect
    // address keeps its colons and slashes here, unlike in the form body of the code exchange, and
    // spaces are %20, not +.
    EXPECT_THAT(url, HasSubstr("&redirect_uri=http://127.0.0.1:8765&"));
    EXPECT_THAT(url, HasSubstr("scope=openid%20profile%20email"));
    EXPECT_THAT(url, HasSubstr("state=state%201&"));
    // A SHA-256 digest has 32 bytes, which base64 writes as 43 characters and one = of padding.
    // PKCE requires the form without padding.
    EXPECT_EQ(SHA256Hex::base64URL(verifier).find('='), std::string::npos);
}

TEST_F(MicrosoftGraphServiceTest, CodeExchangeStoresTheAnswerAndReadsTheProfile) {
    // No configuration exists yet, so connect() stops before it contacts anyone.
    EXPECT_EQ(graphError([&] { graph().connect("code", "verifier"); }), "Microsoft 365 is not configured.");
    configure();
    site.answer(kTokenPath, 200,
                R"({"token_type": "Bearer", "access_token": "at-1", "refresh_token": "rt-1", "expires_in": 3599})");
    site.answer("/v1.0/me", 200,
                R"({"id": "u-1", "displayName": "Ali Karimov", "mail": null, "userPrincipalName": "ali@contoso.com"})");

    // The code contains a dot, a slash and a plus so that the body below shows each one escaped. A
    // plus left as it is would be decoded as a space in a form.
    const Json profile = graph().connect("M.code/1+2", "verifier-1");
    EXPECT_EQ(profile["displayName"], "Ali Karimov");
    // A null mail is passed on as null; connect() does not fill it from userPrincipalName.
    EXPECT_TRUE(profile["mail"].is_null());

    const auto tokens = tokenRequests();
    // ASSERT stops the test here, since indexing an empty vector below would be undefined.
    ASSERT_EQ(tokens.size(), 1u);
    EXPECT_EQ(tokens[0].method, "POST");
    EXPECT_EQ(tokens[0].header("content-type"), "application/x-www-form-urlencoded");
    // The client identifies itself by client_id in the body, with no credentials in a header.
    EXPECT_EQ(tokens[0].header("authorization"), std::nullopt);
    // Names and values keep only ASCII letters and digits; one redirect for listener,
    // authorise request and code exchange.
    EXPECT_EQ(tokens[0].body,
              "client%5Fid=client%2D1&grant%5Ftype=authorization%5Fcode&code=M%2Ecode%2F1%2B2"
              "&redirect%5Furi=http%3A%2F%2F127%2E0%2E0%2E1%3A8765&code%5Fverifier=verifier%2D1"
              "&scope=openid%20profile%20email%20offline%5Faccess%20User%2ERead%20Mail%2EReadWrite%20Mail%2ESend"
              "%20Calendars%2EReadWrite%20Files%2EReadWrite%2EAll%20Sites%2ERead%2EAll%20Contacts%2EReadWrite");

    const auto reads = graphRequests();
    ASSERT_EQ(reads.size(), 1u);
    EXPECT_EQ(reads[0].target, "/v1.0/me?$select=id,displayName,mail,userPrincipalName");
    // The profile is read with the token that the exchange has just returned.
    EXPECT_EQ(reads[0].header("authorization"), "Bearer at-1");
    EXPECT_EQ(reads[0].header("accept"), "application/json");

    // The whole answer is kept, with the time of saving.
    const Json record = *storedRecord();
    EXPECT_EQ(record["token_type"], "Bearer");
    EXPECT_EQ(record["refresh_token"], "rt-1");
    // The time is in seconds since the epoch and equals the start because the scripted clock has
    // not moved. The refresh rule counts from this value.
    EXPECT_DOUBLE_EQ(record["saved_at"].get<double>(), static_cast<double>(start.count()));
}

TEST_F(MicrosoftGraphServiceTest, AFailedProfileReadKeepsTheToken) {
    configure();
    site.answer(kTokenPath, 200, R"({"access_token": "at-1", "expires_in": 3600})");
    site.answer("/v1.0/me", 401, R"({"error": {"code": "InvalidAuthenticationToken", "message": "Access token is empty."}})");
    // The token is saved before the profile is read, so connect() can throw and still leave the
    // account connected. A caller must not take the exception to mean that nothing was stored.
    EXPECT_EQ(graphError([&] { graph().connect("code", "v"); }), "Access token is empty.");
    EXPECT_TRUE(graph().isConnected());
}

TEST_F(MicrosoftGraphServiceTest, TokenEndpointRefusals) {
    struct Case {
        int status;
        const char* body;
        const char* message;
    };
    // An "error" field means refusal even with status 200. The description is shown only when it
    // is text; a number, a missing description or an HTML page gives the general message.
    const std::vector<Case> cases = {
        {400, R"({"error": "invalid_grant", "error_description": "AADSTS50148: The code_verifier does not match."})",
         "AADSTS50148: The code_verifier does not match."},
        {200, R"({"error": "invalid_request"})", "Microsoft sign-in failed."},
        {400, R"({"error": "x", "error_description": 7})", "Microsoft sign-in failed."},
        {502, "<html>Bad gateway</html>", "Microsoft sign-in failed."},
    };
    configure();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        site.answer(kTokenPath, c.status, c.body);
        EXPECT_EQ(graphError([&] { graph().connect("code", "v"); }), c.message);
        // A refusal must leave no record, otherwise the account would count as connected
        // afterwards.
        EXPECT_EQ(storedRecord(), std::nullopt);
    }
    EXPECT_TRUE(graphRequests().empty());
}

TEST_F(MicrosoftGraphServiceTest, RefreshFromThreeThousandFourHundredEightySecondsOn) {
    configure();
    connectWithToken();
    site.answer("/v1.0/me", 200, R"({"id": "u-1"})");

    // A token is renewed 120 seconds before it expires: 3600 - 120 = 3480, so at 3479 it is still
    // used as it is.
    env.advance(std::chrono::seconds(3479));
    graph().healthCheck();
    EXPECT_TRUE(tokenRequests().empty());
    EXPECT_EQ(graphRequests().back().target, "/v1.0/me?$select=id,displayName");
    EXPECT_EQ(graphRequests().back().header("authorization"), "Bearer at-1");

    // Due from T + 3480 s; an answer without a refresh token keeps the earlier one.
    env.advance(std::chrono::seconds(1));
    site.answer(kTokenPath, 200, R"({"access_token": "at-2", "expires_in": 3600})");
    // One call does both steps: it renews the token first and then reads the profile with the new
    // one.
    EXPECT_EQ(graph().healthCheck(), Json::parse(R"({"id": "u-1"})"));
    const auto tokens = tokenRequests();
    ASSERT_EQ(tokens.size(), 1u);
    // A refresh sends neither the redirect address nor a verifier; those belong to the code
    // exchange.
    EXPECT_EQ(tokens[0].body,
              "client%5Fid=client%2D1&grant%5Ftype=refresh%5Ftoken&refresh%5Ftoken=rt%2D1&scope=openid%20profile%20email"
              "%20offline%5Faccess%20User%2ERead%20Mail%2EReadWrite%20Mail%2ESend%20Calendars%2EReadWrite"
              "%20Files%2EReadWrite%2EAll%20Sites%2ERead%2EAll%20Contacts%2EReadWrite");
    EXPECT_EQ(graphRequests().back().header("authorization"), "Bearer at-2");
    const Json record = *storedRecord();
    EXPECT_EQ(record["access_token"], "at-2");
    // The answer had no refresh token, so the earlier one is carried over. Without that, the next
    // due refresh would have nothing to send.
    EXPECT_EQ(record["refresh_token"], "rt-1");
    // Saving again restarts the count, so the new token is due at 3480 + 3480 = 6960 seconds after
    // the start.
    EXPECT_DOUBLE_EQ(record["saved_at"].get<double>(), static_cast<double>(start.count() + 3480));

    // The new record is used unchanged until its own due time.
    site.clearRequests();
    // Now 6480 seconds after the start, which is before 6960. Had the old saving time been kept,
    // this call would refresh again.
    env.advance(std::chrono::seconds(3000));
    graph().healthCheck();
    EXPECT_TRUE(tokenRequests().empty());
}

TEST_F(MicrosoftGraphServiceTest, RefreshRuleEdges) {
    const auto now = std::chrono::system_clock::time_point(start);
    struct Case {
        const char* record;
        std::int64_t secondsLater;
        bool due;
    };
    // Due means now >= saved_at + expires_in - 120. With 600 that is 600 - 120 = 480 seconds. A
    // missing lifetime, or one given as text such as "60", counts as 3600, so it is due at 3480. A
    // saving time that is missing or is text makes the record due at once. The saved_at numbers
    // equal the scripted start, so a change to one needs the other.
    const std::vector<Case> cases = {
        {R"({"saved_at": 1796083200, "expires_in": 3600})", 3479, false},
        {R"({"saved_at": 1796083200, "expires_in": 3600})", 3480, true},
        {R"({"saved_at": 1796083200})", 3479, false},
        {R"({"saved_at": 1796083200})", 3480, true},
        {R"({"saved_at": 1796083200, "expires_in": "60"})", 3479, false},
        {R"({"saved_at": 1796083200, "expires_in": 600})", 480, true},
        {R"({"access_token": "a"})", 0, true},
        {R"({"saved_at": "1796083200"})", 0, true},
    };
    for (const Case& c : cases)
        EXPECT_EQ(MicrosoftGraphService::shouldRefresh(Json::parse(c.record), now + std::chrono::seconds(c.secondsLater)),
                  c.due)
            << c.record << " +" << c.secondsLater;
}

TEST_F(MicrosoftGraphServiceTest, DueRefreshWithoutRefreshTokenOrWithFailureKeepsTheOldRecord) {
    configure();
    site.answer("/v1.0/me", 200, R"({"id": "u-1"})");
    // Without saved_at the record is due, but it has no refresh token either. No token request is
    // made and the old access token is tried as it is.
    KeychainStore::setPassword(MicrosoftGraphService::keychainService, "user-7-token", R"({"access_token": "old"})",
                               env);
    graph().healthCheck();
    EXPECT_TRUE(tokenRequests().empty());
    EXPECT_EQ(graphRequests().back().header("authorization"), "Bearer old");

    connectWithToken();
    // Two hours are 7200 seconds, well past the 3480 at which the stored token is due.
    env.advance(std::chrono::hours(2));
    site.answer(kTokenPath, 400, R"({"error": "invalid_grant", "error_description": "The refresh token has expired."})");
    EXPECT_EQ(graphError([&] { graph().healthCheck(); }), "The refresh token has expired.");
    // A failed refresh does not overwrite or delete the record, so a later call can try again.
    EXPECT_EQ((*storedRecord())["access_token"], "at-1");

    // Without a configuration a due refresh cannot run.
    env.set("ZORVY_MICROSOFT_CLIENT_ID", "");
    // The configuration is read only when a refresh is needed, and this record is still due. The
    // wording differs from the one connect() gives without a configuration.
    EXPECT_EQ(graphError([&] { graph().healthCheck(); }), "Microsoft 365 configuration is missing.");
}

TEST_F(MicrosoftGraphServiceTest, StoredTokenStates) {
    struct Case {
        std::optional<std::string> stored;
        const char* message;
        bool connected;
    };
    // No record and JSON that is not an object both count as not connected. Text cut off in the
    // middle is reported as unreadable, without quoting the token fragment in it. The last two
    // rows are objects with no usable access token: api() asks for a reconnect, yet isConnected()
    // is true, so that value does not promise a working token. Their saved_at keeps them from
    // being due.
    const std::vector<Case> cases = {
        {std::nullopt, "Microsoft 365 is not connected.", false},
        {"[1, 2]", "Microsoft 365 is not connected.", false},
        {R"({"access_token": "at-secret-1)", "The saved Microsoft 365 sign-in could not be read.", false},
        {R"({"refresh_token": 5, "saved_at": 1796083200})", "Microsoft 365 needs to be reconnected.", true},
        {R"({"access_token": "", "saved_at": 1796083200})", "Microsoft 365 needs to be reconnected.", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.stored.value_or("(none)"));
        // Clears the record of the previous row. In the first round there is nothing to remove,
        // and that must not fail.
        graph().disconnect();
        if (c.stored) KeychainStore::setPassword(MicrosoftGraphService::keychainService, "user-7-token", *c.stored, env);
        EXPECT_EQ(graphError([&] { graph().api("GET", "/me"); }), c.message);
        EXPECT_EQ(graph().isConnected(), c.connected);
    }
    // Each of these states is found before a request is built, so nothing was sent.
    EXPECT_TRUE(site.requests().empty());
    // Disconnect keeps the configuration.
    configure();
    connectWithToken();
    graph().disconnect();
    EXPECT_FALSE(graph().isConnected());
    EXPECT_TRUE(MicrosoftGraphService::configuration(env).has_value());
}

TEST_F(MicrosoftGraphServiceTest, GraphAnswers) {
    connectWithToken();
    site.answer("/v1.0/me/sendMail", ScriptedAnswer{204, "", "application/json"});
    // Success without content becomes an empty object, so callers can treat the result as JSON in
    // either case.
    EXPECT_EQ(graph().api("POST", "/me/sendMail", Json{{"message", Json::object()}}), Json::object());

    struct Case {
        int status;
        const char* body;
        const char* message;  // "" for success
    };
    // An array and an empty 201 are successes too. For failures, Graph's message is used only if
    // "error" is an object with a text "message"; a number, a plain text error or an HTML page
    // gives the status code instead.
    const std::vector<Case> cases = {
        {200, R"({"value": []})", ""},
        {200, "[1]", ""},
        {201, "", ""},
        {404, R"({"error": {"code": "ErrorItemNotFound", "message": "The specified object was not found in the store."}})",
         "The specified object was not found in the store."},
        {403, R"({"error": {"message": 12}})", "Microsoft Graph returned HTTP 403."},
        {400, R"({"error": "text"})", "Microsoft Graph returned HTTP 400."},
        {500, "<html><body>Server Error</body></html>", "Microsoft Graph returned HTTP 500."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        // Every row is served as text/html, including those with JSON, so the content type must
        // not decide whether the body is parsed.
        site.answer("/v1.0/me/x", c.status, c.body, "text/html");
        EXPECT_EQ(graphError([&] { graph().api("GET", "/me/x"); }), c.message);
    }
    // The body is not valid JSON, so this passes only if status 204 is decided before any parsing.
    EXPECT_EQ(MicrosoftGraphService::graphAnswer(204, "not read"), Json::object());
}

TEST_F(MicrosoftGraphServiceTest, RequestHeadersInOrder) {
    connectWithToken();
    RecordingTransport transport;
    const MicrosoftGraphService service(7, env, transport, microsoft);
    service.api("POST", "/me/messages?$top=5", Json{{"subject", "Hi"}}, {{"ConsistencyLevel", "eventual"}});
    service.api("GET", "/me");
    // The stored token is not due, so no token request is mixed in and the two entries are exactly
    // the two calls.
    ASSERT_EQ(transport.requests.size(), 2u);
    const HttpRequest& post = transport.requests[0];
    EXPECT_EQ(post.url, site.url() + "/v1.0/me/messages?$top=5");
    EXPECT_EQ(post.timeout, std::chrono::milliseconds(30000));
    // The caller's headers go between Accept and Content-Type, and Content-Type is added because
    // there is a body.
    EXPECT_EQ(post.headers, (Items{{"Authorization", "Bearer at-1"},
                                   {"Accept", "application/json"},
                                   {"ConsistencyLevel", "eventual"},
                                   {"Content-Type", "application/json"}}));
    EXPECT_EQ(post.body, R"({"subject":"Hi"})");
    // A GET has no body at all, which differs from an empty one, and so its two headers are just
    // Authorization and Accept.
    EXPECT_EQ(transport.requests[1].body, std::nullopt);
    EXPECT_EQ(transport.requests[1].headers.size(), 2u);
}

TEST_F(MicrosoftGraphServiceTest, SecretsGoOnlyToHttpsOrThisComputer) {
    configure();
    connectWithToken("at-secret");
    // Changed before graph() is called, so the new client gets the plain http address. The
    // loopback fake also uses http and is accepted in the other tests; a remote host is not.
    microsoft.graph = "http://graph.example.com";
    std::string message = graphError([&] { graph().api("GET", "/me"); });
    EXPECT_THAT(message, HasSubstr("https://"));
    // The error text may be shown or logged, so it must not contain the token that was about to be
    // sent.
    EXPECT_THAT(message, Not(HasSubstr("at-secret")));

    microsoft.identity = "http://login.example.com";
    // The identity address is held to the same rule, because the authorisation code travels in the
    // body of the exchange.
    message = graphError([&] { graph().connect("code-secret", "verifier"); });
    EXPECT_THAT(message, HasSubstr("https://"));
    EXPECT_THAT(message, Not(HasSubstr("code-secret")));
    EXPECT_TRUE(site.requests().empty());
}

}  // namespace
}  // namespace zorvy::testing
