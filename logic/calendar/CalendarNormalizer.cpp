// The calendar tool's tables and normaliser.
#include "calendar/LocalCalendarTools.h"

#include "calendar/CalendarArguments.h"
#include "common/Text.h"
#include "tools/OperationName.h"
#include "tools/ToolContractError.h"

namespace zorvy::LocalCalendarTools {

// The canonical names. normalize checks against this set after resolving aliases, so an alias
// target absent from it would be refused.
const std::set<std::string>& supportedOperations() {
    static const std::set<std::string> operations{"list_events", "create_event",   "update_event",
                                                  "delete_event", "get_event",     "list_calendars",
                                                  "free_busy",   "quick_add",      "respond_invite"};
    return operations;
}

// Lookup happens after foldedOperationName, so keys must be written in the folded form it returns.
const std::map<std::string, std::string>& aliases() {
    static const std::map<std::string, std::string> table{
        {"list", "list_events"},        {"events", "list_events"},      {"agenda", "list_events"},
        {"schedule", "list_events"},    {"upcoming", "list_events"},    {"read", "list_events"},
        {"create", "create_event"},     {"add", "create_event"},        {"new_event", "create_event"},
        {"update", "update_event"},     {"edit", "update_event"},       {"reschedule", "update_event"},
        {"delete", "delete_event"},     {"remove", "delete_event"},     {"cancel", "delete_event"},
        {"get", "get_event"},           {"calendars", "list_calendars"}, {"free_busy", "free_busy"},
        {"availability", "free_busy"},  {"quick_add", "quick_add"},     {"respond", "respond_invite"},
        {"accept", "respond_invite"},   {"decline", "respond_invite"},  {"tentative", "respond_invite"}};
    return table;
}

namespace {

// A key already present wins, even when its value is null or empty. The source key stays in the
// object beside the new one.
void fillFrom(Json& arguments, const char* key, std::initializer_list<const char*> sources) {
    if (arguments.contains(key)) return;
    if (const Json* value = calendar::firstPresent(arguments, sources)) arguments[key] = *value;
}

}  // namespace

// Flattens nested arguments, finds the operation, folds it and resolves its alias, then stores the
// canonical name and fills in the id and title. Arguments that are not an object count as empty.
ToolCall normalize(const std::string& name, const Json& arguments) {
    Json working = arguments.is_object() ? arguments : Json::object();
    if (const auto nested = working.find("arguments"); nested != working.end()) {
        // A copy is needed because the erase below destroys the nested value. Its members then
        // overwrite outer ones of the same name.
        const Json inner = *nested;
        working.erase("arguments");
        if (inner.is_object())
            for (auto it = inner.begin(); it != inner.end(); ++it) working[it.key()] = it.value();
    }
    std::optional<Json> operation;
    // "operation" goes before "action", and the loop stops at the first hit, so an "action" beside
    // an "operation" stays among the arguments.
    for (const char* key : {"operation", "action"})
        if (const auto it = working.find(key); it != working.end()) {
            operation = *it;
            working.erase(key);
            break;
        }
    std::string raw;
    // A present operation, even a null one, keeps the tool name from being consulted. Otherwise
    // the 9 characters of "calendar_" are cut: "calendar_agenda" gives "agenda", which the alias
    // table turns into "list_events".
    if (operation) raw = calendar::describe(&*operation);
    else if (text::startsWith(name, "calendar_")) raw = name.substr(9);
    std::string canonical = foldedOperationName(raw);
    if (const auto alias = aliases().find(canonical); alias != aliases().end()) canonical = alias->second;
    if (supportedOperations().count(canonical) == 0) throw ToolContractError("Unsupported Calendar operation: " + canonical);
    working["operation"] = canonical;
    fillFrom(working, "event_id", {"id", "eventId"});
    fillFrom(working, "title", {"summary", "name"});
    return ToolCall("calendar_action", working);
}

}  // namespace zorvy::LocalCalendarTools
