#include "calendar/LocalCalendarStore.h"

#include "common/FileRead.h"
#include "common/FileSync.h"
#include "common/Uuid.h"
#include "calendar/IcalLibrary.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <set>

namespace zorvy::calendar {

namespace {

using namespace std::chrono;
namespace fs = std::filesystem;

// The years whose moments the clock's nanosecond ticks hold, with room to spare.
constexpr int kFirstYear = 1700;
constexpr int kLastYear = 2200;
// The longest event length kept; a longer one is cut to it, so every end stays within the
// clock's range.
constexpr auto kLongestEvent = std::chrono::hours(24 * 366 * 50);
// Bounds of recurrence expansion, so a hostile rule costs a fixed amount of work and memory
// whatever window is asked: the recurrence steps of one series (all its rules together),
// the steps of one file, the occurrences one series (and one file) lists in a window, the rules read of
// one event, and the times one day of a rule may hold (its BYHOUR × BYMINUTE × BYSECOND).
constexpr std::int64_t kMaximumSteps = 100000;
constexpr std::int64_t kMaximumFileSteps = 2000000;
constexpr std::size_t kMaximumOccurrences = 1000;
constexpr std::size_t kMaximumFileOccurrences = 20000;
constexpr std::size_t kMaximumRules = 8;
constexpr std::size_t kMaximumTimesPerDay = 24;
// The observances a file's own time zone may define before libical expands them: it
// steps every rule of a zone from its start to the years asked, keeping each change.
constexpr std::size_t kMaximumZoneObservances = 1000;
constexpr std::size_t kMaximumZoneDates = 1000;

// libical, opened with the first calendar read or written; without it every call of the
// store fails with a LocalCalendarError naming the library.
const IcalFunctions& ical() {
    try {
        return IcalLibrary::get();
    } catch (const RuntimeLibraryError& error) {
        throw LocalCalendarError(std::string("The calendar could not be opened: ") + error.what());
    }
}

std::mutex& writeLock() {
    static std::mutex lock;
    return lock;
}

struct ComponentFree {
    void operator()(icalcomponent* c) const { ical().icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// The VCALENDARs of a root component: the root itself, or each VCALENDAR libical wrapped
// in an XROOT for a text holding several top-level components, in file order.
std::vector<icalcomponent*> vcalendarsOf(icalcomponent* root) {
    if (root == nullptr) return {};
    if (ical().icalcomponent_isa(root) == ICAL_VCALENDAR_COMPONENT) return {root};
    std::vector<icalcomponent*> out;
    if (ical().icalcomponent_isa(root) != ICAL_XROOT_COMPONENT) return out;
    for (icalcomponent* c = ical().icalcomponent_get_first_component(root, ICAL_VCALENDAR_COMPONENT); c != nullptr;
         c = ical().icalcomponent_get_next_component(root, ICAL_VCALENDAR_COMPONENT))
        out.push_back(c);
    return out;
}

// The whole of a file's text as libical reads it: one VCALENDAR, or several under one
// XROOT; null when libical refuses it or it holds no VCALENDAR.
Component parseCalendar(std::string_view text) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { ical().icalerror_set_errors_are_fatal(0); });
    const std::string terminated(text);
    Component root(ical().icalparser_parse_string(terminated.c_str()));
    if (root && vcalendarsOf(root.get()).empty()) root.reset();
    return root;
}

std::vector<icalcomponent*> vevents(icalcomponent* vcalendar) {
    std::vector<icalcomponent*> out;
    for (icalcomponent* c = ical().icalcomponent_get_first_component(vcalendar, ICAL_VEVENT_COMPONENT); c != nullptr;
         c = ical().icalcomponent_get_next_component(vcalendar, ICAL_VEVENT_COMPONENT))
        out.push_back(c);
    return out;
}

std::string uidOf(icalcomponent* event) {
    const char* uid = ical().icalcomponent_get_uid(event);
    return uid ? uid : "";
}

icalproperty* firstProperty(icalcomponent* c, icalproperty_kind kind) {
    return ical().icalcomponent_get_first_property(c, kind);
}

std::vector<icalproperty*> properties(icalcomponent* c, icalproperty_kind kind) {
    std::vector<icalproperty*> out;
    for (icalproperty* p = ical().icalcomponent_get_first_property(c, kind); p != nullptr;
         p = ical().icalcomponent_get_next_property(c, kind))
        out.push_back(p);
    return out;
}

void removeProperties(icalcomponent* c, icalproperty_kind kind) {
    for (icalproperty* p : properties(c, kind)) {
        ical().icalcomponent_remove_property(c, p);
        ical().icalproperty_free(p);
    }
}

bool isRecurring(icalcomponent* event) {
    return firstProperty(event, ICAL_RRULE_PROPERTY) != nullptr || firstProperty(event, ICAL_RDATE_PROPERTY) != nullptr;
}

// A TZID that names a zone file inside the zone folder: libical opens the file it names.
bool isSafeZoneName(std::string_view id) {
    if (id.empty() || id.size() > 64 || id.front() == '/' || id.find("..") != std::string_view::npos) return false;
    return std::all_of(id.begin(), id.end(), [](char c) {
        return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
               c == '+' || c == '/';
    });
}

std::size_t listLength(const short* list, std::size_t capacity) {
    std::size_t n = 0;
    while (n < capacity && list[n] != ICAL_RECURRENCE_ARRAY_MAX) ++n;
    return n;
}
#define ZORVY_LIST_LENGTH(rule, member) listLength((rule).member, sizeof((rule).member) / sizeof((rule).member[0]))

// Whether the VTIMEZONE `id` of a VCALENDAR is one libical can expand in bounded work: its
// observances change at most a few times a year (yearly rules at one time of day, without
// year-day or week-number lists), and it holds at most kMaximumZoneObservances
// observances of at most kMaximumZoneDates dates each. A zone that is not is ignored, as
// an unknown zone is.
bool isBoundedZone(icalcomponent* vcalendar, const char* id) {
    for (icalcomponent* zone = ical().icalcomponent_get_first_component(vcalendar, ICAL_VTIMEZONE_COMPONENT);
         zone != nullptr; zone = ical().icalcomponent_get_next_component(vcalendar, ICAL_VTIMEZONE_COMPONENT)) {
        icalproperty* tzid = ical().icalcomponent_get_first_property(zone, ICAL_TZID_PROPERTY);
        const char* name = tzid ? ical().icalproperty_get_tzid(tzid) : nullptr;
        if (name == nullptr || std::strcmp(name, id) != 0) continue;
        std::size_t observances = 0;
        for (icalcomponent* o = ical().icalcomponent_get_first_component(zone, ICAL_ANY_COMPONENT); o != nullptr;
             o = ical().icalcomponent_get_next_component(zone, ICAL_ANY_COMPONENT)) {
            if (++observances > kMaximumZoneObservances) return false;
            std::size_t dates = 0;
            for (icalproperty* p = ical().icalcomponent_get_first_property(o, ICAL_ANY_PROPERTY); p != nullptr;
                 p = ical().icalcomponent_get_next_property(o, ICAL_ANY_PROPERTY)) {
                const icalproperty_kind kind = ical().icalproperty_isa(p);
                if (kind == ICAL_RDATE_PROPERTY && ++dates > kMaximumZoneDates) return false;
                if (kind != ICAL_RRULE_PROPERTY) continue;
                const icalrecurrencetype rule = ical().icalproperty_get_rrule(p);
                if (rule.freq != ICAL_YEARLY_RECURRENCE || ZORVY_LIST_LENGTH(rule, by_hour) > 1 ||
                    ZORVY_LIST_LENGTH(rule, by_minute) > 1 || ZORVY_LIST_LENGTH(rule, by_second) > 1 ||
                    ZORVY_LIST_LENGTH(rule, by_year_day) > 0 || ZORVY_LIST_LENGTH(rule, by_week_no) > 0)
                    return false;
            }
        }
        return true;
    }
    return false;
}

// Local wall-clock times of the host zone (ICU), for DATE and floating values.
class LocalClock {
public:
    LocalClock() {
        UErrorCode status = U_ZERO_ERROR;
        calendar_ = std::make_unique<icu::GregorianCalendar>(icu::TimeZone::detectHostTimeZone(),
                                                             icu::Locale::getRoot(), status);
        if (U_FAILURE(status)) {
            calendar_.reset();
            return;
        }
        calendar_->setLenient(true);
        calendar_->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        calendar_->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
    }

