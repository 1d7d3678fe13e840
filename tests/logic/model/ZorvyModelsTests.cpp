// Model tiers, their labels, starter choice, and the names of installed model folders.
#include "common/ByteCountFormat.h"
#include "model/RecommendedModel.h"
#include "model/LocalModel.h"
#include "model/ZorvyModels.h"

#include <gtest/gtest.h>

#include <unordered_set>

namespace zorvy {
namespace {

constexpr std::uint64_t GiB = 1'073'741'824ull;

std::vector<std::string> ids(const std::vector<ZorvyModelSpec>& tiers) {
    std::vector<std::string> result;
    for (const auto& tier : tiers) result.push_back(tier.id);
    return result;
}

// The name also forms the id and the path, so tests vary just the name and the size.
LocalModel folder(const std::string& name, std::int64_t size = 1000) {
    return LocalModel("/models/" + name, name, "/models/" + name, "qwen3", size, "Zorvy AI");
}

TEST(ZorvyModelsTest, TiersInListingOrderWithTheirLabels) {
    const auto& all = ZorvyModels::all();
    // This has to be an ASSERT: the checks below index up to all[4], which would read past the end
    // of a shorter list.
    ASSERT_EQ(ids(all), (std::vector<std::string>{"lark", "wren", "kite", "hawk", "eagle"}));
    EXPECT_EQ(all[0].tagline, "Fast \u00B7 Everyday");
    EXPECT_EQ(all[0].icon, "\u26A1\uFE0F");
    EXPECT_TRUE(all[2].recommended);
    EXPECT_EQ(all[2].paramLabel, "35B MoE");

    struct Row {
        const char* id;
        const char* download;
        const char* storage;
        const char* memory;
        bool hasPage;
    };
    // Rows pair with tiers by index, so they must keep the listing order. Storage may exceed the
    // download (lark: 3.1 GB against 5 GB) or equal it. These labels keep a trailing zero, as in
    // "6.0 GB", unlike formatFileByteCount, which gives "2 GB".
    const Row rows[] = {{"lark", "3.1 GB", "5 GB", "8 GB RAM", true},
                        {"wren", "6.0 GB", "7 GB", "16 GB RAM", true},
                        {"kite", "20 GB", "20 GB", "32 GB RAM", false},
                        {"hawk", "16 GB", "16 GB", "32 GB RAM", false},
                        {"eagle", "40 GB", "40 GB", "64 GB RAM", false}};
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        SCOPED_TRACE(rows[i].id);
        EXPECT_EQ(all[i].id, rows[i].id);
        EXPECT_EQ(all[i].downloadLabel(), rows[i].download);
        EXPECT_EQ(all[i].storageLabel(), rows[i].storage);
        EXPECT_EQ(all[i].memoryLabel(), rows[i].memory);
        EXPECT_EQ(all[i].upstreamURL().has_value(), rows[i].hasPage);
        // The licence goes with the upstream page: a tier without a page has no licence label
        // either.
        EXPECT_EQ(all[i].licenseLabel(), rows[i].hasPage ? std::optional<std::string>("Apache-2.0") : std::nullopt);
    }
    EXPECT_EQ(all[1].upstreamURL("https://hub.test"), "https://hub.test/mlx-community/Qwen3.5-9B-MLX-4bit");
}

TEST(ZorvyModelsTest, FolderLookupIgnoresCaseButNotPartialNames) {
    EXPECT_EQ(ZorvyModels::specForFolder("QWEN3.5-9B-MLX-4BIT")->id, "wren");
    EXPECT_FALSE(ZorvyModels::specForFolder("qwen3.5-9b"));
    // The order of a known folder is its index in all(). An unknown one gets 5, one past the last
    // index, so sorting by this value puts it after the tiers.
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ZorvyModels::orderForFolder(ZorvyModels::all()[i].key), i);
    EXPECT_EQ(ZorvyModels::orderForFolder("Mistral-7B-Instruct-4bit"), 5);
}

