/*
 * Runs registration, code resending, verification and both kinds of sign-in against a scripted
 * local website, and checks the result, the requests sent and what is left on disk. Each test
 * scripts an answer per path, calls the service, then looks at the store for the signed-in account
 * and at the server object for the saved token. The two are kept apart: the account is a row in
 * app.db, the token lies in a credential file that depends on the machine id. A script must be set
 * before the call that uses it, and a later answer for a path replaces the earlier one.
 */
#include "state/AccountService.h"

#include "state/AppStore.h"
#include "state/KeychainStore.h"
#include "ScriptedWebsite.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>

namespace zorvy {
namespace {

using testing::ScriptedAnswer;
using testing::ScriptedWebsite;
using testing::TempDir;

// The outer spaces matter: the request test fails if a password is ever trimmed like the other
// fields.
constexpr const char* kPassword = " s3cret pass ";
// Distinctive enough to be searched for in messages, which must not contain it.
constexpr const char* kToken = "session-token-7d1e";

class AccountServiceTest : public ::testing::Test {
protected:
    // The environment is filled in after the server object was built from it. That works because
    // the website address is looked up at request time, which the tests that change it midway also
    // rely on.
    AccountServiceTest() {
        env.setHome(temp / "home");
        env.set("XDG_DATA_HOME", (temp / "data").string());
        env.setMachineId(std::string("7a1b2c3d4e5f60718293a4b5c6d7e8f9"));
        env.set("ZORVY_WEBSITE_URL", site.url());
        store = std::make_unique<AppStore>(temp / "state" / "app.db", env);
    }

    // A complete failure result. Comparing against it also demands that no account is set and that
    // the reason for a forgotten token is empty.
    AccountActionResult failed(std::string message, bool needsVerification) const {
        return AccountActionResult{false, std::move(message), std::nullopt, needsVerification, {}};
    }
    bool credentialFileExists() const { return std::filesystem::exists(KeychainStore::filePath(env)); }

