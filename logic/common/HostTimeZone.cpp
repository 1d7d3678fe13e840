/*
 * Asks ICU for the host's zone name and formats instants as UTC text with plain day and second
 * arithmetic, without a time zone lookup.
 */
#include "common/HostTimeZone.h"

#include "common/CivilDays.h"

#include <unicode/timezone.h>

#include <cstdio>
#include <memory>

namespace zorvy::HostTimeZone {

std::string identifier() {
    std::unique_ptr<icu::TimeZone> zone(icu::TimeZone::detectHostTimeZone());
    icu::UnicodeString id;
    if (zone) zone->getID(id);
    icu::UnicodeString canonical;
    UErrorCode status = U_ZERO_ERROR;
    icu::TimeZone::getCanonicalID(id, canonical, status);
    // A zone that ICU can't canonicalise keeps the name it was detected under. Only an empty name
    // or ICU's own unknown zone becomes "Etc/GMT".
    if (U_FAILURE(status) || canonical.isEmpty()) canonical = id;
    std::string out;
    canonical.toUTF8String(out);
    return out.empty() || out == "Etc/Unknown" ? "Etc/GMT" : out;
}

std::string internetUTC(Instant instant) {
    using namespace std::chrono;
    const auto secs = floor<seconds>(instant).time_since_epoch().count();
    std::int64_t days = secs / 86400;
    std::int64_t rest = secs % 86400;
    // Division truncates toward zero, so instants before the epoch need a correction: -1 second
    // gives day 0 and rest -1, which become day -1 and rest 86399, or 23:59:59.
    if (rest < 0) {
        rest += 86400;
        --days;
    }
    const civil::Date date = civil::civilFromDays(days);
    char buffer[48];
    std::snprintf(buffer, sizeof buffer, "%04lld-%02u-%02uT%02lld:%02lld:%02lldZ", static_cast<long long>(date.year),
                  date.month, date.day, static_cast<long long>(rest / 3600), static_cast<long long>(rest / 60 % 60),
                  static_cast<long long>(rest % 60));
    return buffer;
}

}  // namespace zorvy::HostTimeZone
