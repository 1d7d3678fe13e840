// The first request of a chat through LocalModelService over the llama.cpp engine, against
// what llama.cpp itself needs for the same work: same model, threads, prompt text, prompt
// steps (512) and cache size. The request is the one the runtime makes first: a prompt of
// about 1,500 tokens (the service's own system prompt and a tool list of the agent's size)
// with the default token limit and context length, so the cache is the size the runtime
// picks for it (4096). Three pairs, measured in turns (A B A B …):
//  - first delta: a cold request (the first after the service's load and warm-up, as after
//    the user picks the model) from `streamChat` to its first delta, against the decode
//    floor: a bare loop decoding the same tokens into an empty cache of a context made and
//    warmed before the clock, then sampling one token (prompt / pp + 1 / tg, as llama-bench
//    measures them);
//  - generation: tokens per second after the first delta, against the bare loop's greedy
//    decode of the same request;
//  - whole process: this program started again as a child that does what the program does
//    (resource check, load, warm-up, the request) and ends at the first delta, against
//    `llama-completion -n 1` on the same prompt text and switches, when
//    ZORVY_BENCH_LLAMA_COMPLETION names that program (built from the same llama.cpp sources).
// Every service reply is compared with the bare loop's text. Runs on the benchmark model and,
// when its target zorvy_bench_model_large was built, on a 270 M model of the same generator;
// ZORVY_BENCH_MODEL names one other model folder instead. ZORVY_BENCH_THREADS sets the
// threads (4), ZORVY_BENCH_ITERATIONS the pairs per model (7), ZORVY_BENCH_LOAD a number of
// `stress-ng --cpu` hogs on the benchmark's processors for the whole run (ProcessorHogs.h;
// "all" is one per processor), so both sides of each pair meet the same load. On a shared machine run it
// pinned and at a fixed priority, with one core more than the threads for the service's
// producer and the reader (llama.cpp's threads spin between tokens), for example
// `chrt -f 1 taskset -c 3-7 bench_model_service`.
#include "ProcessorHogs.h"
#include "model/LocalModelService.h"
#include "model/llama/LlamaGenerationBackend.h"

#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <ggml-cpu.h>
#include <llama.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <csignal>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

extern char** environ;

