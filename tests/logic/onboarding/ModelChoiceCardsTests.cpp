/*
 * Checks which model cards are offered for a given amount of memory, which one is recommended and
 * how their texts read. The tests pass tiers and a byte count to modelChoiceCards, then compare
 * the ids, single fields or whole cards with fixed values. The texts depend on the interface
 * language, which is process-wide state, so the test that changes it installs its own UserDefaults
 * and takes it out again.
 */
#include "onboarding/ModelChoiceCards.h"

#include "interface/AppLanguage.h"
#include "interface/UserDefaults.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

namespace zorvy {
namespace {

// Unsigned 64-bit, so a product such as 64 * GiB is worked out in 64 bits and cannot wrap; 8 * GiB
// is 8,589,934,592 bytes.
constexpr std::uint64_t GiB = 1'073'741'824ull;

// Keeps the order of the cards, so comparing the result with a list checks order and count as well
// as membership.
std::vector<std::string> ids(const std::vector<ModelChoiceCard>& cards, bool recommendedOnly = false) {
    std::vector<std::string> out;
    for (const auto& card : cards)
        if (!recommendedOnly || card.recommended) out.push_back(card.id);
    return out;
}

// Both characters are matched as UTF-8: U+00A0 takes two bytes and U+202F three, hence the
// different replaced lengths. The plain space put in matches neither search, so both loops end.
std::string spaced(std::string text) {
    for (std::size_t at; (at = text.find("\u00A0")) != std::string::npos;) text.replace(at, 2, " ");
    for (std::size_t at; (at = text.find("\u202F")) != std::string::npos;) text.replace(at, 3, " ");
    return text;
}

TEST(ModelChoiceCards, MemoryDecidesTheCardsAndTheRecommendedOne) {
    struct Case {
        std::uint64_t memory;
        std::vector<std::string> cards;
        std::vector<std::string> recommended;
    };
    // The limits are tried at the exact byte and one byte below: 16 * GiB - 1 still gives lark
    // alone, while 16 * GiB adds wren and moves the recommendation to it. Below 8 GiB the list is
    // empty.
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

// The sizes follow the interface language: its decimal comma, and Russian unit names. A
// no-break space the locale data may put before a unit is compared as a space.
TEST(ModelChoiceCards, SizesFollowTheInterfaceLanguage) {
    testing::TempDir dir;
    UserDefaults defaults(dir / "defaults.json");
    UserDefaults::setStandard(&defaults);
    // Declared after defaults and therefore destroyed before it, so the standard pointer is
    // cleared while the object it points to still exists. This also holds when the ASSERT_EQ in
    // the loop leaves the test early.
    struct Restore {
        ~Restore() { UserDefaults::setStandard(nullptr); }
    } restore;
    struct Case {
        AppLanguage language;
        const char* larkMemory;
        const char* larkDownload;
        const char* wrenDownload;
    };
    // English comes last, so its row also shows that nothing of the two languages before it
    // lingers in the texts.
    const Case cases[] = {
        {AppLanguage::russian, "минимум 8 ГБ ОЗУ",
         "загрузка 3,1 ГБ · нужно 5 ГБ свободного места", "загрузка 6,0 ГБ · нужно 7 ГБ свободного места"},
        {AppLanguage::uzbek, "kamida 8 GB operativ xotira",
         "3,1 GB yuklab olinadi · 5 GB bo‘sh joy kerak",
         "6,0 GB yuklab olinadi · 7 GB bo‘sh joy kerak"},
        {AppLanguage::english, "8 GB RAM minimum", "3.1 GB download · 5 GB free space",
         "6.0 GB download · 7 GB free space"},
    };
    for (const auto& c : cases) {
        AppLanguage::setCurrent(c.language);
        const auto cards = modelChoiceCards(ZorvyModels::starterModels(16 * GiB), 16 * GiB);
        ASSERT_EQ(cards.size(), 2u);
        EXPECT_EQ(spaced(cards[0].memoryRequirement), c.larkMemory);
        EXPECT_EQ(spaced(cards[0].downloadRequirement), c.larkDownload);
        EXPECT_EQ(spaced(cards[1].downloadRequirement), c.wrenDownload);
    }
}

TEST(ModelChoiceCards, ATierWithoutAModelPageHasNoLink) {
    const auto cards = modelChoiceCards({ZorvyModels::all()[2]}, 64 * GiB);
    ASSERT_EQ(cards.size(), 1u);
    EXPECT_FALSE(cards[0].linkURL);
    EXPECT_EQ(cards[0].linkLabel, "");
    // A size of 20 GB is written without a decimal, whereas the 6.0 GB download of wren keeps its
    // zero.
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
