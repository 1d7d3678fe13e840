// The chat view model's start-up: initial state, the persisted observers and what a launch
// reads and writes.
#include "app/ChatViewModel.h"
#include "common/Uuid.h"

#include "ChatViewModelFixture.h"
#include "logic/state/ScriptedWebsite.h"

#include <QSignalSpy>
#include <QtTest>

namespace zorvy {

using qttest::ChatViewModelFixture;

class ChatViewModelStartUpTests : public QObject {
    Q_OBJECT

private slots:
    void startsWithTheInitialStateAndWritesNoKey() {
        ChatViewModelFixture f;
        auto& vm = f.start();
        QCOMPARE(vm.status(), QStringLiteral("Looking for local models…"));
        QVERIFY(isUuid(vm.selectedChatId().toStdString()));
        QCOMPARE(vm.selectedChatId(), vm.selectedChatId().toUpper());
        QCOMPARE(vm.messages().size(), std::size_t(0));
        QCOMPARE(vm.activePane(), ChatViewModel::MainPane::chat);
        QCOMPARE(vm.appearance(), AppAppearance(AppAppearance::system));
        QCOMPARE(vm.language(), AppLanguage(AppLanguage::english));
        QCOMPARE(vm.selectedTool(), ToolSelection::automatic);
        QCOMPARE(vm.microsoftTenant(), QStringLiteral("common"));
        QCOMPARE(vm.microsoftConnection().app, ExternalApp::microsoft365);
        QCOMPARE(vm.selectedExternalApp(), ExternalApp::slack);
        QCOMPARE(vm.modelLoadState().kind(), ModelLoadState::Kind::none);
        QCOMPARE(vm.selectedGoogleCapabilities().size(), std::size_t(4));
        QCOMPARE(vm.googleRedirectURI(), QStringLiteral("http://127.0.0.1:8765"));
        QCOMPARE(vm.googleRedirectInput(), QStringLiteral("http://127.0.0.1:8765"));
        QVERIFY(!vm.googleConfigured());
        QVERIFY(vm.googleConfigurationSource().isEmpty());
        QVERIFY(vm.permanentMemorySettings().enabled && vm.permanentMemorySettings().automaticSaving);
        QCOMPARE(vm.activeWorkFolder().value_or(QString()), vm.managedFilesFolder());
        QVERIFY(std::filesystem::is_directory(vm.managedFilesFolder().toStdString()));
        QVERIFY(!vm.account().has_value());
        QVERIFY(!vm.isSignedIn());
        QVERIFY(f.waitForStartUp());
        QCOMPARE(QString::fromStdString(vm.account()->email), QStringLiteral("local@zorvy.invalid"));
        QVERIFY(!vm.isSignedIn());
        QCOMPARE(f.defaultsOnDisk(), Json::object());
    }
};

}  // namespace zorvy

QTEST_GUILESS_MAIN(zorvy::ChatViewModelStartUpTests)
#include "ChatViewModelStartUpTests.moc"
