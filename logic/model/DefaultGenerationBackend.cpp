/*
 * Keeps one process-wide engine factory behind a mutex and makes engines from it. With no factory
 * registered, callers get a placeholder engine that cannot load, so they need no null check for
 * that case.
 */
#include "model/DefaultGenerationBackend.h"

#include "common/PlatformWording.h"

#include <mutex>

namespace zorvy {

namespace {

// Built on first use, so it is ready even when called while other globals are still being
// initialised.
std::mutex& factoryMutex() {
    static std::mutex mutex;
    return mutex;
}

GenerationBackendFactory& factory() {
    static GenerationBackendFactory instance;
    return instance;
}

class NotLinkedBackend final : public GenerationBackend {
public:
    bool isLoaded() override { return false; }
    void load(const std::filesystem::path&) override { throw ModelUnavailableError(engineNotLinkedMessage()); }
    void unload() override {}
    AsyncStream<GenerationChunk> generate(const std::vector<ModelMessage>&, int, const std::vector<std::filesystem::path>&,
                                          bool, std::optional<int>, bool) override {
        // Thrown by the call itself, so no stream is returned.
        throw ModelUnavailableError("The local model is not loaded");
    }
};

}  // namespace

void setDefaultGenerationBackendFactory(GenerationBackendFactory newFactory) {
    std::lock_guard lock(factoryMutex());
    factory() = std::move(newFactory);
}

std::shared_ptr<GenerationBackend> makeDefaultGenerationBackend() {
    GenerationBackendFactory current;
    {
        std::lock_guard lock(factoryMutex());
        current = factory();
    }
    // Runs on a copy after the lock is released, so a slow factory blocks nobody and one that
    // calls back into these functions cannot deadlock.
    if (current) return current();
    return std::make_shared<NotLinkedBackend>();
}

const std::string& engineNotLinkedMessage() {
    static const std::string message = platformWording(
        "The application shell is ready, but local inference needs MLX linked into the build.");
    return message;
}

}  // namespace zorvy
