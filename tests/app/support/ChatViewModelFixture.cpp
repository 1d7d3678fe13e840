#include "ChatViewModelFixture.h"

#include "runtime/NativeAgentRuntime.h"
#include "apps/ConnectedAppService.h"
#include "apps/InstagramService.h"
#include "apps/MicrosoftGraphService.h"
#include "google/GoogleService.h"
#include "telegram/TelegramTDLibService.h"
#include "logic/state/ScriptedWebsite.h"
#include "QtTestSupport.h"

#include <QUrlQuery>

#include <httplib.h>

#include <fstream>
#include <sstream>

namespace zorvy::qttest {

bool RedirectingBrowser::openInBrowser(const QUrl& url) {
    {
        std::lock_guard lock(mutex_);
        urls_.push_back(url);
    }
    if (!opens) return false;
    if (!follow) return true;
    const QUrlQuery query(url);
    QUrl redirect(query.queryItemValue(QStringLiteral("redirect_uri"), QUrl::FullyDecoded));
    if (redirect.isEmpty()) redirect = QUrl(fallbackRedirect);
    QUrlQuery callback;
    // No code: the provider refused, and says so the way providers do.
    if (code.empty())
        callback.addQueryItem(QStringLiteral("error"), QStringLiteral("access_denied"));
    else
        callback.addQueryItem(QStringLiteral("code"), QString::fromStdString(code));
    callback.addQueryItem(QStringLiteral("state"), query.queryItemValue(QStringLiteral("state"), QUrl::FullyDecoded));
    httplib::Client client(redirect.host().toStdString(), redirect.port(80));
    const std::string path = (redirect.path().isEmpty() ? QStringLiteral("/") : redirect.path()).toStdString() + "?" +
                             callback.toString(QUrl::FullyEncoded).toStdString();
    auto answer = client.Get(path);
    std::lock_guard lock(mutex_);
    answers_.push_back(answer ? answer->body : std::string("no answer"));
    return true;
}

std::vector<QUrl> RedirectingBrowser::urls() const {
    std::lock_guard lock(mutex_);
    return urls_;
}

std::vector<std::string> RedirectingBrowser::callbackAnswers() const {
    std::lock_guard lock(mutex_);
    return answers_;
}

void RedirectingBrowser::revealInFileManager(const QString& path) {
    std::lock_guard lock(mutex_);
    revealed_.push_back(path);
}

std::vector<QString> RedirectingBrowser::revealed() const {
    std::lock_guard lock(mutex_);
    return revealed_;
}

// The scripted engine, loaded, and the same object as the runtime's engine (made in a
// translation unit of its own).
std::pair<std::shared_ptr<testing::ScriptedGenerationBackend>, std::shared_ptr<GenerationBackend>> makeScriptedEngine();

ChatViewModelFixture::ChatViewModelFixture() : website_(std::make_unique<testing::ScriptedWebsite>()) {
    std::tie(backend_, engine_) = makeScriptedEngine();
    websiteRedirectURI = QStringLiteral("http://127.0.0.1:%1").arg(freePort());
    std::filesystem::create_directories(home() / "Documents");
    env.setHome(home());
    env.setDocuments(home() / "Documents");
    env.set("XDG_CONFIG_HOME", (root() / "config").string());
    env.set("XDG_DATA_HOME", (root() / "data").string());
    env.setMachineId(std::string("7a1b2c3d4e5f60718293a4b5c6d7e8f9"));
    env.set("RERIZ_ODODI_STATE_DIR", stateFolder().string());
    env.set("ZORVY_WEBSITE_URL", website_->url());
    env.setPhysicalMemory(64ull << 30);
    const std::string site = website_->url();
    integrationOptions.makeGoogle = [this, site](std::int64_t user) {
        return std::make_shared<GoogleService>(user, env, CurlHttpTransport::shared(), GoogleEndpoints::allAt(site));
    };
    integrationOptions.makeConnectedApp = [this, site](ExternalApp app, std::int64_t user) {
        apps::ConnectedAppEndpoints endpoints;
        endpoints.slack = endpoints.discord = endpoints.xSignIn = endpoints.xApi = site;
        return std::make_shared<apps::ConnectedAppService>(app, user, env, CurlHttpTransport::shared(), endpoints);
    };
    integrationOptions.makeInstagram = [this, site](std::int64_t user) {
        return std::make_shared<apps::InstagramService>(user, env, CurlHttpTransport::shared(),
                                                        apps::InstagramEndpoints{site});
    };
    integrationOptions.makeMicrosoft = [this, site](std::int64_t user) {
        return std::make_shared<apps::MicrosoftGraphService>(user, env, CurlHttpTransport::shared(),
                                                             apps::MicrosoftEndpoints{site, site});
    };
    integrationOptions.makeTelegram = [this](std::int64_t user) {
        return telegramClock ? std::make_shared<TelegramTDLibService>(user, env, *telegramClock)
                             : std::make_shared<TelegramTDLibService>(user, env);
    };
}

ChatViewModelFixture::~ChatViewModelFixture() {
    stop();
    UserDefaults::setStandard(nullptr);
}

ChatViewModel& ChatViewModelFixture::start() {
    stop();
    defaults_ = std::make_unique<UserDefaults>(defaultsFile());
    UserDefaults::setStandard(defaults_.get());
    NativeAgentRuntime::Options options;
    options.environment = &env;
    options.databasePath = databasePath();
    options.modelServiceOptions.environment = &env;
    options.modelServiceOptions.discoverModels = [] { return std::vector<LocalModel>{}; };
    options.modelServiceOptions.checkResources = [] {};
    options.deleteServerToken = [this](std::int64_t id) { deletedTokens.push_back(id); };
    if (configureRuntime) configureRuntime(options);
    ChatViewModelServices services;
    services.environment = &env;
    services.defaults = defaults_.get();
    services.filePanels = filePanels ? filePanels : std::shared_ptr<FilePanels>(panels);
    services.integrationOptions = integrationOptions;
    services.makeIntegrations = [script = integrations](std::shared_ptr<ToolDispatchHost> host,
                                                        dispatch::IntegrationConnectionsOptions options) {
        return std::make_shared<ScriptedIntegrationServices>(std::move(host), std::move(options), script);
    };
    services.quests = quests;
    services.desktop = browser;
    services.modelBundle = modelBundle;
    services.modelServer = modelServer;
    services.websiteRedirectURI = websiteRedirectURI;
    services.applicationExecutable = applicationExecutable;
    vm_ = std::make_unique<ChatViewModel>(std::make_unique<NativeAgentRuntime>(engine_, nullptr, options),
                                          std::move(services));
    return *vm_;
}

void ChatViewModelFixture::stop() {
    vm_.reset();
    // Outcomes already posted to the gone view model are dropped here.
    QCoreApplication::processEvents();
}

bool ChatViewModelFixture::waitForStartUp(int ms) {
    return spinUntil([this] { return vm_ && vm_->account().has_value(); }, ms);
}

bool ChatViewModelFixture::waitUntilSettled() {
    // An outcome is posted before its wait ends; delivering it may start another wait.
    return spinUntil([this] {
        if (!vm_ || vm_->activeRuntimeWaits() != 0) return false;
        QCoreApplication::processEvents();
        return vm_->activeRuntimeWaits() == 0;
    });
}

Json ChatViewModelFixture::defaultsOnDisk() const {
    std::ifstream in(defaultsFile());
    if (!in) return Json::object();
    std::stringstream text;
    text << in.rdbuf();
    return JSONText::parseObject(text.str());
}

void ChatViewModelFixture::writeDefaults(const Json& value) {
    std::filesystem::create_directories(defaultsFile().parent_path());
    std::ofstream(defaultsFile()) << JSONText::encode(value);
}

std::string profileJSON(const std::string& email, const std::string& firstName) {
    return JSONText::encode(Json{{"email", email}, {"first_name", firstName}});
}

}  // namespace zorvy::qttest
