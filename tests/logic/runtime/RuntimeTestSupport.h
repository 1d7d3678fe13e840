/*
 * Runs agent turns against a NativeAgentRuntime whose model replies, tool calls, environment and
 * resource check are under the test's control, and turns what comes back into text that can be
 * compared. A test queues replies in `backend`, starts a turn with `runTurn` or `consume`, then
 * checks the TurnResult together with what `backend` and `dispatcher` recorded. A model has to be
 * prepared before a turn can run. The two fakes are shared by the runtimes one fixture makes, so
 * queued replies and recorded calls carry over when the runtime is rebuilt.
 */
#pragma once
// A runtime over the scripted engine, a fake dispatcher and a real app.db in a temporary
// folder; turns are consumed on a thread of their own, as the interface does.
#include "RuntimeFakes.h"
#include "tools/ToolFamily.h"
#include "runtime/NativeAgentRuntime.h"
#include "common/Environment.h"
#include "model/testing/ScriptedGenerationBackend.h"
#include "support/TestSupport.h"

#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <mutex>
#include <string>
#include <variant>
#include <vector>

namespace zorvy::testing {

// Every event of a turn in one readable line each, and the error it ended with.
struct TurnResult {
    std::vector<NativeAgentEvent> events;
    std::string error;  // empty: ended without an error

    std::vector<std::string> lines() const;
    // Joins only the Delta payloads, in order and with nothing between them: "Hello " and "there."
    // give "Hello there.". Status and reasoning text is left out.
    std::string deltaText() const {
        std::string text;
        for (const auto& event : events)
            if (auto* delta = std::get_if<NativeAgentEvent::Delta>(&event.payload)) text += delta->text;
        return text;
    }
    // Compares whole lines, so a step counts only if its title and detail match too.
    std::size_t count(const std::string& line) const {
        std::size_t n = 0;
        for (const auto& l : lines()) n += l == line;
        return n;
    }
    // Done has to be the last event. A turn without events, or one that failed after some text,
    // gives false.
    bool endedWithDone() const {
        return !events.empty() && std::holds_alternative<NativeAgentEvent::Done>(events.back().payload);
    }
};

// "status: …", "activity running: <title>", "activity failed: <title> | <detail>",
// "artifact: <name>", "reasoning: …", "delta: …", "permission: <folder>",
// "approval: <title>", "done".
inline std::string describe(const NativeAgentEvent& event) {
    // There is no catch-all overload, so an alternative added to the payload variant does not
    // compile here until it has a line of its own.
    struct Visitor {
        std::string operator()(const NativeAgentEvent::Status& e) const { return "status: " + e.text; }
        std::string operator()(const AgentActivity& a) const {
            std::string line = "activity " + rawValue(a.state) + ": " + a.title;
            // The separator is written for each state but running, even when the detail is empty;
            // such a line then ends in " | ".
            if (a.state != AgentActivityState::running) line += " | " + a.detail;
            return line;
        }
        std::string operator()(const AgentArtifact& a) const { return "artifact: " + a.name; }
        std::string operator()(const NativeAgentEvent::Reasoning& e) const { return "reasoning: " + e.text; }
        std::string operator()(const NativeAgentEvent::Delta& e) const { return "delta: " + e.text; }
        std::string operator()(const AgentPermissionRequest& r) const { return "permission: " + r.folder; }
        std::string operator()(const AgentActionApprovalRequest& r) const { return "approval: " + r.title; }
        std::string operator()(const NativeAgentEvent::Done&) const { return "done"; }
    };
    return std::visit(Visitor{}, event.payload);
}

// Defined down here because it needs `describe`, and inline because several test sources include
// this header.
inline std::vector<std::string> TurnResult::lines() const {
    std::vector<std::string> out;
    for (const auto& event : events) out.push_back(describe(event));
    return out;
}

// One marker with one JSON object after it. Tests join several of these with line breaks to put a
// batch of calls into one reply.
inline std::string toolCallText(const std::string& name, const Json& arguments) {
    return "RERIZ_ODODI_TOOL: " + JSONText::encode(Json{{"name", name}, {"arguments", arguments}});
}

class RuntimeFixture : public ::testing::Test {
protected:
    // The folders, the environment and the loaded flag are set before makeRuntime, which hands
    // them to the new runtime. The state folder lies under `temp`, so a test leaves the user's own
    // state alone.
    RuntimeFixture() {
        std::filesystem::create_directories(temp / "home");
        env.setHome(temp / "home");
        env.setDocuments(temp / "home" / "Documents");
        env.set("RERIZ_ODODI_STATE_DIR", (temp / "state").string());
        env.set("USER", "tester");
        // 64 shifted by 30 bits is 68,719,476,736 bytes, or 64 GiB. The `ull` suffix is needed
        // because the result does not fit a 32-bit int.
        env.setPhysicalMemory(64ull << 30);
        backend->setLoaded(true);
        runtime_ = makeRuntime();
    }

