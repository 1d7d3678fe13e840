#pragma once
// The runtime's integration connections: the link records of Google, the connected apps
// (Slack, Discord, X) and the two local capabilities, the Telegram account link over TDLib,
// the reminder bot link on the maker's web service with its session token, the recipient
// aliases and the read-only health report of every integration.
//
// Threads. Every operation blocks the calling thread for the network or TDLib waits it makes,
// so callers run them off the interface thread and off the runtime's executor (the host's
// account() hops onto that executor and waits for it). The object keeps no state of its own
// beyond the held clients, which it shares with the dispatcher (HeldClients, its own mutex);
// any thread may call. The health report runs its probes on threads of their own.
#include "dispatch/HeldClients.h"
#include "dispatch/IntegrationHealth.h"
#include "tools/ToolDispatcher.h"
#include "common/Environment.h"
#include "common/MonotonicClock.h"
#include "common/ShownText.h"
#include "state/AccountRecords.h"
#include "state/ConnectionRecords.h"
#include "state/HttpTransport.h"
#include "state/RecipientRecords.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvy {
class GoogleService;
class TelegramTDLibService;
enum class GoogleCapability;
namespace apps {
class ConnectedAppService;
class InstagramService;
class MicrosoftGraphService;
}
}  // namespace zorvy

namespace zorvy::dispatch {

// What the web service says of the reminder bot link.
struct TelegramReminderState {
    bool signedIn = false;
    bool connected = false;
    bool verified = false;
    std::string botUsername;  // trimmed of spaces and tabs, one leading "@" removed
    std::string message;      // the reply's "error" text

    TelegramReminderState() = default;
    // Reads "signed_in", "connected", "verified", "bot_username" and "error"; a missing key
    // or a value of another type gives false or "". Never throws.
    explicit TelegramReminderState(const Json& reply);
    // "https://" + `shortLinkHost` (a setting of the caller; Telegram's public short-link
    // host by default) + "/" + botUsername when the name is not empty and the text parses as
    // a URL; nothing otherwise.
    std::optional<std::string> botURL(const std::string& shortLinkHost = "t.me") const;
    bool operator==(const TelegramReminderState&) const = default;
};

// Whether Telegram API credentials are in force, their id in decimal and their source.
struct TelegramCredentialsSummary {
    bool configured = false;
    std::string apiId;
    std::string source;
    bool operator==(const TelegramCredentialsSummary&) const = default;
};

struct IntegrationConnectionsOptions {
    // Environment variables, folders, home and wall clock. Must outlive the object; null:
    // the process environment.
    const Environment* environment = nullptr;
    // The held clients shared with the dispatcher; null: a holder of this object's own.
    std::shared_ptr<HeldClients> clients;
    // Client makers; absent: the real client over `environment`. Tests point them at
    // loopback servers and the fake TDLib.
    std::function<std::shared_ptr<GoogleService>(std::int64_t userId)> makeGoogle;
    std::function<std::shared_ptr<TelegramTDLibService>(std::int64_t userId)> makeTelegram;
    std::function<std::shared_ptr<apps::ConnectedAppService>(ExternalApp app, std::int64_t userId)> makeConnectedApp;
    std::function<std::shared_ptr<apps::InstagramService>(std::int64_t userId)> makeInstagram;
    std::function<std::shared_ptr<apps::MicrosoftGraphService>(std::int64_t userId)> makeMicrosoft;
    // The transport of the web-service client; null: libcurl.
    HttpTransport* webTransport = nullptr;
    // Times the health probes; null: the steady clock. Must outlive the object.
    const MonotonicClock* clock = nullptr;
};

class IntegrationConnections {
public:
    using Options = IntegrationConnectionsOptions;

    // The e-mail of the local placeholder account (the runtime's placeholder).
    static constexpr const char* placeholderEmail = "local@zorvy.invalid";
    static constexpr const char* unsupportedLoginStatePrefix = "Telegram login stopped at unsupported state: ";
    static constexpr const char* unsupportedLoginStateSuffix = ". Please start the connection again.";
    static constexpr const char* sessionSignedOutMessage =
        "The saved Telegram session is no longer signed in. Connect the account again.";
    static constexpr const char* numericTelegramIdMessage = uiKey("Enter your numeric Telegram user ID.");
    static constexpr const char* notLocalCapabilityMessage = "This is not a local Mac capability.";
    // iCloud Drive has no counterpart on this platform: enabling it always answers this.
    static constexpr const char* iCloudDriveNotAvailableMessage = "iCloud Drive is not available on Linux.";
    // The companion web app's Keychain item has no counterpart on this platform: both imports
    // from it answer this.
    static constexpr const char* webAppImportNotAvailableMessage =
        uiKey("Importing from the Django web app is not available on Linux.");

    // `host` gives the signed-in account and the application database; it must outlive
    // this object.
    explicit IntegrationConnections(ToolDispatchHost& host, Options options = {});

    const std::shared_ptr<HeldClients>& clients() const { return clients_; }

    // ---- Google ----
    static void configureGoogle(const std::string& clientId, const std::string& clientSecret,
                                const std::optional<std::string>& redirectURI,
                                const Environment& env = Environment::process());
    GoogleConnectionRecord googleConnection();
    // Exchanges the code through a new client; on success that client is held and the
    // connected record stored and returned. A failed exchange changes nothing; a failed
    // store keeps the new client held and throws.
    GoogleConnectionRecord connectGoogle(const std::string& code, const std::string& redirectURI,
                                         const std::vector<std::string>& requestedScopes,
                                         const std::string& codeVerifier);
    // Revokes through the held client (made and held when there is none); never fails for
    // the revocation; stores and returns the disconnected record.
    GoogleConnectionRecord disconnectGoogle();

