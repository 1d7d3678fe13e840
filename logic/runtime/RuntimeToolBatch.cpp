// One batch of tool calls: approval, work log, execution, folder permission, results.
#include "runtime/NativeAgentRuntime.h"
#include "agent/ToolParsing.h"
#include "runtime/RuntimeTurn.h"

#include "agent/ActionApprovals.h"
#include "agent/WorkLogActivities.h"
#include "common/AgentSettings.h"
#include "common/Text.h"
#include "common/Uuid.h"
#include "files/PathResolver.h"

#include <set>
#include <shared_mutex>
#include <stdexcept>

namespace zorvy {

namespace {

// Carries out the tool calls of one model reply, strictly in order. Each call may be given a
// default destination and wait for the user's approval; then it runs, is logged as a step and
// leaves its result in the prompt messages for the model. The batch returns true when the turn is
// over and false when the model should get another round, while a failing call closes its step and
// rethrows. Data owned by the runtime is reached by waiting on executor jobs, both for the
// dispatcher's host during a call and for the shared host handed to callers outside the turns.
constexpr const char* canceledByUser = "Canceled by user";
constexpr const char* canceledActionMessage =
    "The user canceled the proposed action. Confirm that nothing was changed.";

// runBatch lowercases the operation before looking it up, so entries here must be lower case or
// they will never match.
const std::set<std::string>& deterministicFileMutationOperations() {
    static const std::set<std::string> operations = {"write", "append", "edit",          "delete",
                                                     "move",  "copy",   "mkdir",         "office_edit",
                                                     "office_export", "undo", "redo"};
    return operations;
}

std::string deniedMessage(const std::string& folder) {
    return "The user denied access to `" + folder + "`, so the file action was not run.";
}

// Gives the text only when the result is an object whose key holds a non-empty string. A missing
// key, another type or "" all count as no text, so callers need a single check.
std::optional<std::string> nonEmptyText(const Json& result, const char* key) {
    if (!result.is_object()) return std::nullopt;
    auto it = result.find(key);
    if (it == result.end() || !it->is_string()) return std::nullopt;
    std::string text = it->get<std::string>();
    if (text.empty()) return std::nullopt;
    return text;
}

// Keeps the id of the running activity, so the event closes the step already shown instead of
// opening a second one.
AgentActivity finished(const AgentActivity& running, std::string detail, AgentActivityState state) {
    return AgentActivity{running.id, running.kind, running.title, std::move(detail), state};
}

// The host the dispatcher reaches the runtime through during one call.
class ExecutorDispatchHost final : public ToolDispatchHost {
public:
    ExecutorDispatchHost(std::function<Account()> account, std::function<std::shared_ptr<files::LocalAgent>()> agent,
                         std::function<QuestService&()> quests)
        : account_(std::move(account)), agent_(std::move(agent)), quests_(std::move(quests)) {}
    Account account() override { return account_(); }
    std::shared_ptr<files::LocalAgent> localAgent() override { return agent_(); }
    QuestService& quests() override { return quests_(); }

private:
    std::function<Account()> account_;
    std::function<std::shared_ptr<files::LocalAgent>()> agent_;
    std::function<QuestService&()> quests_;
};

}  // namespace

// The host handed out by sharedHost(): forwards to the runtime until `detach` (the runtime's
// destructor), which waits for the calls under way.
class NativeAgentRuntime::SharedHost final : public ToolDispatchHost {
public:
    explicit SharedHost(NativeAgentRuntime& runtime) : runtime_(&runtime) {}
    void detach() {
        // The exclusive lock is granted only once the calls holding the shared lock have ended.
        // Calls that arrive later find a null runtime and throw.
        std::unique_lock lock(mutex_);
        runtime_ = nullptr;
    }
    Account account() override {
        std::shared_lock lock(mutex_);
        return live().dispatchAccount();
    }
    std::shared_ptr<files::LocalAgent> localAgent() override {
        // Held until the executor job has answered, so the runtime cannot be detached in the
        // middle. This is why the destructor detaches this host before it stops the executor: a
        // call under way still needs the executor to finish its job.
        std::shared_lock lock(mutex_);
        NativeAgentRuntime& runtime = live();
        return runtime.onExecutor([&runtime] { return runtime.localAgentOnExecutor(runtime.accountOnExecutor().id); })
            .get();
    }
    QuestService& quests() override {
        std::shared_lock lock(mutex_);
        NativeAgentRuntime& runtime = live();
        // The job returns a pointer because a lambda with a deduced return type would otherwise
        // return the service by value.
        return *runtime.onExecutor([&runtime] { return &runtime.questsOnExecutor(); }).get();
    }

private:
    // Call with mutex_ held, shared or exclusive; the lock is what keeps runtime_ from being
    // cleared after the check.
    NativeAgentRuntime& live() const {
        if (!runtime_) throw std::runtime_error(stoppedMessage);
        return *runtime_;
    }
    std::shared_mutex mutex_;
    NativeAgentRuntime* runtime_;
};

void NativeAgentRuntime::makeSharedHost() { sharedHost_ = std::make_shared<SharedHost>(*this); }

void NativeAgentRuntime::detachSharedHost() {
    if (sharedHost_) sharedHost_->detach();
}

std::shared_ptr<ToolDispatchHost> NativeAgentRuntime::sharedHost() const { return sharedHost_; }

ToolDispatchHost::Account NativeAgentRuntime::dispatchAccount() {
    return onExecutor([this] {
               const LocalAccount account = accountOnExecutor();
               return ToolDispatchHost::Account{account.id, appStore_};
           })
        .get();
}

Json NativeAgentRuntime::executeCall(Turn& turn, const ToolCall& call) {
    // Tool search is answered from the turn's own capabilities and does not reach the dispatcher.
    if (call.name == "tool_search") return toolSearch(call, turn.capabilities);
    // The host is a local object passed on by reference, so it is valid only until execute
    // returns. Its callbacks go to the executor when they are called, and a tool that needs no
    // account or agent causes no such job.
    ExecutorDispatchHost host(
        [this] { return dispatchAccount(); },
        [this] { return onExecutor([this] { return localAgentOnExecutor(accountOnExecutor().id); }).get(); },
        [this]() -> QuestService& { return *onExecutor([this] { return &questsOnExecutor(); }).get(); });
    return dispatcher_->execute(call, turn.originalRequest, ToolDispatchContext{host, turn.cancel.get()});
}

std::vector<std::filesystem::path> NativeAgentRuntime::grantedFolderPaths() {
    return onExecutor([this] {
               const LocalAccount account = accountOnExecutor();
               std::vector<std::filesystem::path> folders;
               for (const auto& folder : appStore_->grantedFolders(account.id)) folders.emplace_back(folder);
               return folders;
           })
        .get();
}

bool NativeAgentRuntime::runBatch(Turn& turn, const std::vector<ToolCall>& calls, const std::vector<ToolCall>& notRun) {
    const WorkLogActivities::FunctionNames names{router_->families().telegramFunctions.get(),
                                                 router_->families().instagramFunctions.get()};
    std::vector<std::string> deterministic;
    // Each call is taken by value because the default destination and the approved fields may
    // replace it, while the caller's list stays as parsed.
    for (ToolCall call : calls) {
        if (turn.cancelled()) return true;
        if (options_.applyDefaultDestination)
            call = options_.applyDefaultDestination(call, turn.originalRequest,
                                                    AgentSettings::managedFilesDirectory(environment()),
                                                    grantedFolderPaths());

        // Approval is built after the default destination has been applied, so it is based on the
        // call including that destination.
        if (auto approval = ActionApprovals::request(call, router_->families().telegramCapabilities.get())) {
            const ApprovedFields fields = waitForApproval(turn, *approval);
            // No answer: the user cancelled the action, or a Stop cancelled the turn. Either
            // way the approval's step is closed before anything else happens.
            if (!fields) {
                turn.emit(NativeAgentEvent::activity(AgentActivity{makeUuid(), AgentActivityKind::integration,
                                                                   approval->title, canceledByUser,
                                                                   AgentActivityState::failed}));
                if (turn.cancelled()) return true;
                // A cancelled action does not end the batch: the model is told, and the remaining
                // calls still get their turn. Since nothing is added to deterministic for it, the
                // count at the end falls short and the model gets another round to confirm the
                // cancellation.
                turn.promptMessages.push_back(ModelMessage{"user", canceledActionMessage, std::nullopt});
                continue;
            }
            // A Stop that arrives together with the approval wins, and the approved call is not
            // run.
            if (turn.cancelled()) return true;
            call = ActionApprovals::applyingApprovedFields(*fields, call);
        }

        const AgentActivity running = WorkLogActivities::activityFor(call, AgentActivityState::running, names);
        turn.emit(NativeAgentEvent::activity(running));
        auto fail = [&](const std::exception& error) {
            turn.emit(NativeAgentEvent::activity(finished(running, error.what(), AgentActivityState::failed)));
        };

        Json result;
        try {
            result = executeCall(turn, call);
        } catch (const files::FileAccessNotGrantedError& notGranted) {
            // A missing folder grant is a question for the user rather than an error. The step
            // stays open while they decide, and the call is retried once after a grant; a failure
            // of that retry does not lead to a second question.
            const std::string folder = notGranted.folder();
            const bool allowed =
                waitForPermission(turn, AgentPermissionRequest{makeUuid(), folder, folderPermissionMessage});
            if (turn.cancelled()) {
                turn.emit(NativeAgentEvent::activity(finished(running, canceledByUser, AgentActivityState::failed)));
                return true;
            }
            if (allowed) {
                try {
                    // The grant is made in an executor job of its own that ends before the retry,
                    // so the second attempt runs with the folder already granted.
                    executor_.run([&] { grantFolderOnExecutor(std::filesystem::path(folder)); });
                    result = executeCall(turn, call);
                } catch (const std::exception& error) {
                    fail(error);
                    throw;
                }
            } else {
                result = Json{{"message", deniedMessage(folder)}};
            }
        } catch (const std::exception& error) {
            fail(error);
            throw;
        }

        // A folder the user refused is the user's own choice, not a failure: the step
        // completes with the denial, which the model reads.
        turn.emit(NativeAgentEvent::activity(WorkLogActivities::completedActivity(running, result)));
        if (auto artifact = WorkLogActivities::fileArtifact(result))
            turn.emit(NativeAgentEvent::artifact(std::move(*artifact)));

        // A direct reply is the final answer: the turn ends at once, and later calls in the batch
        // are not run.
        if (auto direct = nonEmptyText(result, "direct_reply")) {
            turn.emit(NativeAgentEvent::delta(std::move(*direct)));
            return true;
        }

        // Collects the tool's own message for file changes, so that simple ones can be answered
        // without asking the model to rephrase them. Other tools, and file operations that only
        // read, add nothing here.
        if (call.name == "file_action" || call.name == "office_action") {
            const Json arguments = call.arguments();
            auto operation = arguments.find("operation");
            if (operation != arguments.end() && operation->is_string() &&
                deterministicFileMutationOperations().count(text::lowercased(operation->get<std::string>())))
                if (auto message = nonEmptyText(result, "message")) deterministic.push_back(std::move(*message));
        }
        turn.promptMessages.push_back(followupMessage(call, turn.originalRequest, result));
    }

    // Calls beyond the per-reply limit were not run: the model hears which, and the turn
    // goes on so it can request them again.
    if (!notRun.empty()) {
        turn.promptMessages.push_back(ModelMessage{"user", ToolParsing::callsNotRunNotice(notRun), std::nullopt});
        return false;
    }
    // The counts match only if each call was a listed file change with a message. Two writes give
    // two messages, joined by a newline as the answer; a write and a read give one message for two
    // calls, so the model continues. A denied write also has a message and counts. The caller must
    // pass at least one call, since zero would equal zero and end the turn with an empty answer.
    // The notRun check has to come first, or a full batch of writes would end the turn with calls
    // still waiting.
    if (deterministic.size() == calls.size()) {
        std::string answer;
        for (std::size_t i = 0; i < deterministic.size(); ++i) {
            if (i) answer += "\n";
            answer += turn.request.shownText ? turn.request.shownText(deterministic[i]) : deterministic[i];
        }
        turn.emit(NativeAgentEvent::delta(std::move(answer)));
        return true;
    }
    return false;
}

}  // namespace zorvy
