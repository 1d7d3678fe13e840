#pragma once
// The agent runtime: runs chat turns as streamed tool loops over the local model, owns the
// model's lifecycle and the waits of turns on the user's answers, and is the interface's
// facade over the application database.
//
// Threads. The runtime is one actor realised as a serial executor (`RuntimeExecutor`): its
// state (database, waiter tables, per-account objects) is touched only by jobs on that one
// thread, one at a time. Every public operation posts its work and returns at once, with a
// std::future for its result; none blocks the calling thread longer than posting takes
// (`currentModel()` reads one mutex-guarded field). A turn runs on a worker thread of its
// own and hops onto the executor for each piece of state it needs; while it waits for the
// model or for the user it holds nothing, so answers, cancellation and facade calls run
// meanwhile. Choosing and loading a model runs on a second serial lane, so a slow load never
// holds the executor; the selected model and its service are guarded by a mutex and shared
// (shared_ptr) with every turn that uses them. One generation runs at a time: that is the
// model service's slot. Plan creation runs on a third serial lane that waits on the model
// lane and on executor jobs, never holding the executor while a model loads or generates.
// Destruction stops every turn (cancelling it and its waits), joins the turn threads, stops a
// running plan request, then the lanes; it does not unload the model.
#include "agent/AgentRuntimeOptions.h"
#include "common/ShownText.h"
#include "agent/NativeAgentEvent.h"
#include "tools/ToolCall.h"
#include "tools/ToolPromptProvider.h"
#include "agent/ToolRouter.h"
#include "agent/ToolSafeStreamGate.h"
#include "agent/ToolSelection.h"
#include "runtime/ModelLoadPhase.h"
#include "runtime/RuntimeExecutor.h"
#include "runtime/TurnCapabilities.h"
#include "runtime/UserAnswerWaiters.h"
#include "common/Cancellation.h"
#include "common/Channel.h"
#include "common/Environment.h"
#include "common/JSONText.h"
#include "model/GenerationBackend.h"
#include "model/LocalModel.h"
#include "model/LocalModelService.h"
#include "model/ModelServiceTypes.h"
#include "state/AccountRecords.h"
#include "state/AccountService.h"
#include "state/AppStore.h"
#include "state/TaskRecord.h"
#include "files/FileBackupStore.h"
#include "files/LocalAgent.h"
#include "files/NativeTaskService.h"
#include "goals/GoalPlanDrafts.h"
#include "goals/GoalRecords.h"
#include "goals/QuestBoard.h"
#include "goals/QuestService.h"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <future>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace zorvy {

// The arguments of one chat turn, handed unchanged to the tool loop.
struct TurnRequest {
    std::vector<ModelMessage> messages;                // the conversation, the new user message last
    std::vector<std::filesystem::path> imagePaths;     // sent with the first model request only
    std::optional<std::filesystem::path> workspaceRoot;
    ToolSelection selectedTool = ToolSelection::automatic;
    std::string memory;  // accepted and not used
    std::string systemContext;
    bool thinkingEnabled = false;
    std::string requestId;  // names the turn's model requests; `cancel` takes it
    // How a sentence the runtime writes for the user (the answer of file changes) reads in
    // the interface's language; called on the turn's thread. Absent: as written. The model
    // reads the English sentence either way.
    std::function<std::string(const std::string& english)> shownText;
};

class NativeAgentRuntime {
public:
    using Options = NativeAgentRuntimeOptions;

    // The daily reminders plan creation scheduled, for a screen to tell in its own language:
    // how many and their first and last moments (0 and none when none were scheduled; the
    // reminder message then says why, or is empty), and how their Telegram delivery went.
    struct PlanReminders {
        enum class Telegram { notAsked, scheduled, failed };
        std::int64_t count = 0;
        std::optional<Instant> first;
        std::optional<Instant> last;
        // notAsked also when the account has no link to the maker's web service.
        Telegram telegram = Telegram::notAsked;
        std::string telegramFailure;  // the reason, when failed
        bool operator==(const PlanReminders&) const = default;
    };

