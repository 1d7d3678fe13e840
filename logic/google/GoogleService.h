#pragma once
// The per-user client of the user's Google account: OAuth sign-in (consent page, loopback
// redirect, PKCE code exchange), the token in memory and in the state file, refresh shortly
// before expiry, revocation on disconnect, and one authenticated JSON request on which the
// Gmail, Docs and Drive operations are built.
//
// Threads: any thread may call; every network call blocks the calling thread until its answer
// or time-out (30 s; revoke 60 s; upload 120 s), so callers keep them off the interface
// thread. The token is guarded by one mutex; when several requests find it near expiry, one
// refreshes and the others wait for its result.
//
// Security: tokens and the client secret are sent only over https or to a loopback host;
// redirects are never followed; no token or secret enters an error message.
#include "common/Environment.h"
#include "common/JSONText.h"
#include "google/GoogleTypes.h"
#include "google/OAuthCallbackListener.h"
#include "state/HttpTransport.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <vector>

namespace zorvy {

class GoogleService {
public:
    static constexpr const char* nativeRedirectURI = "http://127.0.0.1:8765";
    static constexpr const char* documentMime = "application/vnd.google-apps.document";
    static constexpr const char* folderMime = "application/vnd.google-apps.folder";
    static const std::vector<std::string>& baseScopes();
    // scopes(for:) of every capability.
    static const std::vector<std::string>& allScopes();

    struct Credentials {
        std::string id;
        std::string secret;
    };
    struct ConfigurationStatus {
        bool configured = false;
        std::string source;
        std::string redirectURI;
    };
    struct Preparation {
        std::string source;
        std::string redirectURI;
    };

    // ---- configuration (static; env supplies the variables and the state file) ----
    static std::optional<Credentials> clientCredentials(const Environment& env = Environment::process());
    static ConfigurationStatus configurationStatus(const Environment& env = Environment::process());
    static std::string preferredRedirectURI(const Environment& env = Environment::process());
    // Throws GoogleIntegrationError when no client is configured.
    static Preparation prepareForConnect(const Environment& env = Environment::process());
    // The consent-page URL, with the PKCE challenge of `codeChallenge` after "state".
    // Throws GoogleIntegrationError.
    static std::string authorizationURL(const std::string& redirectURI, const std::string& state,
                                        const std::set<GoogleCapability>& capabilities, const std::string& codeChallenge,
                                        const Environment& env = Environment::process(),
                                        const GoogleEndpoints& endpoints = GoogleEndpoints::published());
    // Validates and stores the client. Throws GoogleIntegrationError or GoogleStateFileError.
    static void setClientCredentials(const std::string& id, const std::string& secret,
                                     const std::optional<std::string>& redirectURI,
                                     const Environment& env = Environment::process());
    static std::vector<std::string> scopes(const std::set<GoogleCapability>& capabilities);
    // The redirect URI when it is an http URL of 127.0.0.1, localhost or ::1 (trimmed).
    static std::optional<std::string> normalizedRedirectURI(const std::optional<std::string>& text);
    static std::string percent(std::string_view text);

    // ---- one user's client ----
    // Loads the user's saved token once. The references must outlive the client.
    explicit GoogleService(std::int64_t userId, const Environment& env = Environment::process(),
                           HttpTransport& transport = CurlHttpTransport::shared(),
                           GoogleEndpoints endpoints = GoogleEndpoints::published());
    GoogleService(const GoogleService&) = delete;
    GoogleService& operator=(const GoogleService&) = delete;

    std::int64_t userId() const { return userId_; }
    // True while a token is held, expired or not.
    bool isConnected() const;
    // Exchanges the code (with the PKCE verifier) for a token, saves it and returns the
    // account's e-mail address (possibly empty). Throws.
    std::string connect(const std::string& code, const std::string& redirectURI,
                        const std::vector<std::string>& requestedScopes, const std::string& codeVerifier);
    // The whole sign-in: prepareForConnect, the listener with a fresh PKCE pair, connect with
    // the scopes of `capabilities`. Returns the e-mail address. Throws.
    std::string signIn(OAuthCallbackListener& listener, const std::set<GoogleCapability>& capabilities);
    // Revokes the grant (the refresh token when held, else the access token; failures
    // ignored), forgets the token and deletes the saved one. Never throws.
    void disconnect(bool revoke);
    // Google's OpenID Connect user-info answer. Throws.
    Json healthCheck();

    // A valid access token, refreshed when it expires within 60 s. Throws.
    std::string accessToken();
    // One authenticated request; `url` is a full URL. Returns the answer object ({} for an
    // empty or non-object 2xx answer). Throws GoogleIntegrationError or HttpTransportError.
    Json requestJSON(const std::string& method, const std::string& url, const std::optional<Json>& body = std::nullopt);
    // Builds a token from a token-endpoint answer. Throws GoogleIntegrationError.
    static GoogleOAuthToken tokenFrom(const Json& answer, const std::string& existingRefreshToken,
                                      const std::vector<std::string>& fallbackScopes,
                                      std::chrono::system_clock::time_point now);