    // Without a path the database is `app.db` in the temporary folder, so a later runtime of the
    // same test opens the same data.
    std::unique_ptr<NativeAgentRuntime> makeRuntime(std::optional<std::filesystem::path> databasePath = std::nullopt) {
        ToolFamilies families;
        families.files = std::make_shared<PassThroughNormalizer>("file_action");
        families.terminal = std::make_shared<PassThroughNormalizer>("terminal_action");
        NativeAgentRuntime::Options options;
        options.environment = &env;
        options.databasePath = databasePath.value_or(temp / "app.db");
        options.router = std::make_shared<const ToolRouter>(families);
        options.dispatcher = dispatcher;
        options.modelServiceOptions.environment = &env;
        options.modelServiceOptions.discoverModels = [] { return std::vector<LocalModel>{}; };
        // Reads `resourceError` when the check runs, so a test can set it after the runtime was
        // made. An empty text lets the check pass.
        options.modelServiceOptions.checkResources = [this] {
            if (!resourceError.empty()) throw ModelUnavailableError(resourceError);
        };
        options.deleteServerToken = [this](std::int64_t id) { deletedTokens.push_back(id); };
        // Applied last, so a test can replace any option set above.
        if (adjustOptions) adjustOptions(options);
        return std::make_unique<NativeAgentRuntime>(backend, nullptr, options);
    }

    NativeAgentRuntime& runtime() { return *runtime_; }
    // Leaves no runtime behind: `runtime()` may not be called again until rebuildRuntime has made
    // one.
    void resetRuntime() { runtime_.reset(); }
    // A new runtime over the same folders, made with `adjustOptions` applied.
    void rebuildRuntime() {
        // The old runtime goes first. Assigning alone would build the new one while the old one
        // still existed, with both on the same database path.
        runtime_.reset();
        runtime_ = makeRuntime();
    }

    LocalModel model(const std::string& name = "qwen3.5-4b-mlx-4bit") const {
        std::filesystem::create_directories(temp.path() / "models" / name);
        return LocalModel(name, name, temp.path() / "models" / name, "qwen", 1, "test");
    }
    // Waiting on the future makes the model ready before the test goes on, and throws here if
    // preparing failed.
    void prepareModel() { runtime().prepare(model()).get(); }

    // The default id is the one the stopping tests pass to `cancel`. Turns that overlap need
    // different ids.
    TurnRequest request(const std::string& text, ToolSelection tool = ToolSelection::terminal,
                        const std::string& requestId = "req-1") const {
        TurnRequest r;
        r.messages = {ModelMessage{"user", text, std::nullopt}};
        r.selectedTool = tool;
        r.requestId = requestId;
        return r;
    }

    // Runs the turn and reads it on another thread; `onEvent` runs there for every event.
    std::future<TurnResult> consume(TurnRequest request, std::function<void(const NativeAgentEvent&)> onEvent = {}) {
        // The turn starts on the caller's thread, so an error thrown by `run` leaves `consume`
        // directly and is not stored in TurnResult::error.
        auto stream = runtime().run(std::move(request));
        // The async policy forces a separate thread. A deferred task would read nothing until
        // `get`, and a test that has to act during the turn would hang.
        return std::async(std::launch::async, [stream = std::move(stream), onEvent = std::move(onEvent)]() mutable {
            TurnResult result;
            try {
                while (auto event = stream.next()) {
                    result.events.push_back(*event);
                    if (onEvent) onEvent(*event);
                }
            } catch (const std::exception& error) {
                // Events read before the failure stay in the result, so a test can check both.
                result.error = error.what();
            }
            return result;
        });
    }
    TurnResult runTurn(TurnRequest request, std::function<void(const NativeAgentEvent&)> onEvent = {}) {
        return consume(std::move(request), std::move(onEvent)).get();
    }
    void reply(const std::string& text, std::optional<std::string> finishReason = "stop") {
        backend->enqueue(ScriptedReply::text({text}, std::move(finishReason)));
    }

    TempDir temp;
    FakeEnvironment env;
    std::shared_ptr<ScriptedGenerationBackend> backend = std::make_shared<ScriptedGenerationBackend>();
    std::shared_ptr<FakeDispatcher> dispatcher = std::make_shared<FakeDispatcher>();
    std::string resourceError;
    std::vector<std::int64_t> deletedTokens;
    // Changes the options of every runtime made after it is set (see rebuildRuntime).
    std::function<void(NativeAgentRuntime::Options&)> adjustOptions;

private:
    // Declared last and so destroyed first: its options point to `env` and hold lambdas that use
    // this fixture's members, which must outlive it.
    std::unique_ptr<NativeAgentRuntime> runtime_;
};

}  // namespace zorvy::testing
