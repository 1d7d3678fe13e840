/*
 * Converts the appearance choice to and from its raw text, and into a picker label and a colour
 * scheme. fromRawValue and rawValue must use the same three words, or a stored choice would not
 * read back.
 */
#include "interface/AppAppearance.h"

#include "interface/AppLanguage.h"

namespace zorvy {

std::optional<AppAppearance> AppAppearance::fromRawValue(std::string_view raw) {
    if (raw == "system") return AppAppearance(system);
    if (raw == "light") return AppAppearance(light);
    if (raw == "dark") return AppAppearance(dark);
    return std::nullopt;
}

std::string_view AppAppearance::rawValue() const {
    switch (value_) {
        case light: return "light";
        case dark: return "dark";
        case system: break;
    }
    return "system";
}

std::string AppAppearance::label() const {
    switch (value_) {
        case light: return tr("Light");
        case dark: return tr("Dark");
        case system: break;
    }
    return tr("System");
}

std::optional<ColorScheme> AppAppearance::colorScheme() const {
    switch (value_) {
        case light: return ColorScheme::light;
        case dark: return ColorScheme::dark;
        case system: break;
    }
    return std::nullopt;
}

// An empty optional never equals 1u, so a missing value takes the light branch without a separate
// check.
ColorScheme colorSchemeFromPortal(std::optional<std::uint32_t> value) {
    return value == 1u ? ColorScheme::dark : ColorScheme::light;
}

}  // namespace zorvy
