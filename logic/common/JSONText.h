#pragma once
// JSON text for every stored JSON column and every JSON exchanged with the model and
// outside services. Reading is lenient (never throws); writing sorts object keys and never
// fails.
#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>

#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

// nlohmann::json keeps object keys in a std::map, so every dump has keys in ascending
// byte order.
using Json = nlohmann::json;

namespace JSONText {

// The top-level object of `text`; an empty object for an array, invalid JSON or empty text.
Json parseObject(std::string_view text);
// The top-level array when every element is an object; an empty list for anything else.
std::vector<Json> parseArray(std::string_view text);
// Any JSON value, or nothing for invalid text (fragments such as "3" allowed).
std::optional<Json> parse(std::string_view text);
// Compact JSON with sorted keys. Only objects and arrays are written: any other top-level
// value gives "{}". Invalid UTF-8 in strings is replaced by U+FFFD, never thrown on.
std::string encode(const Json& value);
std::string encode(const std::vector<Json>& array);
// Compact JSON of any value (fragments allowed), invalid UTF-8 replaced.
std::string dump(const Json& value);

// Typed reads from an object that never throw: nothing when the key is missing or has
// another type.
std::optional<std::string> string(const Json& object, std::string_view key);
std::optional<std::int64_t> integer(const Json& object, std::string_view key);
std::optional<double> number(const Json& object, std::string_view key);
std::optional<bool> boolean(const Json& object, std::string_view key);

}  // namespace JSONText
}  // namespace zorvy
