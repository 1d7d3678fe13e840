#include "model/llama/LlamaGenerationBackend.h"

#include "common/Environment.h"
#include "model/DefaultGenerationBackend.h"
#include "model/LocalModelService.h"
#include "model/ProcessorLoad.h"
#include "model/Utf8Accumulator.h"

#include <chat.h>
#include <common.h>
#include <ggml-cpu.h>
#include <log.h>
#include <llama.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <utility>

namespace zorvy {

namespace {

struct ModelDeleter {
    void operator()(llama_model* model) const { llama_model_free(model); }
};
struct ContextDeleter {
    void operator()(llama_context* context) const { llama_free(context); }
};
struct SamplerDeleter {
    void operator()(llama_sampler* sampler) const { llama_sampler_free(sampler); }
};
struct ThreadpoolDeleter {
    void operator()(ggml_threadpool* pool) const {
        if (pool) ggml_threadpool_free(pool);
    }
};
using ModelPtr = std::unique_ptr<llama_model, ModelDeleter>;
using ContextPtr = std::unique_ptr<llama_context, ContextDeleter>;
using SamplerPtr = std::unique_ptr<llama_sampler, SamplerDeleter>;
// The decoding threads, started once and attached to every context, as llama.cpp's own tools
// do: without one, llama.cpp starts and joins its threads for every decode call, that is for
// every generated token.
using Threadpool = std::shared_ptr<ggml_threadpool>;

// llama.cpp's default polling level (its tools' `--poll 50`): a waiting thread spins for a
// while before it sleeps. 0 sleeps at once.
constexpr uint32_t kSpinningPoll = 50;

Threadpool makeThreadpool(const DecodingPlan& plan) {
    ggml_threadpool_params params = ggml_threadpool_params_default(plan.threads);
    params.poll = plan.spin ? kSpinningPoll : 0;
    return Threadpool(ggml_threadpool_new(&params), ThreadpoolDeleter());
}

// Chooses the decoding threads from how busy the processors this process may use are, when a
// generation starts and again every `kReplanEvery` while it runs, and keeps the thread pool
// of the current choice. Used by the worker thread alone.
class ThreadChoice {
public:
    ThreadChoice(const ProcessorMonitor& monitor, const MonotonicClock& clock, int fixedThreads)
        : monitor_(monitor), clock_(clock), fixed_(fixedThreads) {}

    // The plan for a generation that starts now.
    const DecodingPlan& start() {
        decoding_ = false;
        const ProcessorSample now = monitor_.sample();
        // Right after the last generation (a warm-up and the first request, one tool round
        // and the next) the stretch since its last look is too short to measure, and a lone
        // look knows less than the plan that generation ended on: that plan and its pool stay.
        if (last_ && now.at - last_->at < kShortestWindow && shownThreads_.load() > 0) {
            plannedAt_ = clock_.now();
            return plan_;
        }
        std::optional<double> free;
        // A recent earlier look gives the load over a stretch of time; a lone look only the
        // tasks that are running at this instant.
        if (last_ && now.at - last_->at >= kShortestWindow) free = freeProcessorsBetween(*last_, now, allowed());
        measured_ = free.has_value() && now.at - last_->at <= kLongestWindow;
        // A plan from a lone look knows only the tasks running at that instant, so it is made
        // again from a stretch of time soon after, in which the generation's own threads'
        // time counts as theirs to use. Those tasks may run on processors this process may
        // not use, and a reply on a desktop mostly starts seconds after the last one: the
        // older stretch since then still tells which of this process's processors sat idle,
        // so the larger of the two counts until that look. Processors that turned busy only
        // lately cost the first few ticks of spinning.
        if (!measured_) {
            const auto lone = freeProcessorsNow(now, allowed(), monitor_.onlineProcessors());
            if (lone && (!free || *lone > *free)) free = lone;
        }
        choose(now, free);
        return plan_;
    }

