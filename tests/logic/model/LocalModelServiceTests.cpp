// The model service itself: limits, the generation slot, cancellation of waiting callers,
// folder choice, loading, chat, the session registry and shutdown while generating.
#include "ServiceTestSupport.h"
#include "TestSupport.h"

#include <future>
#include <thread>

namespace zorvy::testing {
namespace {

using E = ModelStreamEvent;
using namespace std::chrono_literals;

TEST(LocalModelServiceLimitsTest, ClampsTokenAndContextLimits) {
    // A missing limit takes the default of 2048, but an explicit 0 is raised to 1, so 0 does not
    // mean "not set". Values are held between 1 and 8192.
    const std::pair<std::optional<int>, int> tokens[] = {{0, 1}, {-5, 1}, {100000, 8192}, {std::nullopt, 2048}, {300, 300}};
    for (const auto& [given, expected] : tokens) EXPECT_EQ(LocalModelService::clampedGenerationTokens(given), expected);
    // The same scheme with a range from 4096 to 196608 and a default of 32768.
    const std::pair<std::optional<int>, int> contexts[] = {
        {1000, 4096}, {500000, 196608}, {std::nullopt, 32768}, {50000, 50000}};
    for (const auto& [given, expected] : contexts) EXPECT_EQ(LocalModelService::clampedContextLength(given), expected);
}

TEST_F(ServiceFixture, EngineReceivesTheClampedTokenLimit) {
    auto service = makeService();
    // Goes through a real request, to show that the limit is applied on the way to the engine and
    // not only in the static function.
    drain(ask(*service, "a", false, "r", 0));
    drain(ask(*service, "b", false, "r", 100000));
    const auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].maxTokens, 1);
    EXPECT_EQ(requests[1].maxTokens, 8192);
}

TEST_F(ServiceFixture, SecondRequestWaitsForTheSlotThenRuns) {
    ScriptedReply held = ScriptedReply::text({"first"});
    // The first reply stays open until release(), which keeps the slot taken for as long as the
    // test needs.
    held.hold = true;
    backend->enqueue(held);
    backend->enqueue(ScriptedReply::text({"second"}));
    auto service = makeService();
    auto first = ask(*service, "one", false, "first");
    // Makes sure that the first request has taken the first scripted reply before a second one can
    // compete for it.
    backend->waitForRequests(1);

    // Asking blocks while the slot is taken, so it needs a thread of its own. The async policy
    // forces one; a deferred task would not start before get().
    auto second = std::async(std::launch::async, [&] { return drain(ask(*service, "two", false, "second")); });
    while (clock.waitCount() == 0) std::this_thread::yield();
    EXPECT_FALSE(service->cancel("second"));  // still waiting: not registered
    // The test waits for the second caller to be waiting on the clock before moving it, or the
    // step could come too early to count. At 19 seconds the caller is still within its limit of
    // 20.
    clock.advance(19s);
    backend->release();
    const StreamResult firstResult = drain(std::move(first));
    EXPECT_EQ(firstResult.error, "");
    const StreamResult result = second.get();
    EXPECT_EQ(result.error, "");
    EXPECT_EQ(describe(result.events.back()), "done(stop, 1)");
}

TEST_F(ServiceFixture, SecondRequestGivesUpAfterTwentySeconds) {
    backend->enqueue(ScriptedReply::blocking());
    auto service = makeService();
    auto first = ask(*service, "one");
    backend->waitForRequests(1);

    auto second = std::async(std::launch::async, [&] {
        // The refusal is thrown by the call itself and not delivered through a stream, so it is
        // caught inside the task and handed over as a string.
        try {
            ask(*service, "two");
            return std::string("no error");
        } catch (const ModelUnavailableError& error) {
            return error.message();
        }
    });
    while (clock.waitCount() == 0) std::this_thread::yield();
    // Reaching exactly 20 seconds is enough to give up.
    clock.advance(20s);
    EXPECT_EQ(second.get(), "The local model is already handling another request");
    EXPECT_EQ(backend->requests().size(), 1u);
    backend->release();
}

