// Choosing and loading the local model, reported phases, and the model state of the runtime.
#include "RuntimeTestSupport.h"

#include <gmock/gmock.h>

namespace zorvy::testing {
namespace {

using ::testing::ElementsAre;

// Follows the runtime as it selects, loads, swaps and unloads models, checking the phases it
// reports, the backend's unload count and the model it names as current. Selection and loading are
// separate states: a model can be current and yet not loaded, for instance after a failed load.
// Models are compared by value, which decides whether a request keeps the loaded one or swaps it.
class ModelLifecycleTest : public RuntimeFixture {
protected:
    // Returns the phases seen up to the end or the failure, with the error's text in `error` when
    // asked for. Waiting on the future inside the function matters, since the callback writes to a
    // local vector.
    std::vector<ModelLoadPhase> load(const LocalModel& m, std::string* error = nullptr) {
        std::vector<ModelLoadPhase> phases;
        try {
            runtime().loadModel(m, [&](const ModelLoadPhase& p) { phases.push_back(p); }).get();
        } catch (const std::exception& e) {
            if (error) *error = e.what();
        }
        return phases;
    }
};

TEST_F(ModelLifecycleTest, FreshRuntimeHasNoModel) {
    EXPECT_FALSE(runtime().isModelLoaded().get());
    EXPECT_EQ(runtime().currentModel(), std::nullopt);
}

TEST_F(ModelLifecycleTest, PreparingTheSameModelTwiceKeepsItsService) {
    runtime().prepare(model("a")).get();
    runtime().prepare(model("a")).get();
    EXPECT_EQ(backend->unloads(), 0);
    EXPECT_EQ(runtime().currentModel(), model("a"));
}

TEST_F(ModelLifecycleTest, PreparingAnotherModelUnloadsTheOldOneFirst) {
    runtime().prepare(model("a")).get();
    runtime().prepare(model("b")).get();
    EXPECT_EQ(backend->unloads(), 1);
    EXPECT_EQ(runtime().currentModel(), model("b"));
}

// The name is the same and the directory differs, so comparing names alone would wrongly keep the
// old service.
TEST_F(ModelLifecycleTest, ModelWithAnyFieldChangedCountsAsAnother) {
    runtime().prepare(model("a")).get();
    LocalModel moved = model("a");
    moved.directory = temp / "elsewhere";
    runtime().prepare(moved).get();
    EXPECT_EQ(backend->unloads(), 1);
}

// Three loads in a row: the first has nothing to unload, the second finds its model loaded and
// reports just ready, the third passes through all three phases.
TEST_F(ModelLifecycleTest, ReportedPhases) {
    backend->setLoaded(false);
    EXPECT_THAT(load(model("a")), ElementsAre(ModelLoadPhase::loading(model("a")), ModelLoadPhase::ready()));
    EXPECT_THAT(load(model("a")), ElementsAre(ModelLoadPhase::ready()));
    EXPECT_THAT(load(model("b")), ElementsAre(ModelLoadPhase::unloading(model("a")),
                                              ModelLoadPhase::loading(model("b")), ModelLoadPhase::ready()));
    EXPECT_TRUE(runtime().isModelLoaded().get());
}

TEST_F(ModelLifecycleTest, FailedLoadLeavesTheNewModelSelectedAndUnloaded) {
    backend->setLoaded(false);
    load(model("a"));
    // Set after the first load so that it hits the second. By then the old model is already
    // unloaded, and it is not brought back.
    resourceError = "Not enough free memory";
    std::string error;
    EXPECT_THAT(load(model("b"), &error),
                ElementsAre(ModelLoadPhase::unloading(model("a")), ModelLoadPhase::loading(model("b"))));
    EXPECT_EQ(error, "Not enough free memory");
    EXPECT_EQ(runtime().currentModel(), model("b"));
    EXPECT_FALSE(runtime().isModelLoaded().get());
}

// Two unloading phases are equal when their models are, and an absent model equals another absent
// one.
TEST_F(ModelLifecycleTest, PhaseEquality) {
    EXPECT_EQ(ModelLoadPhase::unloading(std::nullopt), ModelLoadPhase::unloading(std::nullopt));
    EXPECT_NE(ModelLoadPhase::unloading(std::nullopt), ModelLoadPhase::unloading(model("a")));
    EXPECT_NE(ModelLoadPhase::unloading(std::nullopt), ModelLoadPhase::ready());
    EXPECT_EQ(ModelLoadPhase::ready(), ModelLoadPhase::ready());
}

TEST_F(ModelLifecycleTest, ChangingTheModelWhileATurnGeneratesStopsThatGenerationFirst) {
    runtime().prepare(model("a")).get();
    backend->enqueue(ScriptedReply::blocking());
    auto turn = consume(request("hi"));
    // Makes sure the generation is running before the model is changed; without the wait the swap
    // could come before the turn has started.
    backend->waitForRequests(1);
    runtime().prepare(model("b")).get();  // unload stops and joins the running generation
    const TurnResult result = turn.get();
    // The stopped generation ends like a Stop: no text, no error, then done.
    EXPECT_EQ(result.error, "");
    EXPECT_THAT(result.lines(), ElementsAre("status: Thinking locally\u2026", "done"));
    EXPECT_EQ(runtime().currentModel(), model("b"));
}

TEST_F(ModelLifecycleTest, RunAfterPrepareWorksWhetherOrNotTheModelIsLoaded) {
    // The backend starts out unloaded, so the turn has to work from a model that was merely
    // prepared.
    backend->setLoaded(false);
    runtime().prepare(model("a")).get();
    backend->enqueue(ScriptedReply::text({"Hi."}));
    const TurnResult result = runTurn(request("hi"));
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(result.deltaText(), "Hi.");
}

}  // namespace
}  // namespace zorvy::testing
