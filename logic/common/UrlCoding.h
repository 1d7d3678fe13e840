#pragma once
// Percent and Base64url coding of the web clients (Google, the connected apps, Microsoft):
// URL paths, queries and form bodies. Pure; any thread.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace zorvy::UrlCoding {

// Every character that is not a Unicode letter, mark or digit replaced by the %XX escapes of
// its UTF-8 bytes (upper-case hex). For ids and tokens placed in a URL path or query.
std::string percent(std::string_view text);
// A URL query name or value: unreserved characters and "/:@!$'()*,;?" kept, everything
// else (space, "&", "=", "+", "#", "%", non-ASCII) as %XX.
std::string queryComponent(std::string_view text);
// "?a=1&b=2" of the items in the given order (each encoded with queryComponent); "" when empty.
std::string query(const std::vector<std::pair<std::string, std::string>>& items);
// The form body: fields sorted by name, percent(name) "=" percent(value), joined with "&".
std::string formBody(const std::map<std::string, std::string>& fields);

// One URL path segment: ASCII letters and digits, "-", "_", "~" and "@" kept, every other
// byte (".", "/", "?", "%", "#", non-ASCII) as %XX. An id placed in a path this way cannot
// leave its segment.
std::string pathSegment(std::string_view text);

// Only ASCII letters and digits kept, every other byte as %XX. The Microsoft identity
// platform's tenant path segment and form fields.
std::string asciiAlphanumeric(std::string_view text);
// One URL path value that may keep the path's sub-delimiters: ASCII letters, digits and
// "!$&'()*+,-.:=@_~" kept, every other byte ("/", "?", "#", "%", space, non-ASCII) as %XX.
// A value placed in a path this way stays one segment of it.
std::string pathComponent(std::string_view text);

// Base64url without "=" padding.
std::string base64URLEncode(std::string_view bytes);
// "-" → "+", "_" → "/", padded to a multiple of four, then strict standard Base64; nothing
// for any invalid input.
std::optional<std::string> base64URLDecode(std::string_view text);

}  // namespace zorvy::UrlCoding
