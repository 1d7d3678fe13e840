#pragma once
// Approval-gated native tasks: one local action (write, move or trash a workspace file, add a
// reminder) stored first as a proposal in the application database's tasks table, run
// through the reriz ododi (`LocalAgent`) only after the user approves it, and undoable once.
//
// Threads: called from one thread at a time (the agent runtime's executor). All task state
// lives in the tasks table; the one-active-proposal and one-running-task rules are checked by
// reading it. The web-service copy of a reminder is sent on a background thread that the
// call does not wait for; the destructor joins those threads.
#include "common/Environment.h"
#include "common/JSONText.h"
#include "files/LocalAgent.h"
#include "state/AppStore.h"

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zorvy::files {

class NativeTaskService final {
public:
    static constexpr const char* anotherActiveMessage = "Another task is already active";
    static constexpr const char* onlyProposedApproveMessage = "Only proposed tasks can be approved";
    static constexpr const char* anotherRunningMessage = "Another task is running";
    static constexpr const char* onlyProposedDenyMessage = "Only proposed tasks can be denied";
    static constexpr const char* noUndoMessage = "This completed task has no available undo";

    // Both objects are shared with the caller and never replaced. `env` supplies the clock
    // and the web service's address and credential file; it must outlive the service.
    NativeTaskService(std::shared_ptr<AppStore> store, std::shared_ptr<LocalAgent> agent,
                      const Environment& env = Environment::process());
    // Waits for the web-service reminders still being sent.
    ~NativeTaskService();
    NativeTaskService(const NativeTaskService&) = delete;
    NativeTaskService& operator=(const NativeTaskService&) = delete;

    const std::shared_ptr<AppStore>& store() const { return store_; }
    const std::shared_ptr<LocalAgent>& agent() const { return agent_; }

    // "summary", "affected", "risks", "undo", "requires_approval", "authorization". Throws
    // ToolContractError "Unsupported proposed action: <action>" for any action but
    // write_file, move_file, trash_file and add_reminder.
    static Json preview(const std::string& action, const Json& parameters);
    // Stores a proposed task and returns it. Throws ToolContractError (another task proposed
    // or running, unsupported action) and the database's errors.
    TaskRecord propose(const std::string& action, const Json& parameters, std::optional<std::int64_t> userId);
    // Runs the proposed task; the action's failure is stored as the task's error, not thrown.
    // Returns the task as stored afterwards. Throws ToolContractError for a task that is
    // missing or not proposed, or when another task is running, and the database's errors.
    TaskRecord approve(std::int64_t id);
    // Marks the proposed task denied and returns it. Throws ToolContractError otherwise.
    TaskRecord deny(std::int64_t id);
    // Reverses the completed task's recorded operation and adds "undo" to its result.
    // Throws ToolContractError when there is nothing to reverse, and the agent's errors
    // (the task is then unchanged).
    TaskRecord undo(std::int64_t id);

    // The parameter's text: a string unchanged, another value as its JSON text, absent or
    // null as the empty text; trimmed of white space and line breaks.
    static std::string string(const Json& value);

private:
    Json run(const TaskRecord& task);
    // The workspace-relative text the reriz ododi is handed for a task's path: the file
    // tool's own resolution of `text` (a leading "~" is the home folder, an absolute text
    // is itself, a relative one lies below the workspace), so the task lands where its
    // approval showed. Throws AgentZuvaError::outsideWorkspace for a location outside the
    // workspace, and the resolver's ToolContractError (empty text, NUL, link loops).
    std::string workspacePath(const std::string& text) const;
    void sendWebReminder(std::int64_t userId, const std::string& title, const std::string& dueAt);
    TaskRecord reread(std::int64_t id) const;

    std::shared_ptr<AppStore> store_;
    std::shared_ptr<LocalAgent> agent_;
    const Environment& env_;
    struct Background {
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };
    std::mutex backgroundMutex_;
    std::vector<Background> background_;  // finished ones are joined when the next starts
};

}  // namespace zorvy::files
