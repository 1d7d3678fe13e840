/*
 * Converts between instants and their stored text. Writing counts whole microseconds from the
 * epoch, shifts them by the host zone's offset at that instant and prints the calendar fields with
 * that offset. Reading first tries the fixed 32-byte layout by hand, then a list of ICU patterns
 * in the host zone, and last two patterns read against GMT. The first reading that succeeds wins,
 * and results outside the clock's range come back as nothing.
 */
#include "common/AgentDate.h"

#include "common/CivilDays.h"

#include "common/Text.h"

#include <unicode/smpdtfmt.h>
#include <unicode/timezone.h>

#include <cmath>
#include <cstdio>
#include <memory>

namespace zorvy::AgentDate {

namespace {

using namespace std::chrono;

// The host's current zone, read anew so a change of TZ is followed at the next call.
std::unique_ptr<icu::TimeZone> currentZone() {
    std::unique_ptr<icu::TimeZone> tz(icu::TimeZone::detectHostTimeZone());
    // getGMT returns a zone that ICU owns, so it is cloned before the unique_ptr takes ownership
    // and later deletes it.
    if (!tz) tz.reset(icu::TimeZone::getGMT()->clone());
    return tz;
}

// Offset from UTC in seconds of `zone` at the instant `ms` (milliseconds since epoch).
int offsetSeconds(const icu::TimeZone& zone, double ms) {
    int32_t raw = 0, dst = 0;
    UErrorCode status = U_ZERO_ERROR;
    // The false says that ms is UTC rather than local wall time, so the hour repeated when summer
    // time ends is not ambiguous. ICU gives the standard offset and the summer-time part
    // separately, in milliseconds: -18000000 and 3600000 add up to -14400 seconds.
    zone.getOffset(ms, false, raw, dst, status);
    if (U_FAILURE(status)) return 0;
    return (raw + dst) / 1000;
}

using civil::daysFromCivil;

using civil::daysInMonth;
using civil::digitsAt;

// The instant `micros` microseconds after the epoch, or nothing outside the range of the
// clock's nanosecond ticks (about the years 1678 to 2261).
std::optional<Instant> fromMicroseconds(double micros) {
    // 9.2e15 microseconds are 9.2e18 nanoseconds, just under the largest 64-bit value of about
    // 9.223e18. Without this limit the cast to nanosecond ticks could overflow.
    constexpr double limit = 9.2e15;
    if (!std::isfinite(micros) || micros < -limit || micros > limit) return std::nullopt;
    return Instant(duration_cast<system_clock::duration>(microseconds(std::llround(micros))));
}

// The write format, read without ICU: the common case of every stored timestamp.
std::optional<Instant> parseWriteFormat(std::string_view s) {
    // yyyy-MM-ddTHH:mm:ss.SSSSSS+HH:MM  (32 bytes)
    if (s.size() != 32 || s[4] != '-' || s[7] != '-' || s[10] != 'T' || s[13] != ':' || s[16] != ':' ||
        s[19] != '.' || (s[26] != '+' && s[26] != '-') || s[29] != ':')
        return std::nullopt;
    int y, mo, d, h, mi, sec, frac, oh, om;
    if (!digitsAt(s, 0, 4, y) || !digitsAt(s, 5, 2, mo) || !digitsAt(s, 8, 2, d) || !digitsAt(s, 11, 2, h) ||
        !digitsAt(s, 14, 2, mi) || !digitsAt(s, 17, 2, sec) || !digitsAt(s, 20, 6, frac) || !digitsAt(s, 27, 2, oh) ||
        !digitsAt(s, 30, 2, om))
        return std::nullopt;
    if (mo < 1 || mo > 12 || d < 1 || static_cast<unsigned>(d) > daysInMonth(y, static_cast<unsigned>(mo)) ||
        h > 23 || mi > 59 || sec > 59 || oh > 23 || om > 59)
        return std::nullopt;
    std::int64_t days = daysFromCivil(y, static_cast<unsigned>(mo), static_cast<unsigned>(d));
    std::int64_t secs = days * 86400 + h * 3600 + mi * 60 + sec;
    // Local time is UTC plus the offset, so the offset is subtracted below: 12:00 at +02:00
    // becomes 10:00 UTC.
    std::int64_t offset = (oh * 3600 + om * 60) * (s[26] == '-' ? -1 : 1);
    // Only the range is tested in floating point; the result is built from integers, so all six
    // fraction digits survive. The fraction can be left out of the test because it adds less than
    // a second and the limit leaves far more room than that.
    if (!fromMicroseconds(static_cast<double>(secs - offset) * 1e6)) return std::nullopt;
    const std::int64_t micros = (secs - offset) * 1000000 + frac;
    return Instant(duration_cast<system_clock::duration>(microseconds(micros)));
}

std::optional<Instant> parseWith(const char* pattern, const icu::TimeZone& zone, const icu::UnicodeString& text) {
    UErrorCode status = U_ZERO_ERROR;
    icu::SimpleDateFormat fmt(icu::UnicodeString(pattern), icu::Locale("en_US_POSIX"), status);
    if (U_FAILURE(status)) return std::nullopt;
    fmt.setTimeZone(zone);
    // Strict parsing refuses impossible fields such as 30 February instead of rolling them over
    // into the next month.
    fmt.setLenient(false);
    icu::ParsePosition pos(0);
    UDate date = fmt.parse(text, pos);
    // The pattern must use up the whole text. Otherwise a short pattern such as "yyyy-MM-dd" would
    // accept the beginning of a longer text and drop the rest.
    if (pos.getErrorIndex() >= 0 || pos.getIndex() != text.length()) return std::nullopt;
    return fromMicroseconds(date * 1000.0);
}

}  // namespace

std::int64_t microsecondsSinceEpoch(Instant instant) {
    return duration_cast<microseconds>(instant.time_since_epoch()).count();
}

std::string isoString(Instant instant) {
    auto zone = currentZone();
    std::int64_t micros = microsecondsSinceEpoch(instant);
    // Rounds down, not towards zero, so the fraction is never negative before 1970. For micros =
    // -1 this gives secs = -1 and frac = 999999.
    std::int64_t secs = micros >= 0 ? micros / 1000000 : -((-micros + 999999) / 1000000);
    std::int64_t frac = micros - secs * 1000000;
    int offset = offsetSeconds(*zone, static_cast<double>(secs) * 1000.0);
    std::int64_t local = secs + offset;
    // The same rounding down for days: local = -1 gives day -1 and rem = 86399, which prints as
    // 23:59:59 of the day before the epoch.
    std::int64_t days = local >= 0 ? local / 86400 : -((-local + 86399) / 86400);
    std::int64_t rem = local - days * 86400;
    std::int64_t y;
    unsigned m, d;
    const civil::Date date = civil::civilFromDays(days);
    y = date.year;
    m = date.month;
    d = date.day;
    // The sign is printed on its own, so hours and minutes are split from the absolute value:
    // -12600 seconds becomes "-03:30".
    int absOffset = offset < 0 ? -offset : offset;
    char buf[64];
    std::snprintf(buf, sizeof buf, "%04lld-%02u-%02uT%02lld:%02lld:%02lld.%06lld%c%02d:%02d", static_cast<long long>(y),
                  m, d, static_cast<long long>(rem / 3600), static_cast<long long>(rem % 3600 / 60),
                  static_cast<long long>(rem % 60), static_cast<long long>(frac), offset < 0 ? '-' : '+',
                  absOffset / 3600, absOffset % 3600 / 60);
    return buf;
}

std::optional<Instant> parse(std::string_view raw) {
    std::string s = text::replaceAll(text::trimWhitespace(raw), " ", "T");
    if (s.empty()) return std::nullopt;
    // A miss here does not mean the text is invalid, only that it is not in the exact write
    // format; the slower ICU patterns still get their turn.
    if (auto fast = parseWriteFormat(s)) return fast;

    auto zone = currentZone();
    icu::UnicodeString u = icu::UnicodeString::fromUTF8(s);
    static const char* patterns[] = {
        "yyyy-MM-dd'T'HH:mm:ss.SSSSSSxxxxx", "yyyy-MM-dd'T'HH:mm:ss.SSSxxxxx", "yyyy-MM-dd'T'HH:mm:ssxxxxx",
        "yyyy-MM-dd'T'HH:mm:ss.SSSSSS",      "yyyy-MM-dd'T'HH:mm:ss.SSS",      "yyyy-MM-dd'T'HH:mm:ss",
        "yyyy-MM-dd'T'HH:mm",                "yyyy-MM-dd",
    };
    for (const char* p : patterns) {
        if (auto r = parseWith(p, *zone, u)) return r;
    }
    // ISO 8601 internet date-time: "Z" or an offset with a colon, with and without fractions.
    auto gmt = std::unique_ptr<icu::TimeZone>(icu::TimeZone::getGMT()->clone());
    if (auto r = parseWith("yyyy-MM-dd'T'HH:mm:ss.SSSXXX", *gmt, u)) return r;
    if (auto r = parseWith("yyyy-MM-dd'T'HH:mm:ssXXX", *gmt, u)) return r;
    return std::nullopt;
}

}  // namespace zorvy::AgentDate
