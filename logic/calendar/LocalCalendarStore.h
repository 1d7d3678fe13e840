#pragma once
// The local calendar: a folder of calendars in vdir layout (each sub-folder one calendar,
// each ".ics" file in it one VCALENDAR or several one after the other), read and changed
// through libical. Every VCALENDAR of a file is read; a change rewrites the one holding the
// event and keeps the others as they were.
//
// Reading: every ".ics" file of every calendar, in path order; a file over 1 MiB, one that
// is not a regular file and one libical refuses are skipped. Recurring events are expanded
// (RRULE and RDATE minus EXDATE, RECURRENCE-ID overrides in place of their occurrences);
// TZID values go through libical's built-in zones (then the file's own VTIMEZONE), DATE
// values are all-day events from local midnight, floating times are local times.
// Expansion is bounded whatever the rules say: a series walks at most 100,000 recurrence
// steps (a file 2,000,000), lists at most 1,000 occurrences of a window (a file 20,000) and
// reads at most 8 RRULEs; SECONDLY, MINUTELY, HOURLY and DAILY rules are expanded day by day
// here (days their filters refuse are skipped whole, the walk starts at the window when there
// is no COUNT); a WEEKLY, MONTHLY or YEARLY rule whose day filters no day of 29 years meets
// has no occurrence; a rule that names more than 24 times a day, or a DAILY-or-finer rule
// with BYWEEKNO, BYSETPOS or ordinal weekdays, lists DTSTART alone; a file's own VTIMEZONE
// is used only when its observances are few and yearly at one time of day (else it counts
// as unknown).
//
// Identity: an event's id is its VEVENT's UID. A series' id stands for its first
// occurrence, so changing a series changes that occurrence only (an override is written,
// or an EXDATE added). Paths are never built from a UID or any other file content: the file
// changed is the file the event was read from. A change rewrites only the properties it
// sets; every other property, alarm and component of the file stays.
//
// Writing: new events go to the "Personal" calendar (made on first write) as "<UUID>.ics";
// every write is a 0600 file published by an atomic rename. Writes within the process are
// serialised; any thread.
#include "common/AgentDate.h"
#include "common/Environment.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy::calendar {

// A failure of the local calendar store (a refused change or a file that cannot be
// written); its message is shown unchanged.
class LocalCalendarError : public std::runtime_error {
public:
    explicit LocalCalendarError(const std::string& message) : std::runtime_error(message) {}
};

// One listed occurrence.
struct LocalEvent {
    std::string id;
    std::string title;     // empty when the event has none
    std::string location;  // empty when the event has none
    Instant start;
    Instant end;
    bool allDay = false;
    bool operator==(const LocalEvent&) const = default;
};

// The occurrences of a window, and whether they are all of them: false when a bound of the
// expansion (occurrences of a series or of a file, recurrence steps) stopped the listing
// before the window's end.
struct LocalEventListing {
    std::vector<LocalEvent> events;
    bool complete = true;
};

struct NewLocalEvent {
    std::string title;
    Instant start;
    Instant end;
    std::string notes;
    std::string location;
    bool allDay = false;
};

// The properties a change sets; absent members stay as they are.
struct LocalEventChanges {
    std::optional<std::string> title;
    std::optional<Instant> start;
    std::optional<Instant> end;
    std::optional<std::string> notes;
    std::optional<std::string> location;
};

class LocalCalendarStore {
public:
    static constexpr std::uintmax_t kMaximumFileSize = 1024 * 1024;
    static constexpr const char* kEndBeforeStart = "The start date must be before the end date.";
    static constexpr const char* kNewEventsCalendar = "Personal";

    // "ZORVY_CALENDAR_DIR" when set and not empty, else "<data home>/Zorvy AI/Calendars".
    static std::filesystem::path defaultRoot(const Environment& env);

    explicit LocalCalendarStore(std::filesystem::path root);

    const std::filesystem::path& root() const { return root_; }

    // The occurrences overlapping [from, to), in store order: files by path, events in file
    // order, each series' occurrences in time order.
    std::vector<LocalEvent> events(Instant from, Instant to) const;
    // The same, saying whether a bound cut the listing short.
    LocalEventListing listing(Instant from, Instant to) const;

    // The event `id` names (a series: its first occurrence), or nothing.
    std::optional<LocalEvent> event(const std::string& id) const;

    // Saves a new event (DTSTAMP `stamp`) and returns its id. Throws LocalCalendarError (kEndBeforeStart, or a
    // file that cannot be written).
    std::string create(const NewLocalEvent& event, Instant stamp);

    // Applies `changes` to the event `id` names and returns it as changed; nothing when no
    // event has that id. Throws LocalCalendarError (kEndBeforeStart, or a write failure);
    // nothing is written then.
    std::optional<LocalEvent> update(const std::string& id, const LocalEventChanges& changes);

    // Removes the event `id` names (a series: its first occurrence). False when no event has
    // that id. Throws LocalCalendarError for a write failure.
    bool remove(const std::string& id);

    // The occurrences of one file's text overlapping [from, to), as `events` reads each
    // file (an empty list for a text libical refuses). Exposed for the fuzzer and benchmark.
    static std::vector<LocalEvent> eventsInText(std::string_view ics, Instant from, Instant to);

private:
    std::vector<std::filesystem::path> files() const;

    std::filesystem::path root_;
};

}  // namespace zorvy::calendar
