// Streaming through LocalModelService over the llama.cpp engine against a bare llama.cpp
// decode loop, on the same generated model, threads, prompt and cache size, in one run.
// Reports tokens per second after the first token and the time to the first token, and the
// service's ratio and overhead; then the peak resident memory of the process.
#include "model/LocalModelService.h"
#include "model/llama/LlamaGenerationBackend.h"

#include <benchmark/benchmark.h>
#include <llama.h>
#include <sys/resource.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <vector>

namespace zorvy {
namespace {

constexpr int kThreads = 1;
constexpr int kTokens = 128;
const std::vector<ModelMessage> kConversation = {
    {"user", "Tell me a long story about a lighthouse keeper and the sea, with many details.", std::nullopt}};

using Clock = std::chrono::steady_clock;

struct Run {
    double firstTokenMs = 0;
    double tokensPerSecond = 0;
};

std::vector<Run> bareRuns;
std::vector<Run> serviceRuns;

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

int kvSize() {
    const int contextTokens = LocalModelService::estimateTokens(kConversation, "", "", 0);
    return LocalModelService::runtimeKvSize(contextTokens, kTokens, LocalModelService::contextLength);
}

// The bare loop: the same prompt text (tokenized per run), a fresh context of the same size,
// greedy sampling.
class BareLoop {
public:
    BareLoop() {
        LlamaGenerationBackend renderer(LlamaBackendOptions{kThreads, 512});
        renderer.load(ZORVY_BENCH_MODEL_DIR);
        const std::string prompt =
            renderer.renderPrompt(LocalModelService::modelMessages(kConversation, "", ""), false);
        renderer.unload();
        llama_model_params modelParams = llama_model_default_params();
        modelParams.n_gpu_layers = 0;
        model_ = llama_model_load_from_file(LlamaGenerationBackend::weightsFile(ZORVY_BENCH_MODEL_DIR)->c_str(),
                                            modelParams);
        vocab_ = llama_model_get_vocab(model_);
        prompt_ = prompt;
    }
    ~BareLoop() { llama_model_free(model_); }

    Run run() {
        const auto start = Clock::now();
        std::vector<llama_token> tokens(prompt_.size() + 16);
        tokens.resize(llama_tokenize(vocab_, prompt_.data(), static_cast<int32_t>(prompt_.size()), tokens.data(),
                                      static_cast<int32_t>(tokens.size()), true, true));
        llama_context_params params = llama_context_default_params();
        params.n_ctx = static_cast<uint32_t>(kvSize());
        params.n_batch = 512;
        params.n_ubatch = 512;
        params.n_threads = kThreads;
        params.n_threads_batch = kThreads;
        params.no_perf = true;
        llama_context* context = llama_init_from_model(model_, params);
        llama_sampler* sampler = llama_sampler_chain_init(llama_sampler_chain_default_params());
        llama_sampler_chain_add(sampler, llama_sampler_init_greedy());
        for (std::size_t at = 0; at < tokens.size(); at += 512) {
            const int count = static_cast<int>(std::min<std::size_t>(512, tokens.size() - at));
            llama_decode(context, llama_batch_get_one(tokens.data() + at, count));
        }
        Clock::time_point first;
        char piece[256];
        for (int generated = 0; generated < kTokens; ++generated) {
            llama_token token = llama_sampler_sample(sampler, context, -1);
            const int length = llama_token_to_piece(vocab_, token, piece, sizeof piece, 0, true);
            benchmark::DoNotOptimize(length);
            if (generated == 0) first = Clock::now();
            if (generated + 1 < kTokens) llama_decode(context, llama_batch_get_one(&token, 1));
        }
        const auto end = Clock::now();
        llama_sampler_free(sampler);
        llama_free(context);
        return {std::chrono::duration<double, std::milli>(first - start).count(),
                (kTokens - 1) / std::chrono::duration<double>(end - first).count()};
    }

private:
    llama_model* model_ = nullptr;
    const llama_vocab* vocab_ = nullptr;
    std::string prompt_;
};

// The service: from the streamChat call to the first delta, and from there to `done`.
class ServiceLoop {
public:
    ServiceLoop() {
        LocalModelService::Options options;
        options.checkResources = [] {};
        service_ = LocalModelService::create(std::filesystem::path(ZORVY_BENCH_MODEL_DIR),
                                             std::make_shared<LlamaGenerationBackend>(LlamaBackendOptions{kThreads, 512}),
                                             options);
        service_->ensureLoadedPublic();
    }
    ~ServiceLoop() { service_->unload(); }

