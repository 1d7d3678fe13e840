/*
 * Converts between instants and calendar fields through ICU. dayOf, startOfDay and atTime each
 * build a fresh calendar with calendarAt, so calls share no calendar state; the last two then set
 * its fields and read the new moment back with timeOf. Moving a Day by whole days skips ICU and
 * goes through a plain day count. Failures in the calendar functions become OutOfRange, while the
 * two text writers fall back to AgentDate's ISO text.
 */
#include "goals/LocalCalendar.h"

#include "common/CivilDays.h"

#include <unicode/dtptngen.h>
#include <unicode/gregocal.h>
#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>
#include <limits>
#include <memory>

namespace zorvy::LocalCalendar {

namespace {

using namespace std::chrono;

// The clock's range in milliseconds (nanosecond ticks in 64 bits), kept a day inside.
constexpr double kClockLimitMs = 9.2e15;

// Goes through microseconds so that a fraction of a millisecond survives: 1,500 microseconds give
// 1.5.
double toMilliseconds(Instant instant) {
    return static_cast<double>(duration_cast<microseconds>(instant.time_since_epoch()).count()) / 1000.0;
}

Instant fromMilliseconds(double ms) {
    if (!std::isfinite(ms) || std::fabs(ms) > kClockLimitMs) throw OutOfRange();
    // Rounded rather than cut off, so a product that lands a hair under a whole microsecond still
    // gives that microsecond.
    return Instant(duration_cast<system_clock::duration>(microseconds(std::llround(ms * 1000.0))));
}

std::unique_ptr<icu::GregorianCalendar> calendarAt(Instant instant, const std::string& zoneId) {
    UErrorCode status = U_ZERO_ERROR;
    auto zone = std::unique_ptr<icu::TimeZone>(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
    // The calendar takes ownership of the zone, hence release(). The root locale keeps the user's
    // locale out of the field values.
    auto calendar = std::make_unique<icu::GregorianCalendar>(zone.release(), icu::Locale::getRoot(), status);
    if (U_FAILURE(status)) throw OutOfRange();
    // Lenient mode lets out-of-range fields roll over, and the skipped-time option below works
    // only in this mode.
    calendar->setLenient(true);
    // Where clocks jump from 02:00 to 03:00, a requested 02:30 becomes 03:00.
    calendar->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
    // Where 01:30 happens twice, the earlier of the two is taken.
    calendar->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    calendar->setTime(toMilliseconds(instant), status);
    if (U_FAILURE(status)) throw OutOfRange();
    return calendar;
}

int field(icu::Calendar& calendar, UCalendarDateFields f) {
    UErrorCode status = U_ZERO_ERROR;
    int v = calendar.get(f, status);
    if (U_FAILURE(status)) throw OutOfRange();
    return v;
}

// ICU resolves the fields set so far only when the time is asked for, so this is where rollover
// and the skipped and repeated time rules take effect.
Instant timeOf(icu::Calendar& calendar) {
    UErrorCode status = U_ZERO_ERROR;
    UDate ms = calendar.getTime(status);
    if (U_FAILURE(status)) throw OutOfRange();
    return fromMilliseconds(ms);
}

Day civilFromDays(std::int64_t days) {
    const civil::Date date = civil::civilFromDays(days);
    return Day{date.year, static_cast<int>(date.month), static_cast<int>(date.day)};
}

using civil::daysFromCivil;

}  // namespace

std::string currentTimeZoneId() {
    // ICU hands the detected zone over to the caller, so it is held in an owning pointer.
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) zone->getID(id);
    std::string out;
    id.toUTF8String(out);
    return out.empty() ? "GMT" : out;
}

Day dayOf(Instant instant, const std::string& zoneId) {
    auto calendar = calendarAt(instant, zoneId);
    int era = field(*calendar, UCAL_ERA);
    std::int64_t year = field(*calendar, UCAL_YEAR);
    // ICU counts years within an era. This gives one continuous count: 1 BC becomes 0 and 2 BC
    // becomes -1.
    if (era == icu::GregorianCalendar::BC) year = 1 - year;
    // ICU months start at 0, Day's months at 1.
    return Day{year, field(*calendar, UCAL_MONTH) + 1, field(*calendar, UCAL_DATE)};
}

Day addingDays(Day day, std::int64_t days) {
    // Month and year ends need no special case, as the day count carries over them: January 31
    // plus 1 is February 1.
    return civilFromDays(daysFromCivil(day.year, static_cast<unsigned>(day.month), static_cast<unsigned>(day.day)) +
                         days);
}

std::string dayString(Day day) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%04lld-%02d-%02d", static_cast<long long>(day.year), day.month, day.day);
    return buf;
}

