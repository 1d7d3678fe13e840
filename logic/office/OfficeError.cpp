/*
 * Builds OfficeError values: unsupported and unreadable put a fixed prefix before the detail,
 * invalidCommand uses the message alone, and payload() keeps the caller's text.
 */
#include "office/OfficeError.h"

namespace zorvy::office::OfficeTools {

OfficeError OfficeError::unsupported(const std::string& detail) {
    return {Kind::unsupported, "Unsupported Office format: " + detail, detail};
}

OfficeError OfficeError::invalidCommand(const std::string& message) { return {Kind::invalidCommand, message, message}; }

OfficeError OfficeError::unreadable(const std::string& detail) {
    return {Kind::unreadable, "Could not read Office document: " + detail, detail};
}

}  // namespace zorvy::office::OfficeTools
