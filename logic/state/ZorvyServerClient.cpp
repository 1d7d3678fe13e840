/*
 * Speaks to a web service for a local account: a call joins the configured base address with a
 * path, checks that the address may carry secrets, sends one blocking request and folds the answer
 * into a status and a JSON object. Failures take two forms: the unauthenticated POST turns them
 * into a 503 reply, while the token-bearing calls throw ZorvyServerError. The Telegram and
 * reminder operations run in two steps, request() for transport and body shape, then result() to
 * turn the status into a return value or an exception. Tokens are looked up in KeychainStore under
 * a key built from the account id.
 */
#include "state/ZorvyServerClient.h"

#include "common/Text.h"
#include "state/KeychainStore.h"

#include <algorithm>
#include <chrono>

namespace zorvy {

namespace {

constexpr std::chrono::milliseconds kPostTimeout{15000};
constexpr std::chrono::milliseconds kProfileTimeout{12000};
constexpr std::chrono::milliseconds kRequestTimeout{15000};

// Arrays, plain strings, numbers and unparsable text all come back as nothing, so a caller that
// gets a value may read it by key without testing its type again.
std::optional<Json> replyObject(const std::string& body) {
    auto json = JSONText::parse(body);
    if (json && json->is_object()) return json;
    return std::nullopt;
}

bool isSuccess(int status) { return status >= 200 && status <= 299; }

}  // namespace

ZorvyServer::ZorvyServer(const Environment& env, HttpTransport& transport) : env_(env), transport_(transport) {}

std::string ZorvyServer::websiteURL() const {
    const auto configured = env_.variable("ZORVY_WEBSITE_URL");
    return text::trimSpacesAndTabs(configured ? *configured : std::string(defaultWebsiteURL));
}

std::string ZorvyServer::tokenKey(std::int64_t userId) { return "user:" + std::to_string(userId) + ":token"; }

// An https URL passes for every host; another scheme passes only for a loopback host. The decision
// uses the parsed host, so a loopback name that merely appears in the path does not count.
std::optional<std::string> ZorvyServer::insecureTransportMessage(const HttpUrl& url) const {
    if (url.scheme == "https" || isLoopbackHost(url.host)) return std::nullopt;
    return "The Zorvy website address " + websiteURL() +
           " must start with https:// (plain http is allowed only for this computer).";
}

ZorvyReply ZorvyServer::websitePost(const std::string& path, const Json& payload) const {
    const std::string url = websiteURL() + path;
    const auto parsed = parseHttpUrl(url);
    if (!parsed) return {503, Json{{"error", cantReachMessage}}};
    // The refusal must come before the send, because the payload goes out in the body as readable
    // JSON.
    if (auto refusal = insecureTransportMessage(*parsed)) return {503, Json{{"error", *refusal}}};

    HttpRequest request;
    request.method = "POST";
    request.url = url;
    request.timeout = kPostTimeout;
    request.headers = {{"Content-Type", "application/json"}};
    request.body = JSONText::dump(payload);

    HttpResponse response;
    try {
        response = transport_.send(request);
    } catch (const HttpTransportError&) {
        return {503, Json{{"error", cantReachMessage}}};
    }
    // An object sent by the website is kept whatever the status, so its own error text for a 400
    // reaches the caller. Otherwise a 204 with no body gives {204, {}}, and a 502 with an HTML
    // page gives {502, rejectedMessage}.
    if (auto object = replyObject(response.body)) return {response.status, std::move(*object)};
    if (response.status < 400) return {response.status, Json::object()};
    return {response.status, Json{{"error", rejectedMessage}}};
}

// The token is a parameter and the store is not consulted, so this also works for a token that has
// not been saved yet.
Json ZorvyServer::fetchProfile(const std::string& token) const {
    const std::string url = websiteURL() + "/api/me/";
    const auto parsed = parseHttpUrl(url);
    if (!parsed) throw ZorvyServerError("Invalid Zorvy website URL", false);
    if (auto refusal = insecureTransportMessage(*parsed)) throw ZorvyServerError(*refusal, false);

    HttpRequest request;
    request.method = "GET";
    request.url = url;
    request.timeout = kProfileTimeout;
    request.headers = {{"Authorization", "Bearer " + token}};
    const HttpResponse response = transport_.send(request);
    // Only 200 itself counts, not the whole 2xx range. Every other status gives the one fixed
    // message, even when the reply holds an error text, and a 401 is not marked notConnected here
    // as it is in result().
    if (response.status == 200)
        if (auto object = replyObject(response.body)) return std::move(*object);
    throw ZorvyServerError(profileFailedMessage, false);
}

void ZorvyServer::saveToken(std::int64_t userId, const std::string& token) const {
    const std::string trimmed = text::trimSpacesAndTabs(token);
    if (trimmed.empty()) return;
    // Any standard exception from the store becomes the same fixed sentence, here and in the two
    // methods below, so callers have one error type to handle.
    try {
        KeychainStore::setPassword(keyringService, tokenKey(userId), trimmed, env_);
    } catch (const std::exception&) {
        throw ZorvyServerError(credentialsUnavailableMessage, false);
    }
}

std::optional<std::string> ZorvyServer::getToken(std::int64_t userId) const {
    try {
        return KeychainStore::getPassword(keyringService, tokenKey(userId), env_);
    } catch (const std::exception&) {
        throw ZorvyServerError(credentialsUnavailableMessage, false);
    }
}

void ZorvyServer::deleteToken(std::int64_t userId) const {
    try {
        KeychainStore::deletePassword(keyringService, tokenKey(userId), env_);
    } catch (const std::exception&) {
        throw ZorvyServerError(credentialsUnavailableMessage, false);
    }
}

bool ZorvyServer::hasToken(std::int64_t userId) const {
    // getToken() throws when the store fails; swallowing that here lets telegramStatus() answer
    // "not signed in" instead of failing.
    try {
        const auto token = getToken(userId);
        return token && !token->empty();
    } catch (const ZorvyServerError&) {
        return false;
    }
}

std::vector<std::string> ZorvyServer::webAppStoredTokens(std::int64_t excludingUserId) const {
    std::vector<std::string> names;
    try {
        // This is a best-effort search: a failed listing gives an empty result, and below an entry
        // that cannot be read is skipped without losing the others.
        names = KeychainStore::accounts(webAppKeyringService, env_);
    } catch (const std::exception&) {
        return {};
    }
    // Sorting makes the result independent of the store's listing order. The order is textual, so
    // "user:10:token" comes before "user:2:token".
    std::sort(names.begin(), names.end());
    const std::string excluded = tokenKey(excludingUserId);
    std::vector<std::string> tokens;
    for (const auto& name : names) {
        // The excluded name is compared whole, so excluding account 7 still keeps "user:77:token".
        if (!text::startsWith(name, "user:") || !text::endsWith(name, ":token") || name == excluded) continue;
        std::optional<std::string> token;
        try {
            token = KeychainStore::getPassword(webAppKeyringService, name, env_);
        } catch (const std::exception&) {
            continue;
        }
        if (!token || token->empty()) continue;
        // Two entries with the same token yield it once, at the place of the first name.
        if (std::find(tokens.begin(), tokens.end(), *token) != tokens.end()) continue;
        tokens.push_back(std::move(*token));
    }
    return tokens;
}

ZorvyReply ZorvyServer::request(std::int64_t userId, const std::string& method, const std::string& path,
                                const std::optional<Json>& payload) const {
    // The token is checked before the address, so an account that is not linked gets the
    // not-linked error even if the configured address is invalid too.
    const auto token = getToken(userId);
    if (!token || token->empty()) throw ZorvyServerError(notLinkedMessage, true);

    const std::string base = websiteURL();
    const std::string url = base + path;
    const auto parsed = parseHttpUrl(url);
    if (!parsed) throw ZorvyServerError("Invalid Zorvy website URL: " + url, false);
    if (auto refusal = insecureTransportMessage(*parsed)) throw ZorvyServerError(*refusal, false);

    HttpRequest request;
    request.method = method;
    request.url = url;
    request.timeout = kRequestTimeout;
    request.headers = {{"Authorization", "Bearer " + *token}};
    if (payload) {
        request.headers.emplace_back("Content-Type", "application/json");
        request.body = JSONText::dump(*payload);
    }

    HttpResponse response;
    try {
        response = transport_.send(request);
    } catch (const HttpTransportError&) {
        throw ZorvyServerError("Can't reach the Zorvy website at " + base + ". Make sure it is running.", false);
    }
    // The order of these tests matters. An object wins for any status, so a 404 with a JSON error
    // keeps that error; an empty body becomes {}; only a non-empty body of another kind reaches
    // the messages below.
    if (auto object = replyObject(response.body)) return {response.status, std::move(*object)};
    if (response.body.empty()) return {response.status, Json::object()};

    std::string message;
    if (response.status == 403 || response.status == 404 || response.status == 405)
        message = "The server at " + base + " doesn't have the reminder API. " +
                  "Set ZORVY_WEBSITE_URL to your Zorvy website and make sure it's running the latest version.";
    else
        message = "The Zorvy website returned an error (" + std::to_string(response.status) + ").";
    // A success status with a body that is not JSON is no confirmation of anything.
    if (isSuccess(response.status)) throw ZorvyServerError(message, false);
    return {response.status, Json{{"error", message}}};
}

Json ZorvyServer::result(int status, const Json& reply) {
    // This test comes first so that a 401 always carries the notConnected mark, whatever text the
    // reply holds. After it, a 422 with an "error" throws that text, and a 500 with {} throws the
    // general sentence.
    if (status == 401) throw ZorvyServerError(sessionExpiredMessage, true);
    if (isSuccess(status)) return reply;
    if (auto error = JSONText::string(reply, "error")) throw ZorvyServerError(*error, false);
    throw ZorvyServerError("The Zorvy website rejected the request.", false);
}

Json ZorvyServer::telegramStatus(std::int64_t userId) const {
    // A missing token is an ordinary answer here, whereas request() would throw the not-linked
    // error for it.
    if (!hasToken(userId)) return Json{{"connected", false}, {"verified", false}, {"signed_in", false}};
    const auto reply = request(userId, "GET", "/api/telegram/status/", std::nullopt);
    Json out = result(reply.status, reply.body);
    // Adding a key is valid because request() returns only objects as bodies. It is set after
    // result() has accepted the status and replaces any "signed_in" the website sent.
    out["signed_in"] = true;
    return out;
}

Json ZorvyServer::telegramConnect(std::int64_t userId, const std::string& telegramUserId) const {
    const auto reply = request(userId, "POST", "/api/telegram/connect/",
                               Json{{"telegram_user_id", text::trimSpacesAndTabs(telegramUserId)}});
    Json out = result(reply.status, reply.body);
    out["signed_in"] = true;
    return out;
}

Json ZorvyServer::telegramDisconnect(std::int64_t userId) const {
    const auto reply = request(userId, "POST", "/api/telegram/disconnect/", std::nullopt);
    Json out = result(reply.status, reply.body);
    out["signed_in"] = true;
    return out;
}

Json ZorvyServer::createReminder(std::int64_t userId, const std::string& text, const std::string& remindAt) const {
    const auto reply = request(userId, "POST", "/api/reminders/", Json{{"text", text}, {"remind_at", remindAt}});
    return result(reply.status, reply.body);
}

}  // namespace zorvy
