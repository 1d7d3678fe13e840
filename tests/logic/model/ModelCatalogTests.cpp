#include "TestSupport.h"
#include "common/DamagedFiles.h"
#include "model/ModelCatalog.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <chrono>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::readFile;
using testing::writeFile;

// A model folder: config.json (given text) and one GGUF file of `weightBytes` bytes.
void makeModel(const fs::path& folder, std::size_t weightBytes = 10,
               const std::string& config = R"({"architectures":["LlamaForCausalLM"]})") {
    writeFile(folder / "config.json", config);
    writeFile(folder / "model.gguf", std::string(weightBytes, 'w'));
}

std::vector<std::string> names(const std::vector<LocalModel>& models) {
    std::vector<std::string> out;
    for (const auto& m : models) out.push_back(m.name);
    return out;
}

TEST(ModelCatalogInspect, DescribesTheFolderFromItsConfigurationAndFiles) {
    TempDir dir;
    fs::path folder = dir / "qwen3.5-9b-mlx-4bit";
    makeModel(folder, 100);
    writeFile(folder / "LICENSE", "12345");
    writeFile(folder / ".hidden", "ignored bytes");
    writeFile(folder / "sub" / "nested.bin", "not counted");

    auto model = ModelCatalog::inspect(folder / "");
    ASSERT_TRUE(model);
    EXPECT_EQ(model->id, folder.string());
    EXPECT_EQ(model->name, "qwen3.5-9b-mlx-4bit");
    EXPECT_EQ(model->architecture, "LlamaForCausalLM");
    EXPECT_EQ(model->sizeInBytes, 100 + 5 + std::string(R"({"architectures":["LlamaForCausalLM"]})").size());
    EXPECT_EQ(model->source, "Zorvy AI");
}

TEST(ModelCatalogInspect, ArchitectureAndModelRules) {
    struct Case {
        const char* config;
        std::optional<std::string> architecture;  // nothing: not a model
    } cases[] = {
        {R"({})", "Unknown"},
        {R"({"architectures":null,"model_type":null})", "Unknown"},
        {R"({"architectures":[],"model_type":"qwen3"})", "qwen3"},
        {R"({"architectures":["A","B"],"model_type":"qwen3"})", "A"},
        {R"([{"architectures":["A"]}])", std::nullopt},
        {R"({"architectures":"A"})", std::nullopt},
        {R"({"architectures":[1]})", std::nullopt},
        {R"({"model_type":7})", std::nullopt},
        // Not JSON at all (a damaged file): the weights still make a model.
        {R"(not json)", "Unknown"},
        {R"({"architectures": ["Qwen3ForCa)", "Unknown"},
        {"", "Unknown"},
    };
    for (const auto& c : cases) {
        TempDir dir;
        makeModel(dir / "m", 1, c.config);
        auto model = ModelCatalog::inspect(dir / "m");
        if (c.architecture) {
            ASSERT_TRUE(model) << c.config;
            EXPECT_EQ(model->architecture, *c.architecture) << c.config;
        } else {
            EXPECT_FALSE(model) << c.config;
        }
    }
}

TEST(ModelCatalogInspect, NeedsAVisibleGGUFEntry) {
    TempDir dir;
    writeFile(dir / "a" / "config.json", "{}");
    writeFile(dir / "a" / ".model.gguf", "w");
    writeFile(dir / "b" / "config.json", "{}");
    writeFile(dir / "b" / "model.GGUF", "w");
    writeFile(dir / "b" / "model.safetensors", "w");
    writeFile(dir / "c" / "model.gguf", "w");
    writeFile(dir / "d" / "config.json", "{}");
    writeFile(dir / "d" / "m-00001-of-00002.gguf", "w");
    EXPECT_FALSE(ModelCatalog::inspect(dir / "a"));
    EXPECT_FALSE(ModelCatalog::inspect(dir / "b"));
    EXPECT_FALSE(ModelCatalog::inspect(dir / "c"));
    EXPECT_TRUE(ModelCatalog::inspect(dir / "d"));
    // A hidden folder or an excluded name is still described by inspect.
    makeModel(dir / ".staging-gemma");
    EXPECT_TRUE(ModelCatalog::inspect(dir / ".staging-gemma"));
}

TEST(ModelCatalogDiscover, FindsModelsAtTwoLevelsInNameOrder) {
    TempDir dir;
    fs::path root = dir / "root";
    makeModel(root / "b-model");
    makeModel(root / "A-model");
    makeModel(root / "group" / "z-inner");
    makeModel(root / "group" / "a-inner");
    makeModel(root / "group" / "deeper" / "too-deep");
    makeModel(root / "outer");
    makeModel(root / "outer" / "nested-in-model");
    makeModel(root / ".hidden-model");
    writeFile(root / "a-file.txt", "x");

    EXPECT_THAT(names(ModelCatalog::discover({root})),
                ::testing::ElementsAre("A-model", "b-model", "a-inner", "z-inner", "outer"));
}

