/*
 * Turns loosely typed JSON arguments into text, integers and booleans. Lookup yields a pointer
 * into the caller's object, or null, and the readers accept that null, so a lookup can feed a
 * reader directly. The integer and boolean readers take a native JSON value first and otherwise
 * parse the trimmed text.
 */
#include "calendar/CalendarArguments.h"

#include "common/Text.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zorvy::calendar {

const Json* firstPresent(const Json& arguments, std::initializer_list<const char*> keys) {
    if (!arguments.is_object()) return nullptr;
    for (const char* key : keys)
        if (const auto it = arguments.find(key); it != arguments.end()) return &*it;
    return nullptr;
}

std::string describe(const Json* value) {
    if (value == nullptr || value->is_null()) return "";
    if (value->is_string()) return value->get<std::string>();
    return JSONText::dump(*value);
}

std::string text(const Json* value) { return text::trimWhitespaceAndNewlines(describe(value)); }

std::optional<std::int64_t> integer(const Json* value) {
    if (value == nullptr) return std::nullopt;
    if (value->is_number_integer()) {
        // Unsigned values above the signed 64-bit maximum do not fit the result, so they read as
        // nothing.
        if (value->is_number_unsigned() &&
            value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return value->get<std::int64_t>();
    }
    if (value->is_number_float()) {
        const double d = value->get<double>();
        // 10.0 reads as 10 and 10.5 as nothing; the 9.2e18 bounds lie inside the signed 64-bit
        // range, which keeps the cast defined.
        if (!std::isfinite(d) || std::trunc(d) != d || d < -9.2e18 || d > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    std::string digits = text(value);
    // from_chars takes a minus but no plus, so one plus is removed here: "+5" reads as 5, while
    // "+-5" and "++5" are refused.
    if (!digits.empty() && digits.front() == '+') {
        digits.erase(0, 1);
        if (!digits.empty() && digits.front() == '-') return std::nullopt;
    }
    if (digits.empty() || digits.front() == '+') return std::nullopt;
    std::int64_t out = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return out;
}

bool boolean(const Json* value) {
    if (value != nullptr && value->is_boolean()) return value->get<bool>();
    // The number 1 counts as true as well, since its text is "1".
    const std::string word = text::lowercased(text(value));
    return word == "true" || word == "yes" || word == "1" || word == "on";
}

}  // namespace zorvy::calendar
