/*
 * Owns the engine and lets one generation at a time use it. `streamChat` claims the slot, prepares
 * the request and starts a producer thread that runs `runGeneration`; `finishGeneration` then
 * frees the slot and wakes those waiting. `mutex_` guards the slot, the cancellation flags and the
 * session registry, and is released before long work such as loading or generating. Registered
 * sessions also trigger a background load on a separate warmer thread. Before a thread member is
 * reused or destroyed, its old thread must be joined or detached, or the process would terminate.
 */
#include "model/LocalModelService.h"

#include "common/Perf.h"
#include "common/PlatformWording.h"
#include "common/Text.h"
#include "model/RecommendedModel.h"
#include "model/DefaultGenerationBackend.h"
#include "model/ModelCatalog.h"

#include <algorithm>

namespace zorvy {

namespace {

// Joins `thread` unless it is the calling thread, which is then detached (it is finishing).
void joinOrDetach(std::thread& thread) {
    if (!thread.joinable()) return;
    // A thread cannot join itself. This case arises when the producer or warmer thread holds the
    // last reference to the service and so runs its destructor.
    if (thread.get_id() == std::this_thread::get_id()) {
        thread.detach();
    } else {
        thread.join();
    }
}

}  // namespace

std::shared_ptr<LocalModelService> LocalModelService::create(std::optional<std::filesystem::path> modelPath,
                                                             std::shared_ptr<GenerationBackend> backend,
                                                             Options options) {
    // Refers to the environment object itself and not to `options`, so it is unaffected when
    // `options` is moved below.
    const Environment& env = options.environment ? *options.environment : Environment::process();
    std::filesystem::path folder = chooseModelPath(std::move(modelPath), options, env);
    if (!backend) backend = makeDefaultGenerationBackend();
    // The constructor is private, which rules out `make_shared`. Shared ownership is required, as
    // `streamChat` calls `shared_from_this`.
    return std::shared_ptr<LocalModelService>(new LocalModelService(std::move(folder), std::move(backend),
                                                                     std::move(options)));
}

LocalModelService::LocalModelService(std::filesystem::path modelPath, std::shared_ptr<GenerationBackend> backend,
                                     Options options)
    : modelPath_(std::move(modelPath)), backend_(std::move(backend)), options_(std::move(options)) {}

LocalModelService::~LocalModelService() {
    {
        // The lock ends before the joins because `finishGeneration` and `finishWarming` take the
        // same mutex on those threads.
        std::lock_guard lock(mutex_);
        if (runningFlag_) runningFlag_->cancel();
    }
    joinOrDetach(producer_);
    joinOrDetach(warmer_);
}

std::filesystem::path LocalModelService::chooseModelPath(std::optional<std::filesystem::path> given,
                                                         const Options& options, const Environment& env) {
    if (given) return *given;
    // Neither a given path nor this one is checked here; a missing folder shows up only in
    // `ensureLoaded`.
    if (auto variable = env.variable("RERIZ_ODODI_MODEL_PATH")) return std::filesystem::path(*variable);
    const std::vector<LocalModel> models = options.discoverModels
                                               ? options.discoverModels()
                                               : ModelCatalog::discover(ModelCatalog::searchRoots(ModelBundle::main(), env));
    // Unknown physical memory counts as 0 when the recommended tier is picked.
    const std::string recommended = recommendedModelKey(env.physicalMemory().value_or(0));
    for (const auto& model : models) {
        if (model.name == recommended) return model.directory;
    }
    if (!models.empty()) return models.front().directory;
    // With the error code, a failed lookup gives an empty path instead of throwing, and the result
    // is then relative to the working directory.
    std::error_code error;
    std::filesystem::path cwd = std::filesystem::current_path(error);
    return cwd / "Models" / "qwen3.5-9b-mlx-4bit";
}

const Environment& LocalModelService::environment() const {
    return options_.environment ? *options_.environment : Environment::process();
}

const MonotonicClock& LocalModelService::clock() const {
    return options_.clock ? *options_.clock : MonotonicClock::system();
}

int LocalModelService::clampedGenerationTokens(std::optional<int> maxTokens) {
    // No value gives 2048, 0 gives 1 and 10000 gives 8192.
    return std::clamp(maxTokens.value_or(defaultGenerationTokens), 1, maxGenerationTokens);
}

int LocalModelService::clampedContextLength(std::optional<int> length) {
    // No value gives 32768, 1000 gives 4096 and 200000 gives 196608.
    return std::max(std::min(length.value_or(contextLength), maxContextLength), minContextLength);
}

const std::string& LocalModelService::thinkingGuardedNotice() {
    static const std::string notice = platformWording(
        "Deep thinking is available with Zorvy Lark 4B on this Mac; Zorvy Wren 9B is answering directly to avoid "
        "memory stalls.");
    return notice;
}

const std::string& LocalModelService::inferenceFailedPrefix() {
    static const std::string prefix = platformWording("Direct MLX inference failed: ");
    return prefix;
}

void LocalModelService::joinFinishedProducerLocked(std::unique_lock<std::mutex>& lock) {
    if (!producer_.joinable()) return;
    // The caller holds `lock` and gets it back held, but it is released during the join, so
    // guarded state may change meanwhile. Moving the thread out first leaves `producer_` empty for
    // anyone who takes the mutex in that gap.
    std::thread previous = std::move(producer_);
    lock.unlock();
    joinOrDetach(previous);
    lock.lock();
}

AsyncStream<ModelStreamEvent> LocalModelService::streamChat(const std::vector<ModelMessage>& messages,
                                                            const std::string& memory, const std::string& requestId,
                                                            std::optional<int> maxTokens,
                                                            const std::string& systemContext,
                                                            const std::vector<std::filesystem::path>& imagePaths,
                                                            std::optional<int> contextLength, bool enableThinking,
                                                            const CancellationToken& callerCancel) {
    auto self = shared_from_this();
    // One deadline for the whole wait; wake-ups do not extend it.
    const auto deadline = clock().now() + durationFromSeconds(lockAcquireTimeoutSeconds);
    {
        // The waiting caller's cancellation wakes the wait (at worst one poll later).
        CancellationRegistration wake(callerCancel, [this] { slotFreed_.notify_all(); });
        std::unique_lock lock(mutex_);
        // Cancellation is tested before the deadline, so a caller who gave up gets a "cancelled"
        // stream and not the busy error. When the slot is free, neither is looked at.
        while (generationInFlight_) {
            if (callerCancel && callerCancel->isCancelled()) {
                lock.unlock();
                auto [stream, continuation] = makeStream<ModelStreamEvent>();
                continuation.yield(ModelStreamEvent::done("cancelled", 0));
                continuation.finish();
                return std::move(stream);
            }
            if (clock().now() >= deadline) {
                throw ModelUnavailableError("The local model is already handling another request");
            }
            clock().waitFor(slotFreed_, lock, durationFromSeconds(slotPollSeconds));
        }
        // The slot is claimed before the old producer is joined, because the join releases the
        // mutex and another request could otherwise claim it too.
        generationInFlight_ = true;
        joinFinishedProducerLocked(lock);
    }

    // Shared with the producer thread, which outlives this call; the texts are copied because the
    // caller's references may be gone by then.
    auto request = std::make_shared<RunRequest>();
    request->cancelFlag = std::make_shared<CancellationFlag>();
    request->messages = messages;
    request->memory = memory;
    request->requestId = requestId;
    request->systemContext = systemContext;
    request->maxTokens = clampedGenerationTokens(maxTokens);
    request->contextLength = clampedContextLength(contextLength);
    // Only the first three images are kept; of five paths, the last two are ignored.
    request->imagePaths.assign(imagePaths.begin(),
                               imagePaths.begin() + std::min<std::size_t>(imagePaths.size(), maxVisionImages));
    request->enableThinking =
        shouldEnableThinking(enableThinking, modelPath_, environment().physicalMemory().value_or(0), environment());
    // True only when thinking was asked for and refused; `runGeneration` then emits the notice.
    request->thinkingWasMemoryGuarded = enableThinking && !request->enableThinking;

    auto channel = makeStream<ModelStreamEvent>();
    AsyncStream<ModelStreamEvent>& stream = channel.first;
    StreamContinuation<ModelStreamEvent> continuation = channel.second;
    const CancellationToken flag = request->cancelFlag;
    // The callback holds only the flag, so an abandoned stream cancels its request without keeping
    // the service alive.
    continuation.onTermination([flag] { flag->cancel(); });

    // Held until the thread has been stored. A producer that ends at once must wait for this mutex
    // in `finishGeneration`, so it cannot clear the entries before they have been made.
    std::lock_guard lock(mutex_);
    if (!requestId.empty()) cancellations_[requestId] = flag;
    runningFlag_ = flag;
    const std::uint64_t callerLink = callerCancel ? callerCancel->onCancel([flag] { flag->cancel(); }) : 0;
    producer_ = std::thread([self, request, continuation, callerCancel, callerLink] {
        const Emit emit = [&continuation](ModelStreamEvent event) { continuation.yield(std::move(event)); };
        try {
            self->runGeneration(*request, emit);
            continuation.finish();
        } catch (const ModelUnavailableError& error) {
            continuation.finish(std::make_exception_ptr(ModelUnavailableError(error.message())));
        } catch (const std::exception& error) {
            continuation.finish(std::make_exception_ptr(ModelUnavailableError(inferenceFailedPrefix() + error.what())));
        } catch (...) {
            continuation.finish(
                std::make_exception_ptr(ModelUnavailableError(inferenceFailedPrefix() + "unknown error")));
        }
        // The slot is freed last, after the stream has ended and the caller's callback is gone. A
        // consumer that sees the end and asks again at once may therefore wait briefly.
        if (callerCancel) callerCancel->removeCallback(callerLink);
        self->finishGeneration(request->requestId);
    });
    return std::move(stream);
}

void LocalModelService::finishGeneration(const std::string& requestId) {
    std::lock_guard lock(mutex_);
    if (!requestId.empty()) cancellations_.erase(requestId);
    generationInFlight_ = false;
    runningFlag_.reset();
    // Wakes all waiters, because `streamChat` and `unload` wait on the same condition and waking
    // just one could pick the wrong one.
    slotFreed_.notify_all();
}

bool LocalModelService::cancel(const std::string& requestId) {
    CancellationToken flag;
    {
        std::lock_guard lock(mutex_);
        // An id is present only while its generation holds the slot. A request still waiting for
        // the slot is not found here, nor is one made with an empty id.
        const auto it = cancellations_.find(requestId);
        if (it == cancellations_.end()) return false;
        flag = it->second;
    }
    // The copied flag is set outside the mutex, so whatever reacts to it does not run under the
    // service's lock.
    flag->cancel();
    return true;
}

std::string LocalModelService::chat(const std::vector<ModelMessage>& messages, const std::string& memory,
                                    const std::string& systemContext,
                                    const std::vector<std::filesystem::path>& imagePaths) {
    // The empty id means `cancel` cannot reach this request. Thinking is asked for, but only
    // answer text is collected, and the reason in the `done` event is not looked at, so text cut
    // off by the time limit is still returned.
    auto stream = streamChat(messages, memory, "", std::nullopt, systemContext, imagePaths, std::nullopt, true);
    std::string answer;
    while (auto event = stream.next()) {
        if (const auto* delta = event->as<ModelStreamEvent::Delta>()) answer += delta->text;
    }
    std::string trimmed = text::trimWhitespaceAndNewlines(answer);
    if (trimmed.empty()) throw ModelUnavailableError("The local model returned an empty response");
    return trimmed;
}

void LocalModelService::runResourceCheck() {
    if (options_.checkResources) {
        options_.checkResources();
    } else {
        checkResources(environment());
    }
}

void LocalModelService::ensureLoaded() {
    if (backend_->isLoaded()) return;
    std::error_code error;
    // With the error code, a path that cannot be examined counts as missing instead of throwing a
    // filesystem error.
    if (!std::filesystem::is_directory(modelPath_, error)) {
        throw ModelUnavailableError("Bundled model not found at " + modelPath_.string());
    }
    PerfStopwatch stopwatch;
    backend_->load(modelPath_);
    stopwatch.lap("model_load");
}

void LocalModelService::ensureLoadedPublic() {
    // An engine that is already loaded skips the warm-up as well as the check and the load.
    if (backend_->isLoaded()) return;
    runResourceCheck();
    ensureLoaded();
    backend_->warmUp();
}

void LocalModelService::preload() {
    try {
        ensureLoaded();
    } catch (...) {
    }
}

void LocalModelService::unload() {
    {
        std::unique_lock lock(mutex_);
        // Cancelling first keeps the wait short. The wait releases the mutex, which
        // `finishGeneration` needs in order to free the slot.
        if (runningFlag_) runningFlag_->cancel();
        slotFreed_.wait(lock, [this] { return !generationInFlight_; });
        joinFinishedProducerLocked(lock);
    }
    backend_->unload();
}

bool LocalModelService::isLoaded() { return backend_->isLoaded(); }

// ---- session registry ----

void LocalModelService::registerSession(const std::string& id) {
    if (id.empty()) throw ModelUnavailableError("Missing session id");
    std::lock_guard lock(mutex_);
    // A known id just gets a new time, which is why a heartbeat is the same call. Each call also
    // starts a warmer unless one is running, so a failed or unloaded model is loaded again; with a
    // loaded engine that thread ends almost at once.
    activeSessions_[id] = clock().now();
    if (warming_) return;
    warming_ = true;
    if (warmer_.joinable()) warmer_.join();  // finished: `warming_` was false
    // A weak reference, so a thread that has not yet started does not keep the service alive; if
    // the service is gone, it does nothing.
    std::weak_ptr<LocalModelService> weak = weak_from_this();
    warmer_ = std::thread([weak] {
        if (auto service = weak.lock()) {
            service->preload();
            service->finishWarming();
        }
    });
}

void LocalModelService::heartbeatSession(const std::string& id) { registerSession(id); }

void LocalModelService::finishWarming() {
    std::lock_guard lock(mutex_);
    warming_ = false;
}

void LocalModelService::closeSession(const std::string& id) {
    std::lock_guard lock(mutex_);
    activeSessions_.erase(id);
    removeStaleSessionsLocked();
}

int LocalModelService::activeSessionCount() {
    std::lock_guard lock(mutex_);
    removeStaleSessionsLocked();
    return static_cast<int>(activeSessions_.size());
}

void LocalModelService::removeStaleSessionsLocked() {
    // The caller holds `mutex_`. A session last seen at second 100 survives a sweep at second 220,
    // as the comparison is strict, and goes at the next one after that. There is no timer: sweeps
    // happen only on closing and counting.
    const auto cutoff = clock().now() - durationFromSeconds(sessionStaleSeconds);
    std::erase_if(activeSessions_, [&](const auto& entry) { return entry.second < cutoff; });
}

}  // namespace zorvy
