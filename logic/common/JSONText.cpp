/*
 * Parses, reads and writes JSON without exceptions for malformed text: a failed parse or lookup
 * gives an empty optional or an empty container. The typed readers share one pattern, in which a
 * non-object, a missing key and a value of the wrong type give the same empty result. Long arrays
 * can be cut into object texts first, each then parsed separately.
 */
#include "common/JSONText.h"
#include "common/JSONArrayPieces.h"

#include <cmath>

namespace zorvy::JSONText {

std::optional<Json> parse(std::string_view text) {
    Json j = Json::parse(text.begin(), text.end(), nullptr, /*allow_exceptions=*/false);
    if (j.is_discarded()) return std::nullopt;
    return j;
}

Json parseObject(std::string_view text) {
    auto j = parse(text);
    if (j && j->is_object()) return std::move(*j);
    return Json::object();
}

// All or nothing: [{"a":1}, 2] gives an empty vector, not one element. Callers can't tell that
// from an empty array.
std::vector<Json> parseArray(std::string_view text) {
    auto j = parse(text);
    if (!j || !j->is_array()) return {};
    std::vector<Json> out;
    out.reserve(j->size());
    for (auto& e : *j) {
        if (!e.is_object()) return {};
        out.push_back(std::move(e));
    }
    return out;
}

std::optional<std::vector<std::string_view>> objectTextsOfArray(std::string_view text) {
    const auto isSpace = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; };
    std::size_t i = 0;
    const std::size_t n = text.size();
    const auto skipSpace = [&] {
        while (i < n && isSpace(text[i])) ++i;
    };
    if (text.substr(0, 3) == "\xEF\xBB\xBF") i = 3;  // a byte order mark, as the parser skips it
    skipSpace();
    if (i == n || text[i] != '[') return std::nullopt;
    ++i;
    skipSpace();
    std::vector<std::string_view> pieces;
    // An empty array gives an empty list, which differs from the nullopt of a refused text.
    if (i < n && text[i] == ']') {
        ++i;
    } else {
        while (true) {
            // Also refuses a trailing comma: in [{},] the scan stands on "]" here after the comma.
            if (i == n || text[i] != '{') return std::nullopt;
            // To the matching brace, strings (with their escapes) skipped whole.
            const std::size_t start = i;
            // Braces and brackets share one count, as a wrong pairing inside is left to the
            // parser. The piece opens with "{", so depth is at least 1 before the first closer and
            // can't wrap below zero.
            std::size_t depth = 0;
            for (; i < n; ++i) {
                const char c = text[i];
                if (c == '"') {
                    // A brace inside a string must not count: [{"a":"}"},{}] gives {"a":"}"} and
                    // {}. A backslash skips the next character, so an escaped quote doesn't end
                    // the string; on cut-off text this can carry i past n, hence the test with >=.
                    for (++i; i < n && text[i] != '"'; ++i)
                        if (text[i] == '\\') ++i;
                    if (i >= n) return std::nullopt;
                } else if (c == '{' || c == '[') {
                    ++depth;
                } else if (c == '}' || c == ']') {
                    if (--depth == 0) break;
                }
            }
            if (i >= n || text[i] != '}') return std::nullopt;
            ++i;
            pieces.push_back(text.substr(start, i - start));
            skipSpace();
            if (i < n && text[i] == ',') {
                ++i;
                skipSpace();
                continue;
            }
            if (i < n && text[i] == ']') {
                ++i;
                break;
            }
            return std::nullopt;
        }
    }
    skipSpace();
    if (i != n) return std::nullopt;
    return pieces;
}

// Compact output; invalid UTF-8 is written as U+FFFD, where the library's default would throw.
std::string dump(const Json& value) {
    return value.dump(-1, ' ', false, Json::error_handler_t::replace);
}

namespace {
// The library writes NaN and infinity as null, which would silently change the data, so encode
// looks for them at every depth first.
bool finite(const Json& v) {
    if (v.is_number_float()) return std::isfinite(v.get<double>());
    if (v.is_array() || v.is_object()) {
        for (const auto& e : v) if (!finite(e)) return false;
    }
    return true;
}
}  // namespace

// One non-finite number empties the whole result: {"a":[1,NaN]} becomes "{}". The fallback keeps
// the outer kind, and a bare scalar also gives "{}".
std::string encode(const Json& value) {
    if (value.is_array()) return finite(value) ? dump(value) : "[]";
    if (value.is_object()) return finite(value) ? dump(value) : "{}";
    return "{}";
}

std::string encode(const std::vector<Json>& array) { return encode(Json(array)); }

std::optional<std::string> string(const Json& o, std::string_view key) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(key);
    if (it == o.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

std::optional<std::int64_t> integer(const Json& o, std::string_view key) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(key);
    if (it == o.end()) return std::nullopt;
    // Must come before the signed test, which is true for unsigned values as well.
    // 9223372036854775808, one above INT64_MAX, gives nothing instead of wrapping negative. A
    // float such as 5.0 is refused too.
    if (it->is_number_unsigned()) {
        auto u = it->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (it->is_number_integer()) return it->get<std::int64_t>();
    return std::nullopt;
}

// Takes integers as well as floats; integers beyond 2^53 may be rounded.
std::optional<double> number(const Json& o, std::string_view key) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(key);
    if (it == o.end() || !it->is_number()) return std::nullopt;
    return it->get<double>();
}

std::optional<bool> boolean(const Json& o, std::string_view key) {
    if (!o.is_object()) return std::nullopt;
    auto it = o.find(key);
    if (it == o.end() || !it->is_boolean()) return std::nullopt;
    return it->get<bool>();
}

}  // namespace zorvy::JSONText
