// Prompt reuse in the llama.cpp engine: every request on an engine that keeps its last
// context gives exactly what the same request gives on an engine that starts cold, while
// the metrics show how much of the prompt came from the cache.
#include "TestSupport.h"
#include "common/Environment.h"
#include "common/Text.h"
#include "model/LocalModelService.h"
#include "model/llama/LlamaGenerationBackend.h"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace zorvy {
namespace {

using namespace std::chrono_literals;

std::filesystem::path reuseModelFolder(const std::string& name) { return testing::binaryDir() / "test-models" / name; }

// Random weights: every token attends to the whole prompt, so a cache that holds the
// wrong tokens or positions changes the reply.
const std::filesystem::path kModel = reuseModelFolder("zorvy_tiny_random_model");
constexpr int kTokens = 8;

struct Reply {
    std::string text;
    std::optional<std::string> finishReason;
    ModelGenerationMetrics metrics;
};

Reply collectReply(AsyncStream<GenerationChunk> stream) {
    Reply reply;
    while (auto chunk = stream.next()) {
        reply.text += chunk->text;
        if (chunk->finishReason) reply.finishReason = chunk->finishReason;
        if (chunk->metrics) reply.metrics = *chunk->metrics;
    }
    return reply;
}

// Small prompt steps, so a prompt takes several and reuse starts inside one.
LlamaBackendOptions options(std::chrono::milliseconds keep = 10min, const Environment* env = nullptr, int batch = 16,
                            const MonotonicClock* clock = nullptr) {
    return LlamaBackendOptions{
        .threads = 1, .promptBatch = batch, .sampling = {}, .keepContextFor = keep, .environment = env, .clock = clock};
}

ModelMessage msg(std::string role, std::string content) { return {std::move(role), std::move(content), std::nullopt}; }

const ModelMessage kSystem = msg("system", "You are a careful assistant. Answer briefly and check every step twice.");
const std::vector<ModelMessage> kChatA = {kSystem, msg("user", "Which river runs through the old town?")};
const std::vector<ModelMessage> kChatB = {kSystem, msg("user", "Plan a quiet weekend by the lake, please.")};

std::vector<ModelMessage> extended(std::vector<ModelMessage> messages, const std::string& reply, const std::string& next) {
    messages.push_back(msg("assistant", reply));
    messages.push_back(msg("user", next));
    return messages;
}

struct Request {
    std::vector<ModelMessage> messages;
    int kvSize = 2048;
    bool thinking = true;
};

// A cold engine (nothing kept) answers every request of a case for comparison.
class PromptReuseTest : public ::testing::Test {
protected:
    void SetUp() override {
        cold.load(kModel);
        warm.load(kModel);
    }
    // Cold replies are computed once per distinct request.
    Reply coldReply(const Request& r) {
        for (const auto& [request, reply] : coldReplies) {
            if (request.messages == r.messages && request.kvSize == r.kvSize && request.thinking == r.thinking) return reply;
        }
        Reply reply = collectReply(cold.generate(r.messages, kTokens, {}, false, r.kvSize, r.thinking));
        coldReplies.emplace_back(r, reply);
        return reply;
    }
    Reply warmReply(const Request& r) { return collectReply(warm.generate(r.messages, kTokens, {}, false, r.kvSize, r.thinking)); }
    // The warm reply, checked against the cold one.
    Reply same(const Request& r) {
        const Reply expected = coldReply(r);
        EXPECT_EQ(expected.metrics.reusedPromptTokens, 0);
        Reply got = warmReply(r);
        EXPECT_EQ(got.text, expected.text);
        EXPECT_EQ(got.finishReason, expected.finishReason);
        EXPECT_EQ(got.metrics.promptTokens, expected.metrics.promptTokens);
        EXPECT_EQ(got.metrics.generationTokens, expected.metrics.generationTokens);
        return got;
    }

