// A whole turn over the scripted engine with the families this build has: the model's
// file_action call reaches the real file tool, writes the file and can be undone.
#include "dispatch/BuiltFamilies.h"
#include "DispatchTestSupport.h"
#include "runtime/NativeAgentRuntime.h"
#include "model/testing/ScriptedGenerationBackend.h"
#include "support/TestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>

namespace zorvy::testing {
namespace {

using ::testing::HasSubstr;

// The members are destroyed in reverse order of declaration, so the runtime goes first, while the
// backend, the notifications and the environment it was given by raw address still exist. Moving
// runtime above env would leave it holding a dangling pointer during teardown.
class DispatchRuntimeTest : public ::testing::Test {
protected:
    // The folders and environment values are set up before the runtime is constructed, so it
    // starts out with paths inside the temporary directory.
    DispatchRuntimeTest() {
        std::filesystem::create_directories(temp / "home" / "Documents");
        std::filesystem::create_directories(work);
        env.setHome(temp / "home");
        env.setDocuments(temp / "home" / "Documents");
        env.set("RERIZ_ODODI_STATE_DIR", (temp / "state").string());
        env.set("RERIZ_ODODI_FILE_ROOT", (temp / "home").string());
        env.set("USER", "tester");
        env.setPhysicalMemory(64ull << 30);
        backend->setLoaded(true);
        NativeAgentRuntime::Options options;
        options.environment = &env;
        options.databasePath = temp / "app.db";
        options.modelServiceOptions.environment = &env;
        // An empty model list and a resource check that does nothing keep the outcome independent
        // of the models and free memory of the machine running the tests.
        options.modelServiceOptions.discoverModels = [] { return std::vector<LocalModel>{}; };
        options.modelServiceOptions.checkResources = [] {};
        options.deleteServerToken = [](std::int64_t) {};
        dispatch::NativeToolDispatcher::Options dispatcherOptions;
        // The fixture keeps a share of the same object, so a test can read what the reminder tool
        // added after the turn is over.
        dispatcherOptions.notifications = notifications;
        runtime = std::make_unique<NativeAgentRuntime>(backend, nullptr,
                                                       dispatch::withBuiltFamilies(options, dispatcherOptions));
        std::filesystem::create_directories(temp / "models" / "m");
        // Waiting on get() makes sure the model is prepared before a test starts a turn, and turns
        // a failed preparation into an exception here. The model's folder has to be created first
        // because the LocalModel refers to it.
        runtime->prepare(LocalModel("m", "m", temp / "models" / "m", "qwen", 1, "test")).get();
    }

    // Runs one turn, approving every approval card unchanged; returns the streamed text and
    // the error the turn ended with.
    std::pair<std::string, std::string> turn(const std::string& text, ToolSelection tool) {
        // Each turn sends a single user message under the same request id. The tests here run one
        // turn per fixture, so the ids do not collide.
        TurnRequest request;
        request.messages = {ModelMessage{"user", text, std::nullopt}};
        request.selectedTool = tool;
        request.requestId = "req-1";
        auto stream = runtime->run(std::move(request));
        // The stream is moved into the task, which becomes its owner, and the lambda is mutable
        // because a captured copy would otherwise be const. The get() below blocks until the
        // stream is drained, so from the caller's side turn() is synchronous.
        return std::async(std::launch::async, [this, stream = std::move(stream)]() mutable {
                   std::string delta, error;
                   try {
                       // An empty event ends the loop. Approvals are answered inside it, before
                       // the next event is asked for, so a tool that waits for its approval can go
                       // on and the stream can reach its end.
                       while (auto event = stream.next()) {
                           // The payload holds one of several event types, so at most one of the
                           // two get_if calls matches. Events of other types are passed over.
                           if (auto* d = std::get_if<NativeAgentEvent::Delta>(&event->payload)) delta += d->text;
                           if (auto* r = std::get_if<AgentActionApprovalRequest>(&event->payload))
                               runtime->respondToActionApproval(r->id, r->fields);
                       }
                   } catch (const std::exception& e) {
                       // The text received before the failure is kept and returned beside the
                       // error. An empty error string is what the tests take as a turn that ended
                       // normally.
                       error = e.what();
                   }
                   return std::make_pair(delta, error);
               })
            .get();
    }
    // Builds the text the scripted model emits to ask for a tool: the marker, then a JSON object
    // with the name and the arguments. The tests queue it as an ordinary text reply, so the
    // runtime has to recognise the call by itself.
    static std::string call(const std::string& name, const Json& arguments) {
        return "RERIZ_ODODI_TOOL: " + JSONText::encode(Json{{"name", name}, {"arguments", arguments}});
    }

