#pragma once
// The lenient argument readers of the calendar tool, shared by the Google and the local
// provider. They never fail. Pure functions; any thread.
#include "common/JSONText.h"

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>

namespace zorvy::calendar {

// The value of the first of `keys` present in `arguments` (an object), or null when none is.
const Json* firstPresent(const Json& arguments, std::initializer_list<const char*> keys);

// A value's own text: a string itself, a number its decimal digits, anything else its
// compact JSON. The empty text for null (an absent value).
std::string describe(const Json* value);

// describe(value) trimmed of white space and line breaks at both ends.
std::string text(const Json* value);
// An integral JSON number, else text(value) as a base-10 integer with an optional sign and
// nothing else; nothing otherwise (fractions and out-of-range values included).
std::optional<std::int64_t> integer(const Json* value);
// A JSON boolean itself, else true exactly for "true", "yes", "1", "on" (any letter case).
bool boolean(const Json* value);

// The same readers on one key.
inline std::string text(const Json& arguments, const char* key) { return text(firstPresent(arguments, {key})); }
inline std::optional<std::int64_t> integer(const Json& arguments, const char* key) {
    return integer(firstPresent(arguments, {key}));
}
inline bool boolean(const Json& arguments, const char* key) { return boolean(firstPresent(arguments, {key})); }

}  // namespace zorvy::calendar
