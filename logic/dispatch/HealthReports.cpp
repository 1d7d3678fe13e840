/*
 * Produces nine health rows for the signed-in user: Google, Instagram, Telegram, Microsoft 365,
 * the three connected apps sorted by name, then iCloud Drive and the calendar. Stored records
 * decide which services count as connected, and only those are probed, each on its own thread
 * through its held client. The other rows are ready at once, but are wrapped as futures too, so
 * one collecting step handles both kinds. Records and clients are fetched on the calling thread
 * before the first probe starts.
 */
#include "dispatch/IntegrationConnections.h"

#include "apps/ConnectedAppService.h"
#include "apps/InstagramService.h"
#include "apps/MicrosoftGraphService.h"
#include "common/PlatformWording.h"
#include "google/GoogleService.h"
#include "state/AppStore.h"
#include "telegram/TelegramTDLibService.h"

#include <algorithm>
#include <future>

namespace zorvy::dispatch {

namespace {

// These lists are fixed text copied into the rows. A service shows the same list whether it is
// connected or not, so they do not reflect what the user has granted.
const std::vector<std::string> kGoogleCapabilities = {"Gmail", "Drive", "Docs", "Calendar"};
const std::vector<std::string> kInstagramCapabilities = {"Conversations", "Message reading", "Text sending"};
const std::vector<std::string> kTelegramCapabilities = {"102 native TDLib operations"};
const std::vector<std::string> kMicrosoftCapabilities = {"Outlook", "Calendar", "OneDrive", "SharePoint", "Contacts"};

// Any app other than Discord or Slack gets the last list, so a fourth connected app needs its own
// branch here. The lists are static because the function returns a reference.
const std::vector<std::string>& connectedAppCapabilities(ExternalApp app) {
    static const std::vector<std::string> discord = {"Guilds", "Channels", "Messages"};
    static const std::vector<std::string> slack = {"Channels", "Messages", "Mentions", "Reactions"};
    static const std::vector<std::string> x = {"Timeline", "Posts", "Likes", "Bookmarks", "Follows"};
    return app == ExternalApp::discord ? discord : app == ExternalApp::slack ? slack : x;
}

// A local capability's row, named as this platform says it ("Local calendar"). iCloud Drive
// has no counterpart here: its row says so, as the local apps page does.
IntegrationHealthReport localRow(const ExternalAppConnectionRecord& record, std::vector<std::string> capabilities) {
    // No probe runs for a local row; the stored record alone decides it. For iCloud Drive this
    // flag goes unused, and the row reads unavailable even if the record says connected.
    const bool enabled = record.connected();
    const std::string service = platformWording(label(record.app));
    if (record.app == ExternalApp::icloudDrive)
        return IntegrationHealthReport{service,      IntegrationHealthState::unavailable, "Not available on Linux",
                                       std::nullopt, std::move(capabilities),             "macApps"};
    return IntegrationHealthReport{service,
                                   enabled ? IntegrationHealthState::connected : IntegrationHealthState::disconnected,
                                   enabled ? IntegrationHealth::enabledDetail : IntegrationHealth::notEnabledDetail,
                                   std::nullopt,
                                   std::move(capabilities),
                                   "macApps"};
}

}  // namespace

std::vector<IntegrationHealthReport> IntegrationConnections::integrationHealthReports() {
    const SignedIn account = signedIn();
    AppStore& store = *account.store;
    const std::int64_t user = account.userId;
    // The probe threads use this clock by reference, so a clock given in the options must stay
    // alive until the method returns.
    const MonotonicClock& clock = options_.clock ? *options_.clock : MonotonicClock::system();

    const GoogleConnectionRecord google = store.googleConnection(user);
    const InstagramConnectionRecord instagram = store.instagramConnection(user);
    const TelegramConnectionRecord telegramRecord = store.telegramConnection(user);
    const ExternalAppConnectionRecord microsoft = store.externalAppConnection(user, ExternalApp::microsoft365);
    // appRecords and appClients are both filled by walking this array, so index i means the same
    // app in each. Keep the two loops over the same list.
    const ExternalApp connectedApps[] = {ExternalApp::slack, ExternalApp::discord, ExternalApp::x};
    std::vector<ExternalAppConnectionRecord> appRecords;
    for (ExternalApp app : connectedApps) appRecords.push_back(store.externalAppConnection(user, app));
    const ExternalAppConnectionRecord icloud = store.externalAppConnection(user, ExternalApp::icloudDrive);
    const ExternalAppConnectionRecord calendar = store.externalAppConnection(user, ExternalApp::appleCalendar);

    // The held clients, made when missing and kept. A Telegram client that cannot be made
    // (no library) only decides the Telegram row.
    const std::shared_ptr<GoogleService> googleClient = googleFor(user);
    const std::shared_ptr<apps::InstagramService> instagramClient =
        clients_->instagram(user, [&] { return makeInstagram(user); });
    std::shared_ptr<TelegramTDLibService> telegramClient;
    std::string telegramCreationError;
    // withAccountFolders or the client's constructor may throw, as does the cache when a maker
    // returns null. Catching here keeps the other rows alive. The Google, Instagram, Microsoft and
    // connected-app clients have no such guard: an exception while making one ends the whole
    // report.
    try {
        telegramClient = telegramFor(user);
    } catch (const std::exception& error) {
        telegramCreationError = error.what();
    }
    const std::shared_ptr<apps::MicrosoftGraphService> microsoftClient =
        clients_->microsoft(user, [&] { return makeMicrosoft(user); });
    std::vector<std::shared_ptr<apps::ConnectedAppService>> appClients;
    for (ExternalApp app : connectedApps) appClients.push_back(connectedAppFor(app, user));

    // Up to seven probes at once, each on a thread of its own.
    auto probe = [&clock](std::string service, const std::vector<std::string>& capabilities,
                          std::string destination, std::function<void()> operation) {
        return std::async(std::launch::async, [=, &clock] {
            return IntegrationHealth::measured(service, capabilities, destination, operation, clock);
        });
    };
    // Wraps a finished row as a future without starting a thread. The value survives the promise
    // because the future shares its state.
    auto ready = [](IntegrationHealthReport report) {
        std::promise<IntegrationHealthReport> promise;
        promise.set_value(std::move(report));
        return promise.get_future();
    };

    // The operation captures the shared_ptr by value, so the client outlives its probe even if
    // another caller drops it from the cache meanwhile.
    std::future<IntegrationHealthReport> googleRow =
        google.connected() ? probe("Google", kGoogleCapabilities, "google", [googleClient] { googleClient->healthCheck(); })
                           : ready(IntegrationHealth::disconnected("Google", kGoogleCapabilities, "google"));
    std::future<IntegrationHealthReport> instagramRow =
        instagram.connected()
            ? probe("Instagram", kInstagramCapabilities, "instagram", [instagramClient] { instagramClient->conversations(1); })
            : ready(IntegrationHealth::disconnected("Instagram", kInstagramCapabilities, "instagram"));
    std::future<IntegrationHealthReport> telegramRow;
    // The stored status is checked first: an account that never linked Telegram reads as
    // disconnected even when the library is missing. The creation error is shown only to an
    // account recorded as connected.
    if (telegramRecord.status != TelegramConnectionStatus::connected)
        telegramRow = ready(IntegrationHealth::disconnected("Telegram", kTelegramCapabilities, "telegram"));
    else if (!telegramClient)
        telegramRow = ready(IntegrationHealthReport{"Telegram", IntegrationHealthState::unavailable,
                                                    telegramCreationError, std::nullopt, kTelegramCapabilities,
                                                    "telegram"});
    else
        telegramRow = probe("Telegram", kTelegramCapabilities, "telegram", [telegramClient] { telegramClient->profile(); });
    std::future<IntegrationHealthReport> microsoftRow =
        microsoft.connected()
            ? probe("Microsoft 365", kMicrosoftCapabilities, "microsoft", [microsoftClient] { microsoftClient->healthCheck(); })
            : ready(IntegrationHealth::disconnected("Microsoft 365", kMicrosoftCapabilities, "microsoft"));

    std::vector<std::future<IntegrationHealthReport>> appRows;
    for (std::size_t i = 0; i < appRecords.size(); ++i) {
        // Name and capabilities follow the app in the stored record, while the client follows the
        // index, so the store must return each record with the app it was asked for.
        const ExternalApp app = appRecords[i].app;
        const std::string service = apps::ConnectedAppService::display(app);
        const std::shared_ptr<apps::ConnectedAppService> client = appClients[i];
        appRows.push_back(appRecords[i].connected()
                              ? probe(service, connectedAppCapabilities(app), "connectedApps",
                                      [client] { client->healthCheck(); })
                              : ready(IntegrationHealth::disconnected(service, connectedAppCapabilities(app),
                                                                      "connectedApps")));
    }

    std::vector<IntegrationHealthReport> rows;
    // The futures are listed by pointer because they can only be moved. get() waits, but the
    // probes already run side by side: with times of 200, 900 and 300 ms the wait is about 900 ms,
    // not 1400. Rows keep this fixed order whichever probe ends first.
    for (auto* row : {&googleRow, &instagramRow, &telegramRow, &microsoftRow}) rows.push_back(row->get());
    std::vector<IntegrationHealthReport> appReports;
    for (auto& row : appRows) appReports.push_back(row.get());
    // Sorts by displayed name, comparing characters by code, so capitals come before small
    // letters. Only the connected apps are sorted; the four rows already added stay in front.
    std::stable_sort(appReports.begin(), appReports.end(),
                     [](const IntegrationHealthReport& a, const IntegrationHealthReport& b) { return a.service < b.service; });
    rows.insert(rows.end(), appReports.begin(), appReports.end());
    rows.push_back(localRow(icloud, {"Granted file access"}));
    rows.push_back(localRow(calendar, {"Local calendar events"}));
    return rows;
}

}  // namespace zorvy::dispatch