TEST_F(ServiceFixture, CancellingAWaitingCallerEndsItsWait) {
    backend->enqueue(ScriptedReply::blocking());
    auto service = makeService();
    auto first = ask(*service, "one", false, "first");
    backend->waitForRequests(1);

    auto callerCancel = std::make_shared<CancellationFlag>();
    auto second = std::async(std::launch::async, [&] {
        // The flag is the last argument and is shared by the test and the request. It works where
        // cancelling by id does not, as a waiting request is not registered yet.
        return drain(service->streamChat({userMessage("two")}, "", "second", std::nullopt, "", {}, std::nullopt, false,
                                         callerCancel));
    });
    while (clock.waitCount() == 0) std::this_thread::yield();
    // The clock is not advanced here, so the cancellation alone has to end the wait.
    callerCancel->cancel();
    const StreamResult result = second.get();
    // No context event comes first, because the request never got as far as running.
    EXPECT_EQ(describeAll(result.events), std::vector<std::string>{"done(cancelled, 0)"});
    EXPECT_EQ(backend->requests().size(), 1u);
    EXPECT_TRUE(service->cancel("first"));  // the running request is untouched until now
    EXPECT_EQ(describe(drain(std::move(first)).events.back()), "done(cancelled, 0)");
}

TEST_F(ServiceFixture, CallerCancellationAlsoStopsItsRunningRequest) {
    backend->enqueue(ScriptedReply::blocking());
    auto service = makeService();
    auto callerCancel = std::make_shared<CancellationFlag>();
    // The id is empty and cancel("") finds nothing, so the flag is the way to stop this request.
    auto stream = service->streamChat({userMessage("x")}, "", "", std::nullopt, "", {}, std::nullopt, false, callerCancel);
    backend->waitForRequests(1);
    callerCancel->cancel();
    EXPECT_EQ(describe(drain(std::move(stream)).events.back()), "done(cancelled, 0)");
}

TEST_F(ServiceFixture, ModelFolderChoice) {
    TempDir cwd;
    // Creates a service only to read the path it chose. The list of models stands in for a search
    // of the disk, and the environment is the fixture's own, so the host machine does not affect
    // the choice.
    auto choose = [&](std::optional<std::filesystem::path> given, std::vector<LocalModel> models) {
        LocalModelService::Options options;
        options.environment = &env;
        options.discoverModels = [models] { return models; };
        return LocalModelService::create(given, backend, options)->modelPath();
    };
    const auto model = [](const std::string& name) {
        return LocalModel("/r/" + name, name, "/r/" + name, "qwen3", 1, "Zorvy AI");
    };
    const std::vector<LocalModel> both = {model("qwen3.5-4b-mlx-4bit"), model("qwen3.5-9b-mlx-4bit")};

    // Memory decides between the two known models: 9B at 16 GiB, 4B at 8 GiB.
    env.setPhysicalMemory(16 * GiB);
    EXPECT_EQ(choose(std::nullopt, both), "/r/qwen3.5-9b-mlx-4bit");
    env.setPhysicalMemory(8 * GiB);
    EXPECT_EQ(choose(std::nullopt, both), "/r/qwen3.5-4b-mlx-4bit");
    // The folder name is compared with its case, so the upper-case one is no match and the first
    // model in the list is taken.
    EXPECT_EQ(choose(std::nullopt, {model("other"), model("QWEN3.5-4B-MLX-4BIT")}), "/r/other");
    // The variable wins over the models found, and a path given by the caller wins over the
    // variable.
    env.set("RERIZ_ODODI_MODEL_PATH", "/env/model");
    EXPECT_EQ(choose(std::nullopt, both), "/env/model");
    EXPECT_EQ(choose("/given", both), "/given");
    env.unset("RERIZ_ODODI_MODEL_PATH");
    // With nothing found, the fallback names the 9B folder even though memory is still set to 8
    // GiB.
    EXPECT_EQ(choose(std::nullopt, {}), std::filesystem::current_path() / "Models" / "qwen3.5-9b-mlx-4bit");
}

TEST_F(ServiceFixture, LoadingChecksResourcesOnlyWhenNotLoaded) {
    TempDir models;
    std::filesystem::create_directories(models / "m");
    auto service = makeService(models / "m");
    // Set while the model counts as loaded: if the check ran anyway, the next call would throw.
    resourceError = "The computer is too hot. Let it cool before using the model";
    service->ensureLoadedPublic();  // already loaded: no check
    EXPECT_EQ(resourceChecks, 0);

    backend->setLoaded(false);
    EXPECT_THROW(service->ensureLoadedPublic(), ModelUnavailableError);
    // The refusal comes before the engine is asked to load anything.
    EXPECT_TRUE(backend->loads().empty());
    resourceError.clear();
    // A failed load passes its message on and skips the warm-up, and the next call is free to try
    // again.
    backend->failNextLoad("weights unreadable");
    try {
        service->ensureLoadedPublic();
        FAIL();
    } catch (const ModelUnavailableError& error) {
        EXPECT_EQ(error.message(), "weights unreadable");
    }
    EXPECT_EQ(backend->warmUps(), 0);
    service->ensureLoadedPublic();
    EXPECT_TRUE(service->isLoaded());
    // The failed load and the good one both count, but only the good one was warmed up. The checks
    // add up to three: one refused, one before the failed load and one before the good load.
    EXPECT_EQ(backend->loads().size(), 2u);
    EXPECT_EQ(backend->warmUps(), 1);
    EXPECT_EQ(resourceChecks, 3);
}

