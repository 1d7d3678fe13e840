#pragma once
// The integration services the view model calls beside the agent runtime: the runtime's
// integration connections (Google, Microsoft 365, the connected apps, Instagram, the local
// capabilities, the Telegram account, the reminder bot, the contacts and the health report)
// and the providers' static configuration and sign-in addresses.
//
// Threads. Every operation that returns a std::future is deferred: its work runs on the
// thread that waits for the future (the view model's pool), never on the calling thread, so
// the interface thread only posts. The sign-in address builders run on the listener's
// thread. The object itself keeps no state beyond its connections (which guard their own);
// the deferred work holds the connections alive, so the object may go before it runs.
#include "dispatch/IntegrationConnections.h"
#include "dispatch/IntegrationHealth.h"
#include "google/GoogleService.h"
#include "google/GoogleTypes.h"
#include "state/ConnectionRecords.h"
#include "state/RecipientRecords.h"

#include <QString>

#include <future>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvy {

class ToolDispatchHost;

using IntegrationHealthState = dispatch::IntegrationHealthState;
using IntegrationHealthReport = dispatch::IntegrationHealthReport;
using dispatch::rawValue;
using TelegramReminderState = dispatch::TelegramReminderState;
using TelegramCredentialsSummary = dispatch::TelegramCredentialsSummary;

// Where the Google OAuth client comes from and which redirect address it uses.
struct GoogleConfigurationStatus {
    bool configured = false;
    QString source;
    QString redirectURI;
};

class IntegrationServices {
public:
    // `host` gives the signed-in account and the application database (the runtime's shared
    // host); `options` the environment, the held clients shared with the dispatcher and the
    // client makers (tests point them at loopback servers).
    IntegrationServices(std::shared_ptr<ToolDispatchHost> host, dispatch::IntegrationConnectionsOptions options);
    virtual ~IntegrationServices();
    IntegrationServices(const IntegrationServices&) = delete;
    IntegrationServices& operator=(const IntegrationServices&) = delete;

    const Environment& environment() const { return *environment_; }

    // ---- Google
    // At once, on the calling thread (it reads the environment and the state file).
    virtual GoogleConfigurationStatus googleConfigurationStatus();
    std::future<void> configureGoogle(std::string clientId, std::string clientSecret, std::string redirectURI);
    std::future<GoogleService::Preparation> prepareGoogleConnect();
    // The consent page for (redirect URI, state); throws the service's error.
    std::string googleAuthorizationURL(const std::string& redirectURI, const std::string& state,
                                       const std::set<GoogleCapability>& capabilities,
                                       const std::string& codeChallenge) const;
    std::future<GoogleConnectionRecord> googleConnection();
    std::future<GoogleConnectionRecord> connectGoogle(std::string code, std::string redirectURI,
                                                      std::vector<std::string> scopes, std::string codeVerifier);
    std::future<GoogleConnectionRecord> disconnectGoogle();

    // ---- Microsoft 365
    std::future<void> configureMicrosoft(std::string clientId, std::string tenant);
    std::string microsoftAuthorizationURL(const std::string& state, const std::string& codeVerifier) const;
    std::future<ExternalAppConnectionRecord> microsoftConnection();
    std::future<ExternalAppConnectionRecord> connectMicrosoft(std::string code, std::string codeVerifier);
    std::future<ExternalAppConnectionRecord> disconnectMicrosoft();

    // ---- Connected apps (Slack, Discord, X)
    std::future<void> configureConnectedApp(ExternalApp app, std::string clientId, std::string clientSecret);
    std::string connectedAppAuthorizationURL(ExternalApp app, const std::string& redirectURI, const std::string& state,
                                             const std::string& codeVerifier) const;
    std::future<ExternalAppConnectionRecord> connectConnectedApp(ExternalApp app, std::string code,
                                                                 std::string redirectURI, std::string codeVerifier);
    std::future<std::vector<ExternalAppConnectionRecord>> connectedAppConnections();
    std::future<ExternalAppConnectionRecord> disconnectConnectedApp(ExternalApp app);

    // ---- Instagram
    std::string instagramAuthorizationURL(const std::string& redirectURI, const std::string& state) const;
    std::future<InstagramConnectionRecord> connectInstagram(std::string token);
    std::future<InstagramConnectionRecord> instagramConnection();
    std::future<InstagramConnectionRecord> disconnectInstagram();

    // ---- Local capabilities
    std::future<ExternalAppConnectionRecord> enableLocalCapability(ExternalApp app);
    std::future<std::vector<ExternalAppConnectionRecord>> localCapabilityConnections();

    // ---- Contacts and the health report
    virtual std::future<std::vector<MessageRecipientAlias>> universalContacts();
    // Probes every integration read-only and gives one report each; fails with the
    // description of what stopped the check.
    virtual std::future<std::vector<IntegrationHealthReport>> integrationHealthReports();

    // ---- Telegram account
    std::future<TelegramConnectionRecord> refreshedTelegramConnection();
    std::future<TelegramCredentialsSummary> telegramCredentialsSummary();
    std::future<void> configureTelegram(std::string apiId, std::string apiHash);
    std::future<TelegramCredentialsSummary> importTelegramCredentialsFromWebApp();
    std::future<TelegramConnectionRecord> beginTelegramLogin(std::string phone);
    std::future<TelegramConnectionRecord> verifyTelegramCode(std::string code);
    std::future<TelegramConnectionRecord> verifyTelegramPassword(std::string password);
    std::future<TelegramConnectionRecord> disconnectTelegram();

    // ---- Reminder bot
    std::future<TelegramReminderState> telegramReminderStatus();
    std::future<TelegramReminderState> importTelegramReminderSessionFromWebApp();
    std::future<TelegramReminderState> connectTelegramReminders(std::string telegramUserId);
    std::future<TelegramReminderState> disconnectTelegramReminders();

protected:
    // Runs `work(connections)` on the thread that waits for the returned future.
    template <class Work>
    auto deferred(Work work) -> std::future<decltype(work(std::declval<dispatch::IntegrationConnections&>()))> {
        return std::async(std::launch::deferred,
                          [connections = connections_, work = std::move(work)]() mutable { return work(*connections); });
    }

private:
    struct Holder;
    const Environment* environment_;
    std::shared_ptr<dispatch::IntegrationConnections> connections_;
};

}  // namespace zorvy
