/*
 * Signs a local user in to Microsoft and sends Graph requests with the stored token.
 * authorizationURL starts the sign-in, connect trades the returned code for a token record and
 * saves it, and later calls go through api, which loads the record, refreshes it when due, sends
 * the request and interprets the reply. Token and Graph requests share send, where the address
 * rule and the timeout are applied. The client id and tenant are stored once for all users, the
 * token once per user, so setConfiguration or the environment variables must supply a client id
 * before connect can work.
 */
#include "apps/MicrosoftGraphService.h"

#include "common/Sha256.h"
#include "common/Text.h"
#include "common/UrlCoding.h"
#include "state/KeychainStore.h"

namespace zorvy::apps {

namespace {

// Entry names under keychainService, next to the per-user token entries. Changing one would orphan
// the values already saved under it.
constexpr const char* kClientIdAccount = "client-id";
constexpr const char* kTenantAccount = "tenant";
constexpr const char* kDefaultTenant = "common";

Json objectOrEmptyAnswer(const std::string& body) {
    // With these arguments the parser returns a discarded value instead of throwing. That is not
    // an object, so an empty body, an HTML page and "[1]" all give {}.
    Json parsed = Json::parse(body, nullptr, false);
    return parsed.is_object() ? parsed : Json::object();
}

// The stored value, or nothing when it is missing or the credential file cannot be read.
std::optional<std::string> storedSetting(const std::string& account, const Environment& env) {
    // A failed read becomes "not set" here, which lets configuration() fall back or report nothing
    // instead of throwing.
    try {
        return KeychainStore::getPassword(MicrosoftGraphService::keychainService, account, env);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

// The sign-in, the code exchange and the refresh all send this same text, so the three ask for the
// same rights.
std::string joinedScopes() { return text::join(MicrosoftGraphService::scopes(), " "); }

// "<identity>/<tenant>/oauth2/v2.0/<endpoint>", the tenant as one ASCII-alphanumeric segment.
std::string identityAddress(const MicrosoftEndpoints& endpoints, const std::string& tenant,
                            const std::string& endpoint) {
    return endpoints.identity + "/" + UrlCoding::asciiAlphanumeric(tenant) + "/oauth2/v2.0/" + endpoint;
}

// A number member as a double, or `fallback` when it is missing or not a number.
double numberOr(const Json& record, const char* key, double fallback) {
    const auto found = record.find(key);
    return found != record.end() && found->is_number() ? found->get<double>() : fallback;
}

std::string textMember(const Json& record, const char* key) {
    const auto found = record.find(key);
    return found != record.end() && found->is_string() ? found->get<std::string>() : "";
}

// Keeps the fraction and uses seconds, the unit of "expires_in", so the two can be added in
// shouldRefresh.
double secondsSinceEpoch(std::chrono::system_clock::time_point time) {
    return std::chrono::duration<double>(time.time_since_epoch()).count();
}

}  // namespace

// "offline_access" is what makes the identity platform issue a refresh token; without it api could
// not renew an expired sign-in.
const std::vector<std::string>& MicrosoftGraphService::scopes() {
    static const std::vector<std::string> list = {
        "openid",          "profile",   "email",     "offline_access",      "User.Read",          "Mail.ReadWrite",
        "Mail.Send",       "Calendars.ReadWrite",    "Files.ReadWrite.All", "Sites.Read.All",     "Contacts.ReadWrite"};
    return list;
}

// A variable that is set but empty still hides the stored value: an empty client id gives nothing
// even when one is saved, and an empty tenant gives "common" instead of the saved tenant.
std::optional<MicrosoftGraphService::Configuration> MicrosoftGraphService::configuration(const Environment& env) {
    auto clientId = env.variable("ZORVY_MICROSOFT_CLIENT_ID");
    if (!clientId) clientId = storedSetting(kClientIdAccount, env);
    auto tenant = env.variable("ZORVY_MICROSOFT_TENANT");
    if (!tenant) tenant = storedSetting(kTenantAccount, env);
    if (!clientId || clientId->empty()) return std::nullopt;
    return Configuration{*clientId, tenant && !tenant->empty() ? *tenant : kDefaultTenant};
}

void MicrosoftGraphService::setConfiguration(const std::string& clientId, const std::string& tenant,
                                             const Environment& env) {
    const std::string id = text::trimWhitespaceAndNewlines(clientId);
    std::string directory = text::trimWhitespaceAndNewlines(tenant);
    // Tested before the first write, so a rejected call leaves the saved settings as they were.
    if (id.empty()) throw MicrosoftGraphError("Microsoft 365 needs an Entra application client ID.");
    if (directory.empty()) directory = kDefaultTenant;
    KeychainStore::setPassword(keychainService, kClientIdAccount, id, env);
    KeychainStore::setPassword(keychainService, kTenantAccount, directory, env);
}

// Only the hash of the verifier goes into the address. The caller must keep `codeVerifier` and
// hand the same text to connect, or the identity platform will refuse the code.
std::string MicrosoftGraphService::authorizationURL(const std::string& state, const std::string& codeVerifier,
                                                    const Environment& env, const MicrosoftEndpoints& endpoints) {
    const auto config = configuration(env);
    if (!config) throw MicrosoftGraphError("Configure Microsoft 365 in Settings first.");
    return identityAddress(endpoints, config->tenant, "authorize") +
           UrlCoding::query({{"client_id", config->clientId},
                             {"response_type", "code"},
                             {"redirect_uri", redirectURI},
                             {"response_mode", "query"},
                             {"scope", joinedScopes()},
                             {"state", state},
                             {"code_challenge", SHA256Hex::base64URL(codeVerifier)},
                             {"code_challenge_method", "S256"}});
}

MicrosoftGraphService::MicrosoftGraphService(std::int64_t userId, const Environment& env, HttpTransport& transport,
                                             MicrosoftEndpoints endpoints)
    : userId_(userId), env_(env), transport_(transport), endpoints_(std::move(endpoints)) {}

// User 7 gets "user-7-token", which keeps the sign-ins of several local users apart in one
// service.
std::string MicrosoftGraphService::tokenKey() const { return "user-" + std::to_string(userId_) + "-token"; }

// Both form and api send through here, so the checks below cover token requests as well as Graph
// requests.
HttpResponse MicrosoftGraphService::send(HttpRequest request) const {
    const auto url = parseHttpUrl(request.url);
    if (!url) throw MicrosoftGraphError("Microsoft 365 needs to be reconnected.");
    // Tokens, codes and verifiers travel only over TLS, or to this computer.
    if (url->scheme != "https" && !isLoopbackHost(url->host))
        throw MicrosoftGraphError(
            "Microsoft 365 addresses must start with https:// (plain http is allowed only for this computer).");
    // Replaces whatever timeout the request carried.
    request.timeout = requestTimeout;
    return transport_.send(request);
}

// A 2xx status is not enough: a reply with an "error" member fails too. A 400 whose
// "error_description" is "Code expired" throws exactly that text, while a 500 with an unreadable
// body gives the general one.
Json MicrosoftGraphService::tokenAnswer(int status, const std::string& body) {
    const Json answer = objectOrEmptyAnswer(body);
    if (status >= 200 && status <= 299 && !answer.contains("error")) return answer;
    const auto description = answer.find("error_description");
    if (description != answer.end() && description->is_string()) throw MicrosoftGraphError(description->get<std::string>());
    throw MicrosoftGraphError("Microsoft sign-in failed.");
}

// Encoding names and values keeps a "&" or "=" within a value from splitting the form. An added
// pair contains at least "=", so a non-empty body means that a separator is due.
Json MicrosoftGraphService::form(const std::string& url,
                                 const std::vector<std::pair<std::string, std::string>>& values) const {
    std::string body;
    for (const auto& [name, value] : values) {
        if (!body.empty()) body += "&";
        body += UrlCoding::asciiAlphanumeric(name) + "=" + UrlCoding::asciiAlphanumeric(value);
    }
    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.headers = {{"Content-Type", "application/x-www-form-urlencoded"}};
    request.body = std::move(body);
    const HttpResponse response = send(std::move(request));
    return tokenAnswer(response.status, response.body);
}

// Replaces the whole record, so anything to be kept must already be in `answer`. "expires_in" is
// only a duration; "saved_at" gives it a starting point.
Json MicrosoftGraphService::saveToken(const Json& answer) const {
    Json record = answer.is_object() ? answer : Json::object();
    record["saved_at"] = secondsSinceEpoch(env_.now());
    KeychainStore::setPassword(keychainService, tokenKey(), JSONText::dump(record), env_);
    return record;
}

// An entry that is missing or is not an object reads as "not connected"; one that is not JSON at
// all gets its own message.
Json MicrosoftGraphService::loadToken() const {
    const auto stored = KeychainStore::getPassword(keychainService, tokenKey(), env_);
    if (!stored) throw MicrosoftGraphError("Microsoft 365 is not connected.");
    // The parser's own message quotes the text it read, which holds the tokens: say less.
    const Json record = Json::parse(*stored, nullptr, false);
    if (record.is_discarded()) throw MicrosoftGraphError("The saved Microsoft 365 sign-in could not be read.");
    if (!record.is_object()) throw MicrosoftGraphError("Microsoft 365 is not connected.");
    return record;
}

// Looks only at the stored record. It sends no request and tests neither the expiry nor the access
// token, so true does not promise that Graph will accept the sign-in; healthCheck tests that.
bool MicrosoftGraphService::isConnected() const {
    try {
        loadToken();
        return true;
    } catch (const std::exception&) {
        return false;
    }
}

// Local only: nothing is sent to Microsoft.
void MicrosoftGraphService::disconnect() const { KeychainStore::deletePassword(keychainService, tokenKey(), env_); }

// With saved_at 1000 and expires_in 3600 the refresh is due from 4480, two minutes before expiry,
// so a token does not run out on its way to Graph. Without "saved_at" the sum is close to 1970,
// and the record counts as due.
bool MicrosoftGraphService::shouldRefresh(const Json& record, std::chrono::system_clock::time_point now) {
    const double savedAt = record.is_object() ? numberOr(record, "saved_at", 0) : 0;
    const double expiresIn = record.is_object() ? numberOr(record, "expires_in", 3600) : 3600;
    return secondsSinceEpoch(now) >= savedAt + expiresIn - 120;
}

// Returns the new answer without storing it; api passes it to saveToken.
Json MicrosoftGraphService::refreshToken(const Json& record) const {
    const auto config = configuration(env_);
    if (!config) throw MicrosoftGraphError("Microsoft 365 configuration is missing.");
    const std::string refresh = textMember(record, "refresh_token");
    Json answer = form(identityAddress(endpoints_, config->tenant, "token"), {{"client_id", config->clientId},
                                                                              {"grant_type", "refresh_token"},
                                                                              {"refresh_token", refresh},
                                                                              {"scope", joinedScopes()}});
    // The reply may leave out the refresh token when the old one stays in use. As saveToken
    // overwrites the record, the old one is copied over, or the next refresh would have none to
    // send.
    if (!answer.contains("refresh_token")) answer["refresh_token"] = refresh;
    return answer;
}

// The configuration is read again here, so the client id and tenant must still be those used for
// the authorise address.
Json MicrosoftGraphService::connect(const std::string& code, const std::string& codeVerifier) const {
    const auto config = configuration(env_);
    if (!config) throw MicrosoftGraphError("Microsoft 365 is not configured.");
    // Saved before the /me request because api takes its token from the credential file.
    saveToken(form(identityAddress(endpoints_, config->tenant, "token"), {{"client_id", config->clientId},
                                                                          {"grant_type", "authorization_code"},
                                                                          {"code", code},
                                                                          {"redirect_uri", redirectURI},
                                                                          {"code_verifier", codeVerifier},
                                                                          {"scope", joinedScopes()}}));
    return api("GET", "/me?$select=id,displayName,mail,userPrincipalName");
}

// A 404 with {"error": {"message": "Not there"}} throws "Not there"; a 502 with an HTML page
// throws "Microsoft Graph returned HTTP 502.".
Json MicrosoftGraphService::graphAnswer(int status, const std::string& body) {
    if (status == 204) return Json::object();
    const Json answer = objectOrEmptyAnswer(body);
    if (status >= 200 && status <= 299) return answer;
    const auto error = answer.find("error");
    if (error != answer.end() && error->is_object()) {
        const auto message = error->find("message");
        if (message != error->end() && message->is_string()) throw MicrosoftGraphError(message->get<std::string>());
    }
    throw MicrosoftGraphError("Microsoft Graph returned HTTP " + std::to_string(status) + ".");
}

Json MicrosoftGraphService::api(const std::string& method, const std::string& path, const std::optional<Json>& body,
                                const std::vector<std::pair<std::string, std::string>>& headers) const {
    Json record = loadToken();
    // A due record without a refresh token is still used as it stands, and Graph's reply decides.
    // If the refresh itself fails, its error leaves api and the Graph request is not sent.
    if (shouldRefresh(record, env_.now()) && !record.empty() && record.contains("refresh_token") &&
        record["refresh_token"].is_string()) {
        // Stored before use, so later calls and other instances for this user find the renewed
        // token.
        record = saveToken(refreshToken(record));
    }
    const std::string access = textMember(record, "access_token");
    const std::string url = endpoints_.graph + "/v1.0" + path;
    if (access.empty() || !parseHttpUrl(url)) throw MicrosoftGraphError("Microsoft 365 needs to be reconnected.");

    HttpRequest request;
    request.method = method;
    request.url = url;
    request.headers = {{"Authorization", "Bearer " + access}, {"Accept", "application/json"}};
    for (const auto& header : headers) request.headers.push_back(header);
    // An absent body differs from an empty object: only the latter sends "{}" and a Content-Type.
    if (body) {
        request.body = JSONText::dump(*body);
        request.headers.emplace_back("Content-Type", "application/json");
    }
    const HttpResponse response = send(std::move(request));
    return graphAnswer(response.status, response.body);
}

// Runs through api, so it may refresh the token, and it throws when the sign-in no longer works.
Json MicrosoftGraphService::healthCheck() const { return api("GET", "/me?$select=id,displayName"); }

}  // namespace zorvy::apps
