#pragma once
#include <array>
#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace zorvy {

// The tool family the user pinned for a turn, or auto. The raw value is the stable
// identifier (stored and compared); the label is what the interface shows.
// Stored by raw value: never rename a raw value.
enum class ToolSelection {
    automatic,  // raw value "auto"
    files,
    terminal,
    telegram,
    instagram,
    gmail,
    google,
    calendar,
    reminders,
    quests,
    slack,
    discord,
    x,
};

namespace ToolSelections {
// Every case in interface order.
inline constexpr std::array<ToolSelection, 13> allCases = {
    ToolSelection::automatic, ToolSelection::files,     ToolSelection::terminal,
    ToolSelection::telegram,  ToolSelection::instagram, ToolSelection::gmail,
    ToolSelection::google,    ToolSelection::calendar,  ToolSelection::reminders,
    ToolSelection::quests,    ToolSelection::slack,     ToolSelection::discord,
    ToolSelection::x,
};
// The case whose raw value equals `raw` exactly, or nothing.
std::optional<ToolSelection> fromRawValue(std::string_view raw);
std::string rawValue(ToolSelection selection);
// Same as rawValue.
inline std::string id(ToolSelection selection) { return rawValue(selection); }
std::string label(ToolSelection selection);
// The system line for an explicit choice; the empty text for auto.
std::string systemInstruction(ToolSelection selection);
}  // namespace ToolSelections

}  // namespace zorvy

template <>
struct std::hash<zorvy::ToolSelection> {
    std::size_t operator()(zorvy::ToolSelection s) const noexcept {
        return std::hash<std::string>{}(zorvy::ToolSelections::rawValue(s));
    }
};