TEST(ModelCatalogDiscover, RootsAreVisitedOnceAndRepeatsDropped) {
    TempDir dir;
    makeModel(dir / "one" / "same", 10);
    makeModel(dir / "two" / "same", 10);
    makeModel(dir / "one" / "sized", 10);
    makeModel(dir / "two" / "sized", 11);
    makeModel(dir / "one" / "Gemma-2b");
    makeModel(dir / "root-is-model");
    writeFile(dir / "plain-file", "x");

    auto found = ModelCatalog::discover(
        {dir / "one", dir / "one" / ".", dir / "two", dir / "missing", dir / "plain-file", dir / "root-is-model"});
    EXPECT_THAT(names(found), ::testing::ElementsAre("same", "sized", "sized"));
    EXPECT_EQ(found[0].directory, dir / "one" / "same");
    EXPECT_EQ(found[2].directory, dir / "two" / "sized");
}

// A config.json that is not JSON is kept aside byte for byte under a dated name and an
// empty object takes its place; the model stays listed, whole files and empty ones are left
// alone, and each damaged file is told once, naming its folder.
TEST(ModelCatalogDamagedConfiguration, IsKeptAsideAndReplacedWithTheModelStillListed) {
    TempDir dir;
    const fs::path root = dir / "Models";
    const struct Case {
        const char* name;
        std::string config;
        bool damaged;
    } cases[] = {
        {"cut-short", R"({"architectures": ["Qwen3ForCa)", true},
        {"empty", "", false},
        {"garbage", std::string("\0\xff\xfe garbage", 12), true},
        {"whole", R"({"architectures":["LlamaForCausalLM"]})", false},
    };
    for (const auto& c : cases) makeModel(root / c.name, 10, c.config);
    DamagedFiles::takeNotices();
    const auto now = std::chrono::system_clock::from_time_t(1797500000);  // 2026-12-17 09:33:20 UTC
    const auto found = ModelCatalog::discover({root});
    EXPECT_THAT(names(found), ::testing::ElementsAre("cut-short", "empty", "garbage", "whole"));
    EXPECT_EQ(ModelCatalog::keepUnreadableConfigurationsAside(found, now), 2u);

    std::vector<DamagedFiles::Notice> told;
    for (const auto& c : cases) {
        const fs::path folder = root / c.name;
        std::vector<std::string> entries;
        for (const auto& e : fs::directory_iterator(folder)) entries.push_back(e.path().filename().string());
        std::sort(entries.begin(), entries.end());
        EXPECT_EQ(readFile(folder / "model.gguf"), std::string(10, 'w')) << c.name;
        if (c.damaged) {
            const fs::path kept = folder / "config.json.damaged-20261217T093320Z";
            EXPECT_EQ(readFile(folder / "config.json"), "{}\n") << c.name;
            EXPECT_EQ(readFile(kept), c.config) << c.name;
            EXPECT_THAT(entries, ::testing::ElementsAre("config.json", kept.filename().string(), "model.gguf"));
            told.push_back({folder / "config.json", kept, true});
        } else {
            EXPECT_EQ(readFile(folder / "config.json"), c.config) << c.name;
            EXPECT_THAT(entries, ::testing::ElementsAre("config.json", "model.gguf"));
        }
    }
    EXPECT_EQ(DamagedFiles::takeNotices(), told);
    // The replaced folders are models as before; the next look finds nothing to keep aside.
    const auto again = ModelCatalog::discover({root});
    EXPECT_THAT(names(again), ::testing::ElementsAre("cut-short", "empty", "garbage", "whole"));
    EXPECT_EQ(ModelCatalog::keepUnreadableConfigurationsAside(again, now), 0u);
    EXPECT_TRUE(DamagedFiles::takeNotices().empty());
}

TEST(ModelCatalogSearchRoots, OrderAndDuplicates) {
    TempDir dir;
    FakeEnvironment env;
    env.set("XDG_DATA_HOME", (dir / "data").string());
    fs::path cwd = fs::current_path();

    ModelBundle bundle;
    bundle.resourceDirectory = dir / "share";
    bundle.developmentModelPath = "relative/dev";
    EXPECT_THAT(ModelCatalog::searchRoots(bundle, env),
                ::testing::ElementsAre(dir / "share" / "Models", cwd / "relative/dev", cwd / "Models",
                                       dir / "data" / "Zorvy AI" / "Models"));

    // Empty development path adds nothing; a resource folder equal to the current
    // directory's "Models" is listed once, first.
    bundle.resourceDirectory = cwd / "." / "";
    bundle.developmentModelPath = "";
    auto roots = ModelCatalog::searchRoots(bundle, env);
    ASSERT_EQ(roots.size(), 2u);
    EXPECT_EQ(roots[0], cwd / "." / "" / "Models");
    EXPECT_EQ(roots[1], dir / "data" / "Zorvy AI" / "Models");
}

}  // namespace
}  // namespace zorvy
