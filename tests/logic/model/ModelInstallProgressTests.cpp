#include "ModelTestSupport.h"
#include "model/ModelInstallProgress.h"
#include "model/ModelInstaller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using namespace zorvy::testing;
using K = ModelInstallerError::Kind;

TEST(ModelInstallProgress, FractionAndPhases) {
    struct Case {
        std::int64_t completed, total;
        double fraction;
    } cases[] = {{0, 0, 0}, {5, 0, 0}, {5, -1, 0}, {50, 200, 0.25}, {300, 200, 1}, {-5, 200, 0}};
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ((ModelInstallProgress{c.completed, c.total, "f", ModelInstallPhase::downloading}.fraction()), c.fraction);
    for (auto phase : {ModelInstallPhase::preparing, ModelInstallPhase::downloading, ModelInstallPhase::verifying,
                       ModelInstallPhase::installing})
        EXPECT_EQ(modelInstallPhase(rawValue(phase)), phase);
    EXPECT_EQ(rawValue(ModelInstallPhase::verifying), "verifying");
    EXPECT_FALSE(modelInstallPhase("Preparing"));
}

TEST(ModelInstallerError, DescriptionTexts) {
    using E = ModelInstallerError;
    std::pair<E, const char*> cases[] = {
        {E::insufficientSpace(21), "At least 21 GB of free disk space is required."},
        {E::downloadFailed("model.gguf"), "The model download failed while receiving model.gguf."},
        {E::sizeMismatch("LICENSE"), "Downloaded LICENSE, but its size did not match the verified model manifest."},
        {E::checksumMismatch("LICENSE"), "Downloaded LICENSE, but its SHA-256 checksum was invalid."},
        {E::signatureMismatch("config.json"), "Zorvy could not verify the publisher signature for config.json."},
        {E::incompatibleHardware(17), "This model requires at least 17 GB of memory."},
        {E::invalidSource(), "The selected folder is not a complete GGUF model."},
        {E::catalogSignatureMismatch(), "Zorvy could not verify the signed model catalog."},
        {E::manifestInvalid(), "The Zorvy model manifest is invalid or unavailable."},
        {E::untrustedSource(), "The model download was redirected to an untrusted server."},
    };
    for (const auto& [error, text] : cases) EXPECT_EQ(error.errorDescription(), text);
    EXPECT_EQ(E::insufficientSpace(21).requiredGB(), 21);
    EXPECT_EQ(E::downloadFailed("x").path(), "x");
}

// ---- entry rules ----

class EntryRules : public ::testing::Test {
protected:
    FakeEnvironment env;
    TestSigner signer;
    ModelServerSettings settings = testSettings(signer);
    ModelInstaller installer{"Qwen3.5-9B-MLX-4bit", settings.defaultManifestURL(), settings, env};

    static ModelRemoteFile file(const std::string& path, std::int64_t size) {
        return ModelRemoteFile{path, size, std::string(64, 'a'), std::string("https://") + kModelHost + "/f/" + path,
                               encodeBase64(std::string(64, 's'))};
    }
    static ModelRemoteModel entry() {
        ModelRemoteModel m;
        m.id = "qwen3.5-9b-mlx-4bit";
        m.displayName = "Qwen";
        m.parameterLabel = "9B";
        m.license = "Apache-2.0";
        m.sourceURL = "https://huggingface.co/x";
        m.files = {file("config.json", 10), file("LICENSE", 20), file("MODEL_SOURCE.txt", 30), file("model.gguf", 40)};
        m.totalBytes = 100;
        return m;
    }
    bool passes(const ModelRemoteModel& m) {
        try {
            installer.validate(m);
            return true;
        } catch (const ModelInstallerError& e) {
            EXPECT_EQ(e.kind(), K::manifestInvalid);
            return false;
        }
    }
};

TEST_F(EntryRules, ValidEntryPasses) {
    EXPECT_EQ(installer.selectedModelName(), "qwen3.5-9b-mlx-4bit");
    EXPECT_TRUE(passes(entry()));
    auto upper = entry();
    upper.files[0].sha256 = std::string(64, 'A');
    EXPECT_TRUE(passes(upper));
    auto capital = entry();
    capital.files.push_back(file("Config.json", 1));
    capital.totalBytes = 101;
    EXPECT_TRUE(passes(capital));
}

