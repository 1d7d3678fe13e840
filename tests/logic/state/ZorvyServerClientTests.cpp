/*
 * Runs the client for the Zorvy website against a scripted local HTTP server and checks both the
 * requests it sends and what it makes of the answers. Most tests script an answer, call one
 * method, compare the reply or the thrown error, and then inspect the recorded request. Some calls
 * take no account (websitePost, fetchProfile); the others first read the account's token from the
 * credential file. The tests change ZORVY_WEBSITE_URL after the client is built, so the address
 * has to be read anew for each call.
 */
#include "state/ZorvyServerClient.h"

#include "state/KeychainStore.h"
#include "ScriptedWebsite.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using testing::ScriptedAnswer;
using testing::ScriptedWebsite;
using testing::TempDir;

// Sent as the bearer token and also searched for in error texts, so it has to be a string that
// would not turn up there by chance.
constexpr const char* kToken = "tok-3f9a1c-SECRET";
// Starts with a space because the tests join it to "The server at " and the base address.
const std::string kNoReminderApi = " doesn't have the reminder API. Set ZORVY_WEBSITE_URL to your Zorvy website and "
                                   "make sure it's running the latest version.";

// The error `body` throws; a test failure when it throws none.
template <typename Body>
ZorvyServerError errorOf(Body&& body) {
    // Only ZorvyServerError is caught. An exception of another type leaves the helper and fails
    // the test by itself.
    try {
        body();
    } catch (const ZorvyServerError& e) {
        return e;
    }
    // ADD_FAILURE records the failure without ending the test, so a dummy error is returned for
    // the caller to compare.
    ADD_FAILURE() << "no ZorvyServerError";
    return ZorvyServerError("<none>");
}

// A URL on which nothing listens.
std::string closedURL() {
    // The returned string is built before `gone` is destroyed. Its destruction gives up the port,
    // which leaves a well-formed address that nobody answers.
    ScriptedWebsite gone;
    return gone.url();
}

class ZorvyServerTest : public ::testing::Test {
protected:
    ZorvyServerTest() {
        // Home and data folders lie in the temporary directory, so the tests keep their
        // credentials there. The machine id is needed too: without one, saving a token fails, as
        // CredentialFileFailuresBecomeOneMessage shows.
        env.setHome(temp / "home");
        env.set("XDG_DATA_HOME", (temp / "data").string());
        env.setMachineId(std::string("0f3c9e2a71b44d5c8e6a2b1d9c7f0e3a"));
        env.set("ZORVY_WEBSITE_URL", site.url());
    }

    void storeToken(std::int64_t userId, const std::string& token = kToken) { server.saveToken(userId, token); }

    // The order of these members matters. `server` is built from `env`, and the constructor body
    // uses `temp` and `site`; destruction runs the other way round, so `server` goes first.
    TempDir temp;
    FakeEnvironment env;
    ScriptedWebsite site;
    ZorvyServer server{env};
};

// ---- Base URL -----------------------------------------------------------------------------

TEST_F(ZorvyServerTest, WebsiteURLComesFromTheEnvironment) {
    // Unset and empty are different: an unset variable gives the default address, while an empty
    // one stays empty and makes later calls fail. Spaces and tabs around a value are dropped.
    env.unset("ZORVY_WEBSITE_URL");
    EXPECT_EQ(server.websiteURL(), ZorvyServer::defaultWebsiteURL);
    env.set("ZORVY_WEBSITE_URL", " \t" + site.url() + "\t ");
    EXPECT_EQ(server.websiteURL(), site.url());
    env.set("ZORVY_WEBSITE_URL", "");
    EXPECT_EQ(server.websiteURL(), "");
}

