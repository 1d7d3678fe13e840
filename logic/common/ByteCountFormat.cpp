/*
 * Formats a byte count by dividing by 1000 until the rounded value fits the unit, then printing it
 * with that unit's precision.
 */
#include "common/ByteCountFormat.h"

#include <cmath>
#include <cstdio>

namespace zorvy {

std::string formatFileByteCount(std::int64_t bytes) {
    if (bytes == 0) return "Zero KB";
    const bool negative = bytes < 0;
    // Converted before negating, because the most negative 64-bit integer has no positive
    // counterpart.
    const long double magnitude = negative ? -static_cast<long double>(bytes) : static_cast<long double>(bytes);
    const std::string sign = negative ? "-" : "";
    if (magnitude < 1000) {
        const auto whole = static_cast<long long>(magnitude);
        return sign + std::to_string(whole) + (whole == 1 ? " byte" : " bytes");
    }
    static const char* const units[] = {"KB", "MB", "GB", "TB", "PB", "EB"};
    static const int decimals[] = {0, 1, 2, 2, 2, 2};
    std::size_t unit = 0;
    long double value = magnitude / 1000;
    for (;;) {
        const long double scale = std::pow(10.0L, decimals[unit]);
        // The rounded value decides the unit, so 999999 bytes, which would round to 1000 KB, moves
        // on and prints as "1 MB".
        const long double rounded = std::round(value * scale) / scale;
        if (rounded < 1000 || unit + 1 == std::size(units)) {
            value = rounded;
            break;
        }
        value /= 1000;
        ++unit;
    }
    char buffer[64];
    std::snprintf(buffer, sizeof buffer, "%.*Lf", decimals[unit], value);
    std::string number = buffer;
    // Zeros are dropped only after a decimal point; otherwise "100" KB would shrink to "1".
    if (number.find('.') != std::string::npos) {
        while (number.back() == '0') number.pop_back();
        if (number.back() == '.') number.pop_back();
    }
    return sign + number + " " + units[unit];
}

}  // namespace zorvy
