#pragma once
// `ModelRuntime` over llama.cpp: one prompt, one complete reply, sampled at the runtime's
// default temperature, with no history between calls.
//
// Threads: any; one mutex guards the selection, and loading and replying run outside it, so
// a reply asked for while a load runs finds no model and fails with modelNotSelected.
#include "model/ModelRuntime.h"
#include "model/llama/LlamaGenerationBackend.h"

#include <memory>
#include <mutex>
#include <optional>

namespace zorvy {

// `prepare` with the model already selected and loaded returns at once; after a failed load
// the model stays selected without an engine, and preparing it again retries the load.
class LocalModelRuntime final : public ModelRuntime {
public:
    // The instructions of every reply.
    static const std::string& instructions();
    // The most tokens one reply may take (it also bounds the key-value cache).
    static constexpr int kMaxReplyTokens = 8192;

    explicit LocalModelRuntime(LlamaBackendOptions options = {});

    void prepare(const LocalModel& model) override;
    std::string respond(const std::string& prompt) override;
    void unload() override;

private:
    LlamaBackendOptions options_;
    std::mutex mutex_;
    std::optional<LocalModel> selectedModel_;
    std::shared_ptr<LlamaGenerationBackend> container_;
};

}  // namespace zorvy
