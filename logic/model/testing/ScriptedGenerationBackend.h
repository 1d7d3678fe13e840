#pragma once
// A generation engine for tests: replies are queued scripts, errors are injected, every
// request is recorded, and a reply can hold its stream open until the test releases it or
// the consumer drops it. Thread-safe.
#include "model/GenerationBackend.h"

#include <condition_variable>
#include <deque>
#include <filesystem>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace zorvy::testing {

struct ScriptedReply {
    std::vector<GenerationChunk> chunks;
    // `generate` itself throws ModelUnavailableError with this message.
    std::optional<std::string> generateError;
    // `generate` itself throws std::runtime_error with this message.
    std::optional<std::string> foreignGenerateError;
    // After the chunks, the stream ends with ModelUnavailableError with this message.
    std::optional<std::string> streamError;
    // After the chunks, the stream stays open until `release()` (which then finishes it)
    // or until the consumer drops it.
    bool hold = false;

    // Text chunks, then a final chunk with `finishReason` and metrics counting
    // `generationTokens` (the number of pieces when negative). An absent finish reason
    // gives a final chunk with neither reason nor metrics.
    static ScriptedReply text(std::vector<std::string> pieces, std::optional<std::string> finishReason = "stop",
                              int generationTokens = -1);
    // Text chunks and no final chunk at all.
    static ScriptedReply bare(std::vector<std::string> pieces);
    // No chunk: the stream stays open until released or dropped.
    static ScriptedReply blocking();
};

struct RecordedRequest {
    std::vector<ModelMessage> messages;
    int maxTokens = 0;
    std::vector<std::filesystem::path> imagePaths;
    bool useCache = false;
    std::optional<int> maxKvSize;
    bool enableThinking = false;
};

class ScriptedGenerationBackend final : public GenerationBackend {
public:
    bool isLoaded() override;
    void load(const std::filesystem::path& modelDirectory) override;
    void warmUp() override;
    void unload() override;
    bool readsImages() override;
    AsyncStream<GenerationChunk> generate(const std::vector<ModelMessage>& messages, int maxTokens,
                                          const std::vector<std::filesystem::path>& imagePaths, bool useCache,
                                          std::optional<int> maxKvSize, bool enableThinking) override;

    // Replies are used in order, one per `generate`; with none queued a reply is "stop"
    // with no text.
    void enqueue(ScriptedReply reply);
    // The next load throws ModelUnavailableError with this message and loads nothing.
    void failNextLoad(std::string message);
    void setLoaded(bool loaded);
    // What `readsImages` answers (false unless set).
    void setReadsImages(bool reads);

    std::vector<RecordedRequest> requests() const;
    std::vector<std::filesystem::path> loads() const;
    int warmUps() const;
    int unloads() const;

    // Blocks until `count` generations have started.
    void waitForRequests(std::size_t count) const;
    // Finishes every held stream normally.
    void release();
    // Blocks until every held stream has been dropped by its consumer or released.
    void waitUntilHeldStreamsEnd() const;

private:
    mutable std::mutex mutex_;
    bool readsImages_ = false;
    mutable std::condition_variable changed_;
    bool loaded_ = false;
    std::deque<ScriptedReply> replies_;
    std::optional<std::string> loadError_;
    std::vector<RecordedRequest> requests_;
    std::vector<std::filesystem::path> loads_;
    int warmUps_ = 0;
    int unloads_ = 0;
    std::vector<std::shared_ptr<StreamContinuation<GenerationChunk>>> held_;
};

}  // namespace zorvy::testing
