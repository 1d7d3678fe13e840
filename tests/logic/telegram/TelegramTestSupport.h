#pragma once
// The fake libtdjson's control API seen from a test, and a fixture that runs a service over it
// on a ManualMonotonicClock: every receive that delivers nothing moves the clock by its
// timeout, and every 100 ms sleep is ended by a ticker thread, so 30 s and 10 s waits pass
// at once.
#include "common/Environment.h"
#include "common/JSONText.h"
#include "common/MonotonicClock.h"
#include "telegram/TelegramTDLibService.h"

#include "ManualClockTicker.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <dlfcn.h>

#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvy {

// Reaches into the service's private operations for tests.
class TelegramServiceTestPeer {
public:
    static Json request(TelegramTDLibService& s, Json object, double timeout, const CancellationToken& cancel = {}) {
        std::unique_lock lock(s.mutex_);
        TelegramTDLibService::Call call{lock, cancel};
        return s.request(call, std::move(object), timeout);
    }
    static void configureIfNeeded(TelegramTDLibService& s) {
        std::unique_lock lock(s.mutex_);
        CancellationToken none;
        TelegramTDLibService::Call call{lock, none};
        s.configureIfNeeded(call);
    }
    static void ensureReady(TelegramTDLibService& s, const CancellationToken& cancel = {}) {
        std::unique_lock lock(s.mutex_);
        TelegramTDLibService::Call call{lock, cancel};
        s.ensureReady(call);
    }
    static std::vector<Json> collectUpdates(TelegramTDLibService& s, double seconds, const std::string& type,
                                            std::optional<std::int64_t> chatId, const CancellationToken& cancel = {}) {
        std::unique_lock lock(s.mutex_);
        TelegramTDLibService::Call call{lock, cancel};
        return s.collectUpdates(call, seconds, type, chatId);
    }
    static std::vector<Json> queued(TelegramTDLibService& s) {
        std::lock_guard lock(s.mutex_);
        return {s.queuedUpdates_.begin(), s.queuedUpdates_.end()};
    }
    static std::string activeUsername(const Json& user) { return TelegramTDLibService::activeUsername(user); }

    // Runs `op(service, call)` on the actor, as a private operation of the service runs.
    template <typename Op>
    static auto onActor(TelegramTDLibService& s, Op&& op) {
        std::unique_lock lock(s.mutex_);
        CancellationToken none;
        TelegramTDLibService::Call call{lock, none};
        return op(s, call);
    }
    static std::int64_t resolvedChatID(TelegramTDLibService& s, const Json& a) {
        return onActor(s, [&](auto& t, auto& c) { return t.resolvedChatID(c, a); });
    }
    static std::int64_t savedMessagesChatID(TelegramTDLibService& s) {
        return onActor(s, [&](auto& t, auto& c) { return t.savedMessagesChatID(c); });
    }
    static std::int64_t resolvedUserID(TelegramTDLibService& s, const Json& a) {
        return onActor(s, [&](auto& t, auto& c) { return t.resolvedUserID(c, a); });
    }
    static std::vector<std::int64_t> resolvedUserIDs(TelegramTDLibService& s, const Json* v) {
        return onActor(s, [&](auto& t, auto& c) { return t.resolvedUserIDs(c, v); });
    }
    static Json resolvedSender(TelegramTDLibService& s, const Json& a) {
        return onActor(s, [&](auto& t, auto& c) { return t.resolvedSender(c, a); });
    }
    static std::int64_t supergroupID(TelegramTDLibService& s, const Json& a) {
        return onActor(s, [&](auto& t, auto& c) { return t.supergroupID(c, a); });
    }
    static std::vector<Json> chatRows(TelegramTDLibService& s, const std::vector<std::int64_t>& ids) {
        return onActor(s, [&](auto& t, auto& c) { return t.chatRows(c, ids); });
    }
    static void saveDownloadedFile(TelegramTDLibService& s, const std::filesystem::path& folder,
                                   const std::filesystem::path& target, const std::filesystem::path& source) {
        s.saveDownloadedFile(folder, target, source);
    }
};

}  // namespace zorvy