    // What plan creation returns.
    struct GoalPlanCreationResult {
        Goal goal;                 // as stored, with its plan days and tasks
        std::string planningModel; // the display label of the model that drafted the plan
        bool usedAIPersonalization = true;  // always true: only a model's validated draft is stored
        std::string reminderMessage;        // on the daily reminders; empty when none were asked for
        PlanReminders reminders;            // what `reminderMessage` tells, by its parts
        bool operator==(const GoalPlanCreationResult&) const = default;
    };

    using ApprovedFields = std::optional<std::map<std::string, std::string>>;

    static constexpr int maxToolRounds = 8;
    static constexpr int relevantMemoryLimit = 12;
    static constexpr std::size_t memoryPromptBytes = 4096;
    static constexpr std::int64_t memoryPageLimit = 200;
    static constexpr std::int64_t taskLimit = 100;
    // The e-mail of the local placeholder account, which the interface treats as signed out.
    static constexpr const char* placeholderEmail = "local@zorvy.invalid";
    static constexpr const char* folderPermissionMessage =
        uiKey("Allow Zorvy AI to access this folder and continue the current action?");
    // The system context of every plan request.
    static constexpr const char* planningInstruction =
        "You generate personalized goal plans only from the user's supplied answers. Output one valid JSON object "
        "matching the supplied schema, preserve every user value, and obey the exact day count. Never substitute "
        "canned plan content.";
    // What plan creation throws (GoalPlanningError) when no valid plan was drafted.
    static constexpr const char* planFailureMessage =
        "Zorvy could not produce a valid personalized plan after two attempts. Nothing was created; please try again.";
    // Starts `reminderMessage` when the plan was stored but its reminders failed.
    static constexpr const char* planRemindersFailedPrefix =
        "The plan was saved, but its daily reminders could not be scheduled: ";
    // Plans longer than this are drafted in windows of at most this many days, so that no
    // single reply has to carry more than the reply limit holds.
    static constexpr std::int64_t planWindowDays = 10;
    static constexpr int planMaxTokens = 8192;
    // A new identifier for one plan request: "goal-plan-" and an upper-case UUID.
    static std::string planRequestId();

    // Opens nothing, loads nothing, starts no turn. `backend` is handed to every model
    // service the runtime makes (absent: the service's default engine); `store` is the
    // application database (absent: opened on first use).
    explicit NativeAgentRuntime(std::shared_ptr<GenerationBackend> backend = nullptr,
                                std::shared_ptr<AppStore> store = nullptr, Options options = {});
    ~NativeAgentRuntime();
    NativeAgentRuntime(const NativeAgentRuntime&) = delete;
    NativeAgentRuntime& operator=(const NativeAgentRuntime&) = delete;

    // ---- Model lifecycle (serial among themselves, off the executor) ----
    // Selects `model` with a fresh, unloaded service unless it is selected already; the old
    // service is unloaded first (a generation on it is stopped and joined).
    std::future<void> prepare(LocalModel model);
    // The selected model.
    std::optional<LocalModel> currentModel() const;
    // False without a service; else whether its engine has the model loaded.
    std::future<bool> isModelLoaded();
    // Whether the selected model's engine reads images with a request (false with no model).
    std::future<bool> modelReadsImages();
    // Selects `model` if needed and loads it, reporting unloading / loading / ready to
    // `onPhase` on the model lane's thread. Fails with the service's load error.
    std::future<void> loadModel(LocalModel model, std::function<void(const ModelLoadPhase&)> onPhase = {});

    // ---- Turns ----
    // Starts one turn and returns its event stream at once (nothing emitted yet). The stream
    // ends with `done` or with the turn's error; giving it up cancels the turn and its model
    // request. Throws ModelRuntimeError::modelNotSelected() when no model was chosen.
    AsyncStream<NativeAgentEvent> run(TurnRequest request);
    // Stops the turns of `requestId`: their model request, their pending waits (approvals
    // as cancelled, folder permissions as denied) and their task. Other turns are untouched.
    std::future<void> cancel(const std::string& requestId);
    // The user's answer to a folder-permission request; an unknown id does nothing.
    std::future<void> respondToPermission(const std::string& id, bool allow);
    // The user's answer to an approval request: the confirmed fields, or nothing to cancel.
    std::future<void> respondToActionApproval(const std::string& id, ApprovedFields approvedFields);
    // Pending permission and approval waits (for tests and diagnostics).
    std::future<std::size_t> pendingWaitCount();

