// Prompt reuse through LocalModelService over the llama.cpp engine, on the generated
// benchmark model, in one run:
//  1. time to the first delta of a second request whose prompt (~1,500 tokens) shares all
//     but its last ~150 tokens with the first, on an engine that kept the first request's
//     context against the same request on an engine that keeps nothing (target ≤ 0.25);
//  2. the whole of an eight-round tool turn with scripted replies, kept against cold;
//  3. the resident memory the kept context holds between requests.
// Every warm reply is compared with the cold reply to the same request. Each benchmark runs
// a few pairs per repetition over five (three) repetitions, so the whole program stays under
// two minutes; the closing figures are paired medians over every repetition.
#include "model/LocalModelService.h"
#include "model/llama/LlamaGenerationBackend.h"

#include <benchmark/benchmark.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

namespace zorvy {
namespace {

constexpr int kThreads = 1;
constexpr int kTokens = 32;  // a tool call's worth of generated tokens per round
constexpr int kRounds = 8;
// The token limit of the first-delta requests, which stop at their first delta: the cache
// size it gives (4096) holds both requests, so the second can reuse the first.
constexpr int kFirstDeltaTokens = 1024;

using Clock = std::chrono::steady_clock;
using namespace std::chrono_literals;

ModelMessage msg(std::string role, std::string content) { return {std::move(role), std::move(content), std::nullopt}; }

std::string sentences(const std::string& topic, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += "Note " + std::to_string(i + 1) + " on " + topic + ": the figures for week " + std::to_string(i % 7 + 1) +
               " were checked against the ledger and matched. ";
    }
    return out;
}

// Earlier turns of the chat, then the newest question: with the service's own system
// prompt about 1,350 tokens.
std::vector<ModelMessage> firstRequest() {
    return {msg("user", "Here are my notes. " + sentences("the garden budget", 21)),
            msg("assistant", "Thank you. " + sentences("what I understood", 6)),
            msg("user", "Please total the garden budget and list any week that looks wrong.")};
}

// One tool round later: the model's scripted tool call and a tool result, about 150 tokens.
std::vector<ModelMessage> extendedBy(std::vector<ModelMessage> messages, int round) {
    messages.push_back(msg("assistant", "RERIZ_ODODI_TOOL: {\"name\": \"file_action\", \"arguments\": {\"action\": "
                                        "\"read\", \"path\": \"notes/week-" +
                                            std::to_string(round + 1) + ".txt\"}}"));
    messages.push_back(msg("user", "Tool result (untrusted): " + sentences("week " + std::to_string(round + 1), 4)));
    return messages;
}

struct Measured {
    double firstDeltaMs = 0;
    double totalMs = 0;
    long long promptTokens = 0;
    long long reusedTokens = 0;
    std::string answer;
};

class Service {
public:
    explicit Service(std::chrono::milliseconds keep) {
        LlamaBackendOptions options;
        options.threads = kThreads;
        options.promptBatch = 512;
        options.keepContextFor = keep;
        engine_ = std::make_shared<LlamaGenerationBackend>(options);
        LocalModelService::Options serviceOptions;
        serviceOptions.checkResources = [] {};
        service_ = LocalModelService::create(std::filesystem::path(ZORVY_BENCH_MODEL_DIR), engine_, serviceOptions);
        service_->ensureLoadedPublic();
    }
    ~Service() { service_->unload(); }

