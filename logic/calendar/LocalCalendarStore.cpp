#include "calendar/LocalCalendarStore.h"

#include "common/FileSync.h"
#include "common/Uuid.h"

#include <libical/ical.h>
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
// Occurrences one recurrence rule may produce before a window's end is reached.
constexpr int kMaximumSteps = 100000;

std::mutex& writeLock() {
    static std::mutex lock;
    return lock;
}

struct ComponentFree {
    void operator()(icalcomponent* c) const { icalcomponent_free(c); }
};
using Component = std::unique_ptr<icalcomponent, ComponentFree>;

// The VCALENDAR of `text`; null when libical refuses it or it is another component.
Component parseCalendar(std::string_view text) {
    static std::once_flag quiet;
    std::call_once(quiet, [] { icalerror_set_errors_are_fatal(0); });
    const std::string terminated(text);
    Component root(icalparser_parse_string(terminated.c_str()));
    if (root && icalcomponent_isa(root.get()) != ICAL_VCALENDAR_COMPONENT) root.reset();
    return root;
}

std::vector<icalcomponent*> vevents(icalcomponent* vcalendar) {
    std::vector<icalcomponent*> out;
    for (icalcomponent* c = icalcomponent_get_first_component(vcalendar, ICAL_VEVENT_COMPONENT); c != nullptr;
         c = icalcomponent_get_next_component(vcalendar, ICAL_VEVENT_COMPONENT))
        out.push_back(c);
    return out;
}

std::string uidOf(icalcomponent* event) {
    const char* uid = icalcomponent_get_uid(event);
    return uid ? uid : "";
}

icalproperty* firstProperty(icalcomponent* c, icalproperty_kind kind) {
    return icalcomponent_get_first_property(c, kind);
}

std::vector<icalproperty*> properties(icalcomponent* c, icalproperty_kind kind) {
    std::vector<icalproperty*> out;
    for (icalproperty* p = icalcomponent_get_first_property(c, kind); p != nullptr;
         p = icalcomponent_get_next_property(c, kind))
        out.push_back(p);
    return out;
}

void removeProperties(icalcomponent* c, icalproperty_kind kind) {
    for (icalproperty* p : properties(c, kind)) {
        icalcomponent_remove_property(c, p);
        icalproperty_free(p);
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
        icaltimetype t = icaltime_null_time();
        if (p == nullptr) return t;
        icalvalue* v = icalproperty_get_value(p);
        if (v == nullptr) return t;
        switch (icalvalue_isa(v)) {
            case ICAL_DATE_VALUE: t = icalvalue_get_date(v); break;
            case ICAL_DATETIME_VALUE: t = icalvalue_get_datetime(v); break;
            case ICAL_DATETIMEPERIOD_VALUE: {
                const icaldatetimeperiodtype dp = icalvalue_get_datetimeperiod(v);
                t = icaltime_is_null_time(dp.time) ? dp.period.start : dp.time;
                break;
            }
            case ICAL_PERIOD_VALUE: t = icalvalue_get_period(v).start; break;
            default: return t;
        }
        if (t.is_date || t.zone != nullptr) return t;
        icalparameter* tzid = icalproperty_get_first_parameter(p, ICAL_TZID_PARAMETER);
        const char* id = tzid ? icalparameter_get_tzid(tzid) : nullptr;
        if (id == nullptr) return t;
        icaltimezone* zone = isSafeZoneName(id) ? icaltimezone_get_builtin_timezone(id) : nullptr;
        if (zone == nullptr && vcalendar_ != nullptr) zone = icalcomponent_get_timezone(vcalendar_, id);
        if (zone != nullptr) t.zone = zone;
        return t;
    }

    std::optional<Instant> instant(const icaltimetype& t) const {
        if (icaltime_is_null_time(t) || !icaltime_is_valid_time(t) || t.year < kFirstYear || t.year > kLastYear ||
            t.month < 1 || t.month > 12 || t.day < 1 || t.day > 31)
            return std::nullopt;
        if (t.is_date) return clock_.at(t.year, t.month, t.day, 0, 0, 0);
        if (t.zone != nullptr)
            return Instant(seconds(icaltime_as_timet_with_zone(t, t.zone)));
        return clock_.at(t.year, t.month, t.day, t.hour, t.minute, t.second);
    }

    std::optional<Instant> instantOf(icalproperty* p) const { return instant(timeOf(p)); }

    LocalClock& clock() const { return clock_; }

private:
    icalcomponent* vcalendar_;
    LocalClock& clock_;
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
        const icaldurationtype d = icalproperty_get_duration(duration);
        if (span.allDay) end = reader.instant(icaltime_add(span.startTime, d));
        else end = span.start + std::clamp<seconds>(seconds(icaldurationtype_as_int(d)), seconds(0), kLongestEvent);
    } else if (span.allDay) {
        icaltimetype next = span.startTime;
        icaltime_adjust(&next, 1, 0, 0, 0);
        end = reader.instant(next);
    }
    span.end = end && *end >= span.start ? std::min<Instant>(*end, span.start + kLongestEvent) : span.start;
    span.days = span.allDay ? static_cast<std::int64_t>(std::llround(
                                  duration_cast<seconds>(span.end - span.start).count() / 86400.0))
                            : 0;
    return span;
}