    // ---- Gmail ----
    std::vector<Json> listMessages(const std::string& query, std::int64_t limit);
    Json readMessage(const std::string& id);
    std::vector<Json> readThread(const std::string& id);
    std::vector<Json> listGmailLabels();
    Json createDraft(const std::string& to, const std::string& subject, const std::string& body,
                     const std::optional<std::string>& threadId);
    Json updateDraft(const std::string& id, const std::string& to, const std::string& subject, const std::string& body,
                     const std::optional<std::string>& threadId);
    void deleteDraft(const std::string& id);
    Json sendDraft(const std::string& id);
    Json sendEmail(const std::string& to, const std::string& subject, const std::string& body,
                   const std::optional<std::string>& threadId);
    Json modifyMessage(const std::string& id, const std::vector<std::string>& addLabels,
                       const std::vector<std::string>& removeLabels);
    Json trashMessage(const std::string& id, bool restore);

    // ---- Docs ----
    Json createDocument(const std::string& title, const std::string& content);
    Json readDocument(const std::string& id);
    void appendDocument(const std::string& id, const std::string& text);
    void insertText(const std::string& id, const std::string& text, bool atStart);
    void replaceText(const std::string& id, const std::string& find, const std::string& replacement, bool matchCase);
    void deleteText(const std::string& id, const std::string& target, bool matchCase);
    std::int64_t formatText(const std::string& id, const std::string& target, std::optional<bool> bold,
                            std::optional<bool> italic, std::optional<bool> underline, std::optional<double> fontSize,
                            const std::optional<std::string>& colorHex);
    void insertTable(const std::string& id, std::int64_t rows, std::int64_t columns);

    // ---- Calendar (the primary calendar; Google's resources passed through) ----
    // Upcoming occurrences from now in start order, `limit` clamped to 1..100; "q" only for a
    // non-empty `query`.
    std::vector<Json> listCalendarEvents(const std::string& query, std::int64_t limit);
    Json createCalendarEvent(const Json& event);
    Json calendarEvent(const std::string& id);
    std::vector<Json> listCalendars();
    // The busy intervals of the primary calendar between two RFC 3339 texts, in the host zone.
    std::vector<Json> calendarFreeBusy(const std::string& start, const std::string& end);
    Json quickAddCalendarEvent(const std::string& text);
    // Sets the connected account's "responseStatus" (GET, then PATCH of every attendee);
    // "This event is not an invitation addressed to the connected account." when no
    // attendee is marked "self".
    Json respondToCalendarEvent(const std::string& id, const std::string& response);
    // A partial update: only the payload's members change.
    Json updateCalendarEvent(const std::string& id, const Json& payload);
    void deleteCalendarEvent(const std::string& id);

    // ---- Drive ----
    std::vector<Json> listDocuments(const std::string& query, std::int64_t limit);
    std::vector<Json> listDrive(const std::optional<std::string>& folderId, const std::string& query, std::int64_t limit);
    // Uploads a regular file (links followed); "The local file no longer exists." otherwise.
    Json uploadFile(const std::filesystem::path& file, bool asDocument);
    Json createFolder(const std::string& name, const std::optional<std::string>& parentId);
    Json updateDriveFile(const std::string& id, const Json& metadata, const std::optional<std::string>& addParents);
    void trashDriveFile(const std::string& id);
    void restoreDriveFile(const std::string& id);
    Json driveFileMetadata(const std::string& id);
    Json copyDriveFile(const std::string& id, const std::optional<std::string>& name,
                       const std::optional<std::string>& parentId);
    Json shareDriveFile(const std::string& id, const std::string& email, const std::string& role);
    std::vector<Json> listDrivePermissions(const std::string& id);
    void deleteDrivePermission(const std::string& fileId, const std::string& permissionId);
    void permanentlyDeleteDriveFile(const std::string& id);

private:
    // POSTs a form to `url` (30 s); returns the answer object. Throws.
    Json formRequest(const std::string& url, const std::map<std::string, std::string>& fields) const;
    // Sends after the https-or-loopback check. Throws GoogleIntegrationError or HttpTransportError.
    HttpResponse sendChecked(HttpRequest request) const;
    Json docsBatch(const std::string& id, const std::vector<Json>& requests);
    Json listDriveFiles(const std::string& query, std::int64_t limit);
    std::string gmail(const std::string& path) const;
    std::string calendar(const std::string& path) const;
    std::string calendarEventPath(const std::string& id) const;

    const std::int64_t userId_;
    const Environment& env_;
    HttpTransport& transport_;
    const GoogleEndpoints endpoints_;

    mutable std::mutex mutex_;
    std::condition_variable refreshed_;
    std::optional<GoogleOAuthToken> token_;
    // Bumped whenever the held token is replaced or forgotten other than by a refresh.
    std::uint64_t generation_ = 0;
    // The result of the refresh in flight, shared with the requests that wait for it.
    struct Refresh;
    std::shared_ptr<Refresh> refresh_;
};

}  // namespace zorvy