    std::optional<Instant> at(int year, int month, int day, int hour, int minute, int second) {
        if (!calendar_ || year < kFirstYear || year > kLastYear) return std::nullopt;
        calendar_->clear();
        calendar_->set(year, month - 1, day, hour, minute, second);
        UErrorCode status = U_ZERO_ERROR;
        const UDate ms = calendar_->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return Instant(milliseconds(static_cast<std::int64_t>(ms)));
    }

    // The local calendar date of `instant`, and whether it is that day's first moment.
    struct Day {
        int year = 1970, month = 1, day = 1;
        bool midnight = false;
    };
    Day dayOf(Instant instant) {
        Day d;
        if (!calendar_) return d;
        UErrorCode status = U_ZERO_ERROR;
        calendar_->setTime(static_cast<UDate>(duration_cast<milliseconds>(instant.time_since_epoch()).count()), status);
        d.year = calendar_->get(UCAL_EXTENDED_YEAR, status);
        d.month = calendar_->get(UCAL_MONTH, status) + 1;
        d.day = calendar_->get(UCAL_DATE, status);
        if (U_FAILURE(status)) return Day{};
        if (const auto start = at(d.year, d.month, d.day, 0, 0, 0)) d.midnight = *start == instant;
        return d;
    }

private:
    std::unique_ptr<icu::GregorianCalendar> calendar_;
};

// Reads the times of one VCALENDAR's properties without letting libical resolve zones
// itself (it opens the zone file a TZID names).
class Reader {
public:
    Reader(icalcomponent* vcalendar, LocalClock& clock) : vcalendar_(vcalendar), clock_(clock) {}

    // The property's first value with its zone attached (nothing attached for DATE and
    // floating values, or a zone that is not known).
    icaltimetype timeOf(icalproperty* p) const {
        icaltimetype t = ical().icaltime_null_time();
        if (p == nullptr) return t;
        icalvalue* v = ical().icalproperty_get_value(p);
        if (v == nullptr) return t;
        switch (ical().icalvalue_isa(v)) {
            case ICAL_DATE_VALUE: t = ical().icalvalue_get_date(v); break;
            case ICAL_DATETIME_VALUE: t = ical().icalvalue_get_datetime(v); break;
            case ICAL_DATETIMEPERIOD_VALUE: {
                const icaldatetimeperiodtype dp = ical().icalvalue_get_datetimeperiod(v);
                t = ical().icaltime_is_null_time(dp.time) ? dp.period.start : dp.time;
                break;
            }
            case ICAL_PERIOD_VALUE: t = ical().icalvalue_get_period(v).start; break;
            default: return t;
        }
        if (t.is_date || t.zone != nullptr) return t;
        icalparameter* tzid = ical().icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
        const char* id = tzid ? ical().icalparameter_get_tzid(tzid) : nullptr;
        if (id == nullptr) return t;
        icaltimezone* zone = isSafeZoneName(id) ? ical().icaltimezone_get_builtin_timezone(id) : nullptr;
        if (zone == nullptr && vcalendar_ != nullptr) {
            auto known = boundedZones_.find(id);
            if (known == boundedZones_.end()) known = boundedZones_.emplace(id, isBoundedZone(vcalendar_, id)).first;
            if (known->second) zone = ical().icalcomponent_get_timezone(vcalendar_, id);
        }
        if (zone != nullptr) t.zone = zone;
        return t;
    }

    std::optional<Instant> instant(const icaltimetype& t) const {
        if (ical().icaltime_is_null_time(t) || !ical().icaltime_is_valid_time(t) || t.year < kFirstYear ||
            t.year > kLastYear || t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)
            return std::nullopt;
        if (t.is_date) return clock_.at(t.year, t.month, t.day, 0, 0, 0);
        if (t.zone != nullptr)
            return Instant(seconds(ical().icaltime_as_timet_with_zone(t, t.zone)));
        return clock_.at(t.year, t.month, t.day, t.hour, t.minute, t.second);
    }

    std::optional<Instant> instantOf(icalproperty* p) const { return instant(timeOf(p)); }

