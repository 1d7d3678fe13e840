// Generation through LocalModelService with the engine's own choice of threads, against
// llama.cpp's own decode loop at every thread count from 1 to the processors this process
// may use, on the same model, prompt and load: llama.cpp's default is one thread per physical
// core with its threads spinning between steps (`--poll 50`), its best is the fastest count
// measured. Three loads in turn: quiet (whatever else the machine runs), half the allowed
// processors busy and every one busy, each made with `stress-ng --cpu N` on this process's
// processors (ProcessorHogs.h; the loaded rows are left out without stress-ng). Within a load
// the sides run in turns (A B C … then rotated), each generation up to 64 tokens or 4 s,
// tokens per second after the first token; the figures are medians of the runs.
// ZORVY_BENCH_ITERATIONS sets the turns per load (5), ZORVY_BENCH_MODEL one other model
// folder, ZORVY_BENCH_SERVICE_THREADS a fixed count for the service, paired with llama.cpp's
// loop at that count alone. Run it pinned to a few processors, for example
// `taskset -c 4-7 bench_busy_processors`.
#include "ProcessorHogs.h"
#include "model/LocalModelService.h"
#include "model/llama/LlamaGenerationBackend.h"

#include <benchmark/benchmark.h>
#include <common.h>
#include <ggml-cpu.h>
#include <llama.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace zorvy {
namespace {

constexpr int kTokens = 64;
constexpr auto kRunLimit = std::chrono::seconds(4);

using Clock = std::chrono::steady_clock;

// The service's fixed count; 0 (the default) leaves the choice to the engine.
int serviceThreads() {
    if (const char* chosen = std::getenv("ZORVY_BENCH_SERVICE_THREADS"); chosen && std::atoi(chosen) > 0) return std::atoi(chosen);
    return 0;
}

int iterations() {
    if (const char* chosen = std::getenv("ZORVY_BENCH_ITERATIONS"); chosen && std::atoi(chosen) > 0) return std::atoi(chosen);
    return 5;
}

std::filesystem::path modelFolder() {
    if (const char* chosen = std::getenv("ZORVY_BENCH_MODEL"); chosen && *chosen) return chosen;
    return ZORVY_BENCH_MODEL_DIR;
}

const std::vector<ModelMessage> kConversation = {
    {"user", "Write a short note to my team about the plan for the week.", std::nullopt}};

// llama.cpp's own default: one thread per physical core of the machine, whatever the mask.
int defaultThreads() { return std::max(1, common_cpu_get_num_math()); }

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

double rateAfterFirst(int tokens, Clock::time_point first, Clock::time_point end) {
    const double seconds = std::chrono::duration<double>(end - first).count();
    return tokens > 1 && seconds > 0 ? (tokens - 1) / seconds : 0;
}

// llama.cpp alone at a given thread count, as llama-bench decodes: one context with its own
// thread pool at llama.cpp's default polling, the prompt decoded into its emptied cache, then
// greedy tokens one at a time.
class BareLoop {
public:
    BareLoop(llama_model* model, const std::vector<llama_token>& prompt, int threads) : model_(model), prompt_(prompt) {
        llama_context_params params = llama_context_default_params();
        params.n_ctx = 2048;
        params.n_batch = 512;
        params.n_ubatch = 512;
        params.n_seq_max = 1;
        params.n_threads = threads;
        params.n_threads_batch = threads;
        params.no_perf = true;
        context_ = llama_init_from_model(model_, params);
        ggml_threadpool_params pool = ggml_threadpool_params_default(threads);
        threadpool_ = ggml_threadpool_new(&pool);
        llama_attach_threadpool(context_, threadpool_, nullptr);
        run(2);  // the warm-up
    }
    ~BareLoop() {
        llama_free(context_);
        ggml_threadpool_free(threadpool_);
    }
    BareLoop(const BareLoop&) = delete;
    BareLoop& operator=(const BareLoop&) = delete;

