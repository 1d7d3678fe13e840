#pragma once
// Calendar days in a named time zone (ICU's Gregorian calendar): the start of a day, whole
// calendar-day steps and wall-clock times of a day, with skipped wall times moved to the
// next existing time and repeated ones taken at their first occurrence.
#include "common/AgentDate.h"

#include <cstdint>
#include <stdexcept>
#include <string>

namespace zorvy::LocalCalendar {

// The host's current zone identifier (TZ when set), read anew at every call.
std::string currentTimeZoneId();

// One calendar date.
struct Day {
    std::int64_t year = 1970;
    int month = 1;  // 1 to 12
    int day = 1;    // 1 to 31
    bool operator==(const Day&) const = default;
};

// A result outside the calendar's or the clock's range.
class OutOfRange : public std::range_error {
public:
    OutOfRange() : std::range_error("The date is outside the calendar's range.") {}
};

// The calendar date of `instant` in `zoneId` (an unknown identifier counts as GMT).
Day dayOf(Instant instant, const std::string& zoneId);
// `day` moved by `days` whole days (proleptic Gregorian arithmetic, no zone involved).
Day addingDays(Day day, std::int64_t days);
// "yyyy-MM-dd".
std::string dayString(Day day);

// The first moment of the day `days` calendar days after the day holding `instant`, in
// `zoneId` (normally local midnight). Throws OutOfRange.
Instant startOfDay(Instant instant, const std::string& zoneId, std::int64_t days = 0);
// `hour`:`minute`:00 on the day holding `instant` in `zoneId`; a skipped time gives the next
// existing time, a repeated one its first occurrence. Throws OutOfRange.
Instant atTime(Instant instant, int hour, int minute, const std::string& zoneId);

// `instant` written with the ICU date `pattern` in the default locale and the host's zone
// (detected anew at every call); the AgentDate text when the pattern cannot be used.
std::string formatted(Instant instant, const char* pattern);

// The short day label of `instant` in `zoneId`: abbreviated weekday, abbreviated month and
// day of month in the order and wording of the locale `localeName` (an ICU or POSIX name,
// "en_US" gives "Fri, Mar 14"); the AgentDate text when the locale's data cannot be used.
std::string dayLabel(Instant instant, const std::string& localeName, const std::string& zoneId);

}  // namespace zorvy::LocalCalendar
