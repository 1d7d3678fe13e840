#pragma once
// Levels of the lifetime XP total: level L costs 100 + 50 × (L − 1) XP to leave (a level
// below 1 costs as much as level 1). Pure functions; results saturate at the 64-bit range.
#include <cstdint>

namespace zorvy::QuestMath {

// XP needed to go from `level` to the next.
std::int64_t xpToAdvance(std::int64_t level);
// XP total at which `level` begins (0 up to level 1).
std::int64_t xpFloor(std::int64_t level);
// The level of an XP total, at least 1 (a total below 100, negative ones too, is level 1).
std::int64_t level(std::int64_t xp);

struct LevelProgress {
    std::int64_t earned = 0;  // XP earned inside the current level
    std::int64_t needed = 0;  // XP needed to leave it
    bool operator==(const LevelProgress&) const = default;
};
LevelProgress levelProgress(std::int64_t xp);

}  // namespace zorvy::QuestMath
