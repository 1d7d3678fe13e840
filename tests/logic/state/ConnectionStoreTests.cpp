/*
 * Checks how the connections of a user to Telegram, Google, Instagram and further apps are saved,
 * read back and turned into dictionaries. The usual path is to fill a record, save it, read it
 * again and compare the two, with raw SQL for cells that a typed record could not hold. A missing
 * row or an unusable status reads as disconnected, so callers get a record in either case. The
 * dictionaries carry less than the records: OAuth values stay out of them.
 */
#include "AppStoreFixture.h"

using namespace zorvy;
using zorvy::testing::AppStoreTest;

namespace {

class ConnectionStoreTest : public AppStoreTest {
protected:
    // No test here signs in; rows are saved and read under this bare id.
    const std::int64_t user = 7;
};

}  // namespace

TEST(ConnectionEnums, RawValuesAndLabels) {
    // Raw values match by exact case, so "PENDING_CODE" is no status at all.
    EXPECT_EQ(telegramConnectionStatusFromRawValue("pending_code"), TelegramConnectionStatus::pendingCode);
    EXPECT_EQ(telegramConnectionStatusFromRawValue("PENDING_CODE"), std::nullopt);
    EXPECT_EQ(rawValue(TelegramConnectionStatus::pendingPassword), "pending_password");
    // The order counts: entries are compared by position with allExternalApps.
    const std::vector<std::tuple<ExternalApp, std::string, std::string>> apps = {
        {ExternalApp::icloudDrive, "icloud_drive", "iCloud Drive"},
        {ExternalApp::appleCalendar, "apple_calendar", "Apple Calendar"},
        {ExternalApp::slack, "slack", "Slack"},
        {ExternalApp::discord, "discord", "Discord"},
        {ExternalApp::x, "x", "X"},
        {ExternalApp::microsoft365, "microsoft_365", "Microsoft 365"},
    };
    // Guards the indexing in the loop, and makes a newly added app fail here until it has an entry
    // above.
    ASSERT_EQ(apps.size(), allExternalApps.size());
    for (std::size_t i = 0; i < apps.size(); ++i) {
        const auto& [app, raw, name] = apps[i];
        EXPECT_EQ(allExternalApps[i], app);
        EXPECT_EQ(rawValue(app), raw);
        EXPECT_EQ(label(app), name);
        EXPECT_EQ(externalAppFromRawValue(raw), app);
    }
    // Labels are for display and are not accepted as raw values. "X" is refused although "x" is
    // valid.
    EXPECT_EQ(externalAppFromRawValue("Microsoft 365"), std::nullopt);
    EXPECT_EQ(externalAppFromRawValue("X"), std::nullopt);
}

TEST_F(ConnectionStoreTest, UsersWithoutRowsReadAsDisconnected) {
    // A user without a row gets the same record as a default-constructed one, not an error or an
    // empty optional.
    EXPECT_EQ(store->telegramConnection(user), TelegramConnectionRecord{});
    EXPECT_EQ(store->googleConnection(user), GoogleConnectionRecord{});
    EXPECT_EQ(store->instagramConnection(user), InstagramConnectionRecord{});
    const auto slack = store->externalAppConnection(user, ExternalApp::slack);
    // The app comes from the request, as there is no row to take it from.
    EXPECT_EQ(slack.app, ExternalApp::slack);
    EXPECT_FALSE(slack.connected());
    EXPECT_EQ(slack.connectedAt, std::nullopt);
    // Reading must not create rows as a side effect.
    for (const char* table : {"telegram_connections", "google_connections", "instagram_connections",
                              "external_app_connections"})
        EXPECT_EQ(count(table), 0) << table;
}

