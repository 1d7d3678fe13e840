#include "app/viewmodel/IntegrationServices.h"

#include "apps/ConnectedAppService.h"
#include "apps/InstagramService.h"
#include "apps/MicrosoftGraphService.h"
#include "tools/ToolDispatcher.h"

namespace zorvy {

// The connections with the host they reach the runtime through, kept alive together.
struct IntegrationServices::Holder {
    Holder(std::shared_ptr<ToolDispatchHost> sharedHost, dispatch::IntegrationConnectionsOptions options)
        : host(std::move(sharedHost)), connections(*host, std::move(options)) {}
    std::shared_ptr<ToolDispatchHost> host;
    dispatch::IntegrationConnections connections;
};

IntegrationServices::IntegrationServices(std::shared_ptr<ToolDispatchHost> host,
                                         dispatch::IntegrationConnectionsOptions options)
    : environment_(options.environment ? options.environment : &Environment::process()) {
    options.environment = environment_;
    auto holder = std::make_shared<Holder>(std::move(host), std::move(options));
    connections_ = std::shared_ptr<dispatch::IntegrationConnections>(holder, &holder->connections);
}

IntegrationServices::~IntegrationServices() = default;

// ---- Google

GoogleConfigurationStatus IntegrationServices::googleConfigurationStatus() {
    const auto status = GoogleService::configurationStatus(environment());
    return {status.configured, QString::fromStdString(status.source), QString::fromStdString(status.redirectURI)};
}

std::future<void> IntegrationServices::configureGoogle(std::string clientId, std::string clientSecret,
                                                       std::string redirectURI) {
    const Environment* env = environment_;
    return deferred([=](dispatch::IntegrationConnections&) {
        dispatch::IntegrationConnections::configureGoogle(clientId, clientSecret, redirectURI, *env);
    });
}

std::future<GoogleService::Preparation> IntegrationServices::prepareGoogleConnect() {
    const Environment* env = environment_;
    return deferred([env](dispatch::IntegrationConnections&) { return GoogleService::prepareForConnect(*env); });
}

std::string IntegrationServices::googleAuthorizationURL(const std::string& redirectURI, const std::string& state,
                                                        const std::set<GoogleCapability>& capabilities,
                                                        const std::string& codeChallenge) const {
    return GoogleService::authorizationURL(redirectURI, state, capabilities, codeChallenge, environment());
}

std::future<GoogleConnectionRecord> IntegrationServices::googleConnection() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.googleConnection(); });
}

std::future<GoogleConnectionRecord> IntegrationServices::connectGoogle(std::string code, std::string redirectURI,
                                                                       std::vector<std::string> scopes,
                                                                       std::string codeVerifier) {
    return deferred([=](dispatch::IntegrationConnections& c) {
        return c.connectGoogle(code, redirectURI, scopes, codeVerifier);
    });
}

std::future<GoogleConnectionRecord> IntegrationServices::disconnectGoogle() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.disconnectGoogle(); });
}

// ---- Microsoft 365

std::future<void> IntegrationServices::configureMicrosoft(std::string clientId, std::string tenant) {
    const Environment* env = environment_;
    return deferred([=](dispatch::IntegrationConnections&) {
        dispatch::IntegrationConnections::configureMicrosoft(clientId, tenant, *env);
    });
}

std::string IntegrationServices::microsoftAuthorizationURL(const std::string& state,
                                                           const std::string& codeVerifier) const {
    return apps::MicrosoftGraphService::authorizationURL(state, codeVerifier, environment());
}

std::future<ExternalAppConnectionRecord> IntegrationServices::microsoftConnection() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.microsoftConnection(); });
}

std::future<ExternalAppConnectionRecord> IntegrationServices::connectMicrosoft(std::string code,
                                                                             std::string codeVerifier) {
    return deferred([=](dispatch::IntegrationConnections& c) { return c.connectMicrosoft(code, codeVerifier); });
}

std::future<ExternalAppConnectionRecord> IntegrationServices::disconnectMicrosoft() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.disconnectMicrosoft(); });
}

// ---- Connected apps

std::future<void> IntegrationServices::configureConnectedApp(ExternalApp app, std::string clientId,
                                                             std::string clientSecret) {
    const Environment* env = environment_;
    return deferred([=](dispatch::IntegrationConnections&) {
        dispatch::IntegrationConnections::configureConnectedApp(app, clientId, clientSecret, *env);
    });
}

