#pragma once
// The client of the maker's web service (accounts, the Telegram reminder link, reminders)
// and the bearer token kept per local account in the credential file.
//
// Threads: stateless apart from the references it is built with; any thread may call, and
// calls do not depend on each other's order. Every network operation blocks the calling
// thread until the answer or its time-out, so callers run them off the interface thread.
// The base URL and the token are read anew at every call; nothing is retried or cached.
//
// Bearer tokens and passwords are sent only over https, or over plain http to a loopback
// host; redirects are never followed. No token or password enters an error message.
#include "common/Environment.h"
#include "common/JSONText.h"
#include "common/PlatformWording.h"
#include "state/HttpTransport.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvy {

// The client's error. Its message is the sentence shown to the user; `notConnected` is true
// when this computer is not (or no longer) linked to the user's web account and the user
// must sign in again.
class ZorvyServerError : public std::runtime_error {
public:
    explicit ZorvyServerError(const std::string& message, bool notConnected = false)
        : std::runtime_error(message), notConnected_(notConnected) {}
    std::string message() const { return what(); }
    bool notConnected() const { return notConnected_; }

private:
    bool notConnected_;
};

// A status code and the reply object.
struct ZorvyReply {
    int status = 0;
    Json body = Json::object();
    bool operator==(const ZorvyReply&) const = default;
};

class ZorvyServer {
public:
    // The credential-file service of this client's tokens.
    static constexpr const char* keyringService = "Zorvy AI Server";
    // The service under which an earlier local web app left its tokens (read only).
    static constexpr const char* webAppKeyringService = "Reriz Ododi Server";
    // The web service's address when "ZORVY_WEBSITE_URL" is not set.
    static constexpr const char* defaultWebsiteURL = "https://zorvy.ai";

    // User-facing messages.
    static constexpr const char* cantReachMessage = "Can't reach the Zorvy website. Make sure it is running.";
    static constexpr const char* rejectedMessage = "The website rejected the request.";
    static inline const std::string credentialsUnavailableMessage = platformWording("macOS Keychain is unavailable");
    static inline const std::string notLinkedMessage =
        platformWording("Sign in again to link this Mac with your Zorvy account before using reminders.");
    static constexpr const char* sessionExpiredMessage = "Your Zorvy session expired. Sign in again to use reminders.";
    static constexpr const char* profileFailedMessage = "Could not load the account profile from the Zorvy website.";

    // `env` supplies "ZORVY_WEBSITE_URL" and the credential file's folder and machine id;
    // both references must outlive the client.
    explicit ZorvyServer(const Environment& env = Environment::process(),
                         HttpTransport& transport = CurlHttpTransport::shared());

    // "ZORVY_WEBSITE_URL" when set (also when empty), else defaultWebsiteURL; spaces and
    // tabs trimmed from both ends. Request URLs are this text followed directly by the path.
    std::string websiteURL() const;
    // The credential-file account name of a local account's token: "user:<id>:token".
    static std::string tokenKey(std::int64_t userId);

    // The unauthenticated POST of the account flows (15 s). Never throws: an invalid URL, a
    // refused plain-http address or a transport failure give status 503 with an "error"
    // text; a reply that is not a JSON object gives {} below 400 and the "rejected" error
    // from 400 on.
    ZorvyReply websitePost(const std::string& path, const Json& payload) const;

    // GET /api/me/ with `token` (12 s). The profile object of a 200 answer. Throws
    // ZorvyServerError, or HttpTransportError unchanged for a transport failure.
    Json fetchProfile(const std::string& token) const;

    // Stores the token trimmed of spaces and tabs; a blank token stores nothing and keeps an
    // earlier one. Throws ZorvyServerError when the credential file fails.
    void saveToken(std::int64_t userId, const std::string& token) const;
    // The stored token, or nothing. Throws ZorvyServerError when the credential file fails.
    std::optional<std::string> getToken(std::int64_t userId) const;
    // Throws ZorvyServerError when the credential file fails.
    void deleteToken(std::int64_t userId) const;
    // True when a non-empty token is stored; a failure reads as false.
    bool hasToken(std::int64_t userId) const;
    // Distinct non-empty tokens under webAppKeyringService's "user:<id>:token" entries, in
    // ascending order of the entry names, without the entry of `excludingUserId`.
    std::vector<std::string> webAppStoredTokens(std::int64_t excludingUserId) const;

    // The authorised call behind the Telegram and reminder operations (15 s): the stored
    // token as bearer, a JSON body and Content-Type only when `payload` is given. A reply
    // that is not a JSON object gives {} when empty and an "error" text otherwise; on a 2xx
    // status such a reply throws instead. Throws ZorvyServerError.
    ZorvyReply request(std::int64_t userId, const std::string& method, const std::string& path,
                       const std::optional<Json>& payload) const;
    // The reply of a 2xx status; throws ZorvyServerError for every other status (401: the
    // session-expired error with notConnected).
    static Json result(int status, const Json& reply);

    // The link state; {"connected": false, "verified": false, "signed_in": false} without a
    // request when no token is stored. Throws ZorvyServerError.
    Json telegramStatus(std::int64_t userId) const;
    Json telegramConnect(std::int64_t userId, const std::string& telegramUserId) const;
    Json telegramDisconnect(std::int64_t userId) const;
    // POST /api/reminders/ with "text" and "remind_at" unchanged. Throws ZorvyServerError.
    Json createReminder(std::int64_t userId, const std::string& text, const std::string& remindAt) const;

private:
    // Nothing when `url` may carry a bearer token or password; else the refusal message.
    std::optional<std::string> insecureTransportMessage(const HttpUrl& url) const;

    const Environment& env_;
    HttpTransport& transport_;
};

}  // namespace zorvy
