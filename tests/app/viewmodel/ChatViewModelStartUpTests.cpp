// The chat view model's start-up: the initial state, what a launch reads and writes in the
// user defaults, and the three persisted observers.
#include "app/viewmodel/ChatViewModel.h"
#include "common/DamagedFiles.h"
#include "common/Uuid.h"
#include "state/AppStore.h"
#include "support/TestSupport.h"

#include "ChatViewModelFixture.h"
#include "logic/state/ScriptedWebsite.h"

#include <QMetaProperty>
#include <QQmlComponent>
#include <QQmlEngine>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QtTest>

namespace zorvy {

using qttest::ChatViewModelFixture;

namespace {

// Every published field, by the name the screens use.
const char* const publishedFields[] = {
    "language", "activePane", "isSettingsPresented", "appearance", "messages", "draft", "status", "isGenerating",
    "activities", "selectedTool", "thinkingEnabled", "selectedImages", "pendingPermission", "pendingActionApproval",
    "pendingActionFields", "chats", "selectedChatId", "models", "selectedModel", "catalog", "modelLoadState",
    "modelInstallProgress", "modelInstallStatus", "isInstallingModel", "launchAtLogin", "account", "authName",
    "authEmail", "authPassword", "authPasswordConfirm", "authCode", "authMessage", "needsVerification",
    "isAuthenticating", "grantedFolders", "activeWorkFolder", "applicationInstallStatus", "permanentMemories",
    "permanentMemorySettings", "permanentMemoryStatus", "integrationHealthReports", "integrationHealthStatus",
    "isCheckingIntegrationHealth", "universalContacts", "fileBackupSummary", "fileHistoryStatus", "tasks",
    "taskStatus", "googleClientId", "googleClientSecret", "googleConnection", "googleStatus", "isConnectingGoogle",
    "googleConfigured", "googleConfigurationSource", "googleRedirectURI", "googleRedirectInput",
    "selectedGoogleCapabilities", "selectedExternalApp", "externalClientId", "externalClientSecret",
    "externalConnections", "externalStatus", "isConnectingExternal", "microsoftClientId", "microsoftTenant",
    "microsoftConnection", "microsoftStatus", "isConnectingMicrosoft", "instagramConnection", "instagramStatus",
    "localCapabilities", "telegramConnection", "telegramPhone", "telegramCode", "telegramPassword", "telegramApiId",
    "telegramApiHash", "telegramStatus", "telegramBusy", "telegramCredentialsConfigured",
    "telegramCredentialsSource", "reminderSignedIn", "reminderConnected", "reminderVerified",
    "reminderTelegramUserId", "reminderStatus", "reminderBusy", "reminderBotURL"};

std::set<GoogleCapability> capabilities(std::initializer_list<GoogleCapability> list) { return list; }

}  // namespace

class ChatViewModelStartUpTests : public QObject {
    Q_OBJECT

private slots:
    void publishesEveryFieldWithANotification() {
        ChatViewModelFixture f;
        auto& vm = f.start();
        QCOMPARE(std::size(publishedFields), std::size_t(89));
        for (const char* name : publishedFields) {
            const int index = vm.metaObject()->indexOfProperty(name);
            QVERIFY2(index >= 0, name);
            QVERIFY2(vm.metaObject()->property(index).hasNotifySignal(), name);
        }
        QSignalSpy drafts(&vm, &ChatViewModel::draftChanged);
        vm.setProperty("draft", QStringLiteral("Hi"));
        vm.setProperty("draft", QStringLiteral("Hi"));
        QCOMPARE(drafts.count(), 1);
        QCOMPARE(vm.draft(), QStringLiteral("Hi"));
    }