std::string IntegrationServices::connectedAppAuthorizationURL(ExternalApp app, const std::string& redirectURI,
                                                              const std::string& state,
                                                              const std::string& codeVerifier) const {
    return apps::ConnectedAppService::authorizationURL(app, redirectURI, state, codeVerifier, environment());
}

std::future<ExternalAppConnectionRecord> IntegrationServices::connectConnectedApp(ExternalApp app, std::string code,
                                                                                std::string redirectURI,
                                                                                std::string codeVerifier) {
    return deferred([=](dispatch::IntegrationConnections& c) {
        return c.connectConnectedApp(app, code, redirectURI, codeVerifier);
    });
}

std::future<std::vector<ExternalAppConnectionRecord>> IntegrationServices::connectedAppConnections() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.connectedAppConnections(); });
}

std::future<ExternalAppConnectionRecord> IntegrationServices::disconnectConnectedApp(ExternalApp app) {
    return deferred([app](dispatch::IntegrationConnections& c) { return c.disconnectConnectedApp(app); });
}

// ---- Instagram

std::string IntegrationServices::instagramAuthorizationURL(const std::string& redirectURI,
                                                           const std::string& state) const {
    return apps::InstagramService::authorizationURL(redirectURI, state, environment());
}

std::future<InstagramConnectionRecord> IntegrationServices::connectInstagram(std::string token) {
    return deferred([token](dispatch::IntegrationConnections& c) { return c.connectInstagram(token); });
}

std::future<InstagramConnectionRecord> IntegrationServices::instagramConnection() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.instagramConnection(); });
}

std::future<InstagramConnectionRecord> IntegrationServices::disconnectInstagram() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.disconnectInstagram(); });
}

// ---- Local capabilities, contacts, health

std::future<ExternalAppConnectionRecord> IntegrationServices::enableLocalCapability(ExternalApp app) {
    return deferred([app](dispatch::IntegrationConnections& c) { return c.enableLocalCapability(app); });
}

std::future<std::vector<ExternalAppConnectionRecord>> IntegrationServices::localCapabilityConnections() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.localCapabilityConnections(); });
}

std::future<std::vector<MessageRecipientAlias>> IntegrationServices::universalContacts() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.universalContacts(); });
}

std::future<std::vector<IntegrationHealthReport>> IntegrationServices::integrationHealthReports() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.integrationHealthReports(); });
}

// ---- Telegram account

std::future<TelegramConnectionRecord> IntegrationServices::refreshedTelegramConnection() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.refreshedTelegramConnection(); });
}

std::future<TelegramCredentialsSummary> IntegrationServices::telegramCredentialsSummary() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.telegramCredentialsSummary(); });
}

std::future<void> IntegrationServices::configureTelegram(std::string apiId, std::string apiHash) {
    return deferred([=](dispatch::IntegrationConnections& c) { c.configureTelegram(apiId, apiHash); });
}

std::future<TelegramCredentialsSummary> IntegrationServices::importTelegramCredentialsFromWebApp() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.importTelegramCredentialsFromWebApp(); });
}

std::future<TelegramConnectionRecord> IntegrationServices::beginTelegramLogin(std::string phone) {
    return deferred([phone](dispatch::IntegrationConnections& c) { return c.beginTelegramLogin(phone); });
}

std::future<TelegramConnectionRecord> IntegrationServices::verifyTelegramCode(std::string code) {
    return deferred([code](dispatch::IntegrationConnections& c) { return c.verifyTelegramCode(code); });
}

std::future<TelegramConnectionRecord> IntegrationServices::verifyTelegramPassword(std::string password) {
    return deferred([password](dispatch::IntegrationConnections& c) { return c.verifyTelegramPassword(password); });
}

std::future<TelegramConnectionRecord> IntegrationServices::disconnectTelegram() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.disconnectTelegram(); });
}

// ---- Reminder bot

std::future<TelegramReminderState> IntegrationServices::telegramReminderStatus() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.telegramReminderStatus(); });
}

std::future<TelegramReminderState> IntegrationServices::importTelegramReminderSessionFromWebApp() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.importTelegramReminderSessionFromWebApp(); });
}

std::future<TelegramReminderState> IntegrationServices::connectTelegramReminders(std::string telegramUserId) {
    return deferred(
        [telegramUserId](dispatch::IntegrationConnections& c) { return c.connectTelegramReminders(telegramUserId); });
}

std::future<TelegramReminderState> IntegrationServices::disconnectTelegramReminders() {
    return deferred([](dispatch::IntegrationConnections& c) { return c.disconnectTelegramReminders(); });
}

}  // namespace zorvy
