#pragma once
// Value types shared by the Google account client, its operations and its state file.
#include <chrono>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace zorvy {

// One OAuth token of a connected Google account. Stored in the state file (GoogleLocalStore).
struct GoogleOAuthToken {
    std::string accessToken;
    // Empty when Google gave none.
    std::string refreshToken;
    std::string tokenType = "Bearer";
    std::vector<std::string> scopes;
    std::chrono::system_clock::time_point expiresAt;

    bool operator==(const GoogleOAuthToken&) const = default;
};

// The error of the Google client and of every Google operation; its message is shown to the
// user unchanged and never holds a token or the client secret.
class GoogleIntegrationError : public std::runtime_error {
public:
    explicit GoogleIntegrationError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// One Google service the user can connect. Raw values are stored by the settings: never rename.
enum class GoogleCapability { docs, drive, gmail, calendar };

namespace GoogleCapabilities {
// docs, drive, gmail, calendar.
const std::vector<GoogleCapability>& allCases();
std::string rawValue(GoogleCapability capability);
std::optional<GoogleCapability> fromRawValue(const std::string& raw);
std::string title(GoogleCapability capability);
std::string detail(GoogleCapability capability);
}  // namespace GoogleCapabilities

// The base URL of every Google host the client talks to, without a trailing slash. Request
// URLs are a base followed directly by the path. Tests pass loopback servers.
struct GoogleEndpoints {
    std::string accounts = "https://accounts.google.com";         // consent page
    std::string oauth2 = "https://oauth2.googleapis.com";         // token, revoke
    std::string apis = "https://www.googleapis.com";              // user info, Drive, Drive upload
    std::string openIDConnect = "https://openidconnect.googleapis.com";
    std::string gmail = "https://gmail.googleapis.com";
    std::string docs = "https://docs.googleapis.com";
    std::string docsWeb = "https://docs.google.com";              // links to documents

    // Google's published hosts.
    static GoogleEndpoints published() { return {}; }
    // Every host at one base URL.
    static GoogleEndpoints allAt(const std::string& base) {
        return {base, base, base, base, base, base, base};
    }
};

}  // namespace zorvy
