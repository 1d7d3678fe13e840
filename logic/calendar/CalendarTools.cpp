/*
 * Chooses a calendar provider for each call and carries out the Google operations. execute parses
 * the arguments and either hands the whole call to the local calendar or passes the operation to
 * runGoogle. There, create and update share eventPayload, which turns the argument texts into
 * event fields. Reads mostly return raw or summarised data under "followup", while changes return
 * a finished message. Deletion also depends on the user's own request text, not just on the call.
 */
#include "calendar/CalendarTools.h"

#include "calendar/CalendarArguments.h"
#include "calendar/CalendarDates.h"
#include "common/HostTimeZone.h"
#include "common/PlatformWording.h"
#include "common/Text.h"
#include "tools/ToolContractError.h"

#include <algorithm>
#include <array>

namespace zorvy::CalendarTools {

namespace {

using namespace std::chrono;
using calendar::firstPresent;
using calendar::text;

constexpr const char* kUnsupported = "Unsupported Calendar operation: ";
constexpr const char* kTitleRequired = "Calendar event title is required";
constexpr const char* kBadResponse = "Calendar response must be accepted, declined, or tentative";
constexpr const char* kIdRequired = "Calendar event_id is required";
constexpr const char* kDeleteRefused =
    "I did not delete the event because deleting or cancelling it was not explicitly requested.";

// Compared with a trimmed, lower-cased name, so entries must be lower case. The array size must
// equal the number of entries: a spare slot would be an empty view, equal to an absent provider,
// and would send such calls to the local calendar.
constexpr std::array<std::string_view, 5> kLocalProviders{"apple", "mac", "macos", "icloud", "local"};
// Matched as substrings of the lower-cased request, so stems cover their longer forms. Keep the
// size equal to the number of entries, because a spare empty view is found in every text and would
// let any request delete.
constexpr std::array<std::string_view, 9> kDeletionWords{
    "delete", "remove", "cancel", "erase", "trash", "o'chir", "ochir", "\u0443\u0434\u0430\u043b",
    "\u043e\u0442\u043c\u0435\u043d"};

const std::string& notConnectedMessage() {
    static const std::string m = platformWording(
        "Google Calendar is not connected. Open Settings \u2192 Connected apps and connect Google, or ask me to use "
        "Apple Calendar.");
    return m;
}

// With key "events" the result is {"followup": {"_kind": "calendar", "provider": "google",
// "events": [...]}}. Only the last key changes between operations.
Json followup(const char* key, Json value) {
    return Json{{"followup", Json{{"_kind", "calendar"}, {"provider", "google"}, {key, std::move(value)}}}};
}

// The member of an object, or nothing.
const Json* member(const Json& object, const char* key) {
    if (!object.is_object()) return nullptr;
    const auto it = object.find(key);
    return it == object.end() ? nullptr : &*it;
}

// An explicit null is treated like a missing member, so callers get the fallback in both cases.
Json memberOr(const Json& object, const char* key, Json fallback) {
    const Json* value = member(object, key);
    return value && !value->is_null() ? *value : fallback;
}

// The start is flattened to one value, the time if there is one and otherwise the date: {"date":
// "2024-05-01"} becomes "2024-05-01". The end keeps its object form.
Json eventSummary(const Json& item) {
    const Json* startObject = member(item, "start");
    const Json start = startObject && startObject->is_object() ? *startObject : Json::object();
    Json startValue = memberOr(start, "dateTime", memberOr(start, "date", ""));
    const Json* end = member(item, "end");
    return Json{{"id", memberOr(item, "id", "")},
                {"title", memberOr(item, "summary", "Untitled event")},
                {"start", std::move(startValue)},
                {"end", end && end->is_object() ? *end : Json::object()},
                {"location", memberOr(item, "location", "")},
                {"description", memberOr(item, "description", "")},
                {"link", memberOr(item, "htmlLink", "")}};
}

// The zone is sent as a separate field, even though converted times already end in "Z" or carry an
// offset.
Json timed(const std::string& dateTime, const std::string& zone) {
    return Json{{"dateTime", dateTime}, {"timeZone", zone}};
}

// Cuts a date-time to its date part: "2024-05-01T10:00" gives "2024-05-01". Shorter text stays
// whole.
std::string firstTen(const std::string& s) { return s.substr(0, std::min<std::size_t>(10, s.size())); }

// Expects lower-case input. An unknown answer comes back unchanged, which leaves the refusal to
// the caller's check.
std::string canonicalAnswer(const std::string& answer) {
    static const std::map<std::string, std::string> answers{
        {"yes", "accepted"},  {"accept", "accepted"},  {"accepted", "accepted"}, {"no", "declined"},
        {"decline", "declined"}, {"declined", "declined"}, {"maybe", "tentative"}, {"tentative", "tentative"}};
    const auto it = answers.find(answer);
    return it == answers.end() ? answer : it->second;
}

// Yields empty text when neither key is present; update and delete test for that before they call
// Google.
std::string idOf(const Json& arguments) { return text(firstPresent(arguments, {"event_id", "id"})); }

// Expects a canonical operation name and a connected account, which execute has checked. `now`
// supplies the default times. Errors from the service pass through to the caller.
Json runGoogle(const std::string& operation, const Json& arguments, GoogleService& google,
               const std::string& request, Instant now) {
    if (operation == "list_events") {
        // A missing or unreadable limit, such as "ten", falls back to 10.
        const auto limit = calendar::integer(arguments, "limit");
        const auto items = google.listCalendarEvents(text(arguments, "query"), limit.value_or(10));
        if (items.empty()) return Json{{"message", "You have no upcoming Google Calendar events."}};
        Json events = Json::array();
        for (const Json& item : items) events.push_back(eventSummary(item));
        return followup("events", std::move(events));
    }
    if (operation == "create_event") {
        const std::string title = text(firstPresent(arguments, {"title", "summary", "name"}));
        if (title.empty()) throw ToolContractError(kTitleRequired);
        Json payload = eventPayload(arguments, true, now);
        // eventPayload reads only "title", so a title given as "summary" or "name" has to be set
        // here.
        payload["summary"] = title;
        const Json created = google.createCalendarEvent(payload);
        const Json* summary = member(created, "summary");
        // The message shows the title from Google's reply, and the requested one if the reply has
        // none.
        const std::string shown = summary && !summary->is_null() ? calendar::describe(summary) : title;
        return Json{{"message", "Added \u201c" + shown + "\u201d to Google Calendar."},
                    {"event_id", memberOr(created, "id", "")},
                    {"link", memberOr(created, "htmlLink", "")}};
    }
    if (operation == "get_event") return followup("event", google.calendarEvent(idOf(arguments)));
    if (operation == "list_calendars") return followup("calendars", google.listCalendars());
    if (operation == "free_busy") {
        const Json* start = firstPresent(arguments, {"start"});
        const Json* end = firstPresent(arguments, {"end"});
        const std::string from = start ? calendar::rfc3339(text(start)) : HostTimeZone::internetUTC(now);
        const std::string to = end ? calendar::rfc3339(text(end)) : HostTimeZone::internetUTC(now + hours(24));
        return followup("busy", google.calendarFreeBusy(from, to));
    }
    if (operation == "quick_add") {
        const Json created = google.quickAddCalendarEvent(text(firstPresent(arguments, {"text", "description"})));
        const Json* summary = member(created, "summary");
        const std::string shown = summary && !summary->is_null() ? calendar::describe(summary) : "event";
        return Json{{"message", "Added \u201c" + shown + "\u201d to Google Calendar."},
                    {"event_id", memberOr(created, "id", "")}};
    }
    if (operation == "respond_invite") {
        // Text is trimmed, lower-cased and then mapped, so " Maybe" becomes "tentative". The check
        // below runs before the service call, so a bad answer changes nothing.
        const std::string answer =
            canonicalAnswer(text::lowercased(text(firstPresent(arguments, {"response", "status"}))));
        if (answer != "accepted" && answer != "declined" && answer != "tentative") throw ToolContractError(kBadResponse);
        google.respondToCalendarEvent(idOf(arguments), answer);
        return Json{{"message", "Updated your Calendar invitation response to " + answer + "."}};
    }
    if (operation == "update_event") {
        const std::string id = idOf(arguments);
        if (id.empty()) throw ToolContractError(kIdRequired);
        // Passing false keeps default times out of the payload, so an update that only changes the
        // title sends no start or end.
        const Json updated = google.updateCalendarEvent(id, eventPayload(arguments, false, now));
        std::string title = text(member(updated, "summary"));
        if (title.empty()) title = "event";
        return Json{{"message", "Updated \u201c" + title + "\u201d in Google Calendar."}, {"event_id", id}};
    }
    if (operation == "delete_event") {
        // This check comes before the id check and the service call. The words must be in the
        // user's request, since the call's own arguments do not prove that the user asked. A
        // refusal is a normal message, not an exception.
        if (!hasDeleteIntent(request)) return Json{{"message", kDeleteRefused}};
        const std::string id = idOf(arguments);
        if (id.empty()) throw ToolContractError(kIdRequired);
        google.deleteCalendarEvent(id);
        return Json{{"message", "Deleted that event from Google Calendar."}};
    }
    // A name added to the supported operations needs its own branch above, or Google calls for it
    // end here.
    throw ToolContractError(kUnsupported + operation);
}

}  // namespace

// The operations listed in this text need to be ones normalize accepts, as it throws for others.
const std::string& toolsPrompt() {
    static const std::string prompt = platformWording(
        "CALENDAR API:\n"
        "RERIZ_ODODI_TOOL: {\"name\":\"calendar_action\",\"arguments\":{\"operation\":\"list_events\",\"limit\":10}}\n"
        "Operations are list_events, get_event, list_calendars, free_busy,\n"
        "create_event, quick_add, update_event, respond_invite, and delete_event.\n"
        "Google Calendar is used when the Google account is connected; otherwise\n"
        "the Mac's Apple Calendar is used. Set provider to google or apple only\n"
        "when the user asks for a specific calendar. Create takes title, start,\n"
        "optional end, description, location, and all_day. Update/delete require\n"
        "event_id from list_events. Delete only on an explicit delete/cancel request.");
    return prompt;
}

// Any one word is enough, anywhere in the text: "Please cancel my 3 pm" matches through "cancel".
bool hasDeleteIntent(const std::string& request) {
    const std::string lowered = text::lowercased(request);
    return std::any_of(kDeletionWords.begin(), kDeletionWords.end(),
                       [&](std::string_view word) { return lowered.find(word) != std::string::npos; });
}

// Copies the text fields that are present, then picks one of three time cases: a start is given,
// no start on a create, or only an end on an update. An update with neither sends no times.
Json eventPayload(const Json& arguments, bool includeMissing, Instant now) {
    Json payload = Json::object();
    // An absent key stays out of the payload, while a present but empty one is sent as empty text.
    for (const auto& [from, to] : {std::pair{"title", "summary"}, std::pair{"description", "description"},
                                   std::pair{"location", "location"}})
        if (const Json* value = firstPresent(arguments, {from})) payload[to] = text(value);
    const bool allDay = calendar::boolean(arguments, "all_day");
    const std::string start = text(firstPresent(arguments, {"start", "when"}));
    const std::string end = text(arguments, "end");
    const std::string zone = HostTimeZone::identifier();
    if (!start.empty()) {
        // A bare date makes an all-day event even without the flag. Google treats an all-day end
        // date as exclusive, so one day from 2024-05-01 ends on 2024-05-02, which nextDay
        // supplies.
        if (allDay || calendar::isDateOnly(start)) {
            payload["start"] = Json{{"date", firstTen(start)}};
            payload["end"] = Json{{"date", end.empty() ? calendar::nextDay(firstTen(start)) : firstTen(end)}};
        } else {
            payload["start"] = timed(calendar::rfc3339(start), zone);
            // On a host at UTC+2, start "2024-05-01T10:00" becomes 08:00:00Z and a missing end
            // becomes 09:00:00Z. rfc3339 leaves that computed end as it is. The one-hour default
            // applies to updates too.
            payload["end"] = timed(calendar::rfc3339(end.empty() ? calendar::oneHourAfter(start) : end), zone);
        }
    } else if (includeMissing) {
        payload["start"] = timed(HostTimeZone::internetUTC(now), zone);
        payload["end"] = timed(HostTimeZone::internetUTC(now + hours(1)), zone);
    } else if (!end.empty()) {
        // A lone end of a partial update moves only the end.
        payload["end"] = allDay || calendar::isDateOnly(end) ? Json{{"date", firstTen(end)}}
                                                             : timed(calendar::rfc3339(end), zone);
    }
    return payload;
}

// `call` should already be normalised, because the Google path reads "operation" from its
// arguments without resolving aliases.
Json execute(const ToolCall& call, GoogleService& google, const std::string& explicitUserRequest,
             const LocalCalendarContext& local) {
    const Json arguments = JSONText::parseObject(call.argumentsJSON);
    const std::string provider = text::lowercased(text(firstPresent(arguments, {"provider", "calendar"})));
    const bool localNamed = std::find(kLocalProviders.begin(), kLocalProviders.end(), provider) != kLocalProviders.end();
    // "iCloud" goes to the local calendar even when Google is connected, and so does a call with
    // no provider when it is not. Any other name stays with Google.
    if (localNamed || (provider.empty() && !google.isConnected()))
        return LocalCalendarTools::execute(call, explicitUserRequest, local);
    // Reached when a provider outside the local list was named without a Google connection; the
    // user gets advice instead of a silent switch to the local calendar.
    if (!google.isConnected()) return Json{{"message", notConnectedMessage()}};
    // The clock is read once per call, so a default start and end are measured from the same
    // instant.
    return runGoogle(text(arguments, "operation"), arguments, google, explicitUserRequest, local.environment.now());
}

}  // namespace zorvy::CalendarTools
