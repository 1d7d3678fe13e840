/*
 * Checks the link between an account and the Telegram reminder bot, with a scripted website that
 * records each request. Status, connect and disconnect use the session token stored for the
 * account, and without one the status call sends nothing. Connecting also checks the typed id
 * before anything goes out. The replies become a state object that takes a field only when it has
 * the right type.
 */
#include "ConnectionsTestSupport.h"

namespace zorvy::testing {
namespace {

class ReminderBotLinkTest : public ConnectionsFixture {
protected:
    // Must come before any call that is meant to reach the site.
    void signInToTheWebsite() { ZorvyServer(env).saveToken(userId, "session-token"); }
    void legacyToken(int number, const std::string& token) {
        // Builds the web app's own key form, for example user:3:token, under its service name.
        KeychainStore::setPassword(ZorvyServer::webAppKeyringService, "user:" + std::to_string(number) + ":token",
                                   token, env);
    }
};

TEST_F(ReminderBotLinkTest, NoSessionTokenMeansNoRequest) {
    EXPECT_EQ(connections().telegramReminderStatus(), dispatch::TelegramReminderState{});
    EXPECT_TRUE(site.requests().empty());
}

TEST_F(ReminderBotLinkTest, LinkSendsTheTrimmedNumericIdOnly) {
    signInToTheWebsite();
    // Set once for the whole table: clearRequests in the loop drops the recorded requests, and
    // this answer goes on serving the later cases.
    site.answer("/api/telegram/connect/", 200, R"({"connected": true, "verified": false})");
    struct Case {
        const char* typed;
        std::optional<std::string> sent;
    };
    const std::vector<Case> cases = {
        {" \t12345 ", "12345"},
        {"\u0661\u0662\u0663", "\u0661\u0662\u0663"},  // Arabic-Indic digits are numbers too
        {"", std::nullopt},
        {"   ", std::nullopt},
        {"12a45", std::nullopt},
        {"12345\n", std::nullopt},  // a line break is not trimmed and is no number
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.typed);
        site.clearRequests();
        if (c.sent) {
            const dispatch::TelegramReminderState state = connections().connectTelegramReminders(c.typed);
            EXPECT_TRUE(state.connected);
            // The reply has no such field; it is true because a session token is stored.
            EXPECT_TRUE(state.signedIn);
            // Stops the test here on a wrong count, since the next lines read the first request.
            ASSERT_EQ(site.requests().size(), 1u);
            // The id is sent as text, with its digits unchanged, so Arabic-Indic digits are not
            // turned into ASCII ones.
            EXPECT_EQ(JSONText::parseObject(site.requests()[0].body), (Json{{"telegram_user_id", *c.sent}}));
            EXPECT_EQ(site.requests()[0].header("authorization"), "Bearer session-token");
        } else {
            try {
                connections().connectTelegramReminders(c.typed);
                // Without this line an accepted bad id would leave the try block quietly and the
                // case would pass.
                ADD_FAILURE() << "accepted";
            } catch (const ZorvyServerError& error) {
                EXPECT_EQ(error.message(), "Enter your numeric Telegram user ID.");
                // Tells a typing mistake apart from an error about a missing connection.
                EXPECT_FALSE(error.notConnected());
            }
            EXPECT_TRUE(site.requests().empty());
        }
    }
}

TEST_F(ReminderBotLinkTest, ReplyFieldsAndTheBotAddress) {
    signInToTheWebsite();
    site.answer("/api/telegram/status/", 200,
                R"({"connected": "true", "verified": true, "bot_username": " \t@zorvy_bot ", "error": 5})");
    const dispatch::TelegramReminderState state = connections().telegramReminderStatus();
    EXPECT_TRUE(state.signedIn);
    EXPECT_FALSE(state.connected);  // the text "true" is no truth value
    EXPECT_TRUE(state.verified);
    // The blanks are trimmed first and then one leading @ is dropped.
    EXPECT_EQ(state.botUsername, "zorvy_bot");
    // An error that is not text, here the number 5, leaves the message empty.
    EXPECT_EQ(state.message, "");
    EXPECT_EQ(state.botURL(), "https://t.me/zorvy_bot");
    EXPECT_EQ(state.botURL("telegram.example"), "https://telegram.example/zorvy_bot");

    // Only one @ is taken off, so "@@twice" keeps its second. A blank name gives no address, and a
    // reply that is no object gives the default state.
    EXPECT_EQ(dispatch::TelegramReminderState(Json{{"bot_username", "@@twice"}}).botUsername, "@twice");
    EXPECT_EQ(dispatch::TelegramReminderState(Json{{"bot_username", "  "}}).botURL(), std::nullopt);
    EXPECT_EQ(dispatch::TelegramReminderState(Json::array()), dispatch::TelegramReminderState{});
    EXPECT_EQ(dispatch::TelegramReminderState(Json{{"error", "Bot is down."}}).message, "Bot is down.");

    site.answer("/api/telegram/disconnect/", 200, R"({"connected": false})");
    EXPECT_FALSE(connections().disconnectTelegramReminders().connected);
    EXPECT_EQ(site.requests().back().method, "POST");
}

TEST_F(ReminderBotLinkTest, TheWebAppSessionIsNotImported) {
    // The web app's Keychain item has no counterpart here: a token under its name is never
    // taken, for a real account or the placeholder, and nothing is sent.
    legacyToken(3, "legacy-token");
    // Both answers are ready, so an import that did ask the site would succeed; the empty request
    // list at the end shows that it never tried.
    site.answer("/api/me/", 200, R"({"email": "user@example.com"})");
    site.answer("/api/telegram/status/", 200, R"({"connected": true})");
    const std::int64_t placeholder = store->signIn(dispatch::IntegrationConnections::placeholderEmail, "Tester").id;
    for (const std::int64_t account : {userId, placeholder}) {
        // Makes each account the current one in turn, so the refusal does not depend on who is
        // signed in.
        host.current = ToolDispatchHost::Account{account, store};
        EXPECT_EQ(errorOf([&] { connections().importTelegramReminderSessionFromWebApp(); }),
                  "Importing from the Django web app is not available on Linux.");
        EXPECT_EQ(ZorvyServer(env).getToken(account), std::nullopt);
    }
    EXPECT_TRUE(site.requests().empty());
    // The store still has the placeholder account signed in; the address offered by the site did
    // not replace it.
    EXPECT_EQ(store->currentAccount()->email, dispatch::IntegrationConnections::placeholderEmail);
}

}  // namespace
}  // namespace zorvy::testing
