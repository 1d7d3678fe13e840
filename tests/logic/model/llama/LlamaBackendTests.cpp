// The llama.cpp engine on the tiny generated models: loading, chat template, streaming,
// finish reasons, cancellation, and the whole service over it.
#include "TestSupport.h"
#include "common/Text.h"
#include "model/LocalModelService.h"
#include "model/llama/LlamaGenerationBackend.h"
#include "model/llama/LocalModelRuntime.h"

#include <gtest/gtest.h>

#include <atomic>
#include <mutex>

namespace zorvy {

// How gtest shows a plan in a failed comparison.
inline void PrintTo(const DecodingPlan& plan, std::ostream* out) {
    *out << plan.threads << " thread(s), " << (plan.spin ? "spinning" : "sleeping");
}
namespace {

std::filesystem::path modelFolder(const std::string& name) { return testing::binaryDir() / "test-models" / name; }

struct Collected {
    std::vector<std::string> texts;
    std::optional<std::string> finishReason;
    std::optional<ModelGenerationMetrics> metrics;
    std::string joined() const { return text::join(texts, ""); }
};

Collected collect(AsyncStream<GenerationChunk> stream) {
    Collected result;
    while (auto chunk = stream.next()) {
        if (!chunk->text.empty()) result.texts.push_back(chunk->text);
        if (chunk->finishReason) result.finishReason = chunk->finishReason;
        if (chunk->metrics) result.metrics = chunk->metrics;
    }
    return result;
}

const std::vector<ModelMessage> kPrompt = {{"system", "You are terse.", std::nullopt},
                                           {"user", "Say something.", std::nullopt}};

class LlamaBackendTest : public ::testing::Test {
protected:
    LlamaGenerationBackend backend{LlamaBackendOptions{1, 512}};
};

TEST_F(LlamaBackendTest, GenerateBeforeLoadThrowsAndLoadNeedsWeights) {
    EXPECT_FALSE(backend.isLoaded());
    try {
        backend.generate(kPrompt, 4, {}, false, 2048, false);
        FAIL() << "expected an error";
    } catch (const ModelUnavailableError& error) {
        EXPECT_EQ(error.message(), "The local model is not loaded");
    }
    testing::TempDir empty;
    testing::writeFile(empty / "config.json", "{}");
    EXPECT_THROW(backend.load(empty.path()), ModelUnavailableError);
    EXPECT_FALSE(backend.isLoaded());
    backend.warmUp();  // nothing loaded: returns at once
    backend.unload();
    backend.unload();
    EXPECT_FALSE(backend.isLoaded());
}

TEST_F(LlamaBackendTest, ChatTemplateReceivesTheThinkingSwitch) {
    backend.load(modelFolder("zorvy_tiny_chain_model"));
    const std::string on = backend.renderPrompt(kPrompt, true);
    const std::string off = backend.renderPrompt(kPrompt, false);
    EXPECT_EQ(on, "<|im_start|>system\nYou are terse.<|im_end|>\n<|im_start|>user\nSay something.<|im_end|>\n"
                  "<|im_start|>assistant\n");
    EXPECT_EQ(off, on + "<think>\n\n</think>\n\n");
}

TEST_F(LlamaBackendTest, StreamsUntilTheModelStopsWithSpecialTokensAndWholeCharacters) {
    backend.load(modelFolder("zorvy_tiny_chain_model"));
    backend.warmUp();
    const Collected reply = collect(backend.generate(kPrompt, 64, {}, false, 2048, false));
    EXPECT_EQ(reply.joined(), " Hmm</think> Hello world\xC3\xA9");
    for (const auto& piece : reply.texts) EXPECT_TRUE(text::isValidUtf8(piece)) << piece;
    ASSERT_TRUE(reply.metrics);
    EXPECT_EQ(reply.finishReason, "stop");
    EXPECT_EQ(reply.metrics->stopReason, "stop");
    EXPECT_EQ(reply.metrics->generationTokens, 6);
    EXPECT_GT(reply.metrics->promptTokens, 10);
}

TEST_F(LlamaBackendTest, TokenLimitEndsWithLength) {
    backend.load(modelFolder("zorvy_tiny_loop_model"));
    const Collected reply = collect(backend.generate(kPrompt, 5, {}, true, std::nullopt, true));
    EXPECT_EQ(reply.joined(), " la la la la la");
    EXPECT_EQ(reply.finishReason, "length");
    ASSERT_TRUE(reply.metrics);
    EXPECT_EQ(reply.metrics->generationTokens, 5);
}

// The first text goes out at once; later text waits for the interval (here longer than any
// run) and goes out at the end; with no interval every token's text is a chunk of its own.
TEST(LlamaTextIntervalTest, TextAfterTheFirstIsGatheredForTheInterval) {
    const struct {
        std::chrono::milliseconds interval;
        std::vector<std::string> chunks;
    } cases[] = {{std::chrono::hours(1), {" la", " la la la la"}},
                 {std::chrono::milliseconds(0), {" la", " la", " la", " la", " la"}}};
    for (const auto& c : cases) {
        LlamaBackendOptions options{1, 512};
        options.textInterval = c.interval;
        LlamaGenerationBackend backend(options);
        backend.load(modelFolder("zorvy_tiny_loop_model"));
        const Collected reply = collect(backend.generate(kPrompt, 5, {}, false, 2048, false));
        EXPECT_EQ(reply.texts, c.chunks) << c.interval.count();
        ASSERT_TRUE(reply.metrics);
        EXPECT_EQ(reply.metrics->generationTokens, 5);
    }
}

TEST_F(LlamaBackendTest, DroppingTheStreamStopsTheGenerationAndUnloadJoinsIt) {
    backend.load(modelFolder("zorvy_tiny_loop_model"));
    {
        auto stream = backend.generate(kPrompt, 1'000'000, {}, false, 8192, false);
        ASSERT_TRUE(stream.next());
    }
    auto stream = backend.generate(kPrompt, 1'000'000, {}, false, 8192, false);
    ASSERT_TRUE(stream.next());
    backend.unload();  // aborts and joins the running generation
    std::optional<std::string> finish;
    while (auto chunk = stream.next()) {
        if (chunk->finishReason) finish = chunk->finishReason;
    }
    EXPECT_EQ(finish, "cancelled");
    EXPECT_FALSE(backend.isLoaded());
}

TEST_F(LlamaBackendTest, ImagesForAUserTurnEndTheStreamWithAnError) {
    backend.load(modelFolder("zorvy_tiny_chain_model"));
    auto stream = backend.generate(kPrompt, 8, {"/tmp/picture.png"}, false, 2048, false);
    EXPECT_THROW(collect(std::move(stream)), ModelUnavailableError);
    // Without a user turn the images are not sent.
    const Collected reply =
        collect(backend.generate({{"system", "Only a system turn.", std::nullopt}}, 64, {"/tmp/picture.png"}, false, 2048, false));
    EXPECT_EQ(reply.finishReason, "stop");
}

// Processors as busy as a test says: four of eight online ones allowed, each idle or busy
// with others' work between two looks; others' tasks may run on the processors this process
// may not use, and the looks may be later than the steady clock says.
class ScriptedProcessors final : public ProcessorMonitor {
public:
    void setBusy(bool busy) { busy_ = busy; }
    void setOthersElsewhere(bool elsewhere) { elsewhere_ = elsewhere; }
    // Busy processors whose work comes and goes, so that a lone look sees no other task.
    void setSeenIdleAtOnce(bool idle) { seenIdle_ = idle; }
    void passTime(std::chrono::milliseconds by) {
        std::lock_guard lock(mutex_);
        passed_ += by;
    }
    std::vector<int> allowedProcessors() const override { return {0, 1, 2, 3}; }
    int onlineProcessors() const override { return 8; }
    int physicalCores(const std::vector<int>& allowed) const override { return static_cast<int>(allowed.size()); }
    ProcessorSample sample() const override {
        std::lock_guard lock(mutex_);
        ticks_ += 10;
        if (!busy_) idle_ += 10;
        ProcessorSample out;
        for (int cpu = 0; cpu < 8; ++cpu) out.processors[cpu] = {idle_, ticks_};
        out.runnable = (busy_ || elsewhere_) && !seenIdle_ ? 9 : 1;
        out.at = std::chrono::steady_clock::now() + passed_;
        return out;
    }

private:
    std::atomic<bool> busy_{false};
    std::atomic<bool> elsewhere_{false};
    std::atomic<bool> seenIdle_{false};
    std::chrono::milliseconds passed_{0};
    mutable std::mutex mutex_;
    mutable std::uint64_t ticks_ = 0;
    mutable std::uint64_t idle_ = 0;
};

// Busy processors get one decoding thread that never spins, free ones one each; a fixed count
// stays but stops spinning when the processors are busy. The reply is the same on every plan.
// A reply seconds after the last look counts the processors that sat idle since then; one
// right after the warm-up keeps the warm-up's plan.
TEST(LlamaThreadChoiceTest, ThreadsFollowTheFreeProcessorsAndTheReplyStaysTheSame) {
    // `later`: the reply starts that long after the warm-up, as a user's first message does.
    // Tasks running elsewhere on the machine leave this process's idle processors free; a
    // lone look right after the warm-up would charge them to this process's processors.
    const struct {
        bool busy;
        int fixed;
        DecodingPlan plan;
        bool othersElsewhere = false;
        std::chrono::milliseconds later{0};
    } cases[] = {{false, 0, {4, true}},
                 {true, 0, {1, false}},
                 {true, 2, {2, false}},
                 {false, 2, {2, true}},
                 {false, 0, {4, true}, true, std::chrono::seconds(5)},
                 {true, 0, {1, false}, false, std::chrono::seconds(5)},
                 {false, 0, {4, true}, true}};
    std::optional<std::string> firstReply;
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << (c.busy ? "busy" : "idle") << ", fixed " << c.fixed << ", others elsewhere "
                                          << c.othersElsewhere << ", " << c.later.count() << " ms later");
        ScriptedProcessors processors;
        processors.setBusy(c.busy);
        ManualMonotonicClock clock;  // standing still: every plan is the one the reply started on
        LlamaBackendOptions options{c.fixed, 512};
        options.processors = &processors;
        options.clock = &clock;
        LlamaGenerationBackend backend(options);
        EXPECT_FALSE(backend.lastDecodingPlan());
        backend.load(modelFolder("zorvy_tiny_random_model"));
        backend.warmUp();
        processors.setOthersElsewhere(c.othersElsewhere);
        processors.passTime(c.later);
        const Collected reply = collect(backend.generate(kPrompt, 24, {}, false, 2048, false));
        EXPECT_EQ(backend.lastDecodingPlan(), c.plan);
        ASSERT_TRUE(reply.metrics);
        EXPECT_EQ(reply.metrics->generationTokens, 24);
        if (!firstReply) firstReply = reply.joined();
        EXPECT_EQ(reply.joined(), *firstReply);
    }
}