namespace zorvy {
namespace {

constexpr int kTokens = 64;
constexpr const char* kChildFlag = "--first-delta-child";

using Clock = std::chrono::steady_clock;

int threads() {
    if (const char* chosen = std::getenv("ZORVY_BENCH_THREADS"); chosen && std::atoi(chosen) > 0) return std::atoi(chosen);
    return 4;
}

int iterations() {
    if (const char* chosen = std::getenv("ZORVY_BENCH_ITERATIONS"); chosen && std::atoi(chosen) > 0) return std::atoi(chosen);
    return 7;
}

std::vector<std::filesystem::path> modelFolders() {
    if (const char* chosen = std::getenv("ZORVY_BENCH_MODEL"); chosen && *chosen) return {chosen};
    std::vector<std::filesystem::path> folders{ZORVY_BENCH_MODEL_DIR};
    if (std::filesystem::exists(std::filesystem::path(ZORVY_BENCH_LARGE_MODEL_DIR) / "model.gguf")) {
        folders.emplace_back(ZORVY_BENCH_LARGE_MODEL_DIR);
    }
    return folders;
}

// A tool list of the agent's kind: one paragraph per tool.
std::string toolList() {
    static const char* const kTools[] = {"file_action", "terminal_action", "calendar_action", "reminder_action",
                                         "goal_action", "gmail_action", "google_action", "memory_remember"};
    std::string out = "You can call these tools. Answer with one tool call when a tool is needed.\n";
    for (int i = 0; i < 15; ++i) {
        out += std::string("- ") + kTools[i % 8] + " (part " + std::to_string(i / 8 + 1) +
               "): reads or changes what the user asked for, only inside the folders and accounts the user "
               "granted; give every argument by name, quote paths exactly, and report what changed.\n";
    }
    return out;
}

const std::vector<ModelMessage> kConversation = {
    {"user", "Look through my notes folder and tell me which of this week's tasks are still open.", std::nullopt}};

int contextTokens() { return LocalModelService::estimateTokens(kConversation, "", toolList(), 0); }

// The cache size the runtime's request gets (default token limit and context length).
int runtimeKvSize() {
    return LocalModelService::runtimeKvSize(contextTokens(), LocalModelService::defaultGenerationTokens,
                                            LocalModelService::contextLength);
}

double msBetween(Clock::time_point a, Clock::time_point b) {
    return std::chrono::duration<double, std::milli>(b - a).count();
}

double median(std::vector<double> values) {
    std::sort(values.begin(), values.end());
    return values.empty() ? 0 : values[values.size() / 2];
}

LlamaBackendOptions engineOptions() {
    LlamaBackendOptions options;
    options.threads = threads();
    options.promptBatch = 512;
    return options;
}

struct Run {
    double firstMs = 0;
    double tokensPerSecond = 0;
    long long promptTokens = 0;
    std::string text;
};

// llama.cpp alone, as llama-bench runs it: the prompt text the service renders, tokenised
// once, decoded in steps of 512 into the emptied cache of one context made, given its own
// threads and warmed before any clock starts.
class BareLoop {
public:
    explicit BareLoop(const std::filesystem::path& folder) {
        LlamaGenerationBackend renderer(engineOptions());
        renderer.load(folder);
        prompt_ = renderer.renderPrompt(LocalModelService::modelMessages(kConversation, "", toolList()), false);
        renderer.unload();
        llama_model_params modelParams = llama_model_default_params();
        modelParams.n_gpu_layers = 0;
        model_ = llama_model_load_from_file(LlamaGenerationBackend::weightsFile(folder)->c_str(), modelParams);
        vocab_ = llama_model_get_vocab(model_);
        tokens_.resize(prompt_.size() + 16);
        tokens_.resize(static_cast<std::size_t>(llama_tokenize(vocab_, prompt_.data(), static_cast<int32_t>(prompt_.size()),
                                                               tokens_.data(), static_cast<int32_t>(tokens_.size()), true, true)));
        llama_context_params params = llama_context_default_params();
        params.n_ctx = static_cast<uint32_t>(runtimeKvSize());
        params.n_batch = 512;
        params.n_ubatch = 512;
        params.n_seq_max = 1;
        params.n_threads = threads();
        params.n_threads_batch = threads();
        params.no_perf = true;
        context_ = llama_init_from_model(model_, params);
        ggml_threadpool_params pool = ggml_threadpool_params_default(threads());
        threadpool_ = ggml_threadpool_new(&pool);
        llama_attach_threadpool(context_, threadpool_, nullptr);
        generate(nullptr);  // the warm-up
    }
    ~BareLoop() {
        llama_free(context_);
        ggml_threadpool_free(threadpool_);
        llama_model_free(model_);
    }
    BareLoop(const BareLoop&) = delete;
    BareLoop& operator=(const BareLoop&) = delete;

    Run run() {
        Run result;
        generate(&result);
        return result;
    }
    const std::string& prompt() const { return prompt_; }

private:
    void generate(Run* run) {
        llama_memory_clear(llama_get_memory(context_), true);
        llama_sampler* sampler = llama_sampler_chain_init(llama_sampler_chain_default_params());
        llama_sampler_chain_add(sampler, llama_sampler_init_greedy());
        const auto start = Clock::now();
        for (std::size_t at = 0; at < tokens_.size();) {
            const int count = static_cast<int>(std::min<std::size_t>(512 - at % 512, tokens_.size() - at));
            llama_decode(context_, llama_batch_get_one(tokens_.data() + at, count));
            at += static_cast<std::size_t>(count);
        }
        Clock::time_point first;
        std::string text;
        char piece[256];
        const int limit = run ? kTokens : 1;
        for (int generated = 0; generated < limit; ++generated) {
            llama_token token = llama_sampler_sample(sampler, context_, -1);
            const int length = llama_token_to_piece(vocab_, token, piece, sizeof piece, 0, true);
            if (length > 0) text.append(piece, static_cast<std::size_t>(length));
            if (generated == 0) first = Clock::now();
            if (generated + 1 < limit) llama_decode(context_, llama_batch_get_one(&token, 1));
        }
        const auto end = Clock::now();
        llama_sampler_free(sampler);
        // Its threads sleep until its next run, as the service's do after each reply, so they
        // take no processor from the side or the program that runs next.
        ggml_threadpool_pause(threadpool_);
        if (!run) return;
        run->firstMs = msBetween(start, first);
        run->tokensPerSecond = (kTokens - 1) / std::chrono::duration<double>(end - first).count();
        run->promptTokens = static_cast<long long>(tokens_.size());
        run->text = std::move(text);
    }

