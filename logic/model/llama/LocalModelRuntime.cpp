/*
 * Answers one prompt at a time with a complete reply from a local model. Preparing records the
 * selection and loads an engine for it, and replying drains that engine's stream into a single
 * string. A model must be prepared before a reply is asked for.
 */
#include "model/llama/LocalModelRuntime.h"

#include "common/PlatformWording.h"

namespace zorvy {

const std::string& LocalModelRuntime::instructions() {
    static const std::string text =
        platformWording("You are Zorvy AI, a capable private assistant running locally on this Mac.");
    return text;
}

LocalModelRuntime::LocalModelRuntime(LlamaBackendOptions options) : options_(options) {
    options_.sampling = LlamaSampling::runtimeDefault();
}

void LocalModelRuntime::prepare(const LocalModel& model) {
    {
        std::lock_guard lock(mutex_);
        if (selectedModel_ && *selectedModel_ == model && container_) return;
        // Dropping the old engine before the load keeps two models from being held at once, unless
        // a running reply still shares the old one.
        container_.reset();
        selectedModel_ = model;
    }
    auto engine = std::make_shared<LlamaGenerationBackend>(options_);
    engine->load(model.directory);
    std::lock_guard lock(mutex_);
    // If the selection was changed or cleared during the load, this engine is discarded.
    if (selectedModel_ && *selectedModel_ == model) container_ = std::move(engine);
}

std::string LocalModelRuntime::respond(const std::string& prompt) {
    std::shared_ptr<LlamaGenerationBackend> engine;
    {
        std::lock_guard lock(mutex_);
        if (!selectedModel_ || !container_) throw ModelRuntimeError::modelNotSelected();
        // The shared copy keeps the engine alive through the reply, even if `unload()` runs
        // meanwhile.
        engine = container_;
    }
    auto stream = engine->generate({{"system", instructions(), std::nullopt}, {"user", prompt, std::nullopt}},
                                   kMaxReplyTokens, {}, false, std::nullopt, true);
    std::string reply;
    while (auto chunk = stream.next()) reply += chunk->text;
    return reply;
}

void LocalModelRuntime::unload() {
    std::lock_guard lock(mutex_);
    container_.reset();
    selectedModel_.reset();
}

}  // namespace zorvy