namespace zorvy::testing {

// The control functions of an already loaded fake library.
class FakeTDJson {
public:
    explicit FakeTDJson(const std::string& path) {
        handle_ = ::dlopen(path.c_str(), RTLD_NOW | RTLD_NOLOAD);
        if (!handle_) throw std::runtime_error("the fake libtdjson is not loaded: " + path);
        bind("fake_td_reset", reset_);
        bind("fake_td_answer", answer_);
        bind("fake_td_push", push_);
        bind("fake_td_sent_count", sentCount_);
        bind("fake_td_sent", sent_);
        bind("fake_td_receive_count", receiveCount_);
        bind("fake_td_clients_alive", alive_);
        bind("fake_td_log_level", logLevel_);
        bind("fake_td_on_receive", onReceive_);
    }
    ~FakeTDJson() {
        if (handle_) ::dlclose(handle_);  // drops only this reference; the service's stays
    }
    void reset() const { reset_(); }
    // Scripts the next answer to requests of `type` (the last one repeats).
    void answer(const std::string& type, const Json& answer) const { answer_(type.c_str(), answer.dump().c_str()); }
    void neverAnswer(const std::string& type) const { answer_(type.c_str(), nullptr); }
    void state(const std::string& name) const { answer("getAuthorizationState", {{"@type", name}}); }
    void pushText(const std::string& text) const { push_(text.c_str()); }
    void push(const Json& object) const { pushText(object.dump()); }
    std::vector<Json> sent() const {
        std::vector<Json> all;
        for (int i = 0; i < sentCount_(); ++i) all.push_back(JSONText::parseObject(sent_(i)));
        return all;
    }
    // The sent requests of one type.
    std::vector<Json> sent(const std::string& type) const {
        std::vector<Json> some;
        for (auto& r : sent())
            if (JSONText::string(r, "@type") == type) some.push_back(r);
        return some;
    }
    // The sent requests other than the authorization-state reads and the parameters, in order.
    std::vector<Json> sentWork() const {
        std::vector<Json> some;
        for (auto& r : sent()) {
            const std::string type = JSONText::string(r, "@type").value_or("");
            if (type != "getAuthorizationState" && type != "setTdlibParameters") some.push_back(r);
        }
        return some;
    }
    int receiveCount() const { return receiveCount_(); }
    int clientsAlive() const { return alive_(); }
    int logLevel() const { return logLevel_(); }
    void onReceive(void (*hook)(double, int, void*), void* context) const { onReceive_(hook, context); }

private:
    template <typename F>
    void bind(const char* name, F& target) {
        target = reinterpret_cast<F>(::dlsym(handle_, name));
        if (!target) throw std::runtime_error(std::string("fake libtdjson lacks ") + name);
    }
    void* handle_ = nullptr;
    void (*reset_)() = nullptr;
    void (*answer_)(const char*, const char*) = nullptr;
    void (*push_)(const char*) = nullptr;
    int (*sentCount_)() = nullptr;
    const char* (*sent_)(int) = nullptr;
    int (*receiveCount_)() = nullptr;
    int (*alive_)() = nullptr;
    int (*logLevel_)() = nullptr;
    void (*onReceive_)(void (*)(double, int, void*), void*) = nullptr;
};

// A service over the fake library in a temporary home, state folder and credential file.
class TelegramFakeFixture : public ::testing::Test {
protected:
    void SetUp() override {
        env.setHome(home.path());
        env.set("XDG_DATA_HOME", (home.path() / "data").string());
        env.set("RERIZ_ODODI_STATE_DIR", (home.path() / "state").string());
        env.set("ZORVY_TDJSON_LIBRARY", ZORVY_FAKE_TDJSON);
        env.set("TELEGRAM_API_ID", "12345678");
        env.set("TELEGRAM_API_HASH", "0123456789abcdef0123456789abcdef");
        env.setMachineId("0123456789abcdef0123456789abcdef");
        service = std::make_unique<TelegramTDLibService>(42, env, clock);
        fake = std::make_unique<FakeTDJson>(ZORVY_FAKE_TDJSON);
        fake->reset();
        fake->onReceive(&TelegramFakeFixture::advanceOnEmptyReceive, this);
        ticker.emplace(clock);
    }
    void TearDown() override {
        ticker.reset();
        fake->reset();
        service.reset();
    }
    static void advanceOnEmptyReceive(double timeout, int delivered, void* context) {
        if (!delivered) static_cast<TelegramFakeFixture*>(context)->clock.advance(durationFromSeconds(timeout));
    }
    // Seconds of the manual clock since `start`.
    double secondsSince(MonotonicClock::time_point start) const {
        return std::chrono::duration<double>(clock.now() - start).count();
    }

    TempDir home;
    FakeEnvironment env;
    ManualMonotonicClock clock;
    std::unique_ptr<TelegramTDLibService> service;
    std::unique_ptr<FakeTDJson> fake;
    std::optional<ManualClockTicker> ticker;
};

}  // namespace zorvy::testing
