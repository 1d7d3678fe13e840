#pragma once
// The chat view model over real collaborators, for QtTest suites: a temporary data home
// (home, documents, state folder, user defaults file) seen through a FakeEnvironment, the
// real NativeAgentRuntime over the scripted generation engine with a real app.db, the
// scripted file panels, a scripted website for the account requests (ZORVY_WEBSITE_URL) and
// a scripted browser for the sign-ins. Interface thread.
#include "app/desktop/DesktopServices.h"
#include "app/viewmodel/ChatViewModel.h"
#include "runtime/NativeAgentRuntime.h"
#include "common/Environment.h"
#include "interface/UserDefaults.h"
#include "dispatch/IntegrationConnections.h"

#include "QtTestSupport.h"
#include "ScriptedFilePanels.h"

#include <QTemporaryDir>
#include <QTest>
#include <QUrl>

#include <filesystem>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvy {
class GenerationBackend;
}
// Declared only: a test includes the header of the one it scripts,
// "model/testing/ScriptedGenerationBackend.h" or "logic/state/ScriptedWebsite.h".
namespace zorvy::testing {
class ScriptedGenerationBackend;
class ScriptedWebsite;
}  // namespace zorvy::testing

namespace zorvy::qttest {

// A browser that records every URL and, when `follow` is set, goes where a sign-in page
// would send it: to the URL's "redirect_uri" with its "state" and `code` (an HTTP GET from
// the calling thread; the answer is kept in `callbackAnswers`).
class RedirectingBrowser final : public DesktopServices {
public:
    bool openInBrowser(const QUrl& url) override;

    std::vector<QUrl> urls() const;
    std::vector<std::string> callbackAnswers() const;
    // Records the path; shows nothing.
    void revealInFileManager(const QString& path) override;
    std::vector<QString> revealed() const;

    bool opens = true;
    bool follow = true;
    // The callback's code; empty: the callback carries "error=access_denied" instead.
    std::string code = "website-token";
    // Where a URL without "redirect_uri" sends the browser back (a website that knows the
    // loopback callback itself); empty: nowhere.
    QString fallbackRedirect;

private:
    mutable std::mutex mutex_;
    std::vector<QUrl> urls_;
    std::vector<std::string> answers_;
    std::vector<QString> revealed_;
};

// A few answers of the integration services scripted by the test; every other answer is
// the real services' over the fixture's runtime and loopback providers.
struct IntegrationScript {
    std::optional<GoogleConfigurationStatus> google;
    // The answers of the connection check and of the contacts. `healthChecks` counts the
    // checks asked for.
    std::function<std::future<std::vector<IntegrationHealthReport>>()> healthCheck;
    std::function<std::future<std::vector<MessageRecipientAlias>>()> contacts;
    int healthChecks = 0;
};

class ScriptedIntegrationServices final : public IntegrationServices {
public:
    ScriptedIntegrationServices(std::shared_ptr<ToolDispatchHost> host, dispatch::IntegrationConnectionsOptions options,
                                std::shared_ptr<IntegrationScript> script)
        : IntegrationServices(std::move(host), std::move(options)), script_(std::move(script)) {}
    GoogleConfigurationStatus googleConfigurationStatus() override {
        return script_->google ? *script_->google : IntegrationServices::googleConfigurationStatus();
    }
    std::future<std::vector<IntegrationHealthReport>> integrationHealthReports() override {
        ++script_->healthChecks;
        return script_->healthCheck ? script_->healthCheck() : IntegrationServices::integrationHealthReports();
    }
    std::future<std::vector<MessageRecipientAlias>> universalContacts() override {
        return script_->contacts ? script_->contacts() : IntegrationServices::universalContacts();
    }

private:
    std::shared_ptr<IntegrationScript> script_;
};

class ChatViewModelFixture {
public:
    ChatViewModelFixture();
    ~ChatViewModelFixture();
    ChatViewModelFixture(const ChatViewModelFixture&) = delete;
    ChatViewModelFixture& operator=(const ChatViewModelFixture&) = delete;