    // Called before each decode step. True when a new plan was made (every `kReplanEvery`;
    // `kFirstReplanAfter` after a plan from a lone look), which may differ from the last.
    bool replanDue() {
        if (!last_) return false;
        if (!decoding_) {
            decoding_ = true;
            // The look after a lone one is to count the decoding threads' own time as theirs
            // to use; a stretch of the single-threaded set-up before the first step (a new
            // context takes 30-60 ms) would count one thread at most, so the stretch starts
            // with the first step.
            if (!measured_) {
                last_ = monitor_.sample();
                plannedAt_ = clock_.now();
            }
            return false;
        }
        if (clock_.now() - plannedAt_ < (measured_ ? kReplanEvery : kFirstReplanAfter)) return false;
        const ProcessorSample now = monitor_.sample();
        measured_ = true;
        choose(now, freeProcessorsBetween(*last_, now, allowed()));
        return true;
    }

    // Marks the end of a generation: the pool's threads sleep until the next one, and this
    // look is the start of the next one's window.
    void finish() {
        if (pool_) ggml_threadpool_pause(pool_.get());
        last_ = monitor_.sample();
    }

    const DecodingPlan& plan() const { return plan_; }
    // The last plan made, for readers on any thread; nothing before the first generation.
    std::optional<DecodingPlan> lastPlan() const {
        const int threads = shownThreads_.load();
        if (threads == 0) return std::nullopt;
        return DecodingPlan{threads, shownSpin_.load()};
    }
    // The pool of the current plan, made when the plan changed.
    const Threadpool& pool() {
        if (!pool_ || poolPlan_ != plan_) {
            pool_ = makeThreadpool(plan_);
            poolPlan_ = plan_;
            ++poolsMade_;
        }
        return pool_;
    }
    std::size_t poolsMade() const { return poolsMade_.load(); }

private:
    static constexpr auto kShortestWindow = std::chrono::milliseconds(20);
    static constexpr auto kLongestWindow = std::chrono::seconds(2);
    static constexpr auto kReplanEvery = std::chrono::milliseconds(500);
    // Three of /proc/stat's 10 ms ticks per processor: enough to tell idle processors from
    // busy ones. A lone look cannot tell where the machine's running tasks are, so a process
    // allowed only some processors may start on one thread while those are idle; a reply of
    // a few hundred tokens then runs most of its way on that guess if the look waits longer.
    static constexpr auto kFirstReplanAfter = std::chrono::milliseconds(30);

    const std::vector<int>& allowed() {
        std::vector<int> now = monitor_.allowedProcessors();
        if (now != allowed_ || limit_ == 0) {
            allowed_ = std::move(now);
            limit_ = allowed_.empty() ? std::max(1, common_cpu_get_num_math())
                                      : std::max(1, monitor_.physicalCores(allowed_));
        }
        return allowed_;
    }

    void choose(const ProcessorSample& now, std::optional<double> free) {
        allowed();
        // Nothing known of the load: every core the process may use is taken as free.
        plan_ = planDecoding(free.value_or(limit_), limit_, fixed_);
        last_ = now;
        plannedAt_ = clock_.now();
        shownSpin_ = plan_.spin;
        shownThreads_ = plan_.threads;
    }