Instant startOfDay(Instant instant, const std::string& zoneId, std::int64_t days) {
    // The calendar steps by a 32-bit amount; without this check the cast below would change a
    // larger count.
    if (days < std::numeric_limits<std::int32_t>::min() || days > std::numeric_limits<std::int32_t>::max())
        throw OutOfRange();
    auto calendar = calendarAt(instant, zoneId);
    // Noon of the start day first, so that stepping days never lands in a skipped hour.
    calendar->set(UCAL_HOUR_OF_DAY, 12);
    calendar->set(UCAL_MINUTE, 0);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    UErrorCode status = U_ZERO_ERROR;
    // Steps calendar days rather than blocks of 24 hours, so a day of 23 or 25 hours still counts
    // as one.
    calendar->add(UCAL_DATE, static_cast<std::int32_t>(days), status);
    if (U_FAILURE(status)) throw OutOfRange();
    // Re-resolved from the fields, so a midnight skipped by the zone gives the day's first moment.
    calendar->set(UCAL_HOUR_OF_DAY, 0);
    return timeOf(*calendar);
}

Instant atTime(Instant instant, int hour, int minute, const std::string& zoneId) {
    auto calendar = calendarAt(instant, zoneId);
    // Out-of-range values are not refused but roll over: hour 25 gives 01:00 on the next day.
    calendar->set(UCAL_HOUR_OF_DAY, hour);
    calendar->set(UCAL_MINUTE, minute);
    calendar->set(UCAL_SECOND, 0);
    calendar->set(UCAL_MILLISECOND, 0);
    return timeOf(*calendar);
}

namespace {

// `instant` in UTF-8 as `format` writes it.
std::string writtenDate(const icu::SimpleDateFormat& format, Instant instant) {
    const auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(instant.time_since_epoch()).count();
    icu::UnicodeString out;
    format.format(static_cast<double>(ms), out);
    std::string utf8;
    out.toUTF8String(utf8);
    return utf8;
}

}  // namespace

std::string formatted(Instant instant, const char* pattern) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat format(icu::UnicodeString::fromUTF8(pattern), icu::Locale::getDefault(), status);
    if (U_FAILURE(status)) return AgentDate::isoString(instant);
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    // The format takes ownership of the zone. When none was detected it keeps ICU's default zone.
    if (zone) format.adoptTimeZone(zone.release());
    return writtenDate(format, instant);
}

std::string dayLabel(Instant instant, const std::string& localeName, const std::string& zoneId) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(localeName.c_str());
    std::unique_ptr<icu::DateTimePatternGenerator> generator(
        icu::DateTimePatternGenerator::createInstance(locale, status));
    if (U_FAILURE(status)) return AgentDate::isoString(instant);
    // The skeleton only names the wanted fields; the generator picks their order and punctuation
    // for the locale.
    const icu::UnicodeString pattern = generator->getBestPattern(icu::UnicodeString("EEEMMMd"), status);
    if (U_FAILURE(status)) return AgentDate::isoString(instant);
    icu::SimpleDateFormat format(pattern, locale, status);
    if (U_FAILURE(status)) return AgentDate::isoString(instant);
    format.adoptTimeZone(icu::TimeZone::createTimeZone(icu::UnicodeString::fromUTF8(zoneId)));
    return writtenDate(format, instant);
}

}  // namespace zorvy::LocalCalendar