    void startsWithTheInitialStateAndWritesNoKey() {
        ChatViewModelFixture f;
        auto& vm = f.start();
        // Before any task ran.
        // The start-up's model refresh has replaced "Looking for local models…" already.
        QCOMPARE(vm.status(), QStringLiteral("No local model found"));
        QVERIFY(isUuid(vm.selectedChatId().toStdString()));
        QCOMPARE(vm.selectedChatId(), vm.selectedChatId().toUpper());
        QVERIFY(vm.messages().empty() && vm.activities().empty() && vm.chats().empty());
        QVERIFY(vm.draft().isEmpty());
        QCOMPARE(vm.activePane(), ChatViewModel::MainPane::chat);
        QVERIFY(!vm.isSettingsPresented());
        QCOMPARE(vm.appearance(), AppAppearance(AppAppearance::system));
        QCOMPARE(vm.language(), AppLanguage(AppLanguage::english));
        QCOMPARE(vm.selectedTool(), ToolSelection::automatic);
        QVERIFY(!vm.pendingPermission() && !vm.pendingActionApproval() && vm.pendingActionFields().empty());
        QCOMPARE(vm.modelLoadState(), ModelLoadState::none());
        QCOMPARE(vm.modelInstallProgress(), 0.0);
        QVERIFY(!vm.account().has_value());
        QVERIFY(!vm.isSignedIn());
        QCOMPARE(vm.activeWorkFolder().value_or(QString()), vm.managedFilesFolder());
        QVERIFY(std::filesystem::is_directory(vm.managedFilesFolder().toStdString()));
        QCOMPARE(vm.permanentMemorySettings(), PermanentMemorySettings{});
        QVERIFY(!vm.fileBackupSummary().has_value());
        QCOMPARE(vm.googleConnection(), GoogleConnectionRecord{});
        QCOMPARE(vm.selectedGoogleCapabilities().size(), std::size_t(4));
        QCOMPARE(vm.googleRedirectURI(), QStringLiteral("http://127.0.0.1:8765"));
        QCOMPARE(vm.googleRedirectInput(), QStringLiteral("http://127.0.0.1:8765"));
        QVERIFY(!vm.googleConfigured());
        QVERIFY(vm.googleConfigurationSource().isEmpty());
        QCOMPARE(vm.selectedExternalApp(), ExternalApp::slack);
        QCOMPARE(vm.microsoftTenant(), QStringLiteral("common"));
        QCOMPARE(vm.microsoftConnection().app, ExternalApp::microsoft365);
        QCOMPARE(vm.microsoftConnection().status, std::string("disconnected"));
        QCOMPARE(vm.instagramConnection(), InstagramConnectionRecord{});
        QCOMPARE(vm.telegramConnection(), TelegramConnectionRecord{});
        QVERIFY(!vm.reminderBotURL().has_value());
        // The account task signs the placeholder account in; no key was written meanwhile.
        QVERIFY(f.waitForStartUp());
        QCOMPARE(vm.account()->email, std::string(NativeAgentRuntime::placeholderEmail));
        QCOMPARE(vm.account()->firstName, std::string("Linux User"));
        QVERIFY(!vm.isSignedIn());
        QCOMPARE(f.defaultsOnDisk(), Json::object());
        QVERIFY(!std::filesystem::exists(f.defaultsFile()));
    }

