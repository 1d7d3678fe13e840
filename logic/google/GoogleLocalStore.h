#pragma once
// The private state file of the Google integration, google-oauth.json: the OAuth client the
// user entered and the token of every local user who connected a Google account.
//
// Location: "ZORVY_GOOGLE_STATE_FILE" when set to non-blank text (made absolute against the
// current directory, dot segments removed), else "$XDG_DATA_HOME/Zorvy AI/Private/google-oauth.json".
// Missing folders are created 0700; the default Private folder is also narrowed to 0700 on
// every write, a folder named through the variable keeps its mode. The file is written to a
// fresh 0600 temporary file beside it, synced and renamed over the old one.
//
// File: compact JSON with sorted keys, "/" escaped as "\/", token expiry as seconds since
// 2001-01-01 00:00:00 UTC. An unreadable or undecodable file is never rewritten: lookups treat
// it as empty and every change throws GoogleStateFileError until the user fixes it.
//
// Threads: every operation re-reads the whole file under one process-wide lock; any thread.
#include "common/Environment.h"
#include "google/GoogleTypes.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>

namespace zorvy {

// A state file that cannot be read, decoded, or written; the message names the file and the
// cause, never a secret.
class GoogleStateFileError : public std::runtime_error {
public:
    explicit GoogleStateFileError(const std::string& message) : std::runtime_error(message) {}
};

// The decoded content of the state file.
struct GoogleLocalState {
    std::int64_t version = 1;
    std::string clientID;
    std::string clientSecret;
    std::optional<std::string> redirectURI;
    // Decimal user id → token.
    std::map<std::string, GoogleOAuthToken> tokens;

    bool operator==(const GoogleLocalState&) const = default;
};

namespace GoogleLocalStore {

struct ClientCredentials {
    std::string id;
    std::string secret;
    std::optional<std::string> redirectURI;
};

// Seconds between the Unix epoch and the stored reference moment 2001-01-01 00:00:00 UTC.
inline constexpr double kReferenceOffsetSeconds = 978307200.0;

std::filesystem::path fileURL(const Environment& env = Environment::process());

// The user's saved token; nothing when none is saved or the file cannot be read or decoded.
std::optional<GoogleOAuthToken> token(std::int64_t userId, const Environment& env = Environment::process());
// Stores the token under the user's id, replacing any earlier one. Throws GoogleStateFileError.
void saveToken(const GoogleOAuthToken& token, std::int64_t userId, const Environment& env = Environment::process());
// Removes the user's token; writes the file also when there was none. Throws GoogleStateFileError.
void deleteToken(std::int64_t userId, const Environment& env = Environment::process());
// The stored client when its id ends with ".apps.googleusercontent.com" and its secret is not
// empty; nothing otherwise or when the file cannot be read or decoded.
std::optional<ClientCredentials> clientCredentials(const Environment& env = Environment::process());
// Stores the client; a changed id or secret drops every saved token. Throws GoogleStateFileError.
void setClientCredentials(const std::string& id, const std::string& secret, const std::optional<std::string>& redirectURI,
                          const Environment& env = Environment::process());

// The state of file bytes; throws GoogleStateFileError when they do not decode (invalid JSON,
// a missing required key, a wrong type).
GoogleLocalState decodeState(const std::string& bytes);
// The file bytes of a state.
std::string encodeState(const GoogleLocalState& state);

}  // namespace GoogleLocalStore
}  // namespace zorvy