TEST_F(ServiceFixture, MissingFolderIsReportedWithItsPath) {
    TempDir dir;
    // A plain file at the path must be reported just like a missing folder.
    writeFile(dir / "file", "x");
    backend->setLoaded(false);
    for (const auto& folder : {dir / "missing", dir / "file"}) {
        auto service = makeService(folder);
        try {
            service->ensureLoadedPublic();
            FAIL();
        } catch (const ModelUnavailableError& error) {
            EXPECT_EQ(error.message(), "Bundled model not found at " + folder.string());
        }
        // Takes the same failing path, so an exception that got out would fail the test.
        service->preload();  // errors ignored
    }
    EXPECT_TRUE(backend->loads().empty());
}

TEST_F(ServiceFixture, ChatCollectsTrimmedAnswerWithThinking) {
    auto service = makeService();
    // The thinking before the tag is dropped and the white space around the answer is trimmed.
    backend->enqueue(ScriptedReply::text({"idea</think>", "  The answer. \n"}));
    EXPECT_EQ(service->chat({userMessage("q")}, "", "", {}), "The answer.");
    EXPECT_TRUE(backend->requests().back().enableThinking);
    // White space alone ends in the empty-response error, not in an empty string.
    backend->enqueue(ScriptedReply::text({" \n\t "}));
    try {
        service->chat({userMessage("q")}, "", "", {});
        FAIL();
    } catch (const ModelUnavailableError& error) {
        EXPECT_EQ(error.message(), "The local model returned an empty response");
    }
}

TEST_F(ServiceFixture, SessionRegistry) {
    auto service = makeService();
    try {
        service->registerSession("");
        FAIL();
    } catch (const ModelUnavailableError& error) {
        EXPECT_EQ(error.message(), "Missing session id");
    }
    EXPECT_THROW(service->heartbeatSession(""), ModelUnavailableError);
    service->registerSession("old");
    clock.advance(2s);
    service->registerSession("new");
    // Together with the step before, this puts the two sessions on either side of the expiry limit
    // without any real waiting.
    clock.advance(119s);
    EXPECT_EQ(service->activeSessionCount(), 1);  // "old" is 121 s old, "new" 119 s
    service->heartbeatSession("new");
    // Closing an id that is not registered is ignored, as the unchanged count shows.
    service->closeSession("unknown");
    EXPECT_EQ(service->activeSessionCount(), 1);
    service->closeSession("new");
    EXPECT_EQ(service->activeSessionCount(), 0);
}

TEST_F(ServiceFixture, RegistrationLoadsTheModelInTheBackground) {
    TempDir models;
    std::filesystem::create_directories(models / "m");
    // Registration has something to load only if the engine starts out unloaded.
    backend->setLoaded(false);
    auto service = makeService(models / "m");
    service->registerSession("s");
    service->registerSession("t");  // one background load at a time
    while (!service->isLoaded()) std::this_thread::yield();
    service.reset();  // joins the background load
    EXPECT_EQ(backend->loads().size(), 1u);
    // Loading through registration skips the resource check that ensureLoadedPublic makes.
    EXPECT_EQ(resourceChecks, 0);
}

TEST_F(ServiceFixture, UnloadStopsAndJoinsARunningGeneration) {
    backend->enqueue(ScriptedReply::blocking());
    auto service = makeService();
    auto stream = ask(*service, "hi");
    backend->waitForRequests(1);
    // The scripted reply would not end by itself, so unload has to stop the run before it can wait
    // for it. The stream stays readable afterwards and still delivers its final event.
    service->unload();
    EXPECT_FALSE(service->isLoaded());
    EXPECT_EQ(backend->unloads(), 1);
    EXPECT_EQ(describe(drain(std::move(stream)).events.back()), "done(cancelled, 0)");
}

TEST_F(ServiceFixture, StreamKeepsTheServiceAliveUntilItEnds) {
    backend->enqueue(ScriptedReply::text({"late"}));
    // The handle from makeService is a temporary that is gone after this line, so only the stream
    // can keep the service alive while it is drained.
    auto stream = ask(*makeService(), "hi");
    EXPECT_EQ(describe(drain(std::move(stream)).events.back()), "done(stop, 1)");
}

}  // namespace
}  // namespace zorvy::testing
