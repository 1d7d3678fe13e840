// Coercions of the model's JSON argument values.
#include "office/OfficeXML.h"

#include "common/Text.h"

#include <cmath>
#include <limits>

namespace zorvy::office::OfficeXML {

namespace {

// Turns loosely typed JSON values into plain C++ values, tolerating a wrong type instead of
// throwing. `member` looks up a key and returns a null pointer when it is absent; the other
// functions accept that pointer, so calls chain without a check in between. Where a value is not
// already of the wanted kind, it goes through `string` and its text is parsed. Input that cannot
// be used yields the caller's fallback or an empty result.
constexpr auto kMaxInteger = std::numeric_limits<std::int64_t>::max();
constexpr auto kMinInteger = std::numeric_limits<std::int64_t>::min();

// A decimal integer with an optional sign and nothing else; nothing on overflow.
std::optional<std::int64_t> parseDecimal(std::string_view s) {
    bool negative = false;
    if (!s.empty() && (s[0] == '+' || s[0] == '-')) {
        negative = s[0] == '-';
        s.remove_prefix(1);
    }
    if (s.empty()) return std::nullopt;
    std::uint64_t magnitude = 0;
    const std::uint64_t limit = negative ? std::uint64_t{1} << 63 : static_cast<std::uint64_t>(kMaxInteger);
    for (const char c : s) {
        if (c < '0' || c > '9') return std::nullopt;
        const auto digit = static_cast<std::uint64_t>(c - '0');
        // Tested before multiplying, so `magnitude * 10 + digit` cannot exceed `limit`. With
        // 922337203685477580 read so far, a positive number accepts a final 7 and refuses an 8.
        if (magnitude > (limit - digit) / 10) return std::nullopt;
        magnitude = magnitude * 10 + digit;
    }
    // 2^63 does not fit a positive int64, so that magnitude maps straight to the minimum instead
    // of being negated.
    if (negative) return magnitude == (std::uint64_t{1} << 63) ? kMinInteger : -static_cast<std::int64_t>(magnitude);
    return static_cast<std::int64_t>(magnitude);
}

}  // namespace

const Json* member(const Json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    const auto found = object.find(key);
    return found == object.end() ? nullptr : &*found;
}

// A string comes back without quotes, and other values as compact JSON, so 12 gives "12". The
// replace handler keeps `dump` from throwing on invalid UTF-8.
std::string string(const Json* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    return value->dump(-1, ' ', false, Json::error_handler_t::replace);
}

std::int64_t integer(const Json* value, std::int64_t fallback) {
    if (!value) return fallback;
    // Must come before the signed test, because `is_number_integer` is also true for unsigned
    // values.
    if (value->is_number_unsigned()) {
        const auto v = value->get<std::uint64_t>();
        return v > static_cast<std::uint64_t>(kMaxInteger) ? kMaxInteger : static_cast<std::int64_t>(v);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double v = std::trunc(value->get<double>());
        if (std::isnan(v)) return fallback;
        // The bounds are 2^63 and -2^63; casting a double outside them is undefined. The lower
        // test is strict because -2^63 itself fits.
        if (v >= 9223372036854775808.0) return kMaxInteger;
        if (v < -9223372036854775808.0) return kMinInteger;
        return static_cast<std::int64_t>(v);
    }
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    return parseDecimal(string(value)).value_or(fallback);
}

bool boolean(const Json* value, bool fallback) {
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    if (value->is_number()) return value->get<double>() != 0.0;
    const std::string word = text::lowercased(string(value));
    if (word == "1" || word == "true" || word == "yes" || word == "on") return true;
    if (word == "0" || word == "false" || word == "no" || word == "off") return false;
    return fallback;
}

std::vector<std::string> strings(const Json* value) {
    std::vector<std::string> result;
    if (!value || !value->is_array()) return result;
    result.reserve(value->size());
    for (const Json& element : *value) result.push_back(string(&element));
    return result;
}

std::vector<std::vector<Json>> rows(const Json* value) {
    std::vector<std::vector<Json>> result;
    if (!value || !value->is_array()) return result;
    result.reserve(value->size());
    for (const Json& element : *value) {
        // An element that is not an array still takes up an empty row, so later rows keep their
        // index.
        if (element.is_array()) result.emplace_back(element.begin(), element.end());
        else result.emplace_back();
    }
    return result;
}

// Accepts six hex digits with `#` or spaces around them: "#1f4e78" gives "1F4E78", while "#abc"
// gives the fallback, which is returned unchecked.
std::string color(const Json* value, const std::string& fallback) {
    std::string_view s;
    const std::string text = string(value);
    s = text;
    while (!s.empty() && (s.front() == '#' || s.front() == ' ')) s.remove_prefix(1);
    while (!s.empty() && (s.back() == '#' || s.back() == ' ')) s.remove_suffix(1);
    std::string upper = text::uppercased(s);
    if (upper.size() != 6) return fallback;
    for (const char c : upper)
        if (!((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F'))) return fallback;
    return upper;
}

}  // namespace zorvy::office::OfficeXML
