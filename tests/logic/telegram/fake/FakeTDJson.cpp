// A stand-in for libtdjson.so: the five C functions of TDLib's JSON interface over scripted
// answers, plus a control API (fake_td_*) that tests reach with dlopen(RTLD_NOLOAD) + dlsym.
//
// Answers are scripted per request "@type" and echo the request's "@extra"; pushed texts
// are delivered first, in order. Built three times: complete, without td_json_client_receive
// (FAKE_TD_NO_RECEIVE) and with a create function that gives no client (FAKE_TD_NULL_CLIENT).
#include <nlohmann/json.hpp>

#include <deque>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace {

struct Script {
    // Answers in order; the last one repeats. An empty optional never answers.
    std::vector<std::optional<std::string>> answers;
    std::size_t next = 0;
};

struct State {
    std::mutex mutex;
    std::map<std::string, Script> scripts;
    std::deque<std::string> outgoing;
    std::vector<std::string> sent;
    std::string lastReceived;
    int receives = 0;
    int alive = 0;
    int logLevel = -1;
    void (*hook)(double, int, void*) = nullptr;
    void* hookContext = nullptr;
};

State& state() {
    static State s;
    return s;
}

#ifndef FAKE_TD_NULL_CLIENT
int clientToken = 0;
#endif

}  // namespace

extern "C" {

__attribute__((visibility("default"))) void* td_json_client_create() {
#ifdef FAKE_TD_NULL_CLIENT
    return nullptr;
#else
    std::lock_guard guard(state().mutex);
    ++state().alive;
    return &clientToken;
#endif
}

__attribute__((visibility("default"))) void td_set_log_verbosity_level(int level) {
    std::lock_guard guard(state().mutex);
    state().logLevel = level;
}

__attribute__((visibility("default"))) void td_json_client_send(void*, const char* request) {
    auto& s = state();
    std::lock_guard guard(s.mutex);
    s.sent.emplace_back(request);
    nlohmann::json object = nlohmann::json::parse(request, nullptr, false);
    if (!object.is_object()) return;
    const std::string type = object.value("@type", "");
    nlohmann::json answer;
    auto it = s.scripts.find(type);
    if (it == s.scripts.end() || it->second.answers.empty()) {
        answer = {{"@type", "error"}, {"code", 400}, {"message", "No answer scripted for " + type}};
    } else {
        Script& script = it->second;
        const auto& text = script.answers[std::min(script.next, script.answers.size() - 1)];
        if (script.next < script.answers.size()) ++script.next;
        if (!text) return;
        answer = nlohmann::json::parse(*text);
    }
    if (object.contains("@extra")) answer["@extra"] = object["@extra"];
    s.outgoing.push_back(answer.dump());
}

#ifndef FAKE_TD_NO_RECEIVE
__attribute__((visibility("default"))) const char* td_json_client_receive(void*, double timeout) {
    auto& s = state();
    void (*hook)(double, int, void*) = nullptr;
    void* context = nullptr;
    bool delivered = false;
    {
        std::lock_guard guard(s.mutex);
        ++s.receives;
        if (!s.outgoing.empty()) {
            s.lastReceived = std::move(s.outgoing.front());
            s.outgoing.pop_front();
            delivered = true;
        }
        hook = s.hook;
        context = s.hookContext;
    }
    if (hook) hook(timeout, delivered ? 1 : 0, context);
    return delivered ? state().lastReceived.c_str() : nullptr;
}
#endif

__attribute__((visibility("default"))) void td_json_client_destroy(void*) {
    std::lock_guard guard(state().mutex);
    --state().alive;
}

// --- control API ---

__attribute__((visibility("default"))) void fake_td_reset() {
    auto& s = state();
    std::lock_guard guard(s.mutex);
    s.scripts.clear();
    s.outgoing.clear();
    s.sent.clear();
    s.receives = 0;
    s.hook = nullptr;
    s.hookContext = nullptr;
}

// Appends an answer for requests of `type`; null `answer` means the request is never answered.
__attribute__((visibility("default"))) void fake_td_answer(const char* type, const char* answer) {
    std::lock_guard guard(state().mutex);
    state().scripts[type].answers.push_back(answer ? std::optional<std::string>(answer) : std::nullopt);
}

// Queues `text` (any bytes) for a later receive.
__attribute__((visibility("default"))) void fake_td_push(const char* text) {
    std::lock_guard guard(state().mutex);
    state().outgoing.emplace_back(text);
}

__attribute__((visibility("default"))) int fake_td_sent_count() {
    std::lock_guard guard(state().mutex);
    return static_cast<int>(state().sent.size());
}

// The index-th sent request; valid until the next reset.
__attribute__((visibility("default"))) const char* fake_td_sent(int index) {
    std::lock_guard guard(state().mutex);
    return state().sent.at(static_cast<std::size_t>(index)).c_str();
}

__attribute__((visibility("default"))) int fake_td_receive_count() {
    std::lock_guard guard(state().mutex);
    return state().receives;
}

__attribute__((visibility("default"))) int fake_td_clients_alive() {
    std::lock_guard guard(state().mutex);
    return state().alive;
}

__attribute__((visibility("default"))) int fake_td_log_level() {
    std::lock_guard guard(state().mutex);
    return state().logLevel;
}

// Called after every receive with its timeout and whether it delivered a text.
__attribute__((visibility("default"))) void fake_td_on_receive(void (*hook)(double, int, void*), void* context) {
    std::lock_guard guard(state().mutex);
    state().hook = hook;
    state().hookContext = context;
}

}  // extern "C"