    // ---- Connected apps (Slack, Discord, X) ----
    static void configureConnectedApp(ExternalApp app, const std::string& clientId, const std::string& clientSecret,
                                      const Environment& env = Environment::process());
    ExternalAppConnectionRecord connectConnectedApp(ExternalApp app, const std::string& code,
                                                    const std::string& redirectURI, const std::string& codeVerifier);
    // Slack, Discord and X in that order; the first read error is thrown.
    std::vector<ExternalAppConnectionRecord> connectedAppConnections();
    // Deletes the token through the held client, else a new one that is not held; when that
    // throws nothing changes. Then the held client is dropped and the record stored.
    ExternalAppConnectionRecord disconnectConnectedApp(ExternalApp app);

    // ---- Microsoft 365 ----
    static void configureMicrosoft(const std::string& clientId, const std::string& tenant,
                                   const Environment& env = Environment::process());
    ExternalAppConnectionRecord microsoftConnection();
    // The exchange sends the client's one loopback redirect (MicrosoftGraphService::redirectURI).
    // The record's handle is the profile's "mail", else its "userPrincipalName" (a null
    // "mail" counts as absent), else "".
    ExternalAppConnectionRecord connectMicrosoft(const std::string& code, const std::string& codeVerifier);
    ExternalAppConnectionRecord disconnectMicrosoft();

    // ---- Instagram ----
    InstagramConnectionRecord connectInstagram(const std::string& token);
    InstagramConnectionRecord instagramConnection();
    InstagramConnectionRecord disconnectInstagram();

    // ---- Local capabilities ----
    // Stores the connected record of the local calendar. Throws ToolContractError
    // iCloudDriveNotAvailableMessage for iCloud Drive (granting nothing) and
    // notLocalCapabilityMessage for another app.
    ExternalAppConnectionRecord enableLocalCapability(ExternalApp app);
    // iCloud Drive, then Apple Calendar.
    std::vector<ExternalAppConnectionRecord> localCapabilityConnections();

    // The user's remembered recipient aliases, by alias, then most recently used first.
    std::vector<MessageRecipientAlias> universalContacts();

    // ---- Telegram account ----
    // The held TDLib client of the signed-in account, made and held when there is none (or
    // one of another account). A creation that throws is passed on and holds nothing.
    std::shared_ptr<TelegramTDLibService> telegram();
    TelegramConnectionRecord telegramConnection();
    // The stored record compared with the live session; never fails because of Telegram.
    TelegramConnectionRecord refreshedTelegramConnection();
    TelegramCredentialsSummary telegramCredentialsSummary() const;
    void configureTelegram(const std::string& apiId, const std::string& apiHash) const;
    // Throws TelegramNativeError webAppImportNotAvailableMessage; stores nothing.
    TelegramCredentialsSummary importTelegramCredentialsFromWebApp() const;
    // The connected record of an already signed-in session, or nothing. Never throws.
    std::optional<TelegramConnectionRecord> adoptExistingTelegramSession();
    TelegramConnectionRecord beginTelegramLogin(const std::string& phone);
    TelegramConnectionRecord verifyTelegramCode(const std::string& code);
    TelegramConnectionRecord verifyTelegramPassword(const std::string& password);
    // Logs the session out through the held client or a new one (none without the library),
    // unless it is signed out already; a failed logout or restore throws and changes nothing.
    // Then drops the held client and stores the cleared record.
    TelegramConnectionRecord disconnectTelegram();

    // ---- Reminder bot ----
    TelegramReminderState telegramReminderStatus();
    // Throws ZorvyServerError webAppImportNotAvailableMessage; sends and stores nothing.
    TelegramReminderState importTelegramReminderSessionFromWebApp();
    TelegramReminderState connectTelegramReminders(const std::string& telegramUserId);
    TelegramReminderState disconnectTelegramReminders();

    // ---- Health ----
    // Nine rows: Google, Instagram, Telegram, Microsoft 365, Discord, Slack, X, iCloud
    // Drive, Apple Calendar. Fails only when the account or a record cannot be read; a
    // failing probe or Telegram client becomes its row.
    std::vector<IntegrationHealthReport> integrationHealthReports();

private:
    struct SignedIn {
        std::int64_t userId = 0;
        std::shared_ptr<AppStore> store;
    };
    SignedIn signedIn();
    const Environment& env() const { return *environment_; }
    std::shared_ptr<GoogleService> makeGoogle(std::int64_t userId) const;
    std::shared_ptr<TelegramTDLibService> makeTelegram(std::int64_t userId) const;
    std::shared_ptr<apps::ConnectedAppService> makeConnectedApp(ExternalApp app, std::int64_t userId) const;
    std::shared_ptr<apps::InstagramService> makeInstagram(std::int64_t userId) const;
    std::shared_ptr<apps::MicrosoftGraphService> makeMicrosoft(std::int64_t userId) const;
    std::shared_ptr<TelegramTDLibService> telegramFor(std::int64_t userId);
    std::shared_ptr<GoogleService> googleFor(std::int64_t userId);
    std::shared_ptr<apps::ConnectedAppService> connectedAppFor(ExternalApp app, std::int64_t userId);
    TelegramConnectionRecord advanceTelegramLogin(
        const std::function<std::string(TelegramTDLibService&)>& step);
    // The signed-in account whose website session the reminder bot uses.
    LocalAccount webAccount();

    ToolDispatchHost& host_;
    const Environment* environment_;
    Options options_;
    std::shared_ptr<HeldClients> clients_;
};

}  // namespace zorvy::dispatch