// Processors that become free while a long reply runs give it their threads before it ends:
// at the regular new look, and soon after the start when the first plan came from a lone look
// (no recent earlier one to measure a stretch of time against). A lone look cannot tell where
// the machine's running tasks are, so a process allowed only some processors may start a reply
// on one thread while its own processors are idle; a few of /proc/stat's ticks later the reply
// has them.
TEST(LlamaThreadChoiceTest, ARunningReplyTakesUpProcessorsThatBecomeFree) {
    const struct {
        const char* when;
        std::chrono::milliseconds after;
    } cases[] = {{"at the regular look", std::chrono::seconds(1)},
                 {"soon after a start on a lone look", std::chrono::milliseconds(150)},
                 {"three ticks after a start on a lone look", std::chrono::milliseconds(30)}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.when);
        ScriptedProcessors processors;
        processors.setBusy(true);
        ManualMonotonicClock clock;
        LlamaBackendOptions options{0, 512};
        options.processors = &processors;
        options.clock = &clock;
        LlamaGenerationBackend backend(options);
        backend.load(modelFolder("zorvy_tiny_loop_model"));
        auto stream = backend.generate(kPrompt, 1'000'000, {}, false, 8192, false);
        ASSERT_TRUE(stream.next());
        EXPECT_EQ(backend.lastDecodingPlan(), (DecodingPlan{1, false}));
        processors.setBusy(false);
        clock.advance(c.after);
        const auto guard = std::chrono::steady_clock::now() + testing::kHangGuard;
        while (backend.lastDecodingPlan() != DecodingPlan{4, true} && std::chrono::steady_clock::now() < guard) {
            ASSERT_TRUE(stream.next()) << "the reply ended before it was given the free processors";
        }
        EXPECT_EQ(backend.lastDecodingPlan(), (DecodingPlan{4, true}));
    }
}