    const ProcessorMonitor& monitor_;
    const MonotonicClock& clock_;  // paces the new plans of a running generation
    const int fixed_;
    std::vector<int> allowed_;
    int limit_ = 0;
    std::optional<ProcessorSample> last_;
    bool measured_ = false;  // the current plan comes from a stretch of time, not one instant
    bool decoding_ = false;  // the current generation has begun its first decode step
    MonotonicClock::time_point plannedAt_{};
    DecodingPlan plan_;
    DecodingPlan poolPlan_;
    Threadpool pool_;
    std::atomic<int> shownThreads_{0};
    std::atomic<bool> shownSpin_{false};
    std::atomic<std::size_t> poolsMade_{0};
};

// The engine's own log is not shown: its failures reach callers as errors.
void quietLog(ggml_log_level, const char*, void*) {}

void initialiseRuntime() {
    static std::once_flag once;
    std::call_once(once, [] {
        llama_log_set(quietLog, nullptr);
        common_log_set_verbosity_thold(-1);
        llama_backend_init();
    });
}

// One loaded model. Shared by the backend and every generation that still runs on it, so
// an unload never frees it under a running decode. `access` is held for a whole generation.
struct LoadedModel {
    ModelPtr model;
    common_chat_templates_ptr templates;
    bool hasTemplate = false;
    std::mutex access;
};

using Clock = std::chrono::steady_clock;

double secondsSince(Clock::time_point start) {
    return std::chrono::duration<double>(Clock::now() - start).count();
}

bool abortRequested(void* data) { return static_cast<std::atomic<bool>*>(data)->load(); }

std::string renderWith(const LoadedModel& loaded, const std::vector<ModelMessage>& messages, bool enableThinking) {
    if (!loaded.hasTemplate) throw ModelUnavailableError("The model has no chat template");
    common_chat_templates_inputs inputs;
    for (const auto& message : messages) {
        common_chat_msg converted;
        converted.role = message.role == "system" || message.role == "assistant" ? message.role : "user";
        converted.content = message.content;
        inputs.messages.push_back(std::move(converted));
    }
    inputs.add_generation_prompt = true;
    inputs.use_jinja = true;
    inputs.enable_thinking = enableThinking;
    inputs.chat_template_kwargs["enable_thinking"] = enableThinking ? "true" : "false";
    return common_chat_templates_apply(loaded.templates.get(), inputs).prompt;
}

struct GenerationRequest {
    std::vector<ModelMessage> messages;
    int maxTokens = 1;
    std::optional<int> maxKvSize;
    bool enableThinking = false;
    bool hasImages = false;
    // False for the warm-up: its context stays, its tokens do not. A prefix decoded in a
    // batch of another size can differ from a cold start's in the last bits, which can
    // change a greedy choice between two nearly equal tokens.
    bool keepTokens = true;
};

// How the decode loop hands out text: the first text at once, later text gathered for at most
// `interval` (checked as each token arrives), so a fast model wakes its reader once per interval
// instead of once per token. Pieces are joined so no text ends inside a UTF-8 sequence.
class TextGatherer {
public:
    TextGatherer(const StreamContinuation<GenerationChunk>& out, std::chrono::nanoseconds interval)
        : out_(out), interval_(interval) {}

    void add(std::string_view piece) {
        gathered_.append(piece);
        const auto now = Clock::now();
        if (handedOut_ && now - last_ < interval_) return;
        std::string ready = text_.push(gathered_);
        gathered_.clear();
        if (ready.empty()) return;
        out_.yield(GenerationChunk{std::move(ready), std::nullopt, std::nullopt});
        handedOut_ = true;
        last_ = now;
    }
    // Hands out everything still gathered or held back.
    void flush() {
        std::string rest = text_.push(gathered_);
        gathered_.clear();
        rest += text_.flush();
        if (!rest.empty()) out_.yield(GenerationChunk{std::move(rest), std::nullopt, std::nullopt});
    }

private:
    const StreamContinuation<GenerationChunk>& out_;
    const std::chrono::nanoseconds interval_;
    Utf8Accumulator text_;
    std::string gathered_;
    bool handedOut_ = false;
    Clock::time_point last_;
};

// The context of the last generation, kept for the next one. `tokens` are exactly the tokens
// its memory holds, at positions 0, 1, …; `size` is the cache size it was created with. The
// model reference is declared first so the context is freed before the model can be.
struct KeptContext {
    std::shared_ptr<LoadedModel> model;
    Threadpool threads;  // outlives the context it is attached to
    // Pools attached before `threads` since the last decode that succeeded: llama.cpp's CPU
    // backend keeps the pool it last decoded on and pauses it when the next decode switches
    // pools, so that one must live until then.
    std::vector<Threadpool> retired;
    ContextPtr context;
    int size = 0;
    std::vector<llama_token> tokens;

    KeptContext() = default;
    KeptContext(KeptContext&& other) noexcept { *this = std::move(other); }
    KeptContext& operator=(KeptContext&& other) noexcept {
        if (this == &other) return *this;
        release();  // the context goes before its model
        context = std::move(other.context);
        threads = std::move(other.threads);
        retired = std::move(other.retired);
        other.retired.clear();
        model = std::move(other.model);
        size = std::exchange(other.size, 0);
        tokens = std::move(other.tokens);
        other.tokens.clear();
        return *this;
    }
    ~KeptContext() { release(); }

