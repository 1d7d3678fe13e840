#pragma once
// The update health marker: the on-disk challenge with which the update helper learns
// that the relaunched application started healthily. Only this code touches the folder
// "<Application Support>/ai.zorvy.mac/Update Health".
//
// Operations keep no state and may run on any thread. Their own checks throw
// UpdateSupportError::health; file-system errors pass through as
// std::filesystem::filesystem_error and JSON shape errors as UpdateDecodingError.
// Where `rootURL` is optional, nothing means defaultRootURL(env).
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace zorvy {
class Environment;
}

namespace zorvy::update {

// Stored as its text.
enum class UpdateHealthState { pending, healthy };

struct UpdateHealthMarker {
    int schemaVersion = 1;
    std::string token;
    std::string expectedVersion;
    std::string expectedBuild;
    UpdateHealthState state = UpdateHealthState::pending;

    bool operator==(const UpdateHealthMarker&) const = default;
};

// What createPending wrote and where.
struct UpdateHealthChallenge {
    std::filesystem::path url;
    UpdateHealthMarker marker;
};

namespace UpdateHealthLaunchArgument {
inline constexpr const char* flag = "--zorvy-update-health-marker";
// The argument after the flag, or nothing when the flag is absent. Throws health("the
// health-marker argument was repeated") / health("the health-marker argument has no path").
std::optional<std::string> markerPath(const std::vector<std::string>& arguments);
}  // namespace UpdateHealthLaunchArgument

namespace UpdateHealthMarkerStore {

// <Application Support>/ai.zorvy.mac/Update Health (only Application Support is created).
std::filesystem::path defaultRootURL(const Environment& env);

// Helper side: creates the folder (0700) when needed and a new pending marker (0600) for
// the expected version and build with a fresh random token.
UpdateHealthChallenge createPending(const std::string& expectedVersion, const std::string& expectedBuild,
                                    const std::optional<std::filesystem::path>& rootURL, const Environment& env);

// The standardised marker path when it passes every path, name, type, owner and
// permission rule against the existing folder `rootURL`.
std::filesystem::path validatedMarkerURL(const std::filesystem::path& url, const std::filesystem::path& rootURL);

// A validated marker whose size and contents obey the file format.
UpdateHealthMarker read(const std::filesystem::path& url, const std::optional<std::filesystem::path>& rootURL,
                        const Environment& env);

// Application side: turns the matching pending marker at `markerPath` into a healthy one.
void acknowledge(const std::string& markerPath, const std::string& currentVersion, const std::string& currentBuild,
                 const std::optional<std::filesystem::path>& rootURL, const Environment& env);

// Deletes a validated marker file; the folder stays.
void remove(const std::filesystem::path& url, const std::optional<std::filesystem::path>& rootURL,
            const Environment& env);

// The compact JSON form of a marker, and its decoding (UpdateDecodingError on a bad shape).
std::string encode(const UpdateHealthMarker& marker);
UpdateHealthMarker decode(const std::string& bytes);

}  // namespace UpdateHealthMarkerStore

}  // namespace zorvy::update
