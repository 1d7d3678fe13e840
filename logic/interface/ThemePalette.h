#pragma once
// The interface palette as numbers: every adaptive colour is a grey level (0 black, 1 white)
// with an alpha for the light and for the dark scheme; the accent is one sRGB colour in both.
// Pure; any thread. The Qt theme turns these into colours.
#include "interface/AppAppearance.h"

#include <array>
#include <string_view>

namespace zorvy {

enum class ThemeColor {
    sidebar, chat, input, elevated, hover, selection, border,
    textPrimary, textSecondary, textTertiary, userBubble, accent,
};

struct ThemeRGBA {
    double red = 0, green = 0, blue = 0, alpha = 1;
    friend bool operator==(const ThemeRGBA&, const ThemeRGBA&) = default;
};

inline constexpr std::array<ThemeColor, 12> kThemeColors{
    ThemeColor::sidebar, ThemeColor::chat, ThemeColor::input, ThemeColor::elevated,
    ThemeColor::hover, ThemeColor::selection, ThemeColor::border, ThemeColor::textPrimary,
    ThemeColor::textSecondary, ThemeColor::textTertiary, ThemeColor::userBubble, ThemeColor::accent,
};

// The colour's value in `scheme`.
ThemeRGBA themeColor(ThemeColor color, ColorScheme scheme);
// The colour's name as QML sees it ("sidebar", "textPrimary", …).
std::string_view themeColorName(ThemeColor color);

}  // namespace zorvy
