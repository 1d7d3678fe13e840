// The model side of the chat view model over real model folders in temporary search roots,
// the real runtime over the scripted engine and the real installer against a loopback HTTPS
// catalogue: listing order, the selection rules, status texts, loading and its overlaps,
// and installation.
#include "ChatViewModelFixture.h"

#include "common/DamagedFiles.h"
#include "interface/AppLanguage.h"
#include "logic/model/ModelTestSupport.h"
#include "model/ModelCatalog.h"
#include "model/ModelInstaller.h"
#include "model/testing/ScriptedGenerationBackend.h"
#include "state/AppStore.h"
#include "support/TestSupport.h"

#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

#include <fstream>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kGiB = 1ull << 30;
constexpr const char* kLark = "qwen3.5-4b-mlx-4bit";
constexpr const char* kWren = "qwen3.5-9b-mlx-4bit";
constexpr const char* kKite = "qwen3.5-35b-moe-mlx-4bit";
constexpr const char* kCustom = "my-custom-model";

// A model folder: a config.json and a weight file of `weightBytes` bytes.
fs::path makeModelFolder(const fs::path& root, const std::string& name, std::size_t weightBytes = 16) {
    const fs::path folder = root / name;
    fs::create_directories(folder);
    std::ofstream(folder / "config.json") << R"({"architectures":["Qwen3ForCausalLM"],"model_type":"qwen3"})";
    std::ofstream(folder / "model.gguf") << std::string(weightBytes, 'w');
    return folder;
}

QStringList folderNames(const std::vector<LocalModel>& models) {
    QStringList names;
    for (const auto& m : models) names << QString::fromStdString(m.name);
    return names;
}

QString selectedName(const ChatViewModel& vm) {
    return vm.selectedModel() ? QString::fromStdString(vm.selectedModel()->name) : QString();
}

// A fixture whose model search roots are a bundle folder and the data home's Models folder.
struct ModelsFixture {
    explicit ModelsFixture(std::uint64_t memoryGiB = 64) {
        fixture.env.setPhysicalMemory(memoryGiB * kGiB);
        fixture.env.setAvailableCapacity(100'000'000'000ull);
        ModelBundle bundle;
        bundle.resourceDirectory = fixture.root() / "bundle";
        fixture.modelBundle = bundle;
    }
    fs::path bundleModels() const { return fixture.root() / "bundle" / "Models"; }
    fs::path dataModels() { return ModelInstaller::modelsDirectory(fixture.env); }
    ChatViewModel& start() { return fixture.start(); }
    testing::ScriptedGenerationBackend& backend() { return fixture.backend(); }
    // Every load state the view model publishes from now on.
    void recordStates(ChatViewModel& vm) {
        QObject::connect(&vm, &ChatViewModel::modelLoadStateChanged, &vm,
                         [this, &vm] { states.push_back(vm.modelLoadState()); });
    }
    bool waitForState(ChatViewModel& vm, ModelLoadState::Kind kind) {
        return qttest::ChatViewModelFixture::spinUntil([&] { return vm.modelLoadState().kind() == kind; });
    }

    qttest::ChatViewModelFixture fixture;
    std::vector<ModelLoadState> states;
};

// The model tests' loopback HTTPS catalogue, trusted by the view model's installer.
struct InstallServer {
    explicit InstallServer(ModelsFixture& f) : fixture(f), certs(f.fixture.root()), server(certs) {
        settings = testing::testSettings(signer);
        server.configure(settings, certs);
        f.fixture.modelServer = settings;
    }
    // Serves the catalogue listing `key` and the files of a small model.
    testing::CatalogBuilder serve(const std::string& key) {
        testing::CatalogBuilder builder(signer, settings);
        builder.addModel(key, files);
        for (const auto& file : files) server.answer("/files/" + key + "/" + file.path, {200, file.bytes, {}});
        server.answer("/models/", {200, builder.build(), {}});
        return builder;
    }
    // What the installer itself reports for `key` against this server now.
    QString expectedError(const std::string& key) {
        ModelInstaller installer(key, settings.defaultManifestURL(), settings, fixture.fixture.env);
        try {
            installer.download(nullptr);
        } catch (const std::exception& error) {
            return QString::fromUtf8(error.what());
        }
        return QString();
    }