LocalEvent entryOf(icalcomponent* event, Instant start, Instant end, bool allDay) {
    const char* summary = icalcomponent_get_summary(event);
    const char* location = icalcomponent_get_location(event);
    return LocalEvent{uidOf(event), summary ? summary : "", location ? location : "", start, end, allDay};
}

// One occurrence of a series: its start value in the series' own form and its moment.
struct Occurrence {
    icaltimetype time;
    Instant start;
};

// The occurrences of `series` before `to` (RRULE and RDATE, DTSTART first), in time order,
// without those at the moments of `excluded`.
std::vector<Occurrence> occurrences(const Reader& reader, icalcomponent* series, const Span& span,
                                    const std::set<Instant>& excluded, std::optional<Instant> to, std::size_t limit) {
    std::vector<Occurrence> found;
    const auto keep = [&](const icaltimetype& t) {
        const auto at = reader.instant(t);
        if (!at || excluded.count(*at) != 0) return;
        found.push_back(Occurrence{t, *at});
    };
    const auto rules = properties(series, ICAL_RRULE_PROPERTY);
    if (rules.empty()) keep(span.startTime);
    for (icalproperty* rule : rules) {
        icalrecur_iterator* it = icalrecur_iterator_new(icalproperty_get_rrule(rule), span.startTime);
        if (it == nullptr) continue;
        std::size_t kept = 0;
        for (int step = 0; step < kMaximumSteps; ++step) {
            const icaltimetype next = icalrecur_iterator_next(it);
            if (icaltime_is_null_time(next)) break;
            const auto at = reader.instant(next);
            if (!at || (to && *at >= *to)) break;
            const std::size_t before = found.size();
            keep(next);
            if (found.size() > before && ++kept >= limit) break;
        }
        icalrecur_iterator_free(it);
    }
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
    icaltime_adjust(&end, static_cast<int>(span.days), 0, 0, 0);
    return reader.instant(end).value_or(occurrence.start);
}

bool overlaps(Instant start, Instant end, Instant from, Instant to) {
    return start < to && (end > from || (end == start && start >= from));
}