TEST_F(ZorvyServerTest, PathsAreAppendedAsText) {
    site.answer("/api/register/", 200, "{}");
    // The path is joined to the address without tidying the slashes. A base that ends in a slash
    // therefore asks for a different path, which needs its own scripted answer.
    site.answer("//api/register/", 200, "{}");
    env.set("ZORVY_WEBSITE_URL", "  " + site.url() + " ");
    EXPECT_EQ(server.websitePost("/api/register/", Json::object()).status, 200);
    env.set("ZORVY_WEBSITE_URL", site.url() + "/");
    EXPECT_EQ(server.websitePost("/api/register/", Json::object()).status, 200);
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].path, "/api/register/");
    EXPECT_EQ(requests[1].path, "//api/register/");
}

// ---- websitePost --------------------------------------------------------------------------

TEST_F(ZorvyServerTest, WebsitePostMapsEveryAnswer) {
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        ZorvyReply expected;
    };
    // A JSON object is passed on whatever the status. In these cases any other body, or none,
    // becomes an empty object for a status below 400 and the rejected message from 400 up: `[1,2]`
    // with 200 gives {}, the JSON string with 400 gives the error.
    const std::vector<Case> cases = {
        {"JSON object", {200, R"({"message":"ok"})"}, {200, Json{{"message", "ok"}}}},
        {"204 empty", {204, ""}, {204, Json::object()}},
        {"201 empty", {201, ""}, {201, Json::object()}},
        {"500 HTML", {500, "<html>oops</html>", "text/html"}, {500, Json{{"error", ZorvyServer::rejectedMessage}}}},
        {"500 JSON", {500, R"({"error":"boom","detail":"x"})"}, {500, Json{{"error", "boom"}, {"detail", "x"}}}},
        {"200 array", {200, "[1,2]"}, {200, Json::object()}},
        {"404 empty", {404, ""}, {404, Json{{"error", ZorvyServer::rejectedMessage}}}},
        {"400 JSON string", {400, "\"no\""}, {400, Json{{"error", ZorvyServer::rejectedMessage}}}},
        {"302 not followed", {302, "", "text/plain", {{"Location", "/api/elsewhere/"}}}, {302, Json::object()}},
    };
    for (const auto& c : cases) {
        // Cleared for each case so that the size check below counts one call. A redirect that was
        // followed would also break that count.
        site.clearRequests();
        site.answer("/api/login/", c.answer);
        const auto reply = server.websitePost("/api/login/", Json{{"email", "a@b.c"}, {"password", " p w "}});
        EXPECT_EQ(reply, c.expected) << c.name;
        const auto requests = site.requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].header("content-type"), "application/json");
        EXPECT_EQ(requests[0].header("authorization"), std::nullopt);
        // The spaces around the password must arrive as typed. Trimming applies to the address and
        // to stored tokens, not to this body.
        EXPECT_EQ(requests[0].body, R"({"email":"a@b.c","password":" p w "})");
    }
}

TEST_F(ZorvyServerTest, WebsitePostReportsUnreachableServiceAs503) {
    // A refused connection, an empty or unreadable address and a scheme other than http all end in
    // the same reply. websitePost does not throw for them, so its caller has one form of result to
    // handle.
    const ZorvyReply unreachable{503, Json{{"error", ZorvyServer::cantReachMessage}}};
    for (const std::string& base : {closedURL(), std::string(""), std::string("not a url"),
                                    std::string("ftp://127.0.0.1"), std::string("file://")}) {
        env.set("ZORVY_WEBSITE_URL", base);
        EXPECT_EQ(server.websitePost("/api/login/", Json::object()), unreachable) << base;
    }
}