    ModelsFixture& fixture;
    testing::TestCertificates certs;
    testing::TestModelServer server;
    testing::TestSigner signer;
    ModelServerSettings settings;
    std::vector<testing::TestModelFile> files = testing::testModelFiles(50'000);
};

const ZorvyModelSpec& tier(const char* key) {
    for (const auto& spec : ZorvyModels::all())
        if (spec.key == key) return spec;
    qFatal("no tier %s", key);
}

}  // namespace

class ChatViewModelModelsTests : public QObject {
    Q_OBJECT
private slots:
    void listsTiersInCatalogueOrderAndShowsTheFirstCopyOfATier() {
        ModelsFixture f;
        makeModelFolder(f.bundleModels(), kCustom, 10);
        const fs::path bundleWren = makeModelFolder(f.bundleModels(), kWren, 20);
        makeModelFolder(f.dataModels(), "QWEN3.5-4B-MLX-4BIT", 30);
        makeModelFolder(f.dataModels(), kWren, 40);  // the same tier again, another size
        auto& vm = f.start();
        QCOMPARE(folderNames(vm.models()),
                 (QStringList{"QWEN3.5-4B-MLX-4BIT", kWren, kWren, kCustom}));
        QCOMPARE(vm.catalog().size(), ZorvyModels::all().size());
        QCOMPARE(vm.catalog()[0].installed->name, std::string("QWEN3.5-4B-MLX-4BIT"));
        QCOMPARE(vm.catalog()[1].installed->directory, bundleWren);
        QVERIFY(!vm.catalog()[2].installed);
        QCOMPARE(vm.catalogModel()->count(), int(ZorvyModels::all().size()));
        QCOMPARE(vm.modelsModel()->count(), 4);
        // A refresh never touches the load state.
        QCOMPARE(vm.modelLoadState().kind(), ModelLoadState::Kind::none);
    }

    void selectionRules_data() {
        QTest::addColumn<int>("memoryGiB");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("storedKey");
        QTest::addColumn<QString>("previous");   // selected by the user before the refresh
        QTest::addColumn<QString>("preferred");  // the refresh's preferred folder
        QTest::addColumn<QString>("expected");
        const QStringList three{kLark, kWren, kCustom};
        QTest::newRow("preferred beats the previous selection") << 64 << three << "" << kLark << kWren << kWren;
        QTest::newRow("an incompatible preferred folder falls through")
            << 16 << QStringList{kLark, kKite} << "" << kLark << kKite << kLark;
        QTest::newRow("previous selection beats the stored key") << 64 << three << kLark << kCustom << "" << kCustom;
        QTest::newRow("stored key in other letter case") << 64 << three << "QWEN3.5-4B-MLX-4BIT" << "" << "" << kLark;
        QTest::newRow("stale stored key: the tier recommended for 16 GiB")
            << 16 << three << "gone-model" << "" << "" << kWren;
        QTest::newRow("the tier recommended for 8 GiB") << 8 << three << "" << "" << "" << kLark;
        QTest::newRow("incompatible stored key: first compatible")
            << 16 << QStringList{kKite, kCustom} << kKite << "" << "" << kCustom;
        QTest::newRow("32 GiB runs the 32 GB tier") << 32 << QStringList{kKite, kCustom} << kKite << "" << "" << kKite;
    }

    void selectionRules() {
        QFETCH(int, memoryGiB);
        QFETCH(QStringList, folders);
        QFETCH(QString, storedKey);
        QFETCH(QString, previous);
        QFETCH(QString, preferred);
        QFETCH(QString, expected);
        ModelsFixture f{std::uint64_t(memoryGiB)};
        std::map<QString, fs::path> paths;
        for (const auto& name : folders) paths[name] = makeModelFolder(f.dataModels(), name.toStdString());
        if (!storedKey.isEmpty()) f.fixture.writeDefaults(Json{{"selectedModelKey", storedKey.toStdString()}});
        auto& vm = f.start();
        if (!previous.isEmpty()) {
            vm.selectModel(QString::fromStdString(standardizedFilePath(paths[previous]).string()));
            QCOMPARE(selectedName(vm), previous);
            if (!storedKey.isEmpty()) f.fixture.defaults().set("selectedModelKey", storedKey.toStdString());
        }
        vm.refreshModels(preferred.isEmpty() ? QUrl() : QUrl::fromLocalFile(QString::fromStdString(paths[preferred].string())));
        QCOMPARE(selectedName(vm), expected);
        QCOMPARE(QString::fromStdString(f.fixture.defaults().string("selectedModelKey").value_or("")), expected);
        QCOMPARE(vm.status(), QStringLiteral("Ready"));
    }