    LocalClock& clock() const { return clock_; }

private:
    icalcomponent* vcalendar_;
    LocalClock& clock_;
    mutable std::map<std::string, bool, std::less<>> boundedZones_;
};

// An event's start and its length: whole days for an all-day event, else seconds.
struct Span {
    icaltimetype startTime;
    Instant start;
    Instant end;
    bool allDay = false;
    std::int64_t days = 0;
};

std::optional<Span> spanOf(const Reader& reader, icalcomponent* event) {
    Span span;
    span.startTime = reader.timeOf(firstProperty(event, ICAL_DTSTART_PROPERTY));
    const auto start = reader.instant(span.startTime);
    if (!start) return std::nullopt;
    span.start = *start;
    span.allDay = span.startTime.is_date != 0;
    std::optional<Instant> end;
    if (icalproperty* dtend = firstProperty(event, ICAL_DTEND_PROPERTY)) {
        end = reader.instantOf(dtend);
    } else if (icalproperty* duration = firstProperty(event, ICAL_DURATION_PROPERTY)) {
        const icaldurationtype d = ical().icalproperty_get_duration(duration);
        if (span.allDay) end = reader.instant(ical().icaltime_add(span.startTime, d));
        else
            end =
                span.start + std::clamp<seconds>(seconds(ical().icaldurationtype_as_int(d)), seconds(0), kLongestEvent);
    } else if (span.allDay) {
        icaltimetype next = span.startTime;
        ical().icaltime_adjust(&next, 1, 0, 0, 0);
        end = reader.instant(next);
    }
    span.end = end && *end >= span.start ? std::min<Instant>(*end, span.start + kLongestEvent) : span.start;
    span.days = span.allDay ? static_cast<std::int64_t>(std::llround(
                                  duration_cast<seconds>(span.end - span.start).count() / 86400.0))
                            : 0;
    return span;
}

LocalEvent entryOf(icalcomponent* event, Instant start, Instant end, bool allDay) {
    const char* summary = ical().icalcomponent_get_summary(event);
    const char* location = ical().icalcomponent_get_location(event);
    return LocalEvent{uidOf(event), summary ? summary : "", location ? location : "", start, end, allDay};
}

// One occurrence of a series: its start value in the series' own form and its moment.
struct Occurrence {
    icaltimetype time;
    Instant start;
};

// The recurrence steps a file may still take, and the occurrences it may still list.
struct StepBudget {
    std::int64_t left = kMaximumFileSteps;
    std::size_t occurrences = kMaximumFileOccurrences;
    // Set when a bound stopped the walk or the listing before it was done.
    bool cut = false;
};

// ---- day-by-day rules ----
//
// libical steps SECONDLY, MINUTELY, HOURLY and DAILY rules one interval at a time and tests
// every step against the rule's day filters, so a rule whose days come rarely or never
// (BYMONTH=2 with BYMONTHDAY=30) spins for centuries of steps inside one call. These rules
// are expanded here instead: days that fail the filters are skipped whole, and the walk
// starts at the asked window when no COUNT needs the occurrences before it.

std::int64_t daysFromCivil(std::int64_t y, unsigned m, unsigned d) {
    y -= m <= 2;
    const std::int64_t era = (y >= 0 ? y : y - 399) / 400;
    const unsigned yoe = static_cast<unsigned>(y - era * 400);
    const unsigned doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
    const unsigned doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
    return era * 146097 + static_cast<std::int64_t>(doe) - 719468;
}

struct CivilDate {
    int year, month, day;
};
CivilDate civilFromDays(std::int64_t z) {
    z += 719468;
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const unsigned doe = static_cast<unsigned>(z - era * 146097);
    const unsigned yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const unsigned doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    const unsigned mp = (5 * doy + 2) / 153;
    const unsigned d = doy - (153 * mp + 2) / 5 + 1;
    const unsigned m = mp < 10 ? mp + 3 : mp - 9;
    return CivilDate{static_cast<int>(static_cast<std::int64_t>(yoe) + era * 400 + (m <= 2)), static_cast<int>(m),
                     static_cast<int>(d)};
}

std::int64_t floorDiv(std::int64_t a, std::int64_t b) { return a / b - ((a % b != 0) && ((a < 0) != (b < 0))); }

bool inList(const short* list, std::size_t capacity, int value) {
    for (std::size_t i = 0; i < capacity && list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i)
        if (list[i] == value) return true;
    return false;
}
#define ZORVY_IN_LIST(rule, member, value) \
    inList((rule).member, sizeof((rule).member) / sizeof((rule).member[0]), value)

// Whether the civil day `days` passes a rule's day filters (BYMONTH, BYMONTHDAY, BYYEARDAY,
// weekdays without ordinals).
bool dayPasses(const icalrecurrencetype& rule, std::int64_t days) {
    const CivilDate date = civilFromDays(days);
    if (ZORVY_LIST_LENGTH(rule, by_month) > 0 && !ZORVY_IN_LIST(rule, by_month, date.month)) return false;
    if (ZORVY_LIST_LENGTH(rule, by_month_day) > 0) {
        const int length = ical().icaltime_days_in_month(date.month, date.year);
        if (!ZORVY_IN_LIST(rule, by_month_day, date.day) && !ZORVY_IN_LIST(rule, by_month_day, date.day - length - 1))
            return false;
    }
    if (ZORVY_LIST_LENGTH(rule, by_year_day) > 0) {
        const int yearDay = static_cast<int>(days - daysFromCivil(date.year, 1, 1)) + 1;
        const int length = ical().icaltime_is_leap_year(date.year) ? 366 : 365;
        if (!ZORVY_IN_LIST(rule, by_year_day, yearDay) && !ZORVY_IN_LIST(rule, by_year_day, yearDay - length - 1))
            return false;
    }
    if (ZORVY_LIST_LENGTH(rule, by_day) > 0) {
        const int weekday = static_cast<int>(((days % 7) + 11) % 7) + 1;  // 1 Sunday … 7 Saturday; day 0 a Thursday
        if (!ZORVY_IN_LIST(rule, by_day, weekday)) return false;
    }
    return true;
}

// Whether any day of the 29 years from DTSTART's date (a whole cycle of weekdays and leap
// years) could hold an occurrence of a WEEKLY, MONTHLY or YEARLY rule, by the day filters it
// must meet: its months, month days and weekdays together (ordinals and week numbers aside),
// or its year days alone. libical looks for the next such day until the year 2582, walking
// every period and every time of day the rule names, so a rule no day can meet is not
// handed to it. The walk stops at the first day that passes.
bool daysCanCome(const icalrecurrencetype& rule, const icaltimetype& start) {
    icalrecurrencetype filters = rule;
    filters.by_week_no[0] = ICAL_RECURRENCE_ARRAY_MAX;
    filters.by_set_pos[0] = ICAL_RECURRENCE_ARRAY_MAX;
    if (ZORVY_LIST_LENGTH(rule, by_month_day) > 0 || ZORVY_LIST_LENGTH(rule, by_day) > 0)
        filters.by_year_day[0] = ICAL_RECURRENCE_ARRAY_MAX;
    for (std::size_t i = 0; i < ZORVY_LIST_LENGTH(rule, by_day); ++i)
        filters.by_day[i] = static_cast<short>(ical().icalrecurrencetype_day_day_of_week(rule.by_day[i]));
    const std::int64_t first = daysFromCivil(start.year, start.month, start.day);
    for (std::int64_t day = first; day < first + 29 * 366; ++day)
        if (dayPasses(filters, day)) return true;
    return false;
}

bool isDayByDay(const icalrecurrencetype& rule) {
    return rule.freq == ICAL_SECONDLY_RECURRENCE || rule.freq == ICAL_MINUTELY_RECURRENCE ||
           rule.freq == ICAL_HOURLY_RECURRENCE || rule.freq == ICAL_DAILY_RECURRENCE;
}

// Whether the day-by-day expansion reads every part of the rule: Gregorian, no BYWEEKNO or
// BYSETPOS, no weekday with an ordinal (which the standard allows with MONTHLY and YEARLY
// only), at most kMaximumTimesPerDay expanded times in one step, and no time of day on a
// DATE start.
bool dayByDayRuleIsReadable(const icalrecurrencetype& rule, const icaltimetype& start) {
    if ((rule.rscale != nullptr && *rule.rscale != '\0') || ZORVY_LIST_LENGTH(rule, by_week_no) > 0 ||
        ZORVY_LIST_LENGTH(rule, by_set_pos) > 0)
        return false;
    for (std::size_t i = 0; i < ZORVY_LIST_LENGTH(rule, by_day); ++i)
        if (ical().icalrecurrencetype_day_position(rule.by_day[i]) != 0) return false;
    std::size_t expanded = 1;
    if (rule.freq == ICAL_HOURLY_RECURRENCE)
        expanded = std::max<std::size_t>(1, ZORVY_LIST_LENGTH(rule, by_minute)) *
                   std::max<std::size_t>(1, ZORVY_LIST_LENGTH(rule, by_second));
    if (rule.freq == ICAL_MINUTELY_RECURRENCE) expanded = std::max<std::size_t>(1, ZORVY_LIST_LENGTH(rule, by_second));
    const std::size_t times = ZORVY_LIST_LENGTH(rule, by_hour) + ZORVY_LIST_LENGTH(rule, by_minute) +
                              ZORVY_LIST_LENGTH(rule, by_second);
    if (rule.freq == ICAL_DAILY_RECURRENCE)
        expanded = std::max<std::size_t>(1, ZORVY_LIST_LENGTH(rule, by_hour)) *
                   std::max<std::size_t>(1, ZORVY_LIST_LENGTH(rule, by_minute)) *
                   std::max<std::size_t>(1, ZORVY_LIST_LENGTH(rule, by_second));
    if (start.is_date && (rule.freq != ICAL_DAILY_RECURRENCE || times > 0)) return false;
    return expanded <= kMaximumTimesPerDay;
}

// The sorted values of a BY list, or `fallback` alone when it is empty.
std::vector<int> valuesOr(const short* list, std::size_t capacity, int fallback) {
    std::vector<int> out;
    for (std::size_t i = 0; i < capacity && list[i] != ICAL_RECURRENCE_ARRAY_MAX; ++i) out.push_back(list[i]);
    if (out.empty()) out.push_back(fallback);
    std::sort(out.begin(), out.end());
    out.erase(std::unique(out.begin(), out.end()), out.end());
    return out;
}
#define ZORVY_VALUES_OR(rule, member, fallback) \
    valuesOr((rule).member, sizeof((rule).member) / sizeof((rule).member[0]), fallback)

// Calls `emit(time)` for the occurrences of a SECONDLY, MINUTELY, HOURLY or DAILY rule from
// DTSTART (`dtstart`, itself one when it passes the rule), in time order, beginning with
// those at or after `earliest` when the rule has no COUNT, until `emit` returns false, `to`
// is passed, the rule ends or `steps` runs out. As libical does, a DAILY rule steps in the
// start's wall-clock time and a finer rule with a start in a named zone steps in UTC.
template <typename Emit>
void expandDayByDay(const Reader& reader, const icalrecurrencetype& rule, const icaltimetype& dtstart,
                    std::optional<Instant> earliest, std::optional<Instant> to, std::int64_t& steps, Emit emit) {
    const bool daily = rule.freq == ICAL_DAILY_RECURRENCE;
    icaltimetype start = dtstart;
    if (!daily && start.zone != nullptr && !ical().icaltime_is_utc(start))
        start = ical().icaltime_convert_to_zone(start, ical().icaltimezone_get_utc_timezone());
    const std::int64_t unit = daily                                      ? 86400
                              : rule.freq == ICAL_SECONDLY_RECURRENCE ? 1
                              : rule.freq == ICAL_MINUTELY_RECURRENCE ? 60
                                                                      : 3600;
    const std::int64_t step = unit * std::max<std::int64_t>(1, rule.interval);
    const std::int64_t startCivil = daysFromCivil(start.year, start.month, start.day) * 86400 + start.hour * 3600 +
                                    start.minute * 60 + start.second;
    const std::int64_t firstSlot = floorDiv(startCivil, unit) * unit;  // the period DTSTART lies in
    const auto seconds = [](Instant t) { return floor<std::chrono::seconds>(t).time_since_epoch().count(); };
    // Wall-clock times differ from UTC by less than a day, so civil bounds a day wider hold every
    // occurrence of the window.
    std::int64_t slotIndex = 0;
    if (rule.count <= 0 && earliest)
        slotIndex = std::max<std::int64_t>(0, floorDiv(seconds(*earliest) - 86400 - firstSlot, step));
    const std::int64_t lastCivil = to ? seconds(*to) + 86400 : INT64_MAX;
    std::optional<Instant> until;
    if (!ical().icaltime_is_null_time(rule.until)) until = reader.instant(rule.until);
    if (!ical().icaltime_is_null_time(rule.until) && !until) return;

    const std::vector<int> hours = ZORVY_VALUES_OR(rule, by_hour, daily ? start.hour : -1);
    const std::vector<int> minutes =
        ZORVY_VALUES_OR(rule, by_minute, daily || rule.freq == ICAL_HOURLY_RECURRENCE ? start.minute : -1);
    const std::vector<int> secondsOfMinute =
        ZORVY_VALUES_OR(rule, by_second, rule.freq == ICAL_SECONDLY_RECURRENCE ? -1 : start.second);
    const auto allows = [](const std::vector<int>& values, int value) {
        return values.front() == -1 || std::binary_search(values.begin(), values.end(), value);
    };
    int counted = 0;
    std::int64_t passingDay = INT64_MIN, failingDay = INT64_MIN;
    while (steps > 0) {
        --steps;
        const std::int64_t slot = firstSlot + slotIndex * step;
        if (slot > lastCivil) return;
        const std::int64_t day = floorDiv(slot, 86400);
        if (day != passingDay) {
            if (day == failingDay || !dayPasses(rule, day)) {
                failingDay = day;
                // The first slot of the next day.
                slotIndex = std::max(slotIndex + 1, floorDiv((day + 1) * 86400 - firstSlot + step - 1, step));
                continue;
            }
            passingDay = day;
        }
        ++slotIndex;
        const std::int64_t inDay = slot - day * 86400;
        const int hour = static_cast<int>(inDay / 3600), minute = static_cast<int>(inDay / 60 % 60);
        // The times this step holds: the step itself, or the times of day it expands to.
        std::vector<std::int64_t> times;
        if (daily) {
            if (start.is_date) {
                times.push_back(slot);
            } else {
                for (int h : hours)
                    for (int m : minutes)
                        for (int sec : secondsOfMinute) times.push_back(slot + h * 3600 + m * 60 + sec);
            }
        } else if (!allows(hours, hour)) {
            continue;
        } else if (rule.freq == ICAL_HOURLY_RECURRENCE) {
            for (int m : minutes)
                for (int sec : secondsOfMinute) times.push_back(slot + m * 60 + sec);
        } else if (rule.freq == ICAL_MINUTELY_RECURRENCE) {
            if (!allows(minutes, minute)) continue;
            for (int sec : secondsOfMinute) times.push_back(slot + sec);
        } else {
            if (!allows(minutes, minute) || !allows(secondsOfMinute, static_cast<int>(inDay % 60))) continue;
            times.push_back(slot);
        }
        for (const std::int64_t civil : times) {
            if (civil < startCivil) continue;
            const CivilDate date = civilFromDays(floorDiv(civil, 86400));
            const std::int64_t rest = civil - floorDiv(civil, 86400) * 86400;
            icaltimetype t = start;
            t.year = date.year;
            t.month = date.month;
            t.day = date.day;
            if (!start.is_date) {
                t.hour = static_cast<int>(rest / 3600);
                t.minute = static_cast<int>(rest / 60 % 60);
                t.second = static_cast<int>(rest % 60);
            }
            const auto at = reader.instant(t);
            if (!at || (until && *at > *until)) return;
            if (to && *at >= *to) return;
            if (rule.count > 0 && ++counted > rule.count) return;
            if (!emit(t)) return;
        }
    }
}

// The occurrences of `series` (RRULE and RDATE, DTSTART first) before `to`, in time order,
// without those at the moments of `excluded`: those starting at or after `earliest` only,
// at most `limit` of them. Each rule's walk counts against `budget`, and one series takes at
// most kMaximumSteps of it.
std::vector<Occurrence> occurrences(const Reader& reader, icalcomponent* series, const Span& span,
                                    const std::set<Instant>& excluded, std::optional<Instant> earliest,
                                    std::optional<Instant> to, std::size_t limit, StepBudget& budget) {
    std::vector<Occurrence> found;
    const auto keep = [&](const icaltimetype& t) {
        const auto at = reader.instant(t);
        if (!at || excluded.count(*at) != 0 || (earliest && *at < *earliest)) return false;
        found.push_back(Occurrence{t, *at});
        return true;
    };
    std::int64_t steps = std::min(kMaximumSteps, budget.left);
    auto rules = properties(series, ICAL_RRULE_PROPERTY);
    if (rules.size() > kMaximumRules) rules.resize(kMaximumRules);
    // DTSTART stands alone without rules, and in place of a rule that is not read.
    bool startAlone = rules.empty();
    for (icalproperty* property : rules) {
        const icalrecurrencetype rule = ical().icalproperty_get_rrule(property);
        std::size_t kept = 0;
        if (isDayByDay(rule) && dayByDayRuleIsReadable(rule, span.startTime)) {
            expandDayByDay(reader, rule, span.startTime, earliest, to, steps, [&](const icaltimetype& t) {
                if (!(keep(t) && ++kept >= limit)) return true;
                budget.cut = true;
                return false;
            });
            continue;
        }
        if (isDayByDay(rule)) {
            startAlone = true;
            continue;
        }
        // libical walks every time of a day a rule names on every day it tests, so a rule of
        // many times a day whose days come rarely spins; such rules list DTSTART alone.
        if (std::max<std::size_t>(1, ZORVY_LIST_LENGTH(rule, by_hour)) *
                std::max<std::size_t>(1, ZORVY_LIST_LENGTH(rule, by_minute)) *
                std::max<std::size_t>(1, ZORVY_LIST_LENGTH(rule, by_second)) >
            kMaximumTimesPerDay) {
            startAlone = true;
            continue;
        }
        if ((rule.rscale == nullptr || *rule.rscale == '\0') && !daysCanCome(rule, span.startTime)) continue;
        icalrecur_iterator* it = ical().icalrecur_iterator_new(rule, span.startTime);
        if (it == nullptr) continue;
        while (steps > 0) {
            --steps;
            const icaltimetype next = ical().icalrecur_iterator_next(it);
            if (ical().icaltime_is_null_time(next)) break;
            const auto at = reader.instant(next);
            if (!at || (to && *at >= *to)) break;
            if (keep(next) && ++kept >= limit) {
                budget.cut = true;
                break;
            }
        }
        ical().icalrecur_iterator_free(it);
    }
    if (steps == 0 && !rules.empty()) budget.cut = true;
    if (startAlone) keep(span.startTime);
    budget.left -= std::min(kMaximumSteps, budget.left) - steps;
    for (icalproperty* rdate : properties(series, ICAL_RDATE_PROPERTY)) {
        icaltimetype t = reader.timeOf(rdate);
        if (span.allDay != (t.is_date != 0)) continue;
        const auto at = reader.instant(t);
        if (at && (!to || *at < *to)) keep(t);
    }
    std::stable_sort(found.begin(), found.end(),
                     [](const Occurrence& a, const Occurrence& b) { return a.start < b.start; });
    found.erase(std::unique(found.begin(), found.end(),
                            [](const Occurrence& a, const Occurrence& b) { return a.start == b.start; }),
                found.end());
    if (found.size() > limit) {
        found.resize(limit);
        budget.cut = true;
    }
    return found;
}

std::set<Instant> exdates(const Reader& reader, icalcomponent* series) {
    std::set<Instant> out;
    for (icalproperty* p : properties(series, ICAL_EXDATE_PROPERTY))
        if (const auto at = reader.instantOf(p)) out.insert(*at);
    return out;
}

// The end of an occurrence starting at `start` of a series spanning `span`.
Instant occurrenceEnd(const Reader& reader, const Span& span, const Occurrence& occurrence) {
    if (!span.allDay) return occurrence.start + (span.end - span.start);
    icaltimetype end = occurrence.time;
    ical().icaltime_adjust(&end, static_cast<int>(span.days), 0, 0, 0);
    return reader.instant(end).value_or(occurrence.start);
}

bool overlaps(Instant start, Instant end, Instant from, Instant to) {
    return start < to && (end > from || (end == start && start >= from));
}

// Every occurrence of one VCALENDAR overlapping [from, to), in file order, within the
// file's budget.
void collect(icalcomponent* vcalendar, LocalClock& clock, Instant from, Instant to, StepBudget& budget,
             std::vector<LocalEvent>& out) {
    const Reader reader(vcalendar, clock);
    const auto events = vevents(vcalendar);
    std::map<std::string, std::set<Instant>> overridden;
    for (icalcomponent* event : events)
        if (icalproperty* rid = firstProperty(event, ICAL_RECURRENCEID_PROPERTY))
            if (const auto at = reader.instantOf(rid)) overridden[uidOf(event)].insert(*at);
    for (icalcomponent* event : events) {
        if (budget.occurrences == 0) {
            budget.cut = true;
            return;
        }
        const auto span = spanOf(reader, event);
        if (!span) continue;
        if (firstProperty(event, ICAL_RECURRENCEID_PROPERTY) != nullptr || !isRecurring(event)) {
            if (overlaps(span->start, span->end, from, to)) {
                out.push_back(entryOf(event, span->start, span->end, span->allDay));
                --budget.occurrences;
            }
            continue;
        }
        std::set<Instant> excluded = exdates(reader, event);
        if (const auto it = overridden.find(uidOf(event)); it != overridden.end())
            excluded.insert(it->second.begin(), it->second.end());
        // An occurrence overlaps the window only when it starts less than the event's length
        // (a day more for all-day lengths across a change of offset) before it.
        const Instant earliest = from - (span->end - span->start) - std::chrono::hours(26);
        const std::size_t limit = std::min(kMaximumOccurrences, budget.occurrences);
        for (const Occurrence& occurrence : occurrences(reader, event, *span, excluded, earliest, to, limit, budget)) {
            const Instant end = occurrenceEnd(reader, *span, occurrence);
            if (!overlaps(occurrence.start, end, from, to)) continue;
            if (budget.occurrences == 0) {
                budget.cut = true;
                break;
            }
            out.push_back(entryOf(event, occurrence.start, end, span->allDay));
            --budget.occurrences;
        }
    }
}

// ---- files ----

std::string errorText(int error) { return std::strerror(error); }

// The bytes of a regular file of at most the store's size limit (links are not followed);
// nothing for anything else.
std::optional<std::string> readCalendarFile(const fs::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOFOLLOW);
    if (fd < 0) return std::nullopt;
    struct Closer {
        int fd;
        ~Closer() { ::close(fd); }
    } closer{fd};
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode) ||
        static_cast<std::uintmax_t>(st.st_size) > LocalCalendarStore::kMaximumFileSize)
        return std::nullopt;
    std::string bytes;
    if (readToEnd(fd, bytes, LocalCalendarStore::kMaximumFileSize) != 0) return std::nullopt;
    return bytes;
}

