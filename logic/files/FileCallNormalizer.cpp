/*
 * Turns a loosely shaped file tool call into one `file_action` call with settled argument names,
 * and judges whether a call may overwrite. normalizeFileCall unwraps nested arguments, then
 * settles the operation, and only then moves aliases, because the operation decides what `name`
 * and `text` mean. overwriteIsAuthorized weighs the call's own flag against the wording of the
 * user's recent messages.
 */
#include "files/FileCallNormalizer.h"

#include "common/Text.h"
#include "files/FileTools.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace zorvy::files::FileTools {

namespace {

// The pointer refers into `object`, so it must not be used once that member is erased. A present
// null yields a pointer, not nullptr.
const Json* member(const Json& object, const std::string& key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

std::string textForm(const Json* value) {
    if (!value || value->is_null()) return {};
    if (value->is_string()) return value->get<std::string>();
    return JSONText::dump(*value);
}

// Moves the first non-empty value among `aliases` onto `key` when `key` is empty; that one
// alias is removed, later ones stay.
void adoptAlias(Json& arguments, const std::string& key, const std::vector<std::string>& aliases) {
    if (!isEmptyValue(member(arguments, key))) return;
    for (const auto& alias : aliases) {
        const Json* value = member(arguments, alias);
        if (isEmptyValue(value)) continue;
        // Copied before the erase, which destroys what `value` points to.
        Json moved = *value;
        arguments.erase(alias);
        arguments[key] = std::move(moved);
        return;
    }
}

// Also matches inside a refusal ("don't overwrite"), so a match means consent only after
// comparison with negationPattern.
const text::Regex& overwritePattern() {
    static const text::Regex r("\\b(?:overwrite|replace|write\\s+over|save\\s+over)\\b", text::Regex::CaseInsensitive);
    return r;
}

const text::Regex& negationPattern() {
    static const text::Regex r(
        "\\b(?:(?:do\\s+not|don't|never)\\s+(?:ever\\s+)?(?:overwrite|replace|write\\s+over|save\\s+over)|"
        "without\\s+(?:overwriting|replacing|writing\\s+over|saving\\s+over))\\b",
        text::Regex::CaseInsensitive);
    return r;
}

// The end (byte offset) of the last match of `pattern` in `text`.
std::optional<std::size_t> lastMatchEnd(const text::Regex& pattern, const std::string& text) {
    auto matches = pattern.allMatches(text);
    if (matches.empty()) return std::nullopt;
    return matches.back().end;
}

// The verdict of one text: nothing when it holds neither overwrite nor negation wording.
std::optional<bool> overwriteVerdict(const std::string& text) {
    auto overwrite = lastMatchEnd(overwritePattern(), text);
    auto negation = lastMatchEnd(negationPattern(), text);
    if (!overwrite && !negation) return std::nullopt;
    if (!overwrite) return false;
    if (!negation) return true;
    // A refusal's verb ends where the negation ends, so a tie means no: "don't overwrite" gives 15
    // and 15, false. In "don't replace a, overwrite b" the ends are 13 and 26, so the later
    // wording wins, true.
    return *negation < *overwrite;
}

// The contents of the three newest user messages, newest first.
std::vector<std::string> recentUserMessages(const Json& messages) {
    std::vector<std::string> out;
    for (auto it = messages.rbegin(); it != messages.rend() && out.size() < 3; ++it) {
        if (!it->is_object()) continue;
        const Json* role = member(*it, "role");
        const Json* content = member(*it, "content");
        if (!role || !role->is_string() || role->get<std::string>() != "user") continue;
        if (!content || !content->is_string()) continue;
        out.push_back(content->get<std::string>());
    }
    return out;
}

}  // namespace

std::string normalizedOperation(const Json& raw) { return normalizedOperation(std::string_view(textForm(&raw))); }

// Zero, false, blanks and empty arrays count as values, so adoptAlias leaves them in place.
bool isEmptyValue(const Json* value) {
    return !value || value->is_null() || (value->is_string() && value->get_ref<const std::string&>().empty());
}

// Booleans give 1 or 0, fractions are cut toward zero (3.9 gives 3), and text must be a complete
// decimal number. Values out of range give nothing instead of wrapping.
std::optional<std::int64_t> integerValue(const Json* value) {
    if (!value) return std::nullopt;
    if (value->is_boolean()) return value->get<bool>() ? 1 : 0;
    if (value->is_number_unsigned()) {
        const auto u = value->get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value->is_number_integer()) return value->get<std::int64_t>();
    if (value->is_number_float()) {
        const double d = std::trunc(value->get<double>());
        // 2^63 is the first value out of range; every double below it converts exactly.
        if (!std::isfinite(d) || d >= 9223372036854775808.0 || d < -9223372036854775808.0) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    const std::string s = textForm(value);
    std::size_t start = !s.empty() && s[0] == '+' ? 1 : 0;
    // from_chars accepts a minus but no plus, hence the skipped plus; without this test "+-5"
    // would read as -5.
    if (start == s.size() || (start == 1 && s.size() > 1 && s[1] == '-')) return std::nullopt;
    std::int64_t out = 0;
    const char* first = s.data() + start;
    const char* last = s.data() + s.size();
    auto [ptr, ec] = std::from_chars(first, last, out);
    if (ec != std::errc() || ptr != last) return std::nullopt;
    return out;
}

// Words match in any letter case but are not trimmed; missing, null or unknown values give the
// fallback.
bool booleanValue(const Json* value, bool fallback) {
    if (value && value->is_boolean()) return value->get<bool>();
    if (value && value->is_number()) return value->get<double>() != 0;
    const std::string s = text::lowercased(textForm(value));
    if (s == "true" || s == "yes" || s == "1" || s == "on") return true;
    if (s == "false" || s == "no" || s == "0" || s == "off") return false;
    return fallback;
}

std::string recentUserText(const std::optional<Json>& request) {
    if (!request) return {};
    if (request->is_array()) return text::join(recentUserMessages(*request), "\n");
    if (request->is_string()) return request->get<std::string>();
    return {};
}

bool overwriteIsAuthorized(const Json& arguments, const std::optional<Json>& request) {
    const Json* flag = nullptr;
    // The first key present wins even when it is null or false, so a later key cannot turn the
    // flag on.
    for (const char* key : {"overwrite_existing", "replace_existing", "overwrite"})
        if ((flag = member(arguments, key))) break;
    if (!booleanValue(flag, false)) return false;
    // Without user text the flag alone decides. Past this line `request` must hold an array or a
    // string, which the code below relies on.
    if (text::trimWhitespaceAndNewlines(recentUserText(request)).empty()) return true;
    // Each message is judged on its own, newest first: in a joined text the oldest
    // message's words would come last and outvote a newer answer.
    std::vector<std::string> texts =
        request->is_array() ? recentUserMessages(*request) : std::vector<std::string>{request->get<std::string>()};
    // A message with neither wording is passed over: newest "go on", older "overwrite it" gives
    // true.
    for (const auto& text : texts)
        if (auto verdict = overwriteVerdict(text)) return *verdict;
    return false;
}

ToolCall normalizeFileCall(const std::string& name, const Json& rawArguments) {
    Json arguments = rawArguments.is_object() ? rawArguments : Json::object();
    if (const Json* nested = member(arguments, "arguments"); nested && nested->is_object()) {
        // Copied because `nested` points into the member erased next. Inner keys then replace
        // outer ones of the same name.
        Json inner = *nested;
        arguments.erase("arguments");
        for (auto& [key, value] : inner.items()) arguments[key] = value;
    }
    Json operationValue;  // null: none given
    bool given = false;
    // A present null still counts as given, so the tool's name is then not consulted.
    for (const char* key : {"operation", "action"}) {
        if (const Json* value = member(arguments, key)) {
            operationValue = *value;
            arguments.erase(key);
            given = true;
            break;
        }
    }
    // "file_read" gives "read", while `file_action` names no operation and leaves the value null.
    if (!given && name != "file_action")
        operationValue = text::startsWith(name, "file_") ? name.substr(5) : name;
    const std::string operation = normalizedOperation(operationValue);
    arguments["operation"] = operation;

    const bool find = operation == "find";
    const bool searchText = operation == "search_text";
    std::vector<std::string> pathAliases{"file", "filename", "filepath", "source", "src"};
    // For find `name` is the search term and for search_text an alias of the query, so `path` must
    // not take it.
    if (!find && !searchText) pathAliases.push_back("name");
    adoptAlias(arguments, "path", pathAliases);
    if (find) adoptAlias(arguments, "name", {"query", "q", "term", "keyword", "pattern"});
    if (searchText) adoptAlias(arguments, "query", {"text", "name", "q", "term", "keyword", "needle", "pattern"});
    adoptAlias(arguments, "destination", {"dest", "to", "target", "new_path", "newpath", "new_name"});
    // In search_text `text` is an alias of the query, so it is kept out of `content` even when a
    // query was given.
    if (!searchText) adoptAlias(arguments, "content", {"text", "body", "data"});
    return ToolCall("file_action", arguments);
}

}  // namespace zorvy::files::FileTools
