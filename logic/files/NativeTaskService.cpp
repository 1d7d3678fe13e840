/*
 * Carries a local action from proposal to stored outcome. propose saves the parameters with a
 * preview, approve or deny settles the proposal, and undo reverses the operation an approved run
 * recorded. What one of these calls leaves for the next sits in the task row, so approve, deny and
 * undo check its status first and return the row read back afterwards. approve marks the row
 * running before run hands the work to the agent, then stores a result or the error text. Paths
 * are confined to the workspace during the run, not when the task is proposed.
 */
#include "files/NativeTaskService.h"

#include "tools/ToolContractError.h"
#include "common/Text.h"
#include "files/AppStoreGrantedFolders.h"
#include "files/FileSystemItems.h"
#include "files/PathResolver.h"
#include "state/ZorvyServerClient.h"

#include <stdexcept>

namespace zorvy::files {

namespace {

constexpr const char* undoNote = "Available after approval from task history";
constexpr const char* authorizationNote = "Only the user's explicit request can authorize this action.";

// A missing key and parameters that are not an object both give null, which string() turns into
// empty text, so callers need no presence check.
Json parameter(const Json& parameters, const char* key) {
    if (!parameters.is_object()) return nullptr;
    const auto found = parameters.find(key);
    return found == parameters.end() ? Json(nullptr) : *found;
}

}  // namespace

NativeTaskService::NativeTaskService(std::shared_ptr<AppStore> store, std::shared_ptr<LocalAgent> agent,
                                     const Environment& env)
    : store_(std::move(store)), agent_(std::move(agent)), env_(env) {}

NativeTaskService::~NativeTaskService() {
    // The list is taken over under the lock and joined after its release, so no join happens while
    // the mutex is held.
    std::vector<Background> threads;
    {
        std::lock_guard lock(backgroundMutex_);
        threads.swap(background_);
    }
    // Destroying a std::thread that is still joinable ends the process, so the joins must come
    // before this vector goes out of scope.
    for (auto& entry : threads)
        if (entry.thread.joinable()) entry.thread.join();
}

// The number 5 becomes "5", and " a.txt\n" becomes "a.txt".
std::string NativeTaskService::string(const Json& value) {
    if (value.is_null()) return "";
    if (value.is_string()) return text::trimWhitespaceAndNewlines(value.get<std::string>());
    return text::trimWhitespaceAndNewlines(JSONText::dump(value));
}

// The affected entries are the trimmed parameter texts, not resolved paths. The actions accepted
// here must match the branches of run, or a task could be proposed that fails once approved.
Json NativeTaskService::preview(const std::string& action, const Json& parameters) {
    Json affected = Json::array();
    Json risks = Json::array();
    if (action == "write_file") {
        affected.push_back(string(parameter(parameters, "path")));
        risks.push_back("Creates or overwrites a file");
    } else if (action == "move_file") {
        affected.push_back(string(parameter(parameters, "source")));
        affected.push_back(string(parameter(parameters, "destination")));
        risks.push_back("Moves a file from its current location");
    } else if (action == "trash_file") {
        affected.push_back(string(parameter(parameters, "path")));
        risks.push_back("Moves a file into recoverable agent trash");
    } else if (action == "add_reminder") {
        affected.push_back(string(parameter(parameters, "title")));
    } else {
        throw ToolContractError("Unsupported proposed action: " + action);
    }
    return Json{
        {"summary", text::replaceAll(action, "_", " ")},
        {"affected", affected},
        {"risks", risks},
        {"undo", undoNote},
        {"requires_approval", true},
        {"authorization", authorizationNote},
    };
}

TaskRecord NativeTaskService::propose(const std::string& action, const Json& parameters,
                                      std::optional<std::int64_t> userId) {
    // Checked before the preview is built, so an active task is reported ahead of an unsupported
    // action.
    if (store_->hasTask({TaskStatus::proposed, TaskStatus::running}, std::nullopt))
        throw ToolContractError(anotherActiveMessage);
    // preview throws for an unsupported action, which keeps such a task from reaching the table.
    const Json shown = preview(action, parameters);
    const Json stored = parameters.is_object() ? parameters : Json::object();
    return store_->createTask(action, stored, shown, TaskStatus::proposed, "user_prompt", userId);
}

TaskRecord NativeTaskService::reread(std::int64_t id) const {
    auto task = store_->task(id);
    if (!task) throw std::runtime_error("The task could not be read back");
    return std::move(*task);
}

void NativeTaskService::sendWebReminder(std::int64_t userId, const std::string& title, const std::string& dueAt) {
    const Environment& env = env_;
    std::lock_guard lock(backgroundMutex_);
    // An entry is joined only once its flag is set, so this sweep does not wait for a request
    // still in progress. The sweep also keeps the list from growing with every reminder sent.
    std::erase_if(background_, [](Background& entry) {
        if (!entry.finished->load()) return false;
        entry.thread.join();
        return true;
    });
    // Shared by the list entry and the thread, so the flag keeps its address when the vector moves
    // its entries.
    auto finished = std::make_shared<std::atomic<bool>>(false);
    // The texts are captured by value because the thread can outlive this call and its arguments.
    // The environment is captured by reference, and the destructor's join keeps that use within
    // the service's lifetime.
    std::thread thread([&env, userId, title, dueAt, finished] {
        try {
            ZorvyServer(env).createReminder(userId, title, dueAt);
        } catch (...) {
            // The web-service copy is best effort; the local reminder decides the outcome.
        }
        // Set as the last step, after any exception has been swallowed, so a failed request is
        // also cleared from the list later.
        finished->store(true);
    });
    background_.push_back(Background{std::move(thread), std::move(finished)});
}

std::string NativeTaskService::workspacePath(const std::string& text) const {
    AppStoreGrantedFolders grantedStore(*store_);
    const FolderGrants grants(grantedStore, agent_->backupUserID(), env_);
    const std::filesystem::path& configured = agent_->paths().workspace;
    // Brought to the same standardised, link-resolved form as the location, because the check
    // below compares the two as text.
    const std::filesystem::path workspace =
        resolveSymlinks(standardizedPath(configured.is_absolute() ? configured : std::filesystem::absolute(configured)));
    std::filesystem::path location;
    try {
        location = PathResolver(grants).resolvePath(Json(text), "write", false, {workspace.string()});
    } catch (const FileAccessNotGrantedError&) {
        throw AgentZuvaError::outsideWorkspace();
    }
    // The resolver also accepts the user's other granted folders, so a successful resolution does
    // not yet prove that the location is in the workspace.
    if (!PathResolver::isSameOrBelow(location.string(), workspace.string())) throw AgentZuvaError::outsideWorkspace();
    // With the workspace at /w, the location /w/a/b.txt is handed on as "a/b.txt".
    return PathResolver::relative(location, workspace);
}

// Each branch yields text, a path or a reminder number, which approve stores as "value". Errors
// are left to approve to record.
Json NativeTaskService::run(const TaskRecord& task) {
    const Json parameters = task.parameters();
    const auto path = [&](const char* key) { return workspacePath(string(parameter(parameters, key))); };
    if (task.action == "write_file")
        return agent_->writeFile(path("path"), string(parameter(parameters, "content"))).string();
    if (task.action == "move_file") return agent_->moveFile(path("source"), path("destination")).string();
    if (task.action == "trash_file") return agent_->trashFile(path("path")).string();
    if (task.action == "add_reminder") {
        const std::string title = string(parameter(parameters, "title"));
        const std::string dueAt = string(parameter(parameters, "due_at"));
        // The web copy is sent only for a task with a user id that holds a token; other reminders
        // stay local.
        if (task.userId && ZorvyServer(env_).hasToken(*task.userId)) sendWebReminder(*task.userId, title, dueAt);
        return std::to_string(agent_->addReminder(title, dueAt));
    }
    throw std::runtime_error("Unsupported task action: " + task.action);
}

TaskRecord NativeTaskService::approve(std::int64_t id) {
    const auto task = store_->task(id);
    if (!task || task->status != TaskStatus::proposed) throw ToolContractError(onlyProposedApproveMessage);
    if (store_->hasTask({TaskStatus::running}, id)) throw ToolContractError(anotherRunningMessage);
    // Stored before the work begins, so the table shows a running task that propose and approve
    // can refuse to overlap.
    store_->updateTask(id, TaskStatus::running, std::nullopt, std::nullopt);
    try {
        const Json value = run(*task);
        // Read straight after the run, so that the newest recorded operation is the one this task
        // made. When there is none, a null is stored and undo refuses the task.
        const std::optional<std::int64_t> undoId = agent_->latestOperationId();
        const Json result{{"value", value}, {"undo_id", undoId ? Json(*undoId) : Json(nullptr)}};
        store_->updateTask(id, TaskStatus::completed, result, std::string());
    } catch (const std::exception& error) {
        store_->updateTask(id, TaskStatus::failed, std::nullopt, std::string(error.what()));
    }
    return reread(id);
}

TaskRecord NativeTaskService::deny(std::int64_t id) {
    const auto task = store_->task(id);
    if (!task || task->status != TaskStatus::proposed) throw ToolContractError(onlyProposedDenyMessage);
    store_->updateTask(id, TaskStatus::denied, std::nullopt, std::nullopt);
    return reread(id);
}

TaskRecord NativeTaskService::undo(std::int64_t id) {
    const auto task = store_->task(id);
    if (!task || task->status != TaskStatus::completed) throw ToolContractError(noUndoMessage);
    Json result = task->result();
    // An absent or null "undo_id" gets the same refusal as a task that is not completed.
    const auto found = result.find("undo_id");
    if (found == result.end() || !found->is_number_integer()) throw ToolContractError(noUndoMessage);
    // The reversal comes before the row is updated, so an error thrown here leaves the stored
    // result as it was.
    const LocalAgent::UndoResult outcome = agent_->undoOperation(found->get<std::int64_t>());
    result["undo"] = Json{{"id", outcome.undoId}, {"kind", outcome.kind}, {"undone_at", outcome.undoneAt}};
    store_->updateTask(id, std::nullopt, result, std::nullopt);
    return reread(id);
}

}  // namespace zorvy::files
