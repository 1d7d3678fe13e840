/*
 * Formats sizes and durations along two paths: English uses plain printf-style text or
 * formatFileByteCount, and other languages go through ICU's number formatter. Gigabytes and
 * milliseconds fall back to the English form when ICU returns nothing. Byte counts choose their
 * own unit first, since ICU only formats the unit it is given.
 */
#include "interface/ShownNumbers.h"

#include "common/ByteCountFormat.h"
#include "common/IcuText.h"

#include <unicode/measunit.h>
#include <unicode/numberformatter.h>

#include <cmath>
#include <cstdio>
#include <string_view>

namespace zorvy {

namespace {

namespace number = icu::number;

// `value` in `unit` as the language writes it, with `fraction` the digits after the
// separator; none when ICU cannot format it.
std::string formatted(double value, const icu::MeasureUnit& unit, UNumberUnitWidth width,
                      const number::Precision& fraction, AppLanguage language) {
    UErrorCode status = U_ZERO_ERROR;
    const icu::Locale locale(std::string(language.localeIdentifier()).c_str());
    const auto formatter = number::NumberFormatter::withLocale(locale)
                               .unit(unit)
                               .unitWidth(width)
                               .precision(fraction)
                               .grouping(UNUM_GROUPING_OFF);
    // ICU calls do nothing once status holds a failure, so a single check after the chain covers
    // both formatting and conversion.
    const icu::UnicodeString text = formatter.formatDouble(value, status).toString(status);
    if (U_FAILURE(status)) return {};
    return text::toUtf8(text);
}

std::string fixed(double value, int fractionDigits) {
    char buffer[64];
    // The precision argument comes before the value, as "%.*f" requires; output beyond 63
    // characters is cut instead of overrunning the buffer.
    std::snprintf(buffer, sizeof buffer, "%.*f", fractionDigits, value);
    return buffer;
}

}  // namespace

std::string shownGigabytes(double gigabytes, int fractionDigits, AppLanguage language) {
    if (language != AppLanguage::english) {
        std::string text = formatted(gigabytes, icu::MeasureUnit::getGigabyte(), UNUM_UNIT_WIDTH_SHORT,
                                     number::Precision::fixedFraction(fractionDigits), language);
        if (!text.empty()) return text;
    }
    return fixed(gigabytes, fractionDigits) + " GB";
}

std::string shownMemoryRequirement(std::int64_t gigabytes, AppLanguage language) {
    const std::string size = shownGigabytes(double(gigabytes), 0, language);
    return formatPlaceholders(language.text("%@ RAM"), {std::string_view(size)});
}

std::string shownByteCount(std::int64_t bytes, AppLanguage language) {
    if (language == AppLanguage::english) return formatFileByteCount(bytes);
    // Converting to double before taking the absolute value avoids the overflow that negating the
    // smallest 64-bit integer would cause. Rounding then works on the magnitude, so negative sizes
    // round like positive ones.
    const double magnitude = std::fabs(double(bytes));
    const double sign = bytes < 0 ? -1 : 1;
    if (bytes == 0) return formatted(0, icu::MeasureUnit::getKilobyte(), UNUM_UNIT_WIDTH_SHORT,
                                     number::Precision::integer(), language);
    if (magnitude < 1000)
        return formatted(sign * magnitude, icu::MeasureUnit::getByte(), UNUM_UNIT_WIDTH_FULL_NAME,
                         number::Precision::integer(), language);
    // The unit and the rounding of formatFileByteCount: the first unit in which the value,
    // rounded to that unit's decimals, stays below 1000.
    const icu::MeasureUnit units[] = {icu::MeasureUnit::getKilobyte(), icu::MeasureUnit::getMegabyte(),
                                      icu::MeasureUnit::getGigabyte(), icu::MeasureUnit::getTerabyte(),
                                      icu::MeasureUnit::getPetabyte(), icu::MeasureUnit::getPetabyte()};
    // Runs parallel to units; the sixth entry is the exabyte step, which borrows the petabyte
    // unit.
    const int decimals[] = {0, 1, 2, 2, 2, 2};
    std::size_t unit = 0;
    double value = magnitude / 1000;
    for (;;) {
        const double scale = std::pow(10.0, decimals[unit]);
        // Rounding is tested before the unit is accepted. For 999,950 bytes, 999.95 KB rounds to
        // 1000, so the loop moves on and 0.99995 MB rounds to 1 MB. The division below uses the
        // unrounded value, so rounding errors do not add up.
        const double rounded = std::round(value * scale) / scale;
        // The second condition ends the loop at the last entry, whatever the size.
        if (rounded < 1000 || unit + 1 == std::size(units)) {
            value = rounded;
            break;
        }
        value /= 1000;
        ++unit;
    }
    // Exabytes have no unit of their own in ICU: shown as thousands of petabytes.
    if (unit == 5) value *= 1000;
    // maxFraction sets an upper limit only, so 1.5 keeps its digit and 2.0 is written as 2.
    return formatted(sign * value, units[unit], UNUM_UNIT_WIDTH_SHORT, number::Precision::maxFraction(decimals[unit]),
                     language);
}

std::string shownMilliseconds(double milliseconds, AppLanguage language) {
    if (language != AppLanguage::english) {
        std::string text = formatted(milliseconds, icu::MeasureUnit::getMillisecond(), UNUM_UNIT_WIDTH_SHORT,
                                     number::Precision::integer(), language);
        if (!text.empty()) return text;
    }
    return fixed(milliseconds, 0) + " ms";
}

}  // namespace zorvy
