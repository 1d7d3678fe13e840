#include "TelegramTestSupport.h"

namespace zorvy::testing {
namespace {

using Peer = TelegramServiceTestPeer;
using TelegramSignIn = TelegramFakeFixture;
const std::string kNotSignedIn = "Telegram is not signed in. Open Settings → Telegram and sign in again.";

TEST_F(TelegramSignIn, PhoneForms) {
    fake->state("authorizationStateWaitTdlibParameters");
    fake->answer("setTdlibParameters", {{"@type", "ok"}});
    fake->state("authorizationStateWaitCode");
    fake->answer("setAuthenticationPhoneNumber", {{"@type", "ok"}});
    const std::vector<std::pair<std::string, std::optional<std::string>>> cases = {
        {"+998 (90) 123-45-67", "+998901234567"},
        {" +1 202 555 0100\n", "+12025550100"},
        {"+12345678", "+12345678"},
        {"+123456789012345", "+123456789012345"},
        {"+998.90.123.45.67", std::nullopt},
        {"998901234567", std::nullopt},
        {"+0998901234567", std::nullopt},
        {"+1234567", std::nullopt},
        {"+1234567890123456", std::nullopt},
        {"+99890123456a", std::nullopt},
    };
    for (const auto& [typed, sent] : cases) {
        const auto before = fake->sent("setAuthenticationPhoneNumber").size();
        try {
            EXPECT_EQ(service->begin(typed), "waitcode");
            ASSERT_TRUE(sent) << typed;
            auto all = fake->sent("setAuthenticationPhoneNumber");
            ASSERT_EQ(all.size(), before + 1);
            EXPECT_EQ(all.back()["phone_number"], *sent);
            EXPECT_EQ(all.back().size(), 3u);  // type, phone and tag
        } catch (const TelegramNativeError& e) {
            EXPECT_FALSE(sent) << typed;
            EXPECT_EQ(e.message(), "Enter the phone in international format, such as +998901234567.");
            EXPECT_EQ(fake->sent("setAuthenticationPhoneNumber").size(), before);
        }
    }
}

TEST_F(TelegramSignIn, CodeIsTrimmedOfSpacesOnlyAndPasswordSentAsTyped) {
    fake->state("authorizationStateWaitPassword");
    fake->answer("checkAuthenticationCode", {{"@type", "ok"}});
    EXPECT_EQ(service->verifyCode("  12345\t"), "waitpassword");
    EXPECT_EQ(service->verifyCode("12345\n"), "waitpassword");
    auto codes = fake->sent("checkAuthenticationCode");
    EXPECT_EQ(codes[0]["code"], "12345");
    EXPECT_EQ(codes[1]["code"], "12345\n");

    fake->state("authorizationStateReady");
    fake->answer("checkAuthenticationPassword", {{"@type", "ok"}});
    EXPECT_EQ(service->verifyPassword("  secret "), "ready");
    EXPECT_EQ(fake->sent("checkAuthenticationPassword")[0]["password"], "  secret ");

    fake->answer("checkAuthenticationCode", {{"@type", "error"}, {"code", 400}, {"message", "PHONE_CODE_INVALID"}});
    try {
        service->verifyCode("1");
        FAIL();
    } catch (const TelegramNativeError& e) {
        EXPECT_EQ(e.message(), "PHONE_CODE_INVALID");
    }
}

TEST_F(TelegramSignIn, AWaitThatRunsOutReturnsTheStateStillWaitedOut) {
    fake->state("authorizationStateWaitPhoneNumber");
    fake->answer("setAuthenticationPhoneNumber", {{"@type", "ok"}});
    const auto start = clock.now();
    EXPECT_EQ(service->begin("+998901234567"), "waitphonenumber");
    EXPECT_GE(secondsSince(start), 10.0);
    EXPECT_LT(secondsSince(start), 10.5);
}

TEST_F(TelegramSignIn, EnsureReadyByState) {
    struct Case {
        std::vector<std::string> states;  // answers to getAuthorizationState, the last repeating
        std::optional<std::string> thrown;
        long sleeps;
        std::size_t stateReads;
    };
    const std::vector<Case> cases = {
        {{"authorizationStateReady"}, std::nullopt, 0, 2},
        {{"authorizationStateWaitCode"}, kNotSignedIn, 0, 2},
        {{"authorizationStateClosed"}, kNotSignedIn, 0, 2},
        {{"authorizationStateUnknown", "authorizationStateUnknown", "authorizationStateReady"}, std::nullopt, 1, 3},
        {{"authorizationStateSomethingNew"}, "Telegram did not finish restoring the signed-in session.", 40, 42},
    };
    for (const auto& c : cases) {
        fake->reset();
        fake->onReceive(&TelegramFakeFixture::advanceOnEmptyReceive, this);
        for (const auto& s : c.states) fake->state(s);
        const long waitsBefore = clock.waitCount();
        try {
            Peer::ensureReady(*service);
            EXPECT_FALSE(c.thrown) << c.states[0];
        } catch (const TelegramNativeError& e) {
            ASSERT_TRUE(c.thrown) << c.states[0];
            EXPECT_EQ(e.message(), *c.thrown);
        }
        // A sleep may wait on the clock more than once, but never without a sleep.
        if (c.sleeps == 0) {
            EXPECT_EQ(clock.waitCount(), waitsBefore) << c.states[0];
        }
        EXPECT_GE(clock.waitCount() - waitsBefore, c.sleeps) << c.states[0];
        EXPECT_EQ(fake->sent("getAuthorizationState").size(), c.stateReads) << c.states[0];
        EXPECT_TRUE(fake->sent("setTdlibParameters").empty());
    }
}

TEST_F(TelegramSignIn, CancellationDuringTheWaits) {
    fake->state("authorizationStateSomethingNew");
    auto cancel = std::make_shared<CancellationFlag>();
    std::thread stopper([&] {
        while (clock.waitCount() < 5) std::this_thread::yield();
        cancel->cancel();
    });
    EXPECT_THROW(Peer::ensureReady(*service, cancel), TelegramCancelled);
    stopper.join();
}

TEST_F(TelegramSignIn, ProfileFields) {
    fake->state("authorizationStateReady");
    struct Case {
        Json me;
        std::optional<std::int64_t> id;
        std::string username;
    };
    const std::vector<Case> cases = {
        {{{"@type", "user"}, {"id", 5}, {"username", "old"}, {"usernames", {{"editable_username", ""}}}}, 5, ""},
        {{{"@type", "user"}, {"id", 6}, {"username", "plain"}}, 6, "plain"},
        {{{"@type", "user"}, {"first_name", "A"}}, std::nullopt, ""},
        {{{"@type", "user"}, {"id", "7"}, {"usernames", {{"editable_username", "ed"}}}}, std::nullopt, "ed"},
    };
    for (const auto& c : cases) fake->answer("getMe", c.me);
    for (const auto& c : cases) {
        auto p = service->profile();
        EXPECT_EQ(p.id, c.id) << c.me.dump();
        EXPECT_EQ(p.username, c.username) << c.me.dump();
    }
    fake->answer("getMe", {{"@type", "user"}, {"first_name", "Ali"}, {"last_name", "Valiyev"}, {"phone_number", "998"}});
    auto p = service->profile();
    EXPECT_EQ(p.firstName, "Ali");
    EXPECT_EQ(p.lastName, "Valiyev");
    EXPECT_EQ(p.phone, "998");
}

TEST(TelegramActiveUsername, Choices) {
    const std::vector<std::pair<Json, std::string>> cases = {
        {{{"username", "direct"}, {"usernames", {{"active_usernames", {"a"}}}}}, "direct"},
        {{{"username", ""}, {"usernames", {{"active_usernames", {"first", "second"}}, {"editable_username", "e"}}}},
         "first"},
        {{{"usernames", {{"active_usernames", Json::array()}, {"editable_username", "editable"}}}}, "editable"},
        {{{"usernames", {{"active_usernames", {"a", 1}}, {"editable_username", "e"}}}}, "e"},
        {{{"usernames", "none"}}, ""},
        {Json::object(), ""},
    };
    for (const auto& [user, name] : cases) EXPECT_EQ(TelegramServiceTestPeer::activeUsername(user), name) << user.dump();
}

}  // namespace
}  // namespace zorvy::testing

namespace zorvy::testing {
namespace {

using TelegramActor = TelegramFakeFixture;

TEST_F(TelegramActor, OtherOperationsRunDuringTheSleepsOfAWait) {
    fake->state("authorizationStateWaitPhoneNumber");
    fake->answer("setAuthenticationPhoneNumber", {{"@type", "ok"}});
    fake->answer("logOut", {{"@type", "ok"}});
    std::atomic<bool> signInDone{false};
    std::thread signIn([&] {
        EXPECT_EQ(service->begin("+998901234567"), "waitphonenumber");
        signInDone = true;
    });
    while (clock.waitCount() == 0) std::this_thread::yield();
    service->disconnect();  // runs in one of the sleeps, not after the 10 s wait
    EXPECT_FALSE(signInDone.load());
    signIn.join();
    EXPECT_EQ(fake->sent("logOut").size(), 1u);
}

}  // namespace
}  // namespace zorvy::testing