[[noreturn]] void failWrite(const fs::path& path, int error) {
    throw LocalCalendarError("The calendar file " + path.filename().string() + " could not be saved: " +
                             errorText(error));
}

void createFolders(const fs::path& folder) {
    std::vector<fs::path> missing;
    for (fs::path at = folder; !at.empty(); at = at.parent_path()) {
        std::error_code ec;
        if (fs::is_directory(at, ec)) break;
        missing.push_back(at);
        if (at == at.parent_path()) break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it)
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) failWrite(*it, errno);
}

// Replaces `path` with `bytes`: a 0600 temporary file in the same folder, flushed, renamed.
void writeCalendarFile(const fs::path& path, const std::string& bytes) {
    if (const int error = fileSync::replaceFile(path, bytes, ".calendar-write-"); error != 0) failWrite(path, error);
}

// Writes a file's root: one VCALENDAR, or every top-level component under an XROOT one
// after the other, as the file held them.
void writeCalendar(const fs::path& path, icalcomponent* root) {
    std::vector<icalcomponent*> parts;
    if (ical().icalcomponent_isa(root) == ICAL_XROOT_COMPONENT) {
        for (icalcomponent* c = ical().icalcomponent_get_first_component(root, ICAL_ANY_COMPONENT); c != nullptr;
             c = ical().icalcomponent_get_next_component(root, ICAL_ANY_COMPONENT))
            parts.push_back(c);
    } else {
        parts.push_back(root);
    }
    std::string bytes;
    for (icalcomponent* part : parts) {
        ical().icalcomponent_strip_errors(part);
        char* text = ical().icalcomponent_as_ical_string_r(part);
        if (text == nullptr)
            throw LocalCalendarError("The calendar file " + path.filename().string() + " could not be saved.");
        bytes += text;
        ical().icalmemory_free_buffer(text);
    }
    writeCalendarFile(path, bytes);
}

