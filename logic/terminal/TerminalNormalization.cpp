/*
 * Turns whatever call shape the model wrote into one canonical terminal_action call, and holds the
 * JSON readers and the timeout rule that go with it. normalizeTerminalCall edits its own copy of
 * the arguments in a fixed order: unwrap nested arguments, settle the operation, then either map
 * the file fields and return, or go on to the command, its timeout, the working directory, the
 * startproject rewrite and the switch from run to start. Later steps read what earlier ones
 * stored, so the order matters. Patterns and tables are function-local statics, built on first use
 * and only read afterwards.
 */
#include "tools/ToolContractError.h"
#include "common/Text.h"
#include "terminal/TerminalTools.h"

#include <charconv>
#include <cmath>
#include <limits>

namespace zorvy::terminal::TerminalTools {

namespace {

// Pattern offsets count bytes of the text as the pattern read it, with U+FFFD in place of
// each invalid sequence; the texts that are cut at those offsets are read the same way.

const text::Regex& persistentProcess() {
    static const text::Regex r(
        "\\b(manage\\.py\\s+runserver|flask\\s+run|uvicorn|gunicorn|daphne|hypercorn|npm\\s+run\\s+dev|npm\\s+start|"
        "pnpm\\s+(?:run\\s+)?dev|yarn\\s+(?:run\\s+)?dev|next\\s+dev|vite\\b|nuxt\\s+dev|ng\\s+serve|rails\\s+server|"
        "rails\\s+s\\b|php\\s+artisan\\s+serve|http\\.server|serve\\b)\\b",
        text::Regex::CaseInsensitive);
    return r;
}

const text::Regex& persistentProbe() {
    // Marks commands that merely ask a server program for its help or version: "uvicorn --version"
    // ends at once, so it must stay a "run".
    static const text::Regex r("(?:^|\\s)(?:--help|--version|-h)\\b");
    return r;
}

const text::Regex& manageStartproject() {
    // Group 1 is the optional launcher, either an interpreter with its path and trailing blanks or
    // "./". The lookbehind keeps a match from starting in the middle of a word.
    static const text::Regex r("(?<![\\w])((?:[\\w./\\-]*/)?python3?\\s+|\\./)?manage\\.py\\s+startproject\\b",
                               text::Regex::CaseInsensitive);
    return r;
}

const text::Regex& interpreterAtEnd() {
    static const text::Regex r("python3?\\s+$");
    return r;
}

const text::Regex& timeoutPrefix() {
    // Accepts whole seconds with an optional "s", so "timeout 20s make" gives 20 and "make". Forms
    // such as "timeout 5m make" or "timeout -k 5 20 make" do not match and stay in the command.
    static const text::Regex r("(?i)(?:g?timeout)\\s+(\\d+)(?:s)?\\s+([\\s\\S]+)");
    return r;
}

const std::string kOperationMessage = "Terminal action must use operation \"run\", \"start\", \"write\", or \"edit\".";

bool isNonEmptyText(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() && !it->get_ref<const std::string&>().empty();
}

std::string textOrEmpty(const Json& object, const char* key) {
    auto it = object.find(key);
    return it != object.end() && it->is_string() ? it->get<std::string>() : std::string();
}

// Moves the first present, non-null alias into `canonical` unless it already holds a
// non-empty text.
void moveAlias(Json& args, const char* canonical, std::initializer_list<const char*> aliases) {
    if (isNonEmptyText(args, canonical)) return;
    for (const char* alias : aliases) {
        auto it = args.find(alias);
        if (it == args.end() || it->is_null()) continue;
        // Copied before the erase, because the iterator points into the object being changed. An
        // empty text also counts as present here and ends the search; aliases later in the list
        // stay in the arguments.
        Json value = *it;
        args.erase(alias);
        args[canonical] = std::move(value);
        return;
    }
}

// A decimal integer text with an optional sign, parsed; nothing when it does not fit.
std::optional<std::int64_t> parseInteger(std::string_view text) {
    if (text.empty()) return std::nullopt;
    bool negative = false;
    std::string_view digits = text;
    if (digits.front() == '+' || digits.front() == '-') {
        negative = digits.front() == '-';
        digits.remove_prefix(1);
    }
    if (digits.empty()) return std::nullopt;
    for (char c : digits)
        if (c < '0' || c > '9') return std::nullopt;
    // std::from_chars takes a minus but no plus, so the sign is stripped above and only a minus is
    // put back: "+45" is parsed as "45". A value beyond 64 bits comes back as an error code and
    // yields nothing.
    std::string withSign;
    if (negative) withSign += '-';
    withSign.append(digits);
    std::int64_t value = 0;
    auto [end, ec] = std::from_chars(withSign.data(), withSign.data() + withSign.size(), value);
    if (ec != std::errc() || end != withSign.data() + withSign.size()) return std::nullopt;
    return value;
}

int clampTimeout(std::int64_t value) {
    // The range is applied before narrowing to int, so a huge 64-bit value cannot wrap: 0 and -5
    // give 1, 90 gives 60.
    if (value < 1) return 1;
    if (value > maxTimeoutSeconds) return maxTimeoutSeconds;
    return static_cast<int>(value);
}

}  // namespace

const std::set<std::string>& operations() {
    static const std::set<std::string> set{"run", "start", "write", "edit"};
    return set;
}

const std::map<std::string, std::string>& operationAliases() {
    static const std::map<std::string, std::string> map = [] {
        // Listed by operation for reading, then flipped into alias to operation. Aliases must be
        // in the folded form normalizedOperation produces (lower-case letters, digits, single
        // underscores), or the lookup never finds them.
        const std::pair<const char*, std::vector<const char*>> table[] = {
            {"run", {"command", "exec", "execute", "shell"}},
            {"start", {"background", "launch", "run_background", "start_process", "start_server"}},
            {"write", {"create", "create_file", "new_file", "save", "save_file", "write_file", "overwrite"}},
            {"edit", {"edit_file", "modify", "replace", "update"}},
        };
        std::map<std::string, std::string> out;
        for (const auto& [operation, aliases] : table)
            for (const char* alias : aliases) out.emplace(alias, operation);
        return out;
    }();
    return map;
}

std::string plainText(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    if (value.is_null()) return "null";
    if (value.is_boolean()) return value.get<bool>() ? "true" : "false";
    return JSONText::dump(value);
}

std::optional<Json> valueOf(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(std::string(key));
    if (it == object.end()) return std::nullopt;
    return *it;
}

std::string normalizedOperation(const std::optional<Json>& value) {
    // Folds the text before the lookup: each run of other characters becomes one underscore, and
    // leading or trailing runs vanish. " Write-File! " becomes "write_file" and then "write",
    // while "writeFile" folds to "writefile", which is no alias and throws.
    const std::string lowered = text::lowercased(value ? plainText(*value) : std::string());
    std::string folded;
    bool pendingSeparator = false;
    for (char c : lowered) {
        if ((c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) {
            if (pendingSeparator && !folded.empty()) folded += '_';
            pendingSeparator = false;
            folded += c;
        } else {
            pendingSeparator = true;
        }
    }
    if (auto alias = operationAliases().find(folded); alias != operationAliases().end()) folded = alias->second;
    if (!operations().count(folded)) throw ToolContractError(kOperationMessage);
    return folded;
}

std::optional<Json> firstPresent(const Json& arguments, const std::vector<std::string>& keys) {
    for (const auto& key : keys) {
        auto value = valueOf(arguments, key);
        // Only null and the empty text are passed over; 0, false, an empty array or a text of
        // blanks is returned as a value.
        if (!value || value->is_null()) continue;
        if (value->is_string() && value->get_ref<const std::string&>().empty()) continue;
        return value;
    }
    return std::nullopt;
}

bool regexMatches(const text::Regex& pattern, std::string_view text) { return pattern.search(text); }

std::string rewriteManageStartproject(std::string_view command) {
    auto matches = manageStartproject().allMatches(command);
    // Without a match the command goes back byte for byte; only a rewritten command takes on the
    // sanitised form.
    if (matches.empty()) return std::string(command);
    std::string out = text::sanitizeUtf8(command);
    // Replaced from last to first, since a replacement changes the length and would shift the
    // offsets of matches after it.
    for (auto it = matches.rbegin(); it != matches.rend(); ++it) {
        const auto& prefix = it->group(1);
        // A named interpreter is kept, so "venv/bin/python manage.py startproject shop" becomes
        // "venv/bin/python -m django startproject shop" and still uses that environment. With "./"
        // or no launcher, python3 is put in front.
        std::string replacement = prefix && interpreterAtEnd().search(*prefix) ? *prefix + "-m django startproject"
                                                                               : "python3 -m django startproject";
        out.replace(it->begin, it->end - it->begin, replacement);
    }
    return out;
}

std::string latestUserText(const Json& explicitRequest) {
    if (explicitRequest.is_string()) return explicitRequest.get<std::string>();
    if (!explicitRequest.is_array()) return "";
    // One element that is not an object voids the whole list, even if a proper user message stands
    // beside it.
    for (const auto& element : explicitRequest)
        if (!element.is_object()) return "";
    for (auto it = explicitRequest.rbegin(); it != explicitRequest.rend(); ++it) {
        auto role = it->find("role");
        if (role == it->end() || !role->is_string() || role->get_ref<const std::string&>() != "user") continue;
        auto content = it->find("content");
        // The search ends at the newest user message: if its content is not text, the result is
        // empty and no older message is used instead.
        return content != it->end() && content->is_string() ? content->get<std::string>() : std::string();
    }
    return "";
}

int timeoutSeconds(const std::optional<Json>& value) {
    if (!value) return defaultTimeoutSeconds;
    if (value->is_number_integer()) {
        if (value->is_number_unsigned()) {
            auto u = value->get<std::uint64_t>();
            // Compared while still unsigned, because a value above the signed range would turn
            // negative in the cast and be clamped to 1 instead of 60.
            return u > static_cast<std::uint64_t>(maxTimeoutSeconds) ? maxTimeoutSeconds : clampTimeout(std::int64_t(u));
        }
        return clampTimeout(value->get<std::int64_t>());
    }
    if (value->is_number_float()) {
        double d = value->get<double>();
        // A whole float counts as an integer (45.0 gives 45), while 2.5 gives the default. The
        // magnitude bound keeps the cast defined, as converting a double outside the 64-bit range
        // is undefined behaviour.
        if (std::isfinite(d) && std::floor(d) == d && std::fabs(d) < 9.0e18) return clampTimeout(std::int64_t(d));
        return defaultTimeoutSeconds;
    }
    if (value->is_string()) {
        if (auto parsed = parseInteger(value->get_ref<const std::string&>())) return clampTimeout(*parsed);
    }
    return defaultTimeoutSeconds;
}

ToolCall normalizeTerminalCall(const std::string& name, const Json& arguments) {
    Json args = arguments.is_object() ? arguments : Json::object();

    // 1. Nested arguments: the nested entries replace outer ones.
    if (auto nested = args.find("arguments"); nested != args.end() && nested->is_object()) {
        // Copied first, because the erase destroys the object the iterator points to. Only one
        // level is unwrapped: an "arguments" key inside the nested object is put back as an
        // ordinary entry.
        Json inner = *nested;
        args.erase("arguments");
        for (auto it = inner.begin(); it != inner.end(); ++it) args[it.key()] = it.value();
    }

    // 2.-4. The operation from "operation", else "action", else the tool name.
    std::optional<Json> source;
    // A present "operation" wins even when it is null, which then fails as the text "null";
    // "action" is not consulted in that case and stays in the arguments.
    if (args.contains("operation")) {
        source = args["operation"];
        args.erase("operation");
    } else if (args.contains("action")) {
        source = args["action"];
        args.erase("action");
    }
    if (!source && name != "terminal_action") {
        // The 9 is the length of "terminal_", so a tool named "terminal_write" yields "write".
        // Under the name "terminal_action" the source stays empty and normalizedOperation throws.
        source = Json(text::startsWith(name, "terminal_") ? name.substr(9) : name);
    }
    const std::string operation = normalizedOperation(source);
    args["operation"] = operation;

    if (operation == "write" || operation == "edit") {
        const std::pair<const char*, std::vector<std::string>> aliases[] = {
            {"path", {"path", "file_path", "filepath", "filename", "file"}},
            {"content", {"content", "text", "contents", "data", "body"}},
            {"old_text", {"old_text", "old", "old_string", "old_str", "find"}},
            {"new_text", {"new_text", "new", "new_string", "new_str", "replace_with"}},
        };
        // Each canonical key heads its own list, so a usable value there beats its aliases. The
        // aliases are left in place, and an empty canonical text stays when no alias has a value.
        for (const auto& [canonical, keys] : aliases)
            if (auto value = firstPresent(args, keys)) args[canonical] = *value;
        return ToolCall("terminal_action", args);
    }

    moveAlias(args, "command", {"cmd", "script", "shell_command"});

    // A prefix is lifted out only when the call sets no timeout of its own. "timeout 120 make"
    // stores 120 unclamped and leaves "make"; a number too large to parse stores the default.
    if (!args.contains("timeout_seconds") && !args.contains("timeout")) {
        const std::string trimmed = text::sanitizeUtf8(text::trimWhitespaceAndNewlines(textOrEmpty(args, "command")));
        if (!trimmed.empty() && timeoutPrefix().fullMatch(trimmed)) {
            auto match = timeoutPrefix().firstMatch(trimmed);
            if (match && match->begin == 0 && match->end == trimmed.size()) {
                auto seconds = parseInteger(match->group(1).value_or(""));
                args["timeout_seconds"] = seconds ? *seconds : std::int64_t(defaultTimeoutSeconds);
                args["command"] = text::trimWhitespaceAndNewlines(match->group(2).value_or(""));
            }
        }
    }

    // "path" can stand for the working directory here only because write and edit, where it names
    // the file, have already returned.
    moveAlias(args, "cwd", {"directory", "working_directory", "workdir", "path"});

    const std::string command = textOrEmpty(args, "command");
    const std::string rewritten = rewriteManageStartproject(command);
    if (rewritten != command) args["command"] = rewritten;

    // "npm run dev" would otherwise hold a one-shot run until its timeout. A log path already
    // given as non-empty text is kept.
    if (operation == "run" && persistentProcess().search(rewritten) && !persistentProbe().search(rewritten)) {
        args["operation"] = "start";
        if (!isNonEmptyText(args, "log_path")) args["log_path"] = "zorvy-server.log";
    }
    return ToolCall("terminal_action", args);
}

}  // namespace zorvy::terminal::TerminalTools