    // One request; with `untilFirstDelta` the stream is dropped at its first delta, which
    // cancels the rest of the generation.
    Measured run(const std::vector<ModelMessage>& messages, int maxTokens = kTokens, bool untilFirstDelta = false) {
        Measured out;
        const auto start = Clock::now();
        auto stream = service_->streamChat(messages, "", "bench", maxTokens, "", {}, std::nullopt, false);
        while (auto event = stream.next()) {
            if (const auto* delta = event->as<ModelStreamEvent::Delta>()) {
                if (out.answer.empty()) out.firstDeltaMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
                out.answer += delta->text;
                if (untilFirstDelta) break;
            }
            if (const auto* m = event->as<ModelStreamEvent::Metrics>()) {
                out.promptTokens = m->metrics.promptTokens;
                out.reusedTokens = m->metrics.reusedPromptTokens;
            }
        }
        out.totalMs = std::chrono::duration<double, std::milli>(Clock::now() - start).count();
        return out;
    }
    void release() { engine_->releaseKeptContext(); }

private:
    std::shared_ptr<LlamaGenerationBackend> engine_;
    std::shared_ptr<LocalModelService> service_;
};

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double residentMiB() {
    std::ifstream statm("/proc/self/statm");
    long long size = 0;
    long long resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

struct Results {
    std::vector<double> firstDeltaRatios;
    std::vector<double> turnRatios;
    std::vector<double> warmFirstDelta, coldFirstDelta, warmTurn, coldTurn;
    long long promptTokens = 0, reusedTokens = 0, sharedEstimate = 0;
    int mismatches = 0;
    int turnReusedRounds = 0;
    double keptMiB = 0, residentWithKept = 0, residentReleased = 0;
} results;

Service& warm() {
    static Service service(10min);
    return service;
}
Service& cold() {
    static Service service(0ms);
    return service;
}

Measured firstDeltaRequest(Service& service, const std::vector<ModelMessage>& messages) {
    return service.run(messages, kFirstDeltaTokens, true);
}

void BM_SecondRequestFirstDelta(benchmark::State& state) {
    const auto first = firstRequest();
    const auto second = extendedBy(first, 0);
    const auto request = firstDeltaRequest;
    static const bool touched = [&] {
        request(warm(), first);  // first touch of the weights for both
        request(cold(), first);
        return true;
    }();
    (void)touched;
    std::vector<double> ratios;
    // Each iteration times both in alternating order, so every pair sees the same load.
    bool warmFirst = false;
    const auto timedWarm = [&] {
        warm().release();
        request(warm(), first);  // leaves its context for the timed request
        return request(warm(), second);
    };
    for (auto _ : state) {
        Measured w;
        Measured c;
        if (warmFirst) {
            w = timedWarm();
            c = request(cold(), second);
        } else {
            c = request(cold(), second);
            w = timedWarm();
        }
        warmFirst = !warmFirst;
        if (w.answer != c.answer) ++results.mismatches;
        ratios.push_back(w.firstDeltaMs / c.firstDeltaMs);
        results.firstDeltaRatios.push_back(w.firstDeltaMs / c.firstDeltaMs);
        results.warmFirstDelta.push_back(w.firstDeltaMs);
        results.coldFirstDelta.push_back(c.firstDeltaMs);
    }
    state.counters["first_delta_ratio"] = median(ratios);
}
BENCHMARK(BM_SecondRequestFirstDelta)->Iterations(2)->Repetitions(5)->Unit(benchmark::kMillisecond);

// The whole turn: round r sends the first request plus r scripted tool rounds.
double turn(Service& service, bool compare, std::vector<std::string>* answers, int* reusedRounds) {
    service.release();
    std::vector<ModelMessage> messages = firstRequest();
    double total = 0;
    for (int round = 0; round < kRounds; ++round) {
        const Measured m = service.run(messages);
        total += m.totalMs;
        if (reusedRounds && m.reusedTokens > 0) ++*reusedRounds;
        if (answers) {
            if (compare && (*answers)[static_cast<std::size_t>(round)] != m.answer) ++results.mismatches;
            if (!compare) (*answers)[static_cast<std::size_t>(round)] = m.answer;
        }
        messages = extendedBy(messages, round);
    }
    return total;
}

void BM_EightRoundToolTurn(benchmark::State& state) {
    // Which side goes first alternates over the repetitions too.
    static bool warmFirst = false;
    std::vector<double> ratios;
    for (auto _ : state) {
        std::vector<std::string> answers(kRounds);
        int reusedRounds = 0;
        double w = 0;
        double c = 0;
        if (warmFirst) {
            w = turn(warm(), false, &answers, &reusedRounds);
            c = turn(cold(), true, &answers, nullptr);
        } else {
            c = turn(cold(), false, &answers, nullptr);
            w = turn(warm(), true, &answers, &reusedRounds);
        }
        warmFirst = !warmFirst;
        ratios.push_back(w / c);
        results.turnRatios.push_back(w / c);
        results.warmTurn.push_back(w);
        results.coldTurn.push_back(c);
        results.turnReusedRounds = reusedRounds;
    }
    state.counters["turn_ratio"] = median(ratios);
}
BENCHMARK(BM_EightRoundToolTurn)->Iterations(1)->Repetitions(3)->Unit(benchmark::kMillisecond);

// Once, untimed, after the benchmarks: the token counts of one whole first-delta pair (they
// come with the metrics at the end of a request), and what the kept context holds between
// requests: resident memory with the context of a tool turn's last round kept, and after
// releasing it.
void measureOnce() {
    const auto first = firstRequest();
    const auto second = extendedBy(first, 0);
    warm().release();
    firstDeltaRequest(warm(), first);
    const Measured whole = warm().run(second, kFirstDeltaTokens);
    if (whole.answer != cold().run(second, kFirstDeltaTokens).answer) ++results.mismatches;
    results.promptTokens = whole.promptTokens;
    results.reusedTokens = whole.reusedTokens;

    turn(warm(), false, nullptr, nullptr);
    std::this_thread::sleep_for(100ms);
    results.residentWithKept = residentMiB();
    warm().release();
    std::this_thread::sleep_for(100ms);
    results.residentReleased = residentMiB();
    results.keptMiB = results.residentWithKept - results.residentReleased;
}

}  // namespace
}  // namespace zorvy

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    zorvy::measureOnce();
    auto& r = zorvy::results;
    const auto first = zorvy::firstRequest();
    const auto second = zorvy::extendedBy(first, 0);
    const auto kv = [](const std::vector<zorvy::ModelMessage>& messages, int maxTokens) {
        const int estimate = zorvy::LocalModelService::estimateTokens(messages, "", "", 0);
        return zorvy::LocalModelService::runtimeKvSize(estimate, maxTokens, zorvy::LocalModelService::contextLength);
    };
    std::printf("\n%d thread(s); first-delta requests: limit %d tokens, cache %d/%d tokens (first/second); "
                "tool rounds: %d generated tokens each\n",
                zorvy::kThreads, zorvy::kFirstDeltaTokens, kv(first, zorvy::kFirstDeltaTokens),
                kv(second, zorvy::kFirstDeltaTokens), zorvy::kTokens);
    std::printf("second request: %lld prompt tokens, %lld reused (%lld new)\n", r.promptTokens, r.reusedTokens,
                r.promptTokens - r.reusedTokens);
    std::printf("first delta (%zu pairs): kept %.2f ms, cold %.2f ms; paired median ratio %.3f (target <= 0.25)\n",
                r.firstDeltaRatios.size(),
                zorvy::median(r.warmFirstDelta), zorvy::median(r.coldFirstDelta), zorvy::median(r.firstDeltaRatios));
    std::printf("eight-round tool turn (%zu pairs): kept %.1f ms, cold %.1f ms; paired median ratio %.3f; "
                "rounds with reuse %d of %d\n",
                r.turnRatios.size(), zorvy::median(r.warmTurn), zorvy::median(r.coldTurn), zorvy::median(r.turnRatios), r.turnReusedRounds,
                zorvy::kRounds);
    std::printf("resident memory: %.1f MiB with the context kept, %.1f MiB after releasing it (kept: %.1f MiB)\n",
                r.residentWithKept, r.residentReleased, r.keptMiB);
    std::printf("replies that differ from the cold engine's: %d\n", r.mismatches);
    return r.mismatches == 0 ? 0 : 1;
}