    void statusTextsAndTheFailedStateWithoutACompatibleModel_data() {
        QTest::addColumn<int>("memoryGiB");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<QString>("status");
        QTest::newRow("no folder") << 64 << QStringList{} << "No local model found";
        QTest::newRow("only a tier needing more memory")
            << 16 << QStringList{kKite} << "No installed model is compatible with this computer";
    }

    void statusTextsAndTheFailedStateWithoutACompatibleModel() {
        QFETCH(int, memoryGiB);
        QFETCH(QStringList, folders);
        QFETCH(QString, status);
        ModelsFixture f{std::uint64_t(memoryGiB)};
        for (const auto& name : folders) makeModelFolder(f.dataModels(), name.toStdString());
        auto& vm = f.start();
        QCOMPARE(vm.status(), status);
        QVERIFY(!vm.selectedModel());
        QVERIFY(!f.fixture.defaults().string("selectedModelKey"));
        vm.ensureModelLoaded();
        QCOMPARE(vm.modelLoadState().kind(), ModelLoadState::Kind::failed);
        QCOMPARE(vm.modelLoadState().message(), std::string("No installed model is compatible with this computer"));
        QCOMPARE(vm.status(), QStringLiteral("No installed model is compatible with this computer"));
        // Retrying without a compatible model changes only the status line.
        vm.retryModelLoad();
        QCOMPARE(vm.modelLoadState().kind(), ModelLoadState::Kind::failed);
    }

    void aTierNeedingMoreMemoryIsNeitherSelectedNorDownloaded() {
        ModelsFixture f(16);
        makeModelFolder(f.dataModels(), kWren);  // 16 GB: runs on 16 GiB
        const fs::path kite = makeModelFolder(f.dataModels(), kKite);
        auto& vm = f.start();
        QCOMPARE(selectedName(vm), QString(kWren));
        QVERIFY(vm.isModelCompatible(QStringLiteral("wren")));
        QVERIFY(!vm.isModelCompatible(QStringLiteral("kite")));
        const QString refusal = QStringLiteral("Zorvy Kite requires 32 GB RAM and cannot run on this computer.");
        vm.selectModel(QString::fromStdString(standardizedFilePath(kite).string()));
        QCOMPARE(vm.status(), refusal);
        QCOMPARE(selectedName(vm), QString(kWren));
        QCOMPARE(vm.modelLoadState().kind(), ModelLoadState::Kind::none);
        vm.downloadModel(QStringLiteral("kite"));
        QCOMPARE(vm.modelInstallStatus(), refusal);
        QVERIFY(!vm.isInstallingModel());
        QCOMPARE(QString::fromStdString(f.fixture.defaults().string("selectedModelKey").value_or("")), QString(kWren));
    }

    void memoryTextsFollowThePhysicalMemory() {
        ModelsFixture f(16);
        auto& vm = f.start();
        QCOMPARE(vm.memoryLabel(), QStringLiteral("16 GB"));
        QCOMPARE(vm.starterModelOptions().size(), std::size_t(2));
        f.fixture.env.setPhysicalMemory(8 * kGiB + 300'000'000);  // asked again at every check
        QCOMPARE(vm.memoryLabel(), QStringLiteral("8 GB"));
        QCOMPARE(vm.starterModelOptions().size(), std::size_t(1));
        f.fixture.env.setPhysicalMemory(std::nullopt);  // unknown counts as none
        QCOMPARE(vm.memoryLabel(), QStringLiteral("0 GB"));
        QVERIFY(vm.starterModelOptions().empty());
        // In the interface language's units and digits, told again when the language changes.
        f.fixture.env.setPhysicalMemory(24 * kGiB);
        QSignalSpy changed(&vm, &ChatViewModel::languageChanged);
        vm.setLanguageRawValue(QStringLiteral("ru"));
        QVERIFY(changed.count() > 0);
        QCOMPARE(vm.memoryLabel().replace(QChar(0x00A0), QLatin1Char(' ')), QStringLiteral("24 ГБ"));
        vm.setLanguageRawValue(QStringLiteral("uz"));
        QCOMPARE(vm.memoryLabel().replace(QChar(0x00A0), QLatin1Char(' ')), QStringLiteral("24 GB"));
        vm.setLanguageRawValue(QStringLiteral("en"));
        QCOMPARE(vm.memoryLabel(), QStringLiteral("24 GB"));
    }

