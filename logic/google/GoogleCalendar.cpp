// Google Calendar operations of GoogleService, over requestJSON, on the primary calendar.
#include "common/HostTimeZone.h"
#include "google/GoogleCoding.h"
#include "google/GoogleService.h"

#include <algorithm>

namespace zorvy {

namespace {

constexpr const char* kNotInvited = "This event is not an invitation addressed to the connected account.";

// The member `key` of `answer` when it is a list of objects; otherwise the empty list.
std::vector<Json> objectList(const Json& answer, const char* key) {
    std::vector<Json> out;
    const auto it = answer.find(key);
    if (it == answer.end() || !it->is_array()) return out;
    for (const auto& element : *it) {
        // One element that is not an object discards the whole list: [{...}, 3] gives an empty
        // result, not a single entry.
        if (!element.is_object()) return {};
        out.push_back(element);
    }
    return out;
}

}  // namespace

std::string GoogleService::calendar(const std::string& path) const {
    return endpoints_.apis + "/calendar/v3" + path;
}

// The id is percent-encoded because a slash or question mark in it would otherwise change the
// path.
std::string GoogleService::calendarEventPath(const std::string& id) const {
    return calendar("/calendars/primary/events/" + percent(id));
}

// singleEvents expands recurring events into their occurrences, which the API requires for
// ordering by start time. timeMin is compared with an event's end, so one already running is still
// listed. A limit of 0 becomes 1, and 500 becomes 100.
std::vector<Json> GoogleService::listCalendarEvents(const std::string& query, std::int64_t limit) {
    std::vector<std::pair<std::string, std::string>> items{
        {"singleEvents", "true"},
        {"orderBy", "startTime"},
        {"timeMin", HostTimeZone::internetUTC(env_.now())},
        {"maxResults", std::to_string(std::clamp<std::int64_t>(limit, 1, 100))}};
    if (!query.empty()) items.emplace_back("q", query);
    return objectList(requestJSON("GET", calendar("/calendars/primary/events" + GoogleCoding::query(items))), "items");
}

Json GoogleService::createCalendarEvent(const Json& event) {
    return requestJSON("POST", calendar("/calendars/primary/events"), event);
}

Json GoogleService::calendarEvent(const std::string& id) { return requestJSON("GET", calendarEventPath(id)); }

std::vector<Json> GoogleService::listCalendars() {
    return objectList(requestJSON("GET", calendar("/users/me/calendarList?maxResults=250")), "items");
}

std::vector<Json> GoogleService::calendarFreeBusy(const std::string& start, const std::string& end) {
    const Json body{{"timeMin", start},
                    {"timeMax", end},
                    {"timeZone", HostTimeZone::identifier()},
                    {"items", Json::array({Json{{"id", "primary"}}})}};
    const Json answer = requestJSON("POST", calendar("/freeBusy"), body);
    const auto calendars = answer.find("calendars");
    // An answer without the expected objects gives the same empty list as a calendar with no busy
    // times.
    if (calendars == answer.end() || !calendars->is_object()) return {};
    const auto primary = calendars->find("primary");
    if (primary == calendars->end() || !primary->is_object()) return {};
    return objectList(*primary, "busy");
}

Json GoogleService::quickAddCalendarEvent(const std::string& text) {
    return requestJSON("POST", calendar("/calendars/primary/events/quickAdd" + GoogleCoding::query({{"text", text}})));
}

// Reads the event and sends its whole attendee list back with one status changed. PATCH replaces
// an array as a whole, so sending only the account's own entry would drop the other guests.
Json GoogleService::respondToCalendarEvent(const std::string& id, const std::string& response) {
    const Json event = calendarEvent(id);
    std::vector<Json> attendees = objectList(event, "attendees");
    // A missing "self" does not compare equal to true. Without a match, an event with no attendee
    // list included, the call throws before anything is written.
    const auto self = std::find_if(attendees.begin(), attendees.end(), [](const Json& attendee) {
        return JSONText::boolean(attendee, "self") == std::optional<bool>(true);
    });
    if (self == attendees.end()) throw GoogleIntegrationError(kNotInvited);
    (*self)["responseStatus"] = response;
    return updateCalendarEvent(id, Json{{"attendees", attendees}});
}

// PATCH semantics: fields absent from `payload` keep their values on the server.
Json GoogleService::updateCalendarEvent(const std::string& id, const Json& payload) {
    return requestJSON("PATCH", calendarEventPath(id), payload);
}

void GoogleService::deleteCalendarEvent(const std::string& id) { (void)requestJSON("DELETE", calendarEventPath(id)); }

}  // namespace zorvy
