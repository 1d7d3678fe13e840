/*
 * Drives the connection operations for Google, the connected apps, the local capabilities and the
 * contact list over a real store. Most tests call an operation, then check the returned record,
 * the stored record and the client held for the user. The rules for held clients differ: Google's
 * client survives a disconnect, while a connected app's client is dropped. Factory counters tell a
 * reused client from a new one.
 */
#include "ConnectionsTestSupport.h"

#include "common/AgentDate.h"

namespace zorvy::testing {
namespace {

using ConnectionManagementTest = ConnectionsFixture;

// Reading connections for a user with nothing stored must still give one row per app, in a fixed
// order. Other tests here index into these lists, so a change of order breaks them as well.
TEST_F(ConnectionManagementTest, NeverLinkedUserGetsDefaultRecordsInOrder) {
    EXPECT_EQ(connections().googleConnection(), GoogleConnectionRecord{});
    const auto apps = connections().connectedAppConnections();
    ASSERT_EQ(apps.size(), 3u);
    const ExternalApp order[] = {ExternalApp::slack, ExternalApp::discord, ExternalApp::x};
    for (std::size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(apps[i].app, order[i]);
        EXPECT_EQ(apps[i].status, "disconnected");
        EXPECT_FALSE(apps[i].connectedAt);
    }
    const auto local = connections().localCapabilityConnections();
    ASSERT_EQ(local.size(), 2u);
    EXPECT_EQ(local[0].app, ExternalApp::icloudDrive);
    EXPECT_EQ(local[1].app, ExternalApp::appleCalendar);
}

TEST_F(ConnectionManagementTest, ConnectedAppExchangeKeepsTheNewClientAndWritesTheRecord) {
    const std::string connectedAt = AgentDate::isoString(env.now());
    // A failed exchange: the client's message, no client held, the old record stays.
    site.answer("/api/oauth.v2.access", 200, R"({"ok": false, "error": "invalid_code"})");
    // Slack reports the failure in the body with status 200, so the exchange must look at "ok" and
    // not just at the HTTP status.
    EXPECT_FALSE(errorOf([&] { connections().connectConnectedApp(ExternalApp::slack, "bad", "r", "v"); }).empty());
    EXPECT_EQ(clients->heldConnectedApp(ExternalApp::slack, userId), nullptr);
    EXPECT_EQ(connections().connectedAppConnections()[0].status, "disconnected");

    // Two requests make up a successful link: the code exchange gives the token, then auth.test
    // says whose it is. From that reply team_id becomes externalId, team becomes displayName and
    // user becomes handle.
    site.answer("/api/oauth.v2.access", 200, R"({"ok": true, "access_token": "tok"})");
    site.answer("/api/auth.test", 200, R"({"ok": true, "team": "Acme", "user": "ali", "team_id": "T1"})");
    const ExternalAppConnectionRecord record = connections().connectConnectedApp(ExternalApp::slack, "c", "r", "v");
    EXPECT_EQ(record.app, ExternalApp::slack);
    EXPECT_EQ(record.status, "connected");
    EXPECT_EQ(record.externalId, "T1");
    EXPECT_EQ(record.displayName, "Acme");
    EXPECT_EQ(record.handle, "ali");
    EXPECT_EQ(record.connectedAt, connectedAt);
    EXPECT_EQ(record.oauthState, "");
    EXPECT_EQ(record.lastError, "");
    // Index 0 is Slack in the fixed order, so this shows the returned record is also the stored
    // one.
    EXPECT_EQ(connections().connectedAppConnections()[0], record);
    const auto held = clients->heldConnectedApp(ExternalApp::slack, userId);
    ASSERT_NE(held, nullptr);
    EXPECT_TRUE(held->isConnected());
}

TEST_F(ConnectionManagementTest, GoogleConnectAndDisconnect) {
    site.answer("/token", 200, R"({"access_token": "at", "expires_in": 3600, "refresh_token": "rt"})");
    site.answer("/oauth2/v2/userinfo", 200, R"({"email": "ada@example.com"})");
    const GoogleConnectionRecord record = connections().connectGoogle("code", "http://127.0.0.1:8765", {}, "verifier");
    EXPECT_EQ(record.status, "connected");
    EXPECT_EQ(record.email, "ada@example.com");
    EXPECT_EQ(record.connectedAt, AgentDate::isoString(env.now()));
    EXPECT_EQ(connections().googleConnection(), record);
    // Kept to compare with after the disconnect: the same object must still be held, not merely
    // some Google client.
    const auto held = clients->heldGoogle(userId);
    ASSERT_NE(held, nullptr);

    // Disconnect revokes through the held client, which stays held.
    site.answer("/revoke", 200, "");
    EXPECT_EQ(connections().disconnectGoogle(), GoogleConnectionRecord{});
    EXPECT_EQ(connections().googleConnection(), GoogleConnectionRecord{});
    EXPECT_EQ(clients->heldGoogle(userId), held);
    // The client remains in place but no longer counts itself as connected.
    EXPECT_FALSE(held->isConnected());
}

// The steps build on each other: appsMade rises to 1 for X and must still be 1 after Discord,
// which shows that the second disconnect made no client of its own.
TEST_F(ConnectionManagementTest, DisconnectTable) {
    // Google before any use: a new client is made and then held.
    EXPECT_EQ(connections().disconnectGoogle(), GoogleConnectionRecord{});
    EXPECT_NE(clients->heldGoogle(userId), nullptr);
    EXPECT_EQ(googleMade, 1);

    // A connected app never linked: a new client (not held) deletes the absent token, and the
    // record is written.
    ExternalAppConnectionRecord expected;
    // Only the app is set, so the disconnect must leave every other field at its default. The same
    // object is reused for Discord below by changing this one field.
    expected.app = ExternalApp::x;
    EXPECT_EQ(connections().disconnectConnectedApp(ExternalApp::x), expected);
    EXPECT_EQ(appsMade, 1);
    EXPECT_EQ(clients->heldConnectedApp(ExternalApp::x, userId), nullptr);

    // A held client is used and dropped.
    link(ExternalApp::discord);
    // link() writes only the stored record, so a client is put among the held ones by hand. This
    // local factory does not touch appsMade, which leaves the counter to show whether the
    // disconnect called the fixture's factory.
    const auto held = clients->connectedApp(ExternalApp::discord, userId, [&] {
        return std::make_shared<apps::ConnectedAppService>(ExternalApp::discord, userId, env);
    });
    expected.app = ExternalApp::discord;
    EXPECT_EQ(connections().disconnectConnectedApp(ExternalApp::discord), expected);
    EXPECT_EQ(appsMade, 1);
    EXPECT_EQ(clients->heldConnectedApp(ExternalApp::discord, userId), nullptr);
    EXPECT_EQ(connections().connectedAppConnections()[1], expected);
}

TEST_F(ConnectionManagementTest, LocalCapabilities) {
    EXPECT_EQ(errorOf([&] { connections().enableLocalCapability(ExternalApp::slack); }),
              "This is not a local capability of this computer.");
    // iCloud Drive has no counterpart: refused even where its Mac folder exists, granting nothing.
    const std::filesystem::path folder = temp / "home" / "Library/Mobile Documents/com~apple~CloudDocs";
    // The refusal is checked first without the folder and then with it, so the folder's presence
    // cannot be what decides the answer.
    for (bool withFolder : {false, true}) {
        if (withFolder) std::filesystem::create_directories(folder);
        EXPECT_EQ(errorOf([&] { connections().enableLocalCapability(ExternalApp::icloudDrive); }),
                  "iCloud Drive is not available on Linux.");
        EXPECT_EQ(store->grantedFolders(userId).size(), 0u);
        EXPECT_EQ(connections().localCapabilityConnections()[0].status, "disconnected");
    }

    const ExternalAppConnectionRecord first = connections().enableLocalCapability(ExternalApp::appleCalendar);
    EXPECT_EQ(first.externalId, "local-apple-calendar");
    EXPECT_EQ(first.displayName, "Apple Calendar");
    EXPECT_EQ(first.handle, "Local calendar");
    // Moves the clock so the two stamps can differ. Enabling an already enabled capability
    // succeeds again and renews connectedAt.
    env.advance(std::chrono::seconds(5));
    const ExternalAppConnectionRecord second = connections().enableLocalCapability(ExternalApp::appleCalendar);
    EXPECT_GT(*AgentDate::parse(*second.connectedAt), *AgentDate::parse(*first.connectedAt));
    // Index 1 is Apple Calendar. The stored record is the later one, so the second call replaced
    // the first.
    EXPECT_EQ(connections().localCapabilityConnections()[1], second);
}

// "ann" is saved last yet listed first, so the alias decides before the time does. The two "bob"
// rows are on different platforms and stay separate entries.
TEST_F(ConnectionManagementTest, UniversalContactsByAliasThenMostRecent) {
    store->saveMessageRecipientAlias(userId, MessagingPlatform::telegram, "bob", "2", "Bob", "bob");
    // Without this second the two "bob" rows would carry the same time, and their order would
    // prove nothing.
    env.advance(std::chrono::seconds(1));
    store->saveMessageRecipientAlias(userId, MessagingPlatform::instagram, "bob", "3", "Bob Two", "bob2");
    store->saveMessageRecipientAlias(userId, MessagingPlatform::telegram, "ann", "1", "Ann", "ann");
    const auto contacts = connections().universalContacts();
    ASSERT_EQ(contacts.size(), 3u);
    EXPECT_EQ(contacts[0].alias, "ann");
    EXPECT_EQ(contacts[1].recipientId, "3");  // the newer "bob" first
    EXPECT_EQ(contacts[2].recipientId, "2");
}

}  // namespace
}  // namespace zorvy::testing