TEST_F(EntryRules, EachRuleFails) {
    struct Case {
        const char* what;
        std::function<void(ModelRemoteModel&)> edit;
        bool passes = false;
    } cases[] = {
        {"id case", [](auto& m) { m.id = "Qwen3.5-9B-MLX-4bit"; }},
        {"empty display name", [](auto& m) { m.displayName = ""; }},
        {"blank display name passes", [](auto& m) { m.displayName = "  "; }, true},
        {"empty license", [](auto& m) { m.license = ""; }},
        {"http source", [](auto& m) { m.sourceURL = "http://huggingface.co/x"; }},
        {"unparsable source", [](auto& m) { m.sourceURL = "not a url"; }},
        {"3 files", [](auto& m) { m.files.pop_back(); m.totalBytes = 60; }},
        {"65 files", [](auto& m) {
             for (int i = 0; i < 61; ++i) m.files.push_back(file("extra" + std::to_string(i), 1));
             m.totalBytes += 61;
         }},
        {"64 files pass", [](auto& m) {
             for (int i = 0; i < 60; ++i) m.files.push_back(file("extra" + std::to_string(i), 1));
             m.totalBytes += 60;
         }, true},
        {"total too large", [](auto& m) { m.files[3].sizeBytes = 100'000'000'001 - 60; m.totalBytes = 100'000'000'001; }},
        {"total one byte more", [](auto& m) { m.totalBytes = 101; }},
        {"zero size", [](auto& m) { m.files[1].sizeBytes = 0; m.totalBytes = 80; }},
        {"folder part", [](auto& m) { m.files[1].path = "sub/LICENSE"; }},
        {"dot dot", [](auto& m) { m.files[1].path = ".."; }},
        {"hidden", [](auto& m) { m.files.push_back(file(".hidden", 1)); m.totalBytes = 101; }},
        {"backslash", [](auto& m) { m.files.push_back(file("a\\b", 1)); m.totalBytes = 101; }},
        {"NUL byte", [](auto& m) { m.files.push_back(file(std::string("a\0b", 3), 1)); m.totalBytes = 101; }},
        {"empty path", [](auto& m) { m.files.push_back(file("", 1)); m.totalBytes = 101; }},
        {"duplicate", [](auto& m) { m.files.push_back(file("LICENSE", 1)); m.totalBytes = 101; }},
        {"63-digit sha", [](auto& m) { m.files[0].sha256 = std::string(63, 'a'); }},
        {"non-hex sha", [](auto& m) { m.files[0].sha256 = std::string(63, 'a') + "g"; }},
        {"63-byte signature", [](auto& m) { m.files[0].signature = encodeBase64(std::string(63, 's')); }},
        {"65-byte signature", [](auto& m) { m.files[0].signature = encodeBase64(std::string(65, 's')); }},
        {"bad base64 signature", [](auto& m) { m.files[0].signature = "@@@@"; }},
        {"http file", [](auto& m) { m.files[0].downloadURLString = std::string("http://") + kModelHost + "/x"; }},
        {"other host", [](auto& m) { m.files[0].downloadURLString = std::string("https://") + kOtherHost + "/x"; }},
        {"port 8443", [](auto& m) { m.files[0].downloadURLString = std::string("https://") + kModelHost + ":8443/x"; }},
        {"overflowing sizes", [](auto& m) {
             m.files[0].sizeBytes = std::numeric_limits<std::int64_t>::max();
         }},
        {"Config.json only", [](auto& m) { m.files[0].path = "Config.json"; }},
        {"no MODEL_SOURCE.txt", [](auto& m) { m.files[2].path = "README"; }},
        {"no gguf", [](auto& m) { m.files[3].path = "model.bin"; }},
    };
    for (const auto& c : cases) {
        auto m = entry();
        c.edit(m);
        EXPECT_EQ(passes(m), c.passes) << c.what;
    }
}

// ---- complete-folder test ----

TEST_F(EntryRules, CompleteFolderTest) {
    TempDir dir;
    auto make = [&](const std::string& name) {
        for (const auto& f : testModelFiles(100)) writeFile(dir / name / f.path, f.bytes);
        return dir / name;
    };
    auto passesFolder = [&](const fs::path& folder) {
        try {
            installer.validate(folder);
            return true;
        } catch (const ModelInstallerError& e) {
            EXPECT_EQ(e.kind(), K::invalidSource);
            return false;
        }
    };
    EXPECT_TRUE(passesFolder(make(".staging-A1.download")));
    EXPECT_FALSE(passesFolder(make("Gemma-folder")));
    fs::path noConfig = make("no-config");
    fs::remove(noConfig / "config.json");
    EXPECT_FALSE(passesFolder(noConfig));
    fs::path missingShard = make("missing-shard");
    fs::rename(missingShard / "model.gguf", missingShard / "model-00001-of-00002.gguf");
    EXPECT_FALSE(passesFolder(missingShard));
    fs::path linked = make("linked");
    fs::rename(linked / "model.gguf", dir / "elsewhere.gguf");
    fs::create_symlink(dir / "elsewhere.gguf", linked / "model.gguf");
    EXPECT_FALSE(passesFolder(linked));
    EXPECT_FALSE(passesFolder(dir / "absent"));
}

}  // namespace
}  // namespace zorvy