    // ---- Facade: account ----
    std::future<LocalAccount> account();
    std::future<LocalAccount> updateProfile(std::string name);
    std::future<std::string> exportAccountData();
    std::future<LocalAccount> deleteAccount();
    std::future<LocalAccount> signOut();

    // ---- Facade: account flows with the maker's service (run off the executor; never fail) ----
    std::future<AccountActionResult> login(std::string email, std::string password);
    std::future<AccountActionResult> loginWithWebsiteToken(std::string token);
    std::future<AccountActionResult> registerAccount(std::string name, std::string email, std::string password);
    std::future<AccountActionResult> verify(std::string email, std::string code);
    std::future<AccountActionResult> resendVerification(std::string email);

    // ---- Facade: folders ----
    std::future<std::vector<std::string>> grantedFolders();
    std::future<void> grantFolder(std::filesystem::path url);
    std::future<void> revokeFolder(std::string path);

    // ---- Facade: chats ----
    // The account's live chats, each without its messages (`chat` reads one whole).
    std::future<std::vector<ChatRecord>> chats();
    std::future<std::optional<ChatRecord>> chat(std::string id);
    // Merges the messages of `messagesJSON` (a JSON array of objects; anything else counts as
    // none) into the chat and returns it with every message.
    std::future<ChatRecord> saveChat(std::string id, std::string title, std::string messagesJSON, std::string memory);
    // The same save, returning the chat without its messages: a window passes only the
    // messages it added or changed, and the save costs what they cost.
    std::future<ChatRecord> saveChatMessages(std::string id, std::string title, std::string messagesJSON,
                                             std::string memory);
    std::future<void> deleteChat(std::string id);
    std::future<std::optional<ChatRecord>> renameChat(std::string id, std::string title);
    std::future<std::optional<ChatRecord>> clearChat(std::string id);
    std::future<void> clearAllChats();

    // ---- Facade: permanent memory ----
    std::future<std::vector<PermanentMemoryRecord>> permanentMemories();
    std::future<PermanentMemorySettings> permanentMemorySettings();
    std::future<PermanentMemorySettings> savePermanentMemorySettings(bool enabled, bool automaticSaving);
    std::future<void> deletePermanentMemory(std::int64_t id);
    std::future<void> clearPermanentMemories();

    // ---- Facade: file history and tasks ----
    std::future<files::Summary> fileBackupSummary();
    // Undoes (redoes) the newest journalled file change the account may touch; returns the
    // result's message, else "Restored the latest file change." ("Reapplied …").
    std::future<std::string> undoLatestFileChange();
    std::future<std::string> redoLatestFileChange();
    std::future<std::vector<TaskRecord>> tasks();
    // The task service's approve, deny and undo of task `id`, for the signed-in account;
    // they fail with the service's error unchanged.
    std::future<TaskRecord> approveTask(std::int64_t id);
    std::future<TaskRecord> denyTask(std::int64_t id);
    std::future<TaskRecord> undoTask(std::int64_t id);

