#pragma once
// The connection operations over a real app.db in a temporary folder: Google, the connected
// apps and the maker's web service answered by one loopback ScriptedWebsite, Telegram by the
// fake libtdjson on a manual clock (every 100 ms sleep and empty receive moves it, so TDLib
// waits pass at once).
#include "ManualClockTicker.h"
#include "DispatchTestSupport.h"
#include "dispatch/IntegrationConnections.h"
#include "apps/ConnectedAppService.h"
#include "apps/InstagramService.h"
#include "apps/MicrosoftGraphService.h"
#include "google/GoogleService.h"
#include "logic/state/ScriptedWebsite.h"
#include "logic/telegram/TelegramTestSupport.h"
#include "state/KeychainStore.h"
#include "state/ZorvyServerClient.h"
#include "telegram/TelegramTDLibService.h"

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <optional>
#include <thread>

namespace zorvy::testing {

// State the tests need is protected, because each TEST_F body is a subclass. The private members
// are those whose set-up and teardown order the fixture manages itself.
class ConnectionsFixture : public ::testing::Test {
protected:
    ConnectionsFixture() {
        env.setHome(temp / "home");
        env.set("XDG_DATA_HOME", (temp / "data").string());
        env.set("RERIZ_ODODI_STATE_DIR", (temp / "state").string());
        env.setMachineId(std::string("0123456789abcdef0123456789abcdef"));
        env.set("ZORVY_WEBSITE_URL", site.url());
        env.set("ZORVY_TDJSON_LIBRARY", ZORVY_FAKE_TDJSON);
        env.set("TELEGRAM_API_ID", "12345678");
        env.set("TELEGRAM_API_HASH", "0123456789abcdef0123456789abcdef");
        env.set("GOOGLE_CLIENT_ID", "123-abc.apps.googleusercontent.com");
        env.set("GOOGLE_CLIENT_SECRET", "s3cret_value");
        for (const char* app : {"SLACK", "DISCORD", "X"}) {
            env.set(std::string("RERIZ_ODODI_") + app + "_CLIENT_ID", "id");
            env.set(std::string("RERIZ_ODODI_") + app + "_CLIENT_SECRET", "secret");
        }
        env.set("ZORVY_MICROSOFT_CLIENT_ID", "ms-client");
        // A fixed start, 2026-03-01 09:30, makes time stamps predictable; a test moves it with
        // env.advance.
        env.setNow(std::chrono::sys_days(std::chrono::year(2026) / 3 / 1) + std::chrono::hours(9) +
                   std::chrono::minutes(30));
        store = std::make_shared<AppStore>(temp / "app.db", env);
        userId = store->signIn("user@example.com", "User").id;
        host.current = ToolDispatchHost::Account{userId, store};
        // This handle is the fixture's own reference, so the library stays loaded until the
        // destructor, whoever else opens and closes it.
        library = ::dlopen(ZORVY_FAKE_TDJSON, RTLD_NOW);
        fake = std::make_unique<FakeTDJson>(ZORVY_FAKE_TDJSON);
        fake->reset();
        fake->onReceive(&ConnectionsFixture::advanceOnEmptyReceive, this);
        ticker.emplace(clock);
    }
    // The order matters. The object under test goes first, while the clock and the fake it may use
    // still exist. The callback is cleared before the fake goes, since its context is this
    // fixture, and the library handle is closed last.
    ~ConnectionsFixture() override {
        connections_.reset();
        ticker.reset();
        fake->onReceive(nullptr, nullptr);
        fake->reset();
        fake.reset();
        if (library) ::dlclose(library);
    }
    // Called after each receive, with the fixture as context. A receive that delivered nothing
    // moves the manual clock by its full timeout in seconds; one that delivered something leaves
    // the clock alone.
    static void advanceOnEmptyReceive(double timeout, int delivered, void* context) {
        if (!delivered) static_cast<ConnectionsFixture*>(context)->clock.advance(durationFromSeconds(timeout));
    }

