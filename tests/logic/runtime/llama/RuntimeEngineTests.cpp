// One whole turn through the real llama.cpp engine on the tiny generated model.
#include "../RuntimeTestSupport.h"
#include "model/llama/LlamaGenerationBackend.h"

#include <gtest/gtest.h>

namespace zorvy::testing {
namespace {

// Sets up its own runtime without the fixture, since the engine is real here. What the model
// writes cannot be predicted, so the test asks only for some text, no error and a Done at the end.
TEST(RuntimeEngineTest, TurnOnTheTinyModelEndsWithDone) {
    TempDir temp;
    FakeEnvironment env;
    env.setHome(temp.path());
    env.set("RERIZ_ODODI_STATE_DIR", (temp / "state").string());
    env.setPhysicalMemory(64ull << 30);

    NativeAgentRuntime::Options options;
    options.environment = &env;
    options.databasePath = temp / "app.db";
    options.modelServiceOptions.environment = &env;
    // A check that does not throw passes, so the machine's real resources have no say in the
    // result.
    options.modelServiceOptions.checkResources = [] {};
    options.deleteServerToken = [](std::int64_t) {};
    auto backend = std::make_shared<LlamaGenerationBackend>(LlamaBackendOptions{1, 512, LlamaSampling{}});
    NativeAgentRuntime runtime(backend, nullptr, options);

    // The model is expected next to the test binaries; this test does not create it.
    const auto folder = binaryDir() / "test-models" / "zorvy_tiny_chain_model";
    const LocalModel model("tiny", "zorvy_tiny_chain_model", folder, "llama", 1, "test");
    std::vector<ModelLoadPhase> phases;
    // Waiting on the future ends the loading before `phases` is read, and throws here if loading
    // failed.
    runtime.loadModel(model, [&](const ModelLoadPhase& p) { phases.push_back(p); }).get();
    ASSERT_EQ(phases.back(), ModelLoadPhase::ready());

    TurnRequest request;
    request.messages = {ModelMessage{"user", "Hello", std::nullopt}};
    request.selectedTool = ToolSelection::automatic;
    request.requestId = "e2e";
    auto stream = runtime.run(request);
    // The stream is moved to the reading thread, so the lambda has to be mutable for `next` to be
    // called on it.
    auto reader = std::async(std::launch::async, [stream = std::move(stream)]() mutable {
        TurnResult result;
        try {
            while (auto event = stream.next()) result.events.push_back(*event);
        } catch (const std::exception& error) {
            result.error = error.what();
        }
        return result;
    });
    // Joins the reader while `runtime`, `env` and `temp` still exist, and makes its result
    // readable on this thread.
    const TurnResult result = reader.get();
    EXPECT_EQ(result.error, "");
    EXPECT_TRUE(result.endedWithDone());
    EXPECT_FALSE(result.deltaText().empty());
}

}  // namespace
}  // namespace zorvy::testing