    double run(int limit = kTokens) {
        llama_memory_clear(llama_get_memory(context_), true);
        llama_sampler* sampler = llama_sampler_chain_init(llama_sampler_chain_default_params());
        llama_sampler_chain_add(sampler, llama_sampler_init_greedy());
        std::vector<llama_token> tokens = prompt_;
        for (std::size_t at = 0; at < tokens.size();) {
            const int count = static_cast<int>(std::min<std::size_t>(512 - at % 512, tokens.size() - at));
            llama_decode(context_, llama_batch_get_one(tokens.data() + at, count));
            at += static_cast<std::size_t>(count);
        }
        Clock::time_point first;
        int generated = 0;
        const auto stop = Clock::now() + kRunLimit;
        for (; generated < limit; ++generated) {
            llama_token token = llama_sampler_sample(sampler, context_, -1);
            if (generated == 0) first = Clock::now();
            if (generated + 1 < limit) llama_decode(context_, llama_batch_get_one(&token, 1));
            if (generated > 0 && Clock::now() > stop) {
                ++generated;
                break;
            }
        }
        const auto end = Clock::now();
        llama_sampler_free(sampler);
        // Its threads sleep until its next run, as the service's do between replies, so they
        // take no processor from the side that runs next.
        ggml_threadpool_pause(threadpool_);
        return rateAfterFirst(generated, first, end);
    }

private:
    llama_model* model_;
    std::vector<llama_token> prompt_;
    llama_context* context_ = nullptr;
    ggml_threadpool* threadpool_ = nullptr;
};

// One reply through the service; its rate after the first delta and the threads it chose.
struct ServiceRun {
    double rate = 0;
    int threads = 0;
    bool spin = false;
};

ServiceRun serviceRun(LocalModelService& service, const LlamaGenerationBackend& engine) {
    auto stream = service.streamChat(kConversation, "", "bench", kTokens, "", {}, std::nullopt, false);
    Clock::time_point first;
    bool sawDelta = false;
    int generated = 0;
    Clock::time_point end;
    while (auto event = stream.next()) {
        if (event->is<ModelStreamEvent::Delta>() && !sawDelta) {
            sawDelta = true;
            first = Clock::now();
        } else if (const auto* done = event->as<ModelStreamEvent::Done>()) {
            end = Clock::now();
            generated = done->generationTokens;
        }
    }
    ServiceRun out;
    out.rate = rateAfterFirst(generated, first, end);
    if (const auto plan = engine.lastDecodingPlan()) {
        out.threads = plan->threads;
        out.spin = plan->spin;
    }
    return out;
}

struct LoadResult {
    std::string name;
    int hogs = 0;
    std::vector<double> service;
    std::map<int, int> serviceThreads;  // threads chosen → runs
    int spinningRuns = 0;
    std::map<int, std::vector<double>> bare;  // threads → rates
};
std::vector<LoadResult> results;

void BM_Generation(benchmark::State& state, std::string name, int hogs) {
    const std::filesystem::path folder = modelFolder();
    LoadResult out;
    out.name = name;
    bench::ProcessorHogs load(hogs);
    if (hogs > 0 && !load.running()) {
        state.SkipWithError("stress-ng is not installed");
        return;
    }
    out.hogs = hogs;

    LlamaBackendOptions engineOptions;
    engineOptions.threads = serviceThreads();  // 0: chosen by load
    auto engine = std::make_shared<LlamaGenerationBackend>(engineOptions);
    LocalModelService::Options options;
    options.checkResources = [] {};
    auto service = LocalModelService::create(folder, engine, options);
    service->ensureLoadedPublic();
    const std::string prompt =
        engine->renderPrompt(LocalModelService::modelMessages(kConversation, "", ""), false);

    llama_model_params modelParams = llama_model_default_params();
    modelParams.n_gpu_layers = 0;
    llama_model* model = llama_model_load_from_file(LlamaGenerationBackend::weightsFile(folder)->c_str(), modelParams);
    const llama_vocab* vocab = llama_model_get_vocab(model);
    std::vector<llama_token> tokens(prompt.size() + 16);
    tokens.resize(static_cast<std::size_t>(llama_tokenize(vocab, prompt.data(), static_cast<int32_t>(prompt.size()),
                                                          tokens.data(), static_cast<int32_t>(tokens.size()), true, true)));
    // Every count up to the allowed processors, and llama.cpp's default count when that is more;
    // the service's own count alone when that is fixed.
    std::vector<int> counts;
    for (int threads = 1; threads <= bench::allowedProcessorCount(); ++threads) counts.push_back(threads);
    if (defaultThreads() > counts.back()) counts.push_back(defaultThreads());
    if (serviceThreads() > 0) counts = {serviceThreads()};
    std::vector<std::unique_ptr<BareLoop>> loops;
    for (const int threads : counts) loops.push_back(std::make_unique<BareLoop>(model, tokens, threads));

    int turn = 0;
    for (auto _ : state) {
        // Sides in turns, the starting side moving on each time.
        const int sides = static_cast<int>(counts.size()) + 1;
        for (int i = 0; i < sides; ++i) {
            const int side = (i + turn) % sides;
            if (side == 0) {
                const ServiceRun run = serviceRun(*service, *engine);
                out.service.push_back(run.rate);
                ++out.serviceThreads[run.threads];
                out.spinningRuns += run.spin;
            } else {
                const auto index = static_cast<std::size_t>(side - 1);
                out.bare[counts[index]].push_back(loops[index]->run());
            }
        }
        ++turn;
    }
    loops.clear();
    llama_model_free(model);
    service->unload();
    results.push_back(std::move(out));
}

}  // namespace
}  // namespace zorvy