    explicit operator bool() const { return context != nullptr; }
    void release() {
        context.reset();
        threads.reset();
        retired.clear();
        model.reset();
        tokens.clear();
        size = 0;
    }
};

SamplerPtr makeSampler(const LlamaSampling& sampling) {
    SamplerPtr sampler(llama_sampler_chain_init(llama_sampler_chain_default_params()));
    if (sampling.temperature <= 0) {
        llama_sampler_chain_add(sampler.get(), llama_sampler_init_greedy());
        return sampler;
    }
    if (sampling.topK > 0) llama_sampler_chain_add(sampler.get(), llama_sampler_init_top_k(sampling.topK));
    if (sampling.topP < 1) llama_sampler_chain_add(sampler.get(), llama_sampler_init_top_p(sampling.topP, 1));
    if (sampling.minP > 0) llama_sampler_chain_add(sampler.get(), llama_sampler_init_min_p(sampling.minP, 1));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_temp(sampling.temperature));
    llama_sampler_chain_add(sampler.get(), llama_sampler_init_dist(sampling.seed.value_or(LLAMA_DEFAULT_SEED)));
    return sampler;
}

std::size_t commonPrefix(const std::vector<llama_token>& a, const std::vector<llama_token>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    std::size_t i = 0;
    while (i < n && a[i] == b[i]) ++i;
    return i;
}

// Cuts the kept context back to the first `count` of its tokens. False when the memory
// cannot drop that part (a recurrent state cannot go back), or then cannot continue at
// position `count`: it must end at count − 1 and still hold what the next token attends to
// (everything for plain attention; the window for sliding-window attention; a recurrent
// state holds only its last position).
bool truncateKept(KeptContext& kept, std::size_t count) {
    llama_memory_t memory = llama_get_memory(kept.context.get());
    const auto end = static_cast<llama_pos>(count);
    if (!llama_memory_seq_rm(memory, 0, end, -1)) return false;
    if (llama_memory_seq_pos_max(memory, 0) != end - 1) return false;
    if (count == 0) {
        kept.tokens.clear();
        return true;
    }
    const llama_model* model = kept.model->model.get();
    const int32_t window = llama_model_n_swa(model);
    llama_pos earliestNeeded = 0;
    if (window > 0) earliestNeeded = std::max(0, end - window);
    else if (llama_model_is_recurrent(model) || llama_model_is_hybrid(model)) earliestNeeded = end - 1;
    if (llama_memory_seq_pos_min(memory, 0) > earliestNeeded) return false;
    kept.tokens.resize(count);
    return true;
}

// Decodes one request into `out`, on the worker thread. `kept` is the context of the
// previous generation (possibly empty or for another model). When it was made for this model
// with a cache at least the request's size, it serves the request: the longest common prefix
// of its tokens and the new prompt stays in its cache (possibly none of it) and only the rest
// is decoded. The request's own size still sets its steps and its length limit, and the
// attention spans only the occupied part of the cache, so the result is that of a new
// context of the request's size. A kept context that is too small, or whose cache cannot be
// cut back, is replaced by a new one. On return and on every exception `kept` is either
// empty or holds exactly the tokens in its cache.
void decode(const std::shared_ptr<LoadedModel>& loadedModel, const GenerationRequest& request, ThreadChoice& threads,
            const LlamaBackendOptions& options,
            const StreamContinuation<GenerationChunk>& out, std::atomic<bool>& abort, KeptContext& kept) {
    LoadedModel& loaded = *loadedModel;
    const int promptBatch = options.promptBatch;
    std::lock_guard exclusive(loaded.access);
    const llama_vocab* vocab = llama_model_get_vocab(loaded.model.get());

    if (request.hasImages) throw ModelUnavailableError("This model cannot read images.");
    const std::string prompt = renderWith(loaded, request.messages, request.enableThinking);
    // One pass: a text of n bytes gives at most n tokens and the added begin and end tokens
    // (asking for the count first would tokenise the prompt twice).
    std::vector<llama_token> tokens(prompt.size() + 2);
    int32_t count = llama_tokenize(vocab, prompt.data(), static_cast<int32_t>(prompt.size()), tokens.data(),
                                   static_cast<int32_t>(tokens.size()), true, true);
    if (count < 0) {
        tokens.resize(static_cast<std::size_t>(-static_cast<std::int64_t>(count)));
        count = llama_tokenize(vocab, prompt.data(), static_cast<int32_t>(prompt.size()), tokens.data(),
                               static_cast<int32_t>(tokens.size()), true, true);
    }
    if (count < 0) throw ModelUnavailableError("The prompt could not be tokenized");
    tokens.resize(static_cast<std::size_t>(count));
    const int promptTokens = static_cast<int>(tokens.size());
    const int contextSize = request.maxKvSize ? *request.maxKvSize : promptTokens + request.maxTokens + 1;
    if (promptTokens + 1 > contextSize) {
        throw ModelUnavailableError("The prompt does not fit the key-value cache of " + std::to_string(contextSize) +
                                    " tokens");
    }
    const int batch = std::min(promptBatch, contextSize);
    threads.start();
    // A new thread may start on the processor of the thread that made it and be moved to a
    // free one only after a few of the scheduler's ticks; made now, the pool's threads are on
    // processors of their own by the time a new context is made (30-60 ms), instead of taking
    // turns on one processor at every step of the first decode.
    threads.pool();

    // Reuse: at least the last prompt token is decoded again, for its logits.
    std::size_t reused = 0;
    bool fits = kept && kept.model == loadedModel && kept.size >= contextSize && promptTokens > 0;
    if (fits) {
        reused = std::min(commonPrefix(kept.tokens, tokens), static_cast<std::size_t>(promptTokens - 1));
        if (!truncateKept(kept, reused)) {
            fits = false;
            reused = 0;
        }
    }
    if (!fits) {
        kept.release();  // before the new context is made, so the two never coexist
        llama_context_params params = llama_context_default_params();
        params.n_ctx = static_cast<uint32_t>(contextSize);
        params.n_batch = static_cast<uint32_t>(batch);
        params.n_ubatch = params.n_batch;
        params.n_seq_max = 1;
        params.n_threads = threads.plan().threads;
        params.n_threads_batch = threads.plan().threads;
        params.no_perf = true;
        ContextPtr context(llama_init_from_model(loaded.model.get(), params));
        if (!context) throw ModelUnavailableError("The model context could not be created");
        kept.model = loadedModel;
        kept.context = std::move(context);
        kept.size = contextSize;
    }
    llama_context* context = kept.context.get();
    llama_set_abort_callback(context, abortRequested, &abort);
    // The context decodes on the pool of the current plan; the pools it had before go after
    // the next decode that succeeds, which has switched llama.cpp's backend to the new one.
    const auto useThreads = [&] {
        const Threadpool& pool = threads.pool();
        if (kept.threads != pool) {
            if (pool) llama_attach_threadpool(context, pool.get(), nullptr);
            if (kept.threads) kept.retired.push_back(std::move(kept.threads));
            kept.threads = pool;
        }
        llama_set_n_threads(context, threads.plan().threads, threads.plan().threads);
    };
    useThreads();

    // From here on the cache may run ahead of `kept.tokens` only inside a failed decode call;
    // `settle` cuts it back (or releases the context), and runs on every way out.
    bool settled = false;
    const auto settle = [&] {
        if (settled) return;
        settled = true;
        if (!kept) return;
        llama_set_abort_callback(context, nullptr, nullptr);
        const std::size_t keep = request.keepTokens ? kept.tokens.size() : 0;
        if ((request.keepTokens && kept.tokens.empty()) || !truncateKept(kept, keep)) kept.release();
    };
    struct SettleOnExit {
        const decltype(settle)& run;
        ~SettleOnExit() { run(); }
    } settleOnExit{settle};
    const auto decodeTokens = [&](llama_token* first, int count) {
        if (threads.replanDue()) useThreads();
        const int32_t result = llama_decode(context, llama_batch_get_one(first, count));
        if (result == 0) {
            kept.tokens.insert(kept.tokens.end(), first, first + count);
            kept.retired.clear();
        }
        return result;
    };

    SamplerPtr sampler = makeSampler(options.sampling);
    ModelGenerationMetrics metrics;
    metrics.promptTokens = promptTokens;
    metrics.reusedPromptTokens = static_cast<std::int64_t>(reused);
    std::string reason;
    const auto finish = [&](std::string why, Clock::time_point generationStart) {
        settle();
        metrics.generationTime = secondsSince(generationStart);
        metrics.stopReason = why;
        out.yield(GenerationChunk{"", why, metrics});
        out.finish();
    };

    const auto promptStart = Clock::now();
    for (int at = static_cast<int>(reused); at < promptTokens;) {
        // Steps end where a cold start's steps end, so each token is decoded in the same place.
        const int count = std::min(batch - at % batch, promptTokens - at);
        const int32_t result = decodeTokens(tokens.data() + at, count);
        if (result == 2 || abort.load()) {
            metrics.promptTime = secondsSince(promptStart);
            finish("cancelled", Clock::now());
            return;
        }
        if (result != 0) throw ModelUnavailableError("llama.cpp could not process the prompt (" + std::to_string(result) + ")");
        at += count;
    }
    metrics.promptTime = secondsSince(promptStart);

    const auto generationStart = Clock::now();
    TextGatherer text(out, options.textInterval);
    std::string piece(256, '\0');
    for (;;) {
        if (abort.load()) {
            reason = "cancelled";
            break;
        }
        llama_token token = llama_sampler_sample(sampler.get(), context, -1);
        if (llama_vocab_is_eog(vocab, token)) {
            reason = "stop";
            break;
        }
        int length = llama_token_to_piece(vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, true);
        if (length < 0) {  // a piece longer than the buffer: the buffer grows to its size
            piece.resize(static_cast<std::size_t>(-length));
            length = llama_token_to_piece(vocab, token, piece.data(), static_cast<int32_t>(piece.size()), 0, true);
        }
        ++metrics.generationTokens;
        if (length > 0) text.add(std::string_view(piece.data(), static_cast<std::size_t>(length)));
        if (metrics.generationTokens >= request.maxTokens || static_cast<int>(kept.tokens.size()) + 1 >= contextSize) {
            reason = "length";
            break;
        }
        const int32_t result = decodeTokens(&token, 1);
        if (result == 2 || abort.load()) {
            reason = "cancelled";
            break;
        }
        if (result != 0) throw ModelUnavailableError("llama.cpp could not decode (" + std::to_string(result) + ")");
    }
    text.flush();
    finish(reason, generationStart);
}

// True when the system has less memory available than the resource check accepts.
bool memoryIsLow(const Environment& env) {
    const auto total = env.physicalMemory();
    const auto available = env.availableMemory();
    if (!total || !available || *total == 0 || *available > *total) return false;
    return *available * 100 / *total < static_cast<std::uint64_t>(LocalModelService::minFreeMemoryPercent);
}

}  // namespace