    // Declaration order counts: the server is built from the environment and the service from the
    // server. The store comes last, so it is destroyed first, while its folder and environment
    // still exist.
    TempDir temp;
    FakeEnvironment env;
    ScriptedWebsite site;
    ZorvyServer server{env};
    AccountService accounts{server};
    std::unique_ptr<AppStore> store;
};

// Table of answers that must not sign anyone in, each compared with the whole result. They fix how
// a message is picked from a reply, which fallback each flow uses, and which failures still ask
// for a code.
TEST_F(AccountServiceTest, AnswersWithoutASignInMapToMessages) {
    enum class Flow { registerAccount, resend, verify, login };
    struct Case {
        const char* name;
        Flow flow;
        ScriptedAnswer answer;
        AccountActionResult expected;
    };
    // Success here still needs verification, since registering or resending only leads to a code
    // being mailed.
    const auto ok = [](std::string message) { return AccountActionResult{true, std::move(message), std::nullopt, true, {}}; };
    const auto no = [](std::string message, bool needsVerification = false) {
        return AccountActionResult{false, std::move(message), std::nullopt, needsVerification, {}};
    };
    // In an error reply the "error" field goes before "detail", and being present is enough to
    // win: {"error":" ","message":"Other"} picks the blank error, which trims to nothing and gives
    // "Registration failed." instead of "Other". Values that are not strings are shown as JSON
    // text, so 42 becomes "42", while null counts as absent. Status matters as well: registration
    // accepts 201, but verification with 201 fails even with a user and a token in the body.
    const std::vector<Case> cases = {
        {"register 201 empty", Flow::registerAccount, {201, ""}, ok("Check your email for the verification code.")},
        {"register message", Flow::registerAccount, {200, R"({"message":"  Code sent.\n"})"}, ok("Code sent.")},
        {"register blank message", Flow::registerAccount, {200, R"({"message":" "})"},
         ok("Check your email for the verification code.")},
        {"register number message", Flow::registerAccount, {200, R"({"message":42})"}, ok("42")},
        {"register null message", Flow::registerAccount, {200, R"({"message":null})"},
         ok("Check your email for the verification code.")},
        {"register detail", Flow::registerAccount, {400, R"({"detail":"Email taken"})"}, no("Email taken")},
        {"register blank error wins", Flow::registerAccount, {400, R"({"error":" ","message":"Other"})"},
         no("Registration failed.")},
        {"register error before detail", Flow::registerAccount, {409, R"({"detail":"d","error":"e"})"}, no("e")},
        {"register message only", Flow::registerAccount, {400, R"({"message":"Weak password"})"}, no("Weak password")},
        {"register HTML", Flow::registerAccount, {500, "<html/>", "text/html"}, no("The website rejected the request.")},
        {"register redirect", Flow::registerAccount, {302, "", "text/plain", {{"Location", "/x/"}}},
         no("Registration failed.")},
        {"resend empty", Flow::resend, {200, "{}"}, ok("A new code was sent.")},
        {"resend message", Flow::resend, {202, R"({"message":"Sent again"})"}, ok("Sent again")},
        {"resend error", Flow::resend, {429, R"({"error":"Slow down"})"}, no("Slow down")},
        {"resend nothing usable", Flow::resend, {400, "{}"}, no("Could not resend the code.")},
        {"verify 201 with user", Flow::verify, {201, R"({"user":{"email":"a@b.c"},"token":"t"})"},
         no("Verification failed.", true)},
        {"verify user not object", Flow::verify, {200, R"({"user":"a@b.c"})"}, no("Verification failed.", true)},
        {"verify wrong code", Flow::verify, {400, R"({"error":"Wrong code"})"}, no("Wrong code", true)},
        {"login without user", Flow::login, {200, R"({"message":"Confirm your email first"})"},
         no("Confirm your email first")},
        {"login empty", Flow::login, {200, "{}"}, no("Sign-in failed.")},
        {"login rejected", Flow::login, {401, R"({"detail":"Invalid credentials"})"}, no("Invalid credentials")},
        {"login array detail", Flow::login, {400, R"({"detail":["a","b"]})"}, no(R"(["a","b"])")},
    };
    const std::map<Flow, std::string> paths = {{Flow::registerAccount, "/api/register/"},
                                               {Flow::resend, "/api/resend/"},
                                               {Flow::verify, "/api/verify/"},
                                               {Flow::login, "/api/login/"}};
    for (const auto& c : cases) {
        // Replaces the answer left by the previous case on the same path.
        site.answer(paths.at(c.flow), c.answer);
        AccountActionResult result;
        switch (c.flow) {
            case Flow::registerAccount: result = accounts.registerAccount("Ann", "a@b.c", kPassword); break;
            case Flow::resend: result = accounts.resend("a@b.c"); break;
            case Flow::verify: result = accounts.verify("a@b.c", "123456", *store); break;
            case Flow::login: result = accounts.login("a@b.c", kPassword, *store); break;
        }
        EXPECT_EQ(result, c.expected) << c.name;
    }
    // Checked once for the whole table, as the cases share one store: a single wrongly accepted
    // reply, such as the 201 that carries a user, would leave an account here.
    EXPECT_EQ(store->currentAccount(), std::nullopt);
    EXPECT_FALSE(credentialFileExists());
}

TEST_F(AccountServiceTest, RequestsTrimEverythingButPasswords) {
    site.answer("/api/register/", 200, "{}");
    site.answer("/api/resend/", 200, "{}");
    // Rejections are enough here, because only the requests are examined.
    site.answer("/api/verify/", 400, "{}");
    site.answer("/api/login/", 400, "{}");
    accounts.registerAccount(" Ann Lee\n", "\t a@b.c ", kPassword);
    accounts.resend(" a@b.c\n");
    accounts.verify(" a@b.c ", " 123456\n", *store);
    accounts.login(" a@b.c ", kPassword, *store);
    const auto requests = site.requests();
    ASSERT_EQ(requests.size(), 4u);
    // Bodies are compared as exact text, so key order and the absence of extra fields are checked
    // too.
    EXPECT_EQ(requests[0].body, R"({"email":"a@b.c","name":"Ann Lee","password":" s3cret pass "})");
    EXPECT_EQ(requests[1].body, R"({"email":"a@b.c"})");
    EXPECT_EQ(requests[2].body, R"({"code":"123456","email":"a@b.c"})");
    EXPECT_EQ(requests[3].body, R"({"email":"a@b.c","password":" s3cret pass "})");
}

// The inner scope destroys the scripted website at once, leaving an address where nothing answers.
// Both flows give the same message, but verification keeps asking for a code so the user can try
// again.
TEST_F(AccountServiceTest, UnreachableServiceFailsWithItsMessage) {
    { ScriptedWebsite gone; env.set("ZORVY_WEBSITE_URL", gone.url()); }
    EXPECT_EQ(accounts.login("a@b.c", kPassword, *store),
              failed("Can't reach the Zorvy website. Make sure it is running.", false));
    EXPECT_EQ(accounts.verify("a@b.c", "1", *store),
              failed("Can't reach the Zorvy website. Make sure it is running.", true));
}

TEST_F(AccountServiceTest, ConfirmedAccountsAreSignedInWithTheirToken) {
    struct Case {
        const char* name;
        std::string user;
        // The id stays 0 and is not compared, since the store assigns the real one.
        LocalAccount expected;
    };
    const std::vector<Case> cases = {
        {"first name", R"({"email":"  Ann@Example.COM ","first_name":"Ann","name":"Ann Lee"})",
         {0, "ann@example.com", "Ann", ""}},
        {"name only", R"({"email":"bob@example.com","name":" Bob "})", {0, "bob@example.com", "Bob", ""}},
        {"no name", R"({"email":"cy@example.com"})", {0, "cy@example.com", "", ""}},
    };
    for (const auto& c : cases) {
        // The token is sent with a space on either side and must be stored without them.
        site.answer("/api/login/", 200, R"({"user":)" + c.user + R"(,"token":" )" + kToken + R"( "})");
        const auto result = accounts.login("x@y.z", kPassword, *store);
        ASSERT_TRUE(result.success) << c.name << ": " << result.message;
        EXPECT_EQ(result.message, "Signed in to Zorvy.");
        EXPECT_FALSE(result.needsVerification);
        ASSERT_TRUE(result.account);
        EXPECT_EQ(result.account->email, c.expected.email) << c.name;
        EXPECT_EQ(result.account->firstName, c.expected.firstName) << c.name;
        // The returned account has to equal the stored one, including the id under which the token
        // is then looked up.
        EXPECT_EQ(store->currentAccount(), result.account);
        EXPECT_EQ(server.getToken(result.account->id), kToken) << c.name;
    }

    site.answer("/api/verify/", 200, R"({"user":{"email":"dee@example.com"},"token":"verify-token"})");
    const auto verified = accounts.verify("dee@example.com", "123456", *store);
    ASSERT_TRUE(verified.success);
    EXPECT_EQ(verified.message, "Account verified and connected.");
    EXPECT_FALSE(verified.needsVerification);
    EXPECT_EQ(server.getToken(verified.account->id), "verify-token");
}

// A missing token is no failure: the account is signed in and no credential file is created.
TEST_F(AccountServiceTest, SignInWithoutTokenStoresNone) {
    site.answer("/api/login/", 200, R"({"user":{"email":"a@b.c"}})");
    const auto result = accounts.login("a@b.c", kPassword, *store);
    ASSERT_TRUE(result.success);
    EXPECT_FALSE(server.hasToken(result.account->id));
    EXPECT_FALSE(credentialFileExists());
}

// The email is blank after trimming, so the sign-in stops before either the account or the token
// is written, although the reply carries a token.
TEST_F(AccountServiceTest, ProfileWithoutEmailWritesNothing) {
    site.answer("/api/login/", 200, R"({"user":{"email":"  ","name":"Ann"},"token":"t"})");
    EXPECT_EQ(accounts.login("a@b.c", kPassword, *store), failed("The website returned no account email.", false));
    EXPECT_EQ(store->currentAccount(), std::nullopt);
    EXPECT_FALSE(credentialFileExists());
}

TEST_F(AccountServiceTest, AFailedTokenSaveStillSignsInAndSaysWhy) {
    // Without a machine id the credential file cannot be used, so saving the token fails while the
    // database still works.
    env.setMachineId(std::nullopt);
    const std::string answer = std::string(R"({"user":{"email":"a@b.c"},"token":")") + kToken + "\"}";
    site.answer("/api/login/", 200, answer);
    site.answer("/api/verify/", 200, answer);
    site.answer("/api/me/", 200, R"({"email":"a@b.c"})");
    // The three calls run in this order before the loop begins. All of them use the same email and
    // so the same account row, which is why each result can be compared with the current account
    // afterwards.
    const std::pair<std::string, AccountActionResult> flows[] = {
        {"Signed in to Zorvy.", accounts.login("a@b.c", kPassword, *store)},
        {"Account verified and connected.", accounts.verify("a@b.c", "123456", *store)},
        {"Signed in to Zorvy with Google.", accounts.loginWithWebsiteToken(kToken, *store)},
    };
    for (const auto& [message, result] : flows) {
        SCOPED_TRACE(message);
        EXPECT_TRUE(result.success);
        EXPECT_EQ(result.message, message);
        EXPECT_EQ(result.notRememberedReason, "The Zorvy AI credential file is unavailable");
        // The reason is meant for the user, so the token must not leak into it.
        EXPECT_EQ(result.notRememberedReason.find(kToken), std::string::npos);
        ASSERT_TRUE(result.account);
        EXPECT_EQ(store->currentAccount(), result.account);
    }
    EXPECT_FALSE(credentialFileExists());

    // With the machine id back, a sign-in is remembered and says nothing more.
    env.setMachineId(std::string("0123456789abcdef0123456789abcdef"));
    const auto remembered = accounts.login("a@b.c", kPassword, *store);
    EXPECT_TRUE(remembered.success);
    EXPECT_EQ(remembered.notRememberedReason, "");
    EXPECT_EQ(server.getToken(remembered.account->id), kToken);
}

TEST_F(AccountServiceTest, DatabaseFailureIsReported) {
    // Makes the store fail after the website has already accepted the sign-in. As no credential
    // file may exist afterwards, the token must not be saved before the account is.
    store->database().execute("DROP TABLE account");
    site.answer("/api/login/", 200, R"({"user":{"email":"a@b.c"},"token":"t"})");
    const auto result = accounts.login("a@b.c", kPassword, *store);
    EXPECT_FALSE(result.success);
    EXPECT_FALSE(result.message.empty());
    EXPECT_EQ(result.account, std::nullopt);
    EXPECT_FALSE(credentialFileExists());
}

TEST_F(AccountServiceTest, WebsiteTokenSignIn) {
    // A token of nothing but whitespace is refused locally, without a request to the website.
    EXPECT_EQ(accounts.loginWithWebsiteToken(" \n\t", *store),
              failed("The Zorvy website returned no sign-in token.", false));
    EXPECT_TRUE(site.requests().empty());

    // The profile is complete, but a 201 is not accepted as a loaded profile.
    site.answer("/api/me/", 201, R"({"email":"a@b.c"})");
    EXPECT_EQ(accounts.loginWithWebsiteToken(kToken, *store),
              failed("Could not load the account profile from the Zorvy website.", false));

    site.answer("/api/me/", 200, R"({"email":"G@Example.com","first_name":"Gee"})");
    // The token is trimmed before use: both the saved token and the Authorization header are
    // expected without the spaces and line break.
    const auto result = accounts.loginWithWebsiteToken(std::string("  ") + kToken + "\n", *store);
    ASSERT_TRUE(result.success) << result.message;
    EXPECT_EQ(result.message, "Signed in to Zorvy with Google.");
    EXPECT_EQ(result.account->email, "g@example.com");
    EXPECT_EQ(result.account->firstName, "Gee");
    EXPECT_EQ(server.getToken(result.account->id), kToken);
    EXPECT_EQ(site.requests().back().header("authorization"), std::string("Bearer ") + kToken);

    { ScriptedWebsite gone; env.set("ZORVY_WEBSITE_URL", gone.url()); }
    const auto offline = accounts.loginWithWebsiteToken(kToken, *store);
    EXPECT_FALSE(offline.success);
    EXPECT_FALSE(offline.message.empty());
    // A connection error must not repeat the token that was being sent.
    EXPECT_EQ(offline.message.find(kToken), std::string::npos);
}

// Covers the helper that turns a reply value into text. Strings are trimmed, other values become
// JSON text (3.5 gives "3.5"), and null, an empty string or a null pointer give the fallback.
TEST(AccountServiceStringTest, RendersReplyValues) {
    const Json values = Json::parse(R"({"s":"  hi  ","n":3.5,"b":true,"z":null,"o":{"k":1},"e":""})");
    EXPECT_EQ(AccountService::string(&values["s"], "f"), "hi");
    EXPECT_EQ(AccountService::string(&values["n"], "f"), "3.5");
    EXPECT_EQ(AccountService::string(&values["b"], "f"), "true");
    EXPECT_EQ(AccountService::string(&values["z"], "f"), "f");
    EXPECT_EQ(AccountService::string(&values["o"], "f"), R"({"k":1})");
    EXPECT_EQ(AccountService::string(&values["e"], "f"), "f");
    EXPECT_EQ(AccountService::string(nullptr, "f"), "f");
}

}  // namespace
}  // namespace zorvy
