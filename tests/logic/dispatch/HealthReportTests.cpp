/*
 * Checks the status rows reported for nine integrations: those not linked are described without a
 * request, while linked services are probed and timed. Two tests drive the measuring helper
 * directly with a manual clock to pin down how errors and durations become states. The others
 * prepare links, tokens and scripted answers and then read all rows from one call, in which the
 * probing takes place, so the setup has to come first. Rows are picked by position, which makes
 * their order part of what is tested.
 */
#include "ConnectionsTestSupport.h"

namespace zorvy::testing {
namespace {

using dispatch::IntegrationHealthReport;
using dispatch::IntegrationHealthState;
namespace health = dispatch::IntegrationHealth;

class HealthReportTest : public ConnectionsFixture {
protected:
    // Stores a token under the account name the app's client looks up: the app's raw value, then
    // "-user-", the user id and "-token". A link without this token would not be enough for the
    // probes below.
    void saveAppToken(ExternalApp app) {
        KeychainStore::setPassword(apps::ConnectedAppService::keychainService,
                                   std::string(rawValue(app)) + "-user-" + std::to_string(userId) + "-token",
                                   R"({"access_token": "tok"})", env);
    }
    // Reduces the rows to their names in the order given, so one comparison covers both the set of
    // services and their order.
    static std::vector<std::string> services(const std::vector<IntegrationHealthReport>& rows) {
        std::vector<std::string> names;
        for (const auto& row : rows) names.push_back(row.service);
        return names;
    }
};

// The indexes used in the tests follow this list: 2 is Telegram, 3 Microsoft 365, 4 to 6 the
// connected apps, and 8 the local calendar.
const std::vector<std::string> kNineServices = {"Google",  "Instagram", "Telegram", "Microsoft 365", "Discord",
                                                "Slack",   "X",         "iCloud Drive", "Local calendar"};

TEST_F(HealthReportTest, NothingConnectedGivesNineUnprobedRows) {
    const std::vector<IntegrationHealthReport> rows = connections().integrationHealthReports();
    // The empty optional is the latency. A row that was not probed has none, which sets it apart
    // from a probe that took no time.
    const auto notConnected = [](std::string service, std::vector<std::string> capabilities, std::string page) {
        return IntegrationHealthReport{std::move(service), IntegrationHealthState::disconnected, "Not connected.",
                                       std::nullopt,        std::move(capabilities),             std::move(page)};
    };
    // The local calendar is switched on, not signed in to, hence the different detail text.
    const auto notEnabled = [](std::string service, std::vector<std::string> capabilities) {
        return IntegrationHealthReport{std::move(service), IntegrationHealthState::disconnected, "Not enabled.",
                                       std::nullopt,        std::move(capabilities),             "macApps"};
    };
    const std::vector<IntegrationHealthReport> expected = {
        notConnected("Google", {"Gmail", "Drive", "Docs", "Calendar"}, "google"),
        notConnected("Instagram", {"Conversations", "Message reading", "Text sending"}, "instagram"),
        notConnected("Telegram", {"102 native TDLib operations"}, "telegram"),
        notConnected("Microsoft 365", {"Outlook", "Calendar", "OneDrive", "SharePoint", "Contacts"}, "microsoft"),
        notConnected("Discord", {"Guilds", "Channels", "Messages"}, "connectedApps"),
        notConnected("Slack", {"Channels", "Messages", "Mentions", "Reactions"}, "connectedApps"),
        notConnected("X", {"Timeline", "Posts", "Likes", "Bookmarks", "Follows"}, "connectedApps"),
        // iCloud Drive has no counterpart here; the calendar is named as this platform says.
        IntegrationHealthReport{"iCloud Drive", IntegrationHealthState::unavailable, "Not available on Linux",
                                std::nullopt, {"Granted file access"}, "macApps"},
        notEnabled("Local calendar", {"Local calendar events"}),
    };
    // Whole rows are compared, so a changed capability, settings page or position fails here as
    // much as a changed state.
    EXPECT_EQ(rows, expected);
    // Nothing was linked, so building the rows must not have sent a request to the site.
    EXPECT_TRUE(site.requests().empty());
    // The id is the service name in lower case, with its space kept.
    EXPECT_EQ(rows[3].id(), "microsoft 365");
    EXPECT_EQ(rows[6].id(), "x");
    // The clients are made and kept even for integrations that are not connected.
    EXPECT_NE(clients->heldGoogle(userId), nullptr);
    EXPECT_NE(clients->heldTelegram(userId), nullptr);
    EXPECT_NE(clients->heldConnectedApp(ExternalApp::x, userId), nullptr);
}

TEST_F(HealthReportTest, FailureWordsDecideTheState) {
    // The state is chosen from words in the error text without regard to letter case, as "Invalid
    // Token" shows. Signs of a lapsed sign-in give expired, and signs of missing setup give
    // misconfigured. Text that matches neither falls back to unavailable, and that includes "is
    // not connected".
    const std::vector<std::pair<std::string, IntegrationHealthState>> cases = {
        {"Your Google sign-in expired. Reconnect Google in Settings.", IntegrationHealthState::expired},
        {"Microsoft 365 needs to be reconnected.", IntegrationHealthState::expired},
        {"Slack returned HTTP 401.", IntegrationHealthState::expired},
        {"The token is an Invalid Token.", IntegrationHealthState::expired},
        {"Missing Client ID", IntegrationHealthState::misconfigured},
        {"OAuth is not configured.", IntegrationHealthState::misconfigured},
        {"No credentials.", IntegrationHealthState::misconfigured},
        {"Bad configuration.", IntegrationHealthState::unavailable},  // "configuration" is not "configure"
        {"Instagram is not connected. Open Settings \u2192 Instagram and sign in.", IntegrationHealthState::unavailable},
    };
    ManualMonotonicClock manual;
    for (const auto& [description, state] : cases) {
        SCOPED_TRACE(description);
        const IntegrationHealthReport row = health::measured(
            "Svc", {"A"}, "page", [&, text = description] {
                // The clock moves before the throw, so the 12.0 checked below proves that the
                // latency of a failed probe is recorded too.
                manual.advance(std::chrono::milliseconds(12));
                throw std::runtime_error(text);
            },
            manual);
        EXPECT_EQ(row.state, state);
        EXPECT_EQ(row.detail, description);  // letter case kept
        EXPECT_EQ(row.latencyMilliseconds, 12.0);
        EXPECT_EQ(row.capabilities, std::vector<std::string>{"A"});
        EXPECT_EQ(row.settingsDestination, "page");
    }
    // Raw values are matched exactly: a capital letter is enough to give no state at all.
    EXPECT_EQ(dispatch::integrationHealthStateFromRawValue("Connected"), std::nullopt);
    EXPECT_EQ(dispatch::integrationHealthStateFromRawValue("slow"), IntegrationHealthState::slow);
}

TEST_F(HealthReportTest, SlowFromTwoAndAHalfSeconds) {
    ManualMonotonicClock manual;
    // The probe does nothing but advance the clock by the wanted duration, so the measured latency
    // is exact and the test does not sleep.
    const auto takes = [&](std::chrono::microseconds duration) {
        return health::measured("Svc", {}, "p", [&] { manual.advance(duration); }, manual);
    };
    // 2,499,900 microseconds are 2499.9 ms, a tenth below the limit, so the row is still
    // connected. At 2,500,000 microseconds the latency is exactly 2500.0 ms and the row is slow,
    // so the limit itself counts as slow. The fraction also shows that latency is not cut to whole
    // milliseconds.
    const IntegrationHealthReport quick = takes(std::chrono::microseconds(2499900));
    EXPECT_EQ(quick.state, IntegrationHealthState::connected);
    EXPECT_EQ(quick.detail, "Connected and verified with a read-only request.");
    EXPECT_DOUBLE_EQ(*quick.latencyMilliseconds, 2499.9);
    const IntegrationHealthReport slow = takes(std::chrono::microseconds(2500000));
    EXPECT_EQ(slow.state, IntegrationHealthState::slow);
    EXPECT_EQ(slow.detail, "Connected, but the read-only check was slow.");
    EXPECT_DOUBLE_EQ(*slow.latencyMilliseconds, 2500.0);
}

TEST_F(HealthReportTest, LinkedIntegrationsAreProbedAndAppsSortedByName) {
    // The apps are linked in an order other than the expected one, so the rows cannot pass by
    // merely following the order of linking.
    for (ExternalApp app : {ExternalApp::slack, ExternalApp::discord, ExternalApp::x}) {
        link(app);
        saveAppToken(app);
    }
    // Each app gets a different outcome: Slack answers properly, Discord rejects the token with
    // 401, and X fails with 503. One failing probe must not stop the others or change their rows.
    site.answer("/api/auth.test", 200, R"({"ok": true, "team": "Acme"})");
    site.answer("/api/users/@me", 401, R"({"message": "401: Unauthorized"})");
    site.answer("/2/users/me", 503, "");
    // Telegram needs three things to count as connected here: a saved connection, a library state
    // of ready, and an answer to getMe.
    saveTelegram(TelegramConnectionStatus::connected, 5);
    fake->state("authorizationStateReady");
    fake->answer("getMe", {{"@type", "user"}, {"id", 5}});
    // The calendar gets a link but no token or scripted answer, because its row is decided without
    // a probe.
    link(ExternalApp::appleCalendar);

    const std::vector<IntegrationHealthReport> rows = connections().integrationHealthReports();
    // An ASSERT, since the lines below index into rows and depend on this order.
    ASSERT_EQ(services(rows), kNineServices);
    EXPECT_EQ(rows[2].state, IntegrationHealthState::connected);  // Telegram's profile answered
    EXPECT_TRUE(rows[2].latencyMilliseconds);
    EXPECT_EQ(rows[4].state, IntegrationHealthState::expired);  // Discord: HTTP 401
    EXPECT_EQ(rows[5].state, IntegrationHealthState::connected);
    EXPECT_EQ(rows[6].state, IntegrationHealthState::unavailable);
    // The failed probes of Discord and X carry a latency as well as the successful one of Slack.
    for (int i : {4, 5, 6}) EXPECT_TRUE(rows[i].latencyMilliseconds) << rows[i].service;
    EXPECT_EQ(rows[8].state, IntegrationHealthState::connected);
    EXPECT_EQ(rows[8].detail, "Enabled on this computer.");
    // Enabled but never probed, so the row is connected and still has no latency.
    EXPECT_FALSE(rows[8].latencyMilliseconds);
}

TEST_F(HealthReportTest, TelegramRowWithoutTheLibraryOrDuringALogin) {
    // A login waiting for its code is not probed.
    saveTelegram(TelegramConnectionStatus::pendingCode);
    fake->state("authorizationStateWaitCode");
    EXPECT_EQ(connections().integrationHealthReports()[2].detail, "Not connected.");
    // The detail alone would not rule out a probe, so this checks that getMe was never sent.
    EXPECT_TRUE(fake->sent("getMe").empty());

    // The rest needs creation of the Telegram client to fail, which cannot be arranged where a
    // real library can be found. The checks above have already run by then.
    if (anyTelegramLibraryInstalled()) GTEST_SKIP() << "a libtdjson is installed on this machine";
    // The first report left a working client in its slot. Without dropping it, that client would
    // be used again and the missing library would go unnoticed.
    clients->dropTelegram(userId);
    withoutTelegramLibrary();
    // Unlinked: the missing library changes nothing; every other row still comes.
    std::vector<IntegrationHealthReport> rows = connections().integrationHealthReports();
    ASSERT_EQ(services(rows), kNineServices);
    EXPECT_EQ(rows[2].state, IntegrationHealthState::disconnected);
    EXPECT_EQ(rows[2].detail, "Not connected.");
    // Linked: unavailable with the creation error and no latency.
    saveTelegram(TelegramConnectionStatus::connected, 5);
    // The same missing library now matters because the account is linked. The creation error
    // becomes the row's detail, and there is no latency since no probe was started.
    rows = connections().integrationHealthReports();
    ASSERT_EQ(rows.size(), 9u);
    EXPECT_EQ(rows[2].state, IntegrationHealthState::unavailable);
    EXPECT_EQ(rows[2].detail,
              "Native Telegram requires libtdjson.so. Install TDLib or use an app build that bundles it.");
    EXPECT_FALSE(rows[2].latencyMilliseconds);
}

}  // namespace
}  // namespace zorvy::testing
