#pragma once
// The date texts of the calendar tool: RFC 3339 conversion of the model's times for Google
// Calendar, one-hour and next-day steps, and the local calendar's moment readers. Each
// call makes its own formatters; any thread.
#include "common/AgentDate.h"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace zorvy::calendar {

// The instant of an ISO 8601 internet date-time: "yyyy-MM-ddTHH:mm:ss" with "Z" or a
// "+HH:MM" / "+HHMM" offset, no fraction. Nothing for any other text.
std::optional<Instant> internetDateTime(std::string_view text);

// `text` unchanged when it is an internet date-time; else the first of the local patterns
// "yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd'T'HH:mm" (en_US_POSIX, host zone)
// that reads the whole text, written as an internet date-time in UTC ("Z"); else `text`.
std::string rfc3339(std::string_view text);
// rfc3339(text) moved 3600 s later, in UTC; `text` unchanged when it does not read.
std::string oneHourAfter(std::string_view text);
// A "yyyy-MM-dd" text one calendar day later; `text` unchanged when it does not read.
std::string nextDay(std::string_view text);
// True when the whole text is four digits, "-", two digits, "-", two digits.
bool isDateOnly(std::string_view text);

// `instant` moved by `days` calendar days of the host zone (the same wall-clock time, the
// next existing one when it is skipped).
Instant addingCalendarDays(Instant instant, int days);

// `instant` with the medium date style and the short time style of the default locale, in
// the host zone.
class ListingDateFormat {
public:
    ListingDateFormat();
    ~ListingDateFormat();
    ListingDateFormat(const ListingDateFormat&) = delete;
    ListingDateFormat& operator=(const ListingDateFormat&) = delete;
    std::string format(Instant instant) const;

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvy::calendar
