#include "goals/QuestMath.h"

#include <cmath>
#include <limits>

namespace zorvy::QuestMath {

namespace {

using Wide = __int128;

std::int64_t saturated(Wide v) {
    constexpr auto max = std::numeric_limits<std::int64_t>::max();
    constexpr auto min = std::numeric_limits<std::int64_t>::min();
    return v > max ? max : v < min ? min : static_cast<std::int64_t>(v);
}

// 100 n + 25 n (n - 1) = 25 n (n + 3): the floor of level n + 1.
Wide floorAfter(Wide n) { return 25 * n * (n + 3); }

}  // namespace

std::int64_t xpToAdvance(std::int64_t level) {
    const Wide steps = level > 1 ? static_cast<Wide>(level) - 1 : 0;
    return saturated(100 + 50 * steps);
}

std::int64_t xpFloor(std::int64_t level) {
    if (level <= 1) return 0;
    // Beyond this level the floor exceeds the 64-bit range anyway.
    if (level > 1'000'000'000) return std::numeric_limits<std::int64_t>::max();
    return saturated(floorAfter(static_cast<Wide>(level) - 1));
}

std::int64_t level(std::int64_t xp) {
    if (xp < 100) return 1;
    // The largest n with 25 n (n + 3) <= xp, from the quadratic's root, then corrected.
    Wide n = static_cast<Wide>(std::floor((std::sqrt(9.0 + 4.0 * static_cast<double>(xp) / 25.0) - 3.0) / 2.0));
    if (n < 0) n = 0;
    while (n > 0 && floorAfter(n) > xp) --n;
    while (floorAfter(n + 1) <= xp) ++n;
    return static_cast<std::int64_t>(n + 1);
}

LevelProgress levelProgress(std::int64_t xp) {
    const std::int64_t l = level(xp);
    return LevelProgress{saturated(static_cast<Wide>(xp) - xpFloor(l)), xpToAdvance(l)};
}

}  // namespace zorvy::QuestMath
