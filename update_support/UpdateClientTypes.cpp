/*
 * Builds the texts shown to the user during an update: a progress line for a busy phase and a
 * description for an error. An error's description is composed once, in the constructor the
 * factory functions call, and handed out unchanged afterwards.
 */
#include "update_support/UpdateClientTypes.h"

#include "common/PlatformWording.h"

namespace zorvy::update {

std::optional<std::string> UpdateInstallationPhase::statusText() const {
    switch (kind) {
    case Kind::downloading: return "Downloading update\u2026";
    case Kind::verifying: return "Verifying download\u2026";
    case Kind::unpacking: return "Unpacking update\u2026";
    case Kind::validating: return "Validating app and code signature\u2026";
    case Kind::backingUp: return "Creating a safety backup\u2026";
    case Kind::restarting: return "Restarting Zorvy AI\u2026";
    case Kind::ready:
    case Kind::failed: return std::nullopt;
    }
    // Reached only when kind holds a value outside the enumerators; without a default label,
    // compilers can still warn about an unhandled new phase.
    return std::nullopt;
}

AppUpdateError AppUpdateError::sizeMismatch(std::uint64_t expected, std::uint64_t actual) {
    return {Kind::sizeMismatch, std::to_string(expected) + " " + std::to_string(actual)};
}

// Composed here so that the noexcept what() only has to return a pointer. The parameter has been
// moved from, so the body reads detail_.
AppUpdateError::AppUpdateError(Kind kind, std::string detail) : kind_(kind), detail_(std::move(detail)) {
    switch (kind) {
    case Kind::response: description_ = "The update server returned an invalid response. " + detail_; break;
    case Kind::sizeMismatch: {
        // Splits the pair packed by sizeMismatch(), which must contain the space: "1000 750" gives
        // "expected 1000 bytes, received 750".
        const auto space = detail_.find(' ');
        description_ = "The download size did not match the manifest (expected " + detail_.substr(0, space) +
                       " bytes, received " + detail_.substr(space + 1) + ").";
        break;
    }
    case Kind::archive: description_ = "The update archive could not be prepared. " + detail_; break;
    case Kind::helper: description_ = "The update helper could not be started. " + detail_; break;
    case Kind::systemVersion:
        description_ = platformWording("This update requires macOS ") + detail_ + " or later.";
        break;
    case Kind::unsafeDownload: description_ = "The download was redirected to a non-HTTPS address."; break;
    case Kind::checksumMismatch:
        description_ = "The download failed SHA-256 verification. The app was not changed.";
        break;
    }
}

}  // namespace zorvy::update
