#include "ModelTestSupport.h"
#include "model/ModelCatalog.h"
#include "model/ModelInstaller.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <sys/stat.h>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
using namespace zorvy::testing;
using K = ModelInstallerError::Kind;
using P = ModelInstallPhase;

constexpr const char* kKey = "qwen3.5-9b-mlx-4bit";
constexpr std::uint64_t kGiB = 1ull << 30;

std::vector<std::string> entryNames(const fs::path& folder) {
    std::vector<std::string> names;
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec); !ec && it != fs::directory_iterator(); it.increment(ec))
        names.push_back(it->path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

class ModelInstallerTest : public ::testing::Test {
protected:
    TempDir dir;
    FakeEnvironment env;
    TestCertificates certs{dir.path()};
    TestModelServer server{certs};
    TestSigner signer;
    ModelServerSettings settings = [this] {
        auto s = testSettings(signer);
        server.configure(s, certs);
        return s;
    }();
    std::vector<TestModelFile> files = testModelFiles();

    void SetUp() override {
        env.set("XDG_DATA_HOME", (dir / "data").string());
        env.setPhysicalMemory(32 * kGiB);
        env.setAvailableCapacity(100'000'000'000ull);
        env.setNow(std::chrono::system_clock::from_time_t(1'800'000'000));  // 2027-01-15T08:00:00Z
    }

    fs::path models() const { return ModelInstaller::modelsDirectory(env); }
    fs::path backups() const { return dir / "data" / "Zorvy AI" / "Backups" / "Models"; }

    // Serves `modelFiles` under /files/<id>/ and a catalogue listing the model.
    CatalogBuilder serveModel(const std::string& id, const std::vector<TestModelFile>& modelFiles) {
        CatalogBuilder builder(signer, settings);
        builder.addModel(id, modelFiles);
        for (const auto& f : modelFiles) server.answer("/files/" + id + "/" + f.path, {200, f.bytes, {}});
        server.answer("/models/", {200, builder.build(), {}});
        return builder;
    }

    ModelInstaller installer(const std::string& key = kKey) {
        return ModelInstaller(key, settings.defaultManifestURL(), settings, env);
    }

    // A previously installed model, to prove failures leave it alone.
    void installPrevious() {
        writeFile(models() / kKey / "config.json", "{}");
        writeFile(models() / kKey / "old.gguf", "old weights");
    }
    void expectPreviousUntouchedAndNoLeftovers() {
        EXPECT_THAT(entryNames(models()), ::testing::ElementsAre(kKey));
        EXPECT_THAT(entryNames(models() / kKey), ::testing::ElementsAre("config.json", "old.gguf"));
        EXPECT_EQ(readFile(models() / kKey / "old.gguf"), "old weights");
        EXPECT_TRUE(entryNames(backups()).empty());
    }

    ModelInstallerError expectInstallerError(ModelInstaller& inst, const ModelCancellation* cancel = nullptr) {
        try {
            inst.download(nullptr, cancel);
        } catch (const ModelInstallerError& e) {
            return e;
        }
        ADD_FAILURE() << "no installer error";
        return ModelInstallerError::manifestInvalid();
    }
};

// Keeps the first and the last of each run of downloading reports for one file.
std::vector<ModelInstallProgress> collapseTransferReports(const std::vector<ModelInstallProgress>& reports) {
    std::vector<ModelInstallProgress> out;
    for (std::size_t i = 0; i < reports.size(); ++i) {
        const auto& r = reports[i];
        bool runContinues = i + 1 < reports.size() && reports[i + 1].phase == P::downloading && r.phase == P::downloading &&
                            reports[i + 1].currentFile == r.currentFile;
        bool runStarted = !out.empty() && i > 0 && reports[i - 1].phase == P::downloading && r.phase == P::downloading &&
                          reports[i - 1].currentFile == r.currentFile;
        if (runContinues && runStarted) {
            EXPECT_LE(reports[i - 1].completedBytes, r.completedBytes);
            continue;
        }
        out.push_back(r);
    }
    return out;
}

TEST_F(ModelInstallerTest, DownloadInstallsWithTheExactProgressSequence) {
    serveModel(kKey, files);
    std::vector<ModelInstallProgress> reports;
    auto inst = installer("Qwen3.5-9B-MLX-4bit");
    fs::path installed = inst.download([&](const ModelInstallProgress& p) { reports.push_back(p); });

    EXPECT_EQ(installed, models() / kKey);
    for (const auto& f : files) EXPECT_EQ(readFile(installed / f.path), f.bytes) << f.path;
    EXPECT_THAT(entryNames(models()), ::testing::ElementsAre(kKey));
    EXPECT_EQ(entryNames(installed).size(), files.size());
    EXPECT_FALSE(fs::exists(backups()));

    std::int64_t total = 0;
    for (const auto& f : files) total += static_cast<std::int64_t>(f.bytes.size());
    std::vector<ModelInstallProgress> expected{{0, 0, "Catalog", P::preparing}};
    std::int64_t done = 0;
    for (const auto& f : files) {
        auto size = static_cast<std::int64_t>(f.bytes.size());
        expected.push_back({done, total, f.path, P::downloading});
        expected.push_back({done + size, total, f.path, P::downloading});
        expected.push_back({done + size, total, f.path, P::verifying});
        done += size;
    }
    expected.push_back({total, total, kKey, P::installing});
    expected.push_back({total, total, "Complete", P::installing});
    EXPECT_EQ(collapseTransferReports(reports), expected);

    auto found = ModelCatalog::discover({models()});
    ASSERT_EQ(found.size(), 1u);
    EXPECT_EQ(found[0].architecture, "Qwen3ForCausalLM");
}

TEST_F(ModelInstallerTest, ReinstallKeepsTheFirstCopyAsABackup) {
    serveModel(kKey, files);
    auto inst = installer();
    inst.download(nullptr);
    files[1].bytes = "Second licence\n";
    serveModel(kKey, files);
    inst.download(nullptr);

    EXPECT_EQ(readFile(models() / kKey / "LICENSE"), "Second licence\n");
    auto saved = entryNames(backups());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_THAT(saved[0], ::testing::MatchesRegex(std::string(kKey) + "-2027-01-15T08-00-00Z-[0-9A-F-]{36}"));
    EXPECT_EQ(readFile(backups() / saved[0] / "LICENSE"), "Apache License 2.0\n");
}

TEST_F(ModelInstallerTest, CatalogueFailures) {
    struct Case {
        const char* what;
        std::function<void()> script;
        K kind;
    } cases[] = {
        {"catalogue missing", [&] { server.answer("/models/", {404, "{}", {}}); }, K::manifestInvalid},
        {"undecodable", [&] { server.answer("/models/", {200, "{\"models\": 5}", {}}); }, K::manifestInvalid},
        {"1,000,001 bytes", [&] {
             std::string body = serveModel(kKey, files).build();
             body.append(1'000'001 - body.size(), ' ');
             server.answer("/models/", {200, body, {}});
         }, K::manifestInvalid},
        {"redirect to another host", [&] {
             server.redirect("/models/", std::string("https://") + kOtherHost + "/models/");
         }, K::manifestInvalid},
        {"redirect hop to http", [&] {
             serveModel(kKey, files);
             server.redirect("/models/", TestModelServer::url("/hop"));
             server.redirect("/hop", std::string("http://") + kModelHost + "/real");
         }, K::manifestInvalid},
        {"tampered", [&] {
             std::string body = serveModel(kKey, files).build();
             body.replace(body.find("Test Model"), 10, "Evil Model");
             server.answer("/models/", {200, body, {}});
         }, K::catalogSignatureMismatch},
        {"no models", [&] { server.answer("/models/", {200, CatalogBuilder(signer, settings).build(), {}}); },
         K::manifestInvalid},
        {"17 models", [&] {
             CatalogBuilder b(signer, settings);
             for (int i = 0; i < 16; ++i) b.addModel("other-" + std::to_string(i), files);
             b.addModel(kKey, files);
             server.answer("/models/", {200, b.build(), {}});
         }, K::manifestInvalid},
        {"ids A and a", [&] {
             CatalogBuilder b(signer, settings);
             b.addModel(kKey, files);
             b.addModel("A", files);
             b.addModel("a", files);
             server.answer("/models/", {200, b.build(), {}});
         }, K::manifestInvalid},
        {"entry missing", [&] { serveModel("other-model", files); }, K::manifestInvalid},
        {"entry id in capitals", [&] { serveModel("QWEN3.5-9B-MLX-4bit", files); }, K::manifestInvalid},
        {"too little memory", [&] {
             env.setPhysicalMemory(16 * kGiB);
             CatalogBuilder b(signer, settings);
             b.addModel(kKey, files, 16 * kGiB + 1);
             server.answer("/models/", {200, b.build(), {}});
         }, K::incompatibleHardware},
        {"too little space", [&] {
             serveModel(kKey, files);
             env.setAvailableCapacity(1'000'000'000);
         }, K::insufficientSpace},
        {"unknown space", [&] {
             serveModel(kKey, files);
             env.setAvailableCapacity(std::nullopt);
         }, K::insufficientSpace},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        installPrevious();
        c.script();
        auto inst = installer();
        auto error = expectInstallerError(inst);
        EXPECT_EQ(error.kind(), c.kind);
        expectPreviousUntouchedAndNoLeftovers();
        env.setPhysicalMemory(32 * kGiB);
        env.setAvailableCapacity(100'000'000'000ull);
    }
}

TEST_F(ModelInstallerTest, RequiredAmountsInErrors) {
    CatalogBuilder b(signer, settings);
    b.addModel(kKey, files, 16 * kGiB + 1);
    server.answer("/models/", {200, b.build(), {}});
    env.setPhysicalMemory(16 * kGiB);
    auto inst = installer();
    EXPECT_EQ(expectInstallerError(inst).errorDescription(), "This model requires at least 17 GB of memory.");

    CatalogBuilder exact(signer, settings);
    exact.addModel(kKey, files, 16 * kGiB);
    serveModel(kKey, files);
    server.answer("/models/", {200, exact.build(), {}});
    env.setAvailableCapacity(1'000'200'000);  // total is 200,218 bytes: 1,000,200,218 needed
    EXPECT_EQ(expectInstallerError(inst).errorDescription(), "At least 2 GB of free disk space is required.");
    env.setAvailableCapacity(1'000'200'218);
    EXPECT_EQ(inst.download(nullptr), models() / kKey);
}

TEST_F(ModelInstallerTest, CatalogueOfExactlyOneMillionBytesIsAccepted) {
    std::string body = serveModel(kKey, files).build();
    body.append(1'000'000 - body.size(), ' ');
    server.answer("/models/", {200, body, {}});
    EXPECT_EQ(installer().download(nullptr), models() / kKey);
}

TEST_F(ModelInstallerTest, EveryCatalogueHopIsChecked) {
    std::string body = serveModel(kKey, files).build();
    server.answer("/real-catalogue", {200, body, {}});
    server.redirect("/models/", std::string("https://") + kOtherHost + "/bounce");
    server.redirect("/bounce", TestModelServer::url("/real-catalogue"));
    auto inst = installer();
    EXPECT_EQ(expectInstallerError(inst).kind(), K::manifestInvalid);
    EXPECT_THAT(server.requests(), ::testing::ElementsAre("/models/"));

    server.redirect("/models/", TestModelServer::url("/real-catalogue"), 308);
    EXPECT_EQ(inst.download(nullptr), models() / kKey);
}

TEST_F(ModelInstallerTest, UntrustedCatalogueAddress) {
    auto inst = ModelInstaller(kKey, std::string("http://") + kModelHost + "/models/", settings, env);
    auto error = expectInstallerError(inst);
    EXPECT_EQ(error.kind(), K::untrustedSource);
    EXPECT_TRUE(server.requests().empty());
}

TEST_F(ModelInstallerTest, FileFailuresLeaveNoStagingNoTemporaryFileAndThePreviousModel) {
    const std::string gguf = "/files/" + std::string(kKey) + "/model.gguf";
    struct Case {
        const char* what;
        std::function<void()> script;
        ModelInstallerError expected;
    } cases[] = {
        {"404", [&] { server.answer(gguf, {404, "gone", {}}); }, ModelInstallerError::downloadFailed("model.gguf")},
        {"redirect to another host", [&] { server.redirect(gguf, std::string("https://") + kOtherHost + "/x"); },
         ModelInstallerError::downloadFailed("model.gguf")},
        {"one byte short", [&] { server.answer(gguf, {200, files[3].bytes.substr(1), {}}); },
         ModelInstallerError::sizeMismatch("model.gguf")},
        {"more than listed", [&] { server.answer(gguf, {200, files[3].bytes + std::string(500'000, 'x'), {}}); },
         ModelInstallerError::sizeMismatch("model.gguf")},
        {"other bytes", [&] {
             std::string bytes = files[3].bytes;
             bytes[100] ^= 1;
             server.answer(gguf, {200, bytes, {}});
         }, ModelInstallerError::checksumMismatch("model.gguf")},
        {"foreign file signature", [&] {
             TestSigner stranger;
             CatalogBuilder b(stranger, settings);
             Json& m = b.addModel(kKey, files);
             CatalogBuilder real(signer, settings);
             real.document()["models"].push_back(m);
             server.answer("/models/", {200, real.build(), {}});
         }, ModelInstallerError::signatureMismatch("config.json")},
        {"incomplete shard set", [&] {
             auto split = files;
             split[3].path = "model-00001-of-00002.gguf";
             serveModel(kKey, split);
         }, ModelInstallerError::invalidSource()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        installPrevious();
        serveModel(kKey, files);
        c.script();
        auto inst = installer();
        EXPECT_EQ(expectInstallerError(inst), c.expected);
        expectPreviousUntouchedAndNoLeftovers();
    }
}

TEST_F(ModelInstallerTest, CancellingDuringATransfer) {
    installPrevious();
    files[3] = {"model.gguf", std::string(3'000'000, 'g')};
    serveModel(kKey, files);
    ModelCancellation cancel;
    auto inst = installer();
    EXPECT_THROW(inst.download(
                     [&](const ModelInstallProgress& p) {
                         if (p.currentFile == "model.gguf" && p.completedBytes > p.totalBytes - 3'000'000) cancel.cancel();
                     },
                     &cancel),
                 ModelTransferCancelled);
    expectPreviousUntouchedAndNoLeftovers();
}

TEST_F(ModelInstallerTest, FailedReplacementKeepsTheInstalledFolder) {
    struct BackupFails : ModelInstaller {
        using ModelInstaller::ModelInstaller;
        fs::path moveToBackup(const fs::path&) override {
            throw fs::filesystem_error("backup", std::make_error_code(std::errc::permission_denied));
        }
    };
    installPrevious();
    serveModel(kKey, files);
    BackupFails inst(kKey, settings.defaultManifestURL(), settings, env);
    EXPECT_THROW(inst.download(nullptr), fs::filesystem_error);
    expectPreviousUntouchedAndNoLeftovers();
}

TEST_F(ModelInstallerTest, LeftoversOfInterruptedInstallsAreSwept) {
    const std::string uuid = "0F8E3A52-9C1D-4B7E-A6F0-123456789ABC";
    writeFile(models() / ("." + std::string(kKey) + "-" + uuid + ".download") / ("Zorvy-Model-Download-" + uuid + ".tmp"), "partial");
    writeFile(models() / (".my-model-" + uuid + ".install") / "config.json", "{}");
    writeFile(models() / ".keep" / "x", "not ours");
    writeFile(models() / (".short-" + uuid.substr(1) + ".download") / "x", "not a staging name");
    serveModel(kKey, files);
    installer().download(nullptr);
    EXPECT_THAT(entryNames(models()), ::testing::ElementsAre(".keep", ".short-" + uuid.substr(1) + ".download", kKey));
}

// ---- adoption and removal ----

class ModelAdoptionTest : public ModelInstallerTest {
protected:
    fs::path makeSource(const std::string& name) {
        fs::path source = dir / "user" / name;
        for (const auto& f : testModelFiles(5000)) writeFile(source / f.path, f.bytes);
        writeFile(source / ".hidden-note", "hidden");
        writeFile(source / "docs" / "README", "readme");
        fs::create_symlink("LICENSE", source / "LICENSE.link");
        return source;
    }
};

TEST_F(ModelAdoptionTest, CopiesTheFolderAndReportsTwoRecords) {
    fs::path source = makeSource("My-Model");
    std::vector<ModelInstallProgress> reports;
    fs::path installed = installer().installExistingModel(source / "", [&](const ModelInstallProgress& p) { reports.push_back(p); });

    EXPECT_EQ(installed, models() / "My-Model");
    EXPECT_EQ(readFile(installed / "model.gguf"), readFile(source / "model.gguf"));
    EXPECT_EQ(readFile(installed / "docs" / "README"), "readme");
    EXPECT_EQ(readFile(installed / ".hidden-note"), "hidden");
    ASSERT_TRUE(fs::is_symlink(installed / "LICENSE.link"));
    EXPECT_EQ(fs::read_symlink(installed / "LICENSE.link"), "LICENSE");
    EXPECT_THAT(entryNames(models()), ::testing::ElementsAre("My-Model"));

    std::int64_t size = 0;
    for (const auto& f : testModelFiles(5000)) size += static_cast<std::int64_t>(f.bytes.size());
    size += 6;  // docs/README; hidden files and links are not counted
    EXPECT_THAT(reports, ::testing::ElementsAre(ModelInstallProgress{0, size, "My-Model", P::installing},
                                                ModelInstallProgress{size, size, "Complete", P::installing}));

    // Adopting again replaces the copy and keeps a backup; adopting the installed folder
    // itself returns at once.
    installer().installExistingModel(source, nullptr);
    EXPECT_EQ(entryNames(backups()).size(), 1u);
    reports.clear();
    EXPECT_EQ(installer().installExistingModel(installed, [&](const ModelInstallProgress& p) { reports.push_back(p); }),
              installed);
    EXPECT_TRUE(reports.empty());
    EXPECT_EQ(entryNames(backups()).size(), 1u);
}

TEST_F(ModelAdoptionTest, RefusesFoldersThatAreNotCompleteModels) {
    fs::path noConfig = makeSource("no-config");
    fs::remove(noConfig / "config.json");
    fs::path noWeights = makeSource("no-weights");
    fs::remove(noWeights / "model.gguf");
    fs::path excluded = makeSource("gemma-2b");
    fs::path hidden = makeSource(".hidden-model");
    fs::path withPipe = makeSource("with-pipe");
    ASSERT_EQ(::mkfifo((withPipe / "pipe").c_str(), 0600), 0);
    fs::path linkedWeights = makeSource("linked-weights");
    fs::rename(linkedWeights / "model.gguf", dir / "weights.gguf");
    fs::create_symlink(dir / "weights.gguf", linkedWeights / "model.gguf");

    for (const auto& source : {noConfig, noWeights, excluded, hidden, withPipe, linkedWeights, dir / "user" / "absent",
                               dir / "user" / "no-config" / ".." / "gemma-2b"}) {
        SCOPED_TRACE(source.string());
        try {
            installer().installExistingModel(source, nullptr);
            ADD_FAILURE() << "adopted";
        } catch (const ModelInstallerError& e) {
            EXPECT_EQ(e.kind(), K::invalidSource);
        }
        EXPECT_TRUE(entryNames(models()).empty());
    }
}

TEST_F(ModelAdoptionTest, RemovingMovesToTheBackupsAndNeverDeletes) {
    auto inst = installer();
    inst.removeInstalledModel();
    EXPECT_FALSE(fs::exists(backups()));
    installPrevious();
    inst.removeInstalledModel();
    inst.removeInstalledModel();
    EXPECT_FALSE(fs::exists(models() / kKey));
    auto saved = entryNames(backups());
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(readFile(backups() / saved[0] / "old.gguf"), "old weights");
}

}  // namespace
}  // namespace zorvy