    LlamaGenerationBackend cold{options(0ms)};
    std::vector<std::pair<Request, Reply>> coldReplies;
    LlamaGenerationBackend warm{options()};
};

TEST_F(PromptReuseTest, TheModelReadsThePromptSoReuseIsVisible) {
    // Guards the fixture: different prompts give different replies on this model.
    EXPECT_NE(coldReply({kChatA}).text, coldReply({kChatB}).text);
}

TEST_F(PromptReuseTest, EachRequestOfASequenceGivesTheColdResult) {
    const Request first{kChatA};
    const std::string firstText = coldReply(first).text;
    const Request round2{extended(kChatA, firstText, "Tool result: the Ankhor canal, 3 km long.")};
    const Request divergent{extended(kChatA, "A different earlier answer.", "Tool result: the Ankhor canal, 3 km long.")};
    // The prompt of `first` with thinking on ends exactly where the assistant turn begins.
    const int sharedWithDivergent = coldReply(first).metrics.promptTokens;
    // A cache with room for three generated tokens: the request stops there, however large
    // the kept cache that serves it.
    const Request tight{kChatA, sharedWithDivergent + 4};
    ASSERT_EQ(coldReply(tight).finishReason, "length");
    ASSERT_LT(coldReply(tight).metrics.generationTokens, kTokens);

    // Expected reuse: none; some, but not the whole prompt; all of the prompt but its last
    // token (decoded again for its logits); or exactly n >= 0 tokens.
    constexpr int kNone = -1, kSome = -2, kAllButLast = -3;
    struct Step {
        const char* name;
        Request request;
        int reused;
    };
    const std::vector<std::vector<Step>> cases = {
        {{"first", first, kNone}, {"extends it", round2, kSome}, {"extends it again", round2, kAllButLast}},
        {{"first", round2, kNone}, {"diverges in the middle", divergent, sharedWithDivergent}},
        {{"long", round2, kNone}, {"shorter prefix", first, kAllButLast}},
        {{"first", first, kNone}, {"larger cache", {kChatA, 4096}, kNone}, {"same size again", {kChatA, 4096}, kAllButLast}},
        {{"large cache", {round2.messages, 4096}, kNone},
         {"smaller cache", first, kAllButLast},
         {"smaller and extended", round2, kSome},
         {"tight cache", tight, kAllButLast},
         {"diverging in a smaller cache", {divergent.messages, 1024}, sharedWithDivergent}},
        {{"chat A", first, kNone}, {"chat B", {kChatB}, kSome}, {"chat A again", round2, kSome}},
        {{"thinking on", first, kNone}, {"thinking off", {kChatA, 2048, false}, kSome}},
    };
    for (const auto& steps : cases) {
        warm.releaseKeptContext();
        for (const auto& step : steps) {
            SCOPED_TRACE(step.name);
            const Reply reply = same(step.request);
            const auto reused = reply.metrics.reusedPromptTokens;
            const auto prompt = reply.metrics.promptTokens;
            switch (step.reused) {
                case kNone: EXPECT_EQ(reused, 0); break;
                case kSome:
                    EXPECT_GT(reused, 0);
                    EXPECT_LT(reused, prompt - 1);
                    break;
                case kAllButLast: EXPECT_EQ(reused, prompt - 1); break;
                default: EXPECT_EQ(reused, step.reused);
            }
        }
    }
}

TEST_F(PromptReuseTest, CancelledAndFailedGenerationsLeaveACacheThatStillGivesColdResults) {
    const std::string firstText = coldReply({kChatA}).text;
    // Long enough that its prompt takes many 16-token steps.
    std::string longResult = "Tool result:";
    for (int i = 0; i < 40; ++i) longResult += " row " + std::to_string(i) + " of the canal survey is complete;";
    const Request round2{extended(kChatA, firstText, longResult)};

    for (const auto pause : {0ms, 3ms}) {
        SCOPED_TRACE(pause.count());
        warm.releaseKeptContext();
        same({kChatA});
        {
            // Mid-prompt (or before it starts): the stream goes away while the prompt decodes.
            auto stream = warm.generate(round2.messages, kTokens, {}, false, round2.kvSize, true);
            std::this_thread::sleep_for(pause);
        }
        same(round2);
        {
            // Mid-generation: stop after the first pieces of text.
            auto stream = warm.generate(extended(round2.messages, "Noted.", "And the bridges?"), 1000, {}, false,
                                        round2.kvSize, true);
            ASSERT_TRUE(stream.next());
            ASSERT_TRUE(stream.next());
        }
        const Reply after = same({extended(round2.messages, "Noted.", "And the bridges?")});
        EXPECT_GT(after.metrics.reusedPromptTokens, 0);
    }

    // A prompt too large for its cache fails before the kept context is touched.
    EXPECT_THROW(collectReply(warm.generate(round2.messages, kTokens, {}, false, 32, true)), ModelUnavailableError);
    const Reply prefix = same({kChatA});
    EXPECT_EQ(prefix.metrics.reusedPromptTokens, prefix.metrics.promptTokens - 1);
}

// The warm-up keeps its context at the size the runtime's requests get, with an empty cache:
// the first request of a chat makes no context of its own yet decodes its whole prompt, as a
// cold start does.
TEST_F(PromptReuseTest, TheWarmUpLeavesAnEmptyContextOfTheDefaultRequestSizeForTheFirstRequest) {
    const int defaultSize = LocalModelService::defaultRequestKvSize();
    ASSERT_EQ(defaultSize, 4096);
    EXPECT_EQ(warm.keptContextSize(), std::nullopt);

    // At the default size and at the smallest one: served by the warm-up's context, nothing
    // of the warm-up's own prompt reused.
    for (const int size : {defaultSize, LocalModelService::minRuntimeKvTokens}) {
        warm.warmUp();
        EXPECT_EQ(warm.keptContextSize(), defaultSize) << size;
        EXPECT_EQ(same({kChatA, size}).metrics.reusedPromptTokens, 0) << size;
        EXPECT_EQ(warm.keptContextSize(), defaultSize) << size;
    }

    // One that needs a larger cache makes its own context.
    warm.warmUp();
    EXPECT_EQ(same({kChatA, 2 * defaultSize}).metrics.reusedPromptTokens, 0);
    EXPECT_EQ(warm.keptContextSize(), 2 * defaultSize);

    // A warm-up with nothing loaded does nothing.
    warm.unload();
    warm.warmUp();
    EXPECT_EQ(warm.keptContextSize(), std::nullopt);
}

TEST_F(PromptReuseTest, TheKeptContextIsReleasedByUnloadAndByLoadingAModel) {
    const Request first{kChatA};
    same(first);
    EXPECT_EQ(same(first).metrics.reusedPromptTokens, same(first).metrics.promptTokens - 1);

    warm.unload();
    warm.load(kModel);
    EXPECT_EQ(same(first).metrics.reusedPromptTokens, 0);

    warm.load(reuseModelFolder("zorvy_tiny_chain_model"));  // another model replaces the kept context
    warm.load(kModel);
    EXPECT_EQ(same(first).metrics.reusedPromptTokens, 0);
}

TEST(PromptReuseReleaseTest, IdleTimeAndLowMemoryReleaseTheKeptContext) {
    // Without an injected environment the engine reads the system's own figures.
    const auto available = Environment::process().availableMemory();
    const auto physical = Environment::process().physicalMemory();
    ASSERT_TRUE(available && physical);
    EXPECT_GT(*available, 0u);
    EXPECT_LE(*available, *physical);

    FakeEnvironment env;
    env.setPhysicalMemory(1000);
    env.setAvailableMemory(500);
    // The idle time passes on a manual clock: the pause between the requests is exactly
    // what the clock moved, however the threads are scheduled.
    ManualMonotonicClock clock;
    const Request first{kChatA};
    const auto reusedOnSecondRequest = [&](LlamaGenerationBackend& engine, std::chrono::milliseconds pause) {
        if (!engine.isLoaded()) engine.load(kModel);
        engine.releaseKeptContext();
        collectReply(engine.generate(first.messages, kTokens, {}, false, first.kvSize, true));
        if (pause.count() > 0) {
            // The clock moves once the engine has kept the context and waits idle on it.
            const long waits = clock.waitCount();
            const auto deadline = std::chrono::steady_clock::now() + testing::kHangGuard;
            while (clock.waitCount() == waits && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(1ms);
        }
        clock.advance(pause);
        return collectReply(engine.generate(first.messages, kTokens, {}, false, first.kvSize, true)).metrics.reusedPromptTokens;
    };

    LlamaGenerationBackend briefly(options(500ms, &env, 16, &clock));
    EXPECT_GT(reusedOnSecondRequest(briefly, 0ms), 0);
    EXPECT_EQ(reusedOnSecondRequest(briefly, 1500ms), 0);

    // The warm-up's context goes the same way; the request after it answers as a cold engine.
    {
        LlamaGenerationBackend coldEngine(options(0ms, &env, 16, &clock));
        coldEngine.load(kModel);
        const Reply expected = collectReply(coldEngine.generate(first.messages, kTokens, {}, false, first.kvSize, true));
        const long waits = clock.waitCount();
        briefly.warmUp();
        const auto deadline = std::chrono::steady_clock::now() + testing::kHangGuard;
        while (clock.waitCount() == waits && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(1ms);
        clock.advance(1500ms);
        const Reply after = collectReply(briefly.generate(first.messages, kTokens, {}, false, first.kvSize, true));
        EXPECT_EQ(after.metrics.reusedPromptTokens, 0);
        EXPECT_EQ(after.text, expected.text);
        EXPECT_EQ(after.finishReason, expected.finishReason);
    }

    LlamaGenerationBackend engine(options(10min, &env, 16, &clock));
    env.setAvailableMemory(199);  // 19.9 % free: below the resource check's 20 %
    EXPECT_EQ(reusedOnSecondRequest(engine, 0ms), 0);
    env.setAvailableMemory(200);
    EXPECT_GT(reusedOnSecondRequest(engine, 0ms), 0);

    LlamaGenerationBackend keepsNothing(options(0ms, &env, 16, &clock));
    EXPECT_EQ(reusedOnSecondRequest(keepsNothing, 0ms), 0);
}

// Through the service: the second round of a tool turn streams what a cold engine streams,
// and its metrics event reports the reused prompt.
TEST(PromptReuseServiceTest, ASecondRoundThroughTheServiceMatchesTheColdEngine) {
    LocalModelService::Options serviceOptions;
    serviceOptions.checkResources = [] {};
    struct Turn {
        std::string answer;
        std::int64_t reused = 0;
    };
    const auto round = [](LocalModelService& service, const std::vector<ModelMessage>& messages) {
        auto stream = service.streamChat(messages, "", "r", kTokens, "", {}, std::nullopt, false);
        Turn turn;
        while (auto event = stream.next()) {
            if (const auto* d = event->as<ModelStreamEvent::Delta>()) turn.answer += d->text;
            if (const auto* m = event->as<ModelStreamEvent::Metrics>()) turn.reused = m->metrics.reusedPromptTokens;
        }
        return turn;
    };
    auto warm = LocalModelService::create(kModel, std::make_shared<LlamaGenerationBackend>(options(10min, nullptr, 128)),
                                          serviceOptions);
    auto cold = LocalModelService::create(kModel, std::make_shared<LlamaGenerationBackend>(options(0ms, nullptr, 128)),
                                          serviceOptions);
    const std::vector<ModelMessage> first = {msg("user", "Which river runs through the old town?")};

    const Turn coldFirst = round(*cold, first);
    const Turn warmFirst = round(*warm, first);
    EXPECT_EQ(warmFirst.answer, coldFirst.answer);
    EXPECT_EQ(warmFirst.reused, 0);
    // A service whose load ran the warm-up serves its first request (cache size 2048) from the
    // warm-up's emptied context of the default request size, decoding the whole prompt.
    auto warmedUpEngine = std::make_shared<LlamaGenerationBackend>(options(10min, nullptr, 128));
    auto warmedUp = LocalModelService::create(kModel, warmedUpEngine, serviceOptions);
    warmedUp->ensureLoadedPublic();
    const Turn warmedUpFirst = round(*warmedUp, first);
    EXPECT_EQ(warmedUpFirst.answer, coldFirst.answer);
    EXPECT_EQ(warmedUpFirst.reused, 0);
    EXPECT_EQ(warmedUpEngine->keptContextSize(), LocalModelService::defaultRequestKvSize());
    warmedUp->unload();

    const auto second = extended(first, coldFirst.answer, "Tool result: the Ankhor canal.");
    const Turn coldSecond = round(*cold, second);
    const Turn warmSecond = round(*warm, second);
    EXPECT_EQ(warmSecond.answer, coldSecond.answer);
    EXPECT_EQ(coldSecond.reused, 0);
    EXPECT_GT(warmSecond.reused, LocalModelService::tokenCount(LocalModelService::systemPrompt()) / 4);
    warm->unload();
    cold->unload();
}

}  // namespace
}  // namespace zorvy