// ---- values written ----

icaltimetype utcTime(Instant instant) {
    return ical().icaltime_from_timet_with_zone(static_cast<time_t>(floor<seconds>(instant).time_since_epoch().count()),
                                                0, ical().icaltimezone_get_utc_timezone());
}

icaltimetype dateValue(int year, int month, int day) {
    icaltimetype t = ical().icaltime_null_date();
    t.year = year;
    t.month = month;
    t.day = day;
    t.is_date = 1;
    return ical().icaltime_normalize(t);
}

icaltimetype startDate(LocalClock& clock, Instant start) {
    const auto day = clock.dayOf(start);
    return dateValue(day.year, day.month, day.day);
}

// The exclusive DATE end of an all-day event: the day after the end's date, or the end's
// own date when the end is a local midnight after the start (the form this store reads
// back), so a listed end written again keeps the event's length.
icaltimetype endDate(LocalClock& clock, Instant start, Instant end) {
    const auto day = clock.dayOf(end);
    icaltimetype t = dateValue(day.year, day.month, day.day);
    if (!(day.midnight && end > start)) ical().icaltime_adjust(&t, 1, 0, 0, 0);
    return t;
}

void setText(icalcomponent* event, icalproperty_kind kind, const std::string& value) {
    removeProperties(event, kind);
    if (value.empty()) return;
    switch (kind) {
        case ICAL_SUMMARY_PROPERTY:
            ical().icalcomponent_add_property(event, ical().icalproperty_new_summary(value.c_str()));
            break;
        case ICAL_DESCRIPTION_PROPERTY:
            ical().icalcomponent_add_property(event, ical().icalproperty_new_description(value.c_str()));
            break;
        case ICAL_LOCATION_PROPERTY:
            ical().icalcomponent_add_property(event, ical().icalproperty_new_location(value.c_str()));
            break;
        default: break;
    }
}

