#pragma once
// The Instagram Graph API client of one local user's Instagram professional account: the
// sign-in address on the maker's website, the check and storage of the access token that
// sign-in delivers, the account's conversations with the other participant of each, the
// messages of one conversation, and sending one text.
//
// State: none besides the user id. The token and the account's profile live in the encrypted
// credential file (service "Zorvy AI Instagram", account "user-<id>-token").
//
// Threads: no lock and no mutable state, so one instance may serve several threads at once;
// every request blocks the calling thread (30 s limit; the token check 60 s).
//
// Secrets: the access token travels only in the "Authorization" header, only to an https
// address or to this computer, and never enters an error text.
#include "common/Environment.h"
#include "common/JSONText.h"
#include "state/HttpTransport.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvy::apps {

// The one error this client words itself; its message is the user-facing description.
class InstagramIntegrationError : public std::runtime_error {
public:
    explicit InstagramIntegrationError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The Instagram Graph API base address (scheme and host, no trailing slash). Tests point it
// at a loopback server.
struct InstagramEndpoints {
    std::string graph = "https://graph.instagram.com";
};

struct InstagramConversation {
    std::string id;             // the conversation id
    std::string participantId;  // the other participant's id
    std::string name;           // display name, never empty
    std::string username;       // may be empty
    std::string updatedAt;      // "updated_time" as the API sent it
    bool operator==(const InstagramConversation&) const = default;
};

struct InstagramMessage {
    std::string id;
    std::string senderName;
    std::string senderId;
    std::string text;       // never empty
    std::string createdAt;  // "created_time" as the API sent it
    bool operator==(const InstagramMessage&) const = default;
};

// The account a checked token belongs to.
struct InstagramAccount {
    std::string id;
    std::string username;
    std::string accountType;
    bool operator==(const InstagramAccount&) const = default;
};

class InstagramService {
public:
    static constexpr const char* keychainService = "Zorvy AI Instagram";
    // The Graph API version path of every request.
    static constexpr const char* apiVersion = "v23.0";
    static constexpr std::chrono::milliseconds requestTimeout{30000};
    // The token check has no limit of its own: the shared client's default.
    static constexpr std::chrono::milliseconds tokenCheckTimeout{60000};

    static constexpr const char* notConnectedMessage =
        "Instagram is not connected. Open Settings → Instagram and sign in.";

    // `env` supplies the credential file (and the website address for the sign-in page);
    // `transport` sends every request. Both must outlive the service.
    explicit InstagramService(std::int64_t userId, const Environment& env = Environment::process(),
                              HttpTransport& transport = CurlHttpTransport::shared(),
                              InstagramEndpoints endpoints = {});

    std::int64_t userId() const { return userId_; }

    // The sign-in page on the maker's website: the website address without trailing "/",
    // then "/auth/instagram/?state=<state>". `redirectURI` is not put into the address (the
    // website sends the browser back to the loopback callback itself). Throws
    // InstagramIntegrationError "Invalid Zorvy website URL: <address>".
    static std::string authorizationURL(const std::string& redirectURI, const std::string& state,
                                        const Environment& env = Environment::process());

    // Checks the token with GET /me and stores it with the returned profile, replacing an
    // earlier one. Throws InstagramIntegrationError for an empty or refused token; the
    // credential file's error passes through.
    InstagramAccount connect(const std::string& token) const;
    // Deletes the stored credential; the credential file's error passes through.
    void disconnect() const;
    // True when a stored credential with a non-empty access token exists; a failed read of
    // the credential file counts as false.
    bool isConnected() const;

    // One page of conversations (limit clamped to 1…100), newest "updated_time" first, the
    // API's order kept for equal times. Participants without a name or username are looked
    // up one at a time; a failed lookup is ignored.
    std::vector<InstagramConversation> conversations(std::int64_t limit) const;
    // The conversation's messages in the order received.
    std::vector<InstagramMessage> messages(const std::string& conversationId) const;
    // Sends the text trimmed of white space and line breaks to `recipientId` (unchanged);
    // returns the new message id.
    std::string sendText(const std::string& recipientId, const std::string& text) const;

    // ---- the shaping of answers, pure (also what the fuzz target drives) ----

    // The value-to-text rule: absent and null give "", a text itself, a number in plain
    // decimal (an integral number without a fraction), anything else its compact JSON; then
    // trimmed of white space and line breaks.
    static std::string string(const Json* value);
    static std::string string(const Json& object, const std::string& key);

    // The answer of a request: the object of a 2xx reply without an "error" key; otherwise
    // throws InstagramIntegrationError with the reply's error message, else "Instagram
    // Messaging API request failed (<status>).".
    static Json answerObject(int status, const std::string& body);
    // A participant's extra fields by id, or nothing when the lookup failed.
    using ParticipantLookup = std::function<std::optional<Json>(const std::string& participantId)>;
    // The conversations of a /me/conversations answer for the account of `credential` (the
    // stored object with "profile"), sorted; `lookup` is asked for participants lacking a
    // name or username.
    static std::vector<InstagramConversation> conversationsFromAnswer(const Json& answer, const Json& credential,
                                                                      const ParticipantLookup& lookup);
    // The messages of a conversation answer, in order, without empty texts.
    static std::vector<InstagramMessage> messagesFromAnswer(const Json& answer);

private:
    std::string tokenKey() const;
    void saveToken(const Json& credential) const;
    // The stored credential object with a non-empty "access_token". Throws
    // InstagramIntegrationError notConnectedMessage, or the credential file's error.
    Json storedToken() const;
    // "<graph>/v23.0" + path + query, checked to be https or loopback.
    std::string address(const std::string& path, const std::string& query) const;
    Json requestJSON(const std::string& method, const std::string& url, const std::string& accessToken,
                     const std::optional<Json>& body = std::nullopt) const;

    std::int64_t userId_;
    const Environment& env_;
    HttpTransport& transport_;
    InstagramEndpoints endpoints_;
};

}  // namespace zorvy::apps
