/*
 * Decides whether a tool call must wait for the user's consent, builds the card that asks for it,
 * and writes the confirmed values back into the call. request finds the operation and the object
 * holding the arguments, lets approvalRow judge them, then sorts the arguments into editable and
 * read-only fields. applyingApprovedFields picks the nested or outer object by the same test, so
 * edits land where the values were read. Both directions consult the one list of editable keys.
 */
#include "agent/ActionApprovals.h"
#include "common/ShownText.h"

#include "common/CapitalizedWords.h"
#include "common/Text.h"
#include "common/Uuid.h"

#include <algorithm>

namespace zorvy::ActionApprovals {

namespace {

const char* const kDestructiveSummary = uiKey("Review this destructive change before it runs.");
const char* const kSummary = uiKey("Review and edit the proposed action before it runs.");

// A string comes back without JSON quotes; other values become their JSON text, so 3 gives "3".
std::string plainText(const Json& v) {
    if (v.is_string()) return v.get<std::string>();
    return JSONText::dump(v);
}

bool isOneOf(const std::string& s, std::initializer_list<const char*> options) {
    for (const char* o : options)
        if (s == o) return true;
    return false;
}

struct Row {
    bool needed = false;
    std::string service;
};

// Expects op in lower case, as request passes it, because the comparisons are exact. The service
// name is filled in for known tools even when no card is needed.
Row approvalRow(const std::string& name, const std::string& op, const Json& inner,
                const TelegramCapabilityCatalog* telegram) {
    if (name == "telegram_action" || name == "telegram_capability")
        return {telegram == nullptr || telegram->changesAccount(op), "Telegram"};
    if (name == "instagram_function" || name == "instagram_action") return {op == "send_text", "Instagram"};
    if (name == "gmail_action")
        return {isOneOf(op, {"send_email", "send_draft", "delete_draft", "trash_message"}), "Gmail"};
    if (name == "calendar_action")
        return {isOneOf(op, {"create_event", "quick_add", "update_event", "respond_invite", "delete_event"}),
                "Calendar"};
    if (name == "google_action")
        return {isOneOf(op, {"delete_doc", "move_doc", "rename_doc", "share_file", "remove_permission",
                             "permanent_delete_file", "trash_file"}),
                "Google Drive"};
    if (name == "connected_app_action") {
        bool readOnly = false;
        // Reading is recognised by prefix and everything else asks: "list_files" passes without a
        // card, "send_message" does not, nor does an empty operation.
        for (const char* p : {"list_", "search_", "read_", "get_", "summarize_"})
            if (text::startsWith(op, p)) readOnly = true;
        auto app = inner.find("app");
        std::string label = app != inner.end() && app->is_string() ? app->get<std::string>() : "Connected app";
        return {!readOnly, capitalizedWords(label)};
    }
    if (name == "microsoft_action") return {isOneOf(op, {"send_email", "create_event"}), "Microsoft 365"};
    if (name == "file_action" || name == "office_action") {
        auto overwrite = inner.find("overwrite_existing");
        // The type is tested first because get<bool> throws on a value that is not a boolean. A
        // true flag asks for a card whatever the operation.
        bool overwriting = overwrite != inner.end() && overwrite->is_boolean() && overwrite->get<bool>();
        // Office edits and exports reach the router's callers as file_action calls, so
        // both names ask for them.
        return {isOneOf(op, {"delete", "move", "office_edit", "office_export"}) || overwriting, "Files"};
    }
    // A tool not named above gets the default row, so request returns no card for it.
    return {};
}

bool isEditableKey(const std::string& key) {
    const auto& keys = editableKeys();
    return std::find(keys.begin(), keys.end(), key) != keys.end();
}

}  // namespace

const std::vector<std::string>& editableKeys() {
    static const std::vector<std::string> keys{"recipient", "to",    "channel",     "text",  "body",
                                               "subject",   "title", "start",       "end",   "response",
                                               "path",      "source", "destination", "email", "role"};
    return keys;
}

std::optional<AgentActionApprovalRequest> request(const ToolCall& call, const TelegramCapabilityCatalog* telegram) {
    const Json outer = call.arguments();
    const auto nested = outer.find("arguments");
    const bool hasInner = nested != outer.end() && nested->is_object();
    // Refers into outer without copying, so outer has to outlive it.
    const Json& inner = hasInner ? *nested : outer;

    std::string op;
    // The first key present wins: the outer "capability", then the outer "operation", then the
    // nested one. With none of them op stays empty.
    if (auto it = outer.find("capability"); it != outer.end()) op = plainText(*it);
    else if (auto it2 = outer.find("operation"); it2 != outer.end()) op = plainText(*it2);
    else if (auto it3 = inner.find("operation"); it3 != inner.end()) op = plainText(*it3);
    op = text::lowercased(op);

    Row row = approvalRow(call.name, op, inner, telegram);
    if (!row.needed) return std::nullopt;

    AgentActionApprovalRequest r;
    r.id = makeUuid();
    for (auto it = inner.begin(); it != inner.end(); ++it) {
        if (it->is_null()) continue;
        // An editable key whose value is not text goes to the read-only side: a "to" holding a
        // list is shown as JSON, since an edited string would replace the list.
        if (isEditableKey(it.key()) && it->is_string()) {
            std::string v = text::trimWhitespaceAndNewlines(it->get<std::string>());
            if (!v.empty()) r.fields[it.key()] = v;
        } else {
            r.readOnlyFields[it.key()] = plainText(*it);
        }
    }
    // Arguments beside the nested object are shown too. On a name found in both, the nested value
    // stays.
    if (hasInner)
        for (auto it = outer.begin(); it != outer.end(); ++it)
            if (it.key() != "arguments" && !it->is_null() && !inner.contains(it.key()))
                r.readOnlyFields[it.key()] = plainText(*it);

    // Matches anywhere in the name, so "permanent_delete_file" and "remove_permission" both count.
    for (const char* word : {"delete", "trash", "remove", "block"})
        if (op.find(word) != std::string::npos) r.destructive = true;
    // For example, gmail_action with "trash_message" gives "Gmail: trash message".
    r.title = row.service + ": " + text::replaceAll(op, "_", " ");
    r.summary = r.destructive ? kDestructiveSummary : kSummary;
    return r;
}

ToolCall applyingApprovedFields(const std::map<std::string, std::string>& fields, const ToolCall& call) {
    Json outer = call.arguments();
    auto nested = outer.find("arguments");
    // A reference into outer, so writing to it changes the arguments the returned call is built
    // from.
    Json& target = nested != outer.end() && nested->is_object() ? *nested : outer;
    for (const auto& [key, value] : fields) {
        if (!isEditableKey(key)) continue;
        auto current = target.find(key);
        // A missing or null value passes this test and is filled in; a number, list or object is
        // kept.
        if (current != target.end() && !current->is_null() && !current->is_string()) continue;
        target[key] = value;
    }
    return ToolCall(call.name, outer);
}

}  // namespace zorvy::ActionApprovals
