#pragma once
// The companion characters a goal can have, the moments at which a companion or the coach
// speaks, and the coach's voice. Stateless; line picks use the process's random source.
#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace zorvy {

// Stored as its id text ("tav", "mira", "comet"); never renumber the cases' order, which is
// also the order of `allCompanions`.
enum class Companion { tav, mira, comet };

inline constexpr std::array<Companion, 3> allCompanions = {Companion::tav, Companion::mira, Companion::comet};

// The seven moments a companion or the coach speaks at; stored as the case name.
enum class CompanionEvent { goalCreated, taskCompleted, deadlineSoon, overdue, streakMilestone, goalCompleted, idleNudge };

struct AccentRGB {
    double red = 0, green = 0, blue = 0;
    bool operator==(const AccentRGB&) const = default;
};

namespace Companions {

std::string_view id(Companion c);
// Exact ids only; nothing for any other text (display names included).
std::optional<Companion> fromId(std::string_view id);
std::string_view displayName(Companion c);
// "Companion" followed by the display name: an image of the application's resources.
std::string artAssetName(Companion c);
std::string_view emoji(Companion c);
AccentRGB accentRGB(Companion c);

// From the whole category lowercased (not trimmed): tav for health, fitness and sport; comet
// for career, work, business, startup and finance; mira otherwise.
Companion suggested(std::string_view category);

// The companion's lines for `event`, in table order.
const std::vector<std::string>& lines(Companion c, CompanionEvent event);
// One line picked at random, never `avoiding` while the event has another line.
std::string line(Companion c, CompanionEvent event, const std::optional<std::string>& avoiding = std::nullopt);

}  // namespace Companions

std::string_view companionEventText(CompanionEvent event);
std::optional<CompanionEvent> companionEventFromText(std::string_view text);

// The coach of the goals screen.
namespace BotVoice {
const std::vector<std::string>& lines(CompanionEvent event);
std::string line(CompanionEvent event, const std::optional<std::string>& avoiding = std::nullopt);
}  // namespace BotVoice

}  // namespace zorvy
