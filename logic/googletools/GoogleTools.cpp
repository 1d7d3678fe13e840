// The Google tools' tables, prompts, normalisers, argument readers, target lookup and gates.
#include "googletools/GoogleTools.h"

#include "common/Text.h"
#include "google/GoogleService.h"
#include "google/GoogleTypes.h"
#include "tools/OperationName.h"
#include "tools/ToolContractError.h"
#include "tools/RequestWords.h"

#include <algorithm>
#include <charconv>
#include <cmath>
#include <limits>
#include <vector>

namespace zorvy::GoogleTools {

namespace {

using AliasRows = std::vector<std::pair<const char*, std::vector<const char*>>>;

// Turns rows written operation-first into a lookup keyed by alias. emplace keeps the first entry,
// so if two rows claimed the same alias the earlier row would win without any error.
std::map<std::string, std::string> aliasTable(const AliasRows& rows) {
    std::map<std::string, std::string> table;
    for (const auto& row : rows)
        for (const char* alias : row.second) table.emplace(alias, row.first);
    return table;
}

// The separator goes in only once some text exists, so the result neither starts nor ends with an
// added line break.
std::string joinedLines(std::initializer_list<const char*> lines) {
    std::string out;
    for (const char* line : lines) {
        if (!out.empty()) out += '\n';
        out += line;
    }
    return out;
}

// Removes `key` and returns its value when present.
std::optional<Json> take(Json& arguments, const char* key) {
    const auto it = arguments.find(key);
    if (it == arguments.end()) return std::nullopt;
    // The value is moved out before the erase, because erasing invalidates the iterator.
    Json value = std::move(*it);
    arguments.erase(it);
    return value;
}

// What differs between the two tools when an operation is folded. The map and set are held by
// reference, so they must outlive the struct; the function-local static tables passed in do.
struct Folding {
    const char* prefix;
    const std::map<std::string, std::string>& aliases;
    const std::set<std::string>& allowed;
    const char* label;
};

// Steps shared by both normalisers: flatten, take the operation, fold it, store it.
Json foldOperation(const std::string& name, const Json& arguments, const Folding& folding) {
    // Flattening comes first so that an operation or action written inside a nested "arguments"
    // object is seen by the lookups below.
    Json working = flatten(arguments.is_object() ? arguments : Json::object());
    std::optional<Json> operation = take(working, "operation");
    // "action" is consulted only when the "operation" key is missing. A present but null
    // "operation" still counts as found and later fails as an unsupported empty name.
    if (!operation) operation = take(working, "action");
    if (!operation) {
        const std::string prefix = folding.prefix;
        // With no explicit operation the tool name supplies it: "gmail_send" leaves "send", which
        // the alias table turns into "send_email". The bare "google_action" leaves "action", which
        // is no operation and is rejected, as is a name without the prefix.
        operation = Json(text::startsWith(name, prefix) ? name.substr(prefix.size()) : std::string());
    }
    working["operation"] = normalized(&*operation, folding.aliases, folding.allowed, folding.label);
    return working;
}

// The id of the hit whose name equals `name` ignoring letter case, else of the first hit;
// nothing when that hit's id is not a text.
std::optional<std::string> pickedId(const std::vector<Json>& hits, const std::string& name) {
    if (hits.empty()) return std::nullopt;
    // The first hit is the fallback. For the name "Plan" and the hits "Plan 2025" and "plan", the
    // loop replaces it with the second; without an exact match "Plan 2025" stays chosen.
    const Json* chosen = &hits.front();
    const std::string wanted = text::caseFolded(name);
    for (const Json& hit : hits) {
        const auto hitName = JSONText::string(hit, "name");
        if (hitName && text::caseFolded(*hitName) == wanted) {
            chosen = &hit;
            break;
        }
    }
    // A chosen hit without a text id gives nothing; the other hits are not tried in its place.
    return JSONText::string(*chosen, "id");
}

// The value of `first`, or of `second` when `first` is missing.
const Json* firstOf(const Json& arguments, const char* first, const char* second) {
    const Json* found = value(arguments, first);
    // Falls back on a missing key only: a present value that is null or blank is still returned,
    // and the second key is then not looked at.
    return found ? found : value(arguments, second);
}

bool containsAny(const std::string& request, std::initializer_list<const char*> words) {
    // Only the request is lower-cased, so the words passed in must already be lower case. The
    // search is by substring, so "delete" is also found in "deleted".
    const std::string lower = text::lowercased(request);
    return std::any_of(words.begin(), words.end(),
                       [&](const char* word) { return lower.find(word) != std::string::npos; });
}

}  // namespace

// The final gate for an operation name. Each target in googleAliases must appear here too, or a
// call using that alias throws in normalized.
const std::set<std::string>& googleOperations() {
    static const std::set<std::string> operations{
        "create_doc",   "upload_file",  "list_docs",      "list_files",   "read_doc",         "append_doc",
        "delete_doc",   "replace_text", "insert_text",    "delete_text",  "format_doc",       "insert_table",
        "create_folder", "move_doc",    "rename_doc",     "file_info",    "copy_file",        "restore_file",
        "share_file",   "list_permissions", "remove_permission", "permanent_delete_file"};
    return operations;
}

const std::set<std::string>& gmailOperations() {
    static const std::set<std::string> operations{
        "list_messages", "read_message", "read_thread", "list_labels", "draft_email", "update_draft",
        "delete_draft",  "send_draft",   "send_email",  "mark_read",   "mark_unread", "star",
        "unstar",        "archive",      "trash_message", "untrash_message"};
    return operations;
}

// Keys must be in folded form, since the lookup happens after folding: "Find/Replace" becomes
// "find_replace" and then "replace_text". A key that is itself an operation name must map to
// itself, or that operation could no longer be reached. Plain "delete" and "trash" lead to
// delete_doc; permanent deletion has its own alias.
const std::map<std::string, std::string>& googleAliases() {
    static const std::map<std::string, std::string> table = aliasTable({
        {"create_doc", {"create", "new_doc", "doc"}},
        {"upload_file", {"upload", "push"}},
        {"list_docs", {"list", "search"}},
        {"list_files", {"list_files", "browse"}},
        {"read_doc", {"read", "open", "get"}},
        {"append_doc", {"append", "edit"}},
        {"replace_text", {"replace", "find_replace"}},
        {"insert_text", {"insert", "prepend"}},
        {"delete_text", {"delete_text", "remove_text"}},
        {"format_doc", {"format", "style"}},
        {"insert_table", {"table", "add_table"}},
        {"create_folder", {"folder", "new_folder"}},
        {"move_doc", {"move"}},
        {"rename_doc", {"rename"}},
        {"delete_doc", {"delete", "trash"}},
        {"file_info", {"file_info", "metadata"}},
        {"copy_file", {"copy", "duplicate"}},
        {"restore_file", {"restore", "untrash"}},
        {"share_file", {"share"}},
        {"list_permissions", {"permissions"}},
        {"remove_permission", {"unshare"}},
        {"permanent_delete_file", {"permanent_delete"}},
    });
    return table;
}

// "compose" and "reply" lead to a draft, not to sending. There is no alias for a bare "delete", so
// that word is rejected as unsupported.
const std::map<std::string, std::string>& gmailAliases() {
    static const std::map<std::string, std::string> table = aliasTable({
        {"list_messages", {"list", "inbox", "search"}},
        {"read_message", {"read", "open", "get"}},
        {"draft_email", {"draft", "compose", "reply"}},
        {"send_email", {"send", "send_message"}},
        {"read_thread", {"thread"}},
        {"list_labels", {"labels"}},
        {"update_draft", {"update_draft"}},
        {"delete_draft", {"delete_draft"}},
        {"send_draft", {"send_draft"}},
        {"mark_read", {"mark_read"}},
        {"mark_unread", {"mark_unread"}},
        {"star", {"star"}},
        {"unstar", {"unstar"}},
        {"archive", {"archive"}},
        {"trash_message", {"trash"}},
        {"untrash_message", {"untrash", "restore"}},
    });
    return table;
}

// The operation names here are plain text, separate from googleOperations. Change both together: a
// name offered only in the prompt would be refused by normalized.
const std::string& driveToolsPrompt() {
    static const std::string prompt = joinedLines({
        "GOOGLE DOCS AND DRIVE API:",
        R"(RERIZ_ODODI_TOOL: {"name":"google_action","arguments":{"operation":"..."}})",
        "Operations: create_doc, upload_file, list_docs, list_files, read_doc,",
        "append_doc, replace_text, insert_text, delete_text, format_doc,",
        "insert_table, create_folder, move_doc, rename_doc, delete_doc, file_info,",
        "copy_file, restore_file, share_file, list_permissions, remove_permission,",
        "permanent_delete_file.",
        "Existing Docs use document_id from list_docs or an exact title.",
    });
    return prompt;
}

// Must be kept in step with gmailOperations by hand, like the Drive prompt with its set.
const std::string& gmailToolsPrompt() {
    static const std::string prompt = joinedLines({
        "GMAIL API:",
        R"(RERIZ_ODODI_TOOL: {"name":"gmail_action","arguments":{"operation":"..."}})",
        "Operations: list_messages (optional Gmail query), read_message,",
        "read_thread, list_labels, draft_email, update_draft, delete_draft,",
        "send_draft, send_email, mark_read, mark_unread, star, unstar, archive,",
        "trash_message, untrash_message. Draft/send take to, subject, body. Only send when",
        "the user explicitly asked to send; otherwise save a draft.",
    });
    return prompt;
}

ToolCall normalizeGoogle(const std::string& name, const Json& arguments) {
    Json working = foldOperation(name, arguments, {"google_", googleAliases(), googleOperations(), "Google"});
    alias(working, "content", {"text", "body", "doc_content"});
    // A "file_id" is moved to "document_id" when no earlier key supplied one. fileId still finds
    // it, because it reads "document_id" when "file_id" is missing.
    alias(working, "document_id", {"doc_id", "id", "file_id"});
    return ToolCall("google_action", working);
}

ToolCall normalizeGmail(const std::string& name, const Json& arguments) {
    Json working = foldOperation(name, arguments, {"gmail_", gmailAliases(), gmailOperations(), "Gmail"});
    // "message" is taken as body text here, not as a message id; ids come from the keys handled
    // below.
    alias(working, "body", {"content", "text", "message", "reply"});
    alias(working, "to", {"recipient", "email", "to_address"});
    // The meaning of a bare "id" depends on the operation, so this must run after folding. For
    // "send_draft" an "id" becomes "draft_id"; for "read_message", and also for "read_thread", it
    // becomes "message_id".
    if (working["operation"].get<std::string>().find("draft") != std::string::npos)
        alias(working, "draft_id", {"id", "draft"});
    else
        alias(working, "message_id", {"id", "msg_id", "email_id"});
    return ToolCall("gmail_action", working);
}

std::string normalized(const Json* raw, const std::map<std::string, std::string>& aliases,
                       const std::set<std::string>& allowed, const std::string& label) {
    std::string canonical = foldedOperationName(string(raw));
    // One lookup only, with no chaining, so an alias must point straight at a final operation. A
    // name not in the table goes on unchanged to the allowed check, which is how canonical names
    // pass.
    if (const auto it = aliases.find(canonical); it != aliases.end()) canonical = it->second;
    if (allowed.count(canonical) == 0) throw ToolContractError("Unsupported " + label + " operation: " + canonical);
    return canonical;
}

Json flatten(Json arguments) {
    if (!arguments.is_object()) return Json::object();
    // take detaches the nested object first, so the loop can write to the outer one while reading
    // it. Inner entries win: {"title":"A","arguments":{"title":"B"}} becomes {"title":"B"}. Only
    // one level is lifted; an "arguments" key inside the nested object is copied out as it is.
    if (std::optional<Json> nested = take(arguments, "arguments"); nested && nested->is_object())
        for (auto it = nested->begin(); it != nested->end(); ++it) arguments[it.key()] = it.value();
    return arguments;
}

void alias(Json& arguments, const std::string& target, std::initializer_list<const char*> choices) {
    // A target that is null or only white space counts as empty and may be replaced; one with text
    // is never overwritten.
    if (!string(value(arguments, target.c_str())).empty()) return;
    for (const char* choice : choices) {
        const auto it = arguments.find(choice);
        // Blank choices are skipped and left in place. With "text" empty and "body" set to "Hi",
        // "content" receives "Hi" and the empty "text" key remains.
        if (it == arguments.end() || string(&*it).empty()) continue;
        // Move, erase, then store, in that order: the iterator must not be used after the erase or
        // after a new key is inserted. The JSON type survives, so a numeric id stays a number.
        Json moved = std::move(*it);
        arguments.erase(it);
        arguments[target] = std::move(moved);
        return;
    }
}

// The result points into `arguments` and is valid only while that object lives and the entry stays
// in place. A key holding JSON null gives a non-null pointer, which string treats like an absent
// value.
const Json* value(const Json& arguments, const char* key) {
    if (!arguments.is_object()) return nullptr;
    const auto it = arguments.find(key);
    return it == arguments.end() ? nullptr : &*it;
}

std::string string(const Json* value) {
    if (value == nullptr || value->is_null()) return "";
    // Strings are read directly because dumping them as JSON would add quotes and escapes to the
    // text.
    if (value->is_string()) return text::trimWhitespaceAndNewlines(value->get<std::string>());
    return text::trimWhitespaceAndNewlines(JSONText::dump(*value));
}

bool boolean(const Json* value) {
    if (value != nullptr && value->is_boolean()) return value->get<bool>();
    // Non-boolean values are judged by their text, so the number 1 is true and 2 is false. Unknown
    // words and blank text are false, not an error.
    const std::string word = text::lowercased(string(value));
    return word == "true" || word == "yes" || word == "1" || word == "on";
}

std::optional<bool> optionalBool(const Json* value) {
    if (value == nullptr || value->is_null()) return std::nullopt;
    // Nothing means the caller left the setting out. A blank or unrecognised text is still an
    // answer and gives false.
    return boolean(value);
}

std::optional<double> number(const Json* value) {
    if (value != nullptr && value->is_number_float()) return value->get<double>();
    std::string digits = string(value);
    // std::from_chars does not accept a leading plus, so one is removed here. The second sign
    // check is needed because "+-5" would otherwise be read as -5.
    if (!digits.empty() && digits.front() == '+') {
        digits.erase(0, 1);
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    double out = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    // The whole text must be used up: "1e3" gives 1000, while "12px" stops at the "p" and gives
    // nothing. A value out of range for a double gives nothing as well.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return out;
}

std::optional<std::int64_t> integer(const Json* value) {
    if (value != nullptr && value->is_number_integer()) {
        // Unsigned values above the signed 64-bit maximum are refused, since the conversion below
        // would turn them into negative numbers.
        if (value->is_number_unsigned() &&
            value->get<std::uint64_t>() > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return value->get<std::int64_t>();
    }
    // Non-integral JSON values and strings are parsed from their text, with the same plus-sign
    // handling as number.
    std::string digits = string(value);
    if (!digits.empty() && digits.front() == '+') {
        digits.erase(0, 1);
        if (!digits.empty() && (digits.front() == '-' || digits.front() == '+')) return std::nullopt;
    }
    if (digits.empty()) return std::nullopt;
    std::int64_t out = 0;
    const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), out);
    // "42" gives 42, but "2.5" stops at the point and gives nothing instead of being cut to 2.
    // Text beyond the 64-bit range is refused too.
    if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
    return out;
}

std::string documentId(const Json& arguments, GoogleService& service) {
    // A given id is returned as it stands, without asking the service whether the document exists.
    if (std::string id = string(value(arguments, "document_id")); !id.empty()) return id;
    const std::string name = string(firstOf(arguments, "title", "name"));
    if (name.empty()) throw GoogleIntegrationError("Tell me which Google Doc to use.");
    // The exact name is looked for only among the hits of this one search. An empty result and a
    // chosen hit without a usable id both end in the error below.
    if (auto id = pickedId(service.listDocuments(name, 5), name)) return *id;
    throw GoogleIntegrationError("I could not find a Google Doc named \u201C" + name + "\u201D.");
}

std::string fileId(const Json& arguments, GoogleService& service) {
    if (std::string id = string(firstOf(arguments, "file_id", "document_id")); !id.empty()) return id;
    // "name" comes before "title" here, the reverse of documentId. With both keys set, the two
    // functions search for different texts.
    const std::string name = string(firstOf(arguments, "name", "title"));
    if (name.empty()) throw GoogleIntegrationError("Tell me which Drive file to use.");
    if (auto id = pickedId(service.listDrive(std::nullopt, name, 10), name)) return *id;
    throw GoogleIntegrationError("I could not find a Drive file named \u201C" + name + "\u201D.");
}

bool hasDeleteIntent(const std::string& request) {
    // The second check runs only when the substring search finds nothing, so it can widen the gate
    // but never narrow it.
    return containsAny(request, {"delete", "remove", "trash", "erase"}) ||
           RequestWords::requestedAny({"delete", "remove", "trash", "erase"}, request);
}

bool hasSendIntent(const std::string& request) {
    // The phrases "email it" and "go ahead" are matched by the substring search alone; the second
    // check gets just the two verbs.
    return containsAny(request, {"send", "deliver", "email it", "go ahead"}) ||
           RequestWords::requestedAny({"send", "deliver"}, request);
}

Json notConnected(const std::string& serviceName) {
    // Returned as an ordinary result and not thrown, so the caller can pass the message on like
    // any other tool answer.
    return Json{{"message", serviceName + " is not connected. Open Settings \u2192 Connected apps and connect Google."}};
}

}  // namespace zorvy::GoogleTools
