// The reminder time grammar: durations, absolute and natural-wording times, repeats and the
// time read from the user's own request.
#include "goals/ReminderTools.h"

#include "common/Text.h"
#include "tools/ToolContractError.h"

#include <unicode/gregocal.h>
#include <unicode/timezone.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <limits>
#include <memory>

namespace zorvy::ReminderTools {

namespace {

using namespace std::chrono;

// ---- Fixed tables -------------------------------------------------------------------------

const std::vector<std::string> kRelativeKeys{"in", "delay", "after"};
// The order is the priority: the first key holding a usable value wins, and the rest are not read.
const std::vector<std::string> kAbsoluteKeys{"at", "start", "when", "time", "date"};
// Read by occurrenceTimes only once a repeat count of two or more is known.
const std::vector<std::string> kSpacingKeys{"repeat_every", "every", "interval"};
const std::vector<std::string> kUnitKeys{"unit", "units"};

// "half" is not listed, because its readers handle it before they come to this table. The same
// words appear in the userDuration and durationText patterns; a word added only here would never
// be matched in running text.
constexpr std::array<std::pair<std::string_view, double>, 9> kAmountWords{{
    {"a", 1}, {"an", 1}, {"one", 1}, {"two", 2}, {"three", 3}, {"five", 5}, {"ten", 10}, {"fifteen", 15}, {"thirty", 30},
}};

// Rows with fewer spellings are padded with "", which unitSeconds skips; without that, a blank
// unit would be taken for a day.
struct UnitRow {
    double seconds;
    std::array<std::string_view, 5> texts;
};
constexpr std::array<UnitRow, 5> kUnits{{
    {1, {"s", "sec", "secs", "second", "seconds"}},
    {60, {"m", "min", "mins", "minute", "minutes"}},
    {3600, {"h", "hr", "hrs", "hour", "hours"}},
    {86400, {"d", "day", "days", "", ""}},
    {604800, {"w", "wk", "wks", "week", "weeks"}},
}};

// The numbers follow ICU's day-of-week values, Sunday being 1, so that weekdayBaseDate can
// subtract them from weekdayOf directly.
constexpr std::array<std::pair<std::string_view, int>, 7> kWeekdays{{
    {"sunday", 1}, {"monday", 2}, {"tuesday", 3}, {"wednesday", 4}, {"thursday", 5}, {"friday", 6}, {"saturday", 7},
}};

// The patterns, compiled once per process.
struct ReminderPatterns {
    // Has no case flag and is run on lower-cased text. Group 1 is the amount and group 2 the unit.
    text::Regex userDuration{
        "\\b(?:in|after|within)\\s+(\\d+|a|an|one|two|three|five|ten|fifteen|thirty|half)\\s+"
        "(seconds?|minutes?|hours?|days?|weeks?)"};
    // Anchored at the start only, with optional space before the unit, so "15min" and "15 minutes
    // from now" both match. The unit is any run of letters; unitSeconds decides whether it is
    // known.
    text::Regex durationText{"^\\s*(\\d+(?:\\.\\d+)?|half|an|a|one|two|three|five|ten|fifteen|thirty)\\s*([a-z]+)",
                             text::Regex::CaseInsensitive};
    // Two alternatives: a time with am/pm, where "at" is optional (groups 1 to 3), and a time
    // without it, where "at" is required (groups 4 and 5). A bare number such as the 5 in "buy 5
    // apples" is therefore not taken for an hour.
    text::Regex clock{"(?:\\bat\\s+)?(\\d{1,2})(?::(\\d{2}))?\\s*(a\\.?m\\.?|p\\.?m\\.?)\\b|\\bat\\s+(\\d{1,2})(?::(\\d{2}))?\\b",
                      text::Regex::CaseInsensitive};
    text::Regex datePresent{"\\b\\d{4}-\\d{1,2}-\\d{1,2}\\b"};
    text::Regex dateCapture{"\\b(\\d{4}-\\d{1,2}-\\d{1,2})\\b", text::Regex::CaseInsensitive};
    text::Regex noon{"\\bnoon\\b"};
    text::Regex midnight{"\\bmidnight\\b"};
    // Used as a full match ahead of strtod, which by itself would also accept "inf", "nan" and
    // hexadecimal text.
    text::Regex decimal{"[+-]?(?:\\d+\\.?\\d*|\\.\\d+)(?:[eE][+-]?\\d+)?"};
    text::Regex integer{"[+-]?\\d+"};
};

// Built at the first call; the language guarantees that threads arriving together wait for one
// initialisation.
const ReminderPatterns& patterns() {
    static const ReminderPatterns p;
    return p;
}

[[noreturn]] void fail(const std::string& message) { throw ToolContractError(message); }

bool contains(std::string_view s, std::string_view part) { return s.find(part) != std::string_view::npos; }

// A JSON text as it is; a number by its decimal digits; anything else by its compact JSON.
std::string textForm(const Json& value) {
    if (value.is_string()) return value.get<std::string>();
    return JSONText::dump(value);
}

// The group's text of a match, or nothing when it did not take part.
std::optional<std::string> group(const text::RegexMatch& match, std::size_t index) {
    if (index == 0) return match.text;
    if (index > match.groups.size()) return std::nullopt;
    return match.group(index);
}

// Nothing means either that the pattern did not match or that the asked group took no part in the
// match.
std::optional<std::string> firstMatch(const text::Regex& pattern, std::string_view s, std::size_t index) {
    auto match = pattern.firstMatch(s);
    if (!match) return std::nullopt;
    return group(*match, index);
}

// ---- Numbers and durations ----------------------------------------------------------------

std::optional<double> amountWord(std::string_view word) {
    for (const auto& [w, v] : kAmountWords)
        if (w == word) return v;
    return std::nullopt;
}

// Tries a JSON number, "half", a decimal text and then the word table. An absent value becomes ""
// and falls through all of them to nothing.
std::optional<double> numeric(const std::optional<Json>& value) {
    if (value && value->is_number()) return value->get<double>();
    const std::string s = text::lowercased(value ? textForm(*value) : std::string());
    if (s == "half") return 0.5;
    if (patterns().decimal.fullMatch(s)) return std::strtod(s.c_str(), nullptr);
    return amountWord(s);
}

// Stricter than a plain cast: 3.0 gives 3, but 2.5, true and " 3" give nothing. occurrenceTimes
// treats nothing as no repetition.
std::optional<std::int64_t> integer(const Json& value) {
    if (value.is_number_integer()) {
        if (value.is_number_unsigned() && value.get<std::uint64_t>() > std::uint64_t(std::numeric_limits<std::int64_t>::max()))
            return std::nullopt;
        return value.get<std::int64_t>();
    }
    if (value.is_number_float()) {
        const double d = value.get<double>();
        // The limit lies a little below 2^63, so the cast that follows cannot overflow.
        if (!std::isfinite(d) || std::floor(d) != d || std::fabs(d) >= 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (!value.is_string()) return std::nullopt;
    const std::string s = value.get<std::string>();
    if (!patterns().integer.fullMatch(s)) return std::nullopt;
    // strtoll reports overflow through errno but does not clear it on success, so an old ERANGE
    // would otherwise reject a good number.
    errno = 0;
    const long long v = std::strtoll(s.c_str(), nullptr, 10);
    if (errno == ERANGE) return std::nullopt;
    return v;
}

// The comparison ignores case and surrounding space, so " Hrs " gives 3600. The error message
// quotes the unit as it was written.
double unitSeconds(const std::string& unit) {
    const std::string key = text::lowercased(text::trimWhitespaceAndNewlines(unit));
    for (const auto& row : kUnits)
        for (auto t : row.texts)
            if (!t.empty() && t == key) return row.seconds;
    fail(unsupportedUnitPrefix + unit);
}

// Seconds of a duration value; throws the interval messages.
double interval(const Json& value) {
    // A bare JSON number means seconds, so 90 is a minute and a half. The text "90" is refused
    // further down, because the pattern there requires a unit.
    if (value.is_number()) return value.get<double>();
    if (value.is_object()) {
        // {"amount": 2, "unit": "hours"} gives 2 × 3600 = 7200. "value" is consulted only when
        // "amount" is absent, and a missing unit is an error, not a default.
        std::optional<Json> amountValue;
        if (value.contains("amount"))
            amountValue = value.at("amount");
        else if (value.contains("value"))
            amountValue = value.at("value");
        const auto amount = numeric(amountValue);
        const auto unit = firstOptionalString(value, kUnitKeys);
        if (!amount || !unit) fail(missingIntervalMessage);
        return *amount * unitSeconds(*unit);
    }
    // The text form, for instance "1.5h": group 1 is 1.5 and group 2 is "h", giving 5400 seconds.
    auto match = patterns().durationText.firstMatch(textForm(value));
    if (!match) fail(missingIntervalMessage);
    const auto amount = numeric(Json(text::lowercased(group(*match, 1).value_or(""))));
    return amount.value_or(1) * unitSeconds(group(*match, 2).value_or(""));
}

// ---- Moments ------------------------------------------------------------------------------

// Seconds since the epoch of 0001-01-01T00:00:00Z and of 9999-12-31T23:59:59Z, intersected
// with the range of the clock's nanosecond ticks (kept a day inside).
constexpr double kEarliestSeconds = std::max(-62135596800.0, -9.2e9);
// The clock's limit is the narrower one on both sides, so the bounds come out as 9.2e9 seconds
// before and after 1970, roughly 291 years. Signed 64-bit nanoseconds end near 9.22e9.
constexpr double kLatestSeconds = std::min(253402300799.0, 9.2e9);

double secondsOf(Instant t) { return duration<double>(t.time_since_epoch()).count(); }

// The range test has to precede the cast, because converting an oversized double to integer ticks
// is undefined. Amounts so large that they become infinite are stopped here too.
std::optional<Instant> instantAtSeconds(double seconds) {
    if (!std::isfinite(seconds) || seconds < kEarliestSeconds || seconds > kLatestSeconds) return std::nullopt;
    return Instant(duration_cast<system_clock::duration>(duration<double>(seconds)));
}

// `t` moved by `seconds` exact seconds; nothing outside the moments a reminder may have.
std::optional<Instant> offset(Instant t, double seconds) { return instantAtSeconds(secondsOf(t) + seconds); }

// Marks the border between the two styles in this code: helpers return nothing on failure, while
// the argument parser throws the invalid-time message.
Instant checked(std::optional<Instant> t) {
    if (!t) fail(invalidTimeMessage);
    return *t;
}

// ---- The host calendar --------------------------------------------------------------------

// ICU's Gregorian calendar in the host zone at `t`: lenient with skipped wall times moved
// to the next valid time and repeated ones at their first occurrence.
class HostCalendar {
public:
    // Falls back to a clone of GMT when the host zone cannot be detected; a clone, because ICU
    // owns the original. The calendar takes over the released zone. If construction fails, ok_
    // stays false and every query gives nothing.
    HostCalendar() {
        std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
        if (!zone) zone.reset(icu::TimeZone::getGMT()->clone());
        UErrorCode status = U_ZERO_ERROR;
        calendar_ = std::make_unique<icu::GregorianCalendar>(zone.release(), icu::Locale::getRoot(), status);
        ok_ = U_SUCCESS(status);
        if (ok_) {
            calendar_->setRepeatedWallTimeOption(UCAL_WALLTIME_FIRST);
            calendar_->setSkippedWallTimeOption(UCAL_WALLTIME_NEXT_VALID);
        }
    }

    struct Date {
        int year, month, day;  // month 0 to 11
    };

    std::optional<Date> dateOf(Instant t) {
        if (!set(t)) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        // ICU counts years BC as positive numbers as well, so without the era test such a date
        // would pass for one AD.
        if (calendar_->get(UCAL_ERA, status) != icu::GregorianCalendar::AD) return std::nullopt;
        // ICU calls do nothing once the status holds a failure, so a single test after the three
        // reads is enough.
        Date d{calendar_->get(UCAL_YEAR, status), calendar_->get(UCAL_MONTH, status), calendar_->get(UCAL_DATE, status)};
        if (U_FAILURE(status)) return std::nullopt;
        return d;
    }

    std::optional<int> weekdayOf(Instant t) {
        if (!set(t)) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        const int w = calendar_->get(UCAL_DAY_OF_WEEK, status);
        if (U_FAILURE(status)) return std::nullopt;
        return w;
    }

    // The first moment of the day holding `t`, moved by `days` calendar days.
    std::optional<Instant> startOfDay(Instant t, int days = 0) {
        // dateOf also loads `t` into the calendar and checks ok_, so calendar_ is usable from here
        // on.
        auto d = dateOf(t);
        if (!d) return std::nullopt;
        calendar_->setLenient(true);
        calendar_->clear();
        // The day shift is made from noon, because midnight may be skipped or repeated by a clock
        // change. Only then is the hour set to 0, with minutes and seconds already zero. A skipped
        // midnight moves to the day's first valid time.
        calendar_->set(d->year, d->month, d->day, 12, 0, 0);
        UErrorCode status = U_ZERO_ERROR;
        if (days != 0) calendar_->add(UCAL_DATE, days, status);
        calendar_->set(UCAL_HOUR_OF_DAY, 0);
        return time(status);
    }

    // `t` one calendar day later at the same wall time (a skipped one moves to the next
    // valid time), or nothing.
    std::optional<Instant> nextDay(Instant t) {
        if (!set(t)) return std::nullopt;
        UErrorCode status = U_ZERO_ERROR;
        calendar_->add(UCAL_DATE, 1, status);
        return time(status);
    }

    // `hour`:`minute`:00 on the date, strictly: nothing when the zone skips that wall time.
    std::optional<Instant> strictTime(const Date& d, int hour, int minute) {
        // Needs its own ok_ test, since it fills the calendar from fields and does not go through
        // set().
        if (!ok_) return std::nullopt;
        // In strict mode ICU reports an error for a wall time that does not exist, where the
        // lenient mode would move it. clear() first removes fields left by an earlier query.
        calendar_->setLenient(false);
        calendar_->clear();
        calendar_->set(d.year, d.month, d.day, hour, minute, 0);
        UErrorCode status = U_ZERO_ERROR;
        auto out = time(status);
        // Restored whether or not the time was valid, so the strict mode does not leak into later
        // calls.
        calendar_->setLenient(true);
        return out;
    }

private:
    bool set(Instant t) {
        if (!ok_) return false;
        calendar_->setLenient(true);
        UErrorCode status = U_ZERO_ERROR;
        // ICU counts in milliseconds, hence the factor here and the division in time().
        calendar_->setTime(secondsOf(t) * 1000.0, status);
        return U_SUCCESS(status);
    }

    // Takes the caller's status so that a failed add() before it also ends as nothing.
    std::optional<Instant> time(UErrorCode& status) {
        if (U_FAILURE(status)) return std::nullopt;
        const UDate ms = calendar_->getTime(status);
        if (U_FAILURE(status)) return std::nullopt;
        return instantAtSeconds(ms / 1000.0);
    }

    // Working state that the queries overwrite, which is why even the reading methods are not
    // const. An instance must not be shared between threads; the parser makes one for each call.
    std::unique_ptr<icu::GregorianCalendar> calendar_;
    bool ok_ = false;
};

// The hour and minute named in lower-cased text, or nothing.
struct ClockTime {
    int hour, minute;
};

std::optional<ClockTime> clockTime(const std::string& lower) {
    const auto& p = patterns();
    // The words are tried before digits, so "noon" wins over any number in the text. The word
    // boundaries in the pattern keep "afternoon" from counting as noon.
    if (p.noon.search(lower)) return ClockTime{12, 0};
    if (p.midnight.search(lower)) return ClockTime{0, 0};
    auto match = p.clock.firstMatch(lower);
    if (!match) return std::nullopt;
    // Only one alternative of the clock pattern takes part in a match, so the hour is in group 1
    // or 4 and the minutes in group 2 or 5.
    auto hourText = group(*match, 1);
    if (!hourText) hourText = group(*match, 4);
    auto minuteText = group(*match, 2);
    if (!minuteText) minuteText = group(*match, 5);
    auto meridiem = group(*match, 3);
    if (!hourText) return std::nullopt;
    int hour = std::atoi(hourText->c_str());
    // Two digits can hold up to 99, so hours from 24 on are refused, as are minutes from 60 on
    // below. The whole time is then dropped, not clamped.
    if (hour < 0 || hour > 23) return std::nullopt;
    if (meridiem) {
        // "p.m." and "pm" become the same text. 3 pm gives 15, 12 pm stays 12 and 12 am becomes 0;
        // an hour already in 24-hour form, as in "15 pm", is left alone.
        const std::string m = text::replaceAll(*meridiem, ".", "");
        if (m == "pm" && hour < 12) hour += 12;
        if (m == "am" && hour == 12) hour = 0;
    }
    int minute = 0;
    if (minuteText) {
        minute = std::atoi(minuteText->c_str());
        if (minute >= 60) return std::nullopt;
    }
    return ClockTime{hour, minute};
}

// The start of the next day of the weekday the text names (a week on when it is today's);
// the earliest named weekday counts when several are named.
std::optional<Instant> weekdayBaseDate(const std::string& lower, Instant now, HostCalendar& calendar) {
    std::optional<int> target;
    std::size_t earliest = std::string::npos;
    for (const auto& [name, number] : kWeekdays) {
        const auto at = lower.find(name);
        // The table runs from Sunday, not in the order of the text, so the position decides: in
        // "friday or monday", friday wins although monday is found first.
        if (at != std::string::npos && at < earliest) {
            earliest = at;
            target = number;
        }
    }
    if (!target) return std::nullopt;
    const auto today = calendar.weekdayOf(now);
    if (!today) return std::nullopt;
    // C++ keeps the sign of a remainder, hence the added 7. On a Friday (6) with Monday (2) named:
    // 2 - 6 = -4, plus 7 is 3 days. Zero becomes 7 on the next line.
    int days = ((*target - *today) % 7 + 7) % 7;
    if (days == 0) days = 7;
    return calendar.startOfDay(now, days);
}

// One absolute value: AgentDate text, else natural wording; throws the invalid-time message.
Instant parseAbsoluteTime(const Json& value, Instant now) {
    const std::string s = text::trimWhitespaceAndNewlines(textForm(value));
    if (s.empty()) fail(invalidTimeMessage);
    // The strict format is tried before the wording. Its result passes the range test as well,
    // since the parser may know years that a reminder cannot have.
    if (auto t = AgentDate::parse(s)) return checked(instantAtSeconds(secondsOf(*t)));
    return checked(parseAbsoluteNaturalTime(s, now));
}

}  // namespace

// ---- Argument readers ---------------------------------------------------------------------

std::optional<Json> firstPresentValue(const Json& arguments, const std::vector<std::string>& keys) {
    // Unlike a plain key lookup, blank texts are passed over: {"in": " ", "delay": "5m"} yields
    // "5m". A JSON null is not blank and is returned.
    if (!arguments.is_object()) return std::nullopt;
    for (const auto& key : keys) {
        auto it = arguments.find(key);
        if (it == arguments.end()) continue;
        if (it->is_string() && text::trimWhitespaceAndNewlines(it->get<std::string>()).empty()) continue;
        return *it;
    }
    return std::nullopt;
}

std::optional<std::string> firstOptionalString(const Json& arguments, const std::vector<std::string>& keys) {
    auto value = firstPresentValue(arguments, keys);
    if (!value) return std::nullopt;
    return textForm(*value);
}

std::string firstString(const Json& arguments, const std::vector<std::string>& keys) {
    return firstOptionalString(arguments, keys).value_or("");
}

// ---- Time grammar -------------------------------------------------------------------------

std::vector<Instant> occurrenceTimes(const Json& arguments, Instant now) {
    // Three forms in order of priority: a "times" list, a single moment, or a moment repeated at a
    // fixed spacing. Any unreadable part throws, so the caller gets the full result or none.
    const Json args = arguments.is_object() ? arguments : Json::object();
    if (auto times = args.find("times"); times != args.end() && times->is_array() && !times->empty()) {
        std::vector<Instant> out;
        // Entries beyond maxOccurrences are dropped without an error and are not parsed either. An
        // empty list does not count and falls through to the single-time keys.
        const std::size_t n = std::min(times->size(), maxOccurrences);
        for (std::size_t i = 0; i < n; ++i) out.push_back(parseAbsoluteTime((*times)[i], now));
        return out;
    }

    Instant first;
    // A relative key wins over an absolute one. With neither present, "" goes to
    // parseAbsoluteTime, which throws the invalid-time message.
    if (auto relative = firstPresentValue(args, kRelativeKeys))
        first = checked(offset(now, interval(*relative)));
    else
        first = parseAbsoluteTime(firstPresentValue(args, kAbsoluteKeys).value_or(Json("")), now);

    std::optional<std::int64_t> repeats;
    if (args.contains("repeat_count"))
        repeats = integer(args.at("repeat_count"));
    else if (args.contains("count"))
        repeats = integer(args.at("count"));
    // Without a count of at least 2 there is one reminder, and the spacing keys are not looked at,
    // even if they are malformed.
    if (!repeats || *repeats < 2) return {first};

    const auto count = static_cast<std::size_t>(std::min<std::int64_t>(*repeats, maxOccurrences));
    // A repetition needs a spacing; a missing one becomes "", for which interval throws its
    // message.
    const double spacing = interval(firstPresentValue(args, kSpacingKeys).value_or(Json("")));
    std::vector<Instant> out;
    out.reserve(count);
    // Each time is computed from the first, not from the one before, so rounding does not add up.
    // From 09:00 with 1800 seconds and a count of 3: 09:00, 09:30, 10:00. Spacing is in exact
    // seconds, so a one-day repeat shifts its wall time across a clock change.
    for (std::size_t i = 0; i < count; ++i) out.push_back(checked(offset(first, static_cast<double>(i) * spacing)));
    return out;
}

std::optional<Instant> parseTimeFromUserText(std::string_view userText, Instant now) {
    const std::string lower = text::lowercased(userText);
    // A duration is looked for first: "call me in 20 minutes" gives now + 1200 seconds. Once one
    // is found its result is final, even when it lies out of range.
    if (auto match = patterns().userDuration.firstMatch(lower)) {
        const std::string amountText = group(*match, 1).value_or("");
        double amount = 1;
        if (amountText == "half")
            amount = 0.5;
        else if (!amountText.empty() && amountText[0] >= '0' && amountText[0] <= '9')
            amount = std::strtod(amountText.c_str(), nullptr);
        else
            amount = amountWord(amountText).value_or(1);
        const std::string unit = group(*match, 2).value_or("");
        // Starts as a week because the pattern admits five units only, and the tests below cover
        // the other four.
        double seconds = 604800;
        if (text::startsWith(unit, "second"))
            seconds = 1;
        else if (text::startsWith(unit, "minute"))
            seconds = 60;
        else if (text::startsWith(unit, "hour"))
            seconds = 3600;
        else if (text::startsWith(unit, "day"))
            seconds = 86400;
        return offset(now, amount * seconds);
    }
    // Passes the text as it was written, not the lower-cased copy, since the date parser there
    // works on the original spelling.
    return parseAbsoluteNaturalTime(userText, now);
}

// Finds a clock time and a day separately, then joins them in the host zone. With now at Friday
// 10:00, "at 9" gives Saturday 09:00, "at 11" gives Friday 11:00 and "monday at 9" gives the
// coming Monday at 09:00.
std::optional<Instant> parseAbsoluteNaturalTime(std::string_view input, Instant now) {
    const std::string trimmed = text::trimWhitespaceAndNewlines(input);
    if (trimmed.empty()) return std::nullopt;
    const std::string lower = text::lowercased(trimmed);
    const auto& p = patterns();
    HostCalendar calendar;

    const auto weekdayBase = weekdayBaseDate(lower, now, calendar);
    // Remembers that the user named the day, which switches off the move to the next day at the
    // end.
    const bool explicitDay =
        contains(lower, "today") || contains(lower, "tomorrow") || p.datePresent.search(lower) || weekdayBase;

    const auto clock = clockTime(lower);
    // Without a clock time no hour is made up: the whole text must then be readable as a date by
    // itself.
    if (!clock) {
        auto t = AgentDate::parse(trimmed);
        return t ? instantAtSeconds(secondsOf(*t)) : std::nullopt;
    }

    std::optional<Instant> base;
    // The day is chosen in a fixed order: a written date, "tomorrow", a weekday, and finally
    // today. A written date that cannot be parsed falls through to the next.
    if (auto dateText = firstMatch(p.dateCapture, lower, 1)) base = AgentDate::parse(*dateText);
    if (!base && contains(lower, "tomorrow")) {
        base = calendar.startOfDay(now, 1);
        if (!base) base = now;
    }
    if (!base) base = weekdayBase;
    if (!base) base = calendar.startOfDay(now);
    if (!base) return std::nullopt;

    // Only the calendar date of the base is used; its own time of day is replaced by the clock
    // time found in the text.
    const auto day = calendar.dateOf(*base);
    if (!day) return std::nullopt;
    const auto candidate = calendar.strictTime(*day, clock->hour, clock->minute);
    // Also reached when a clock change skips the asked wall time on that date; the result is
    // nothing, not a shifted time.
    if (!candidate) return std::nullopt;
    // A named day is kept even when the moment has passed, so "today at 9" said at 10:00 returns
    // 09:00. Otherwise the time must lie strictly after now.
    if (explicitDay || *candidate > now) return candidate;
    // Moves by a calendar day, not by 24 hours, so 09:00 stays 09:00 when the clocks change
    // overnight.
    if (auto later = calendar.nextDay(*candidate)) return later;
    return candidate;
}

}  // namespace zorvy::ReminderTools