    // A damaged app.db and a damaged defaults file: the launch keeps each aside under a
    // dated name, starts anew, and says so once, in the interface language, on the sign-in
    // form; the next launch says nothing.
    void aDamagedDatabaseOrDefaultsFileIsToldOnce() {
        ChatViewModelFixture f;
        std::filesystem::create_directories(f.databasePath().parent_path());
        std::filesystem::create_directories(f.defaultsFile().parent_path());
        testing::writeFile(f.databasePath(), "not a database at all");
        testing::writeFile(f.defaultsFile(), "{\"language\": \"ru\",");
        DamagedFiles::takeNotices();
        auto& vm = f.start();
        QVERIFY(f.waitForStartUp());
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.authMessage().isEmpty(); }));
        const QStringList lines = vm.authMessage().split(QLatin1Char('\n'));
        QCOMPARE(lines.size(), 2);
        QVERIFY2(lines.filter(QRegularExpression(
                                  "^Zorvy AI could not read defaults.json and started a new one. The damaged file was "
                                  "kept as defaults.json.damaged-\\d{8}T\\d{6}Z.$"))
                         .size() == 1,
                 qPrintable(vm.authMessage()));
        QVERIFY2(lines.filter(QRegularExpression("^Zorvy AI could not read app.db and started a new one. The damaged "
                                                 "file was kept as app.db.damaged-\\d{8}T\\d{6}Z.$"))
                         .size() == 1,
                 qPrintable(vm.authMessage()));
        std::size_t kept = 0;
        for (const auto& entry : std::filesystem::directory_iterator(f.databasePath().parent_path()))
            if (entry.path().filename().string().starts_with("app.db.damaged-")) {
                QCOMPARE(testing::readFile(entry.path()), std::string("not a database at all"));
                ++kept;
            }
        QCOMPARE(kept, std::size_t(1));
        QCOMPARE(vm.account()->email, std::string(NativeAgentRuntime::placeholderEmail));

        f.restart();
        QVERIFY(f.waitForStartUp());
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return f.vm().account().has_value(); }));
        QVERIFY(f.vm().authMessage().isEmpty());

        // In Russian.
        const char* notice = "Zorvy AI could not read %@ and started a new one. The damaged file was kept as %@.";
        QVERIFY(AppLanguage(AppLanguage::russian).text(notice).starts_with("Zorvy AI не удалось прочитать"));
        QVERIFY(AppLanguage(AppLanguage::uzbek).text(notice).starts_with("Zorvy AI %@ faylini"));
    }

    // Signed in, the damaged file's notice is shown in the main window until it is closed;
    // a damaged goals file is told there too once the board is read.
    void aDamagedFileWhileSignedInIsToldInTheMainWindow() {
        ChatViewModelFixture f;
        {
            std::filesystem::create_directories(f.databasePath().parent_path());
            AppStore store(f.databasePath(), f.env);
            store.signIn("ada@example.com", "Ada");
        }
        std::filesystem::create_directories(f.defaultsFile().parent_path());
        testing::writeFile(f.defaultsFile(), "{\"language\": ");
        testing::writeFile(f.databasePath().parent_path() / "quests.db", "not a database at all, not at all");
        DamagedFiles::takeNotices();
        auto& vm = f.start();
        QVERIFY(f.waitForStartUp());
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.notice().isEmpty(); }));
        QVERIFY(vm.isSignedIn());
        QVERIFY2(vm.notice().startsWith("Zorvy AI could not read defaults.json and started a new one."), qPrintable(vm.notice()));
        vm.dismissNotice();
        QVERIFY(vm.notice().isEmpty());
        vm.quests()->refresh();
        QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.notice().isEmpty(); }));
        QVERIFY2(vm.notice().startsWith("Zorvy AI could not read quests.db and started a new one."), qPrintable(vm.notice()));
    }

    // A garbage page over a leaf of app.db's chats: the launch keeps the file aside, tells
    // where in the interface language, and lists every chat of the other pages.
    void aDamagedPageOfTheChatsIsToldAndTheOtherChatsAreListed() {
        struct Case {
            const char* language;
            const char* notice;  // before the kept name
        };
        const Case cases[] = {
            {"en", "Zorvy AI could not read app.db and started a new one. The damaged file was kept as "},
            {"uz", "Zorvy AI app.db faylini o\u2018qiy olmadi va yangisini boshladi. Shikastlangan fayl "},
            {"ru", "Zorvy AI не удалось прочитать app.db, поэтому создан новый файл. Повреждённый файл сохранён как "},
        };
        for (const auto& c : cases) {
            ChatViewModelFixture f;
            constexpr int chatCount = 120;
            std::int64_t lost = 0;
            {
                std::filesystem::create_directories(f.databasePath().parent_path());
                AppStore store(f.databasePath(), f.env);
                const auto account = store.signIn("ada@example.com", "Ada");
                store.database().transaction([&] {
                    for (int i = 0; i < chatCount; ++i) {
                        const Json message{{"id", "m" + std::to_string(i)}, {"role", "user"}, {"text", "hello"},
                                           {"createdAt", "2026-05-28T20:26:40.000Z"}};
                        store.syncChat(account.id, "chat-" + std::to_string(i), "Chat", {message}, "", "");
                    }
                });
                const auto leaves = store.database().query(
                    "SELECT pageno, ncell FROM dbstat WHERE name = 'chats' AND pagetype = 'leaf' ORDER BY path");
                QVERIFY(leaves.size() > 2);
                const auto page = SQLiteDatabase::cell(leaves.front(), "pageno").intValue().value();
                lost = SQLiteDatabase::cell(leaves.front(), "ncell").intValue().value();
                // Garbage over that page, written through a connection of its own.
                std::string bytes = testing::readFile(f.databasePath());
                QCOMPARE(bytes.substr(16, 2), std::string("\x10\x00", 2));  // pages of 4,096 bytes
                std::fill_n(bytes.begin() + (page - 1) * 4096, 4096, static_cast<char>(0xA5));
                testing::writeFile(f.databasePath().string() + ".spoilt", bytes);
            }
            std::filesystem::rename(f.databasePath().string() + ".spoilt", f.databasePath());
            const std::string damaged = testing::readFile(f.databasePath());
            f.writeDefaults(Json{{"appLanguage", c.language}});
            DamagedFiles::takeNotices();
            auto& vm = f.start();
            QVERIFY(f.waitForStartUp());
            QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.notice().isEmpty(); }));
            QVERIFY2(vm.notice().startsWith(QString::fromUtf8(c.notice)), qPrintable(vm.notice()));
            QVERIFY(vm.isSignedIn());
            QVERIFY(ChatViewModelFixture::spinUntil([&] { return !vm.chats().empty(); }));
            QCOMPARE(vm.chats().size(), static_cast<std::size_t>(chatCount - lost));
            std::size_t kept = 0;
            for (const auto& entry : std::filesystem::directory_iterator(f.databasePath().parent_path()))
                if (entry.path().filename().string().starts_with("app.db.damaged-") &&
                    entry.path().filename().string().find('-', 15) == std::string::npos) {
                    QVERIFY2(vm.notice().contains(QString::fromStdString(entry.path().filename().string())),
                             qPrintable(vm.notice()));
                    QVERIFY(testing::readFile(entry.path()) == damaged);
                    ++kept;
                }
            QCOMPARE(kept, std::size_t(1));
        }
    }

    void everyLaunchOpensAFreshUnsavedChat() {
        ChatViewModelFixture f;
        const QString first = f.start().selectedChatId();
        QVERIFY(f.waitForStartUp());
        f.restart();
        QVERIFY(f.waitForStartUp());
        QVERIFY(f.vm().selectedChatId() != first);
        QVERIFY(isUuid(f.vm().selectedChatId().toStdString()));
        QVERIFY(f.vm().messages().empty());
    }

    void readsTheChosenGoogleServices() {
        struct Case {
            const char* name;
            std::optional<Json> stored;
            std::set<GoogleCapability> expected;
        };
        const auto all = capabilities({GoogleCapability::docs, GoogleCapability::drive, GoogleCapability::gmail,
                                       GoogleCapability::calendar});
        const Case cases[] = {
            {"absent", std::nullopt, all},
            {"empty list", Json::array(), {}},
            {"unknown names dropped", Json::array({"gmail", "photos", "Docs", "docs"}),
             capabilities({GoogleCapability::gmail, GoogleCapability::docs})},
            {"not a list", Json("gmail"), {}},
            {"not a list of texts", Json::array({"gmail", 3}), {}},
        };
        for (const auto& c : cases) {
            ChatViewModelFixture f;
            if (c.stored) f.writeDefaults(Json{{"googleCapabilities", *c.stored}});
            auto& vm = f.start();
            QVERIFY2(vm.selectedGoogleCapabilities() == c.expected, c.name);
            // Reading is not a change: the stored value stays as it was.
            QVERIFY2(f.defaultsOnDisk().contains("googleCapabilities") == c.stored.has_value(), c.name);
        }
    }

    void storesTheChosenGoogleServicesSorted() {
        ChatViewModelFixture f;
        auto& vm = f.start();
        QSignalSpy changes(&vm, &ChatViewModel::selectedGoogleCapabilitiesChanged);
        vm.setProperty("selectedGoogleCapabilities", QStringList{"gmail", "calendar", "docs"});
        QCOMPARE(changes.count(), 1);
        QCOMPARE(f.defaultsOnDisk().value("googleCapabilities", Json()), Json::array({"calendar", "docs", "gmail"}));
        vm.setSelectedGoogleCapabilities({});
        QCOMPARE(f.defaultsOnDisk().value("googleCapabilities", Json()), Json::array());
        f.restart();
        QVERIFY(f.vm().selectedGoogleCapabilities().empty());
    }

    void readsAndStoresTheAppearance() {
        struct Case {
            const char* name;
            std::optional<Json> stored;
            AppAppearance expected;
        };
        const Case cases[] = {
            {"missing", std::nullopt, AppAppearance::system},
            {"other case", Json("Dark"), AppAppearance::system},
            {"unknown", Json("sepia"), AppAppearance::system},
            {"not a text", Json(2), AppAppearance::system},
            {"light", Json("light"), AppAppearance::light},
        };
        for (const auto& c : cases) {
            ChatViewModelFixture f;
            if (c.stored) f.writeDefaults(Json{{"appearance", *c.stored}});
            QVERIFY2(f.start().appearance() == c.expected, c.name);
        }
        ChatViewModelFixture f;
        auto& vm = f.start();
        vm.setProperty("appearance", QStringLiteral("dark"));
        QCOMPARE(vm.appearance(), AppAppearance(AppAppearance::dark));
        QCOMPARE(f.defaultsOnDisk().value("appearance", Json()), Json("dark"));
        vm.setProperty("appearance", QStringLiteral("purple"));
        QCOMPARE(vm.appearance(), AppAppearance(AppAppearance::dark));
    }

    void persistsTheLanguageAtOnce() {
        ChatViewModelFixture f;
        auto& vm = f.start();
        QSignalSpy changes(&vm, &ChatViewModel::languageChanged);
        vm.setProperty("language", QStringLiteral("ru"));
        QCOMPARE(changes.count(), 1);
        QCOMPARE(f.defaultsOnDisk().value("appLanguage", Json()), Json("ru"));
        QCOMPARE(AppLanguage::current(), AppLanguage(AppLanguage::russian));
        f.restart();
        QCOMPARE(f.vm().language(), AppLanguage(AppLanguage::russian));
        const std::string russian = AppLanguage(AppLanguage::russian).text("No local model found");
        QVERIFY(russian != "No local model found");
        QCOMPARE(f.vm().status(), QString::fromStdString(russian));
    }

    void screensReadTheStateThroughQml() {
        ChatViewModelFixture f;
        auto& vm = f.start();
        QVERIFY(f.waitForStartUp());
        vm.setModelLoadState(ModelLoadState::failed("No memory"));
        vm.upsertMessage(ChatMessage{makeUuid(), ChatMessage::Role::user, "Hi", "", {}, {}, {}});
        QQmlEngine engine;
        QQmlComponent component(&engine);
        component.setData(R"(import QtQml
QtObject {
    required property var viewModel
    property string load: viewModel.modelLoadState.kindName + ":" + viewModel.modelLoadState.message
    property string email: viewModel.account ? viewModel.account.email : ""
    property int messageCount: viewModel.messages.count
    property string pane: viewModel.activePane === 0 ? "chat" : "quests"
})", QUrl());
        std::unique_ptr<QObject> screen(
            component.createWithInitialProperties({{QStringLiteral("viewModel"), QVariant::fromValue(&vm)}}));
        QVERIFY2(screen, qPrintable(component.errorString()));
        QCOMPARE(screen->property("load").toString(), QStringLiteral("failed:No memory"));
        QCOMPARE(screen->property("email").toString(), QStringLiteral("local@zorvy.invalid"));
        QCOMPARE(screen->property("messageCount").toInt(), 1);
        QCOMPARE(screen->property("pane").toString(), QStringLiteral("chat"));
    }

    void takesTheGoogleConfigurationFromTheIntegrationServices() {
        {
            // Unscripted: the real configuration, here none with the default redirect.
            ChatViewModelFixture f;
            auto& vm = f.start();
            QVERIFY(!vm.googleConfigured());
            QCOMPARE(vm.googleRedirectURI(), QStringLiteral("http://127.0.0.1:8765"));
        }
        ChatViewModelFixture f;
        f.integrations->google = {true, QStringLiteral("environment"), QStringLiteral("http://localhost:9004/callback")};
        auto& vm = f.start();
        QVERIFY(vm.googleConfigured());
        QCOMPARE(vm.googleConfigurationSource(), QStringLiteral("environment"));
        QCOMPARE(vm.googleRedirectURI(), QStringLiteral("http://localhost:9004/callback"));
        QCOMPARE(vm.googleRedirectInput(), QStringLiteral("http://localhost:9004/callback"));
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::ChatViewModelStartUpTests)
#include "ChatViewModelStartUpTests.moc"
