#pragma once
// Reading numbers out of TDLib objects: a JSON number of any form (integer or floating
// point) counts; anything else, or a value outside the signed 64-bit range, is absent.
#include "common/JSONText.h"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string_view>

namespace zorvy {

inline std::optional<std::int64_t> tdInteger(const Json& value) {
    if (value.is_number_float()) {
        const double d = value.get<double>();
        if (!std::isfinite(d) || d < -9.2e18 || d > 9.2e18) return std::nullopt;
        return static_cast<std::int64_t>(d);
    }
    if (value.is_number_unsigned()) {
        const auto u = value.get<std::uint64_t>();
        if (u > static_cast<std::uint64_t>(INT64_MAX)) return std::nullopt;
        return static_cast<std::int64_t>(u);
    }
    if (value.is_number_integer()) return value.get<std::int64_t>();
    return std::nullopt;
}

inline std::optional<std::int64_t> tdInteger(const Json& object, std::string_view key) {
    if (!object.is_object()) return std::nullopt;
    auto it = object.find(key);
    if (it == object.end()) return std::nullopt;
    return tdInteger(*it);
}

}  // namespace zorvy