// A new property of `kind` holding `t`, with the zone parameter of `like` (the series'
// DTSTART) so it names the same wall-clock time.
icalproperty* timeLike(icalproperty_kind kind, const icaltimetype& t, icalproperty* like) {
    icaltimetype value = t;
    value.zone = nullptr;
    if (ical().icaltime_is_utc(t)) value = t;
    icalproperty* p = kind == ICAL_EXDATE_PROPERTY ? ical().icalproperty_new_exdate(value)
                                                   : ical().icalproperty_new_recurrenceid(value);
    if (like != nullptr && !t.is_date && !ical().icaltime_is_utc(t))
        if (icalparameter* tzid = ical().icalproperty_get_first_parameter(like, ICAL_TZID_PARAMETER))
            ical().icalproperty_add_parameter(p, ical().icalparameter_new_clone(tzid));
    return p;
}

void setPropertyTime(icalproperty* p, const icaltimetype& t) {
    icaltimetype value = t;
    if (!ical().icaltime_is_utc(t)) value.zone = nullptr;  // the property's own TZID stays
    if (t.is_date) ical().icalproperty_set_value(p, ical().icalvalue_new_date(value));
    else ical().icalproperty_set_value(p, ical().icalvalue_new_datetime(value));
}

// The override of a series' occurrence: the series' own properties, alarms and
// sub-components, without its recurrence, at the occurrence's time.
icalcomponent* makeOverride(const Reader& reader, icalcomponent* series, const Span& span,
                            const Occurrence& occurrence) {
    icalcomponent* copy = ical().icalcomponent_new_clone(series);
    for (icalproperty_kind kind : {ICAL_RRULE_PROPERTY, ICAL_RDATE_PROPERTY, ICAL_EXDATE_PROPERTY, ICAL_EXRULE_PROPERTY,
                                   ICAL_RECURRENCEID_PROPERTY})
        removeProperties(copy, kind);
    icalproperty* dtstart = firstProperty(copy, ICAL_DTSTART_PROPERTY);
    if (occurrence.start != span.start) {
        setPropertyTime(dtstart, occurrence.time);
        if (icalproperty* dtend = firstProperty(copy, ICAL_DTEND_PROPERTY)) {
            icaltimetype end = reader.timeOf(dtend);
            if (span.allDay) {
                end = occurrence.time;
                ical().icaltime_adjust(&end, static_cast<int>(span.days), 0, 0, 0);
            } else {
                end = ical().icaltime_add(end, ical().icaltime_subtract(occurrence.time, span.startTime));
            }
            setPropertyTime(dtend, end);
        }
    }
    ical().icalcomponent_add_property(copy, timeLike(ICAL_RECURRENCEID_PROPERTY, occurrence.time, dtstart));
    return copy;
}