// One worker thread per engine runs every generation in turn, so buffers and per-thread
// allocator state are reused from one request to the next. The kept context is guarded by
// `mutex`; the worker checks it out for the length of a job and back in afterwards.
struct LlamaGenerationBackend::Impl {
    struct Job {
        std::shared_ptr<LoadedModel> loaded;
        GenerationRequest request;
        StreamContinuation<GenerationChunk> out;
        std::shared_ptr<std::atomic<bool>> abort;
    };

    LlamaBackendOptions options;
    std::unique_ptr<ThreadChoice> threads;  // used by the worker alone
    RuntimeMemoryControls memory;
    std::mutex mutex;
    std::condition_variable changed;
    std::shared_ptr<LoadedModel> loaded;
    std::deque<Job> queue;
    std::shared_ptr<std::atomic<bool>> runningAbort;  // the job being decoded, if any
    KeptContext kept;
    MonotonicClock::time_point keptUntil;
    bool contextCheckedOut = false;   // the running job holds the context
    bool dropRunningContext = false;  // a release arrived meanwhile
    bool stopping = false;
    std::thread worker;

    const Environment& environment() const {
        return options.environment ? *options.environment : Environment::process();
    }
    const MonotonicClock& clock() const { return options.clock ? *options.clock : MonotonicClock::system(); }

