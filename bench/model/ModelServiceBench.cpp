// Streaming through LocalModelService over the llama.cpp engine against bare llama.cpp
// decode loops on the same model, threads, prompt text and cache size, in one run, like
// against like:
//  - cold: the first request after the service's load (the warm-up left its context, the
//    prompt is decoded from an empty cache) against the bare loop in a context made before
//    the clock starts, its cache empty (llama.cpp's own first token after its load);
//  - released: the service after its kept context was released (it makes a new context)
//    against the bare loop that makes its context inside the timed part;
//  - warm: the same request again, all of the prompt but its last token in the cache, on
//    both sides.
// Reports the time to the first token (delta), tokens per second after it and the paired
// median ratios, also of the process's CPU time to the first token (which a loaded machine
// disturbs far less than the wall-clock time); every service reply is compared with the bare
// loop's text. Then the peak
// resident memory of the process. ZORVY_BENCH_MODEL names another model folder (a real
// model) instead of the generated one.
#include "model/LocalModelService.h"
#include "model/llama/LlamaGenerationBackend.h"

#include <benchmark/benchmark.h>
#include <llama.h>
#include <sys/resource.h>
#include <time.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

namespace zorvy {
namespace {

constexpr int kThreads = 1;
constexpr int kTokens = 64;
const std::vector<ModelMessage> kConversation = {
    {"user", "Tell me a long story about a lighthouse keeper and the sea, with many details.", std::nullopt}};

using Clock = std::chrono::steady_clock;

std::filesystem::path modelFolder() {
    if (const char* chosen = std::getenv("ZORVY_BENCH_MODEL"); chosen && *chosen) return chosen;
    return ZORVY_BENCH_MODEL_DIR;
}

struct Run {
    double firstTokenMs = 0;
    double firstTokenCpuMs = 0;  // CPU time of the whole process over the same span
    double tokensPerSecond = 0;
    std::string text;
};

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double cpuMs() {
    timespec now{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) * 1e3 + static_cast<double>(now.tv_nsec) / 1e6;
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

LlamaBackendOptions engineOptions() {
    LlamaBackendOptions options;
    options.threads = kThreads;
    options.promptBatch = 512;
    return options;
}

int kvSize() {
    const int contextTokens = LocalModelService::estimateTokens(kConversation, "", "", 0);
    return LocalModelService::runtimeKvSize(contextTokens, kTokens, LocalModelService::contextLength);
}

// The bare loops: the prompt text the service renders, greedy sampling, prompt steps of 512.
class BareLoop {
public:
    BareLoop() {
        LlamaGenerationBackend renderer(engineOptions());
        renderer.load(modelFolder());
        prompt_ = renderer.renderPrompt(LocalModelService::modelMessages(kConversation, "", ""), false);
        renderer.unload();
        llama_model_params modelParams = llama_model_default_params();
        modelParams.n_gpu_layers = 0;
        model_ = llama_model_load_from_file(LlamaGenerationBackend::weightsFile(modelFolder())->c_str(), modelParams);
        vocab_ = llama_model_get_vocab(model_);
    }
    ~BareLoop() {
        if (warm_) llama_free(warm_);
        llama_model_free(model_);
    }

    // A new context made inside the timed part.
    Run fresh() {
        const double cpu = cpuMs();
        const auto start = Clock::now();
        llama_context* context = newContext();
        Run run = generate(context, start, cpu, tokenize(), 0);
        llama_free(context);
        return run;
    }
    // A context made before the clock starts; its cache is empty.
    Run ready() {
        llama_context* context = newContext();
        const double cpu = cpuMs();
        const auto start = Clock::now();
        Run run = generate(context, start, cpu, tokenize(), 0);
        llama_free(context);
        return run;
    }
    // The context of the previous warm run, cut back to all of the prompt but its last token.
    Run warm() {
        if (!warm_) {
            warm_ = newContext();
            generate(warm_, Clock::now(), cpuMs(), tokenize(), 0);
        }
        const double cpu = cpuMs();
        const auto start = Clock::now();
        const std::vector<llama_token> tokens = tokenize();
        const auto keep = static_cast<llama_pos>(tokens.size() - 1);
        llama_memory_seq_rm(llama_get_memory(warm_), 0, keep, -1);
        return generate(warm_, start, cpu, tokens, static_cast<std::size_t>(keep));
    }

private:
    std::vector<llama_token> tokenize() const {
        std::vector<llama_token> tokens(prompt_.size() + 16);
        tokens.resize(static_cast<std::size_t>(llama_tokenize(vocab_, prompt_.data(), static_cast<int32_t>(prompt_.size()),
                                                              tokens.data(), static_cast<int32_t>(tokens.size()), true, true)));
        return tokens;
    }
    llama_context* newContext() const {
        llama_context_params params = llama_context_default_params();
        params.n_ctx = static_cast<uint32_t>(kvSize());
        params.n_batch = 512;
        params.n_ubatch = 512;
        params.n_seq_max = 1;
        params.n_threads = kThreads;
        params.n_threads_batch = kThreads;
        params.no_perf = true;
        return llama_init_from_model(model_, params);
    }
    Run generate(llama_context* context, Clock::time_point start, double startCpu, std::vector<llama_token> tokens,
                 std::size_t from) const {
        llama_sampler* sampler = llama_sampler_chain_init(llama_sampler_chain_default_params());
        llama_sampler_chain_add(sampler, llama_sampler_init_greedy());
        for (std::size_t at = from; at < tokens.size();) {
            const int count = static_cast<int>(std::min<std::size_t>(512 - at % 512, tokens.size() - at));
            llama_decode(context, llama_batch_get_one(tokens.data() + at, count));
            at += static_cast<std::size_t>(count);
        }
        Run run;
        Clock::time_point first;
        char piece[256];
        for (int generated = 0; generated < kTokens; ++generated) {
            llama_token token = llama_sampler_sample(sampler, context, -1);
            const int length = llama_token_to_piece(vocab_, token, piece, sizeof piece, 0, true);
            if (length > 0) run.text.append(piece, static_cast<std::size_t>(length));
            if (generated == 0) {
                first = Clock::now();
                run.firstTokenCpuMs = cpuMs() - startCpu;
            }
            if (generated + 1 < kTokens) llama_decode(context, llama_batch_get_one(&token, 1));
        }
        const auto end = Clock::now();
        llama_sampler_free(sampler);
        run.firstTokenMs = msBetween(start, first);
        run.tokensPerSecond = (kTokens - 1) / std::chrono::duration<double>(end - first).count();
        return run;
    }

    llama_model* model_ = nullptr;
    const llama_vocab* vocab_ = nullptr;
    std::string prompt_;
    llama_context* warm_ = nullptr;
};

std::shared_ptr<LocalModelService> loadedService(std::shared_ptr<LlamaGenerationBackend>& engine) {
    LocalModelService::Options options;
    options.checkResources = [] {};
    engine = std::make_shared<LlamaGenerationBackend>(engineOptions());
    auto service = LocalModelService::create(modelFolder(), engine, options);
    service->ensureLoadedPublic();  // load and warm-up, as when the user picks the model
    return service;
}

// From the streamChat call to the first delta, and from there to `done`.
Run request(LocalModelService& service, benchmark::State& state) {
    Run run;
    const double cpu = cpuMs();
    const auto start = Clock::now();
    auto stream = service.streamChat(kConversation, "", "bench", kTokens, "", {}, std::nullopt, false);
    Clock::time_point first;
    Clock::time_point end;
    int generated = 0;
    while (auto event = stream.next()) {
        if (const auto* delta = event->as<ModelStreamEvent::Delta>()) {
            if (run.text.empty()) {
                first = Clock::now();
                run.firstTokenCpuMs = cpuMs() - cpu;
            }
            run.text += delta->text;
        }
        if (const auto* done = event->as<ModelStreamEvent::Done>()) {
            end = Clock::now();
            generated = done->generationTokens;
        }
    }
    if (generated != kTokens) state.SkipWithError("the service generated a different number of tokens");
    run.firstTokenMs = msBetween(start, first);
    run.tokensPerSecond = (generated - 1) / std::chrono::duration<double>(end - first).count();
    return run;
}

// The three pairs; each holds the bare and the service runs of every iteration.
const std::array<const char*, 3> kPairs = {"cold", "released", "warm"};
std::map<std::string, std::vector<Run>> bareRuns, serviceRuns;
int mismatches = 0;

// Each iteration runs the six loops once, starting at a different one each time, so every
// pair sees the same machine load.
void BM_ServiceAgainstBareLoops(benchmark::State& state) {
    BareLoop bare;
    std::shared_ptr<LlamaGenerationBackend> keptEngine;
    auto kept = loadedService(keptEngine);
    const std::string expected = bare.fresh().text;  // also the first touch of the weights
    request(*kept, state);

    const std::vector<std::function<void()>> loops = {
        [&] { bareRuns["cold"].push_back(bare.ready()); },
        [&] {
            std::shared_ptr<LlamaGenerationBackend> engine;
            auto service = loadedService(engine);
            serviceRuns["cold"].push_back(request(*service, state));
            service->unload();
        },
        [&] { bareRuns["released"].push_back(bare.fresh()); },
        [&] {
            keptEngine->releaseKeptContext();
            serviceRuns["released"].push_back(request(*kept, state));
        },
        [&] { bareRuns["warm"].push_back(bare.warm()); },
        [&] { serviceRuns["warm"].push_back(request(*kept, state)); },
    };
    std::size_t startAt = 0;
    for (auto _ : state) {
        for (std::size_t i = 0; i < loops.size(); ++i) loops[(startAt + i) % loops.size()]();
        startAt = (startAt + 1) % loops.size();
        std::fprintf(stderr, "run %zu:", serviceRuns["warm"].size());
        for (const char* pair : kPairs) {
            const Run& b = bareRuns[pair].back();
            const Run& s = serviceRuns[pair].back();
            std::fprintf(stderr, "  %s bare %.1f ms %.1f tok/s, service %.1f ms %.1f tok/s;", pair, b.firstTokenMs,
                         b.tokensPerSecond, s.firstTokenMs, s.tokensPerSecond);
        }
        std::fprintf(stderr, "\n");
    }
    kept->unload();
    for (const auto& [pair, runs] : serviceRuns) {
        for (const auto& run : runs) mismatches += run.text != expected;
    }
    for (const auto& [pair, runs] : bareRuns) {
        for (const auto& run : runs) mismatches += run.text != expected;
    }
    for (const char* pair : kPairs) {
        std::vector<double> ratios;
        for (std::size_t i = 0; i < serviceRuns[pair].size(); ++i) {
            ratios.push_back(serviceRuns[pair][i].firstTokenMs / bareRuns[pair][i].firstTokenMs);
        }
        state.counters[std::string(pair) + "_first_ratio"] = median(ratios);
    }
}

BENCHMARK(BM_ServiceAgainstBareLoops)->Iterations(15)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvy

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    using zorvy::Run;
    const auto pick = [](const std::vector<Run>& runs, double Run::*field) {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(run.*field);
        return zorvy::median(values);
    };
    const auto ratios = [](const std::vector<Run>& a, const std::vector<Run>& b, double Run::*field) {
        std::vector<double> values;
        for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) values.push_back(a[i].*field / b[i].*field);
        return zorvy::median(values);
    };
    std::printf("\nmodel %s; %d thread(s), %d tokens, cache %d tokens; medians of %zu interleaved runs each\n",
                zorvy::modelFolder().filename().c_str(), zorvy::kThreads, zorvy::kTokens, zorvy::kvSize(),
                zorvy::serviceRuns["warm"].size());
    std::printf("%-9s %14s %14s %12s %12s %10s %10s %10s %10s %8s\n", "", "bare first ms", "service ms",
                "bare tok/s", "service tok/s", "first x", "tok/s x", "bare cpu", "service cpu", "cpu x");
    for (const char* pair : zorvy::kPairs) {
        const auto& b = zorvy::bareRuns[pair];
        const auto& s = zorvy::serviceRuns[pair];
        std::printf("%-9s %14.2f %14.2f %12.1f %12.1f %10.3f %10.3f %10.2f %10.2f %8.3f\n", pair,
                    pick(b, &Run::firstTokenMs), pick(s, &Run::firstTokenMs), pick(b, &Run::tokensPerSecond),
                    pick(s, &Run::tokensPerSecond), ratios(s, b, &Run::firstTokenMs),
                    ratios(s, b, &Run::tokensPerSecond), pick(b, &Run::firstTokenCpuMs),
                    pick(s, &Run::firstTokenCpuMs), ratios(s, b, &Run::firstTokenCpuMs));
    }
    std::printf("targets: cold first-delta ratio <= 1.10; throughput ratios >= 0.95\n");
    std::printf("replies that differ from the bare loop's text: %d\n", zorvy::mismatches);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return zorvy::mismatches == 0 ? 0 : 1;
}