    llama_model* model_ = nullptr;
    const llama_vocab* vocab_ = nullptr;
    llama_context* context_ = nullptr;
    ggml_threadpool* threadpool_ = nullptr;
    std::string prompt_;
    std::vector<llama_token> tokens_;
};

// A new engine and service, loaded and warmed up as when the user picks the model; then the
// cold request, timed from the streamChat call.
Run coldRequest(const std::filesystem::path& folder, benchmark::State& state) {
    LocalModelService::Options options;
    options.checkResources = [] {};
    auto service = LocalModelService::create(folder, std::make_shared<LlamaGenerationBackend>(engineOptions()), options);
    service->ensureLoadedPublic();
    Run run;
    const auto start = Clock::now();
    auto stream = service->streamChat(kConversation, "", "bench", kTokens, toolList(), {}, std::nullopt, false);
    Clock::time_point first;
    Clock::time_point end;
    int generated = 0;
    while (auto event = stream.next()) {
        if (const auto* delta = event->as<ModelStreamEvent::Delta>()) {
            if (run.text.empty()) first = Clock::now();
            run.text += delta->text;
        } else if (const auto* context = event->as<ModelStreamEvent::Context>()) {
            if (context->runtimeKvSize != runtimeKvSize()) state.SkipWithError("the request got another cache size");
        } else if (const auto* metrics = event->as<ModelStreamEvent::Metrics>()) {
            run.promptTokens = metrics->metrics.promptTokens;
        } else if (const auto* done = event->as<ModelStreamEvent::Done>()) {
            end = Clock::now();
            generated = done->generationTokens;
        }
    }
    if (generated != kTokens) state.SkipWithError("the service generated a different number of tokens");
    run.firstMs = msBetween(start, first);
    run.tokensPerSecond = (generated - 1) / std::chrono::duration<double>(end - first).count();
    service->unload();
    return run;
}

// The wall-clock time of a child process from its start to its exit.
double processMs(const std::vector<std::string>& arguments) {
    std::vector<char*> argv;
    for (const auto& argument : arguments) argv.push_back(const_cast<char*>(argument.c_str()));
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (spawned != 0) return -1;
    int status = 0;
    waitpid(pid, &status, 0);
    const auto end = Clock::now();
    if (WIFEXITED(status) && WEXITSTATUS(status) == 0) return msBetween(start, end);
    std::fprintf(stderr, "%s ended with status %d\n", argv[0], status);
    return -1;
}

// The child: what the program does from its start to the first delta of the request.
int firstDeltaChild(const std::filesystem::path& folder) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);  // never outlives the benchmark
    auto service = LocalModelService::create(folder, std::make_shared<LlamaGenerationBackend>(engineOptions()));
    service->ensureLoadedPublic();
    bool sawDelta = false;
    {
        auto stream = service->streamChat(kConversation, "", "bench", std::nullopt, toolList(), {}, std::nullopt, false);
        while (auto event = stream.next()) {
            if ((sawDelta = event->is<ModelStreamEvent::Delta>())) break;
        }
    }  // dropping the stream stops the generation; unloading waits for it, as a program's exit does
    service->unload();
    return sawDelta ? 0 : 1;
}

struct ModelResults {
    std::string name;
    std::vector<Run> bare, service;
    std::vector<double> serviceProcess, completionProcess;
    int mismatches = 0;
};
std::vector<ModelResults> results;
std::string selfPath;