    Run run(benchmark::State& state) {
        const auto start = Clock::now();
        auto stream = service_->streamChat(kConversation, "", "bench", kTokens, "", {}, std::nullopt, false);
        Clock::time_point first;
        Clock::time_point end;
        bool seenDelta = false;
        int generated = 0;
        while (auto event = stream.next()) {
            if (!seenDelta && event->is<ModelStreamEvent::Delta>()) {
                first = Clock::now();
                seenDelta = true;
            }
            if (const auto* done = event->as<ModelStreamEvent::Done>()) {
                end = Clock::now();
                generated = done->generationTokens;
            }
        }
        if (generated != kTokens) state.SkipWithError("the service generated a different number of tokens");
        return {std::chrono::duration<double, std::milli>(first - start).count(),
                (generated - 1) / std::chrono::duration<double>(end - first).count()};
    }

private:
    std::shared_ptr<LocalModelService> service_;
};

// Each iteration runs both loops back to back (in alternating order), so every pair sees
// the same machine load; the ratio and the overhead are medians over the pairs.
void BM_ServiceAgainstBareLoop(benchmark::State& state) {
    BareLoop bare;
    ServiceLoop service;
    bare.run();  // first-touch of the weights for both
    service.run(state);
    bool serviceFirst = false;
    for (auto _ : state) {
        Run b;
        Run s;
        if (serviceFirst) {
            s = service.run(state);
            b = bare.run();
        } else {
            b = bare.run();
            s = service.run(state);
        }
        serviceFirst = !serviceFirst;
        bareRuns.push_back(b);
        serviceRuns.push_back(s);
        std::fprintf(stderr, "pair %zu: bare %.1f ms %.1f tok/s, service %.1f ms %.1f tok/s\n", bareRuns.size(),
                     b.firstTokenMs, b.tokensPerSecond, s.firstTokenMs, s.tokensPerSecond);
    }
    std::vector<double> ratios;
    std::vector<double> overheads;
    for (std::size_t i = 0; i < bareRuns.size(); ++i) {
        ratios.push_back(serviceRuns[i].tokensPerSecond / bareRuns[i].tokensPerSecond);
        overheads.push_back(serviceRuns[i].firstTokenMs - bareRuns[i].firstTokenMs);
    }
    state.counters["throughput_ratio"] = median(ratios);
    state.counters["first_delta_overhead_ms"] = median(overheads);
}

BENCHMARK(BM_ServiceAgainstBareLoop)->Iterations(40)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace zorvy

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    using zorvy::Run;
    auto pick = [](const std::vector<Run>& runs, double Run::*field) {
        std::vector<double> values;
        for (const auto& run : runs) values.push_back(run.*field);
        return zorvy::median(values);
    };
    const double bareRate = pick(zorvy::bareRuns, &Run::tokensPerSecond);
    const double serviceRate = pick(zorvy::serviceRuns, &Run::tokensPerSecond);
    const double bareFirst = pick(zorvy::bareRuns, &Run::firstTokenMs);
    const double serviceFirst = pick(zorvy::serviceRuns, &Run::firstTokenMs);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("\nmedian of %zu bare / %zu service runs, %d threads, %d tokens, cache %d tokens\n",
                zorvy::bareRuns.size(), zorvy::serviceRuns.size(), zorvy::kThreads, zorvy::kTokens, zorvy::kvSize());
    std::printf("bare loop:  %8.1f tok/s, first token %7.2f ms\n", bareRate, bareFirst);
    std::printf("service:    %8.1f tok/s, first delta %7.2f ms\n", serviceRate, serviceFirst);
    std::vector<double> ratios;
    std::vector<double> overheads;
    for (std::size_t i = 0; i < zorvy::bareRuns.size(); ++i) {
        ratios.push_back(zorvy::serviceRuns[i].tokensPerSecond / zorvy::bareRuns[i].tokensPerSecond);
        overheads.push_back(zorvy::serviceRuns[i].firstTokenMs - zorvy::bareRuns[i].firstTokenMs);
    }
    std::printf("paired medians: throughput ratio %.3f (target >= 0.95), first-delta overhead %.2f ms (target < 10)\n",
                zorvy::median(ratios), zorvy::median(overheads));
    std::printf("peak resident memory %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return 0;
}