    void run() {
        std::unique_lock lock(mutex);
        for (;;) {
            const auto ready = [&] { return stopping || !queue.empty(); };
            if (kept) {
                while (!ready() && clock().now() < keptUntil) clock().waitFor(changed, lock, keptUntil - clock().now());
                // A request that comes after the keeping time finds the memory gone, however
                // late this thread woke.
                if (clock().now() >= keptUntil) {
                    // Idle for the whole keeping time: let the memory go.
                    KeptContext idle = std::move(kept);
                    kept.release();
                    lock.unlock();
                    idle.release();
                    lock.lock();
                    continue;
                }
            } else {
                changed.wait(lock, ready);
            }
            if (queue.empty()) return;  // stopping
            {
                Job job = std::move(queue.front());
                queue.pop_front();
                runningAbort = job.abort;
                KeptContext context = std::move(kept);
                kept.release();
                contextCheckedOut = true;
                lock.unlock();
                try {
                    decode(job.loaded, job.request, *threads, options, job.out, *job.abort, context);
                } catch (...) {
                    job.out.finish(std::current_exception());
                }
                threads->finish();
                const bool keep = context && options.keepContextFor.count() > 0 && !memoryIsLow(environment());
                lock.lock();
                if (keep && context.model == loaded && !stopping && !dropRunningContext) {
                    kept = std::move(context);
                    keptUntil = clock().now() + options.keepContextFor;
                }
                contextCheckedOut = false;
                dropRunningContext = false;
                lock.unlock();
                context.release();  // a context not kept is freed outside the lock
                memory.clearCache();
            }
            lock.lock();
            runningAbort.reset();
            changed.notify_all();
        }
    }