TEST_F(ConnectionStoreTest, TelegramRoundTripAndStatusDecoding) {
    // The Telegram id is larger than 32 bits can hold (at most 4294967295), so a narrower type
    // anywhere on the way to the database and back would break the comparison.
    TelegramConnectionRecord record{TelegramConnectionStatus::connected, 123456789012, "Ada", "ada", "+99*",
                                    "", "2026-01-01T00:00:00.000000+05:00"};
    store->saveTelegramConnection(user, record);
    EXPECT_EQ(store->telegramConnection(user), record);

    // The record does not expose updated_at, so it is read straight from the table, which holds a
    // single row here.
    const std::string first = SQLiteDatabase::cell(db().query("SELECT updated_at FROM telegram_connections")[0],
                                                   "updated_at").stringValue().value();
    tick();
    record.status = TelegramConnectionStatus::pendingCode;
    // Emptied optionals must overwrite the earlier values with NULL; a save that skipped them
    // would leave the old id and time in place.
    record.telegramUserId.reset();
    record.connectedAt.reset();
    store->saveTelegramConnection(user, record);
    EXPECT_EQ(store->telegramConnection(user), record);
    EXPECT_EQ(count("telegram_connections"), 1);
    EXPECT_EQ(count("telegram_connections WHERE telegram_user_id IS NULL AND connected_at IS NULL"), 1);
    const std::string second = SQLiteDatabase::cell(db().query("SELECT updated_at FROM telegram_connections")[0],
                                                    "updated_at").stringValue().value();
    EXPECT_GT(AgentDate::parse(second), AgentDate::parse(first));

    // Text in the wrong case and an unknown word both decode to disconnected.
    for (const char* stored : {"PENDING_CODE", "paused"}) {
        db().execute("UPDATE telegram_connections SET status = ?", {stored});
        EXPECT_EQ(store->telegramConnection(user).status, TelegramConnectionStatus::disconnected) << stored;
    }
    // The column still holds "paused" from the loop, but the dictionary shows the decoded status.
    // The Telegram id and connection time are not part of it.
    const Json dictionary = store->telegramConnection(user).asDictionary();
    EXPECT_EQ(dictionary, (Json{{"status", "disconnected"}, {"connected", false}, {"display_name", "Ada"},
                                {"username", "ada"}, {"phone_hint", "+99*"}, {"last_error", ""}}));
}

TEST_F(ConnectionStoreTest, GoogleAndInstagramKeepAnyStatusText) {
    // Here the status is plain text: "error" survives the round trip, where Telegram would fall
    // back to disconnected. It counts as not connected.
    GoogleConnectionRecord google{"error", "a@gmail.com", "state", "token expired", std::nullopt};
    store->saveGoogleConnection(user, google);
    EXPECT_EQ(store->googleConnection(user), google);
    EXPECT_FALSE(store->googleConnection(user).connected());
    google.status = "connected";
    EXPECT_TRUE(google.connected());
    // Comparing the whole dictionary also proves that the "state" value is left out.
    EXPECT_EQ(google.asDictionary(),
              (Json{{"status", "connected"}, {"connected", true}, {"email", "a@gmail.com"}, {"last_error", "token expired"}}));

    InstagramConnectionRecord instagram{"connected", "178", "ada", "BUSINESS", "s", "", "2026-01-01T00:00:00.000000+05:00"};
    store->saveInstagramConnection(user, instagram);
    EXPECT_EQ(store->instagramConnection(user), instagram);
    EXPECT_FALSE(instagram.asDictionary().contains("oauth_state"));
    EXPECT_EQ(instagram.asDictionary()["instagram_user_id"], "178");
}

TEST_F(ConnectionStoreTest, ExternalAppsHaveOneRowPerApp) {
    ExternalAppConnectionRecord discord{};
    discord.app = ExternalApp::discord;
    discord.status = "connected";
    discord.externalId = "d1";
    discord.oauthCodeVerifier = "verifier";
    store->saveExternalAppConnection(user, discord);
    EXPECT_EQ(store->externalAppConnection(user, ExternalApp::discord), discord);
    // Saving Discord must not leak into Slack, which still has no row.
    EXPECT_EQ(store->externalAppConnection(user, ExternalApp::slack).app, ExternalApp::slack);
    EXPECT_FALSE(store->externalAppConnection(user, ExternalApp::slack).connected());

    discord.status = "disconnected";
    store->saveExternalAppConnection(user, discord);
    // A second save for the same user and app updates the row instead of adding one.
    EXPECT_EQ(count("external_app_connections"), 1);
    EXPECT_EQ(store->externalAppConnection(user, ExternalApp::discord).status, "disconnected");
    const Json dictionary = discord.asDictionary();
    EXPECT_EQ(dictionary["app"], "discord");
    // The code verifier is stored with the record but must not appear in the dictionary; the key
    // count below guards against other additions.
    EXPECT_FALSE(dictionary.contains("oauth_code_verifier"));
    EXPECT_EQ(dictionary.size(), 7u);
}

TEST_F(ConnectionStoreTest, MistypedColumnsReadAsDefaults) {
    // SQLite stores a blob unchanged even in a text column. These cells must read as defaults, not
    // as a string holding a zero byte.
    db().execute(
        "INSERT INTO google_connections (user_id, status, email, connected_at, updated_at) "
        "VALUES (?, X'00', X'00', X'00', '')",
        {user});
    const auto google = store->googleConnection(user);
    EXPECT_EQ(google.status, "disconnected");
    EXPECT_EQ(google.email, "");
    EXPECT_EQ(google.connectedAt, std::nullopt);
}