    // Must stay above work, whose initializer reads temp.path(). Members are initialized in the
    // order they are declared.
    TempDir temp;
    FakeEnvironment env;
    std::filesystem::path work = temp.path() / "home" / "work";
    // Shared with the runtime: tests queue replies here before a turn and inspect the requests the
    // runtime made after it.
    std::shared_ptr<ScriptedGenerationBackend> backend = std::make_shared<ScriptedGenerationBackend>();
    std::shared_ptr<KeptNotifications> notifications = std::make_shared<KeptNotifications>();
    std::unique_ptr<NativeAgentRuntime> runtime;
};

TEST_F(DispatchRuntimeTest, ModelsFileCallWritesTheFileAndTheChangeIsUndoable) {
    // The grant is waited for before the turn starts, because the file to be written lies inside
    // this folder.
    runtime->grantFolder(work).get();
    const std::filesystem::path file = work / "plan.txt";
    // The order of the two replies matters. The first is the tool call, the second is what the
    // model says once the tool's result has been handed back to it.
    backend->enqueue(ScriptedReply::text(
        {call("file_action", Json{{"operation", "write"}, {"path", file.string()}, {"content", "Step one."}})}, "stop"));
    backend->enqueue(ScriptedReply::text({"Wrote plan.txt."}, "stop"));
    const auto [delta, error] = turn("write " + file.string() + " with Step one.", ToolSelection::files);
    EXPECT_EQ(error, "");
    // This sentence is in neither scripted reply, so finding it in the streamed text shows that it
    // was added outside the model.
    EXPECT_THAT(delta, HasSubstr("You can undo this."));
    EXPECT_EQ(readFile(file), "Step one.");

    // One write gives one committed backup. The file did not exist before the turn, so undoing the
    // change has to remove it and not restore an earlier content.
    EXPECT_EQ(runtime->fileBackupSummary().get().committed, 1);
    runtime->undoLatestFileChange().get();
    EXPECT_FALSE(std::filesystem::exists(file));
}

TEST_F(DispatchRuntimeTest, TerminalCallsAreRoutedAndTheTerminalPromptIsOffered) {
    // A separate set of options built from defaults lets the router and the prompts be checked
    // directly, without running a turn.
    const auto options = dispatch::withBuiltFamilies({});
    EXPECT_TRUE(options.toolPrompts->has(ToolPromptFamily::terminal));
    EXPECT_TRUE(options.toolPrompts->has(ToolPromptFamily::fileSystem));
    EXPECT_EQ(options.router->validatedToolCall(Json{{"name", "terminal_action"},
                                                     {"arguments", {{"operation", "run"}, {"command", "ls"}}}})
                  .name,
              "terminal_action");

    backend->enqueue(ScriptedReply::text(
        {call("terminal_action", Json{{"operation", "run"}, {"command", "echo from-the-turn"}, {"cwd", work.string()}})},
        "stop"));
    backend->enqueue(ScriptedReply::text({"Ran it."}, "stop"));
    const auto [delta, error] = turn("run echo from-the-turn", ToolSelection::terminal);
    EXPECT_EQ(error, "");
    EXPECT_THAT(delta, HasSubstr("Ran it."));
    // The command's output is looked for in the requests to the model, not in the streamed text,
    // because the tool result travels back to the model as a message. The newline tells output
    // from input: the scripted command ends right after the word, while echo adds a line break,
    // which may appear raw or escaped as in JSON.
    bool sawOutput = false;
    for (const auto& request : backend->requests())
        for (const auto& message : request.messages)
            if (message.content.find("from-the-turn\n") != std::string::npos ||
                message.content.find("from-the-turn\\n") != std::string::npos)
                sawOutput = true;
    EXPECT_TRUE(sawOutput);
}

TEST_F(DispatchRuntimeTest, ConnectedAppNamesAreRoutedAndAnUnlinkedAppAnswersNotConnected) {
    const auto options = dispatch::withBuiltFamilies({});
    EXPECT_TRUE(options.toolPrompts->has(ToolPromptFamily::connectedApps));
    // The router turns the app-specific name into the shared connected_app_action. Here
    // slack_send_message becomes app "slack" with operation "send_message", channel_id becomes
    // channel, and message becomes text.
    const ToolCall routed = options.router->validatedToolCall(
        Json{{"name", "slack_send_message"}, {"arguments", {{"channel_id", "C1"}, {"message", "hi"}}}});
    EXPECT_EQ(routed.name, "connected_app_action");
    EXPECT_EQ(routed.arguments(), Json::parse(R"({"app":"slack","channel":"C1","operation":"send_message","text":"hi"})"));

    // The app is never linked in this test. The tool's answer goes to the model as a message and
    // the turn continues to the second reply, so an unlinked app does not end the turn with an
    // error.
    backend->enqueue(ScriptedReply::text({call("x_create_post", Json{{"text", "hello"}})}, "stop"));
    backend->enqueue(ScriptedReply::text({"Not linked."}, "stop"));
    const auto [delta, error] = turn("post hello on X", ToolSelection::x);
    EXPECT_EQ(error, "");
    bool told = false;
    for (const auto& request : backend->requests())
        for (const auto& message : request.messages)
            if (message.content.find("X is not connected. Open Settings") != std::string::npos) told = true;
    EXPECT_TRUE(told);
}

TEST_F(DispatchRuntimeTest, ModelsReminderCallIsKeptByTheAccountsAgent) {
    // The clock is fixed before the turn because the reminder is given as an offset, "10m", from
    // the current time. The resulting due time is not checked here.
    env.setNow(std::chrono::system_clock::from_time_t(1'800'000'000));
    backend->enqueue(ScriptedReply::text({call("reminder_action", Json{{"text", "Stretch"}, {"in", "10m"}})}, "stop"));
    backend->enqueue(ScriptedReply::text({"Done."}, "stop"));
    const auto [delta, error] = turn("remind me to stretch in 10 minutes", ToolSelection::reminders);
    EXPECT_EQ(error, "");
    EXPECT_THAT(delta, HasSubstr("Done."));
    // An ASSERT, because the next line indexes the first element and would read past the end of an
    // empty vector.
    ASSERT_EQ(notifications->added.size(), 1u);
    EXPECT_EQ(notifications->added[0].body, "Stretch");

    // The reminder is in the signed-in account's agent database.
    const auto account = runtime->account().get();
    // A second agent for the same account and environment reads the reminder back, which shows
    // that it was stored and not merely held in the runtime's own objects.
    files::LocalAgent reader(account.id, env);
    ASSERT_EQ(reader.listReminders().size(), 1u);
    EXPECT_EQ(reader.listReminders()[0].title, "Stretch");
    // The reminder prompt was offered to the model.
    bool offered = false;
    for (const auto& request : backend->requests())
        for (const auto& message : request.messages)
            if (message.content.find("reminder_action") != std::string::npos) offered = true;
    EXPECT_TRUE(offered);
}

}  // namespace
}  // namespace zorvy::testing
