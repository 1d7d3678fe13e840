// Texts of any bytes received from TDLib, while a request waits and while updates are
// collected, are dropped or queued, never crash; the queue keeps its bound and holds only
// objects. Input: the received texts separated by NUL bytes (TDLib's texts never hold one).
#include "common/Environment.h"
#include "common/MonotonicClock.h"
#include "telegram/TelegramTDLibService.h"

#include <dlfcn.h>

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace zorvy {

// Drives the service through its request, collectUpdates and queuedUpdates_ members and aborts
// when a queue rule is broken.
class TelegramServiceTestPeer {
public:
    // One round: the first group of texts is pushed ahead of a request, the second ahead of a
    // collection, then the queue left by both is checked.
    static void run(TelegramTDLibService& s, const std::vector<std::string>& beforeAnswer,
                    const std::vector<std::string>& duringCollection, void (*push)(const char*),
                    void (*answer)(const char*, const char*)) {
        // Held for the whole round and lent to both calls through the Call.
        std::unique_lock lock(s.mutex_);
        CancellationToken none;
        TelegramTDLibService::Call call{lock, none};
        for (const auto& text : beforeAnswer) push(text.c_str());
        // The name is the same as the @type requested below.
        answer("fuzzCall", R"({"@type":"ok"})");
        try {
            // A TelegramNativeError is an accepted result and the collection still runs; any other
            // exception ends the run.
            s.request(call, {{"@type", "fuzzCall"}}, 30);
        } catch (const TelegramNativeError&) {
        }
        for (const auto& text : duringCollection) push(text.c_str());
        // Outside the try, so here even a TelegramNativeError counts as a failure.
        for (const Json& update : s.collectUpdates(call, 1, "updateNewMessage", 7))
            if (JSONText::string(update, "@type") != "updateNewMessage") std::abort();
        if (s.queuedUpdates_.size() > TelegramTDLibService::kQueuedUpdatesLimit) std::abort();
        for (const Json& queued : s.queuedUpdates_)
            if (!queued.is_object()) std::abort();
        // The service outlives this input, so leftovers would make the next result depend on
        // earlier inputs.
        s.queuedUpdates_.clear();
    }
};

}  // namespace zorvy

namespace {

// Members are destroyed in reverse order, so env and clock outlive the service built from them.
struct Harness {
    zorvy::FakeEnvironment env;
    zorvy::ManualMonotonicClock clock;
    std::unique_ptr<zorvy::TelegramTDLibService> service;
    void (*reset)() = nullptr;
    void (*push)(const char*) = nullptr;
    void (*answer)(const char*, const char*) = nullptr;
    void (*onReceive)(void (*)(double, int, void*), void*) = nullptr;

    Harness() {
        env.set("ZORVY_TDJSON_LIBRARY", ZORVY_FAKE_TDJSON);
        service = std::make_unique<zorvy::TelegramTDLibService>(1, env, clock);
        // RTLD_NOLOAD only finds a library that is already loaded, so the service must be built
        // first, and both then share one fake.
        void* fake = ::dlopen(ZORVY_FAKE_TDJSON, RTLD_NOW | RTLD_NOLOAD);
        if (!fake) std::abort();
        reset = reinterpret_cast<void (*)()>(::dlsym(fake, "fake_td_reset"));
        push = reinterpret_cast<void (*)(const char*)>(::dlsym(fake, "fake_td_push"));
        answer = reinterpret_cast<void (*)(const char*, const char*)>(::dlsym(fake, "fake_td_answer"));
        onReceive = reinterpret_cast<void (*)(void (*)(double, int, void*), void*)>(::dlsym(fake, "fake_td_on_receive"));
        if (!reset || !push || !answer || !onReceive) std::abort();
    }
    // Moves the manual clock by the full timeout when a receive delivers nothing, so waiting costs
    // no real time.
    static void advance(double timeout, int delivered, void* self) {
        if (!delivered) static_cast<Harness*>(self)->clock.advance(zorvy::durationFromSeconds(timeout));
    }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Harness harness;
    // Starts with one empty text, so empty input still pushes something.
    std::vector<std::string> texts(1);
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0)
            texts.emplace_back();
        else
            texts.back().push_back(static_cast<char>(data[i]));
    }
    std::vector<std::string> before, during;
    // Even positions go before the answer and odd ones into the collection: a, b, c gives a and c,
    // then b.
    for (size_t i = 0; i < texts.size(); ++i) (i % 2 ? during : before).push_back(texts[i]);
    harness.reset();
    harness.onReceive(&Harness::advance, &harness);
    zorvy::TelegramServiceTestPeer::run(*harness.service, before, during, harness.push, harness.answer);
    return 0;
}
