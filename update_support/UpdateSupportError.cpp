/*
 * Builds the messages of the two error types: a rule failure gets the fixed opening of its kind
 * before the detail, a decoding failure keeps its description unchanged.
 */
#include "update_support/UpdateSupportError.h"

namespace zorvy::update {

namespace {
const char* prefix(UpdateSupportError::Kind kind) {
    switch (kind) {
    case UpdateSupportError::Kind::invalidManifest: return "The update information is invalid: ";
    case UpdateSupportError::Kind::invalidBundle: return "The downloaded app is invalid: ";
    case UpdateSupportError::Kind::signature: return "The downloaded app failed code-signature validation: ";
    case UpdateSupportError::Kind::health: return "The update health check is invalid: ";
    }
    return "";
}
}  // namespace

// The text is built from detail_, which is declared before description_ and so already filled; the
// parameter has been moved from by then.
UpdateSupportError::UpdateSupportError(Kind kind, std::string detail)
    : kind_(kind), detail_(std::move(detail)), description_(prefix(kind) + detail_) {}

UpdateDecodingError::UpdateDecodingError(Kind kind, std::vector<std::string> codingPath, std::string debugDescription)
    : std::runtime_error(debugDescription), kind_(kind), codingPath_(std::move(codingPath)),
      debugDescription_(std::move(debugDescription)) {}

}  // namespace zorvy::update