    void loadingOnlyFromNoneAndRetryAfterAFailure() {
        ModelsFixture f;
        makeModelFolder(f.dataModels(), kLark);
        f.backend().setLoaded(false);
        f.backend().failNextLoad("The model weights are damaged");
        auto& vm = f.start();
        vm.ensureModelLoaded();
        QCOMPARE(vm.modelLoadState().kind(), ModelLoadState::Kind::switching);
        QVERIFY(vm.modelLoadState().unloaded());  // nothing was loaded before
        QCOMPARE(vm.status(), QStringLiteral("Loading Zorvy Lark…"));
        QVERIFY(f.waitForState(vm, ModelLoadState::Kind::failed));
        QCOMPARE(vm.modelLoadState().message(), std::string("The model weights are damaged"));
        QCOMPARE(vm.status(), QStringLiteral("The model weights are damaged"));
        QVERIFY(!vm.isModelReady());

        vm.ensureModelLoaded();  // not from `none`: nothing happens
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(vm.modelLoadState().kind(), ModelLoadState::Kind::failed);
        QCOMPARE(f.backend().loads().size(), std::size_t(1));

        vm.retryModelLoad();
        QVERIFY(f.waitForState(vm, ModelLoadState::Kind::ready));
        QVERIFY(vm.isModelReady());
        QCOMPARE(vm.status(), QStringLiteral("Zorvy Lark ready"));
        QCOMPARE(f.backend().loads().size(), std::size_t(2));

        // The loaded model again: the key is stored, nothing is reloaded.
        f.fixture.defaults().remove("selectedModelKey");
        vm.selectModel(*vm.selectedModel());
        QCOMPARE(vm.modelLoadState().kind(), ModelLoadState::Kind::ready);
        QCOMPARE(QString::fromStdString(f.fixture.defaults().string("selectedModelKey").value_or("")), QString(kLark));
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(f.backend().loads().size(), std::size_t(2));
    }

    // Images can be attached only while the ready model reads them; a model that is loading or
    // failed to load reads none.
    void imagesFollowTheReadyModel() {
        ModelsFixture f;
        makeModelFolder(f.dataModels(), kLark);
        makeModelFolder(f.dataModels(), kWren);
        auto& vm = f.start();
        const LocalModel larkModel = vm.models()[0], wrenModel = vm.models()[1];
        vm.selectModel(larkModel);
        QVERIFY(f.waitForState(vm, ModelLoadState::Kind::ready));
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing changes
        QVERIFY(!vm.modelReadsImages());

        f.backend().setReadsImages(true);
        vm.selectModel(wrenModel);
        ZORVY_TRY_VERIFY(vm.modelReadsImages());
        QCOMPARE(*vm.modelLoadState().model(), wrenModel);

        f.backend().failNextLoad("no room");
        vm.selectModel(larkModel);
        QVERIFY(f.waitForState(vm, ModelLoadState::Kind::failed));
        QVERIFY(!vm.modelReadsImages());
    }

    void aNewerActivationIsNeverOverwrittenByAnOlderOne_data() {
        QTest::addColumn<bool>("firstFails");
        QTest::newRow("older load succeeds") << false;
        QTest::newRow("older load fails") << true;
    }