void BM_FirstRequest(benchmark::State& state, std::filesystem::path folder) {
    ModelResults out;
    out.name = folder.filename().string();
    BareLoop bare(folder);
    const char* completion = std::getenv("ZORVY_BENCH_LLAMA_COMPLETION");
    const std::filesystem::path promptFile =
        std::filesystem::temp_directory_path() / ("zorvy-bench-prompt-" + std::to_string(getpid()) + ".txt");
    std::ofstream(promptFile) << bare.prompt();
    const std::string weights = LlamaGenerationBackend::weightsFile(folder)->string();
    const std::string t = std::to_string(threads());
    const std::vector<std::string> completionCommand = {
        completion ? completion : "", "-m", weights, "-f", promptFile.string(), "-n", "1", "-c",
        std::to_string(runtimeKvSize()), "-b", "512", "-ub", "512", "-t", t, "-tb", t, "--temp", "0", "-no-cnv"};
    const std::vector<std::string> childCommand = {selfPath, kChildFlag, folder.string()};

    bool serviceFirst = false;
    for (auto _ : state) {
        // Alternate which side goes first, so both see the same machine.
        for (int side = 0; side < 2; ++side) {
            if ((side == 0) == serviceFirst) {
                out.service.push_back(coldRequest(folder, state));
                out.serviceProcess.push_back(processMs(childCommand));
            } else {
                out.bare.push_back(bare.run());
                if (completion) out.completionProcess.push_back(processMs(completionCommand));
            }
        }
        serviceFirst = !serviceFirst;
        const Run& b = out.bare.back();
        const Run& s = out.service.back();
        std::fprintf(stderr, "%s run %zu: first delta %.1f ms (floor %.1f), %.1f tok/s (bare %.1f); process %.0f ms",
                     out.name.c_str(), out.service.size(), s.firstMs, b.firstMs, s.tokensPerSecond, b.tokensPerSecond,
                     out.serviceProcess.back());
        if (completion) std::fprintf(stderr, " (llama-completion %.0f ms)", out.completionProcess.back());
        std::fprintf(stderr, "\n");
    }
    std::filesystem::remove(promptFile);
    for (const auto& run : out.service) out.mismatches += run.text != out.bare.front().text;
    for (const auto& run : out.bare) out.mismatches += run.text != out.bare.front().text;
    results.push_back(std::move(out));
}

// Paired medians: of the ratios of the i-th runs.
double pairedRatio(const std::vector<double>& a, const std::vector<double>& b) {
    std::vector<double> ratios;
    for (std::size_t i = 0; i < std::min(a.size(), b.size()); ++i) {
        if (a[i] > 0 && b[i] > 0) ratios.push_back(a[i] / b[i]);
    }
    return median(ratios);
}

std::vector<double> field(const std::vector<Run>& runs, double Run::*member) {
    std::vector<double> values;
    for (const auto& run : runs) values.push_back(run.*member);
    return values;
}

}  // namespace
}  // namespace zorvy

int main(int argc, char** argv) {
    using namespace zorvy;
    selfPath = std::filesystem::canonical("/proc/self/exe").string();
    if (argc == 3 && std::string(argv[1]) == kChildFlag) return firstDeltaChild(argv[2]);
    bench::ProcessorHogs load(bench::requestedLoad());
    if (bench::requestedLoad() > 0 && !load.running()) return 1;
    for (const auto& folder : modelFolders()) {
        benchmark::RegisterBenchmark(("BM_FirstRequest/" + folder.filename().string()).c_str(),
                                     [folder](benchmark::State& state) { BM_FirstRequest(state, folder); })
            ->Iterations(iterations())
            ->Unit(benchmark::kMillisecond);
    }
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    int mismatches = 0;
    std::printf("\n%d hog(s) beside it\n", load.count());
    std::printf("%d thread(s); prompt estimate %d tokens, cache %d tokens, %d generated tokens; medians of "
                "interleaved runs, ratios paired\n",
                threads(), contextTokens(), runtimeKvSize(), kTokens);
    std::printf("%-24s %7s %10s %10s %7s %9s %9s %7s %10s %10s %7s\n", "model", "prompt", "floor ms", "first ms",
                "first x", "bare t/s", "svc t/s", "gen x", "llama-cmp", "process", "proc x");
    for (const auto& r : results) {
        const auto bareFirst = field(r.bare, &Run::firstMs);
        const auto serviceFirst = field(r.service, &Run::firstMs);
        const auto bareRate = field(r.bare, &Run::tokensPerSecond);
        const auto serviceRate = field(r.service, &Run::tokensPerSecond);
        std::printf("%-24s %7lld %10.1f %10.1f %7.3f %9.1f %9.1f %7.3f %10.0f %10.0f %7.3f\n", r.name.c_str(),
                    r.service.empty() ? 0LL : r.service.front().promptTokens, median(bareFirst), median(serviceFirst),
                    pairedRatio(serviceFirst, bareFirst), median(bareRate), median(serviceRate),
                    pairedRatio(serviceRate, bareRate), median(r.completionProcess), median(r.serviceProcess),
                    pairedRatio(r.serviceProcess, r.completionProcess));
        mismatches += r.mismatches;
    }
    std::printf("targets: first x <= 1.10, proc x <= 1.10 (needs ZORVY_BENCH_LLAMA_COMPLETION), gen x >= 0.95\n");
    std::printf("replies that differ from the bare loop's text: %d\n", mismatches);
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    std::printf("peak resident memory %.1f MiB\n", usage.ru_maxrss / 1024.0);
    return mismatches == 0 ? 0 : 1;
}
