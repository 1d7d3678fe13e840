#pragma once
// The OAuth 2.0 client and authenticated JSON client of Slack, Discord and X for one local
// user: the authorisation address, the code exchange, the saved token (in the encrypted
// credential file), every later API request with that token, and the health probe.
//
// Threads: no lock and no mutable state; every token read goes to the credential file, whose
// own lock serialises writes, so one instance may serve several threads at once. Every
// request blocks the calling thread for at most the 30-second limit.
//
// Secrets: a bearer token, the client secret and an authorisation code are sent only to https
// addresses or to this computer, and never enter an error text.
#include "common/Environment.h"
#include "common/JSONText.h"
#include "state/ConnectionRecords.h"
#include "state/HttpTransport.h"

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace zorvy::apps {

// The one error of this client; its message is the user-facing description.
class ConnectedAppError : public std::runtime_error {
public:
    explicit ConnectedAppError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The base addresses of the providers (scheme and host, no trailing slash). Tests point them
// at loopback servers.
struct ConnectedAppEndpoints {
    std::string slack = "https://slack.com";           // Web API and sign-in
    std::string discord = "https://discord.com";       // REST API and sign-in
    std::string xSignIn = "https://x.com";             // the web sign-in page
    std::string xApi = "https://api.x.com";            // API v2

    // The API base of `app` ("" for an app without OAuth).
    std::string apiBase(ExternalApp app) const;
};

// The provider's identity of the connected account.
struct ConnectedIdentity {
    std::string id;
    std::string name;
    std::string handle;
    bool operator==(const ConnectedIdentity&) const = default;
};

class ConnectedAppService {
public:
    // The credential-file service of the client credentials and tokens.
    static constexpr const char* keychainService = "Zorvy AI Connected Apps";
    static constexpr std::chrono::milliseconds requestTimeout{30000};

    // `env` supplies the client-credential variables and the credential file; `transport`
    // sends every request. Both must outlive the service.
    ConnectedAppService(ExternalApp app, std::int64_t userId, const Environment& env = Environment::process(),
                        HttpTransport& transport = CurlHttpTransport::shared(), ConnectedAppEndpoints endpoints = {});

    ExternalApp app() const { return app_; }
    std::int64_t userId() const { return userId_; }

    // "X" for x; any other app its raw value split at "_", each piece capitalised, joined
    // with a blank ("Microsoft 365", "Icloud Drive").
    static std::string display(ExternalApp app);
    // Stores the trimmed client id, then the secret. Throws ConnectedAppError for an app
    // without OAuth or an empty id or secret, and the credential file's error.
    static void setCredentials(ExternalApp app, const std::string& clientId, const std::string& clientSecret,
                               const Environment& env = Environment::process());
    // The client credentials in force: each from its variable when that is set (even when
    // empty), else from the credential file; only both non-empty count.
    struct Credentials {
        std::string id;
        std::string secret;
        bool operator==(const Credentials&) const = default;
    };
    static std::optional<Credentials> credentials(ExternalApp app, const Environment& env = Environment::process());
    // The provider's sign-in address with the query items of the app in their fixed order
    // (X adds its S256 challenge of `codeVerifier`). Throws ConnectedAppError.
    static std::string authorizationURL(ExternalApp app, const std::string& redirectURI, const std::string& state,
                                        const std::string& codeVerifier,
                                        const Environment& env = Environment::process(),
                                        const ConnectedAppEndpoints& endpoints = {});
    // A fresh PKCE code verifier: 64 secure random bytes in Base64url without padding (86
    // characters). Throws std::runtime_error when the random source fails.
    static std::string codeVerifier();

    // Exchanges the authorisation code, saves the provider's whole token answer and reads
    // the account's identity. The token stays saved when the identity request fails.
    ConnectedIdentity connect(const std::string& code, const std::string& redirectURI,
                              const std::string& codeVerifier) const;
    // One authenticated request to `url`; a non-empty `query` replaces the URL's query.
    // Returns the answer object ({} for an empty 2xx body, {"items": [...]} for a list of
    // objects). Throws ConnectedAppError, HttpTransportError and the credential file's error.
    Json api(const std::string& method, const std::string& url, const std::map<std::string, std::string>& query = {},
             const std::optional<Json>& body = std::nullopt) const;
    // How `api` reads a response of `app`: {} for an empty 2xx body, a 2xx object (an "ok"
    // of false throws its "error" text), {"items": [...]} for a 2xx list of objects; anything
    // else throws "<app> returned HTTP <status>.".
    static Json answerObject(ExternalApp app, int status, const std::string& body);
    // The identity request of the app through `api`; its answer.
    Json healthCheck() const;
    // Deletes the saved token; the client credentials stay.
    void disconnect() const;
    // True when a saved token can be loaded.
    bool isConnected() const;

    // The API base of this service's app, for the tool operations' request addresses.
    std::string apiBase() const { return endpoints_.apiBase(app_); }

private:
    std::string tokenKey() const;
    void saveToken(const Json& token) const;
    Json loadToken() const;
    Json form(const std::string& url, const std::map<std::string, std::string>& values) const;
    HttpResponse send(HttpRequest request) const;

    ExternalApp app_;
    std::int64_t userId_;
    const Environment& env_;
    HttpTransport& transport_;
    ConnectedAppEndpoints endpoints_;
};

// The text reader of provider answers and tool arguments: absent or null reads as "", a
// text as itself, a number in decimal, anything else as its compact JSON; trimmed of white
// space and line breaks.
std::string readText(const Json* value);
std::string readText(const Json& object, const std::string& key);

}  // namespace zorvy::apps
