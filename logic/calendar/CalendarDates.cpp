/*
 * Reads and shifts the calendar tool's date texts and instants. Fixed-form texts are parsed by
 * hand through dayAt and civil day counts, while work that depends on the host zone goes through
 * ICU. rfc3339 tries the fixed form before the local patterns, and oneHourAfter builds on both.
 * The text converters hand back their input when it does not read, so a caller gets the odd text
 * rather than an error. ListingDateFormat keeps one ICU formatter for its whole life.
 */
#include "calendar/CalendarDates.h"

#include "common/CivilDays.h"
#include "common/HostTimeZone.h"

#include <unicode/datefmt.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cstdio>

namespace zorvy::calendar {

namespace {

using namespace std::chrono;

using civil::digitsAt;

// `month` must be 1 to 12; dayAt checks that before it calls.
unsigned monthLength(int year, int month) { return civil::daysInMonth(year, static_cast<unsigned>(month)); }

struct CivilDay {
    int year = 0, month = 0, day = 0;
};

// "yyyy-MM-dd" at the start of `s`, a real date.
std::optional<CivilDay> dayAt(std::string_view s) {
    CivilDay d;
    // The length test comes first because the index reads after it need ten characters. Longer
    // text is accepted, which lets internetDateTime reuse this for its date part.
    if (s.size() < 10 || s[4] != '-' || s[7] != '-' || !digitsAt(s, 0, 4, d.year) || !digitsAt(s, 5, 2, d.month) ||
        !digitsAt(s, 8, 2, d.day))
        return std::nullopt;
    // Refuses days the month lacks: 2023-02-29 fails and 2024-02-29 passes.
    if (d.month < 1 || d.month > 12 || d.day < 1 || static_cast<unsigned>(d.day) > monthLength(d.year, d.month))
        return std::nullopt;
    return d;
}

Instant fromMilliseconds(UDate ms) { return Instant(duration_cast<system_clock::duration>(milliseconds(
                                                 static_cast<std::int64_t>(ms)))); }

// The whole of `text` read with the ICU `pattern` in en_US_POSIX and the host zone.
std::optional<Instant> localPattern(std::string_view text, const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString(pattern), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return std::nullopt;
    // The formatter takes ownership of the zone object, so nothing here deletes it.
    format.adoptTimeZone(icu::TimeZone::detectHostTimeZone());
    // Strict parsing keeps 2024-02-30 from rolling over into March.
    format.setLenient(false);
    const icu::UnicodeString input = icu::UnicodeString::fromUTF8(icu::StringPiece(text.data(), static_cast<int32_t>(text.size())));
    icu::ParsePosition position(0);
    const UDate ms = format.parse(input, position);
    // A partial read counts as a failure: on "2024-05-01T10:00:30" the minute pattern stops before
    // ":30" and must not win.
    if (position.getErrorIndex() >= 0 || position.getIndex() != input.length()) return std::nullopt;
    return fromMilliseconds(ms);
}

}  // namespace

std::optional<Instant> internetDateTime(std::string_view s) {
    // Twenty characters is the shortest form, 19 for the date and time plus "Z", and it covers the
    // index reads below.
    if (s.size() < 20 || s[10] != 'T' || s[13] != ':' || s[16] != ':') return std::nullopt;
    const auto day = dayAt(s);
    int hour = 0, minute = 0, second = 0;
    if (!day || !digitsAt(s, 11, 2, hour) || !digitsAt(s, 14, 2, minute) || !digitsAt(s, 17, 2, second) || hour > 23 ||
        minute > 59 || second > 59)
        return std::nullopt;
    int offset = 0;
    const std::string_view zone = s.substr(19);
    if (zone != "Z") {
        int oh = 0, om = 0;
        const bool colon = zone.size() == 6 && zone[3] == ':';
        // The size is settled before the characters are read. Minutes begin at index 4 in "+05:30"
        // and at index 3 in "+0530".
        if ((zone.size() != 5 && !colon) || (zone[0] != '+' && zone[0] != '-') || !digitsAt(zone, 1, 2, oh) ||
            !digitsAt(zone, colon ? 4 : 3, 2, om) || oh > 23 || om > 59)
            return std::nullopt;
        offset = (oh * 3600 + om * 60) * (zone[0] == '-' ? -1 : 1);
    }
    const std::int64_t days = civil::daysFromCivil(day->year, static_cast<unsigned>(day->month),
                                                   static_cast<unsigned>(day->day));
    // Subtracting the offset gives UTC: 10:00:00+02:00 is 36000 - 7200 = 28800 s into the day,
    // which is 08:00:00Z.
    return Instant(seconds(days * 86400 + hour * 3600 + minute * 60 + second - offset));
}

std::string rfc3339(std::string_view text) {
    if (internetDateTime(text)) return std::string(text);
    for (const char* pattern : {"yyyy-MM-dd'T'HH:mm:ss", "yyyy-MM-dd HH:mm", "yyyy-MM-dd'T'HH:mm"})
        if (const auto moment = localPattern(text, pattern)) return HostTimeZone::internetUTC(*moment);
    return std::string(text);
}

std::string oneHourAfter(std::string_view text) {
    const auto moment = internetDateTime(rfc3339(text));
    if (!moment) return std::string(text);
    return HostTimeZone::internetUTC(*moment + hours(1));
}

std::string nextDay(std::string_view text) {
    const auto day = text.size() == 10 ? dayAt(text) : std::nullopt;
    if (!day) return std::string(text);
    // Counting in days carries over month and year ends: 2024-02-28 gives 2024-02-29, and
    // 2024-12-31 gives 2025-01-01.
    const civil::Date next = civil::civilFromDays(
        civil::daysFromCivil(day->year, static_cast<unsigned>(day->month), static_cast<unsigned>(day->day)) + 1);
    char buffer[32];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02u", static_cast<long long>(next.year), next.month, next.day);
    return buffer;
}

// Tests the shape only, so "2024-13-45" passes here; nextDay checks that the day exists.
bool isDateOnly(std::string_view text) {
    if (text.size() != 10 || text[4] != '-' || text[7] != '-') return false;
    for (std::size_t i : {0, 1, 2, 3, 5, 6, 8, 9})
        if (text[i] < '0' || text[i] > '9') return false;
    return true;
}

Instant addingCalendarDays(Instant instant, int days) {
    UErrorCode status = U_ZERO_ERROR;
    icu::GregorianCalendar calendar(icu::TimeZone::detectHostTimeZone(), icu::Locale::getRoot(), status);
    calendar.setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    // When clocks go back and the wall time occurs twice, the earlier of the two is taken.
    calendar.setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar.setTime(static_cast<UDate>(duration_cast<milliseconds>(instant.time_since_epoch()).count()), status);
    calendar.add(UCAL_DATE, days, status);
    const UDate ms = calendar.getTime(status);
    // If ICU fails, a day counts as 24 hours, so the wall time may shift across a clock change.
    if (U_FAILURE(status)) return instant + hours(24) * days;
    // ICU works in milliseconds here, so the finer part is added back: of 10.123456 s it receives
    // 10123 ms, and the remaining 456 µs return in this sum.
    return fromMilliseconds(ms) + (instant - floor<milliseconds>(instant));
}

struct ListingDateFormat::Impl {
    std::unique_ptr<icu::DateFormat> format;
};

ListingDateFormat::ListingDateFormat() : impl_(std::make_unique<Impl>()) {
    impl_->format.reset(icu::DateFormat::createDateTimeInstance(icu::DateFormat::kMedium, icu::DateFormat::kShort,
                                                                icu::Locale::getDefault()));
    if (impl_->format) impl_->format->adoptTimeZone(icu::TimeZone::detectHostTimeZone());
}

ListingDateFormat::~ListingDateFormat() = default;

std::string ListingDateFormat::format(Instant instant) const {
    // Without an ICU formatter the listing still gets a date, in ISO form.
    if (!impl_->format) return AgentDate::isoString(instant);
    icu::UnicodeString out;
    impl_->format->format(
        static_cast<UDate>(duration_cast<milliseconds>(instant.time_since_epoch()).count()), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

}  // namespace zorvy::calendar
