#include "onboarding/ModelChoiceCards.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

constexpr std::uint64_t GiB = 1'073'741'824ull;

std::vector<std::string> ids(const std::vector<ModelChoiceCard>& cards, bool recommendedOnly = false) {
    std::vector<std::string> out;
    for (const auto& card : cards)
        if (!recommendedOnly || card.recommended) out.push_back(card.id);
    return out;
}

TEST(ModelChoiceCards, MemoryDecidesTheCardsAndTheRecommendedOne) {
    struct Case {
        std::uint64_t memory;
        std::vector<std::string> cards;
        std::vector<std::string> recommended;
    };
    const Case cases[] = {
        {8 * GiB - 1, {}, {}},
        {8 * GiB, {"lark"}, {"lark"}},
        {16 * GiB - 1, {"lark"}, {"lark"}},
        {16 * GiB, {"lark", "wren"}, {"wren"}},
        {64 * GiB, {"lark", "wren"}, {"wren"}},
    };
    for (const auto& c : cases) {
        const auto cards = modelChoiceCards(ZorvyModels::starterModels(c.memory), c.memory);
        EXPECT_EQ(ids(cards), c.cards) << c.memory;
        EXPECT_EQ(ids(cards, true), c.recommended) << c.memory;
    }
}

TEST(ModelChoiceCards, CardTextsOfTheStarterTiers) {
    const auto cards = modelChoiceCards(ZorvyModels::starterModels(16 * GiB), 16 * GiB);
    ASSERT_EQ(cards.size(), 2u);
    const ModelChoiceCard lark{"lark",
                               "\u26A1\uFE0F",
                               "Zorvy Lark 4B",
                               "Instant answers for everyday questions, quick edits, and chat.",
                               "8 GB RAM minimum",
                               "3.1 GB download \u00B7 5 GB free space",
                               "https://huggingface.co/mlx-community/Qwen3.5-4B-MLX-4bit",
                               "Qwen \u00B7 MLX Community \u00B7 Apache-2.0",
                               "Download 4B",
                               false};
    const ModelChoiceCard wren{"wren",
                               "\U0001F9E0",
                               "Zorvy Wren 9B",
                               "A dependable all-rounder that balances speed and quality.",
                               "16 GB RAM minimum",
                               "6.0 GB download \u00B7 7 GB free space",
                               "https://huggingface.co/mlx-community/Qwen3.5-9B-MLX-4bit",
                               "Qwen \u00B7 MLX Community \u00B7 Apache-2.0",
                               "Download 9B",
                               true};
    EXPECT_EQ(cards[0], lark);
    EXPECT_EQ(cards[1], wren);
}

TEST(ModelChoiceCards, ATierWithoutAModelPageHasNoLink) {
    const auto cards = modelChoiceCards({ZorvyModels::all()[2]}, 64 * GiB);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_FALSE(cards[0].linkURL);
    EXPECT_EQ(cards[0].linkLabel, "");
    EXPECT_EQ(cards[0].downloadRequirement, "20 GB download \u00B7 20 GB free space");
    EXPECT_FALSE(cards[0].recommended);  // the tier's own flag plays no part
}

TEST(ModelChoiceCards, HeadingProgressAndNote) {
    EXPECT_EQ(memoryHeading("16 GB"),
              "This computer has 16 GB of memory. Zorvy only shows models it can run safely.");
    EXPECT_EQ(modelPrivacyNote(), "The model downloads once, then runs entirely on this computer. Your prompts and "
                                  "files are not sent to a model server.");
    EXPECT_FALSE(showsInstallProgress(false, ""));
    EXPECT_TRUE(showsInstallProgress(true, ""));
    EXPECT_TRUE(showsInstallProgress(false, "Catalogue signature is invalid."));
}

}  // namespace
}  // namespace zorvy
