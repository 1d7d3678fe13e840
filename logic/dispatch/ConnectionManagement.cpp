/*
 * Connects and disconnects the signed-in user's outside accounts, keeping three things in step:
 * the service client, the shared HeldClients cache and the record in the account's store. A
 * connect builds a new client, signs it in, and only then caches it and saves the record, so an
 * exception during sign-in leaves cache and record as they were. A disconnect runs the client's
 * own disconnect first and saves a blank record last; Google's client stays cached, while
 * Instagram, Microsoft and connected-app clients are dropped. The connection getters read the
 * store and contact no service.
 */
#include "dispatch/IntegrationConnections.h"

#include "apps/ConnectedAppService.h"
#include "apps/InstagramService.h"
#include "apps/MicrosoftGraphService.h"
#include "common/AgentDate.h"
#include "common/PlatformWording.h"
#include "dispatch/TelegramSession.h"
#include "google/GoogleService.h"
#include "state/AppStore.h"
#include "telegram/TelegramTDLibService.h"
#include "tools/ToolContractError.h"

#include <filesystem>
#include <stdexcept>

namespace zorvy::dispatch {

namespace {

// The order here is the order of the records connectedAppConnections returns.
// integrationHealthReports keeps its own list of the same three apps, so a new connected app needs
// an entry in both.
constexpr ExternalApp kConnectedApps[] = {ExternalApp::slack, ExternalApp::discord, ExternalApp::x};
constexpr ExternalApp kLocalCapabilities[] = {ExternalApp::icloudDrive, ExternalApp::appleCalendar};

// Sets just the app and leaves the other fields at the type's defaults. Connects start from this
// record and fill it in; disconnects save it as it is.
ExternalAppConnectionRecord disconnectedRecord(ExternalApp app) {
    ExternalAppConnectionRecord record;
    record.app = app;
    return record;
}

}  // namespace

// clients_ reads the member options_, because the parameter has been moved from by then. Members
// are initialised in the order the class declares them, so options_ must stay declared ahead of
// clients_. Passing a HeldClients in the options lets several objects share one cache; without it
// this object gets its own.
IntegrationConnections::IntegrationConnections(ToolDispatchHost& host, Options options)
    : host_(host),
      environment_(options.environment ? options.environment : &Environment::process()),
      options_(std::move(options)),
      clients_(options_.clients ? options_.clients : std::make_shared<HeldClients>()) {}

// The connect and disconnect methods take this pair once, at their start, so the client, the cache
// entry and the record carry the same user even if the host switches account while a sign-in is
// running.
IntegrationConnections::SignedIn IntegrationConnections::signedIn() {
    const ToolDispatchHost::Account account = host_.account();
    return SignedIn{account.userId, account.store};
}

// A maker given in the options wins; otherwise the client is built from the user id and this
// object's environment. Nothing is cached here: connectGoogle wants a client of its own, and
// googleFor calls this through the cache. The other make methods follow the same pattern.
std::shared_ptr<GoogleService> IntegrationConnections::makeGoogle(std::int64_t userId) const {
    if (options_.makeGoogle) return options_.makeGoogle(userId);
    return std::make_shared<GoogleService>(userId, env());
}

std::shared_ptr<TelegramTDLibService> IntegrationConnections::makeTelegram(std::int64_t userId) const {
    if (options_.makeTelegram) return options_.makeTelegram(userId);
    return std::make_shared<TelegramTDLibService>(userId, env());
}

std::shared_ptr<apps::ConnectedAppService> IntegrationConnections::makeConnectedApp(ExternalApp app,
                                                                                    std::int64_t userId) const {
    if (options_.makeConnectedApp) return options_.makeConnectedApp(app, userId);
    return std::make_shared<apps::ConnectedAppService>(app, userId, env());
}

std::shared_ptr<apps::InstagramService> IntegrationConnections::makeInstagram(std::int64_t userId) const {
    if (options_.makeInstagram) return options_.makeInstagram(userId);
    return std::make_shared<apps::InstagramService>(userId, env());
}

std::shared_ptr<apps::MicrosoftGraphService> IntegrationConnections::makeMicrosoft(std::int64_t userId) const {
    if (options_.makeMicrosoft) return options_.makeMicrosoft(userId);
    return std::make_shared<apps::MicrosoftGraphService>(userId, env());
}

// The lambda runs only when the cache holds no client for this user, so repeated calls with one id
// share a client while it stays held. Capturing by reference is fine because the cache calls the
// lambda before it returns.
std::shared_ptr<GoogleService> IntegrationConnections::googleFor(std::int64_t userId) {
    return clients_->google(userId, [&] { return makeGoogle(userId); });
}

// On a cache miss the new client goes through withAccountFolders first, and the client that call
// returns is the one cached. If either step throws, nothing is cached and the exception reaches
// the caller; integrationHealthReports catches it for its Telegram row.
std::shared_ptr<TelegramTDLibService> IntegrationConnections::telegramFor(std::int64_t userId) {
    return clients_->telegram(userId, [&] {
        return TelegramSession::withAccountFolders(makeTelegram(userId), signedIn().store, userId, env());
    });
}

std::shared_ptr<apps::ConnectedAppService> IntegrationConnections::connectedAppFor(ExternalApp app,
                                                                                   std::int64_t userId) {
    return clients_->connectedApp(app, userId, [&] { return makeConnectedApp(app, userId); });
}

// ---- Google ----

void IntegrationConnections::configureGoogle(const std::string& clientId, const std::string& clientSecret,
                                             const std::optional<std::string>& redirectURI, const Environment& env) {
    // Here env is the parameter, which hides the member function env(). Clients already held are
    // left in the cache.
    GoogleService::setClientCredentials(clientId, clientSecret, redirectURI, env);
}

// Google is not asked whether the access still works; integrationHealthReports does that probing.
GoogleConnectionRecord IntegrationConnections::googleConnection() {
    const SignedIn account = signedIn();
    return account.store->googleConnection(account.userId);
}

GoogleConnectionRecord IntegrationConnections::connectGoogle(const std::string& code, const std::string& redirectURI,
                                                             const std::vector<std::string>& requestedScopes,
                                                             const std::string& codeVerifier) {
    const SignedIn account = signedIn();
    // A new client is made even when one is held, so callers sharing the held client keep it until
    // the code exchange has succeeded.
    const std::shared_ptr<GoogleService> client = makeGoogle(account.userId);
    const std::string email = client->connect(code, redirectURI, requestedScopes, codeVerifier);
    // Must follow connect: the cache then receives only a client whose connect has returned. Later
    // googleFor calls for this user get this client in place of the earlier one.
    clients_->keepGoogle(account.userId, client);
    GoogleConnectionRecord record;
    record.status = "connected";
    record.email = email;
    record.connectedAt = AgentDate::isoString(env().now());
    account.store->saveGoogleConnection(account.userId, record);
    return record;
}

GoogleConnectionRecord IntegrationConnections::disconnectGoogle() {
    const SignedIn account = signedIn();
    // googleFor makes a client when none is held, so a disconnect also works in a process that has
    // not used Google yet.
    googleFor(account.userId)->disconnect(true);  // never throws; the client stays held
    const GoogleConnectionRecord record;
    account.store->saveGoogleConnection(account.userId, record);
    return record;
}

// ---- Connected apps ----

void IntegrationConnections::configureConnectedApp(ExternalApp app, const std::string& clientId,
                                                   const std::string& clientSecret, const Environment& env) {
    apps::ConnectedAppService::setCredentials(app, clientId, clientSecret, env);
}

ExternalAppConnectionRecord IntegrationConnections::connectConnectedApp(ExternalApp app, const std::string& code,
                                                                        const std::string& redirectURI,
                                                                        const std::string& codeVerifier) {
    // Follows the order of connectGoogle. The app is part of the cache key, so connecting Slack
    // leaves a held Discord client alone.
    const SignedIn account = signedIn();
    const std::shared_ptr<apps::ConnectedAppService> client = makeConnectedApp(app, account.userId);
    const apps::ConnectedIdentity identity = client->connect(code, redirectURI, codeVerifier);
    clients_->keepConnectedApp(app, account.userId, client);
    ExternalAppConnectionRecord record = disconnectedRecord(app);
    record.status = "connected";
    record.externalId = identity.id;
    record.displayName = identity.name;
    record.handle = identity.handle;
    record.connectedAt = AgentDate::isoString(env().now());
    account.store->saveExternalAppConnection(account.userId, record);
    return record;
}

std::vector<ExternalAppConnectionRecord> IntegrationConnections::connectedAppConnections() {
    const SignedIn account = signedIn();
    std::vector<ExternalAppConnectionRecord> records;
    for (ExternalApp app : kConnectedApps) records.push_back(account.store->externalAppConnection(account.userId, app));
    return records;
}

ExternalAppConnectionRecord IntegrationConnections::disconnectConnectedApp(ExternalApp app) {
    const SignedIn account = signedIn();
    // The held client is preferred, so the disconnect acts on the same object other callers share.
    // One made on the next line serves this single call and is never cached.
    std::shared_ptr<apps::ConnectedAppService> client = clients_->heldConnectedApp(app, account.userId);
    if (!client) client = makeConnectedApp(app, account.userId);  // not held
    // Runs ahead of the drop and the save. If it throws, the client stays held and the stored
    // record is unchanged, so the disconnect can be tried again.
    client->disconnect();
    clients_->dropConnectedApp(app, account.userId);
    const ExternalAppConnectionRecord record = disconnectedRecord(app);
    account.store->saveExternalAppConnection(account.userId, record);
    return record;
}

// ---- Microsoft 365 ----

void IntegrationConnections::configureMicrosoft(const std::string& clientId, const std::string& tenant,
                                                const Environment& env) {
    apps::MicrosoftGraphService::setConfiguration(clientId, tenant, env);
}

ExternalAppConnectionRecord IntegrationConnections::microsoftConnection() {
    const SignedIn account = signedIn();
    return account.store->externalAppConnection(account.userId, ExternalApp::microsoft365);
}

ExternalAppConnectionRecord IntegrationConnections::connectMicrosoft(const std::string& code,
                                                                     const std::string& codeVerifier) {
    const SignedIn account = signedIn();
    const std::shared_ptr<apps::MicrosoftGraphService> client = makeMicrosoft(account.userId);
    const Json profile = client->connect(code, codeVerifier);
    clients_->keepMicrosoft(account.userId, client);
    // Reads one profile field as text. A missing key, a null or a profile that is not an object
    // gives nullopt; a string comes back without quotes; other values become their JSON text, so
    // the number 42 gives "42".
    const auto entry = [&](const char* key) -> std::optional<std::string> {
        if (!profile.is_object()) return std::nullopt;
        const auto found = profile.find(key);
        if (found == profile.end() || found->is_null()) return std::nullopt;
        return found->is_string() ? found->get<std::string>() : found->dump();
    };
    ExternalAppConnectionRecord record = disconnectedRecord(ExternalApp::microsoft365);
    record.status = "connected";
    record.externalId = entry("id").value_or("");
    record.displayName = entry("displayName").value_or("");
    // The fallback applies only when mail is missing or null: {"mail": null, "userPrincipalName":
    // "ann"} gives "ann". An empty mail string counts as present and is kept, and with neither
    // field the handle is empty.
    record.handle = entry("mail").value_or(entry("userPrincipalName").value_or(""));
    record.connectedAt = AgentDate::isoString(env().now());
    account.store->saveExternalAppConnection(account.userId, record);
    return record;
}

ExternalAppConnectionRecord IntegrationConnections::disconnectMicrosoft() {
    const SignedIn account = signedIn();
    // Same steps and order as disconnectConnectedApp, with the cache's single Microsoft slot in
    // place of one slot per app.
    std::shared_ptr<apps::MicrosoftGraphService> client = clients_->heldMicrosoft(account.userId);
    if (!client) client = makeMicrosoft(account.userId);  // not held
    client->disconnect();
    clients_->dropMicrosoft(account.userId);
    const ExternalAppConnectionRecord record = disconnectedRecord(ExternalApp::microsoft365);
    account.store->saveExternalAppConnection(account.userId, record);
    return record;
}

// ---- Instagram ----

InstagramConnectionRecord IntegrationConnections::connectInstagram(const std::string& token) {
    const SignedIn account = signedIn();
    const std::shared_ptr<apps::InstagramService> client = makeInstagram(account.userId);
    // Instagram takes a ready token, so there is no code exchange or redirect here. The account
    // that connect returns supplies the id, username and type for the record.
    const apps::InstagramAccount linked = client->connect(token);
    clients_->keepInstagram(account.userId, client);
    InstagramConnectionRecord record;
    record.status = "connected";
    record.instagramUserId = linked.id;
    record.username = linked.username;
    record.accountType = linked.accountType;
    record.connectedAt = AgentDate::isoString(env().now());
    account.store->saveInstagramConnection(account.userId, record);
    return record;
}

InstagramConnectionRecord IntegrationConnections::instagramConnection() {
    const SignedIn account = signedIn();
    return account.store->instagramConnection(account.userId);
}

InstagramConnectionRecord IntegrationConnections::disconnectInstagram() {
    const SignedIn account = signedIn();
    std::shared_ptr<apps::InstagramService> client = clients_->heldInstagram(account.userId);
    if (!client) client = makeInstagram(account.userId);  // not held
    client->disconnect();
    clients_->dropInstagram(account.userId);
    // Instagram has a record type of its own without an app to fill in, so a default-built one is
    // saved instead of a disconnectedRecord.
    const InstagramConnectionRecord record;
    account.store->saveInstagramConnection(account.userId, record);
    return record;
}

// ---- Local capabilities ----

ExternalAppConnectionRecord IntegrationConnections::enableLocalCapability(ExternalApp app) {
    // Involves no client and no cache: enabling a capability just writes a record. Only
    // appleCalendar reaches the save. iCloud Drive and apps that are not local capabilities throw
    // first, so their stored records stay untouched even though the local record already says
    // "connected".
    const SignedIn account = signedIn();
    ExternalAppConnectionRecord record = disconnectedRecord(app);
    record.status = "connected";
    if (app == ExternalApp::appleCalendar) {
        // A fixed id, the same for each user, since no remote account exists to supply one.
        record.externalId = "local-apple-calendar";
        record.displayName = std::string(label(ExternalApp::appleCalendar));
        record.handle = platformWording("macOS Calendar");
    } else if (app == ExternalApp::icloudDrive) {
        throw ToolContractError(iCloudDriveNotAvailableMessage);
    } else {
        throw ToolContractError(platformWording(notLocalCapabilityMessage));
    }
    record.connectedAt = AgentDate::isoString(env().now());
    account.store->saveExternalAppConnection(account.userId, record);
    return record;
}

// Returns two records, iCloud Drive and then the calendar, whether or not they are enabled;
// callers must look at each record's status.
std::vector<ExternalAppConnectionRecord> IntegrationConnections::localCapabilityConnections() {
    const SignedIn account = signedIn();
    std::vector<ExternalAppConnectionRecord> records;
    for (ExternalApp app : kLocalCapabilities)
        records.push_back(account.store->externalAppConnection(account.userId, app));
    return records;
}

// Reads the recipient aliases saved in the store; the connected services are not searched for
// contacts.
std::vector<MessageRecipientAlias> IntegrationConnections::universalContacts() {
    const SignedIn account = signedIn();
    return account.store->messageRecipientAliases(account.userId);
}

}  // namespace zorvy::dispatch