// Where an id was found: the file and its whole parsed text, the VCALENDAR holding the
// event, and the event: `target` is the component that is the event (a single event or an
// override), or null for a series' occurrence that has no override yet.
struct Located {
    fs::path path;
    Component file;
    icalcomponent* calendar = nullptr;
    icalcomponent* series = nullptr;
    icalcomponent* target = nullptr;
    std::optional<Span> span;  // of the series
    Occurrence occurrence{};
};

// The event `id` names in one VCALENDAR of a file.
std::optional<Located> locateInCalendar(icalcomponent* calendar, const std::string& id, LocalClock& clock) {
    const Reader reader(calendar, clock);
    icalcomponent* master = nullptr;
    std::vector<icalcomponent*> overrides;
    for (icalcomponent* event : vevents(calendar)) {
        if (uidOf(event) != id) continue;
        if (firstProperty(event, ICAL_RECURRENCEID_PROPERTY) != nullptr) overrides.push_back(event);
        else if (master == nullptr) master = event;
    }
    Located found;
    found.calendar = calendar;
    if (master != nullptr && isRecurring(master)) {
        found.span = spanOf(reader, master);
        if (!found.span) return std::nullopt;
        StepBudget budget;
        const auto first =
            occurrences(reader, master, *found.span, exdates(reader, master), std::nullopt, std::nullopt, 1, budget);
        if (first.empty()) return std::nullopt;
        found.series = master;
        found.occurrence = first.front();
        for (icalcomponent* o : overrides)
            if (reader.instantOf(firstProperty(o, ICAL_RECURRENCEID_PROPERTY)) == found.occurrence.start) {
                found.target = o;
                break;
            }
    } else if (master != nullptr) {
        if (!spanOf(reader, master)) return std::nullopt;
        found.target = master;
    } else if (!overrides.empty()) {
        found.target = overrides.front();
    } else {
        return std::nullopt;
    }
    return found;
}

// The event `id` names in the first VCALENDAR of the file that holds it.
std::optional<Located> locateIn(const fs::path& path, Component file, const std::string& id, LocalClock& clock) {
    for (icalcomponent* calendar : vcalendarsOf(file.get()))
        if (auto found = locateInCalendar(calendar, id, clock)) {
            found->path = path;
            found->file = std::move(file);
            return found;
        }
    return std::nullopt;
}

LocalEvent eventOf(const Located& at, LocalClock& clock) {
    const Reader reader(at.calendar, clock);
    if (at.target != nullptr) {
        const auto span = spanOf(reader, at.target);
        if (span) return entryOf(at.target, span->start, span->end, span->allDay);
        return entryOf(at.target, {}, {}, false);
    }
    return entryOf(at.series, at.occurrence.start, occurrenceEnd(reader, *at.span, at.occurrence), at.span->allDay);
}

// Whether any VCALENDAR of the file still holds an event, a to-do or a journal entry.
bool holdsEvents(icalcomponent* root) {
    for (icalcomponent* vcalendar : vcalendarsOf(root))
        for (icalcomponent_kind kind : {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT, ICAL_VJOURNAL_COMPONENT})
            if (ical().icalcomponent_get_first_component(vcalendar, kind) != nullptr) return true;
    return false;
}

}  // namespace

fs::path LocalCalendarStore::defaultRoot(const Environment& env) {
    if (const auto dir = env.variable("ZORVY_CALENDAR_DIR"); dir && !dir->empty()) return fs::path(*dir);
    return env.dataHome() / "Zorvy AI" / "Calendars";
}

LocalCalendarStore::LocalCalendarStore(fs::path root) : root_(std::move(root)) {}

std::vector<fs::path> LocalCalendarStore::files() const {
    std::vector<fs::path> calendars;
    std::error_code ec;
    for (fs::directory_iterator it(root_, ec), end; !ec && it != end; it.increment(ec))
        if (it->is_directory(ec)) calendars.push_back(it->path());
    std::sort(calendars.begin(), calendars.end());
    std::vector<fs::path> out;
    for (const fs::path& calendar : calendars) {
        std::vector<fs::path> inside;
        for (fs::directory_iterator it(calendar, ec), end; !ec && it != end; it.increment(ec))
            if (it->path().extension() == ".ics") inside.push_back(it->path());
        ec.clear();
        std::sort(inside.begin(), inside.end());
        out.insert(out.end(), inside.begin(), inside.end());
    }
    return out;
}