TEST_F(ZorvyServerTest, SecretsGoOnlyOverHttpsOrToLoopback) {
    // This host is not loopback, so plain http is refused. websitePost reports it as a 503 reply,
    // while fetchProfile and createReminder throw an error with the same text.
    env.set("ZORVY_WEBSITE_URL", "http://zorvy.example");
    const std::string refusal =
        "The Zorvy website address http://zorvy.example must start with https:// (plain http is allowed only for "
        "this computer).";
    EXPECT_EQ(server.websitePost("/api/login/", Json{{"password", "pw"}}), (ZorvyReply{503, Json{{"error", refusal}}}));
    EXPECT_EQ(errorOf([&] { server.fetchProfile(kToken); }).message(), refusal);
    // Without a stored token createReminder would fail as not linked and never show the address
    // error. The account itself is in order here, hence notConnected stays false.
    storeToken(1);
    const auto error = errorOf([&] { server.createReminder(1, "x", "y"); });
    EXPECT_EQ(error.message(), refusal);
    EXPECT_FALSE(error.notConnected());

    // Loopback names and addresses may use plain http.
    site.answer("/api/me/", 200, R"({"email":"a@b.c"})");
    for (const char* host : {"localhost", "127.0.0.1"}) {
        env.set("ZORVY_WEBSITE_URL", std::string("http://") + host + ":" + std::to_string(site.port()));
        EXPECT_EQ(server.fetchProfile(kToken), (Json{{"email", "a@b.c"}})) << host;
    }
    EXPECT_TRUE(isLoopbackHost("::1"));
    EXPECT_TRUE(isLoopbackHost("127.8.9.10"));
    EXPECT_FALSE(isLoopbackHost("128.0.0.1"));
    EXPECT_FALSE(isLoopbackHost("localhost.zorvy.example"));
    // The brackets are URL syntax for an IPv6 address. The parsed host comes without them, in the
    // form that isLoopbackHost accepts.
    EXPECT_EQ(parseHttpUrl("http://[::1]:8080/x")->host, "::1");
}

// ---- fetchProfile -------------------------------------------------------------------------

TEST_F(ZorvyServerTest, FetchProfileAcceptsOnlyA200Object) {
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        bool accepted;
    };
    // Both conditions must hold, status 200 and an object as body: 201 with an object fails, and
    // so does 200 with an array. The failures share one message, so the server's own "no" in the
    // 401 case is not shown.
    const std::vector<Case> cases = {
        {"200 object", {200, R"({"email":"a@b.c","first_name":"Ann"})"}, true},
        {"201 object", {201, R"({"email":"a@b.c"})"}, false},
        {"200 HTML", {200, "<html></html>", "text/html"}, false},
        {"200 array", {200, "[]"}, false},
        {"200 empty", {200, ""}, false},
        {"401 object", {401, R"({"error":"no"})"}, false},
        {"302", {302, "", "text/plain", {{"Location", "/api/elsewhere/"}}}, false},
    };
    for (const auto& c : cases) {
        site.clearRequests();
        site.answer("/api/me/", c.answer);
        if (c.accepted) {
            EXPECT_EQ(server.fetchProfile(kToken), JSONText::parseObject(c.answer.body)) << c.name;
        } else {
            const auto error = errorOf([&] { server.fetchProfile(kToken); });
            EXPECT_EQ(error.message(), ZorvyServer::profileFailedMessage) << c.name;
            // Even the 401 leaves notConnected false here, unlike in the calls that use a stored
            // token.
            EXPECT_FALSE(error.notConnected());
        }
        const auto requests = site.requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].path, "/api/me/");
        EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + kToken);
        EXPECT_EQ(requests[0].header("content-type"), std::nullopt);
    }
}

TEST_F(ZorvyServerTest, FetchProfileFailuresBeforeAnAnswer) {
    // The two failures differ in type: an unreadable address is a ZorvyServerError, while a failed
    // connection comes through as HttpTransportError. websitePost folds both into its 503 reply.
    env.set("ZORVY_WEBSITE_URL", "not a url");
    EXPECT_EQ(errorOf([&] { server.fetchProfile(kToken); }).message(), "Invalid Zorvy website URL");
    env.set("ZORVY_WEBSITE_URL", closedURL());
    try {
        server.fetchProfile(kToken);
        FAIL() << "no error";
    } catch (const HttpTransportError& e) {
        EXPECT_EQ(std::string(e.what()).find(kToken), std::string::npos);
    }
    // A token that would break the header is never sent.
    env.set("ZORVY_WEBSITE_URL", site.url());
    // CR LF ends a header line, so the rest would be read as a header of its own. The address
    // points to the running site again, so an attempt to send would show up in its requests.
    EXPECT_THROW(server.fetchProfile("abc\r\nX-Injected: 1"), HttpTransportError);
    EXPECT_TRUE(site.requests().empty());
}