    AsyncStream<GenerationChunk> submitLocked(GenerationRequest request) {
        auto [stream, continuation] = makeStream<GenerationChunk>();
        auto abort = std::make_shared<std::atomic<bool>>(false);
        continuation.onTermination([abort] { abort->store(true); });
        queue.push_back({loaded, std::move(request), continuation, abort});
        changed.notify_all();
        return std::move(stream);
    }

    // Takes the kept context out (to be freed by the caller, outside the lock).
    KeptContext takeKeptLocked() {
        KeptContext out = std::move(kept);
        kept.release();
        return out;
    }

    // Aborts the running and the queued generations and waits until the worker is idle.
    void stopGenerations() {
        std::unique_lock lock(mutex);
        for (auto& job : queue) {
            job.abort->store(true);
            ModelGenerationMetrics metrics;
            metrics.stopReason = "cancelled";
            job.out.yield(GenerationChunk{"", std::string("cancelled"), metrics});
            job.out.finish();
        }
        queue.clear();
        if (runningAbort) runningAbort->store(true);
        changed.wait(lock, [&] { return !runningAbort; });
    }
};

LlamaGenerationBackend::LlamaGenerationBackend(LlamaBackendOptions options) : impl_(std::make_unique<Impl>()) {
    initialiseRuntime();
    impl_->options = options;
    impl_->threads = std::make_unique<ThreadChoice>(
        options.processors ? *options.processors : ProcessorMonitor::system(), impl_->clock(),
        std::max(0, options.threads));
    impl_->worker = std::thread([impl = impl_.get()] { impl->run(); });
}

LlamaGenerationBackend::~LlamaGenerationBackend() {
    impl_->stopGenerations();
    {
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        impl_->changed.notify_all();
    }
    if (impl_->worker.joinable()) impl_->worker.join();
}

bool LlamaGenerationBackend::isLoaded() {
    std::lock_guard lock(impl_->mutex);
    return impl_->loaded != nullptr;
}

std::optional<std::filesystem::path> LlamaGenerationBackend::weightsFile(const std::filesystem::path& folder) {
    std::vector<std::filesystem::path> files;
    std::error_code error;
    for (std::filesystem::directory_iterator it(folder, error), end; !error && it != end; it.increment(error)) {
        const auto& path = it->path();
        if (path.extension() == ".gguf" && path.filename().string().front() != '.' && it->is_regular_file(error)) {
            files.push_back(path);
        }
    }
    if (files.empty()) return std::nullopt;
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        if (file.filename().string().find("-00001-of-") != std::string::npos) return file;
    }
    return files.front();
}

void LlamaGenerationBackend::load(const std::filesystem::path& modelDirectory) {
    releaseKeptContext();
    impl_->memory.setMemoryLimit(
        RuntimeMemoryControls::memoryLimitBytes(Environment::process().physicalMemory().value_or(0)));
    impl_->memory.setCacheLimit(RuntimeMemoryControls::kCacheLimitBytes);

    const auto file = weightsFile(modelDirectory);
    if (!file) throw ModelUnavailableError("No GGUF weights found in " + modelDirectory.string());
    llama_model_params params = llama_model_default_params();
    params.n_gpu_layers = 0;
    auto loaded = std::make_shared<LoadedModel>();
    loaded->model.reset(llama_model_load_from_file(file->c_str(), params));
    if (!loaded->model) throw ModelUnavailableError("The model weights could not be loaded from " + file->string());
    loaded->hasTemplate = llama_model_chat_template(loaded->model.get(), nullptr) != nullptr;
    if (loaded->hasTemplate) {
        try {
            loaded->templates = common_chat_templates_init(loaded->model.get(), "");
        } catch (const std::exception& error) {
            throw ModelUnavailableError(std::string("The model's chat template cannot be read: ") + error.what());
        }
    }
    std::lock_guard lock(impl_->mutex);
    impl_->loaded = std::move(loaded);
}