    void aNewerActivationIsNeverOverwrittenByAnOlderOne() {
        QFETCH(bool, firstFails);
        ModelsFixture f;
        makeModelFolder(f.dataModels(), kLark);
        makeModelFolder(f.dataModels(), kWren);
        f.backend().setLoaded(false);
        if (firstFails) f.backend().failNextLoad("first load failed");
        auto& vm = f.start();
        const LocalModel larkModel = vm.models()[0], wrenModel = vm.models()[1];
        vm.selectModel(larkModel);
        f.recordStates(vm);
        vm.selectModel(wrenModel);  // both loads in flight
        QVERIFY(f.waitForState(vm, ModelLoadState::Kind::ready));
        QTest::qWait(50);  // a pause, not a wait: what the older load may still post changes nothing
        QCOMPARE(*vm.modelLoadState().model(), wrenModel);
        QCOMPARE(vm.status(), QStringLiteral("Zorvy Wren ready"));
        for (const auto& state : f.states) {
            QVERIFY(state.kind() != ModelLoadState::Kind::failed);
            QCOMPARE(*state.model(), wrenModel);
        }
        QCOMPARE(f.backend().loads().back(), wrenModel.directory);
    }

    void reselectingTheReadyModelDuringAnotherLoadLoadsItAgain() {
        ModelsFixture f;
        makeModelFolder(f.dataModels(), kLark);
        makeModelFolder(f.dataModels(), kWren);
        f.backend().setLoaded(false);
        auto& vm = f.start();
        const LocalModel larkModel = vm.models()[0], wrenModel = vm.models()[1];
        vm.selectModel(larkModel);
        QVERIFY(f.waitForState(vm, ModelLoadState::Kind::ready));
        vm.selectModel(wrenModel);
        vm.selectModel(larkModel);  // the state is no longer ready with it: load it again
        QCOMPARE(vm.modelLoadState().kind(), ModelLoadState::Kind::switching);
        QVERIFY(f.waitForState(vm, ModelLoadState::Kind::ready));
        QTest::qWait(50);  // a pause, not a wait: the check after it is that nothing (more) happens
        QCOMPARE(*vm.modelLoadState().model(), larkModel);
        QCOMPARE(*vm.selectedModel(), larkModel);
        QCOMPARE(f.backend().loads().back(), larkModel.directory);
    }