// ---- Tokens -------------------------------------------------------------------------------

TEST_F(ZorvyServerTest, TokensAreStoredPerAccount) {
    EXPECT_FALSE(server.hasToken(3));
    EXPECT_EQ(server.getToken(3), std::nullopt);
    // The token is trimmed before it is stored. The direct read two lines below fixes the service
    // and account names; with other names, tokens saved earlier would no longer be found.
    server.saveToken(3, " \tabc\t ");
    EXPECT_EQ(server.getToken(3), "abc");
    EXPECT_EQ(KeychainStore::getPassword("Zorvy AI Server", "user:3:token", env), "abc");
    EXPECT_TRUE(server.hasToken(3));
    EXPECT_FALSE(server.hasToken(4));

    // A blank token is ignored: it neither replaces the stored one nor deletes it.
    server.saveToken(3, " \t ");
    EXPECT_EQ(server.getToken(3), "abc");

    server.deleteToken(3);
    EXPECT_FALSE(server.hasToken(3));
    EXPECT_EQ(ZorvyServer::tokenKey(3), "user:3:token");
}

TEST_F(ZorvyServerTest, CredentialFileFailuresBecomeOneMessage) {
    // Without a machine id the token cannot be saved, and the storage failure reaches the caller
    // as a ZorvyServerError with one general message.
    env.setMachineId(std::nullopt);
    const auto saveError = errorOf([&] { server.saveToken(1, kToken); });
    EXPECT_EQ(saveError.message(), ZorvyServer::credentialsUnavailableMessage);
    EXPECT_FALSE(saveError.notConnected());

    // A folder where the file should be: unreadable.
    env.setMachineId(std::string("0f3c9e2a71b44d5c8e6a2b1d9c7f0e3a"));
    fs::create_directories(KeychainStore::filePath(env));
    EXPECT_EQ(errorOf([&] { server.getToken(1); }).message(), ZorvyServer::credentialsUnavailableMessage);
    EXPECT_EQ(errorOf([&] { server.deleteToken(1); }).message(), ZorvyServer::credentialsUnavailableMessage);
    // hasToken and webAppStoredTokens answer with nothing when the file cannot be read, whereas
    // the other calls throw. notConnected stays false, because an unreadable file does not tell
    // whether the account is linked.
    EXPECT_FALSE(server.hasToken(1));
    const auto requestError = errorOf([&] { server.createReminder(1, "x", "y"); });
    EXPECT_EQ(requestError.message(), ZorvyServer::credentialsUnavailableMessage);
    EXPECT_FALSE(requestError.notConnected());
    EXPECT_TRUE(server.webAppStoredTokens(1).empty());
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(ZorvyServerTest, WebAppTokensAreDistinctAndSkipTheExcludedAccount) {
    // Writes under the service name that webAppStoredTokens reads, which is not the one that
    // saveToken uses.
    const auto put = [&](const std::string& account, const std::string& value) {
        KeychainStore::setPassword("Reriz Ododi Server", account, value, env);
    };
    put("user:2:token", "shared");
    put("user:1:token", "shared");
    put("user:3:token", "three");
    put("user:4:token", "");
    put("user:5:token", "excluded");
    put("user:6", "wrong shape");
    put("admin:7:token", "wrong shape");
    KeychainStore::setPassword("Zorvy AI Server", "user:8:token", "other service", env);
    // Two of the eight entries remain. The value `shared` counts once; the empty value, account 5,
    // the two account names of another form and the entry of the other service drop out.
    EXPECT_EQ(server.webAppStoredTokens(5), (std::vector<std::string>{"shared", "three"}));
}

// ---- Authorised calls ---------------------------------------------------------------------

TEST_F(ZorvyServerTest, ReminderAnswersMapToRepliesOrErrors) {
    struct Case {
        const char* name;
        ScriptedAnswer answer;
        std::optional<Json> reply;  // nothing: an error is expected
        std::string message = {};
        bool notConnected = false;
    };
    const std::string base = site.url();
    // A 401 means an expired session, whatever the body. Otherwise an object with a 2xx status is
    // the reply, even with an `error` key, and with an error status its `error` text is the
    // message, even when empty. A body that is no object gives the missing-API message for 403,
    // 404 and 405 and the status number for 200 and 500. An empty body is treated like an empty
    // object, which is why the empty 404 differs from the HTML one.
    const std::vector<Case> cases = {
        {"200 object", {200, R"({"id":5})"}, Json{{"id", 5}}},
        {"201 object with error key", {201, R"({"error":"ignored"})"}, Json{{"error", "ignored"}}},
        {"204 empty", {204, ""}, Json::object()},
        {"200 HTML", {200, "<html>ok</html>", "text/html"}, std::nullopt, "The Zorvy website returned an error (200)."},
        {"200 array", {200, "[1]"}, std::nullopt, "The Zorvy website returned an error (200)."},
        {"404 HTML", {404, "<html>404</html>", "text/html"}, std::nullopt, "The server at " + base + kNoReminderApi},
        {"403 HTML", {403, "denied", "text/plain"}, std::nullopt, "The server at " + base + kNoReminderApi},
        {"405 HTML", {405, "no", "text/plain"}, std::nullopt, "The server at " + base + kNoReminderApi},
        {"401 object", {401, R"({"error":"bad token"})"}, std::nullopt, ZorvyServer::sessionExpiredMessage, true},
        {"401 HTML", {401, "<html/>", "text/html"}, std::nullopt, ZorvyServer::sessionExpiredMessage, true},
        {"500 error text", {500, R"({"error":"Bad time"})"}, std::nullopt, "Bad time"},
        {"400 empty error text", {400, R"({"error":""})"}, std::nullopt, ""},
        {"500 error not text", {500, R"({"error":5})"}, std::nullopt, "The Zorvy website rejected the request."},
        {"500 HTML", {500, "<html/>", "text/html"}, std::nullopt, "The Zorvy website returned an error (500)."},
        {"404 empty", {404, ""}, std::nullopt, "The Zorvy website rejected the request."},
        {"302 not followed",
         {302, "", "text/plain", {{"Location", "/api/elsewhere/"}}},
         std::nullopt,
         "The Zorvy website rejected the request."},
    };
    storeToken(9);
    // Gives the redirect target a good answer, so that following it would turn the 302 case into a
    // success and fail the test.
    site.answer("/api/elsewhere/", 200, R"({"id":1})");
    for (const auto& c : cases) {
        site.clearRequests();
        site.answer("/api/reminders/", c.answer);
        if (c.reply) {
            EXPECT_EQ(server.createReminder(9, "Call mum", "2026-12-16T09:00:00"), *c.reply) << c.name;
        } else {
            const auto error = errorOf([&] { server.createReminder(9, "Call mum", "2026-12-16T09:00:00"); });
            EXPECT_EQ(error.message(), c.message) << c.name;
            EXPECT_EQ(error.notConnected(), c.notConnected) << c.name;
            EXPECT_EQ(error.message().find(kToken), std::string::npos);
        }
        const auto requests = site.requests();
        ASSERT_EQ(requests.size(), 1u) << c.name;
        EXPECT_EQ(requests[0].method, "POST");
        EXPECT_EQ(requests[0].path, "/api/reminders/");
        EXPECT_EQ(requests[0].header("authorization"), std::string("Bearer ") + kToken);
        EXPECT_EQ(requests[0].header("content-type"), "application/json");
        // Keys are written in sorted order, so remind_at comes first although the text is the
        // first argument.
        EXPECT_EQ(requests[0].body, R"({"remind_at":"2026-12-16T09:00:00","text":"Call mum"})");
    }
    // Two of the cases above were 401 answers, after which a deletion would be most likely.
    EXPECT_TRUE(server.hasToken(9)) << "the client never deletes a token itself";
}

TEST_F(ZorvyServerTest, AuthorisedCallsNeedAStoredToken) {
    const auto error = errorOf([&] { server.createReminder(1, "x", "y"); });
    EXPECT_EQ(error.message(), ZorvyServer::notLinkedMessage);
    EXPECT_TRUE(error.notConnected());
    EXPECT_TRUE(errorOf([&] { server.telegramConnect(1, "42"); }).notConnected());
    EXPECT_TRUE(errorOf([&] { server.telegramDisconnect(1); }).notConnected());
    // Asking for the status is not an error for an account without a token. It gets a full answer
    // with signed_in false, while connecting and disconnecting throw.
    EXPECT_EQ(server.telegramStatus(1), (Json{{"connected", false}, {"verified", false}, {"signed_in", false}}));
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(ZorvyServerTest, AuthorisedCallFailuresBeforeAnAnswer) {
    storeToken(1);
    env.set("ZORVY_WEBSITE_URL", "not a url");
    // The message holds the whole joined URL, path included; fetchProfile leaves the address out
    // of its own.
    EXPECT_EQ(errorOf([&] { server.createReminder(1, "x", "y"); }).message(),
              "Invalid Zorvy website URL: not a url/api/reminders/");
    const std::string closed = closedURL();
    env.set("ZORVY_WEBSITE_URL", closed);
    const auto error = errorOf([&] { server.telegramStatus(1); });
    // Here a failed connection does become a ZorvyServerError, naming the base address. The token
    // is still stored, so notConnected is false.
    EXPECT_EQ(error.message(), "Can't reach the Zorvy website at " + closed + ". Make sure it is running.");
    EXPECT_FALSE(error.notConnected());
}

TEST_F(ZorvyServerTest, TelegramLinkOperations) {
    storeToken(2);
    site.answer("/api/telegram/status/", 200, R"({"connected":true,"verified":false,"bot_username":"@zorvy_bot"})");
    site.answer("/api/telegram/connect/", 200, R"({"connected":true})");
    site.answer("/api/telegram/disconnect/", 200, "");

    // signed_in is not in the website's answers. The client adds it to each of the three, even to
    // the empty body of the disconnect call.
    EXPECT_EQ(server.telegramStatus(2), (Json{{"connected", true},
                                              {"verified", false},
                                              {"bot_username", "@zorvy_bot"},
                                              {"signed_in", true}}));
    // The id is trimmed and sent as a JSON string, not as a number.
    EXPECT_EQ(server.telegramConnect(2, " \t12345 "), (Json{{"connected", true}, {"signed_in", true}}));
    EXPECT_EQ(server.telegramDisconnect(2), (Json{{"signed_in", true}}));

    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 3u);
    EXPECT_EQ(requests[0].method, "GET");
    EXPECT_EQ(requests[0].body, "");
    EXPECT_EQ(requests[0].header("content-type"), std::nullopt);
    EXPECT_EQ(requests[1].method, "POST");
    EXPECT_EQ(requests[1].body, R"({"telegram_user_id":"12345"})");
    EXPECT_EQ(requests[1].header("content-type"), "application/json");
    EXPECT_EQ(requests[2].method, "POST");
    EXPECT_EQ(requests[2].path, "/api/telegram/disconnect/");
    // A POST without arguments has neither a body nor a Content-Type: the header goes with the
    // JSON body, not with the method.
    EXPECT_EQ(requests[2].body, "");
    EXPECT_EQ(requests[2].header("content-type"), std::nullopt);
    for (const auto& r : requests) EXPECT_EQ(r.header("authorization"), std::string("Bearer ") + kToken);

    // With a stored token a 401 does throw from telegramStatus; the signed_in false answer is for
    // an account that has no token.
    site.answer("/api/telegram/status/", 401, R"({"error":"expired"})");
    EXPECT_TRUE(errorOf([&] { server.telegramStatus(2); }).notConnected());
}

}  // namespace
}  // namespace zorvy