    // Each factory adds to its counter before making a client, so a test can tell a new client
    // from a held one. The lambdas capture this fixture and must not be called after it is gone.
    dispatch::IntegrationConnections::Options options() {
        dispatch::IntegrationConnections::Options options;
        options.environment = &env;
        // The same holder the tests query, so they see exactly what the operations kept or
        // dropped.
        options.clients = clients;
        options.makeGoogle = [this](std::int64_t user) {
            ++googleMade;
            return std::make_shared<GoogleService>(user, env, CurlHttpTransport::shared(),
                                                   GoogleEndpoints::allAt(site.url()));
        };
        options.makeTelegram = [this](std::int64_t user) {
            ++telegramMade;
            return std::make_shared<TelegramTDLibService>(user, env, clock);
        };
        options.makeConnectedApp = [this](ExternalApp app, std::int64_t user) {
            ++appsMade;
            apps::ConnectedAppEndpoints endpoints;
            // Every service shares one address, so scripted replies are told apart by path alone.
            // Two services using the same path would get the same reply.
            endpoints.slack = endpoints.discord = endpoints.xSignIn = endpoints.xApi = site.url();
            return std::make_shared<apps::ConnectedAppService>(app, user, env, CurlHttpTransport::shared(), endpoints);
        };
        options.makeInstagram = [this](std::int64_t user) {
            ++instagramMade;
            return std::make_shared<apps::InstagramService>(user, env, CurlHttpTransport::shared(),
                                                            apps::InstagramEndpoints{site.url()});
        };
        options.makeMicrosoft = [this](std::int64_t user) {
            ++microsoftMade;
            return std::make_shared<apps::MicrosoftGraphService>(user, env, CurlHttpTransport::shared(),
                                                                 apps::MicrosoftEndpoints{site.url(), site.url()});
        };
        options.clock = &clock;
        return options;
    }
    // Built on the first call, so a test can change the environment or store beforehand. Later
    // calls return the same object, which keeps its state through the test.
    dispatch::IntegrationConnections& connections() {
        if (!connections_) connections_ = std::make_unique<dispatch::IntegrationConnections>(host, options());
        return *connections_;
    }
    // A Telegram library path where nothing is.
    void withoutTelegramLibrary() { env.set("ZORVY_TDJSON_LIBRARY", (temp / "nowhere" / "libtdjson.so").string()); }
    // Looks with a separate environment that has the same home and data folders but a library path
    // where nothing exists. A true result therefore means that a library was found in some other
    // place, and withoutTelegramLibrary() alone does not hide it.
    bool anyTelegramLibraryInstalled() const {
        FakeEnvironment probe;
        probe.setHome(temp / "home");
        probe.set("XDG_DATA_HOME", (temp / "data").string());
        probe.set("ZORVY_TDJSON_LIBRARY", (temp / "nowhere" / "libtdjson.so").string());
        return TelegramTDLibService::isTDLibAvailable(probe);
    }
    // Writes the record straight to the store without involving Telegram, so a test can start from
    // any status. The name and phone hint are fixed, recognisable values.
    void saveTelegram(TelegramConnectionStatus status, std::optional<std::int64_t> telegramUser = std::nullopt) {
        TelegramConnectionRecord record;
        record.status = status;
        record.telegramUserId = telegramUser;
        record.displayName = "Stored Name";
        record.phoneHint = "\u2022\u2022\u2022\u2022" "0000";
        store->saveTelegramConnection(userId, record);
    }
    // Stores a connected record only: no token is saved and no client is made or held.
    void link(ExternalApp app) {
        ExternalAppConnectionRecord record;
        record.app = app;
        record.status = "connected";
        store->saveExternalAppConnection(userId, record);
    }
    // Gives the message of a standard exception, or an empty string when nothing was thrown. Any
    // other kind of exception passes through and fails the test.
    template <class F>
    static std::string errorOf(F&& run) {
        try {
            run();
        } catch (const std::exception& error) {
            return error.what();
        }
        return "";
    }

    // Members are destroyed in reverse order, so the folder and the environment outlast the store
    // that was opened with them. Keep them declared first.
    TempDir temp;
    FakeEnvironment env;
    ScriptedWebsite site;
    std::shared_ptr<AppStore> store;
    std::int64_t userId = 0;
    CountingDispatchHost host;
    std::shared_ptr<dispatch::HeldClients> clients = std::make_shared<dispatch::HeldClients>();
    ManualMonotonicClock clock;
    std::unique_ptr<FakeTDJson> fake;
    // These count factory calls, not clients still held. A client a test creates with its own
    // factory is not included.
    int googleMade = 0, telegramMade = 0, appsMade = 0, instagramMade = 0, microsoftMade = 0;

private:
    void* library = nullptr;
    std::unique_ptr<dispatch::IntegrationConnections> connections_;
    // Optional so that it can start last in the constructor, after the clock and the fake are
    // ready, and be stopped explicitly in the destructor.
    std::optional<ManualClockTicker> ticker;
};

}  // namespace zorvy::testing