    // A model folder whose config.json is not JSON stays a model, so the window shows the
    // chat and no download: the file is kept aside, an empty object takes its place, and the
    // signed-in user is told once in the main window, the file named by its whole path.
    void aDamagedConfigurationKeepsTheModelAndIsToldOnce() {
        ModelsFixture f;
        {
            fs::create_directories(f.fixture.databasePath().parent_path());
            AppStore store(f.fixture.databasePath(), f.fixture.env);
            store.signIn("ada@example.com", "Ada");
        }
        const fs::path folder = makeModelFolder(f.dataModels(), kCustom);
        const std::string damaged = "{\"architectures\": [\"Qwen3ForCausa";  // cut short
        std::ofstream(folder / "config.json", std::ios::trunc) << damaged;
        DamagedFiles::takeNotices();
        auto& vm = f.start();
        QVERIFY(f.fixture.waitForStartUp());
        QCOMPARE(folderNames(vm.models()), QStringList{kCustom});
        QCOMPARE(vm.modelsModel()->count(), 1);  // what the window's choice of onboarding reads
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return !vm.notice().isEmpty(); }));
        QVERIFY(vm.isSignedIn());
        const QRegularExpression told(
            "^Zorvy AI could not read " + QRegularExpression::escape(QString::fromStdString(folder / "config.json")) +
            " and started a new one. The damaged file was kept as (config.json.damaged-\\d{8}T\\d{6}Z).$");
        const auto match = told.match(vm.notice());
        QVERIFY2(match.hasMatch(), qPrintable(vm.notice()));
        QCOMPARE(testing::readFile(folder / match.captured(1).toStdString()), damaged);
        QCOMPARE(testing::readFile(folder / "config.json"), std::string("{}\n"));
        // Told once: the next start finds the model and nothing to tell.
        f.fixture.restart();
        QVERIFY(f.fixture.waitForStartUp());
        QVERIFY(f.fixture.waitUntilSettled());
        QCOMPARE(folderNames(f.fixture.vm().models()), QStringList{kCustom});
        QVERIFY2(f.fixture.vm().notice().isEmpty(), qPrintable(f.fixture.vm().notice()));
    }

    void installsFromTheSignedCatalogueAndPrefersTheNewFolder() {
        ModelsFixture f(16);
        InstallServer server(f);
        server.serve(kLark);
        // An older copy of the same tier elsewhere, selected before the installation.
        makeModelFolder(f.bundleModels(), kLark, 8);
        makeModelFolder(f.bundleModels(), kCustom);
        f.backend().setLoaded(false);
        auto& vm = f.start();
        QCOMPARE(folderNames(vm.models()), (QStringList{kLark, kCustom}));
        QStringList statuses;
        std::vector<double> progress;
        QObject::connect(&vm, &ChatViewModel::modelInstallStatusChanged, &vm,
                         [&] { statuses << vm.modelInstallStatus(); });
        QObject::connect(&vm, &ChatViewModel::modelInstallProgressChanged, &vm,
                         [&] { progress.push_back(vm.modelInstallProgress()); });

        vm.downloadModel(QStringLiteral("lark"));
        vm.downloadModel(QStringLiteral("lark"));  // while one runs: no second installation
        QVERIFY(vm.isInstallingModel());
        QCOMPARE(vm.modelInstallStatus(), QStringLiteral("Preparing model installation…"));
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return !vm.isInstallingModel(); }));

        const auto requests = server.server.requests();
        QCOMPARE(requests.front(), std::string("/models/"));
        QCOMPARE(std::count(requests.begin(), requests.end(), std::string("/models/")), std::ptrdiff_t(1));
        QVERIFY(statuses.contains(QStringLiteral("Downloading config.json…")));
        QVERIFY(statuses.contains(QStringLiteral("Downloading model.gguf…")));
        QVERIFY(statuses.contains(QStringLiteral("Verifying model.gguf…")));
        QVERIFY(statuses.contains(QStringLiteral("Installing qwen3.5-4b-mlx-4bit…")));
        QCOMPARE(statuses.back(), QStringLiteral("Model installed."));
        QVERIFY(!progress.empty());
        for (double value : progress) QVERIFY2(value >= 0 && value <= 1, qPrintable(QString::number(value)));
        QCOMPARE(vm.modelInstallProgress(), 1.0);

        // The installed folder replaced the older copy and became the selected model.
        const fs::path installed = standardizedFilePath(f.dataModels() / kLark);
        QCOMPARE(folderNames(vm.models()), (QStringList{kLark, kCustom}));
        QCOMPARE(vm.models()[0].id, installed.string());
        QCOMPARE(vm.selectedModel()->id, installed.string());
        QCOMPARE(vm.catalog()[0].installed->id, installed.string());
        QVERIFY(f.waitForState(vm, ModelLoadState::Kind::ready));
        QCOMPARE(f.backend().loads().back(), vm.selectedModel()->directory);
    }

    void aFailedInstallationShowsTheInstallersError() {
        ModelsFixture f(16);
        InstallServer server(f);
        auto builder = server.serve(kLark);
        // A served file that differs from the signed catalogue.
        server.server.answer(std::string("/files/") + kLark + "/model.gguf", {200, "GGUF tampered", {}});
        auto& vm = f.start();
        vm.downloadModel(tier(kLark));
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return !vm.isInstallingModel(); }));
        QVERIFY(vm.modelInstallStatus() != QStringLiteral("Model installed."));
        QCOMPARE(vm.modelInstallStatus(), server.expectedError(kLark));
        QVERIFY(vm.modelInstallProgress() < 1.0);
        QVERIFY(vm.models().empty());
        // In Russian the installer's sentence is translated, the file's name kept.
        AppLanguage::setCurrent(AppLanguage::russian);
        vm.downloadModel(tier(kLark));
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return !vm.isInstallingModel(); }));
        QCOMPARE(vm.modelInstallStatus(),
                 QStringLiteral("model.gguf загружен, но его размер не совпал с проверенным манифестом модели."));
        AppLanguage::setCurrent(AppLanguage::english);
        // The next installation may start.
        server.serve(kLark);
        vm.downloadModel(tier(kLark));
        QVERIFY(vm.isInstallingModel());
        QVERIFY(qttest::ChatViewModelFixture::spinUntil([&] { return !vm.isInstallingModel(); }));
        QCOMPARE(vm.modelInstallStatus(), QStringLiteral("Model installed."));
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::ChatViewModelModelsTests)
#include "ChatViewModelModelsTests.moc"
