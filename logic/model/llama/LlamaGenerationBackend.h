#pragma once
// The generation engine over llama.cpp: one GGUF model loaded from a local folder, greedy
// decoding, prompts rendered by the model's own chat template with `enable_thinking`. The
// only part of the system that knows llama.cpp.
//
// Prompt reuse: the engine keeps the context of its last generation with the tokens its
// cache holds. A request whose cache size is at most the kept one keeps the longest common
// prefix of those tokens and its own prompt in the cache and decodes only the rest; a larger
// cache size, or a cache that cannot be cut back (recurrent state, sliding window), starts
// from a new context. Each request gets a new sampler, so the results are those of a cold
// start. `warmUp()` leaves a context of the cache size of the model service's requests with
// the default token limit (`LocalModelService::defaultRequestKvSize()`), so the first request
// of a chat after a load need not make one; its cache is emptied, so that request decodes its
// whole prompt as a cold start does. Every context decodes on the engine's set of threads,
// started with its first generation and made again when the choice of threads changes. The kept context is released by `unload()`,
// by `load()`, after a generation that leaves the system short of memory (below the resource
// check's free percentage), and once no request has come for `keepContextFor`. A cancelled
// or failed generation leaves the cache holding exactly its recorded tokens, or releases it.
//
// Threads: every operation may be called from any thread. The engine owns one worker
// thread that runs the generations one after another (a second waits for the first to end)
// and owns the kept context while a generation runs. Dropping a generation's stream aborts
// it, also inside a long decode; `unload()` and the destructor abort and wait for the
// running one.
#include "common/Environment.h"
#include "common/MonotonicClock.h"
#include "model/GenerationBackend.h"
#include "model/ProcessorLoad.h"
#include "model/RuntimeMemoryControls.h"

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace zorvy {

// How the next token is chosen. A temperature of 0 is greedy decoding.
struct LlamaSampling {
    float temperature = 0;
    float topP = 1;
    int topK = 0;     // 0: off
    float minP = 0;   // 0: off
    std::optional<std::uint32_t> seed;  // none: a random seed per generation

    // The runtime's default for a plain one-turn chat: temperature 0.6, nothing else.
    static LlamaSampling runtimeDefault() { return {0.6f, 1.0f, 0, 0.0f, std::nullopt}; }
};

struct LlamaBackendOptions {
    // Decoding threads; 0 chooses them for each generation from the physical cores this
    // process may run on and how many of them are free (ProcessorLoad.h), again every half
    // second while it runs. The pool's waiting threads spin for the next step unless no
    // processor is free.
    int threads = 0;
    // Prompt tokens decoded per step.
    int promptBatch = 512;
    LlamaSampling sampling;
    // How long the context of the last generation is kept without a new request; zero
    // keeps none (every request starts from a new context).
    std::chrono::milliseconds keepContextFor = std::chrono::minutes(10);
    // Where the free memory is read for the low-memory release; null: the process's own.
    // Must outlive the engine.
    const Environment* environment = nullptr;
    // The clock `keepContextFor` and the new choices of threads while a generation runs are
    // measured on; null: the steady clock. Must outlive the engine.
    const MonotonicClock* clock = nullptr;
    // The first text of a generation goes out at once; later text is gathered for at most
    // this long, so a fast model hands its reader a few tokens at a time rather than waking
    // it for each one. Zero hands out every token's text.
    std::chrono::milliseconds textInterval = std::chrono::milliseconds(20);
    // Where the load of the processors is read; null: the system's. Must outlive the engine.
    const ProcessorMonitor* processors = nullptr;
};

class LlamaGenerationBackend final : public GenerationBackend {
public:
    explicit LlamaGenerationBackend(LlamaBackendOptions options = {});
    ~LlamaGenerationBackend() override;

    bool isLoaded() override;
    // Loads the folder's GGUF weights (one file, or the first of its split shards). Throws
    // ModelUnavailableError when there is none or it cannot be read.
    void load(const std::filesystem::path& modelDirectory) override;
    void warmUp() override;
    void unload() override;
    // Frees the kept context now, or the running generation's as soon as it ends.
    void releaseKeptContext();
    // The cache size of the context kept for the next request, once the generations asked
    // for so far have ended; nothing when none is kept.
    std::optional<int> keptContextSize();
    AsyncStream<GenerationChunk> generate(const std::vector<ModelMessage>& messages, int maxTokens,
                                          const std::vector<std::filesystem::path>& imagePaths, bool useCache,
                                          std::optional<int> maxKvSize, bool enableThinking) override;

    // The prompt text the loaded model's chat template makes of `messages`; throws
    // ModelUnavailableError when nothing is loaded.
    std::string renderPrompt(const std::vector<ModelMessage>& messages, bool enableThinking);
    // The decoding threads of the generation running or of the last one; nothing before the
    // first generation.
    std::optional<DecodingPlan> lastDecodingPlan() const;
    // How many sets of decoding threads the engine has started so far (one for each new
    // plan a decode step runs on).
    std::size_t threadPoolsMade() const;
    const RuntimeMemoryControls& memoryControls() const;

    // The weights file of a model folder: the only .gguf file, or the first shard
    // ("-00001-of-000NN.gguf") of a split model, or the first .gguf by name; nothing when
    // the folder holds none.
    static std::optional<std::filesystem::path> weightsFile(const std::filesystem::path& modelDirectory);
    // Makes this engine the one a model service creates when it is given none.
    static void registerAsDefault();

private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace zorvy
