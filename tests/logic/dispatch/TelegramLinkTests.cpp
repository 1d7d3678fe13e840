#include "ConnectionsTestSupport.h"

#include <regex>

namespace zorvy::testing {
namespace {

using TelegramLinkTest = ConnectionsFixture;

const std::string kBullets = "\u2022\u2022\u2022\u2022";

TEST_F(TelegramLinkTest, PhoneStepMapsTheStateAndHintsTheTypedPhone) {
    struct Case {
        const char* state;
        const char* phone;
        TelegramConnectionStatus status;
        std::string hint;
    };
    const std::vector<Case> cases = {
        {"authorizationStateWaitCode", "+1 555 01 23", TelegramConnectionStatus::pendingCode, kBullets + "1 23"},
        {"authorizationStateWaitPassword", "+44 20 7946 0958", TelegramConnectionStatus::pendingPassword,
         kBullets + "0958"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        fake->reset();
        fake->answer("setAuthenticationPhoneNumber", {{"@type", "ok"}});
        fake->state(c.state);
        const TelegramConnectionRecord record = connections().beginTelegramLogin(c.phone);
        EXPECT_EQ(record.status, c.status);
        EXPECT_EQ(record.phoneHint, c.hint);
        EXPECT_EQ(record.displayName, "");  // no profile is read before the session is ready
        EXPECT_FALSE(record.connectedAt);
        EXPECT_EQ(store->telegramConnection(userId), record);
        EXPECT_EQ(fake->sent("setAuthenticationPhoneNumber").size(), 1u);
    }
    EXPECT_EQ(telegramMade, 1);  // one held client for every step
}

TEST_F(TelegramLinkTest, PhoneAnsweredReadyAtOnceKeepsTheStoredProfileUntilTheNextRefresh) {
    saveTelegram(TelegramConnectionStatus::disconnected);
    fake->answer("setAuthenticationPhoneNumber", {{"@type", "ok"}});
    // Two state reads for the adoption's restore and two for the login's own, then ready.
    for (int read = 0; read < 4; ++read) fake->state("authorizationStateWaitPhoneNumber");
    fake->state("authorizationStateReady");
    const TelegramConnectionRecord ready = connections().beginTelegramLogin("+998901234567");
    EXPECT_EQ(ready.status, TelegramConnectionStatus::connected);
    EXPECT_EQ(ready.displayName, "Stored Name");
    EXPECT_FALSE(ready.telegramUserId);
    EXPECT_FALSE(ready.connectedAt);
    EXPECT_TRUE(fake->sent("getMe").empty());

    fake->answer("getMe", {{"@type", "user"}, {"id", 31}, {"first_name", "Ann"}});
    const TelegramConnectionRecord refreshed = connections().refreshedTelegramConnection();
    EXPECT_EQ(refreshed.telegramUserId, 31);
    EXPECT_EQ(refreshed.displayName, "Ann");
    EXPECT_EQ(refreshed.connectedAt, "2026-03-01T09:30:00Z");
}

TEST_F(TelegramLinkTest, UnsupportedStateAfterThePhoneWritesNothing) {
    saveTelegram(TelegramConnectionStatus::disconnected);
    const TelegramConnectionRecord before = store->telegramConnection(userId);
    fake->answer("setAuthenticationPhoneNumber", {{"@type", "ok"}});
    fake->state("authorizationStateWaitPhoneNumber");  // the wait runs out still asking for the phone
    EXPECT_EQ(errorOf([&] { connections().beginTelegramLogin("+998901234567"); }),
              "Telegram login stopped at unsupported state: waitphonenumber. Please start the connection again.");
    EXPECT_EQ(store->telegramConnection(userId), before);
}

TEST_F(TelegramLinkTest, CodeAndPasswordStepsReachReadyWithTheProfile) {
    saveTelegram(TelegramConnectionStatus::pendingCode);
    fake->answer("checkAuthenticationCode", {{"@type", "error"}, {"code", 400}, {"message", "PHONE_CODE_INVALID"}});
    fake->state("authorizationStateWaitCode");
    EXPECT_EQ(errorOf([&] { connections().verifyTelegramCode("1"); }), "PHONE_CODE_INVALID");
    EXPECT_EQ(store->telegramConnection(userId).status, TelegramConnectionStatus::pendingCode);

    fake->answer("checkAuthenticationCode", {{"@type", "ok"}});
    fake->state("authorizationStateWaitPassword");
    EXPECT_EQ(connections().verifyTelegramCode("12345").status, TelegramConnectionStatus::pendingPassword);

    fake->answer("checkAuthenticationPassword", {{"@type", "ok"}});
    fake->state("authorizationStateReady");
    fake->answer("getMe", {{"@type", "user"}, {"id", 777}, {"first_name", "Ann"}, {"last_name", ""},
                           {"usernames", {{"editable_username", "ann_t"}}}, {"phone_number", "12"}});
    const TelegramConnectionRecord ready = connections().verifyTelegramPassword("secret");
    EXPECT_EQ(ready.status, TelegramConnectionStatus::connected);
    EXPECT_EQ(ready.telegramUserId, 777);
    EXPECT_EQ(ready.displayName, "Ann");  // no trailing space for the empty last name
    EXPECT_EQ(ready.username, "ann_t");
    EXPECT_EQ(ready.phoneHint, kBullets + "0000");  // a phone under four characters keeps the hint
    EXPECT_EQ(ready.connectedAt, "2026-03-01T09:30:00Z");
    EXPECT_EQ(ready.lastError, "");
    EXPECT_EQ(store->telegramConnection(userId), ready);
}

TEST_F(TelegramLinkTest, RefreshLeavesLoginsInProgressAndMarksLostSessions) {
    // A login in progress is returned without a TDLib client.
    saveTelegram(TelegramConnectionStatus::pendingCode);
    fake->state("authorizationStateWaitPhoneNumber");
    EXPECT_EQ(connections().refreshedTelegramConnection().status, TelegramConnectionStatus::pendingCode);
    EXPECT_EQ(telegramMade, 0);

    // A connected record whose session is signed out.
    saveTelegram(TelegramConnectionStatus::connected, 5);
    const TelegramConnectionRecord lost = connections().refreshedTelegramConnection();
    EXPECT_EQ(lost.status, TelegramConnectionStatus::disconnected);
    EXPECT_EQ(lost.lastError, "The saved Telegram session is no longer signed in. Connect the account again.");
    EXPECT_FALSE(lost.telegramUserId);
    EXPECT_EQ(lost.displayName, "");
    EXPECT_EQ(lost.phoneHint, "");
    EXPECT_EQ(store->telegramConnection(userId), lost);

    // A signed-in session and a record without the account: adopted with the profile.
    fake->state("authorizationStateReady");
    fake->answer("getMe", {{"@type", "user"}, {"id", 9}, {"first_name", "Bo"}, {"last_name", "Li"},
                           {"username", "boli"}, {"phone_number", "+998901234567"}});
    const TelegramConnectionRecord adopted = connections().refreshedTelegramConnection();
    EXPECT_EQ(adopted.status, TelegramConnectionStatus::connected);
    EXPECT_EQ(adopted.telegramUserId, 9);
    EXPECT_EQ(adopted.displayName, "Bo Li");
    EXPECT_EQ(adopted.phoneHint, kBullets + "4567");
    EXPECT_EQ(adopted.lastError, "");
    EXPECT_EQ(adopted.connectedAt, "2026-03-01T09:30:00Z");
    EXPECT_EQ(store->telegramConnection(userId), adopted);

    // Already connected with an account id: returned unchanged, nothing read.
    const std::size_t reads = fake->sent("getMe").size();
    EXPECT_EQ(connections().adoptExistingTelegramSession(), adopted);
    EXPECT_EQ(fake->sent("getMe").size(), reads);

    // A signed-in session makes the phone step unnecessary.
    EXPECT_EQ(connections().beginTelegramLogin("+998901234567"), adopted);
    EXPECT_TRUE(fake->sent("setAuthenticationPhoneNumber").empty());
}

TEST_F(TelegramLinkTest, WithoutTheLibraryTheStoredRecordStands) {
    if (anyTelegramLibraryInstalled()) GTEST_SKIP() << "a libtdjson is installed on this machine";
    withoutTelegramLibrary();
    saveTelegram(TelegramConnectionStatus::connected, 5);
    const TelegramConnectionRecord stored = store->telegramConnection(userId);
    EXPECT_EQ(connections().refreshedTelegramConnection(), stored);
    EXPECT_EQ(connections().adoptExistingTelegramSession(), std::nullopt);
    EXPECT_EQ(errorOf([&] { connections().beginTelegramLogin("+998901234567"); }),
              "Native Telegram requires libtdjson.so. Install TDLib or use an app build that bundles it.");
    // Without the library there is no session to log out: the record is cleared.
    EXPECT_EQ(connections().disconnectTelegram(), TelegramConnectionRecord{});
    EXPECT_EQ(store->telegramConnection(userId), TelegramConnectionRecord{});
    EXPECT_EQ(clients->heldTelegram(userId), nullptr);
}

TEST_F(TelegramLinkTest, DisconnectLogsOutThroughANewClientAfterARestart) {
    saveTelegram(TelegramConnectionStatus::connected, 5);
    fake->state("authorizationStateReady");

    // A failed logout throws and changes nothing.
    fake->answer("logOut", {{"@type", "error"}, {"code", 500}, {"message", "NETWORK_ERROR"}});
    EXPECT_EQ(errorOf([&] { connections().disconnectTelegram(); }), "NETWORK_ERROR");
    EXPECT_EQ(store->telegramConnection(userId).status, TelegramConnectionStatus::connected);

    // No held client (as after a restart): a new one restores the session and logs it out.
    fake->answer("logOut", {{"@type", "ok"}});
    const TelegramConnectionRecord cleared = connections().disconnectTelegram();
    EXPECT_EQ(cleared, TelegramConnectionRecord{});
    EXPECT_EQ(store->telegramConnection(userId), cleared);
    EXPECT_EQ(fake->sent("logOut").size(), 2u);
    EXPECT_EQ(clients->heldTelegram(userId), nullptr);

    // The session is gone, so the next refresh does not adopt it again.
    fake->state("authorizationStateWaitPhoneNumber");
    EXPECT_EQ(connections().refreshedTelegramConnection().status, TelegramConnectionStatus::disconnected);

    // A session that is signed out already gets no logout; the record is cleared all the same.
    saveTelegram(TelegramConnectionStatus::connected, 5);
    EXPECT_EQ(connections().disconnectTelegram(), TelegramConnectionRecord{});
    EXPECT_EQ(fake->sent("logOut").size(), 2u);
}

TEST_F(TelegramLinkTest, CredentialsSummaryAndWebAppImport) {
    EXPECT_EQ(connections().telegramCredentialsSummary(),
              (dispatch::TelegramCredentialsSummary{true, "12345678", "environment"}));
    // The web app's Keychain item has no counterpart here: the import is refused with or
    // without other credentials, and an item under the web app's name is never taken.
    KeychainStore::setPassword("Reriz Ododi Telegram", "app:credentials",
                               R"({"api_id": 87654321, "api_hash": "fedcba9876543210fedcba9876543210"})", env);
    for (bool withEnvironment : {true, false}) {
        if (!withEnvironment) {
            env.unset("TELEGRAM_API_ID");
            env.unset("TELEGRAM_API_HASH");
        }
        EXPECT_EQ(errorOf([&] { connections().importTelegramCredentialsFromWebApp(); }),
                  "Importing from the Django web app is not available on Linux.");
    }
    EXPECT_EQ(connections().telegramCredentialsSummary(), dispatch::TelegramCredentialsSummary{});
}

}  // namespace
}  // namespace zorvy::testing
