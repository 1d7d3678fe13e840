// The first launch of a new user, over the real view model and runtime in a temporary data
// home, through the main window's gate: sign-in against the scripted website, the
// first-model chooser of a 16 GiB computer, the download of the tiny generated model from a
// loopback HTTPS catalogue signed with a throwaway key, the loading overlay, and a first
// answer. Also: a refused catalogue, and a model the user put in the Models folder by hand.
//
// The engine is the scripted one: llama.cpp's common library carries its own cpp-httplib,
// which cannot share a process with the system's one the loopback servers use. The
// runtime still selects and loads the installed folder; llama.cpp on the same tiny model is
// tested in the runtime's real-engine tests.
#include "ChatViewModelFixture.h"
#include "FirstLaunchWebsite.h"
#include "OnboardingScreens.h"

#include "logic/model/ModelTestSupport.h"
#include "model/ModelInstaller.h"
#include "model/testing/ScriptedGenerationBackend.h"

#include <QQuickItem>
#include <QQuickView>
#include <QSignalSpy>
#include <QtTest>

#include <algorithm>
#include <fstream>

namespace zorvy {
namespace {

namespace fs = std::filesystem;
constexpr std::uint64_t kGiB = 1ull << 30;
constexpr const char* kLarkKey = "qwen3.5-4b-mlx-4bit";

// The generated tiny model folder.
fs::path tinyModelFolder() {
    return fs::path(qEnvironmentVariable("ZORVY_TEST_BINARY_DIR").toStdString()) / "test-models" /
           "zorvy_tiny_chain_model";
}

std::string fileBytes(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

// The tiny model as a package of the maker's server.
std::vector<testing::TestModelFile> tinyModelPackage() {
    return {{"config.json", fileBytes(tinyModelFolder() / "config.json")},
            {"LICENSE", "Apache License 2.0\n"},
            {"MODEL_SOURCE.txt", "https://huggingface.co/example\n"},
            {"model.gguf", fileBytes(tinyModelFolder() / "model.gguf")}};
}

using qttest::itemBelow;
using qttest::itemsBelow;
using qttest::shown;

// The fixture on a 16 GiB computer, with the data home's Models folder as the only model
// folder, the loopback model server its installer trusts, and a website that signs in.
class FirstLaunch {
public:
    FirstLaunch() : certs_(fixture.root()), server_(certs_) {
        fixture.env.setPhysicalMemory(16 * kGiB);
        fixture.env.setMachineId("0123456789abcdef0123456789abcdef");  // seals the stored sign-in
        fixture.env.setAvailableCapacity(100'000'000'000ull);
        ModelBundle bundle;
        bundle.resourceDirectory = fixture.root() / "bundle";
        fixture.modelBundle = bundle;
        settings_ = testing::testSettings(signer_);
        server_.configure(settings_, certs_);
        fixture.modelServer = settings_;
        qttest::acceptSignIn(fixture, "ann@example.com", "Ann");
    }
    ~FirstLaunch() { close(); }

    // Serves a catalogue listing the 4B tier with the tiny model; `tamper` spoils its signature.
    void serveCatalogue(bool tamper = false) {
        testing::CatalogBuilder builder(signer_, settings_);
        const auto files = tinyModelPackage();
        builder.addModel(kLarkKey, files);
        for (const auto& file : files)
            server_.answer("/files/" + std::string(kLarkKey) + "/" + file.path, {200, file.bytes, {}});
        std::string catalogue = builder.build();
        if (tamper) {
            auto document = JSONText::parseObject(catalogue);
            document["catalog_signature"] = signer_.signBase64("not this catalogue");
            catalogue = document.dump(2);
        }
        server_.answer("/models/", {200, catalogue, {}});
    }

    // Starts the program's view model and shows the main window's content over it.
    void open() {
        fixture.start();
        qttest::prepareEngine(*window.engine());
        window.setInitialProperties({{"viewModel", QVariant::fromValue<QObject*>(&fixture.vm())}});
        window.setResizeMode(QQuickView::SizeRootObjectToView);
        window.resize(1100, 800);
        window.setSource(QUrl(QStringLiteral("qrc:/qt/qml/Zorvy/Ui/ContentView.qml")));
        for (const auto& error : window.errors()) qWarning() << error.toString();
        window.show();
    }
    void close() {
        window.setSource({});
        fixture.stop();
    }

    QQuickItem* item(const char* name) const { return itemBelow(window.rootObject(), name); }
    QList<QQuickItem*> items(const char* name) const { return itemsBelow(window.rootObject(), name); }
    // The gate's choice: "neutral", "signIn", "onboarding" or "shell".
    QString screen() const {
        return window.rootObject() ? window.rootObject()->property("screen").toString() : QString();
    }

    void click(QQuickItem* target) {
        QTest::mouseClick(&window, Qt::LeftButton, {}, target->mapToScene(target->boundingRect().center()).toPoint());
    }
    void type(QQuickItem* field, const QString& text) {
        click(field);
        for (const QChar c : text) QTest::keyClick(&window, c.toLatin1());
    }

    // Signs in through the sign-in view's form.
    bool signIn() {
        if (!QTest::qWaitFor([this] { return screen() == QLatin1String("signIn") && shown(item("emailField")); },
                              qttest::kHangGuardMs))
            return false;
        type(item("emailField"), QStringLiteral("ann@example.com"));
        type(item("passwordField"), QStringLiteral("correct horse"));
        click(item("mainButton"));
        const bool signedIn = QTest::qWaitFor([this] { return fixture.vm().isSignedIn(); }, qttest::kHangGuardMs);
        if (!signedIn) qWarning() << "not signed in:" << fixture.vm().authMessage() << fixture.vm().authEmail();
        return signedIn;
    }

    qttest::ChatViewModelFixture fixture;
    QQuickView window;

private:
    testing::TestCertificates certs_;
    testing::TestModelServer server_;
    testing::TestSigner signer_;
    ModelServerSettings settings_;
};

}  // namespace

class FirstLaunchRoadTests : public QObject {
    Q_OBJECT
private slots:
    void aNewUserSignsInInstallsTheFirstModelAndGetsAnAnswer() {
        FirstLaunch launch;
        launch.serveCatalogue();
        launch.open();
        QVERIFY(launch.signIn());
        auto& vm = launch.fixture.vm();

        // Signed in without a model: the chooser of a 16 GiB computer.
        ZORVY_TRY_COMPARE(launch.screen(), QStringLiteral("onboarding"));
        ZORVY_TRY_VERIFY(shown(launch.item("modelCard_wren")));
        QCOMPARE(launch.item("memoryHeading")->property("text").toString(),
                 QStringLiteral("This computer has 16 GB of memory. Zorvy only shows models it can run safely."));

        // What the install and the overlay show on the way, as drawn.
        QStringList statuses;
        QObject::connect(&vm, &ChatViewModel::modelInstallStatusChanged, &vm,
                         [&] { statuses << vm.modelInstallStatus(); });
        // The overlay as each new load state left it. Queued: the view has followed the state
        // by then, and a later state (the load's outcome, posted from the runtime's thread
        // only after the load began) cannot have arrived before.
        QStringList overlays;
        QObject::connect(
            &vm, &ChatViewModel::modelLoadStateChanged, &vm,
            [&] {
                QQuickItem* title = launch.item("switchingTitle");
                if (!shown(title)) return;
                QStringList rows;
                for (QQuickItem* row : launch.items("phaseRow"))
                    if (shown(row)) rows << itemBelow(row, "rowTitle")->property("text").toString();
                overlays << title->property("text").toString() + ": " + rows.join(", ");
            },
            Qt::QueuedConnection);

        launch.click(itemBelow(launch.item("modelCard_lark"), "downloadButton"));
        ZORVY_TRY_VERIFY(vm.modelLoadState().kind() == ModelLoadState::Kind::ready);
        QCOMPARE(statuses.value(0), QStringLiteral("Preparing model installation…"));
        QVERIFY2(std::any_of(statuses.begin(), statuses.end(),
                             [](const QString& s) { return s.startsWith(QStringLiteral("Downloading ")); }),
                 qPrintable(statuses.join(" | ")));
        QCOMPARE(statuses.back(), QStringLiteral("Model installed."));
        QCOMPARE(QString::fromStdString(vm.selectedModel()->name), QString::fromLatin1(kLarkKey));

        // The shell showed the first start with one loading row; the overlay leaves at ready.
        QCOMPARE(launch.screen(), QStringLiteral("shell"));
        QCOMPARE(overlays.value(0), QStringLiteral("Starting Zorvy AI: Loading"));
        ZORVY_TRY_VERIFY(!shown(launch.item("switchingTitle")));

        QCOMPARE(QString::fromStdString(vm.selectedModel()->directory.string()),
                 QString::fromStdString((ModelInstaller::modelsDirectory(launch.fixture.env) / kLarkKey).string()));

        // "Hi" and Return: one assistant row with the model's answer.
        launch.fixture.backend().enqueue(testing::ScriptedReply::text({"Hello", " caf\u00E9"}));
        QQuickItem* composer = launch.item("draftField");
        QVERIFY(composer);
        launch.type(composer, QStringLiteral("Hi"));
        QTest::keyClick(&launch.window, Qt::Key_Return);
        ZORVY_TRY_VERIFY(!vm.isGenerating() && vm.messages().size() == 2);
        QVERIFY(vm.messages()[0].role == ChatMessage::Role::user);
        QVERIFY(vm.messages()[1].role == ChatMessage::Role::assistant);
        QCOMPARE(QString::fromStdString(vm.messages()[1].text).trimmed(), QStringLiteral("Hello café"));
    }

    void aCatalogueWithABadSignatureLeavesItsErrorAndTheButtons() {
        FirstLaunch launch;
        launch.serveCatalogue(/*tamper=*/true);
        launch.open();
        QVERIFY(launch.signIn());
        auto& vm = launch.fixture.vm();
        ZORVY_TRY_VERIFY(shown(launch.item("modelCard_lark")));

        launch.click(itemBelow(launch.item("modelCard_lark"), "downloadButton"));
        QVERIFY(vm.isInstallingModel());
        ZORVY_TRY_VERIFY(!vm.isInstallingModel());
        QCOMPARE(launch.screen(), QStringLiteral("onboarding"));
        const QString status = launch.item("installStatus")->property("text").toString();
        QVERIFY(!status.isEmpty());
        QCOMPARE(status, vm.modelInstallStatus());
        QCOMPARE(status, QStringLiteral("Zorvy could not verify the signed model catalog."));
        QVERIFY(shown(launch.item("installProgress")));
        for (QQuickItem* button : launch.items("downloadButton")) QVERIFY(button->isEnabled());
    }

    // The README's way: a GGUF folder with a config.json put in the Models folder; the next
    // start of a signed-in user reaches a ready chat with it.
    void aModelPutInTheModelsFolderIsReadyOnTheNextStart() {
        FirstLaunch launch;
        launch.open();
        QVERIFY(launch.signIn());
        ZORVY_TRY_COMPARE(launch.screen(), QStringLiteral("onboarding"));
        launch.close();

        const fs::path folder = ModelInstaller::modelsDirectory(launch.fixture.env) / "my-model";
        fs::create_directories(folder);
        fs::copy_file(tinyModelFolder() / "config.json", folder / "config.json");
        fs::copy_file(tinyModelFolder() / "model.gguf", folder / "my-model.gguf");

        launch.open();
        auto& vm = launch.fixture.vm();
        ZORVY_TRY_COMPARE(launch.screen(), QStringLiteral("shell"));
        ZORVY_TRY_VERIFY(vm.modelLoadState().kind() == ModelLoadState::Kind::ready);
        QCOMPARE(QString::fromStdString(vm.selectedModel()->name), QStringLiteral("my-model"));
        QCOMPARE(vm.status(), QStringLiteral("My Model ready"));
    }
};

}  // namespace zorvy

QTEST_MAIN(zorvy::FirstLaunchRoadTests)
#include "FirstLaunchRoadTests.moc"