int main(int argc, char** argv) {
    using namespace zorvy;
    const int processors = bench::allowedProcessorCount();
    const std::pair<const char*, int> loads[] = {{"quiet", 0}, {"half_busy", processors / 2}, {"all_busy", processors}};
    for (const auto& [name, hogs] : loads) {
        if (std::string(name) == "half_busy" && hogs == 0) continue;
        benchmark::RegisterBenchmark((std::string("BM_Generation/") + name).c_str(),
                                     [name = std::string(name), hogs = hogs](benchmark::State& state) {
                                         BM_Generation(state, name, hogs);
                                     })
            ->Iterations(iterations())
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("\n%d processor(s) allowed; %d tokens per run (at most %lld s); tok/s after the first token, medians\n",
                processors, kTokens, static_cast<long long>(kRunLimit.count()));
    for (const auto& r : results) {
        double best = 0;
        int bestThreads = 0;
        std::string bareRow;
        for (const auto& [threads, rates] : r.bare) {
            const double rate = median(rates);
            if (rate > best) {
                best = rate;
                bestThreads = threads;
            }
            char cell[48];
            std::snprintf(cell, sizeof cell, " t%d %.1f", threads, rate);
            bareRow += cell;
        }
        const auto defaults = r.bare.find(defaultThreads());
        const double fallback = defaults == r.bare.end() ? 0 : median(defaults->second);
        const double service = median(r.service);
        std::string chosen;
        for (const auto& [threads, runs] : r.serviceThreads) {
            chosen += (chosen.empty() ? "" : ", ") + std::to_string(threads) + " thread(s) ×" + std::to_string(runs);
        }
        std::printf("%-10s hogs %d: service %.1f tok/s (%s; spinning in %d of %zu runs)\n", r.name.c_str(), r.hogs,
                    service, chosen.c_str(), r.spinningRuns, r.service.size());
        std::printf("%-10s llama.cpp:%s\n", "", bareRow.c_str());
        std::printf("%-10s service / best (t%d) %.3f, service / default (t%d) %.3f\n", "", bestThreads,
                    best > 0 ? service / best : 0, defaultThreads(), fallback > 0 ? service / fallback : 0);
    }
    std::printf("targets: all_busy service / best >= 0.90; quiet service / best >= 0.95\n");
    return 0;
}
