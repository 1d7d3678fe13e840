#pragma once
// The update manifest: the JSON answer of the maker's update server to an update check.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvy::update {

struct UpdateManifest {
    bool updateAvailable = false;
    std::string latestVersion;
    std::string latestBuild;
    std::string downloadURL;
    std::string sha256;
    std::uint64_t sizeBytes = 0;
    std::string releaseNotes;
    std::string minimumSystemVersion;

    bool operator==(const UpdateManifest&) const = default;

    // Decodes the JSON form. Checks types only. Throws UpdateDecodingError (also for
    // text that is not JSON).
    static UpdateManifest decode(std::string_view json);
    // The JSON form: the eight keys in field order, "latest_build" always as a string.
    std::string encode() const;

    // Checks the manifest against the installed version and build; throws
    // UpdateSupportError::invalidManifest with the first failing rule's detail. On success
    // `latestVersion`, `latestBuild` and `minimumSystemVersion` are replaced by their
    // trimmed forms and `sha256` by normalizedSHA256(sha256), so every later exact
    // comparison sees the values that were checked. On failure nothing changes.
    void validate(std::string_view currentVersion, std::string_view currentBuild);

    // The trimmed, lower-cased digest when it is exactly 64 hexadecimal characters.
    static std::optional<std::string> normalizedSHA256(std::string_view value);
};

// Leading and trailing white space and newlines removed (ASCII and Unicode spaces).
std::string trimmedUpdateText(std::string_view text);

// Parts of an absolute URL, as read by libcurl's URL parser; nothing when it does not
// parse. `scheme` is lower case.
struct UpdateURLParts {
    std::string scheme;
    std::optional<std::string> host;
    std::optional<std::string> user;
    std::optional<std::string> password;
};
std::optional<UpdateURLParts> parseUpdateURL(const std::string& url);

}  // namespace zorvy::update