    // ---- Goals (the store opened on first use; each call one job on the executor) ----
    // The signed-in user's profile (created when missing), goals without archived ones and
    // the reminders of the account's reriz ododi (empty when they cannot be read).
    std::future<QuestBoard> questBoard();
    // A goal made by hand for the signed-in user, with an XP reward of 100.
    std::future<Goal> questCreateGoal(std::string title, std::string detail, std::string category, std::string emoji,
                                      std::optional<Companion> companion, std::optional<std::string> deadline,
                                      std::vector<NewQuestTask> tasks);
    // Drafts a plan for `setup` with the planning model of this computer's memory, stores it
    // for the signed-in user and schedules its daily reminders when asked for. Runs on a lane
    // of its own (model loads and generation never hold the executor); the model selected
    // before is loaded again afterwards. Fails with GoalPlanningError(planFailureMessage)
    // when no valid plan was drafted (nothing stored), or with the error of the account or
    // the store. A reminder failure never fails the call: it is told in `reminderMessage`.
    std::future<GoalPlanCreationResult> questCreatePlan(GoalSetupAnswers setup);
    std::future<std::optional<QuestUpdate>> questSetTaskDone(std::int64_t taskId, bool done);
    // Adds a task worth 15 XP.
    std::future<std::optional<Goal>> questAddTask(std::int64_t goalId, std::string title,
                                                  std::optional<std::string> dueAt);
    std::future<std::optional<Goal>> questDeleteTask(std::int64_t id);
    std::future<void> questDeleteGoal(std::int64_t id);
    std::future<std::optional<QuestUpdate>> questCompleteGoal(std::int64_t id);
    // Writes all four fields; an absent deadline clears the stored one.
    std::future<std::optional<Goal>> questUpdateGoal(std::int64_t id, std::string title, std::string detail,
                                                     std::string emoji, std::optional<std::string> deadline);
    // The goal a model reply described without a usable tool call, created through the goal
    // tool; nothing when the reply holds no goal or the tool created none.
    std::future<std::optional<Goal>> questSalvageGoal(std::string reply);

    // ---- Facade: the host of work beside the turns ----
    // The dispatcher's host over this runtime for callers that run outside a turn on
    // threads of their own (never the executor): the integration connections. Each call
    // hops onto the executor and waits for it. From the start of the runtime's destruction
    // on, every call throws std::runtime_error(stoppedMessage); the destructor waits for the
    // calls under way.
    static constexpr const char* stoppedMessage = "The agent runtime has stopped.";
    std::shared_ptr<ToolDispatchHost> sharedHost() const;

    // ---- Pure helpers of the tool loop ----
    // The follow-up message that feeds `result` of `call` back to the model.
    static ModelMessage followupMessage(const ToolCall& call, const std::string& originalRequest, const Json& result);
    // The `tool_search` result for `call` over the registries open in `capabilities`.
    Json toolSearch(const ToolCall& call, const TurnCapabilities& capabilities) const;

private:
    struct Turn;
    struct TurnRecord {
        std::string requestId;
        CancellationToken cancel;
        std::shared_ptr<LocalModelService> service;
        std::thread thread;
        std::shared_ptr<std::atomic<bool>> finished;
    };

    const Environment& environment() const { return *environment_; }
    template <typename F>
    auto onExecutor(F job) {
        return executor_.call(std::move(job));
    }

    // ---- executor-only state access ----
    AppStore& storeOnExecutor();
    LocalAccount accountOnExecutor();
    void grantFolderOnExecutor(const std::filesystem::path& url);
    std::string undoOrRedoOnExecutor(bool undo);
    // The reriz ododi and the task service of the signed-in account, made on first use and
    // made anew when the signed-in account is another than the one they were made for.
    files::NativeTaskService& taskServiceOnExecutor();
    // The reriz ododi of account `userId`: the one held when it was made for that account,
    // else a new one (dropping the task service of the previous account).
    std::shared_ptr<files::LocalAgent> localAgentOnExecutor(std::int64_t userId);
    // The goals store, opened on first use; a failed opening is retried by the next call.
    QuestService& questsOnExecutor();
    // The notification centre of reminders: the one of the options, else a desktop centre
    // made on first use.
    std::shared_ptr<NotificationCenter> notificationsOnExecutor();
    // Opens the database on the executor, then runs `flow` over it on the account lane; a
    // database that cannot be opened gives an unsuccessful result.
    std::future<AccountActionResult> accountFlowWithStore(
        std::function<AccountActionResult(const AccountService&, AppStore&)> flow);

    // ---- model lane ----
    std::shared_ptr<LocalModelService> makeService(const LocalModel& model) const;
    void prepareOnLane(const LocalModel& model);
    void loadModelOnLane(const LocalModel& model, const std::function<void(const ModelLoadPhase&)>& onPhase);

