#pragma once
// The one local model of the running system: one model folder, one engine and one
// generation slot. Requests stream `ModelStreamEvent` values; only one generation runs at a
// time and a second request waits up to 20 s for the slot.
//
// Threads: every public operation may be called from any thread. The service's state is
// guarded by one mutex; engine calls and the resource check run outside it. Each stream is
// produced by its own producer thread, which keeps the service alive (shared ownership)
// until the stream has ended; `unload()` and the destructor stop and join it first.
#include "common/Cancellation.h"
#include "common/Channel.h"
#include "common/Environment.h"
#include "common/MonotonicClock.h"
#include "model/GenerationBackend.h"
#include "model/LocalModel.h"
#include "model/ModelServiceTypes.h"

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvy {

class LocalModelService;

// Collaborators of a LocalModelService, all optional; the defaults are the real ones.
struct LocalModelServiceOptions {
    // Environment variables and physical memory. Must outlive the service.
    const Environment* environment = nullptr;
    // The clock of the slot wait and the session registry. Must outlive the service.
    const MonotonicClock* clock = nullptr;
    // The installed models, in discovery order, for choosing a folder when none is given;
    // empty: the models `ModelCatalog` discovers in its search roots.
    std::function<std::vector<LocalModel>()> discoverModels;
    // Replaces the resource check (tests); throws ModelUnavailableError to refuse.
    std::function<void()> checkResources;
    // Time limit from the first text on, and the watchdog: the longest a pass may go
    // without producing any text.
    double generationSeconds = 120;
    double firstTextTimeoutSeconds = 120;
};

class LocalModelService : public std::enable_shared_from_this<LocalModelService> {
public:
    static constexpr int contextLength = 32768;
    static constexpr int maxContextLength = 196608;
    static constexpr int minContextLength = 4096;
    static constexpr int maxGenerationTokens = 8192;
    static constexpr int defaultGenerationTokens = 2048;
    static constexpr int maxThinkingTokens = 256;
    static constexpr int minRuntimeKvTokens = 2048;
    static constexpr int runtimeKvBufferTokens = 512;
    static constexpr int visionTokenEstimate = 4096;
    static constexpr int maxVisionImages = 3;
    static constexpr std::uint64_t minMemoryFor9BThinking = 25'769'803'776ull;
    static constexpr int minFreeMemoryPercent = 20;
    static constexpr double maxGenerationSeconds = 120;
    static constexpr int maxAutomaticContinuations = 1;
    static constexpr double lockAcquireTimeoutSeconds = 20;
    static constexpr double sessionStaleSeconds = 120;
    static constexpr double slotPollSeconds = 0.1;

    using Options = LocalModelServiceOptions;

    // Chooses the folder (the given one, else $RERIZ_ODODI_MODEL_PATH, else the installed
    // recommended tier, else the first installed model, else ./Models/qwen3.5-9b-mlx-4bit)
    // and the engine (the given one, else a new llama.cpp engine). Loads nothing; never fails.
    static std::shared_ptr<LocalModelService> create(std::optional<std::filesystem::path> modelPath,
                                                     std::shared_ptr<GenerationBackend> backend, Options options = {});
    ~LocalModelService();
    LocalModelService(const LocalModelService&) = delete;
    LocalModelService& operator=(const LocalModelService&) = delete;

    const std::filesystem::path& modelPath() const { return modelPath_; }
    const std::shared_ptr<GenerationBackend>& backend() const { return backend_; }

    // Waits (up to 20 s) for the slot, then starts one generation and returns its stream,
    // which ends with a `done` event or with a ModelUnavailableError. Throws
    // ModelUnavailableError("The local model is already handling another request") when the
    // slot stays taken. When `callerCancel` is cancelled during the wait, the wait ends and
    // the stream holds only done("cancelled", 0). Dropping the stream cancels the request.
    AsyncStream<ModelStreamEvent> streamChat(const std::vector<ModelMessage>& messages, const std::string& memory,
                                             const std::string& requestId, std::optional<int> maxTokens,
                                             const std::string& systemContext,
                                             const std::vector<std::filesystem::path>& imagePaths,
                                             std::optional<int> contextLength, bool enableThinking,
                                             const CancellationToken& callerCancel = nullptr);

    // The whole answer text of one request, trimmed; throws ModelUnavailableError.
    std::string chat(const std::vector<ModelMessage>& messages, const std::string& memory,
                     const std::string& systemContext, const std::vector<std::filesystem::path>& imagePaths);

    // Flags the running request registered under `requestId`; false when there is none.
    bool cancel(const std::string& requestId);

    // Loads the model, ignoring errors (no resource check, no warm-up).
    void preload();
    // Returns at once when loaded; else checks resources, loads and warms up. Throws
    // ModelUnavailableError or the engine's load error.
    void ensureLoadedPublic();
    // Stops and joins a running generation, then unloads the engine.
    void unload();
    bool isLoaded();

    // The session registry. `registerSession` and `heartbeatSession` throw
    // ModelUnavailableError("Missing session id") for an empty id.
    void registerSession(const std::string& id);
    void heartbeatSession(const std::string& id);
    void closeSession(const std::string& id);
    int activeSessionCount();

    // ---- prompt assembly and context fitting (pure; any thread) ----
    static const std::string& systemPrompt();
    static const std::string& mathResponsePrompt();
    static int tokenCount(const std::string& text);
    static int estimateTokens(const std::vector<ModelMessage>& messages, const std::string& memory,
                              const std::string& systemContext, int imageCount);
    static std::string systemPrompt(const std::vector<ModelMessage>& messages, const std::string& memory,
                                    const std::string& systemContext);
    static std::vector<ModelMessage> modelMessages(const std::vector<ModelMessage>& messages,
                                                   const std::string& memory, const std::string& systemContext);
    static std::vector<ModelMessage> trimMessages(const std::vector<ModelMessage>& messages);
    static std::string sanitizeAssistantContent(const std::string& text);
    static bool needsMathFormatting(const std::vector<ModelMessage>& messages);
    // Throws ModelUnavailableError when the newest message does not fit by itself.
    static std::vector<ModelMessage> messagesFittingContext(const std::vector<ModelMessage>& messages,
                                                            const std::string& memory,
                                                            const std::string& systemContext, int imageCount,
                                                            int contextLength, int maxTokens);
    static int runtimeKvSize(int contextTokens, int maxTokens, int contextLength);
    // The smallest cache size of a request with the default token limit and context length:
    // that of the base system prompt alone (4096). The same size serves every such request
    // whose prompt estimate stays within 1,536 tokens, the first request of most chats.
    static int defaultRequestKvSize();
    static bool looksIncomplete(const std::string& text);
    static bool shouldEnableThinking(bool requested, const std::filesystem::path& modelPath,
                                     std::uint64_t totalMemoryBytes,
                                     const Environment& env = Environment::process());
    static bool promptCacheEnabled(const Environment& env = Environment::process());
    // "The newest message is too large for the <contextLength / 1024>K context window".
    static std::string tooLargeMessage(int contextLength);

    // ---- resource checks (blocking; any thread) ----
    // Throws ModelUnavailableError when /proc/meminfo reports less than 20 % of memory
    // available (its text as `env` reads it; a text that cannot be read or is in another form
    // lets the check pass), or, once memory passed, when the processor's thermal speed limit under `sysfs` is below 80 %. A lower
    // frequency ceiling set by a power profile is no heat and passes.
    static void checkResources(const Environment& env = Environment::process(),
                               const std::filesystem::path& sysfs = "/sys");
    // The processor's thermal speed limit in percent: for each processor cooling device under
    // `sysfs`/class/thermal (type "Processor", or a cpufreq or cpu cooling device) with a
    // readable max_state above 0, 100 - 100 * cur_state / max_state (cur_state clamped to
    // 0…max_state); the lowest of them. Nothing when no such device can be read.
    static std::optional<int> thermalSpeedLimitPercent(const std::filesystem::path& sysfs);
    // Runs /usr/bin/env with `arguments` and the variables of `env`, for at most
    // `timeoutSeconds` (then it is terminated); its standard output as UTF-8, or the empty
    // text. Standard error is discarded.
    static std::string runCommand(const std::vector<std::string>& arguments, double timeoutSeconds,
                                  const Environment& env = Environment::process());

    // The clamps `streamChat` applies.
    static int clampedGenerationTokens(std::optional<int> maxTokens);
    static int clampedContextLength(std::optional<int> contextLength);

    // The texts of the service that name the platform, already in this platform's wording.
    static const std::string& thinkingGuardedNotice();
    static const std::string& inferenceFailedPrefix();

private:
    struct RunRequest {
        std::vector<ModelMessage> messages;
        std::string memory;
        std::string requestId;
        CancellationToken cancelFlag;
        int maxTokens = defaultGenerationTokens;
        std::string systemContext;
        std::vector<std::filesystem::path> imagePaths;
        int contextLength = LocalModelService::contextLength;
        bool enableThinking = false;
        bool thinkingWasMemoryGuarded = false;
    };
    using Emit = std::function<void(ModelStreamEvent)>;

    LocalModelService(std::filesystem::path modelPath, std::shared_ptr<GenerationBackend> backend, Options options);
    static std::filesystem::path chooseModelPath(std::optional<std::filesystem::path> given, const Options& options,
                                                 const Environment& env);

    void finishGeneration(const std::string& requestId);
    void runGeneration(const RunRequest& request, const Emit& emit);
    void ensureLoaded();
    void runResourceCheck();
    void finishWarming();
    void removeStaleSessionsLocked();
    void joinFinishedProducerLocked(std::unique_lock<std::mutex>& lock);
    const Environment& environment() const;
    const MonotonicClock& clock() const;

    const std::filesystem::path modelPath_;
    const std::shared_ptr<GenerationBackend> backend_;
    const Options options_;

    std::mutex mutex_;
    std::condition_variable slotFreed_;
    bool generationInFlight_ = false;
    std::map<std::string, MonotonicClock::time_point> activeSessions_;
    std::map<std::string, CancellationToken> cancellations_;
    bool warming_ = false;
    CancellationToken runningFlag_;  // the flag of the generation holding the slot
    std::thread producer_;           // the producer of the latest stream
    std::thread warmer_;             // the background load of the session registry
};

}  // namespace zorvy
