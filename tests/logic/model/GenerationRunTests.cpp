// What a caller of streamChat sees for scripted engine replies: event order, thinking,
// the extra pass, finish reasons, failures, cancellation and the watchdog.
#include "ServiceTestSupport.h"
#include "model/ThinkFilter.h"

namespace zorvy::testing {
namespace {

using E = ModelStreamEvent;

// Checks that the stream opens with the context event and strips it, so that expected lists need
// not repeat its token figures. The checks are non-fatal because a fatal assertion cannot be used
// in a function that returns a value; hence the separate test for an empty list before front() is
// called.
std::vector<std::string> afterContext(const StreamResult& result) {
    std::vector<std::string> lines = describeAll(result.events);
    EXPECT_FALSE(lines.empty());
    if (!lines.empty()) {
        EXPECT_TRUE(result.events.front().is<E::Context>()) << lines.front();
        lines.erase(lines.begin());
    }
    return lines;
}

// Has no closing punctuation, so a "stop" after it counts as an interrupted answer and brings a
// continuation pass.
const std::string kLongStop = "This reply runs on for a good while and then stops with, and";  // 60 chars

// One scripted exchange and what the caller must see. An empty error means that the stream ended
// normally, and the name also becomes part of the test name.
struct OrderRow {
    const char* name;
    std::vector<ScriptedReply> replies;
    bool thinking;
    std::vector<std::string> expected;  // events after the context event
    std::string error;
    std::size_t engineCalls;
};

class EventOrderTest : public ServiceFixture, public ::testing::WithParamInterface<OrderRow> {};
class GenerationRunTest : public ServiceFixture {};

TEST_P(EventOrderTest, Events) {
    const OrderRow& row = GetParam();
    // Each engine call takes the next queued reply, so a row with an extra pass needs two replies
    // in pass order.
    for (const auto& reply : row.replies) backend->enqueue(reply);
    auto service = makeService();
    const StreamResult result = drain(ask(*service, "Hello", row.thinking));
    // The error is compared apart from the events because a failing stream still delivers the
    // events that came before the failure.
    EXPECT_EQ(result.error, row.error);
    EXPECT_EQ(afterContext(result), row.expected);
    // Catches an extra engine pass that the event list alone might not show.
    EXPECT_EQ(backend->requests().size(), row.engineCalls);
}

// Metrics are reported for each pass, while the final event adds the passes up: 256 + 2 = 258 in
// the wrap-up row. The lone "<" there might begin a closing tag, so it is held back and appears
// only after the metrics of its pass. Hitting the token limit brings another pass only with
// thinking on; without it, the cut answer ends with "length". At most one extra pass runs: " more,
// and" is unfinished too, yet is not continued. Rows that expect an error have no done event.
INSTANTIATE_TEST_SUITE_P(
    Replies, EventOrderTest,
    ::testing::Values(
        OrderRow{"plain", {ScriptedReply::text({"Hel", "lo."}, "stop", 7)}, false,
                 {"delta(Hel)", "delta(lo.)", "metrics(10, 7, stop)", "done(stop, 7)"}, "", 1},
        OrderRow{"thinking tag split over chunks",
                 {ScriptedReply::text({"Let me think</thi", "nk>Answer."}, "stop", 9)}, true,
                 {"reasoning(Let me think)", "delta(Answer.)", "metrics(10, 9, stop)", "done(stop, 9)"}, "", 1},
        OrderRow{"thinking only, then the wrap-up pass",
                 {ScriptedReply::text({"pondering", "<"}, "length", 256), ScriptedReply::text({"Final."}, "stop", 2)},
                 true,
                 {"reasoning(pondering)", "metrics(10, 256, length)", "reasoning(<)",
                  "status(Wrapping up the answer...)", "delta(Final.)", "metrics(10, 2, stop)", "done(stop, 258)"},
                 "", 2},
        OrderRow{"thinking only twice",
                 {ScriptedReply::text({"pondering"}, "length", 256), ScriptedReply::text({}, "stop", 0)}, true,
                 {"reasoning(pondering)", "metrics(10, 256, length)", "status(Wrapping up the answer...)",
                  "metrics(10, 0, stop)"},
                 "The local model returned an empty response", 2},
        OrderRow{"no text without thinking", {ScriptedReply::text({}, "stop", 0)}, false, {"metrics(10, 0, stop)"},
                 "The local model returned an empty response", 1},
        OrderRow{"stopped mid-sentence",
                 {ScriptedReply::text({kLongStop}, "stop", 12), ScriptedReply::text({" more, and"}, "stop", 3)}, false,
                 {"delta(" + kLongStop + ")", "metrics(10, 12, stop)", "status(Completing an interrupted response...)",
                  "delta( more, and)", "metrics(10, 3, stop)", "done(stop, 15)"},
                 "", 2},
        OrderRow{"token limit mid-sentence is not continued", {ScriptedReply::text({kLongStop}, "length", 12)}, false,
                 {"delta(" + kLongStop + ")", "metrics(10, 12, length)", "done(length, 12)"}, "", 1},
        OrderRow{"answer cut by the thinking cap is continued",
                 {ScriptedReply::text({"hm</think>The answer starts"}, "length", 256),
                  ScriptedReply::text({" and ends."}, "stop", 3)},
                 true,
                 {"reasoning(hm)", "delta(The answer starts)", "metrics(10, 256, length)",
                  "status(Completing an interrupted response...)", "delta( and ends.)", "metrics(10, 3, stop)",
                  "done(stop, 259)"},
                 "", 2},
        OrderRow{"no metrics: deltas are counted", {ScriptedReply::bare({"a", "b", "c", "d", "e"})}, false,
                 {"delta(a)", "delta(b)", "delta(c)", "delta(d)", "delta(e)", "done(nil, 5)"}, "", 1},
        OrderRow{"final chunk without a reason", {ScriptedReply::text({"ok"}, std::nullopt)}, false,
                 {"delta(ok)", "done(nil, 1)"}, "", 1}),
    [](const ::testing::TestParamInfo<OrderRow>& info) {
        std::string name = info.param.name;
        // Test names may hold only letters, digits and underscores. Two row names must not become
        // equal once their other characters are replaced.
        for (char& c : name) {
            // The cast matters because isalnum is undefined for negative char values.
            if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
        }
        return name;
    });

TEST_F(GenerationRunTest, ExtraPassesSendTheirInstructions) {
    backend->enqueue(ScriptedReply::text({kLongStop}, "stop", 12));
    backend->enqueue(ScriptedReply::text({"."}));
    auto service = makeService();
    // The events are not needed, but the stream must be read to its end so that both passes have
    // reached the engine before the requests are inspected.
    drain(ask(*service, "Hello", false, "id", 500));
    // A copy, so it still holds two requests after the second half of the test adds more.
    const auto requests = backend->requests();
    ASSERT_EQ(requests.size(), 2u);
    const auto& first = requests[0].messages;
    auto second = requests[1].messages;
    // A continuation appends two messages to the original prompt: the answer so far and the
    // instruction. The test stops here on a wrong size because the index size() - 2 below relies
    // on it.
    ASSERT_EQ(second.size(), first.size() + 2);
    EXPECT_EQ(second[second.size() - 2], (ModelMessage{"assistant", kLongStop, std::nullopt}));
    EXPECT_EQ(second.back(),
              (ModelMessage{"user",
                            "Continue the previous answer exactly where it stopped. Do not repeat any completed text.",
                            std::nullopt}));
    // The continuation gets the full 500 tokens again, not the 488 left after the first pass.
    EXPECT_EQ(requests[1].maxTokens, 500);
    EXPECT_FALSE(requests[1].useCache);

    // A thinking pass is capped at 256 tokens although 500 were asked for. When it ends without an
    // answer, the wrap-up pass runs with thinking off and the full 500.
    backend->enqueue(ScriptedReply::text({"thinking"}, "length", 256));
    backend->enqueue(ScriptedReply::text({"Answer."}));
    drain(ask(*service, "Hello", true, "id", 500));
    const auto all = backend->requests();
    // Two requests from the first half and two from this one, so the thinking pass is at index 2
    // and the wrap-up pass at 3.
    ASSERT_EQ(all.size(), 4u);
    EXPECT_TRUE(all[2].enableThinking);
    EXPECT_EQ(all[2].maxTokens, 256);
    EXPECT_FALSE(all[3].enableThinking);
    EXPECT_EQ(all[3].maxTokens, 500);
    EXPECT_EQ(all[3].messages.back(), (ModelMessage{"user", "Give me your final answer now, concisely.", std::nullopt}));
    // Only the instruction is added. Unlike the continuation, the wrap-up pass does not send the
    // text produced so far back to the engine.
    EXPECT_EQ(all[3].messages.size(), all[2].messages.size() + 1);
}

TEST_F(GenerationRunTest, PromptContextEventAndEngineArguments) {
    auto service = makeService();
    // The requested context of 1000 is raised to 4096. The smaller runtime size of 2048 is a
    // separate value, which must be the same in the context event and in the engine request.
    const StreamResult result = drain(ask(*service, "Hello there", false, "id", 100, {}, 1000));
    ASSERT_FALSE(result.events.empty());
    const auto* context = result.events.front().as<E::Context>();
    ASSERT_TRUE(context);
    // The expected values come from the service's own functions, so this checks that the event and
    // the request are wired to them, not that the estimate is accurate.
    const std::vector<ModelMessage> fitted = {userMessage("Hello there")};
    EXPECT_EQ(context->contextTokens, LocalModelService::estimateTokens(fitted, "", "", 0));
    EXPECT_EQ(context->contextLimit, 4096);
    EXPECT_EQ(context->runtimeKvSize, 2048);
    EXPECT_FALSE(context->promptCache);
    // at() throws if no request arrived, which fails the test instead of reading past the end.
    const auto request = backend->requests().at(0);
    EXPECT_EQ(request.maxKvSize, 2048);
    EXPECT_EQ(request.maxTokens, 100);
    EXPECT_EQ(request.messages, LocalModelService::modelMessages(fitted, "", ""));
}

TEST_F(GenerationRunTest, ImageAndThinkingNotices) {
    auto service = makeService();
    // Keeps only the status texts, so the notices can be compared without listing the deltas and
    // metrics around them.
    auto statuses = [](const StreamResult& r) {
        std::vector<std::string> texts;
        for (const auto& e : r.events) {
            if (const auto* s = e.as<E::Status>()) texts.push_back(s->message);
        }
        return texts;
    };
    EXPECT_EQ(statuses(drain(ask(*service, "look", false, "a", 100, {"/i/1.png"}))),
              std::vector<std::string>{"Analyzing 1 selected image..."});
    // Of five images only three are passed on, and the notice counts those kept, not those given.
    EXPECT_EQ(statuses(drain(ask(*service, "look", false, "a", 100,
                                 {"/i/1.png", "/i/2.png", "/i/3.png", "/i/4.png", "/i/5.png"}))),
              std::vector<std::string>{"Analyzing 3 selected images..."});
    EXPECT_EQ(backend->requests().back().imagePaths.size(), 3u);

    // Set before the second service is created. With 16 GiB the 9B model turns thinking off and
    // says so, but the request still runs.
    env.setPhysicalMemory(16 * GiB);
    auto nineB = makeService("/models/qwen3.5-9b-mlx-4bit");
    EXPECT_EQ(statuses(drain(ask(*nineB, "hi", true))),
              std::vector<std::string>{"Deep thinking is available with Zorvy Lark 4B on this computer; Zorvy Wren 9B "
                                       "is answering directly to avoid memory stalls."});
    EXPECT_FALSE(backend->requests().back().enableThinking);
}

TEST_F(GenerationRunTest, FailuresEndTheStreamWithTheirMessage) {
    auto service = makeService();
    // Text sent before the failure stays delivered, and no done event follows it.
    ScriptedReply broken = ScriptedReply::bare({"partial"});
    broken.streamError = "engine broke";
    backend->enqueue(broken);
    StreamResult result = drain(ask(*service, "hi"));
    EXPECT_EQ(result.error, "engine broke");
    EXPECT_EQ(afterContext(result), std::vector<std::string>{"delta(partial)"});

    // This failure comes back behind a fixed prefix, whereas the stream error above keeps its text
    // unchanged.
    ScriptedReply foreign;
    foreign.foreignGenerateError = "bad input";
    backend->enqueue(foreign);
    EXPECT_EQ(drain(ask(*service, "hi")).error, "Direct llama.cpp inference failed: bad input");

    // Too large before any engine call, with and without prior messages.
    const std::size_t before = backend->requests().size();
    EXPECT_EQ(drain(service->streamChat({}, "", "x", 2048, "", {"/i.png"}, 4096, false)).error,
              "The newest message is too large for the 4K context window");
    EXPECT_EQ(drain(ask(*service, "hi", false, "x", 2048, {"/i.png"}, 4096)).error,
              "The newest message is too large for the 4K context window");
    // The count has not moved, so both requests were turned down before the engine was called.
    EXPECT_EQ(backend->requests().size(), before);

    // Not loaded: resource check, then the missing folder.
    backend->setLoaded(false);
    // The folder is missing as well, yet the resource error is the one reported, which shows that
    // this check comes first. Once it is cleared, the folder error appears.
    resourceError = "Not enough free memory to load the local model safely";
    EXPECT_EQ(drain(ask(*service, "hi")).error, resourceError);
    resourceError.clear();
    EXPECT_EQ(drain(ask(*service, "hi")).error, "Bundled model not found at /models/qwen3.5-4b-mlx-4bit");
}

TEST_F(GenerationRunTest, CancelByIdBetweenChunks) {
    ScriptedReply reply = ScriptedReply::bare({"one", "two"});
    // Keeps the reply open after its two chunks, so the stream cannot finish by itself before the
    // cancel.
    reply.hold = true;
    backend->enqueue(reply);
    auto service = makeService();
    EXPECT_FALSE(service->cancel(""));
    auto stream = ask(*service, "hi", false, "r1");
    std::vector<std::string> seen;
    while (auto event = stream.next()) {
        seen.push_back(describe(*event));
        // The third event is "delta(two)", after the context and "delta(one)". Cancelling is not
        // an error: the stream still ends with a done event that counts the two deltas.
        if (seen.size() == 3) {
            EXPECT_TRUE(service->cancel("r1"));
        }
    }
    EXPECT_EQ(seen, (std::vector<std::string>{seen[0], "delta(one)", "delta(two)", "done(cancelled, 2)"}));
    service->unload();  // waits for the run to let go of the slot and of its id
    EXPECT_FALSE(service->cancel("r1"));
    EXPECT_FALSE(service->cancel("unknown"));
}

TEST_F(GenerationRunTest, WatchdogEndsAPassThatNeverProducesText) {
    // Set before the service is made. The scripted reply never yields text, so only the timeout
    // can end this pass.
    firstTextTimeout = 0.05;
    backend->enqueue(ScriptedReply::blocking());
    auto service = makeService();
    const StreamResult result = drain(ask(*service, "hi"));
    // Although no text came, this is a normal end with its own reason and not the empty-response
    // error.
    EXPECT_EQ(afterContext(result), std::vector<std::string>{"done(time_limit, 0)"});
    backend->waitUntilHeldStreamsEnd();
    // The slot is free again.
    backend->enqueue(ScriptedReply::text({"fine"}));
    EXPECT_EQ(afterContext(drain(ask(*service, "again"))).back(), "done(stop, 1)");
}

TEST_F(GenerationRunTest, DroppingTheStreamStopsTheEngineAndFreesTheSlot) {
    backend->enqueue(ScriptedReply::blocking());
    auto service = makeService();
    {
        auto stream = ask(*service, "hi");
        ASSERT_TRUE(stream.next());  // context
        // Without this wait the stream might be dropped before the engine was called, and there
        // would be nothing to stop.
        backend->waitForRequests(1);
    }
    // Leaving the block destroyed the stream. If that did not stop the engine, this wait would not
    // return.
    backend->waitUntilHeldStreamsEnd();
    backend->enqueue(ScriptedReply::text({"fine"}));
    EXPECT_EQ(afterContext(drain(ask(*service, "again"))).back(), "done(stop, 1)");
}

TEST(ThinkFilterTest, SplitsAtTheClosingTagOnly) {
    ThinkFilter filter(true);
    // An active filter starts inside the thinking, so an opening tag is ordinary thinking text.
    // The possible start of a closing tag is held until the next chunk settles it.
    EXPECT_EQ(filter.feed("<think>idea </th"), (ThinkFilter::Split{"<think>idea ", ""}));
    // The first closing tag is removed and switches to the answer for good; a later one is plain
    // answer text.
    EXPECT_EQ(filter.feed("ink>answer </think> too"), (ThinkFilter::Split{"", "answer </think> too"}));
    EXPECT_EQ(filter.feed("more"), (ThinkFilter::Split{"", "more"}));
    EXPECT_EQ(filter.flush(), (ThinkFilter::Split{}));

    ThinkFilter lone(true);
    EXPECT_EQ(lone.feed("<"), (ThinkFilter::Split{}));
    // A held piece that never became a tag is released as thinking on flush.
    EXPECT_EQ(lone.flush(), (ThinkFilter::Split{"<", ""}));

    // An inactive filter passes everything on as answer, tags included.
    ThinkFilter inactive(false);
    EXPECT_EQ(inactive.feed("a</think>b"), (ThinkFilter::Split{"", "a</think>b"}));
}

}  // namespace
}  // namespace zorvy::testing