// A clock on which every look at it is `step` later than the one before: a set-up that
// outlasts any wait the engine measures.
class SteppingClock final : public MonotonicClock {
public:
    explicit SteppingClock(duration step) : step_(step.count()) {}
    time_point now() const override { return time_point(duration(offset_.fetch_add(step_) + step_)); }
    void waitFor(std::condition_variable& cv, std::unique_lock<std::mutex>& lock, duration) const override {
        cv.wait_for(lock, std::chrono::milliseconds(1));
    }

private:
    const duration::rep step_;
    mutable std::atomic<duration::rep> offset_{0};
};

// The threads are started for the steps that decode on them. A new context takes longer than
// the look soon after a start on a lone look; that look waits for the first step, so the
// warm-up, whose lone look saw nothing running on processors that are busy, decodes on the
// one set of threads it started with rather than starting a second before its only step.
TEST(LlamaThreadChoiceTest, TheWarmUpStartsOneSetOfThreads) {
    for (const int fixed : {0, 2}) {
        SCOPED_TRACE(::testing::Message() << "fixed " << fixed);
        ScriptedProcessors processors;
        processors.setBusy(true);
        processors.setSeenIdleAtOnce(true);
        const SteppingClock clock(std::chrono::milliseconds(40));
        LlamaBackendOptions options{fixed, 512};
        options.processors = &processors;
        options.clock = &clock;
        LlamaGenerationBackend backend(options);
        backend.load(modelFolder("zorvy_tiny_random_model"));
        backend.warmUp();
        EXPECT_EQ(backend.lastDecodingPlan(), (DecodingPlan{fixed > 0 ? fixed : 4, true}));
        EXPECT_EQ(backend.threadPoolsMade(), 1u);
    }
}

