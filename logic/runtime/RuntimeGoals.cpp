// The runtime's goal operations over the one goals store: each runs as one job on the
// executor, which is the serialisation the store's multi-statement reads rely on.
#include "runtime/NativeAgentRuntime.h"

#include "goals/QuestTools.h"

#include <set>

namespace zorvy {

// Turns each goal request into one executor job and hands its result back through a future, so
// callers never touch the goals store directly. Arguments are moved into the job's closure before
// the method returns; the job then resolves the local account where the service needs one and
// calls the quest service. That service is shared by all the jobs here, built on first use and
// kept for later ones. Its creation takes no lock, so this accessor may only be called from a job
// running on the executor.
QuestService& NativeAgentRuntime::questsOnExecutor() {
    if (!questService_) questService_ = std::make_unique<QuestService>(std::nullopt, environment());
    return *questService_;
}

std::future<QuestBoard> NativeAgentRuntime::questBoard() {
    return onExecutor([this] {
        const LocalAccount account = accountOnExecutor();
        // The agent is fetched outside the try below, so a failure here fails the whole board,
        // while a failure to list the reminders does not.
        const std::shared_ptr<files::LocalAgent> agent = localAgentOnExecutor(account.id);
        QuestService& quests = questsOnExecutor();
        QuestBoard board;
        board.profile = quests.profile(account.id, environment().now());
        board.goals = quests.goals(account.id, false);
        // Reminders are optional on the board: if listing them throws, the profile and goals
        // already read are still returned with an empty reminder list.
        try {
            board.reminders = agent->listReminders();
        } catch (const std::exception&) {
            board.reminders.clear();
        }
        return board;
    });
}

std::future<Goal> NativeAgentRuntime::questCreateGoal(std::string title, std::string detail, std::string category,
                                                      std::string emoji, std::optional<Companion> companion,
                                                      std::optional<std::string> deadline,
                                                      std::vector<NewQuestTask> tasks) {
    NewGoal goal;
    goal.title = std::move(title);
    goal.detail = std::move(detail);
    goal.category = std::move(category);
    goal.emoji = std::move(emoji);
    goal.companion = companion;
    goal.deadline = std::move(deadline);
    goal.xpReward = 100;
    goal.tasks = std::move(tasks);
    // The goal is assembled before the job is posted and moved into the closure, so the job owns
    // its strings and does not depend on this call's parameters still existing.
    return onExecutor([this, goal = std::move(goal)] {
        const LocalAccount account = accountOnExecutor();
        return questsOnExecutor().createGoal(account.id, goal);
    });
}

std::future<std::optional<QuestUpdate>> NativeAgentRuntime::questSetTaskDone(std::int64_t taskId, bool done) {
    return onExecutor([this, taskId, done] {
        const LocalAccount account = accountOnExecutor();
        return questsOnExecutor().setTaskDone(taskId, done, account.id);
    });
}

std::future<std::optional<Goal>> NativeAgentRuntime::questAddTask(std::int64_t goalId, std::string title,
                                                                  std::optional<std::string> dueAt) {
    return onExecutor([this, goalId, title = std::move(title), dueAt = std::move(dueAt)] {
        return questsOnExecutor().addTask(goalId, title, dueAt, 15);
    });
}

std::future<std::optional<Goal>> NativeAgentRuntime::questDeleteTask(std::int64_t id) {
    return onExecutor([this, id] { return questsOnExecutor().deleteTask(id); });
}

std::future<void> NativeAgentRuntime::questDeleteGoal(std::int64_t id) {
    return onExecutor([this, id] { questsOnExecutor().deleteGoal(id); });
}

std::future<std::optional<QuestUpdate>> NativeAgentRuntime::questCompleteGoal(std::int64_t id) {
    return onExecutor([this, id] {
        const LocalAccount account = accountOnExecutor();
        return questsOnExecutor().completeGoal(id, account.id);
    });
}

std::future<std::optional<Goal>> NativeAgentRuntime::questUpdateGoal(std::int64_t id, std::string title,
                                                                     std::string detail, std::string emoji,
                                                                     std::optional<std::string> deadline) {
    GoalChanges changes;
    changes.title = std::move(title);
    changes.detail = std::move(detail);
    // emplace fills the outer optional even when the given deadline is empty. Calling with
    // std::nullopt therefore yields a present change that holds no deadline, which stays distinct
    // from a change set where the deadline was not mentioned.
    changes.deadline.emplace(std::move(deadline));
    changes.emoji = std::move(emoji);
    return onExecutor([this, id, changes = std::move(changes)] { return questsOnExecutor().updateGoal(id, changes); });
}

std::future<std::optional<Goal>> NativeAgentRuntime::questSalvageGoal(std::string reply) {
    return onExecutor([this, reply = std::move(reply)]() -> std::optional<Goal> {
        const auto arguments = QuestTools::salvagedCreateGoalArguments(reply);
        // A reply without usable goal arguments ends here, before the account or the store is
        // touched.
        if (!arguments) return std::nullopt;
        const LocalAccount account = accountOnExecutor();
        QuestService& quests = questsOnExecutor();
        // The new goal is found by comparing ids, because the result of QuestTools::execute is not
        // used. With goals 3 and 5 before and 3, 5 and 8 after, goal 8 is returned. Both reads and
        // the creation must stay in this one job, or a goal added by another job in between could
        // be taken for the salvaged one.
        std::set<std::int64_t> before;
        for (const auto& goal : quests.goals(account.id, false)) before.insert(goal.id);
        QuestTools::execute(ToolCall(QuestTools::toolName, *arguments), quests, account.id, environment());
        // If several ids are new, the first in list order wins; if none is new, the result is
        // empty.
        for (auto& goal : quests.goals(account.id, false))
            if (!before.contains(goal.id)) return std::move(goal);
        return std::nullopt;
    });
}

}  // namespace zorvy
