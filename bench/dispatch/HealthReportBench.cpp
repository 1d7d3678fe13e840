// Speed of the integration health report with seven linked integrations whose probes a
// loopback fake delays (Google, Instagram, Microsoft 365, Slack, Discord and X over HTTP;
// Telegram over the fake libtdjson, whose two answers of a profile read are each delayed).
// The probes run at once, so the report should take about as long as its slowest probe:
// the counter `x_slowest` (the longest report's wall time over the longest probe latency its
// rows carry) should stay below 1.5.
#include "dispatch/IntegrationConnections.h"
#include "apps/ConnectedAppService.h"
#include "apps/InstagramService.h"
#include "apps/MicrosoftGraphService.h"
#include "google/GoogleService.h"
#include "state/AppStore.h"
#include "telegram/TelegramTDLibService.h"

#include <benchmark/benchmark.h>
#include <dlfcn.h>
#include <httplib.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <stdexcept>
#include <string>
#include <thread>

namespace {

using namespace zorvy;
namespace fs = std::filesystem;
using std::chrono::milliseconds;

// A Telegram read waits for two answers, so it takes about 2 × 110 = 220 ms, longer than the
// slowest HTTP probe (160 ms). Run one after another, the seven probes would take 60 + 80 + 100 +
// 120 + 140 + 160 + 220 = 880 ms, four times the slowest, so a sequential report is far over the
// 1.5 limit.
constexpr milliseconds kTelegramReceiveDelay{110};  // each answer TDLib delivers

// Answers every provider path; while `delaying`, a probe path waits its delay first.
class DelayingProviders {
public:
    DelayingProviders() {
        server_.Get(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        server_.Post(".*", [this](const httplib::Request& req, httplib::Response& res) { answer(req, res); });
        // Binding happens before the thread starts, so the port is known by the time url() can be
        // called. The handlers capture `this`, so the object has to stay where it was built.
        port_ = server_.bind_to_any_port("127.0.0.1");
        thread_ = std::thread([this] { server_.listen_after_bind(); });
        while (!server_.is_running()) std::this_thread::yield();
    }
    ~DelayingProviders() {
        // Stopping makes listen_after_bind() return in the thread; joining first would wait
        // forever.
        server_.stop();
        thread_.join();
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }
    // Atomic because the benchmark's thread sets it while the server's threads read it. It starts
    // false so that linking the accounts is not slowed.
    std::atomic<bool> delaying{false};

private:
    void answer(const httplib::Request& req, httplib::Response& res) {
        // Path to delay in milliseconds and JSON body. One server stands in for the six HTTP
        // providers, so the path alone picks the answer. Sign-in paths carry 0 and stay immediate
        // even while delaying. The map is const after its first use, so handlers can read it at
        // once without a lock.
        static const std::map<std::string, std::pair<int, std::string>> bodies = {
            {"/token", {0, R"({"access_token": "at", "expires_in": 3600, "refresh_token": "rt"})"}},
            {"/oauth2/v2/userinfo", {0, R"({"email": "ada@example.com"})"}},
            {"/v1/userinfo", {60, R"({"email": "ada@example.com"})"}},
            {"/v23.0/me", {0, R"({"user_id": 1784, "username": "shop", "account_type": "BUSINESS"})"}},
            {"/v23.0/me/conversations", {80, R"({"data": []})"}},
            {"/common/oauth2/v2.0/token", {0, R"({"access_token": "at", "expires_in": 3600})"}},
            {"/v1.0/me", {100, R"({"id": "u-1", "displayName": "Ada"})"}},
            {"/api/oauth.v2.access", {0, R"({"ok": true, "access_token": "tok"})"}},
            {"/api/auth.test", {120, R"({"ok": true, "team": "Acme", "user": "ali", "team_id": "T1"})"}},
            {"/api/oauth2/token", {0, R"({"access_token": "tok"})"}},
            {"/api/users/@me", {140, R"({"id": 42, "username": "ali_d"})"}},
            {"/2/oauth2/token", {0, R"({"access_token": "tok"})"}},
            {"/2/users/me", {160, R"({"data": {"id": "9", "name": "Ali", "username": "ali_x"}})"}},
        };
        const auto found = bodies.find(req.path);
        if (found == bodies.end()) {
            res.status = 404;
            return;
        }
        // The sleep holds only the server thread that handles this request, so delays of
        // simultaneous probes overlap instead of adding up.
        if (delaying.load()) std::this_thread::sleep_for(milliseconds(found->second.first));
        res.set_content(found->second.second, "application/json");
    }

    httplib::Server server_;
    int port_ = 0;
    std::thread thread_;
};

// Supplies just the signed-in account. The other two accessors throw, so a report that came to
// depend on them would not go on unnoticed.
class BenchHost final : public ToolDispatchHost {
public:
    Account account() override { return current; }
    std::shared_ptr<files::LocalAgent> localAgent() override { throw std::logic_error("not used"); }
    QuestService& quests() override { throw std::logic_error("not used"); }
    Account current;
};

// At namespace scope because the receive hook is a plain function pointer and cannot capture
// anything.
std::atomic<bool> telegramDelaying{false};
void delayDeliveredAnswers(double, int delivered, void*) {
    // A receive that delivered nothing is not delayed, so empty polls add no time to the probe.
    if (delivered && telegramDelaying.load()) std::this_thread::sleep_for(kTelegramReceiveDelay);
}

void BM_HealthReportOfSevenDelayedProbes(benchmark::State& state) {
    // The process id keeps two simultaneous runs out of each other's folder.
    const fs::path temp = fs::temp_directory_path() / ("zorvy-health-bench-" + std::to_string(::getpid()));
    fs::create_directories(temp / "home");
    DelayingProviders providers;
    FakeEnvironment env;
    env.setHome(temp / "home");
    env.set("XDG_DATA_HOME", (temp / "data").string());
    env.set("RERIZ_ODODI_STATE_DIR", (temp / "state").string());
    env.setMachineId(std::string("0123456789abcdef0123456789abcdef"));
    env.set("ZORVY_TDJSON_LIBRARY", ZORVY_FAKE_TDJSON);
    env.set("TELEGRAM_API_ID", "12345678");
    env.set("TELEGRAM_API_HASH", "0123456789abcdef0123456789abcdef");
    env.set("GOOGLE_CLIENT_ID", "123-abc.apps.googleusercontent.com");
    env.set("GOOGLE_CLIENT_SECRET", "s3cret_value");
    env.set("ZORVY_MICROSOFT_CLIENT_ID", "ms-client");
    for (const char* app : {"SLACK", "DISCORD", "X"}) {
        env.set(std::string("RERIZ_ODODI_") + app + "_CLIENT_ID", "id");
        env.set(std::string("RERIZ_ODODI_") + app + "_CLIENT_SECRET", "secret");
    }
    {
        // The store, host and connections live in this inner block, so they are gone before the
        // folder with the database is removed, while `env` and `providers` still exist.
        auto store = std::make_shared<AppStore>(temp / "app.db", env);
        BenchHost host;
        host.current = ToolDispatchHost::Account{store->signIn("user@example.com", "User").id, store};
        const std::string base = providers.url();
        dispatch::IntegrationConnections::Options options;
        // The options point to `env`, and the factories below capture `env` and `base` by
        // reference, so both must outlive `connections`.
        options.environment = &env;
        options.makeGoogle = [&](std::int64_t user) {
            return std::make_shared<GoogleService>(user, env, CurlHttpTransport::shared(), GoogleEndpoints::allAt(base));
        };
        options.makeInstagram = [&](std::int64_t user) {
            return std::make_shared<apps::InstagramService>(user, env, CurlHttpTransport::shared(),
                                                            apps::InstagramEndpoints{base});
        };
        options.makeMicrosoft = [&](std::int64_t user) {
            return std::make_shared<apps::MicrosoftGraphService>(user, env, CurlHttpTransport::shared(),
                                                                 apps::MicrosoftEndpoints{base, base});
        };
        options.makeConnectedApp = [&](ExternalApp app, std::int64_t user) {
            apps::ConnectedAppEndpoints endpoints;
            endpoints.slack = endpoints.discord = endpoints.xSignIn = endpoints.xApi = base;
            return std::make_shared<apps::ConnectedAppService>(app, user, env, CurlHttpTransport::shared(), endpoints);
        };
        dispatch::IntegrationConnections connections(host, options);

        // Link everything through the ordinary connect flows.
        connections.connectGoogle("code", "http://127.0.0.1:8765", {}, "verifier");
        connections.connectInstagram("ig-token");
        connections.connectMicrosoft("code", "verifier");
        for (ExternalApp app : {ExternalApp::slack, ExternalApp::discord, ExternalApp::x})
            connections.connectConnectedApp(app, "code", "http://127.0.0.1:8765/cb", "verifier");
        // Telegram is linked by writing its record directly, with the same user id, 5, that the
        // scripted getMe answer gives below.
        TelegramConnectionRecord telegram;
        telegram.status = TelegramConnectionStatus::connected;
        telegram.telegramUserId = 5;
        store->saveTelegramConnection(host.current.userId, telegram);
        connections.telegram();  // loads the fake library
        using Script = void (*)(const char*, const char*);
        using Hook = void (*)(void (*)(double, int, void*), void*);
        // RTLD_NOLOAD loads nothing: it returns a handle only if the library is already in the
        // process. The answers scripted here therefore reach the very instance the service uses.
        void* fake = ::dlopen(ZORVY_FAKE_TDJSON, RTLD_NOW | RTLD_NOLOAD);
        if (!fake) {
            state.SkipWithError("the fake libtdjson did not load");
            return;
        }
        const auto answer = reinterpret_cast<Script>(::dlsym(fake, "fake_td_answer"));
        answer("getAuthorizationState", R"({"@type": "authorizationStateReady"})");
        answer("getMe", R"({"@type": "user", "id": 5})");
        reinterpret_cast<Hook>(::dlsym(fake, "fake_td_on_receive"))(&delayDeliveredAnswers, nullptr);

        // Both delays are switched on only after linking, so they affect the reports alone.
        providers.delaying = true;
        telegramDelaying = true;
        double worst = 0;
        for (auto _ : state) {
            const auto start = std::chrono::steady_clock::now();
            const auto rows = connections.integrationHealthReports();
            const double elapsed = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
            double slowestProbe = 0;
            for (int i = 0; i < 7; ++i) {
                // A probe that failed early would make the ratio meaningless, so a row that is not
                // connected marks the run as an error. SkipWithError does not leave the loop body
                // by itself.
                if (rows[i].state != dispatch::IntegrationHealthState::connected) state.SkipWithError(rows[i].detail.c_str());
                slowestProbe = std::max(slowestProbe, rows[i].latencyMilliseconds.value_or(0));
            }
            // Keeps the worst run rather than an average: 240 ms with a slowest probe of 220 ms
            // gives about 1.09. Rows without a latency count as 0, and the check avoids dividing
            // by it.
            if (slowestProbe > 0) worst = std::max(worst, elapsed / slowestProbe);
            benchmark::DoNotOptimize(rows);
        }
        telegramDelaying = false;
        providers.delaying = false;
        state.counters["x_slowest"] = worst;
        // Unhooks the callback before the handle is released, so later receives no longer call
        // into this benchmark.
        reinterpret_cast<Hook>(::dlsym(fake, "fake_td_on_receive"))(nullptr, nullptr);
        ::dlclose(fake);
    }
    // The error code overload keeps a failed removal from throwing.
    std::error_code ignored;
    fs::remove_all(temp, ignored);
}
// Real time is what matters here: the work is mostly sleeping on other threads, which CPU time
// would hardly show.
BENCHMARK(BM_HealthReportOfSevenDelayedProbes)->Unit(benchmark::kMillisecond)->Iterations(5)->UseRealTime();

}  // namespace

BENCHMARK_MAIN();
