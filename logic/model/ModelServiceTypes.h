#pragma once
// The values that cross the boundary of the local model service: prompt messages in, stream
// events out, and the service's one error type.
#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <variant>

namespace zorvy {

// One message of a prompt. `role` is "system", "user" or "assistant"; `id` is the caller's
// message id, absent for messages the service makes itself.
struct ModelMessage {
    std::string role;
    std::string content;
    std::optional<std::string> id;

    bool operator==(const ModelMessage&) const = default;
};

// Every failure the model service reports. The message is the whole user-facing text.
class ModelUnavailableError : public std::runtime_error {
public:
    explicit ModelUnavailableError(const std::string& message) : std::runtime_error(message) {}
    std::string message() const { return what(); }
};

// The engine's measurements of one generation call.
struct ModelGenerationMetrics {
    std::int64_t promptTokens = 0;  // the whole prompt, reused tokens included
    std::int64_t generationTokens = 0;
    double promptTime = 0;      // seconds
    double generationTime = 0;  // seconds
    std::string stopReason;
    // Prompt tokens the engine took from the cache of its previous generation instead of
    // decoding them again (0 for a cold start).
    std::int64_t reusedPromptTokens = 0;

    bool operator==(const ModelGenerationMetrics&) const = default;
};

// One piece of engine output. `finishReason` ("stop", "length", "cancelled") and `metrics`
// are present only on the chunk that ends the call.
struct GenerationChunk {
    std::string text;
    std::optional<std::string> finishReason;
    std::optional<ModelGenerationMetrics> metrics;

    bool operator==(const GenerationChunk&) const = default;
};

// One event of a streamed generation.
struct ModelStreamEvent {
    struct Context {
        int contextTokens = 0;
        int contextLimit = 0;
        int runtimeKvSize = 0;
        bool promptCache = false;
        bool operator==(const Context&) const = default;
    };
    struct Metrics {
        ModelGenerationMetrics metrics;
        bool operator==(const Metrics&) const = default;
    };
    struct Status {
        std::string message;
        bool operator==(const Status&) const = default;
    };
    struct Reasoning {
        std::string text;
        bool operator==(const Reasoning&) const = default;
    };
    struct Delta {
        std::string text;
        bool operator==(const Delta&) const = default;
    };
    struct Done {
        std::optional<std::string> finishReason;
        int generationTokens = 0;
        bool operator==(const Done&) const = default;
    };

    std::variant<Context, Metrics, Status, Reasoning, Delta, Done> value;

    static ModelStreamEvent context(int contextTokens, int contextLimit, int runtimeKvSize, bool promptCache) {
        return {Context{contextTokens, contextLimit, runtimeKvSize, promptCache}};
    }
    static ModelStreamEvent metricsOf(ModelGenerationMetrics metrics) { return {Metrics{std::move(metrics)}}; }
    static ModelStreamEvent status(std::string message) { return {Status{std::move(message)}}; }
    static ModelStreamEvent reasoning(std::string text) { return {Reasoning{std::move(text)}}; }
    static ModelStreamEvent delta(std::string text) { return {Delta{std::move(text)}}; }
    static ModelStreamEvent done(std::optional<std::string> finishReason, int generationTokens) {
        return {Done{std::move(finishReason), generationTokens}};
    }

    template <typename Case>
    bool is() const {
        return std::holds_alternative<Case>(value);
    }
    template <typename Case>
    const Case* as() const {
        return std::get_if<Case>(&value);
    }

    bool operator==(const ModelStreamEvent&) const = default;
};

// A readable one-line form of an event, for logs and test failures.
std::string describe(const ModelStreamEvent& event);

}  // namespace zorvy