// Every occurrence of one VCALENDAR overlapping [from, to), in file order.
void collect(icalcomponent* vcalendar, LocalClock& clock, Instant from, Instant to, std::vector<LocalEvent>& out) {
    const Reader reader(vcalendar, clock);
    const auto events = vevents(vcalendar);
    std::map<std::string, std::set<Instant>> overridden;
    for (icalcomponent* event : events)
        if (icalproperty* rid = firstProperty(event, ICAL_RECURRENCEID_PROPERTY))
            if (const auto at = reader.instantOf(rid)) overridden[uidOf(event)].insert(*at);
    for (icalcomponent* event : events) {
        const auto span = spanOf(reader, event);
        if (!span) continue;
        if (firstProperty(event, ICAL_RECURRENCEID_PROPERTY) != nullptr || !isRecurring(event)) {
            if (overlaps(span->start, span->end, from, to)) out.push_back(entryOf(event, span->start, span->end, span->allDay));
            continue;
        }
        std::set<Instant> excluded = exdates(reader, event);
        if (const auto it = overridden.find(uidOf(event)); it != overridden.end())
            excluded.insert(it->second.begin(), it->second.end());
        for (const Occurrence& occurrence : occurrences(reader, event, *span, excluded, to, SIZE_MAX)) {
            const Instant end = occurrenceEnd(reader, *span, occurrence);
            if (overlaps(occurrence.start, end, from, to)) out.push_back(entryOf(event, occurrence.start, end, span->allDay));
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
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(fd, buffer, sizeof buffer);
        if (n == 0) break;
        if (n < 0) {
            if (errno == EINTR) continue;
            return std::nullopt;
        }
        bytes.append(buffer, static_cast<std::size_t>(n));
        if (bytes.size() > LocalCalendarStore::kMaximumFileSize) return std::nullopt;
    }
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

void writeCalendar(const fs::path& path, icalcomponent* vcalendar) {
    icalcomponent_strip_errors(vcalendar);
    char* text = icalcomponent_as_ical_string_r(vcalendar);
    if (text == nullptr) throw LocalCalendarError("The calendar file " + path.filename().string() + " could not be saved.");
    std::string bytes(text);
    icalmemory_free_buffer(text);
    writeCalendarFile(path, bytes);
}

// ---- values written ----

icaltimetype utcTime(Instant instant) {
    return icaltime_from_timet_with_zone(static_cast<time_t>(floor<seconds>(instant).time_since_epoch().count()), 0,
                                         icaltimezone_get_utc_timezone());
}

icaltimetype dateValue(int year, int month, int day) {
    icaltimetype t = icaltime_null_date();
    t.year = year;
    t.month = month;
    t.day = day;
    t.is_date = 1;
    return icaltime_normalize(t);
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
    if (!(day.midnight && end > start)) icaltime_adjust(&t, 1, 0, 0, 0);
    return t;
}

void setText(icalcomponent* event, icalproperty_kind kind, const std::string& value) {
    removeProperties(event, kind);
    if (value.empty()) return;
    switch (kind) {
        case ICAL_SUMMARY_PROPERTY: icalcomponent_add_property(event, icalproperty_new_summary(value.c_str())); break;
        case ICAL_DESCRIPTION_PROPERTY:
            icalcomponent_add_property(event, icalproperty_new_description(value.c_str()));
            break;
        case ICAL_LOCATION_PROPERTY: icalcomponent_add_property(event, icalproperty_new_location(value.c_str())); break;
        default: break;
    }
}

// A new property of `kind` holding `t`, with the zone parameter of `like` (the series'
// DTSTART) so it names the same wall-clock time.
icalproperty* timeLike(icalproperty_kind kind, const icaltimetype& t, icalproperty* like) {
    icaltimetype value = t;
    value.zone = nullptr;
    if (icaltime_is_utc(t)) value = t;
    icalproperty* p = kind == ICAL_EXDATE_PROPERTY ? icalproperty_new_exdate(value) : icalproperty_new_recurrenceid(value);
    if (like != nullptr && !t.is_date && !icaltime_is_utc(t))
        if (icalparameter* tzid = icalproperty_get_first_parameter(like, ICAL_TZID_PARAMETER))
            icalproperty_add_parameter(p, icalparameter_new_clone(tzid));
    return p;
}

void setPropertyTime(icalproperty* p, const icaltimetype& t) {
    icaltimetype value = t;
    if (!icaltime_is_utc(t)) value.zone = nullptr;  // the property's own TZID stays
    if (t.is_date) icalproperty_set_value(p, icalvalue_new_date(value));
    else icalproperty_set_value(p, icalvalue_new_datetime(value));
}

// The override of a series' occurrence: the series' own properties, alarms and
// sub-components, without its recurrence, at the occurrence's time.
icalcomponent* makeOverride(const Reader& reader, icalcomponent* series, const Span& span,
                            const Occurrence& occurrence) {
    icalcomponent* copy = icalcomponent_new_clone(series);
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
                icaltime_adjust(&end, static_cast<int>(span.days), 0, 0, 0);
            } else {
                end = icaltime_add(end, icaltime_subtract(occurrence.time, span.startTime));
            }
            setPropertyTime(dtend, end);
        }
    }
    icalcomponent_add_property(copy, timeLike(ICAL_RECURRENCEID_PROPERTY, occurrence.time, dtstart));
    return copy;
}

