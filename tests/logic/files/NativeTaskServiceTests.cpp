// Native task approval: proposals, approval through the reriz ododi, denial and undo.
#include "files/NativeTaskService.h"

#include "logic/files/LocalAgentTestSupport.h"
#include "logic/state/ScriptedWebsite.h"
#include "state/ZorvyServerClient.h"

#include <gmock/gmock.h>

namespace zorvy::files::testing {
namespace {

using ::testing::ElementsAre;

// Puts a real store and the real agent behind the service, so each approval runs through to files,
// reminders and the journal. Tests usually go from proposed() to approve() and on to undo();
// stored() sets up states which that path would not allow.
class NativeTaskServiceTest : public LocalAgentTest {
protected:
    NativeTaskServiceTest() {
        store = std::make_shared<AppStore>(tmp.path() / "app.db", env);
        // Ownership moves from the base fixture to a shared pointer the service can hold. The
        // base's agent is null from here on, so tests use sharedAgent and must not call db(),
        // operations() or auditLines().
        sharedAgent = std::shared_ptr<LocalAgent>(std::move(agent));
        service = std::make_unique<NativeTaskService>(store, sharedAgent, env);
    }

    TaskRecord proposed(const std::string& action, const Json& parameters, std::optional<std::int64_t> user = 1) {
        return service->propose(action, parameters, user);
    }
    // Stores a task directly with `status`, bypassing the one-active rule.
    TaskRecord stored(TaskStatus status) {
        return store->createTask("write_file", Json{{"path", "x.txt"}, {"content", "x"}}, Json::object(), status,
                                 "user_prompt", 1);
    }

