#pragma once
// The engine interface of the local model service.
#include "common/Channel.h"
#include "model/ModelServiceTypes.h"

#include <filesystem>
#include <optional>
#include <vector>

namespace zorvy {

// Implementations are thread-safe objects shared (by shared_ptr) between the model services
// that use them one after another; the service runs one generation at a time on an engine.
class GenerationBackend {
public:
    virtual ~GenerationBackend() = default;

    // True exactly when a model is loaded and `generate` can run.
    virtual bool isLoaded() = 0;
    // Loads the model folder; afterwards `isLoaded()` is true. Throws the engine's error and
    // then leaves the engine as it was.
    virtual void load(const std::filesystem::path& modelDirectory) = 0;
    // Optional preparation after a load; never fails.
    virtual void warmUp() {}
    // True when the loaded model reads the images of a request; an engine of text alone
    // (the default) says false, and its `generate` refuses images.
    virtual bool readsImages() { return false; }
    // Releases the model (stopping and joining a generation that still runs); never fails.
    virtual void unload() = 0;

    // Starts one generation of at most `maxTokens` tokens over `messages` (system message
    // first) and returns its stream: text chunks in order, then one chunk with the finish
    // reason and metrics. Engine failures end the stream with an error; a call before any
    // load throws ModelUnavailableError("The local model is not loaded"). Dropping the stream
    // stops the generation. `imagePaths` belong to the newest user turn; `useCache` has no
    // effect (an engine may keep a prompt prefix in its cache between generations only where
    // that gives the same results as an empty cache); `maxKvSize` caps the key-value cache in
    // tokens.
    virtual AsyncStream<GenerationChunk> generate(const std::vector<ModelMessage>& messages, int maxTokens,
                                                  const std::vector<std::filesystem::path>& imagePaths, bool useCache,
                                                  std::optional<int> maxKvSize, bool enableThinking) = 0;
};

}  // namespace zorvy