// Where an id was found: the file, its calendar, and the event: `target` is the component
// that is the event (a single event or an override), or null for a series' occurrence that
// has no override yet.
struct Located {
    fs::path path;
    Component calendar;
    icalcomponent* series = nullptr;
    icalcomponent* target = nullptr;
    std::optional<Span> span;  // of the series
    Occurrence occurrence{};
};

std::optional<Located> locateIn(const fs::path& path, Component calendar, const std::string& id, LocalClock& clock) {
    const Reader reader(calendar.get(), clock);
    icalcomponent* master = nullptr;
    std::vector<icalcomponent*> overrides;
    for (icalcomponent* event : vevents(calendar.get())) {
        if (uidOf(event) != id) continue;
        if (firstProperty(event, ICAL_RECURRENCEID_PROPERTY) != nullptr) overrides.push_back(event);
        else if (master == nullptr) master = event;
    }
    Located found;
    found.path = path;
    if (master != nullptr && isRecurring(master)) {
        found.span = spanOf(reader, master);
        if (!found.span) return std::nullopt;
        const auto first = occurrences(reader, master, *found.span, exdates(reader, master), std::nullopt, 1);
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
    found.calendar = std::move(calendar);
    return found;
}

LocalEvent eventOf(const Located& at, LocalClock& clock) {
    const Reader reader(at.calendar.get(), clock);
    if (at.target != nullptr) {
        const auto span = spanOf(reader, at.target);
        if (span) return entryOf(at.target, span->start, span->end, span->allDay);
        return entryOf(at.target, {}, {}, false);
    }
    return entryOf(at.series, at.occurrence.start, occurrenceEnd(reader, *at.span, at.occurrence), at.span->allDay);
}

bool holdsEvents(icalcomponent* vcalendar) {
    for (icalcomponent_kind kind : {ICAL_VEVENT_COMPONENT, ICAL_VTODO_COMPONENT, ICAL_VJOURNAL_COMPONENT})
        if (icalcomponent_get_first_component(vcalendar, kind) != nullptr) return true;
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
    const Component calendar = parseCalendar(ics);
    if (!calendar) return out;
    LocalClock clock;
    collect(calendar.get(), clock, from, to, out);
    return out;
}

std::vector<LocalEvent> LocalCalendarStore::events(Instant from, Instant to) const {
    std::vector<LocalEvent> out;
    LocalClock clock;
    for (const fs::path& path : files()) {
        const auto bytes = readCalendarFile(path);
        if (!bytes) continue;
        const Component calendar = parseCalendar(*bytes);
        if (calendar) collect(calendar.get(), clock, from, to, out);
    }
    return out;
}

namespace {

std::optional<Located> locate(const std::vector<fs::path>& files, const std::string& id, LocalClock& clock) {
    if (id.empty()) return std::nullopt;
    for (const fs::path& path : files) {
        const auto bytes = readCalendarFile(path);
        if (!bytes) continue;
        Component calendar = parseCalendar(*bytes);
        if (!calendar) continue;
        if (auto found = locateIn(path, std::move(calendar), id, clock)) return found;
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
    Component calendar(icalcomponent_new(ICAL_VCALENDAR_COMPONENT));
    icalcomponent_add_property(calendar.get(), icalproperty_new_version("2.0"));
    icalcomponent_add_property(calendar.get(), icalproperty_new_prodid("-//Zorvy AI//Calendar//EN"));
    icalcomponent* vevent = icalcomponent_new(ICAL_VEVENT_COMPONENT);
    icalcomponent_add_property(vevent, icalproperty_new_uid(id.c_str()));
    icalcomponent_add_property(vevent, icalproperty_new_dtstamp(utcTime(stamp)));
    if (event.allDay) {
        icalcomponent_add_property(vevent, icalproperty_new_dtstart(startDate(clock, event.start)));
        icalcomponent_add_property(vevent, icalproperty_new_dtend(endDate(clock, event.start, event.end)));
    } else {
        icalcomponent_add_property(vevent, icalproperty_new_dtstart(utcTime(event.start)));
        icalcomponent_add_property(vevent, icalproperty_new_dtend(utcTime(event.end)));
    }
    setText(vevent, ICAL_SUMMARY_PROPERTY, event.title);
    setText(vevent, ICAL_DESCRIPTION_PROPERTY, event.notes);
    setText(vevent, ICAL_LOCATION_PROPERTY, event.location);
    icalcomponent_add_component(calendar.get(), vevent);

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
    const Reader reader(found->calendar.get(), clock);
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
        icalcomponent_add_property(target, icalproperty_new_dtstart(allDay ? startDate(clock, *changes.start)
                                                                            : utcTime(*changes.start)));
    }
    if (changes.end) {
        removeProperties(target, ICAL_DTEND_PROPERTY);
        removeProperties(target, ICAL_DURATION_PROPERTY);
        const Instant start = changes.start ? *changes.start : before ? before->start : *changes.end;
        icalcomponent_add_property(target, icalproperty_new_dtend(allDay ? endDate(clock, start, *changes.end)
                                                                          : utcTime(*changes.end)));
    }
    if (changes.notes) setText(target, ICAL_DESCRIPTION_PROPERTY, *changes.notes);
    if (changes.location) setText(target, ICAL_LOCATION_PROPERTY, *changes.location);

    const auto after = spanOf(reader, target);
    if (icalproperty* dtend = firstProperty(target, ICAL_DTEND_PROPERTY); after && dtend != nullptr)
        if (const auto end = reader.instantOf(dtend); end && *end < after->start)
            throw LocalCalendarError(kEndBeforeStart);
    if (added) icalcomponent_add_component(found->calendar.get(), added.release());
    writeCalendar(found->path, found->calendar.get());
    if (!after) return entryOf(target, {}, {}, false);
    return entryOf(target, after->start, after->end, after->allDay);
}

bool LocalCalendarStore::remove(const std::string& id) {
    std::lock_guard lock(writeLock());
    LocalClock clock;
    auto found = locate(files(), id, clock);
    if (!found) return false;
    icalcomponent* calendar = found->calendar.get();
    if (found->series != nullptr) {
        icalcomponent_add_property(found->series,
                                   timeLike(ICAL_EXDATE_PROPERTY, found->occurrence.time,
                                            firstProperty(found->series, ICAL_DTSTART_PROPERTY)));
    }
    if (found->target != nullptr) {
        icalcomponent_remove_component(calendar, found->target);
        icalcomponent_free(found->target);
    }
    if (!holdsEvents(calendar)) {
        if (::unlink(found->path.c_str()) != 0 && errno != ENOENT) failWrite(found->path, errno);
        (void)fileSync::syncFolder(found->path.parent_path());
        return true;
    }
    writeCalendar(found->path, calendar);
    return true;
}

}  // namespace zorvy::calendar
