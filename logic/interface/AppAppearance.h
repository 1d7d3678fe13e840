#pragma once
// The user's appearance choice and the colour scheme it asks the windows for. Pure; any
// thread. `AppAppearance` stores nothing: whoever holds the choice keeps it in the user
// defaults under "appearance".
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace zorvy {

enum class ColorScheme { light, dark };

class AppAppearance {
public:
    enum Value { system, light, dark };

    constexpr AppAppearance(Value value) : value_(value) {}
    constexpr operator Value() const { return value_; }

    static constexpr std::array<Value, 3> allCases{system, light, dark};

    // Exact, case-sensitive match of "system", "light", "dark".
    static std::optional<AppAppearance> fromRawValue(std::string_view raw);
    std::string_view rawValue() const;
    std::string_view id() const { return rawValue(); }
    // The picker's label, translated with `tr`.
    std::string label() const;
    // The scheme the windows are asked for; nothing for `system` (follow the desktop).
    std::optional<ColorScheme> colorScheme() const;
    // The scheme the windows draw in, given what the desktop reports.
    ColorScheme effectiveScheme(ColorScheme desktop) const { return colorScheme().value_or(desktop); }

    static constexpr std::string_view defaultsKey = "appearance";

private:
    Value value_;
};

// The desktop portal's "org.freedesktop.appearance" "color-scheme" value: 1 asks for dark;
// 0 (no preference), 2 (light), any other value or no value at all read as light.
ColorScheme colorSchemeFromPortal(std::optional<std::uint32_t> value);

}  // namespace zorvy
