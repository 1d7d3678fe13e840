// Appearance, palette, brand resource lookup and the symbol table.
#include "interface/AppAppearance.h"
#include "interface/BrandResources.h"
#include "interface/SymbolNames.h"
#include "interface/ThemePalette.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

// Raw values match in exact case, so "Dark" and the empty string give nothing. The system setting
// has no scheme of its own and takes the one passed in. Light and dark are each asked with the
// opposite scheme, so a setting that was ignored would show.
TEST(AppAppearance, ParsesExactRawValuesAndAsksForItsScheme) {
    EXPECT_EQ(AppAppearance::fromRawValue("dark"), AppAppearance(AppAppearance::dark));
    EXPECT_FALSE(AppAppearance::fromRawValue("Dark"));
    EXPECT_FALSE(AppAppearance::fromRawValue(""));
    EXPECT_FALSE(AppAppearance(AppAppearance::system).colorScheme());
    EXPECT_EQ(AppAppearance(AppAppearance::system).effectiveScheme(ColorScheme::dark), ColorScheme::dark);
    EXPECT_EQ(AppAppearance(AppAppearance::light).effectiveScheme(ColorScheme::dark), ColorScheme::light);
    EXPECT_EQ(AppAppearance(AppAppearance::dark).effectiveScheme(ColorScheme::light), ColorScheme::dark);
}

// A missing value, the other small numbers and an out-of-range 7 all fall back to light.
TEST(AppAppearance, ReadsOnlyPortalValueOneAsDark) {
    EXPECT_EQ(colorSchemeFromPortal(1), ColorScheme::dark);
    for (auto value : {std::optional<std::uint32_t>{}, std::optional<std::uint32_t>{0}, std::optional<std::uint32_t>{2},
                       std::optional<std::uint32_t>{7}})
        EXPECT_EQ(colorSchemeFromPortal(value), ColorScheme::light);
}

TEST(ThemePalette, ResolvesEachColourPerScheme) {
    using C = ThemeColor;
    // Colours are compared exactly, so a changed shade in the palette has to be changed here as
    // well. Border, hover and selection are black in light and white in dark with a low last
    // component; accent is the same in both.
    struct Case { C color; ThemeRGBA light; ThemeRGBA dark; };
    const Case cases[] = {
        {C::textPrimary, {0.08, 0.08, 0.08, 1}, {0.94, 0.94, 0.94, 1}},
        {C::border, {0, 0, 0, 0.11}, {1, 1, 1, 0.08}},
        {C::hover, {0, 0, 0, 0.05}, {1, 1, 1, 0.06}},
        {C::selection, {0, 0, 0, 0.08}, {1, 1, 1, 0.1}},
        {C::sidebar, {0.955, 0.955, 0.955, 1}, {0.094, 0.094, 0.094, 1}},
        {C::userBubble, {0.89, 0.89, 0.89, 1}, {0.22, 0.22, 0.22, 1}},
        {C::accent, {0.30, 0.78, 0.55, 1}, {0.30, 0.78, 0.55, 1}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(themeColor(c.color, ColorScheme::light), c.light) << themeColorName(c.color);
        EXPECT_EQ(themeColor(c.color, ColorScheme::dark), c.dark) << themeColorName(c.color);
    }
}

// The steps build on each other: the name is first absent, then found at the top level, then found
// in the subfolder although the top-level file is still there.
TEST(BrandResources, PrefersTheResourcesSubfolderThenTheTopLevel) {
    testing::TempDir dir;
    EXPECT_FALSE(findBrandResource(dir.path(), "ZorvyLogo"));
    testing::writeFile(dir / "ZorvyMark.png", "top");
    EXPECT_EQ(findBrandResource(dir.path(), "ZorvyMark"), dir / "ZorvyMark.png");
    testing::writeFile(dir / "Resources" / "ZorvyMark.png", "inner");
    EXPECT_EQ(findBrandResource(dir.path(), "ZorvyMark"), dir.path() / "Resources" / "ZorvyMark.png");
    // A directory with the right name must not pass for an image, so the lookup has to check for
    // more than existence.
    std::filesystem::create_directories(dir / "Resources" / "AppIcon.png");
    EXPECT_FALSE(findBrandResource(dir.path(), "AppIcon"));
}

TEST(SymbolNames, MapsEverySymbolOnceInSortedOrder) {
    const auto table = symbolTable();
    // A strict comparison of neighbours proves both the order and the absence of duplicates: two
    // equal names side by side would fail. Starting at 1 keeps an empty table from being indexed.
    for (std::size_t i = 1; i < table.size(); ++i) EXPECT_LT(table[i - 1].first, table[i].first);
    EXPECT_EQ(tablerIconForSymbol("sparkle"), "outline/sparkles");
    EXPECT_EQ(tablerIconForSymbol("checkmark.circle.fill"), "filled/circle-check");
    EXPECT_FALSE(tablerIconForSymbol("no.such.symbol"));
}

}  // namespace
}  // namespace zorvy