std::vector<LocalEvent> LocalCalendarStore::eventsInText(std::string_view ics, Instant from, Instant to) {
    std::vector<LocalEvent> out;
    const Component file = parseCalendar(ics);
    LocalClock clock;
    StepBudget budget;
    for (icalcomponent* calendar : vcalendarsOf(file.get())) collect(calendar, clock, from, to, budget, out);
    return out;
}

LocalEventListing LocalCalendarStore::listing(Instant from, Instant to) const {
    LocalEventListing out;
    LocalClock clock;
    for (const fs::path& path : files()) {
        const auto bytes = readCalendarFile(path);
        if (!bytes) continue;
        const Component file = parseCalendar(*bytes);
        StepBudget budget;
        for (icalcomponent* calendar : vcalendarsOf(file.get()))
            collect(calendar, clock, from, to, budget, out.events);
        if (budget.cut) out.complete = false;
    }
    return out;
}

std::vector<LocalEvent> LocalCalendarStore::events(Instant from, Instant to) const {
    return listing(from, to).events;
}

namespace {

std::optional<Located> locate(const std::vector<fs::path>& files, const std::string& id, LocalClock& clock) {
    if (id.empty()) return std::nullopt;
    for (const fs::path& path : files) {
        const auto bytes = readCalendarFile(path);
        if (!bytes) continue;
        Component file = parseCalendar(*bytes);
        if (!file) continue;
        if (auto found = locateIn(path, std::move(file), id, clock)) return found;
    }
    return std::nullopt;
}

}  // namespace

std::optional<LocalEvent> LocalCalendarStore::event(const std::string& id) const {
    LocalClock clock;
    const auto found = locate(files(), id, clock);
    if (!found) return std::nullopt;
    return eventOf(*found, clock);
}

std::string LocalCalendarStore::create(const NewLocalEvent& event, Instant stamp) {
    if (event.end < event.start) throw LocalCalendarError(kEndBeforeStart);
    LocalClock clock;
    const std::string id = makeUuid();
    Component calendar(ical().icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    ical().icalcomponent_add_property(calendar.get(), ical().icalproperty_new_version("2.0"));
    ical().icalcomponent_add_property(calendar.get(), ical().icalproperty_new_prodid("-//Zorvy AI//Calendar//EN"));
    icalcomponent* vevent = ical().icalcomponent_new(ICAL_VEVENT_COMPONENT);
    ical().icalcomponent_add_property(vevent, ical().icalproperty_new_uid(id.c_str()));
    ical().icalcomponent_add_property(vevent, ical().icalproperty_new_dtstamp(utcTime(stamp)));
    if (event.allDay) {
        ical().icalcomponent_add_property(vevent, ical().icalproperty_new_dtstart(startDate(clock, event.start)));
        ical().icalcomponent_add_property(vevent,
                                          ical().icalproperty_new_dtend(endDate(clock, event.start, event.end)));
    } else {
        ical().icalcomponent_add_property(vevent, ical().icalproperty_new_dtstart(utcTime(event.start)));
        ical().icalcomponent_add_property(vevent, ical().icalproperty_new_dtend(utcTime(event.end)));
    }
    setText(vevent, ICAL_SUMMARY_PROPERTY, event.title);
    setText(vevent, ICAL_DESCRIPTION_PROPERTY, event.notes);
    setText(vevent, ICAL_LOCATION_PROPERTY, event.location);
    ical().icalcomponent_add_component(calendar.get(), vevent);

    std::lock_guard lock(writeLock());
    const fs::path folder = root_ / kNewEventsCalendar;
    createFolders(folder);
    writeCalendar(folder / (id + ".ics"), calendar.get());
    return id;
}

std::optional<LocalEvent> LocalCalendarStore::update(const std::string& id, const LocalEventChanges& changes) {
    std::lock_guard lock(writeLock());
    LocalClock clock;
    auto found = locate(files(), id, clock);
    if (!found) return std::nullopt;
    const Reader reader(found->calendar, clock);
    icalcomponent* target = found->target;
    Component added;
    if (target == nullptr) {
        added.reset(makeOverride(reader, found->series, *found->span, found->occurrence));
        target = added.get();
    }
    const auto before = spanOf(reader, target);
    const bool allDay = before && before->allDay;
    if (changes.title) setText(target, ICAL_SUMMARY_PROPERTY, *changes.title);
    if (changes.start) {
        removeProperties(target, ICAL_DTSTART_PROPERTY);
        ical().icalcomponent_add_property(
            target,
            ical().icalproperty_new_dtstart(allDay ? startDate(clock, *changes.start) : utcTime(*changes.start)));
    }
    if (changes.end) {
        removeProperties(target, ICAL_DTEND_PROPERTY);
        removeProperties(target, ICAL_DURATION_PROPERTY);
        const Instant start = changes.start ? *changes.start : before ? before->start : *changes.end;
        ical().icalcomponent_add_property(
            target,
            ical().icalproperty_new_dtend(allDay ? endDate(clock, start, *changes.end) : utcTime(*changes.end)));
    }
    if (changes.notes) setText(target, ICAL_DESCRIPTION_PROPERTY, *changes.notes);
    if (changes.location) setText(target, ICAL_LOCATION_PROPERTY, *changes.location);

    const auto after = spanOf(reader, target);
    if (icalproperty* dtend = firstProperty(target, ICAL_DTEND_PROPERTY); after && dtend != nullptr)
        if (const auto end = reader.instantOf(dtend); end && *end < after->start)
            throw LocalCalendarError(kEndBeforeStart);
    if (added) ical().icalcomponent_add_component(found->calendar, added.release());
    writeCalendar(found->path, found->file.get());
    if (!after) return entryOf(target, {}, {}, false);
    return entryOf(target, after->start, after->end, after->allDay);
}

bool LocalCalendarStore::remove(const std::string& id) {
    std::lock_guard lock(writeLock());
    LocalClock clock;
    auto found = locate(files(), id, clock);
    if (!found) return false;
    icalcomponent* calendar = found->calendar;
    if (found->series != nullptr) {
        ical().icalcomponent_add_property(found->series,
                                   timeLike(ICAL_EXDATE_PROPERTY, found->occurrence.time,
                                            firstProperty(found->series, ICAL_DTSTART_PROPERTY)));
    }
    if (found->target != nullptr) {
        ical().icalcomponent_remove_component(calendar, found->target);
        ical().icalcomponent_free(found->target);
    }
    if (!holdsEvents(found->file.get())) {
        if (::unlink(found->path.c_str()) != 0 && errno != ENOENT) failWrite(found->path, errno);
        (void)fileSync::syncFolder(found->path.parent_path());
        return true;
    }
    writeCalendar(found->path, found->file.get());
    return true;
}

}  // namespace zorvy::calendar
