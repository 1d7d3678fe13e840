#pragma once
// The Microsoft 365 client of one local user: the app registration (Entra client id and
// tenant), the identity platform's sign-in address (authorisation code with PKCE, redirect to
// the loopback listener at `redirectURI`), the code exchange, the token answer kept in the
// encrypted credential file, its refresh shortly before expiry, and Microsoft Graph v1.0
// requests.
//
// State: none besides the user id. Configuration and token live in the credential file
// (service "Zorvy AI Microsoft 365"), so every instance for the same user sees the same
// connection.
//
// Threads: no lock and no mutable state; any thread may call. Every request blocks the
// calling thread for at most 30 s. Two calls that both find the token due may both refresh;
// the later save wins.
//
// Secrets: tokens, the authorisation code and the PKCE verifier are sent only to https
// addresses or to this computer and never enter an error text.
#include "common/Environment.h"
#include "common/JSONText.h"
#include "state/HttpTransport.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

namespace zorvy::apps {

// The one error of this client; its message is the user-facing description.
class MicrosoftGraphError : public std::runtime_error {
public:
    explicit MicrosoftGraphError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The base addresses (scheme and host, no trailing slash). Tests point them at loopback
// servers.
struct MicrosoftEndpoints {
    std::string identity = "https://login.microsoftonline.com";  // authorise and token
    std::string graph = "https://graph.microsoft.com";           // Graph, under "/v1.0"
};

class MicrosoftGraphService {
public:
    static constexpr const char* keychainService = "Zorvy AI Microsoft 365";
    // The one redirect of the whole sign-in, the loopback listener's default address (path
    // "/"): the listener listens on it, the authorise request and the code exchange both send
    // it, and settings show it to be registered with the Entra application.
    static constexpr const char* redirectURI = "http://127.0.0.1:8765";
    static constexpr std::chrono::milliseconds requestTimeout{30000};
    // The 11 delegated scopes, in the order they are sent (joined by single spaces).
    static const std::vector<std::string>& scopes();

    struct Configuration {
        std::string clientId;
        std::string tenant;
        bool operator==(const Configuration&) const = default;
    };

    // The client id from "ZORVY_MICROSOFT_CLIENT_ID" when set (unchanged, even empty), else
    // the stored "client-id"; the tenant from "ZORVY_MICROSOFT_TENANT" when set, else the
    // stored "tenant", "common" when empty or missing. Nothing without a non-empty client id;
    // a failed read of the credential file counts as missing.
    static std::optional<Configuration> configuration(const Environment& env = Environment::process());
    // Stores both trimmed ("common" for an empty tenant). Throws MicrosoftGraphError for an
    // empty client id, and the credential file's error.
    static void setConfiguration(const std::string& clientId, const std::string& tenant,
                                 const Environment& env = Environment::process());
    // The identity platform's authorise address of the tenant with its eight query items
    // (redirect_uri = redirectURI, the S256 challenge of `codeVerifier`). Throws
    // MicrosoftGraphError "Configure Microsoft 365 in Settings first.".
    static std::string authorizationURL(const std::string& state, const std::string& codeVerifier,
                                        const Environment& env = Environment::process(),
                                        const MicrosoftEndpoints& endpoints = {});

    // `env` supplies the variables, the credential file and the clock; `transport` sends every
    // request. Both must outlive the service.
    explicit MicrosoftGraphService(std::int64_t userId, const Environment& env = Environment::process(),
                                   HttpTransport& transport = CurlHttpTransport::shared(),
                                   MicrosoftEndpoints endpoints = {});

    std::int64_t userId() const { return userId_; }

    // Exchanges the authorisation code (sent with redirectURI and the PKCE verifier), stores
    // the token answer and returns Graph's /me object (id, displayName, mail,
    // userPrincipalName). The token stays stored when /me fails. Throws MicrosoftGraphError,
    // HttpTransportError and the credential file's error.
    Json connect(const std::string& code, const std::string& codeVerifier) const;
    // One Graph request: `path` begins with "/" and carries its query already encoded; it is
    // appended to "<graph>/v1.0". Headers: Authorization, Accept, then `headers` in order,
    // then Content-Type when `body` is given. Refreshes (and stores) the token first when
    // due. Returns the answer object ({} for 204 and for a 2xx body that is not an object).
    // Throws MicrosoftGraphError, HttpTransportError and the credential file's error.
    Json api(const std::string& method, const std::string& path, const std::optional<Json>& body = std::nullopt,
             const std::vector<std::pair<std::string, std::string>>& headers = {}) const;
    // Deletes the user's token; the configuration stays. The credential file's error passes
    // through.
    void disconnect() const;
    // True exactly when a token record can be loaded.
    bool isConnected() const;
    // GET /me?$select=id,displayName.
    Json healthCheck() const;

    // ---- answer handling, pure (also what the fuzz target drives) ----

    // A Graph reply: {} for 204; the object of another 2xx reply ({} when the body is not an
    // object); otherwise throws MicrosoftGraphError with "error" → "message" when that is
    // text, else "Microsoft Graph returned HTTP <status>.".
    static Json graphAnswer(int status, const std::string& body);
    // A token endpoint reply: the object of a 2xx reply without "error"; otherwise throws
    // MicrosoftGraphError with "error_description" when that is text, else "Microsoft
    // sign-in failed.".
    static Json tokenAnswer(int status, const std::string& body);
    // True when a refresh of `record` is due at `now`: now >= saved_at + expires_in - 120 s
    // (saved_at 0 and expires_in 3600 when missing or not numbers).
    static bool shouldRefresh(const Json& record, std::chrono::system_clock::time_point now);

private:
    std::string tokenKey() const;
    // Stores the answer with "saved_at" = now; returns the stored record.
    Json saveToken(const Json& answer) const;
    Json loadToken() const;
    Json refreshToken(const Json& record) const;
    Json form(const std::string& url, const std::vector<std::pair<std::string, std::string>>& values) const;
    HttpResponse send(HttpRequest request) const;

    std::int64_t userId_;
    const Environment& env_;
    HttpTransport& transport_;
    MicrosoftEndpoints endpoints_;
};

}  // namespace zorvy::apps