void LlamaGenerationBackend::warmUp() {
    try {
        // At the cache size of the runtime's requests (the default token limit and context
        // length): the context, its decoding threads and its buffers stay for the first
        // request, which then decodes its whole prompt into the emptied cache as a cold start.
        GenerationRequest request;
        request.messages = {{"user", "Hi", std::nullopt}};
        request.maxTokens = 1;
        request.maxKvSize = LocalModelService::defaultRequestKvSize();
        request.keepTokens = false;
        AsyncStream<GenerationChunk> stream;
        {
            std::lock_guard lock(impl_->mutex);
            if (!impl_->loaded) return;
            stream = impl_->submitLocked(std::move(request));
        }
        while (stream.next()) {
        }
    } catch (...) {
    }
    impl_->memory.clearCache();
}

std::optional<int> LlamaGenerationBackend::keptContextSize() {
    std::unique_lock lock(impl_->mutex);
    impl_->changed.wait(lock, [&] { return !impl_->runningAbort && impl_->queue.empty(); });
    if (!impl_->kept) return std::nullopt;
    return impl_->kept.size;
}

void LlamaGenerationBackend::unload() {
    impl_->stopGenerations();
    KeptContext kept;
    std::shared_ptr<LoadedModel> model;
    {
        std::lock_guard lock(impl_->mutex);
        kept = impl_->takeKeptLocked();
        model = std::move(impl_->loaded);
    }
    kept.release();
    model.reset();
    impl_->memory.clearCache();
}

void LlamaGenerationBackend::releaseKeptContext() {
    KeptContext kept;
    {
        std::lock_guard lock(impl_->mutex);
        kept = impl_->takeKeptLocked();
        if (impl_->contextCheckedOut) impl_->dropRunningContext = true;
    }
    kept.release();
}

AsyncStream<GenerationChunk> LlamaGenerationBackend::generate(const std::vector<ModelMessage>& messages, int maxTokens,
                                                              const std::vector<std::filesystem::path>& imagePaths,
                                                              bool, std::optional<int> maxKvSize, bool enableThinking) {
    std::lock_guard lock(impl_->mutex);
    if (!impl_->loaded) throw ModelUnavailableError("The local model is not loaded");

    GenerationRequest request;
    request.messages = messages;
    request.maxTokens = std::max(1, maxTokens);
    request.maxKvSize = maxKvSize;
    request.enableThinking = enableThinking;
    const bool hasUserTurn = std::any_of(messages.begin(), messages.end(), [](const ModelMessage& m) {
        return m.role != "system" && m.role != "assistant";
    });
    request.hasImages = !imagePaths.empty() && hasUserTurn;

    return impl_->submitLocked(std::move(request));
}

std::string LlamaGenerationBackend::renderPrompt(const std::vector<ModelMessage>& messages, bool enableThinking) {
    std::shared_ptr<LoadedModel> loaded;
    {
        std::lock_guard lock(impl_->mutex);
        loaded = impl_->loaded;
    }
    if (!loaded) throw ModelUnavailableError("The local model is not loaded");
    return renderWith(*loaded, messages, enableThinking);
}

std::optional<DecodingPlan> LlamaGenerationBackend::lastDecodingPlan() const { return impl_->threads->lastPlan(); }

std::size_t LlamaGenerationBackend::threadPoolsMade() const { return impl_->threads->poolsMade(); }

const RuntimeMemoryControls& LlamaGenerationBackend::memoryControls() const { return impl_->memory; }

void LlamaGenerationBackend::registerAsDefault() {
    setDefaultGenerationBackendFactory([] { return std::make_shared<LlamaGenerationBackend>(); });
}

}  // namespace zorvy
