/*
 * Plays queued scripts back as generation streams and records what callers asked for. A test
 * enqueues replies and marks the engine loaded, then the code under test calls `generate`, which
 * takes the next script and turns it into chunks, an exception or a stream left open. One mutex
 * guards all state, and a condition variable wakes tests waiting for requests to arrive or held
 * streams to end.
 */
#include "model/testing/ScriptedGenerationBackend.h"

#include <algorithm>
#include <stdexcept>

namespace zorvy::testing {

ScriptedReply ScriptedReply::text(std::vector<std::string> pieces, std::optional<std::string> finishReason,
                                  int generationTokens) {
    ScriptedReply reply;
    for (auto& piece : pieces) reply.chunks.push_back({std::move(piece), std::nullopt, std::nullopt});
    GenerationChunk last;
    if (finishReason) {
        ModelGenerationMetrics metrics;
        metrics.promptTokens = 10;
        // Counted before the final chunk is added, so two pieces with -1 give 2 tokens, while an
        // explicit 0 stays 0.
        metrics.generationTokens = generationTokens < 0 ? static_cast<int>(reply.chunks.size()) : generationTokens;
        metrics.promptTime = 0.01;
        metrics.generationTime = 0.02;
        metrics.stopReason = *finishReason;
        last.finishReason = finishReason;
        last.metrics = metrics;
    }
    reply.chunks.push_back(std::move(last));
    return reply;
}

ScriptedReply ScriptedReply::bare(std::vector<std::string> pieces) {
    ScriptedReply reply;
    for (auto& piece : pieces) reply.chunks.push_back({std::move(piece), std::nullopt, std::nullopt});
    return reply;
}

ScriptedReply ScriptedReply::blocking() {
    ScriptedReply reply;
    reply.hold = true;
    return reply;
}

bool ScriptedGenerationBackend::isLoaded() {
    std::lock_guard lock(mutex_);
    return loaded_;
}

void ScriptedGenerationBackend::load(const std::filesystem::path& modelDirectory) {
    std::lock_guard lock(mutex_);
    // Recorded before the injected failure, so a failed load still appears in `loads()`.
    loads_.push_back(modelDirectory);
    if (loadError_) {
        // The exchange clears the error, so one injected message fails one load; `loaded_` keeps
        // its earlier value.
        const std::string message = *std::exchange(loadError_, std::nullopt);
        throw ModelUnavailableError(message);
    }
    loaded_ = true;
}

void ScriptedGenerationBackend::warmUp() {
    std::lock_guard lock(mutex_);
    ++warmUps_;
}

void ScriptedGenerationBackend::unload() {
    std::lock_guard lock(mutex_);
    // Counts every call, even when nothing was loaded; queued replies and held streams are left
    // alone.
    ++unloads_;
    loaded_ = false;
}

AsyncStream<GenerationChunk> ScriptedGenerationBackend::generate(const std::vector<ModelMessage>& messages,
                                                                 int maxTokens,
                                                                 const std::vector<std::filesystem::path>& imagePaths,
                                                                 bool useCache, std::optional<int> maxKvSize,
                                                                 bool enableThinking) {
    std::unique_lock lock(mutex_);
    if (!loaded_) throw ModelUnavailableError("The local model is not loaded");
    // A request refused for want of a model is not recorded, but one that fails with a scripted
    // error below is.
    requests_.push_back({messages, maxTokens, imagePaths, useCache, maxKvSize, enableThinking});
    changed_.notify_all();
    ScriptedReply reply = ScriptedReply::text({});
    if (!replies_.empty()) {
        reply = std::move(replies_.front());
        replies_.pop_front();
    }
    // The script has already left the queue, so a throwing reply is used up and the next call gets
    // the one after it.
    if (reply.generateError) throw ModelUnavailableError(*reply.generateError);
    if (reply.foreignGenerateError) throw std::runtime_error(*reply.foreignGenerateError);

    auto [stream, continuation] = makeStream<GenerationChunk>();
    for (auto& chunk : reply.chunks) continuation.yield(std::move(chunk));
    // A stream error takes precedence over `hold`: a script with both ends with the error.
    if (reply.streamError) {
        continuation.finish(std::make_exception_ptr(ModelUnavailableError(*reply.streamError)));
    } else if (reply.hold) {
        auto held = std::make_shared<StreamContinuation<GenerationChunk>>(continuation);
        held_.push_back(held);
        continuation.onTermination([this] {
            // Taking the mutex before notifying keeps the wake-up from falling between a waiter's
            // check and its sleep.
            std::lock_guard inner(mutex_);
            changed_.notify_all();
        });
    } else {
        continuation.finish();
    }
    // A structured binding is not moved implicitly on return, hence the explicit move.
    return std::move(stream);
}

void ScriptedGenerationBackend::enqueue(ScriptedReply reply) {
    std::lock_guard lock(mutex_);
    replies_.push_back(std::move(reply));
}

void ScriptedGenerationBackend::failNextLoad(std::string message) {
    // A second call before the next load replaces the first message rather than queueing another
    // failure.
    std::lock_guard lock(mutex_);
    loadError_ = std::move(message);
}

bool ScriptedGenerationBackend::readsImages() {
    std::lock_guard lock(mutex_);
    return readsImages_;
}

void ScriptedGenerationBackend::setReadsImages(bool reads) {
    std::lock_guard lock(mutex_);
    readsImages_ = reads;
}

void ScriptedGenerationBackend::setLoaded(bool loaded) {
    // Sets the flag alone: `loads()` and `unloads()` do not change, and a pending load error stays
    // pending.
    std::lock_guard lock(mutex_);
    loaded_ = loaded;
}

std::vector<RecordedRequest> ScriptedGenerationBackend::requests() const {
    std::lock_guard lock(mutex_);
    return requests_;
}

std::vector<std::filesystem::path> ScriptedGenerationBackend::loads() const {
    std::lock_guard lock(mutex_);
    return loads_;
}

int ScriptedGenerationBackend::warmUps() const {
    std::lock_guard lock(mutex_);
    return warmUps_;
}

int ScriptedGenerationBackend::unloads() const {
    std::lock_guard lock(mutex_);
    return unloads_;
}

void ScriptedGenerationBackend::waitForRequests(std::size_t count) const {
    std::unique_lock lock(mutex_);
    // The count covers all requests recorded since construction, not since this call, and the wait
    // has no timeout.
    changed_.wait(lock, [&] { return requests_.size() >= count; });
}

void ScriptedGenerationBackend::release() {
    std::vector<std::shared_ptr<StreamContinuation<GenerationChunk>>> held;
    {
        std::lock_guard lock(mutex_);
        // The list is taken under the lock but finished outside it, because the termination
        // callback locks the same non-recursive mutex and would deadlock if it ran within
        // `finish()`.
        held.swap(held_);
    }
    for (auto& continuation : held) continuation->finish();
}

void ScriptedGenerationBackend::waitUntilHeldStreamsEnd() const {
    std::unique_lock lock(mutex_);
    changed_.wait(lock, [&] {
        // With no held streams this is true at once, which is also the case after `release()` has
        // emptied the list.
        return std::all_of(held_.begin(), held_.end(), [](const auto& c) { return c->isTerminated(); });
    });
}

}  // namespace zorvy::testing
