/*
 * Answers one calendar tool call from the local store: `execute` checks access, parses the JSON
 * arguments and picks a handler by the operation string, and each handler returns an object with a
 * "message". Denied access and a deletion nobody asked for come back as ordinary messages, while
 * bad arguments, unknown ids and unknown operations are thrown as ToolContractError. Errors the
 * store throws pass through uncaught. A new store object is built for each call, so an update or
 * deletion finds its event only by an id, such as one a listing or creation returned.
 */
#include "calendar/LocalCalendarTools.h"

#include "calendar/CalendarArguments.h"
#include "calendar/CalendarDates.h"
#include "calendar/LocalCalendarStore.h"
#include "common/PlatformWording.h"
#include "common/Text.h"
#include "tools/ToolContractError.h"
#include "tools/RequestWords.h"

#include <algorithm>

namespace zorvy::LocalCalendarTools {

namespace {

using namespace std::chrono;
using calendar::LocalCalendarStore;
using calendar::LocalEvent;

constexpr const char* kUnsupported = "Unsupported Calendar operation: ";
constexpr const char* kTitleRequired = "Calendar event title is required";
constexpr const char* kTimeRequired = "A valid event time is required";
constexpr const char* kNotFound = "Calendar event was not found. List events again to get its current id.";
constexpr const char* kNothingListed = "You have no matching upcoming events.";
// The 90 days named here are the window `listEvents` asks the store for; change both together.
constexpr const char* kListingCut =
    "This list is incomplete: the calendar repeats events more often in the next 90 days than can be listed at once.";
constexpr const char* kDeleteRefused = "I did not delete the event because deletion was not explicitly requested.";

// The text is built on the first call and kept for the life of the process, so the returned
// reference stays valid.
const std::string& accessMessage() {
    static const std::string m = platformWording(
        "Calendar access is disabled. Enable Zorvy AI in System Settings \u2192 Privacy & Security \u2192 Calendars.");
    return m;
}

// The lower-cased text of a string value; the empty text for anything else.
std::string lowerText(const Json& arguments, const char* key) {
    const auto value = JSONText::string(arguments, key);
    return value ? text::lowercased(*value) : std::string();
}

// Throws instead of falling back to a default. In `updateEvent` this happens before the store is
// asked to write, so one unreadable date leaves the whole event unchanged.
Instant readMoment(const Json* value) {
    const auto moment = AgentDate::parse(calendar::text(value));
    if (!moment) throw ToolContractError(kTimeRequired);
    return *moment;
}

const Json* argument(const Json& arguments, const char* key) { return calendar::firstPresent(arguments, {key}); }

// The placeholder title exists only in the answer. The query filter sees the stored, empty title,
// so searching for "untitled" does not find such an event.
Json entryJSON(const LocalEvent& event) {
    return Json{{"id", event.id},
                {"title", event.title.empty() ? "Untitled event" : event.title},
                {"start", AgentDate::isoString(event.start)},
                {"end", AgentDate::isoString(event.end)},
                {"location", event.location}};
}

Json listEvents(const Json& arguments, const LocalCalendarStore& store, const Environment& env) {
    const auto limit = calendar::integer(arguments, "limit");
    // Clamped while still signed: -5 becomes 1, where a direct cast to size_t would give a huge
    // count. 500 becomes 100, and no limit means 10.
    const std::size_t count = static_cast<std::size_t>(limit ? std::clamp<std::int64_t>(*limit, 1, 100) : 10);
    const std::string query = lowerText(arguments, "query");
    const Instant from = env.now();
    const Instant to = calendar::addingCalendarDays(from, 90);
    calendar::LocalEventListing listing = store.listing(from, to);
    std::vector<LocalEvent>& events = listing.events;
    // Filtering comes before the cut to `count`, so the limit applies to matching events and not
    // to those examined.
    if (!query.empty())
        events.erase(std::remove_if(events.begin(), events.end(),
                                    [&](const LocalEvent& e) {
                                        return text::lowercased(e.title).find(query) == std::string::npos;
                                    }),
                     events.end());
    // The store lists file by file, so without this sort the cut below would keep the events of
    // the first files and not the earliest ones. Events with equal starts stay in store order.
    std::stable_sort(events.begin(), events.end(),
                     [](const LocalEvent& a, const LocalEvent& b) { return a.start < b.start; });
    if (events.size() > count) events.resize(count);
    // An empty but incomplete listing must not end here: it goes on to the full answer, with an
    // empty "events" array and the notice that the list was cut.
    if (events.empty() && listing.complete) return Json{{"message", kNothingListed}};
    const calendar::ListingDateFormat format;
    std::string message = events.empty() ? std::string(kNothingListed) : std::string("Upcoming events:");
    Json entries = Json::array();
    for (const LocalEvent& event : events) {
        message += "\n\u2022 " + (event.title.empty() ? std::string("Untitled event") : event.title) + " \u2014 " +
                   format.format(event.start) + " [id: " + event.id + "]";
        entries.push_back(entryJSON(event));
    }
    Json answer{{"message", message}, {"events", entries}};
    // This reports only the store's own expansion bounds; a list shortened to `count` is not
    // marked.
    if (!listing.complete) {
        answer["message"] = message + "\n" + kListingCut;
        answer["truncated"] = true;
    }
    return answer;
}

Json createEvent(const Json& arguments, LocalCalendarStore& store, const Environment& env) {
    const std::string title = calendar::text(arguments, "title");
    if (title.empty()) throw ToolContractError(kTitleRequired);
    const Instant start = readMoment(calendar::firstPresent(arguments, {"start", "when"}));
    const auto end = AgentDate::parse(calendar::text(arguments, "end"));
    calendar::NewLocalEvent event;
    event.title = title;
    event.start = start;
    // A missing or unparseable end gives a one-hour event, so a 14:00 start ends at 15:00. An end
    // before the start is passed on, and the store refuses it.
    event.end = end ? *end : start + seconds(3600);
    event.notes = calendar::text(arguments, "description");
    event.location = calendar::text(arguments, "location");
    event.allDay = calendar::boolean(arguments, "all_day");
    const std::string id = store.create(event, env.now());
    return Json{{"message", "Added \u201c" + title + platformWording("\u201d to Apple Calendar for ") +
                                AgentDate::isoString(start) + "."},
                {"event_id", id}};
}

Json updateEvent(const Json& arguments, LocalCalendarStore& store) {
    const std::string id = calendar::text(arguments, "event_id");
    // Checked before the other arguments are read, so an unknown id is reported as such even when
    // a date is also invalid.
    if (!store.event(id)) throw ToolContractError(kNotFound);
    calendar::LocalEventChanges changes;
    if (const Json* v = argument(arguments, "title")) changes.title = calendar::text(v);
    if (const Json* v = argument(arguments, "start")) changes.start = readMoment(v);
    if (const Json* v = argument(arguments, "end")) changes.end = readMoment(v);
    if (const Json* v = argument(arguments, "description")) changes.notes = calendar::text(v);
    if (const Json* v = argument(arguments, "location")) changes.location = calendar::text(v);
    const auto changed = store.update(id, changes);
    // The lookup above and the update are separate store calls, so the event can disappear between
    // them.
    if (!changed) throw ToolContractError(kNotFound);
    const std::string title = changed->title.empty() ? "event" : changed->title;
    return Json{{"message", "Updated \u201c" + title + platformWording("\u201d in Apple Calendar.")}};
}

Json deleteEvent(const Json& arguments, const std::string& request, LocalCalendarStore& store) {
    const std::string lowered = text::lowercased(request);
    static constexpr const char* kWords[] = {"delete", "remove", "cancel"};
    // Judged by the user's own request, not by the call's arguments. Parts of words count, so
    // "cancelled" matches "cancel"; RequestWords is consulted only when no such match is found.
    const bool asked = std::any_of(std::begin(kWords), std::end(kWords),
                                   [&](const char* word) { return lowered.find(word) != std::string::npos; }) ||
                       RequestWords::requestedAny({"delete", "remove", "cancel"}, request);
    if (!asked) return Json{{"message", kDeleteRefused}};
    const std::string id = calendar::text(arguments, "event_id");
    if (!store.remove(id)) throw ToolContractError(kNotFound);
    return Json{{"message", platformWording("Deleted that event from Apple Calendar.")}};
}

}  // namespace

// Access is tested before the arguments are parsed, so without it every call gets the same message
// and no store is built. A missing operation becomes empty text and ends at the final throw.
Json execute(const ToolCall& call, const std::string& explicitUserRequest, const LocalCalendarContext& context) {
    if (!context.access.granted()) return Json{{"message", accessMessage()}};
    const Json arguments = JSONText::parseObject(call.argumentsJSON);
    const std::string operation = JSONText::string(arguments, "operation").value_or("");
    LocalCalendarStore store(LocalCalendarStore::defaultRoot(context.environment));
    if (operation == "list_events") return listEvents(arguments, store, context.environment);
    if (operation == "create_event") return createEvent(arguments, store, context.environment);
    if (operation == "update_event") return updateEvent(arguments, store);
    if (operation == "delete_event") return deleteEvent(arguments, explicitUserRequest, store);
    throw ToolContractError(kUnsupported + operation);
}

}  // namespace zorvy::LocalCalendarTools
