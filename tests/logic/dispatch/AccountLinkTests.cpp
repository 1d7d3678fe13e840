/*
 * Links and unlinks Microsoft 365 and Instagram accounts against scripted web replies. Each test
 * queues the replies by path, calls the connection operation, then compares three things: the
 * returned record, the record read back, and the client held for the user. A successful connect
 * leaves a client held, and a disconnect drops it. The health test relies on those held clients
 * and counts factory calls to show that no others were made.
 */
#include "ConnectionsTestSupport.h"

#include "common/AgentDate.h"

namespace zorvy::testing {
namespace {

using AccountLinkTest = ConnectionsFixture;

constexpr const char* kMicrosoftToken = "/common/oauth2/v2.0/token";

// The handle is "mail" when it holds text, otherwise "userPrincipalName", otherwise empty. A null
// "mail" counts as absent, and a numeric id of 4 is recorded as "4".
TEST_F(AccountLinkTest, MicrosoftProfileFieldsAndTheHandleFallbacks) {
    struct Case {
        const char* profile;
        ExternalAppConnectionRecord expected;
    };
    // Builds the full expected record, so a stray value in another field fails the comparison too.
    // The time can be taken from env because nothing in this test advances its clock.
    const auto connected = [&](std::string id, std::string name, std::string handle) {
        ExternalAppConnectionRecord record;
        record.app = ExternalApp::microsoft365;
        record.status = "connected";
        record.externalId = std::move(id);
        record.displayName = std::move(name);
        record.handle = std::move(handle);
        record.connectedAt = AgentDate::isoString(env.now());
        return record;
    };
    const std::vector<Case> cases = {
        {R"({"id": "u-1", "displayName": "Ada", "mail": "ada@corp.example", "userPrincipalName": "ada@upn"})",
         connected("u-1", "Ada", "ada@corp.example")},
        {R"({"id": "u-2", "displayName": "Bo", "userPrincipalName": "bo@upn"})", connected("u-2", "Bo", "bo@upn")},
        {R"({"id": "u-3", "mail": null, "userPrincipalName": "cy@upn"})", connected("u-3", "", "cy@upn")},
        {R"({"id": 4})", connected("4", "", "")},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.profile);
        // Connecting needs both a token and a profile, so both replies are scripted before the
        // call. Each round links again over the previous account, and the new record must replace
        // the old one whole.
        site.answer(kMicrosoftToken, 200, R"({"access_token": "at", "expires_in": 3600})");
        site.answer("/v1.0/me", 200, c.profile);
        EXPECT_EQ(connections().connectMicrosoft("code", "verifier"), c.expected);
        EXPECT_EQ(connections().microsoftConnection(), c.expected);
    }
    ASSERT_NE(clients->heldMicrosoft(userId), nullptr);

    // A failed exchange throws the client's message and keeps the client and the record.
    const auto held = clients->heldMicrosoft(userId);
    site.answer(kMicrosoftToken, 400, R"({"error": "invalid_grant", "error_description": "Bad code."})");
    EXPECT_FALSE(errorOf([&] { connections().connectMicrosoft("bad", "verifier"); }).empty());
    EXPECT_EQ(clients->heldMicrosoft(userId), held);
    // The record is still the one from the last successful round, with id "4".
    EXPECT_EQ(connections().microsoftConnection(), cases.back().expected);

    // Disconnect through the held client, which is then dropped.
    ExternalAppConnectionRecord cleared;
    // A cleared Microsoft record keeps its app value and has defaults everywhere else.
    cleared.app = ExternalApp::microsoft365;
    EXPECT_EQ(connections().disconnectMicrosoft(), cleared);
    EXPECT_EQ(clients->heldMicrosoft(userId), nullptr);
    // The local shared pointer keeps the dropped client alive, so its own state can still be
    // checked.
    EXPECT_FALSE(held->isConnected());
    EXPECT_EQ(connections().microsoftConnection(), cleared);
}

// Instagram takes a ready token, so only the profile reply is scripted. The numeric user_id 1784
// is stored as the text "1784".
TEST_F(AccountLinkTest, InstagramConnectAndDisconnect) {
    EXPECT_EQ(connections().instagramConnection(), InstagramConnectionRecord{});
    site.answer("/v23.0/me", 200, R"({"user_id": 1784, "username": "shop", "account_type": "BUSINESS"})");
    const InstagramConnectionRecord record = connections().connectInstagram("ig-token");
    EXPECT_EQ(record.status, "connected");
    EXPECT_EQ(record.instagramUserId, "1784");
    EXPECT_EQ(record.username, "shop");
    EXPECT_EQ(record.accountType, "BUSINESS");
    EXPECT_EQ(record.connectedAt, AgentDate::isoString(env.now()));
    EXPECT_EQ(connections().instagramConnection(), record);
    ASSERT_NE(clients->heldInstagram(userId), nullptr);

    EXPECT_EQ(connections().disconnectInstagram(), InstagramConnectionRecord{});
    EXPECT_EQ(clients->heldInstagram(userId), nullptr);
    EXPECT_EQ(connections().instagramConnection(), InstagramConnectionRecord{});
    // Never held: a new client deletes the absent token and is not kept.
    EXPECT_EQ(connections().disconnectInstagram(), InstagramConnectionRecord{});
    EXPECT_EQ(clients->heldInstagram(userId), nullptr);
}

TEST_F(AccountLinkTest, HealthProbesMicrosoftAndInstagramThroughTheHeldClients) {
    site.answer(kMicrosoftToken, 200, R"({"access_token": "at", "expires_in": 3600})");
    site.answer("/v1.0/me", 200, R"({"id": "u-1", "displayName": "Ada"})");
    connections().connectMicrosoft("code", "verifier");
    site.answer("/v23.0/me", 200, R"({"user_id": 1784, "username": "shop", "account_type": "BUSINESS"})");
    connections().connectInstagram("ig-token");
    site.answer("/v23.0/me/conversations", 401, R"({"error": {"message": "Session has expired."}})");
    // Counted after both connects, so a later rise could only come from the health report making a
    // client.
    const int made = microsoftMade + instagramMade;

    const auto rows = connections().integrationHealthReports();
    // Rows are read by fixed position: Instagram is at 1 and Microsoft 365 at 3. Adding or moving
    // a service in the report shifts these indexes.
    EXPECT_EQ(rows[1].service, "Instagram");
    EXPECT_EQ(rows[1].state, dispatch::IntegrationHealthState::expired);
    // A latency is given even though the probe was answered with 401.
    EXPECT_TRUE(rows[1].latencyMilliseconds);
    EXPECT_EQ(rows[3].service, "Microsoft 365");
    EXPECT_EQ(rows[3].state, dispatch::IntegrationHealthState::connected);
    EXPECT_EQ(rows[3].detail, "Connected and verified with a read-only request.");
    EXPECT_EQ(microsoftMade + instagramMade, made);  // the connected clients served the probes
}

}  // namespace
}  // namespace zorvy::testing