    // Makes the view model (the first launch), or makes a new one over the same data home
    // and a user defaults object read afresh from its file (the next launch).
    ChatViewModel& start();
    void restart() { stop(); start(); }
    // Destroys the view model (and its runtime).
    void stop();
    ChatViewModel& vm() { return *vm_; }

    // Spins the event loop until `condition` holds or `ms` passed; true when it holds.
    template <class Condition>
    static bool spinUntil(Condition condition, int ms = kHangGuardMs) {
        return QTest::qWaitFor(condition, ms);
    }
    // Spins until the start-up's account and chat refresh has finished.
    bool waitForStartUp(int ms = kHangGuardMs);
    // Spins until every runtime call the view model waits for has delivered its outcome
    // (the start-up's chat list, for one), so nothing posted earlier lands later.
    bool waitUntilSettled();

    std::filesystem::path root() const { return std::filesystem::path(dir_.path().toStdString()); }
    std::filesystem::path home() const { return root() / "home"; }
    std::filesystem::path stateFolder() const { return root() / "state"; }
    std::filesystem::path databasePath() const { return stateFolder() / "app.db"; }
    std::filesystem::path defaultsFile() const { return root() / "config" / "defaults.json"; }
    // The user defaults the running view model reads and writes.
    UserDefaults& defaults() { return *defaults_; }
    // The defaults file as it is on disk now (an empty object when missing).
    Json defaultsOnDisk() const;
    // Replaces the defaults file before start(); `value` a JSON object.
    void writeDefaults(const Json& value);

    testing::ScriptedGenerationBackend& backend() { return *backend_; }
    testing::ScriptedWebsite& website() { return *website_; }

    FakeEnvironment env;
    // Called with the runtime's options before each start() builds the runtime (router,
    // dispatcher, model discovery, …).
    std::function<void(NativeAgentRuntime::Options&)> configureRuntime;
    // Where the view model searches for models and which model server its installer
    // trusts (none: the program's own, the built-in server).
    std::optional<ModelBundle> modelBundle;
    std::optional<ModelServerSettings> modelServer;
    std::shared_ptr<ScriptedFilePanels> panels = std::make_shared<ScriptedFilePanels>();
    // When set, the view model's panels instead of `panels` (the program's own, say).
    std::shared_ptr<FilePanels> filePanels;
    std::shared_ptr<RedirectingBrowser> browser = std::make_shared<RedirectingBrowser>();
    std::shared_ptr<IntegrationScript> integrations = std::make_shared<IntegrationScript>();
    // The integration clients: Google, the connected apps, Instagram and Microsoft 365 at the
    // scripted website, Telegram over the library named by ZORVY_TDJSON_LIBRARY on
    // `telegramClock` (when set; else the steady clock). Tests may replace any maker.
    dispatch::IntegrationConnectionsOptions integrationOptions;
    const MonotonicClock* telegramClock = nullptr;
    // The goals view model's clock, timer and wall clock (absent: the real ones).
    QuestsViewModel::Options quests;
    // The website sign-in's redirect address: a loopback port that was free when the
    // fixture was made.
    QString websiteRedirectURI;
    // The running program the view model is told of (empty: the test program).
    QString applicationExecutable;
    // Server tokens the runtime was asked to delete.
    std::vector<std::int64_t> deletedTokens;

private:
    std::shared_ptr<testing::ScriptedGenerationBackend> backend_;
    std::shared_ptr<GenerationBackend> engine_;  // backend_ as the runtime's engine
    std::unique_ptr<testing::ScriptedWebsite> website_;
    QTemporaryDir dir_;
    std::unique_ptr<UserDefaults> defaults_;
    std::unique_ptr<ChatViewModel> vm_;
};

// The profile reply of a signed-in account ("/api/me/").
std::string profileJSON(const std::string& email, const std::string& firstName = "Ada");

}  // namespace zorvy::qttest