    // ---- plan lane ----
    GoalPlanCreationResult createPlanOnLane(const GoalSetupAnswers& setup);
    // The validated draft of `setup` from `service`, or nothing.
    std::optional<GoalPlanDraft> draftPlan(LocalModelService& service, const GoalSetupAnswers& setup);
    // At most two attempts at a draft of `expectedDays` days for `prompt`; nothing when both
    // replies are rejected or a stream fails (then without a second attempt).
    std::optional<GoalPlanDraft> draftWindow(LocalModelService& service, const std::string& prompt,
                                             std::int64_t expectedDays);
    // The reminder tool's message for the plan's daily reminders, or the failure sentence.
    // Sets `result`'s reminder message and reminders for its goal.
    void schedulePlanReminders(GoalPlanCreationResult& result, const GoalSetupAnswers& setup, std::int64_t accountId);

    // ---- turn worker ----
    void runTurn(const std::shared_ptr<Turn>& turn);
    void runToolLoop(Turn& turn);
    void prepareTurn(Turn& turn);
    // True when the turn ends after this reply (an answer was given or the turn stopped).
    bool handleReply(Turn& turn, ToolSafeStreamGate& gate, const std::string& reply,
                     const std::optional<std::string>& finishReason);
    // True when the batch ended the turn (direct reply or deterministic answer).
    // Runs `calls` in order; `notRun` are the validated calls of the same reply beyond the
    // per-reply limit, named to the model in the follow-up so none is dropped silently.
    bool runBatch(Turn& turn, const std::vector<ToolCall>& calls, const std::vector<ToolCall>& notRun = {});
    Json executeCall(Turn& turn, const ToolCall& call);
    // The dispatcher's view of the signed-in account, taken on the executor; called on the
    // turn's worker thread, which it blocks until the executor ran the job.
    ToolDispatchHost::Account dispatchAccount();
    // The signed-in account's granted folders, read on the executor the same way.
    std::vector<std::filesystem::path> grantedFolderPaths();
    // A missing folder the user allowed inside the home folder: made, as one journalled
    // change of the account, so the grant that follows finds it. Anything else is left to
    // the grant's own checks.
    void createMissingHomeFolder(const std::filesystem::path& url);
    ApprovedFields waitForApproval(Turn& turn, const AgentActionApprovalRequest& request);
    bool waitForPermission(Turn& turn, const AgentPermissionRequest& request);
    void reapFinishedTurns();

    class SharedHost;
    void makeSharedHost();
    void detachSharedHost();
    std::shared_ptr<SharedHost> sharedHost_;  // made by the constructor, detached first by the destructor
    const std::shared_ptr<GenerationBackend> backend_;
    const Environment* environment_;
    Options options_;
    std::shared_ptr<const ToolRouter> router_;
    std::shared_ptr<const ToolPromptProviders> toolPrompts_;
    std::shared_ptr<ToolDispatcher> dispatcher_;

    // Model state: written on the model lane, read anywhere under modelMutex_.
    mutable std::mutex modelMutex_;
    std::optional<LocalModel> selectedModel_;
    std::shared_ptr<LocalModelService> modelService_;

    // Executor-only state.
    std::shared_ptr<AppStore> appStore_;
    std::shared_ptr<files::LocalAgent> localAgent_;
    std::optional<std::int64_t> localAgentUserId_;  // the account localAgent_ was made for
    std::unique_ptr<files::NativeTaskService> taskService_;
    std::unique_ptr<QuestService> questService_;
    std::shared_ptr<NotificationCenter> notifications_;
    UserAnswerWaiters<bool> permissionWaiters_;
    UserAnswerWaiters<ApprovedFields> approvalWaiters_;

    // Running turns, guarded by turnsMutex_.
    std::mutex turnsMutex_;
    std::list<TurnRecord> turns_;
    bool shuttingDown_ = false;

    // Cancelled by destruction: stops a plan generation still running.
    CancellationToken planCancel_ = std::make_shared<CancellationFlag>();

    // Declared last: destroyed (stopped and joined) first, while the state above lives.
    RuntimeExecutor modelLane_;
    RuntimeExecutor planLane_;  // plan creation, which waits on the model lane and the executor
    RuntimeExecutor accountLane_;  // network flows of the account screens
    RuntimeExecutor executor_;
};

}  // namespace zorvy
