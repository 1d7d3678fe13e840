#pragma once
// Standard padded Base64 (RFC 4648, section 4), decoded strictly. Pure functions; any thread.
#include <optional>
#include <string>
#include <string_view>

namespace zorvy {

// The bytes of `text`, or nothing unless it is a whole number of four-character groups
// of the standard alphabet, with "=" padding only at the very end. White space, line
// breaks, the URL-safe alphabet and missing padding all fail.
std::optional<std::string> decodeStrictBase64(std::string_view text);
// Standard padded Base64 of `bytes`, without line breaks.
std::string encodeBase64(std::string_view bytes);

}  // namespace zorvy
