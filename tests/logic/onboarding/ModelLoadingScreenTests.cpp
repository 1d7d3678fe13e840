/*
 * Checks the rows and texts shown while one local model replaces another. The tests build
 * LocalModel values from bare folder names, pass them to switchingScreen with the unload flag, and
 * compare the title and rows it returns. The name alone decides whether a row shows a tier's label
 * and tagline or a label made from the folder name.
 */
#include "onboarding/ModelLoadingScreen.h"

#include "interface/UserDefaults.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

LocalModel folder(const std::string& name) {
    return LocalModel("/models/" + name, name, "/models/" + name, "qwen3", 1000, "test");
}

TEST(SwitchingScreen, RowsFollowThePreviousModelAndTheUnloadFlag) {
    const LocalModel lark = folder("qwen3.5-4b-mlx-4bit");
    const LocalModel wren = folder("qwen3.5-9b-mlx-4bit");
    using P = LoadingRowPhase;
    const LoadingRow larkUnloading{"\u26A1\uFE0F  Zorvy Lark", "Fast \u00B7 Everyday", "Unloading", P::unloading, 1};
    const LoadingRow larkUnloaded{"\u26A1\uFE0F  Zorvy Lark", "Fast \u00B7 Everyday", "Unloaded", P::done, 1};
    const LoadingRow wrenWaiting{"\U0001F9E0  Zorvy Wren", "Balanced \u00B7 Reliable", "Waiting", P::waiting, 0.55};
    const LoadingRow wrenLoading{"\U0001F9E0  Zorvy Wren", "Balanced \u00B7 Reliable", "Loading", P::loading, 1};
    struct Case {
        std::optional<LocalModel> from;
        bool unloaded;
        const char* title;
        std::vector<LoadingRow> rows;
    };
    // Without a previous model the flag changes nothing: one row, already loading. With lark
    // before wren, the flag moves both rows together, from unloading and waiting to unloaded and
    // loading, so the new model never shows as loading while the old one is still unloading.
    const Case cases[] = {
        {std::nullopt, true, "Starting Zorvy AI", {wrenLoading}},
        {std::nullopt, false, "Starting Zorvy AI", {wrenLoading}},
        {lark, false, "Switching model", {larkUnloading, wrenWaiting}},
        {lark, true, "Switching model", {larkUnloaded, wrenLoading}},
    };
    for (const auto& c : cases) {
        const auto screen = switchingScreen(c.from, wren, c.unloaded);
        EXPECT_EQ(screen.title, c.title);
        EXPECT_EQ(screen.rows, c.rows) << c.title << " unloaded=" << c.unloaded;
    }
}

TEST(SwitchingScreen, AFolderOutsideTheTiersShowsItsReadableName) {
    const auto screen = switchingScreen(std::nullopt, folder("my-llama-8b-instruct"), true);
    ASSERT_EQ(screen.rows.size(), 1u);
    // The two leading spaces are those that follow the emoji in a tier's label; here no emoji
    // stands before them. The words are capitalised and the "instruct" ending is dropped.
    EXPECT_EQ(screen.rows[0].label, "  My Llama 8B");
    EXPECT_EQ(screen.rows[0].tagline, "Local model");
}

TEST(SwitchingScreen, TaglinesAreInTheInterfaceLanguage) {
    testing::TempDir dir;
    UserDefaults defaults{dir / "defaults.json"};
    UserDefaults::setStandard(&defaults);
    defaults.set("appLanguage", "ru");
    const auto tier = switchingScreen(std::nullopt, folder("qwen3.5-9b-mlx-4bit"), true);
    const auto own = switchingScreen(std::nullopt, folder("my-llama-8b-instruct"), true);
    // Cleared before the checks, since defaults is a local object; both screens were built while
    // the Russian setting was in force.
    UserDefaults::setStandard(nullptr);
    EXPECT_EQ(tier.rows.at(0).tagline, "Сбалансированная · Надёжная");
    EXPECT_EQ(own.rows.at(0).tagline, "Локальная модель");
}

TEST(SwitchingScreen, TextsNameTheComputer) {
    EXPECT_EQ(loadingNote(), "Zorvy keeps only one model in memory at a time, so it stays fast on your computer.");
    EXPECT_EQ(noLocalModelHint(), "Open Settings (Ctrl+,) to install a model.");
}

}  // namespace
}  // namespace zorvy