TEST(ZorvyModelsTest, StartersByPhysicalMemory) {
    struct Row {
        std::uint64_t memory;
        std::vector<std::string> starters;
        std::optional<std::string> recommended;
    };
    // Both limits are inclusive: one byte below 8 GiB offers nothing, 8 GiB offers lark, and 16
    // GiB adds wren. The recommendation is the last starter in the list. At 64 GiB the starters
    // are still lark and wren, although kite carries the recommended flag among the tiers.
    const Row rows[] = {{8 * GiB - 1, {}, std::nullopt},
                        {8 * GiB, {"lark"}, "lark"},
                        {12 * GiB, {"lark"}, "lark"},
                        {16 * GiB, {"lark", "wren"}, "wren"},
                        {64 * GiB, {"lark", "wren"}, "wren"}};
    for (const auto& row : rows) {
        SCOPED_TRACE(row.memory);
        EXPECT_EQ(ids(ZorvyModels::starterModels(row.memory)), row.starters);
        const auto recommended = ZorvyModels::recommendedStarterModel(row.memory);
        EXPECT_EQ(recommended ? std::optional<std::string>(recommended->id) : std::nullopt, row.recommended);
    }
    // The key is a folder name, not a tier id, and it switches at the same 16 GiB limit as the
    // starters.
    EXPECT_EQ(recommendedModelKey(16 * GiB - 1), "qwen3.5-4b-mlx-4bit");
    EXPECT_EQ(recommendedModelKey(16 * GiB), "qwen3.5-9b-mlx-4bit");
}

TEST(LocalModelTest, DisplayNamesBrandsAndTaglines) {
    struct Row {
        const char* name;
        const char* displayName;
        const char* brand;
        const char* tagline;
    };
    // Known tier folders get a brand and a tagline of their own; for others the brand repeats the
    // display name. Display names lose the trailing format words, even a doubled "instruct", split
    // at dashes and underscores, and put size letters in capitals, so "phi_1.5b-Instruct-instruct"
    // becomes "Phi 1.5B". "-4bit" leaves nothing, which gives empty names rather than an error.
    // The last row shows that a first letter outside ASCII is capitalised too.
    const Row rows[] = {
        {"qwen3.5-9b-mlx-4bit", "Qwen 3.5 9B", "Zorvy Wren", "Balanced \u00B7 Reliable"},
        {"qwen3.5-35b-moe-mlx-4bit", "Qwen 3.5 35B Moe", "Zorvy Kite", "Smart & Fast"},
        {"llama-3-70b-instruct-mlx-4bit", "Llama 3 70B", "Zorvy Eagle", "Maximum Intelligence"},
        {"Mistral-7B-Instruct-4bit", "Mistral 7B", "Mistral 7B", "Local model"},
        {"phi_1.5b-Instruct-instruct", "Phi 1.5B", "Phi 1.5B", "Local model"},
        {"-4bit", "", "", "Local model"},
        {"\u00E9clair-model", "\u00C9clair Model", "\u00C9clair Model", "Local model"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const LocalModel model = folder(row.name);
        EXPECT_EQ(model.displayName(), row.displayName);
        EXPECT_EQ(model.brandName(), row.brand);
        EXPECT_EQ(model.tagline(), row.tagline);
    }
}

TEST(LocalModelTest, FastTierRule) {
    EXPECT_TRUE(folder("qwen3.5-14b", 9'000'000'000).isFastTier());  // "4b" anywhere
    // Ten bytes is far below the size limit used next, so a small size alone does not make a model
    // fast when its name says "7b".
    EXPECT_FALSE(folder("mistral-7b", 10).isFastTier());
    // A name without a parameter count is judged by size, and the limit of 4,000,000,000 bytes is
    // itself excluded.
    EXPECT_TRUE(folder("tiny-model", 3'999'999'999).isFastTier());
    EXPECT_FALSE(folder("tiny-model", 4'000'000'000).isFastTier());
}

TEST(LocalModelTest, EqualityAndHashUseEveryField) {
    LocalModel a = folder("m");
    LocalModel b = a;
    b.source = "Elsewhere";
    EXPECT_NE(a, b);
    // The copies differ in source alone, so b stays a separate entry only if equality looks at
    // that field. The second a is dropped as a duplicate, which leaves two.
    std::unordered_set<LocalModel> set{a, b, a};
    EXPECT_EQ(set.size(), 2u);
}

TEST(ByteCountFormatTest, FileSizesInDecimalUnits) {
    // Units step by 1000 and precision grows with them: whole KB, one decimal for MB, two for GB
    // and TB, with trailing zeros dropped. Rounding can carry into the next unit: 999,999 bytes
    // would round to 1000 KB and is shown as "1 MB".
    const std::pair<std::int64_t, const char*> rows[] = {
        {0, "Zero KB"},          {1, "1 byte"},          {999, "999 bytes"},       {1000, "1 KB"},
        {12'345, "12 KB"},       {999'999, "1 MB"},      {1'500'000, "1.5 MB"},    {2'000'000'000, "2 GB"},
        {4'394'000'000, "4.39 GB"}, {1'234'567'890'123, "1.23 TB"}};
    for (const auto& [bytes, label] : rows) EXPECT_EQ(formatFileByteCount(bytes), label) << bytes;
    EXPECT_EQ(folder("m", 5'200'000).sizeLabel(), "5.2 MB");
}

}  // namespace
}  // namespace zorvy
