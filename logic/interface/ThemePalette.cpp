/*
 * Turns a palette colour and a scheme into RGBA numbers, and a palette colour into its name.
 * themeColor answers the accent itself and takes the other colours from a constant table of grey
 * levels and alphas. A ThemeColor without a case in the two switches would come out as opaque
 * black and be named accent.
 */
#include "interface/ThemePalette.h"

namespace zorvy {
namespace {

struct Adaptive {
    double lightWhite, lightAlpha, darkWhite, darkAlpha;
};

constexpr Adaptive adaptive(ThemeColor color) {
    switch (color) {
        case ThemeColor::sidebar: return {0.955, 1, 0.094, 1};
        case ThemeColor::chat: return {1.0, 1, 0.129, 1};
        case ThemeColor::input: return {0.93, 1, 0.184, 1};
        case ThemeColor::elevated: return {0.965, 1, 0.16, 1};
        // Hover, selection and border are black in light and white in dark with a low alpha, so
        // they tint what lies beneath: hover in light is black at 5%.
        case ThemeColor::hover: return {0, 0.05, 1, 0.06};
        case ThemeColor::selection: return {0, 0.08, 1, 0.1};
        case ThemeColor::border: return {0, 0.11, 1, 0.08};
        case ThemeColor::textPrimary: return {0.08, 1, 0.94, 1};
        case ThemeColor::textSecondary: return {0.38, 1, 0.6, 1};
        case ThemeColor::textTertiary: return {0.54, 1, 0.42, 1};
        case ThemeColor::userBubble: return {0.89, 1, 0.22, 1};
        case ThemeColor::accent: break;
    }
    return {0, 1, 0, 1};
}

}  // namespace

ThemeRGBA themeColor(ThemeColor color, ColorScheme scheme) {
    // Must come before the table lookup, which has no accent row and would give black.
    if (color == ThemeColor::accent) return {0.30, 0.78, 0.55, 1};
    const Adaptive a = adaptive(color);
    const bool dark = scheme == ColorScheme::dark;
    const double white = dark ? a.darkWhite : a.lightWhite;
    // One grey fills all three channels: chat in dark gives 0.129, 0.129, 0.129 with alpha 1.
    return {white, white, white, dark ? a.darkAlpha : a.lightAlpha};
}

std::string_view themeColorName(ThemeColor color) {
    switch (color) {
        case ThemeColor::sidebar: return "sidebar";
        case ThemeColor::chat: return "chat";
        case ThemeColor::input: return "input";
        case ThemeColor::elevated: return "elevated";
        case ThemeColor::hover: return "hover";
        case ThemeColor::selection: return "selection";
        case ThemeColor::border: return "border";
        case ThemeColor::textPrimary: return "textPrimary";
        case ThemeColor::textSecondary: return "textSecondary";
        case ThemeColor::textTertiary: return "textTertiary";
        case ThemeColor::userBubble: return "userBubble";
        case ThemeColor::accent: break;
    }
    return "accent";
}

}  // namespace zorvy
