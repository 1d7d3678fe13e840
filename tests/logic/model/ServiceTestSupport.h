/*
 * Tests built on ServiceFixture get a LocalModelService whose engine, environment and clock are
 * under the test's control. makeService wires the fixture's members into the options, ask starts
 * one chat on that service, and drain with describeAll turns the stream into plain values to
 * compare. The options hold pointers into the fixture, so a service must not be used once the
 * fixture is gone. firstTextTimeout is copied when the service is made and has to be set before
 * that, while resourceError is read at each resource check and may change later.
 */
#pragma once
// A model service over the scripted engine, with an injected environment and clock.
#include "common/Environment.h"
#include "common/MonotonicClock.h"
#include "model/LocalModelService.h"
#include "model/testing/ScriptedGenerationBackend.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace zorvy::testing {

constexpr std::uint64_t GiB = 1'073'741'824ull;

// Every event of a stream, and the message of the error it ended with (empty: none).
struct StreamResult {
    std::vector<ModelStreamEvent> events;
    std::string error;
};

// Events received before a ModelUnavailableError stay in the result next to its message. Other
// exception types are not caught and reach the test.
inline StreamResult drain(AsyncStream<ModelStreamEvent> stream) {
    StreamResult result;
    try {
        while (auto event = stream.next()) result.events.push_back(*event);
    } catch (const ModelUnavailableError& error) {
        result.error = error.message();
    }
    return result;
}

inline std::vector<std::string> describeAll(const std::vector<ModelStreamEvent>& events) {
    std::vector<std::string> lines;
    for (const auto& event : events) lines.push_back(describe(event));
    return lines;
}

inline ModelMessage userMessage(std::string text) { return {"user", std::move(text), std::nullopt}; }

class ServiceFixture : public ::testing::Test {
protected:
    ServiceFixture() {
        env.setPhysicalMemory(64 * GiB);
        backend->setLoaded(true);
    }

    std::shared_ptr<LocalModelService> makeService(std::filesystem::path folder = "/models/qwen3.5-4b-mlx-4bit") {
        LocalModelService::Options options;
        options.environment = &env;
        options.clock = &clock;
        options.discoverModels = [] { return std::vector<LocalModel>{}; };
        options.checkResources = [this] {
            // Counted before the throw, so a refused check raises the number too.
            ++resourceChecks;
            if (!resourceError.empty()) throw ModelUnavailableError(resourceError);
        };
        options.firstTextTimeoutSeconds = firstTextTimeout;
        return LocalModelService::create(std::move(folder), backend, options);
    }

    AsyncStream<ModelStreamEvent> ask(LocalModelService& service, std::string text, bool thinking = false,
                                      std::string requestId = "req", std::optional<int> maxTokens = std::nullopt,
                                      std::vector<std::filesystem::path> images = {},
                                      std::optional<int> contextLength = std::nullopt) {
        return service.streamChat({userMessage(std::move(text))}, "", requestId, maxTokens, "", images, contextLength,
                                  thinking);
    }

    FakeEnvironment env;
    ManualMonotonicClock clock;
    std::shared_ptr<ScriptedGenerationBackend> backend = std::make_shared<ScriptedGenerationBackend>();
    int resourceChecks = 0;
    std::string resourceError;
    double firstTextTimeout = 120;
};

}  // namespace zorvy::testing