TEST(LlamaServiceTest, LoadsAndStreamsThroughTheService) {
    auto backend = std::make_shared<LlamaGenerationBackend>(LlamaBackendOptions{1, 512});
    LocalModelService::Options options;
    options.checkResources = [] {};
    auto service = LocalModelService::create(modelFolder("zorvy_tiny_chain_model"), backend, options);
    service->ensureLoadedPublic();
    EXPECT_TRUE(service->isLoaded());

    auto stream = service->streamChat({{"user", "Hello", std::nullopt}}, "", "r1", 64, "", {}, std::nullopt, true);
    std::vector<ModelStreamEvent> events;
    while (auto event = stream.next()) events.push_back(*event);
    ASSERT_GE(events.size(), 4u);
    EXPECT_TRUE(events.front().is<ModelStreamEvent::Context>());
    std::string reasoning;
    std::string answer;
    for (const auto& event : events) {
        if (const auto* r = event.as<ModelStreamEvent::Reasoning>()) reasoning += r->text;
        if (const auto* d = event.as<ModelStreamEvent::Delta>()) answer += d->text;
    }
    EXPECT_EQ(reasoning, " Hmm");
    EXPECT_EQ(answer, " Hello world\xC3\xA9");
    EXPECT_EQ(events.back(), ModelStreamEvent::done("stop", 6));

    service->unload();
    EXPECT_FALSE(backend->isLoaded());
}

TEST(LlamaServiceTest, CancelByRequestIdEndsTheRunWithCancelled) {
    auto backend = std::make_shared<LlamaGenerationBackend>(LlamaBackendOptions{1, 512});
    LocalModelService::Options options;
    options.checkResources = [] {};
    auto service = LocalModelService::create(modelFolder("zorvy_tiny_loop_model"), backend, options);
    auto stream = service->streamChat({{"user", "Hello", std::nullopt}}, "", "r2", 8192, "", {}, std::nullopt, false);
    bool sawDelta = false;
    std::optional<ModelStreamEvent> last;
    while (auto event = stream.next()) {
        if (event->is<ModelStreamEvent::Delta>() && !sawDelta) {
            sawDelta = true;
            EXPECT_TRUE(service->cancel("r2"));
        }
        last = *event;
    }
    ASSERT_TRUE(last);
    const auto* done = last->as<ModelStreamEvent::Done>();
    ASSERT_TRUE(done);
    EXPECT_EQ(done->finishReason, "cancelled");
    EXPECT_GE(done->generationTokens, 1);
    service->unload();  // waits for the run to let go of the slot and of its id
    EXPECT_FALSE(service->cancel("r2"));
}

TEST(LocalModelRuntimeTest, OnePromptOneReply) {
    LocalModelRuntime runtime(LlamaBackendOptions{1, 512, {}});
    const auto expectNotSelected = [&] {
        try {
            runtime.respond("hi");
            FAIL() << "expected an error";
        } catch (const ModelRuntimeError& error) {
            EXPECT_EQ(error, ModelRuntimeError::modelNotSelected());
            EXPECT_EQ(error.description(), "Choose a local model before sending a message.");
        }
    };
    expectNotSelected();

    testing::TempDir empty;
    const LocalModel broken("b", "b", empty.path(), "llama", 0, "Zorvy AI");
    EXPECT_THROW(runtime.prepare(broken), ModelUnavailableError);
    expectNotSelected();

    const auto folder = modelFolder("zorvy_tiny_chain_model");
    const LocalModel model(folder.string(), "zorvy_tiny_chain_model", folder, "llama", 1, "Zorvy AI");
    runtime.prepare(model);
    runtime.prepare(model);  // already selected: nothing to do
    EXPECT_EQ(runtime.respond("first"), " Hmm</think> Hello world\xC3\xA9");
    EXPECT_EQ(runtime.respond("second"), " Hmm</think> Hello world\xC3\xA9");
    runtime.unload();
    expectNotSelected();
    EXPECT_EQ(LocalModelRuntime::instructions(),
              "You are Zorvy AI, a capable private assistant running locally on this computer.");
}

}  // namespace
}  // namespace zorvy