    std::shared_ptr<AppStore> store;
    std::shared_ptr<LocalAgent> sharedAgent;
    // Declared last so that it is destroyed first, while the fixture's store and agent still
    // exist.
    std::unique_ptr<NativeTaskService> service;
};

TEST_F(NativeTaskServiceTest, PreviewNamesTheActionTheAffectedItemsAndTheRisks) {
    // The padded source shows that values are trimmed before they are listed as affected items.
    const Json preview = NativeTaskService::preview("move_file", Json{{"source", " a.txt\n"}, {"destination", "b/a.txt"}});
    EXPECT_EQ(preview["summary"], "move file");
    EXPECT_EQ(preview["affected"], (Json{"a.txt", "b/a.txt"}));
    EXPECT_EQ(preview["risks"], Json{"Moves a file from its current location"});
    EXPECT_EQ(preview["undo"], "Available after approval from task history");
    EXPECT_EQ(preview["requires_approval"], true);
    EXPECT_EQ(preview["authorization"], "Only the user's explicit request can authorize this action.");
    // A number is shown as its text, so the list of affected items holds strings.
    EXPECT_EQ(NativeTaskService::preview("add_reminder", Json{{"title", 5}})["affected"], Json{"5"});
    // An action without risks gives an empty array, not a missing key or null.
    EXPECT_EQ(NativeTaskService::preview("add_reminder", Json::object())["risks"], Json::array());
    // Unknown actions are refused while the preview is built, before anything could be offered for
    // approval.
    EXPECT_EQ(errorText([] { NativeTaskService::preview("delete_file", Json::object()); }),
              "Unsupported proposed action: delete_file");
}

TEST_F(NativeTaskServiceTest, ProposalIsStoredAndBlocksAnotherWhileActive) {
    const TaskRecord task = proposed("write_file", Json{{"path", "notes.txt"}, {"content", "hi"}});
    EXPECT_EQ(task.status, TaskStatus::proposed);
    EXPECT_EQ(task.userId, 1);
    EXPECT_EQ(task.requestSource, "user_prompt");
    EXPECT_EQ(task.resultJSON, "{}");
    EXPECT_EQ(task.preview()["summary"], "write file");
    EXPECT_EQ(task.parameters()["path"], "notes.txt");
    // A task that merely waits for approval already counts as active. Denying it frees the place,
    // so the same proposal succeeds below.
    EXPECT_EQ(errorText([&] { proposed("trash_file", Json{{"path", "a"}}); }), "Another task is already active");
    service->deny(task.id);
    EXPECT_EQ(proposed("trash_file", Json{{"path", "a"}}).status, TaskStatus::proposed);
}

TEST_F(NativeTaskServiceTest, ApprovedWriteRunsThroughTheAgentAndCanBeUndoneOnce) {
    const TaskRecord task = proposed("write_file", Json{{"path", "notes.txt"}, {"content", "hello\n"}});
    const TaskRecord done = service->approve(task.id);
    ASSERT_EQ(done.status, TaskStatus::completed) << done.error;
    // Relative paths are taken from the workspace. The comparison is without the final newline of
    // the content.
    EXPECT_EQ(read(root() / "notes.txt"), "hello");
    EXPECT_EQ(done.result()["value"], (root() / "notes.txt").string());
    // The stored undo id is the journal's operation id; it is what ties the task to the change
    // that undo() reverses.
    EXPECT_EQ(done.result()["undo_id"], *sharedAgent->latestOperationId());
    EXPECT_EQ(done.error, "");

    const TaskRecord undone = service->undo(task.id);
    // Undoing does not change the status: the task stays completed, and an "undo" entry in its
    // result records what was reversed and when.
    EXPECT_EQ(undone.status, TaskStatus::completed);
    EXPECT_EQ(undone.result()["undo"]["kind"], "write_file");
    EXPECT_EQ(undone.result()["undo"]["id"], done.result()["undo_id"]);
    EXPECT_FALSE(undone.result()["undo"]["undone_at"].get<std::string>().empty());
    // The file did not exist before the task, so reversing the write removes it.
    EXPECT_FALSE(fs::exists(root() / "notes.txt"));
    // The second attempt is refused instead of reversing the operation again.
    EXPECT_EQ(errorText([&] { service->undo(task.id); }), "This operation was already undone");
}

TEST_F(NativeTaskServiceTest, OnlyProposedTasksCanBeApprovedOrDenied) {
    // Covers each status here other than proposed; stored() is needed because a proposal always
    // starts out as proposed.
    for (TaskStatus status : {TaskStatus::denied, TaskStatus::failed, TaskStatus::completed, TaskStatus::running}) {
        const TaskRecord task = stored(status);
        EXPECT_EQ(errorText([&] { service->approve(task.id); }), "Only proposed tasks can be approved")
            << rawValue(status);
        EXPECT_EQ(errorText([&] { service->deny(task.id); }), "Only proposed tasks can be denied") << rawValue(status);
        // Moves every task to a final status, so the one stored as running is no longer active
        // when the unknown ids are tried.
        store->updateTask(task.id, TaskStatus::failed, std::nullopt, std::nullopt);
    }
    // An unknown id gets the same message as a task in the wrong status, so callers need no
    // separate case for it.
    EXPECT_EQ(errorText([&] { service->approve(999); }), "Only proposed tasks can be approved");
    EXPECT_EQ(errorText([&] { service->deny(999); }), "Only proposed tasks can be denied");
}

TEST_F(NativeTaskServiceTest, ApprovalWhileAnotherTaskRunsIsRefusedAndLeavesTheTaskProposed) {
    const TaskRecord task = proposed("write_file", Json{{"path", "a.txt"}, {"content", "a"}});
    // Stored directly, since a second proposal would be refused while the first is active.
    stored(TaskStatus::running);
    EXPECT_EQ(errorText([&] { service->approve(task.id); }), "Another task is running");
    // The refusal must come before any status change, so that the user can approve the same task
    // once the other has finished.
    EXPECT_EQ(store->task(task.id)->status, TaskStatus::proposed);
}

TEST_F(NativeTaskServiceTest, FailedActionIsStoredNotThrownAndHasNoUndo) {
    struct Case {
        std::string action;
        Json parameters;
        std::string error;
    };
    // One case for each way to fail: the agent refuses the path, a parameter cannot be parsed, and
    // the action is unknown.
    const std::vector<Case> cases = {
        {"write_file", Json{{"path", "../outside.txt"}, {"content", "x"}}, "Path is outside the agent workspace"},
        {"add_reminder", Json{{"title", "Call"}, {"due_at", "soon"}}, "Invalid date: soon"},
        {"rename_file", Json::object(), "Unsupported task action: rename_file"},
    };
    for (const Case& c : cases) {
        // Written straight to the store, so the error arises during approval and not while the
        // proposal is made.
        const TaskRecord task = store->createTask(c.action, c.parameters, Json::object(), TaskStatus::proposed,
                                                  "user_prompt", 1);
        // approve() returns normally here: the error text is kept in the task, and callers must
        // look at the status to learn the outcome.
        const TaskRecord failed = service->approve(task.id);
        EXPECT_EQ(failed.status, TaskStatus::failed) << c.action;
        EXPECT_EQ(failed.error, c.error) << c.action;
        EXPECT_EQ(failed.resultJSON, "{}") << c.action;
        // With an empty result there is no undo id to follow. The message says "completed"
        // although the task failed.
        EXPECT_EQ(errorText([&] { service->undo(task.id); }), "This completed task has no available undo");
    }
    // From tmp/ws, "../outside.txt" would land here.
    EXPECT_FALSE(fs::exists(tmp.path() / "outside.txt"));
}

// A task's path means what the file tool makes of the same text: "~" is the home folder and
// an absolute path is itself. One the file tool places outside the workspace is refused,
// even inside a granted folder, and nothing is written anywhere.
TEST_F(NativeTaskServiceTest, TaskPathsResolveAsTheFileToolResolvesThemOrTheTaskIsRefused) {
    const fs::path granted = home / "Work";
    fs::create_directories(granted);
    write(granted / "keep.txt", "kept");
    // The grant is real and belongs to the user who owns the tasks, so the refusals below show
    // that grants do not widen what a task may touch.
    store->grantFolder(1, granted.string());
    // Serves as the source of the refused move; its content is checked at the end to show that it
    // stayed in place.
    write(root() / "inside.txt", "inside");
    struct Case {
        std::string action;
        Json parameters;
        std::string error;  // empty: completes
        fs::path written;   // what a completed task made
    };
    // The first five must be refused, whether the place outside is a write target, a move
    // destination or a file to trash. The last shows that an absolute path is fine when it lies in
    // the workspace, even in a folder the test has not made.
    const std::vector<Case> cases = {
        {"write_file", Json{{"path", "~/Work/note.txt"}, {"content", "x"}}, "Path is outside the agent workspace", {}},
        {"write_file", Json{{"path", (granted / "note.txt").string()}, {"content", "x"}},
         "Path is outside the agent workspace", {}},
        {"write_file", Json{{"path", "~/note.txt"}, {"content", "x"}}, "Path is outside the agent workspace", {}},
        {"move_file", Json{{"source", "inside.txt"}, {"destination", "~/Work/moved.txt"}},
         "Path is outside the agent workspace", {}},
        {"trash_file", Json{{"path", "~/Work/keep.txt"}}, "Path is outside the agent workspace", {}},
        {"write_file", Json{{"path", (root() / "sub/abs.txt").string()}, {"content", "abs"}}, "",
         root() / "sub/abs.txt"},
    };
    for (const Case& c : cases) {
        const TaskRecord task = store->createTask(c.action, c.parameters, Json::object(), TaskStatus::proposed,
                                                  "user_prompt", 1);
        const TaskRecord outcome = service->approve(task.id);
        if (c.error.empty()) {
            EXPECT_EQ(outcome.status, TaskStatus::completed) << outcome.error;
            EXPECT_EQ(outcome.result()["value"], c.written.string());
            EXPECT_TRUE(fs::exists(c.written));
        } else {
            EXPECT_EQ(outcome.status, TaskStatus::failed) << c.parameters.dump();
            EXPECT_EQ(outcome.error, c.error) << c.parameters.dump();
        }
    }
    // Nothing landed below the workspace under a "~" or an absolute name, nor in the grant.
    EXPECT_FALSE(fs::exists(root() / "~"));
    // Joining an absolute path below the workspace as if it were relative would leave the file
    // here. The next check looks for the same mistake with the workspace's own path.
    EXPECT_FALSE(fs::exists(root() / granted.relative_path()));
    EXPECT_FALSE(fs::exists(root() / root().relative_path()));
    // The complete listing covers both directions: nothing was written or moved into the folder,
    // and keep.txt was not trashed.
    EXPECT_EQ(entries(granted), std::vector<std::string>{"keep.txt"});
    EXPECT_FALSE(fs::exists(home / "note.txt"));
    EXPECT_EQ(read(root() / "inside.txt"), "inside");
}

TEST_F(NativeTaskServiceTest, ReminderTaskStoresTheReminderIdAndItsOperation) {
    const TaskRecord task = proposed("add_reminder", Json{{"title", " Call mum "}, {"due_at", "2025-03-02T10:00:00Z"}});
    const TaskRecord done = service->approve(task.id);
    ASSERT_EQ(done.status, TaskStatus::completed) << done.error;
    const auto reminders = sharedAgent->listReminders();
    ASSERT_EQ(reminders.size(), 1u);
    // The title is trimmed before it is stored.
    EXPECT_EQ(reminders[0].title, "Call mum");
    // Results hold the reminder's id as text, while undo_id refers to the journal operation that
    // added it. The two are different numbers with different uses.
    EXPECT_EQ(done.result()["value"], std::to_string(reminders[0].id));
    EXPECT_EQ(done.result()["undo_id"], *sharedAgent->latestOperationId());
    EXPECT_EQ(service->undo(task.id).result()["undo"]["kind"], "add_reminder");
    // Undoing the operation removes the reminder itself, not just the link from the task.
    EXPECT_TRUE(sharedAgent->listReminders().empty());
}

TEST_F(NativeTaskServiceTest, ReminderIsSentToTheWebServiceOnlyWithAToken) {
    zorvy::testing::ScriptedWebsite website;
    website.answer("/api/reminders/", 201, R"({"id": 7})");
    env.set("ZORVY_WEBSITE_URL", website.url());

    // Approved while no token is saved, so this one must stay local although the service's address
    // is already set.
    const TaskRecord local = proposed("add_reminder", Json{{"title", "A"}, {"due_at", "2025-03-02T10:00:00Z"}});
    EXPECT_EQ(service->approve(local.id).status, TaskStatus::completed);

    env.setMachineId("0123456789abcdef0123456789abcdef");
    ZorvyServer(env).saveToken(1, "secret-token");
    const TaskRecord remote = proposed("add_reminder", Json{{"title", "B"}, {"due_at", "tomorrow"}});
    // "tomorrow" is no valid date for the agent, so the task fails, yet the request still goes out
    // with the text as given. Sending does not depend on the local result.
    EXPECT_EQ(service->approve(remote.id).status, TaskStatus::failed);
    service.reset();  // waits for the background request

    const auto requests = website.requests();
    // Exactly one request, and its text is "B": the first reminder was never sent.
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].path, "/api/reminders/");
    const Json body = JSONText::parseObject(requests[0].body);
    EXPECT_EQ(body["text"], "B");
    EXPECT_EQ(body["remind_at"], "tomorrow");
}

TEST_F(NativeTaskServiceTest, MoveAndTrashTasksReportTheirDestinations) {
    write(root() / "a.txt", "a");
    const TaskRecord move = proposed("move_file", Json{{"source", "a.txt"}, {"destination", "b.txt"}});
    EXPECT_EQ(service->approve(move.id).result()["value"], (root() / "b.txt").string());
    // Possible at once because the approved move is completed and no longer active. It also uses
    // the name that the move produced.
    const TaskRecord trash = proposed("trash_file", Json{{"path", "b.txt"}});
    const TaskRecord trashed = service->approve(trash.id);
    ASSERT_EQ(trashed.status, TaskStatus::completed) << trashed.error;
    // For a trashed file the value is the place it now occupies, so the path can be opened
    // directly.
    EXPECT_TRUE(fs::exists(trashed.result()["value"].get<std::string>()));
    EXPECT_FALSE(fs::exists(root() / "b.txt"));
}

}  // namespace
}  // namespace zorvy::files::testing
